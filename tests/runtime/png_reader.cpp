// The tests' PNG reader: chunk walk with zlib's crc32, inflate of the IDAT stream.
#include "tests/runtime/png_reader.h"

#include <algorithm>

#ifdef QUELT_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

namespace rtest {

#ifdef QUELT_TEST_HAVE_ZLIB

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

bool inflate_all(const std::vector<std::uint8_t>& in, size_t expect, std::vector<std::uint8_t>* out,
                 std::string* error) {
  out->assign(expect + 1, 0);  // one spare byte shows a stream longer than announced
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *error = "inflateInit failed";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  const int rc = inflate(&z, Z_FINISH);
  const size_t produced = out->size() - z.avail_out;
  const size_t unused = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    *error = "inflate: " + std::to_string(rc) + (z.msg ? std::string(" ") + z.msg : "");
    return false;
  }
  if (unused) {
    *error = "bytes after the zlib stream";
    return false;
  }
  out->resize(produced);
  return true;
}

}  // namespace

bool png_reader_available() { return true; }

bool decode_png(const std::vector<std::uint8_t>& f, DecodedPng* out, std::string* error) {
  static const std::uint8_t kSig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (f.size() < 8 || !std::equal(kSig, kSig + 8, f.begin())) {
    *error = "no PNG signature";
    return false;
  }
  size_t at = 8;
  std::vector<std::uint8_t> idat;
  while (at < f.size()) {
    if (f.size() - at < 12) {
      *error = "truncated chunk";
      return false;
    }
    PngChunk c;
    c.length = be32(&f[at]);
    if (f.size() - at - 12 < c.length) {
      *error = "chunk longer than the file";
      return false;
    }
    c.type.assign(reinterpret_cast<const char*>(&f[at + 4]), 4);
    c.data.assign(f.begin() + at + 8, f.begin() + at + 8 + c.length);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, &f[at + 4], 4 + c.length));
    if (crc != be32(&f[at + 8 + c.length])) {
      *error = "bad CRC in " + c.type;
      return false;
    }
    at += 12 + c.length;
    if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
    out->chunks.push_back(std::move(c));
  }
  if (out->chunks.empty() || out->chunks.front().type != "IHDR" ||
      out->chunks.front().length != 13 || out->chunks.back().type != "IEND") {
    *error = "IHDR first and IEND last expected";
    return false;
  }
  const std::vector<std::uint8_t>& h = out->chunks.front().data;
  out->width = static_cast<int>(be32(&h[0]));
  out->height = static_cast<int>(be32(&h[4]));
  if (h[8] != 8 || h[9] != 2 || h[10] != 0 || h[11] != 0 || h[12] != 0) {
    *error = "not 8-bit RGB without interlace";
    return false;
  }
  const size_t row = static_cast<size_t>(out->width) * 3;
  if (!inflate_all(idat, out->height * (row + 1), &out->raw, error)) return false;
  if (out->raw.size() != out->height * (row + 1)) {
    *error = "scanline data of " + std::to_string(out->raw.size()) + " bytes";
    return false;
  }
  out->rgb.clear();
  for (int y = 0; y < out->height; ++y) {
    const std::uint8_t* line = &out->raw[y * (row + 1)];
    if (line[0] != 0) {
      *error = "filter type " + std::to_string(line[0]) + " in row " + std::to_string(y);
      return false;
    }
    out->rgb.insert(out->rgb.end(), line + 1, line + 1 + row);
  }
  return true;
}

#else

bool png_reader_available() { return false; }

bool decode_png(const std::vector<std::uint8_t>&, DecodedPng*, std::string* error) {
  *error = "no zlib in this build";
  return false;
}

#endif

}  // namespace rtest
