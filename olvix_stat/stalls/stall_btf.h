// What the stall programs need to know of the running kernel, read from its BTF at load time:
// where a tracepoint's order argument sits, and the GFP bits' values (an anonymous enum).
#pragma once

#include <cstdint>
#include <string>

#include "olvix_stat/stalls/stall_maps.h"

struct btf;

// The place (0-based, after the tracepoint's context) of the first plain int argument of
// tracepoint tp's function type btf_trace_<tp>; -1 with *error when BTF lacks it or has none.
int btf_int_arg_place(const struct btf* b, const std::string& tp, std::string* error);

// The value of the enumerator name (e.g. "___GFP_MOVABLE_BIT"); false when BTF has none.
bool btf_enum_value(const struct btf* b, const char* name, int64_t* out);

// Every GFP bit the classification needs; false with *error naming those missing.
bool btf_gfp_bits(const struct btf* b, stall_gfp_bits* out, std::string* error);
