// dlopen of libmicrohttpd and the lookup of each function the endpoint uses; the handle stays
// open for the rest of the process.
#include "olvix_stat/export/microhttpd_library.h"

#include <dlfcn.h>

namespace {

// F is deduced from the MicroHttpd field, so the cast gives each symbol that field's own type.
// Only the first missing name is kept for the message.
template <typename F>
void look_up(void* handle, const char* name, F* out, std::string* missing) {
  *out = reinterpret_cast<F>(dlsym(handle, name));
  if (!*out && missing->empty()) *missing = name;
}

bool load(MicroHttpd* m, std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here and not at some later call; RTLD_LOCAL keeps the
  // library's names out of other libraries' lookups.
  void* h = dlopen(kMicroHttpdSoname, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    *error =
        std::string("cannot load ") + kMicroHttpdSoname +
        " (Debian package libmicrohttpd12), which --listen needs: " + (why ? why : "not found");
    return false;
  }
  std::string missing;
  look_up(h, "MHD_start_daemon", &m->start_daemon, &missing);
  look_up(h, "MHD_stop_daemon", &m->stop_daemon, &missing);
  look_up(h, "MHD_run", &m->run, &missing);
  look_up(h, "MHD_get_timeout", &m->get_timeout, &missing);
  look_up(h, "MHD_get_daemon_info", &m->get_daemon_info, &missing);
  look_up(h, "MHD_get_connection_info", &m->get_connection_info, &missing);
  look_up(h, "MHD_get_connection_values_n", &m->get_connection_values_n, &missing);
  look_up(h, "MHD_create_response_from_buffer", &m->create_response_from_buffer, &missing);
  look_up(h, "MHD_add_response_header", &m->add_response_header, &missing);
  look_up(h, "MHD_queue_response", &m->queue_response, &missing);
  look_up(h, "MHD_destroy_response", &m->destroy_response, &missing);
  if (!missing.empty()) {
    *error = std::string(kMicroHttpdSoname) + " has no function " + missing +
             ": too old a libmicrohttpd";
    // Pointers already stored in m now lead into an unloaded library; load_microhttpd returns null
    // after a failure, so callers never get them.
    dlclose(h);
    return false;
  }
  return true;
}

}  // namespace

const MicroHttpd* load_microhttpd(std::string* error) {
  // load runs once, even when several threads call first, and a failure is kept: later calls
  // repeat its message without trying again. m and load_error must come before ok, whose
  // initialiser fills them.
  static MicroHttpd m;
  static std::string load_error;
  static const bool ok = load(&m, &load_error);
  if (!ok) *error = load_error;
  return ok ? &m : nullptr;
}
