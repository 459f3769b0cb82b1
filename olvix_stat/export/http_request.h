// The request head as the endpoint takes it: the request line and every header line checked
// in full before anything is answered, so that a malformed head gets exactly one refusal and
// the handler never sees a path with a NUL or a control byte in it.
#pragma once

#include <cstddef>
#include <string>

// What a complete head asks for, or the status that refuses it.
struct RequestHead {
  size_t head_bytes = 0;  // through the blank line that ends it
  int status = 0;         // 0: taken; else the 4xx or 5xx to answer, and the connection closes
  std::string method;
  std::string path;  // percent-decoded, without the query; absolute form reduced to its path
  bool keep_alive = true;
  bool http10 = false;
  size_t body_bytes = 0;  // by Content-Length
  bool expect_continue = false;
};

enum class HeadScan { kNeedMore, kDone };

// Scans the bytes received so far. kNeedMore while the head is incomplete and still within
// max_bytes; kDone with *out filled (out->status set when refused) once it is complete, or as
// soon as what is there already refuses it (a request line too long: 414, a head too long:
// 431, a malformed request line: 400, another HTTP version: 505).
HeadScan scan_request_head(const std::string& in, size_t max_bytes, size_t max_body,
                           RequestHead* out);

// The reason phrase of each status the endpoint answers.
const char* status_reason(int status);
