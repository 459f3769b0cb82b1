// Fuzz target: quelt_write_png_rgb on random small images, the file decoded again by a reader
// written here on zlib (chunk CRCs with crc32, the image data with inflate), which must give
// back the exact pixels; also the sizes the writer must refuse without creating a file.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quelt/runtime/png.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

std::uint32_t be32(const std::string& s, size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) |
         (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

struct Chunk {
  std::string type;
  std::string data;
  std::string crc_bytes;
};

// Splits the file into chunks after the signature; false when a chunk runs past the end or
// its CRC does not match.
bool read_chunks(const std::string& png, std::vector<Chunk>* out) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.compare(0, 8, std::string(kSignature, 8)) != 0) return false;
  size_t at = 8;
  while (at < png.size()) {
    if (png.size() - at < 12) return false;
    const std::uint32_t len = be32(png, at);
    if (png.size() - at - 12 < len) return false;
    Chunk c{png.substr(at + 4, 4), png.substr(at + 8, len), png.substr(at + 8 + len, 4)};
    const std::string typed = png.substr(at + 4, 4 + len);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(typed.data()),
                            static_cast<uInt>(typed.size()));
    if (crc != be32(png, at + 8 + len)) return false;
    out->push_back(std::move(c));
    at += 12 + len;
  }
  return true;
}

// The inflated image data, or false when zlib does not accept the stream.
bool inflate_all(const std::string& z, std::string* out, size_t expect) {
  out->assign(expect + 1, '\0');  // one spare byte shows data past the end
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return false;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = static_cast<uInt>(z.size());
  s.next_out = reinterpret_cast<Bytef*>(out->data());
  s.avail_out = static_cast<uInt>(out->size());
  const int r = inflate(&s, Z_FINISH);
  const size_t produced = out->size() - s.avail_out;
  const bool all_used = s.avail_in == 0;
  inflateEnd(&s);
  out->resize(produced);
  return r == Z_STREAM_END && all_used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const std::string path = qfuzz::scratch_dir() + "/png/shot.png";
  qfuzz::remove_tree(qfuzz::scratch_dir() + "/png");

  // Mostly small images; sometimes wide or tall ones whose data crosses 65535-byte blocks.
  int width, height;
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      width = in.ConsumeIntegralInRange(1, 1200);
      height = in.ConsumeIntegralInRange(1, 60);
      break;
    case 1:
      width = in.ConsumeIntegralInRange(-3, 2);
      height = in.ConsumeIntegralInRange(-3, 2);
      break;
    default:
      width = in.ConsumeIntegralInRange(1, 40);
      height = in.ConsumeIntegralInRange(1, 40);
      break;
  }
  const bool short_buffer = in.ConsumeIntegralInRange(0, 15) == 0;
  const std::string seed = in.ConsumeRemainingBytesAsString();
  const size_t pixels_bytes =
      width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) * 3 : 0;
  std::vector<std::uint8_t> rgb(short_buffer && pixels_bytes ? pixels_bytes - 1 : pixels_bytes);
  // The input's bytes, repeated with a running change so long images are not periodic.
  for (size_t i = 0; i < rgb.size(); i++)
    rgb[i] =
        seed.empty() ? std::uint8_t(i * 37) : std::uint8_t(seed[i % seed.size()] + i / seed.size());

  std::string error;
  const bool ok = quelt_write_png_rgb(path, width, height, rgb, error);
  if (width < 1 || height < 1 || short_buffer) {
    qfuzz::check(!ok && !error.empty(), "an impossible image was written");
    qfuzz::check(!qfuzz::read_file(path).has_value(), "a refused image left a file");
    return 0;
  }
  qfuzz::check(ok && error.empty(), "writing the image failed: " + error);
  const auto file = qfuzz::read_file(path);
  qfuzz::check(file.has_value(), "no file written");
  const std::string& png = *file;

  const size_t raw_size = static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * 3);
  const size_t blocks = (raw_size + 65534) / 65535;
  qfuzz::check(png.size() == 63 + raw_size + 5 * blocks, "file size differs from 63 + R + 5 * B");

  std::vector<Chunk> chunks;
  qfuzz::check(read_chunks(png, &chunks), "the chunks do not parse or a CRC is wrong");
  qfuzz::check(chunks.size() == 3 && chunks[0].type == "IHDR" && chunks[1].type == "IDAT" &&
                   chunks[2].type == "IEND",
               "not exactly IHDR, IDAT, IEND");
  const std::string& ihdr = chunks[0].data;
  qfuzz::check(ihdr.size() == 13 && be32(ihdr, 0) == std::uint32_t(width) &&
                   be32(ihdr, 4) == std::uint32_t(height) &&
                   ihdr.compare(8, 5, std::string("\x08\x02\x00\x00\x00", 5)) == 0,
               "IHDR fields");
  qfuzz::check(chunks[2].data.empty() && chunks[2].crc_bytes == "\xae\x42\x60\x82", "IEND");
  const std::string& z = chunks[1].data;
  qfuzz::check(z.size() >= 2 && z[0] == '\x78' && z[1] == '\x01', "zlib header is not 78 01");

  std::string raw;
  qfuzz::check(inflate_all(z, &raw, raw_size), "zlib's inflate refuses the image data");
  qfuzz::check(raw.size() == raw_size, "inflated size differs");
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; y++) {
    const size_t at = static_cast<size_t>(y) * (row + 1);
    qfuzz::check(raw[at] == 0, "a row's filter byte is not 0");
    qfuzz::check(
        raw.compare(at + 1, row, reinterpret_cast<const char*>(rgb.data()) + y * row, row) == 0,
        "decoded pixels differ");
  }
  return 0;
}
