// The PNG writer: files decode with zlib to exactly the pixels written, their size is
// 63 + R + 5B, stored blocks split at 65535 bytes, directories are created, and files that
// cannot be written (or not whole) are reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quelt/runtime/png.h"
#include "tests/runtime/png_reader.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<std::uint8_t> pattern(int w, int h, std::uint32_t seed) {
  std::vector<std::uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  std::uint32_t x = seed;
  for (std::uint8_t& b : rgb) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return rgb;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Writes, reads back, decodes; checks the size formula and the pixels.
void write_and_check(int w, int h, size_t expect_blocks) {
  SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
  qtest::TempDir dir;
  const std::string path = dir.file("img.png");
  const std::vector<std::uint8_t> rgb = pattern(w, h, static_cast<std::uint32_t>(w * 7919 + h));
  std::string error;
  ASSERT_TRUE(quelt_write_png_rgb(path, w, h, rgb, error)) << error;
  const std::vector<std::uint8_t> file = bytes_of(rtest::read_file(path));

  const size_t raw = static_cast<size_t>(h) * (1 + static_cast<size_t>(w) * 3);
  const size_t blocks = (raw + 65534) / 65535;
  EXPECT_EQ(blocks, expect_blocks);
  EXPECT_EQ(file.size(), 63 + raw + 5 * blocks);
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.end() - 4, file.end()),
            (std::vector<std::uint8_t>{0xAE, 0x42, 0x60, 0x82}));

  if (!rtest::png_reader_available()) GTEST_SKIP() << "no zlib to decode with";
  rtest::DecodedPng png;
  ASSERT_TRUE(rtest::decode_png(file, &png, &error)) << error;
  EXPECT_EQ(png.width, w);
  EXPECT_EQ(png.height, h);
  ASSERT_EQ(png.chunks.size(), 3u);
  EXPECT_EQ(png.chunks[1].type, "IDAT");
  EXPECT_EQ(png.chunks[1].length, 2 + raw + 5 * blocks + 4);
  EXPECT_TRUE(png.rgb == rgb) << "pixels differ";

  // The stored blocks, walked by hand: every block but the last is 65535 bytes.
  const std::vector<std::uint8_t>& z = png.chunks[1].data;
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x01);
  size_t at = 2, left = raw;
  for (size_t b = 0; b < blocks; ++b) {
    const bool last = b + 1 == blocks;
    const size_t len = z[at + 1] | (z[at + 2] << 8);
    const size_t nlen = z[at + 3] | (z[at + 4] << 8);
    EXPECT_EQ(z[at], last ? 1 : 0);
    EXPECT_EQ(len, last ? left : 65535u);
    EXPECT_EQ(nlen, 0xFFFFu ^ len);
    at += 5 + len;
    left -= len;
  }
  EXPECT_EQ(at + 4, z.size());
}

TEST(Png, OnePixelFileByteForByte) {
  qtest::TempDir dir;
  const std::string path = dir.file("one.png");
  std::string error;
  ASSERT_TRUE(quelt_write_png_rgb(path, 1, 1, {0x12, 0x34, 0x56}, error)) << error;
  const std::vector<std::uint8_t> file = bytes_of(rtest::read_file(path));
  // Signature; IHDR 1x1 8-bit RGB; IDAT of 15 bytes: 78 01, one final stored block of 4
  // bytes (filter 0 and the pixel), Adler-32; IEND.
  const std::vector<std::uint8_t> head = {
      137, 80, 78, 71, 13, 10, 26, 10,                  // signature
      0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0,
  };
  ASSERT_EQ(file.size(), 72u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + head.size()), head);
  const std::vector<std::uint8_t> idat = {0, 0, 0, 15, 'I', 'D', 'A', 'T', 0x78, 0x01, 1, 4, 0, 0xFB, 0xFF,
                                          0x00, 0x12, 0x34, 0x56,
                                          // Adler-32 of 00 12 34 56: a = 0x9D, b = 0xF8
                                          0x00, 0xF8, 0x00, 0x9D};
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 33, file.begin() + 33 + idat.size()), idat);
  EXPECT_EQ(std::vector<std::uint8_t>(file.end() - 12, file.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
  write_and_check(1, 1, 1);
}

TEST(Png, StoredBlockBoundaries) {
  write_and_check(428, 51, 1);  // raw data exactly 65535 bytes: one final block
  write_and_check(85, 256, 2);  // 65536 bytes: a full block and a final one of 1 byte
  write_and_check(300, 300, 5);
  write_and_check(7, 3, 1);
}

TEST(Png, CreatesMissingDirectories) {
  qtest::TempDir dir;
  const std::string path = dir.file("shots/today/w.png");
  std::string error;
  ASSERT_TRUE(quelt_write_png_rgb(path, 2, 2, pattern(2, 2, 1), error)) << error;
  EXPECT_EQ(rtest::read_file(path).size(), 63u + 14 + 5);
}

TEST(Png, TruncatesAnExistingFile) {
  qtest::TempDir dir;
  const std::string path = dir.file("old.png");
  qtest::write_file(path, std::string(1000, 'x'));
  std::string error;
  ASSERT_TRUE(quelt_write_png_rgb(path, 1, 1, {1, 2, 3}, error)) << error;
  EXPECT_EQ(rtest::read_file(path).size(), 72u);
}

TEST(Png, UnwritablePaths) {
  qtest::TempDir dir;
  qtest::write_file(dir.file("plain"), "x");
  for (const std::string& path : {dir.file("plain/w.png"), dir.path()}) {
    std::string error;
    EXPECT_FALSE(quelt_write_png_rgb(path, 1, 1, {1, 2, 3}, error));
    EXPECT_EQ(error, "cannot write screenshot " + path);
  }
  EXPECT_EQ(rtest::read_file(dir.file("plain")), "x");
}

TEST(Png, RefusesABufferThatDoesNotHoldTheImage) {
  qtest::TempDir dir;
  const std::string path = dir.file("short.png");
  std::string error;
  EXPECT_FALSE(quelt_write_png_rgb(path, 2, 2, {1, 2, 3}, error));
  EXPECT_EQ(error, "cannot write screenshot " + path + ": the image is not 2x2 RGB pixels");
  EXPECT_FALSE(quelt_write_png_rgb(path, 0, 5, {}, error));
  EXPECT_FALSE(rtest::file_exists(path));
}

#ifndef _WIN32
// A file that cannot be written whole (here: the file size limit, as on a full disk) is an
// error with the system's reason, and the cut-off file is gone.
TEST(Png, ShortWriteIsAnErrorAndLeavesNoFile) {
  qtest::TempDir dir;
  const std::string path = dir.file("limited.png");
  std::string error;
  {
    rtest::FileSizeLimit limit(1000);
    EXPECT_FALSE(quelt_write_png_rgb(path, 40, 30, pattern(40, 30, 3), error));
  }
  EXPECT_EQ(error, "cannot write screenshot " + path + ": File too large");
  EXPECT_FALSE(rtest::file_exists(path));
  // Below the limit the same writer succeeds.
  rtest::FileSizeLimit limit(100000);
  EXPECT_TRUE(quelt_write_png_rgb(path, 40, 30, pattern(40, 30, 3), error)) << error;
}
#endif

}  // namespace
