// libmicrohttpd opened at run time, only by the HTTP endpoint: every other mode of
// olvix-stat starts without loading it (and the TLS libraries it links).
#pragma once

#include <microhttpd.h>

#include <string>

// The library's functions the endpoint calls, with the types of microhttpd.h.
struct MicroHttpd {
  decltype(&MHD_start_daemon) start_daemon;
  decltype(&MHD_stop_daemon) stop_daemon;
  decltype(&MHD_run) run;
  decltype(&MHD_get_timeout) get_timeout;
  decltype(&MHD_get_daemon_info) get_daemon_info;
  decltype(&MHD_get_connection_info) get_connection_info;
  decltype(&MHD_get_connection_values_n) get_connection_values_n;
  decltype(&MHD_create_response_from_buffer) create_response_from_buffer;
  decltype(&MHD_add_response_header) add_response_header;
  decltype(&MHD_queue_response) queue_response;
  decltype(&MHD_destroy_response) destroy_response;
};

constexpr const char* kMicroHttpdSoname = "libmicrohttpd.so.12";

// Opens the library once per process; null with a message in *error when it is missing or
// lacks one of the functions.
const MicroHttpd* load_microhttpd(std::string* error);
