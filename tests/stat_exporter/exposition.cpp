// The small exposition parser of the tests: enough of the text format for what olvix-stat
// writes (escaped label values, integer and decimal values).
#include "tests/stat_exporter/exposition.h"

#include <cstdlib>

namespace stat_test {

namespace {

bool parse_labels(const std::string& s, size_t* at, std::map<std::string, std::string>* labels) {
  size_t i = *at;
  while (i < s.size() && s[i] != '}') {
    size_t eq = s.find('=', i);
    if (eq == std::string::npos || eq + 1 >= s.size() || s[eq + 1] != '"') return false;
    std::string key = s.substr(i, eq - i), value;
    i = eq + 2;
    while (i < s.size() && s[i] != '"') {
      if (s[i] == '\\' && i + 1 < s.size()) {
        ++i;
        value += s[i] == 'n' ? '\n' : s[i];
      } else {
        value += s[i];
      }
      ++i;
    }
    if (i >= s.size()) return false;
    ++i;
    (*labels)[key] = value;
    if (i < s.size() && s[i] == ',') ++i;
  }
  if (i >= s.size()) return false;
  *at = i + 1;
  return true;
}

}  // namespace

std::string canonical_key(const std::string& name,
                          const std::map<std::string, std::string>& labels) {
  std::string k = name + "{";
  bool first = true;
  for (const auto& l : labels) {
    if (l.first == "job" || l.first == "instance") continue;
    if (!first) k += ",";
    first = false;
    k += l.first + "=\"";
    for (char c : l.second)
      k += c == '"'    ? std::string("\\\"")
           : c == '\\' ? std::string("\\\\")
           : c == '\n' ? std::string("\\n")
                       : std::string(1, c);
    k += "\"";
  }
  return k + "}";
}

std::string canonical_key(const std::string& series) {
  size_t brace = series.find('{');
  if (brace == std::string::npos) return canonical_key(series, {});
  std::map<std::string, std::string> labels;
  size_t at = brace + 1;
  if (!parse_labels(series, &at, &labels)) return "unparsed:" + series;
  return canonical_key(series.substr(0, brace), labels);
}

std::map<std::string, double> parse_exposition(const std::string& text) {
  std::map<std::string, double> out;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(b, e - b);
    b = e + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t end_of_series =
        line.find('{') != std::string::npos ? line.rfind('}') + 1 : line.find(' ');
    if (end_of_series == std::string::npos || end_of_series >= line.size() ||
        line[end_of_series] != ' ') {
      out["unparsed:" + line] = 0;
      continue;
    }
    char* end = nullptr;
    std::string value = line.substr(end_of_series + 1);
    double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end) {
      out["unparsed:" + line] = 0;
      continue;
    }
    out[canonical_key(line.substr(0, end_of_series))] = v;
  }
  return out;
}

std::map<std::string, double> canonical(const std::map<std::string, double>& series) {
  std::map<std::string, double> out;
  for (const auto& s : series) out[canonical_key(s.first)] = s.second;
  return out;
}

size_t erase_timings(std::map<std::string, double>* series) {
  return series->erase("olvix_scrape_duration_seconds{}") +
         series->erase("olvix_scrape_phase_seconds{phase=\"kernel_files\"}") +
         series->erase("olvix_scrape_phase_seconds{phase=\"processes\"}");
}

}  // namespace stat_test
