// Reading the kernel's BTF for the stall programs: a tracepoint's argument types and enumerator
// values, through libbpf's BTF type walk.
#include "olvix_stat/stalls/stall_btf.h"

#include <bpf/btf.h>

#include <cstring>

namespace {

// The type under const, volatile and restrict; typedefs stay, so that gfp_t (a typedef of
// unsigned int) is not taken for the order.
const struct btf_type* skip_qualifiers(const struct btf* b, uint32_t* id) {
  const struct btf_type* t = btf__type_by_id(b, *id);
  while (t && (btf_is_const(t) || btf_is_volatile(t) || btf_is_restrict(t))) {
    *id = t->type;
    t = btf__type_by_id(b, *id);
  }
  return t;
}

}  // namespace

int btf_int_arg_place(const struct btf* b, const std::string& tp, std::string* error) {
  std::string name = "btf_trace_" + tp;
  int32_t id = btf__find_by_name_kind(b, name.c_str(), BTF_KIND_TYPEDEF);
  if (id < 0) return *error = "the kernel's BTF has no tracepoint " + tp, -1;
  const struct btf_type* t = btf__type_by_id(b, id);
  t = t ? btf__type_by_id(b, t->type) : nullptr;
  if (t && btf_is_ptr(t)) t = btf__type_by_id(b, t->type);
  if (!t || !btf_is_func_proto(t))
    return *error = "the kernel's BTF type of tracepoint " + tp + " is not a function", -1;
  const struct btf_param* p = btf_params(t);
  for (int i = 1; i < btf_vlen(t); i++) {
    uint32_t arg = p[i].type;
    const struct btf_type* a = skip_qualifiers(b, &arg);
    if (a && btf_is_int(a) && strcmp(btf__name_by_offset(b, a->name_off), "int") == 0) return i - 1;
  }
  *error = "tracepoint " + tp + " has no int argument in the kernel's BTF";
  return -1;
}

bool btf_enum_value(const struct btf* b, const char* name, int64_t* out) {
  uint32_t n = btf__type_cnt(b);
  for (uint32_t id = 1; id < n; id++) {
    const struct btf_type* t = btf__type_by_id(b, id);
    if (btf_is_enum(t)) {
      const struct btf_enum* e = btf_enum(t);
      for (int i = 0; i < btf_vlen(t); i++)
        if (strcmp(btf__name_by_offset(b, e[i].name_off), name) == 0) return *out = e[i].val, true;
    } else if (btf_is_enum64(t)) {
      const struct btf_enum64* e = btf_enum64(t);
      for (int i = 0; i < btf_vlen(t); i++)
        if (strcmp(btf__name_by_offset(b, e[i].name_off), name) == 0)
          return *out = (int64_t)btf_enum64_value(&e[i]), true;
    }
  }
  return false;
}

bool btf_gfp_bits(const struct btf* b, stall_gfp_bits* out, std::string* error) {
  struct Bit {
    const char* name;
    uint32_t* field;
  } bits[] = {{"___GFP_MOVABLE_BIT", &out->movable},
              {"___GFP_COMP_BIT", &out->comp},
              {"___GFP_NORETRY_BIT", &out->noretry},
              {"___GFP_THISNODE_BIT", &out->thisnode},
              {"___GFP_DIRECT_RECLAIM_BIT", &out->direct_reclaim},
              {"___GFP_NOMEMALLOC_BIT", &out->nomemalloc},
              {"___GFP_RETRY_MAYFAIL_BIT", &out->retry_mayfail}};
  std::string missing;
  for (const Bit& bit : bits) {
    int64_t v = 0;
    if (btf_enum_value(b, bit.name, &v) && v >= 0 && v < 64)
      *bit.field = (uint32_t)v;
    else
      missing += std::string(missing.empty() ? "" : ", ") + bit.name;
  }
  if (!missing.empty()) *error = "the kernel's BTF has no GFP bit " + missing;
  return missing.empty();
}
