// An independent PNG reader for the tests, on zlib: it checks the signature, every chunk's
// CRC and the IHDR fields the writer promises (8-bit RGB, no interlace), inflates IDAT with
// zlib and removes the per-row filter bytes (type 0 only).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rtest {

struct PngChunk {
  std::string type;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> data;
};

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<PngChunk> chunks;   // in file order
  std::vector<std::uint8_t> raw;  // inflated scanline data
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

// False with a reason in *error when the bytes are not such a PNG.
bool decode_png(const std::vector<std::uint8_t>& file, DecodedPng* out, std::string* error);

// True when zlib is available to the tests (the Windows build may lack it).
bool png_reader_available();

}  // namespace rtest
