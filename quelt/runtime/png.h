// The PNG writer of screenshots: 8-bit RGB, one IDAT chunk holding a zlib stream of stored
// (uncompressed) deflate blocks, so no compression library is needed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The whole PNG file for a width x height image; `rgb` holds width * height * 3 bytes, rows
// top to bottom, each pixel red, green, blue. Its size is 63 + R + 5 * B bytes, with
// R = height * (1 + width * 3) raw scanline bytes in B = ceil(R / 65535) stored blocks.
std::vector<std::uint8_t> quelt_png_encode_rgb(int width, int height, const std::vector<std::uint8_t>& rgb);

// Writes the PNG to `path`, creating its parent directories first. False with the reason in
// `error` when the file cannot be created or written whole (a file cut off by a full disk is
// removed again) or the buffer does not hold width x height pixels.
bool quelt_write_png_rgb(const std::string& path, int width, int height,
                         const std::vector<std::uint8_t>& rgb, std::string& error);
