// Scanning and checking of an HTTP/1.x request head: the request line (origin or absolute
// form), header names and values, Host, Content-Length, Transfer-Encoding, Connection, Expect.
#include "olvix_stat/export/http_request.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Empty text is no token, so a header line that starts with its colon, or a request line that
// starts with a space, ends in 400.
bool is_token(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

// Visible characters, spaces, tabs and obs-text; no other control byte, no DEL.
bool is_field_value(const std::string& s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

// Strips only spaces and tabs. A carriage return left in a value stays there, and is_field_value
// then refuses it.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes s; false on a broken escape or a decoded control byte (NUL included).
bool decode(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = (unsigned char)s[i];
    // An escape is decoded once: "%2F" gives 2 * 16 + 15 = 47, a '/', while "%2561" becomes "%61"
    // and stays so. A '%' with fewer than two characters after it gets -1 for the missing digit
    // and fails.
    if (c == '%') {
      int hi = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      c = (unsigned char)(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%0A" is refused just like a raw newline. On failure *out keeps
    // the part decoded so far.
    if (c < 0x20 || c == 0x7f) return false;
    *out += (char)c;
  }
  return true;
}

// Comma-separated tokens of a header such as Connection, lower-cased.
bool lists_token(const std::string& value, const char* token) {
  // The token must be given in lower case, since only the list's items are lowered. Whole items
  // are compared: "close" is found in "Foo, Close" but not in "closed". The last item sets b to
  // size + 1, which ends the loop.
  size_t b = 0;
  while (b <= value.size()) {
    size_t e = value.find(',', b);
    if (e == std::string::npos) e = value.size();
    if (lower(trim(value.substr(b, e - b))) == token) return true;
    b = e + 1;
  }
  return false;
}

// A refusal is also kDone, so the caller must look at status before it uses any other field;
// head_bytes is still unset here. Clearing keep_alive makes the endpoint close after the reply, as
// the start of a next request is not known.
HeadScan refuse(RequestHead* out, int status) {
  out->status = status;
  out->keep_alive = false;
  return HeadScan::kDone;
}

// "METHOD TARGET HTTP/1.x": 0 when taken, else the status refusing it.
int parse_request_line(const std::string& line, RequestHead* out) {
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed. "GET /metrics HTTP/1.1" has them at 3 and 12, which leaves the
  // 8 characters from 4 as the target.
  if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) return 400;
  out->method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = line.substr(sp2 + 1);
  if (!is_token(out->method) || target.empty()) return 400;
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7f) return 400;
  if (version.size() != 8 || version.compare(0, 5, "HTTP/") != 0 || version[6] != '.' ||
      hex_value(version[5]) < 0 || hex_value(version[5]) > 9 || hex_value(version[7]) < 0 ||
      hex_value(version[7]) > 9)
    return 400;
  // Comes after the check of the form: "HTTP/2.0" is well formed and gets 505, "HTTP/x.0" gets
  // 400. Any other minor digit than 0 is treated like 1.1.
  if (version[5] != '1') return 505;
  out->http10 = version[7] == '0';
  out->keep_alive = !out->http10;

  // The absolute form names this server; only its path matters.
  if (lower(target.substr(0, 7)) == "http://") {
    size_t slash = target.find('/', 7);
    size_t query = target.find('?', 7);
    if (slash == std::string::npos || (query != std::string::npos && query < slash))
      target = "/" + (query == std::string::npos ? "" : target.substr(query));
    else
      target = target.substr(slash);
  }
  if (target[0] != '/') return target == "*" ? 0 : 400;
  size_t q = target.find('?');
  std::string query;
  if (!decode(target.substr(0, q), &out->path)) return 400;
  // The query is decoded only to check it and then discarded: "/metrics?x=1" is served as
  // /metrics, "/metrics?x=%zz" gets 400.
  if (q != std::string::npos && !decode(target.substr(q + 1), &query)) return 400;
  return 0;
}

}  // namespace

// Keeps nothing between calls: each one scans again from the first byte of in, so the caller
// appends what it received and calls again after kNeedMore. Until kDone, *out may be partly
// filled.
HeadScan scan_request_head(const std::string& in, size_t max_bytes, size_t max_body,
                           RequestHead* out) {
  *out = RequestHead{};
  // Empty lines before a request are skipped, as clients may send one after a body.
  size_t start = 0;
  while (start < in.size() && (in[start] == '\r' || in[start] == '\n') && start < 8) ++start;
  size_t eol = in.find('\n', start);
  // With max_bytes 8192, 8192 bytes without a newline still wait for more and 8193 are refused,
  // which bounds what an unfinished line can hold.
  if (eol == std::string::npos)
    return in.size() - start > max_bytes ? refuse(out, 414) : HeadScan::kNeedMore;
  if (eol - start > max_bytes) return refuse(out, 414);
  std::string line = in.substr(start, eol - start);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (int status = parse_request_line(line, out)) return refuse(out, status);

  int hosts = 0, lengths = 0;
  bool chunked = false;
  size_t at = eol + 1;
  for (;;) {
    eol = in.find('\n', at);
    if (eol == std::string::npos)
      return in.size() - start > max_bytes ? refuse(out, 431) : HeadScan::kNeedMore;
    // The limit covers the request line and all headers together, not each line.
    if (eol + 1 - start > max_bytes) return refuse(out, 431);
    line = in.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return refuse(out, 400);
    // No space before the colon, no folded continuation line, a token for the name.
    std::string name = lower(line.substr(0, colon));
    std::string value = trim(line.substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return refuse(out, 400);
    if (name == "host") {
      hosts++;
    } else if (name == "content-length") {
      // 18 digits fit in 64 bits, so strtoull cannot overflow. Signs, spaces within and lists such
      // as "5, 5" are refused.
      if (value.empty() || value.size() > 18 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return refuse(out, 400);
      size_t n = std::strtoull(value.c_str(), nullptr, 10);
      // A repeated length is accepted if its number is the same: "5" then "05" passes, "5" then
      // "6" gets 400.
      if (lengths++ && n != out->body_bytes) return refuse(out, 400);
      out->body_bytes = n;
    } else if (name == "transfer-encoding") {
      chunked = true;
    } else if (name == "connection") {
      if (lists_token(value, "close")) out->keep_alive = false;
      if (out->http10 && lists_token(value, "keep-alive")) out->keep_alive = true;
    } else if (name == "expect") {
      if (lower(value) != "100-continue") return refuse(out, 417);
      out->expect_continue = !out->http10;
    }
  }
  // Counts from the start of in, skipped empty lines included, so erasing this many bytes leaves
  // the body first.
  out->head_bytes = at;
  if (hosts > 1 || (hosts == 0 && !out->http10)) return refuse(out, 400);
  // The body is counted off by Content-Length alone, so any transfer coding is refused: 411
  // without a length, 400 when both headers claim to tell where the body ends.
  if (chunked) return refuse(out, lengths ? 400 : 411);
  if (out->body_bytes > max_body) return refuse(out, 413);
  return HeadScan::kDone;
}

// A new status sent by the endpoint needs a case here, or its status line says "Error".
const char* status_reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}
