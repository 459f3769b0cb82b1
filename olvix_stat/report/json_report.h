// The --json document (schema 1): the picture, rates and findings as one JSON object made
// with nlohmann-json. Counts are integers, absent and unreadable data null.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "olvix_stat/report/findings.h"
#include "olvix_stat/model.h"
#include "olvix_stat/report/rates.h"

constexpr int kJsonSchema = 1;

nlohmann::ordered_json picture_json(const Picture& pic, const Rates* rates,
                                    const std::vector<Finding>& findings);

// The document as one line; bytes that are not UTF-8 (a process name) become U+FFFD.
std::string json_line(const nlohmann::ordered_json& doc);
