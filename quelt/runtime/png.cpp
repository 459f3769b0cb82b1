// PNG encoding (signature, IHDR, one IDAT of stored deflate blocks, IEND) with a bitwise
// CRC-32 and Adler-32, and writing the result to a file.
#include "quelt/runtime/png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quelt/runtime/csv_logger.h"

namespace {

constexpr size_t kMaxStoredBlock = 65535;

std::uint32_t crc32_bitwise(const std::uint8_t* p, size_t n, std::uint32_t crc) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Length, type, data, CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const std::uint32_t crc = crc32_bitwise(out.data() + type_at, 4 + data.size(), 0xFFFFFFFFu);
  put_be32(out, crc ^ 0xFFFFFFFFu);
}

// The zlib stream: header 78 01, stored blocks of at most 65535 bytes, Adler-32 of the data.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> z;
  z.reserve(raw.size() + raw.size() / kMaxStoredBlock * 5 + 16);
  z.push_back(0x78);
  z.push_back(0x01);
  size_t at = 0;
  do {
    const size_t left = raw.size() - at;
    const bool last = left <= kMaxStoredBlock;
    const size_t n = last ? left : kMaxStoredBlock;
    z.push_back(last ? 1 : 0);
    put_le16(z, static_cast<std::uint32_t>(n));
    put_le16(z, static_cast<std::uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  put_be32(z, adler32(raw));
  return z;
}

}  // namespace

std::vector<std::uint8_t> quelt_png_encode_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
  static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::uint8_t> png(kSignature, kSignature + 8);

  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, static_cast<std::uint32_t>(width));
  put_be32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour RGB, deflate, no filter, no interlace
  put_chunk(png, "IHDR", ihdr);

  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (row + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type: none
    const auto begin = rgb.begin() + static_cast<std::ptrdiff_t>(y * row);
    raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
  }
  put_chunk(png, "IDAT", zlib_stored(raw));
  put_chunk(png, "IEND", {});
  return png;
}

bool quelt_write_png_rgb(const std::string& path, int width, int height,
                         const std::vector<std::uint8_t>& rgb, std::string& error) {
  // A short buffer would be read past its end.
  if (width < 1 || height < 1 || rgb.size() / 3 / static_cast<size_t>(width) < static_cast<size_t>(height)) {
    error = "cannot write screenshot " + path + ": the image is not " + std::to_string(width) + "x" +
            std::to_string(height) + " RGB pixels";
    return false;
  }
  quelt_create_parent_dirs(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot write screenshot " + path;
    return false;
  }
  const std::vector<std::uint8_t> png = quelt_png_encode_rgb(width, height, rgb);
  errno = 0;
  bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  int failure = errno;
  if (std::fclose(f) != 0 && written) {
    written = false;
    failure = errno;
  }
  if (!written) {
    // A cut-off PNG must not pass for a screenshot.
    std::remove(path.c_str());
    error = "cannot write screenshot " + path + ": " + std::strerror(failure ? failure : EIO);
    return false;
  }
  return true;
}
