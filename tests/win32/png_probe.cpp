// Reads a PNG file for the end-to-end script: prints "WIDTH HEIGHT", then one line per query.
//   png_probe FILE [at:X,Y ...] [has:X,Y,W,H,R,G,B ...]
// at: the pixel's "R G B"; has: how many pixels of the rectangle have that colour.
// Exit status 1 when the file is not a valid PNG (the reason goes to standard error), 77 when
// this build has no PNG decoder (no zlib).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/runtime/png_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: png_probe FILE [at:X,Y] [has:X,Y,W,H,R,G,B]\n");
    return 2;
  }
  if (!rtest::png_reader_available()) return 77;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  rtest::DecodedPng png;
  std::string error;
  if (!rtest::decode_png(bytes, &png, &error)) {
    fprintf(stderr, "png_probe: %s\n", error.c_str());
    return 1;
  }
  printf("%d %d\n", png.width, png.height);
  auto pixel = [&](int x, int y) { return &png.rgb[((size_t)y * png.width + x) * 3]; };
  for (int i = 2; i < argc; ++i) {
    int x, y, w, h, r, g, b;
    if (sscanf(argv[i], "at:%d,%d", &x, &y) == 2 && x >= 0 && y >= 0 && x < png.width &&
        y < png.height) {
      const std::uint8_t* p = pixel(x, y);
      printf("%d %d %d\n", p[0], p[1], p[2]);
    } else if (sscanf(argv[i], "has:%d,%d,%d,%d,%d,%d,%d", &x, &y, &w, &h, &r, &g, &b) == 7) {
      long n = 0;
      for (int yy = y; yy < y + h && yy < png.height; ++yy)
        for (int xx = x; xx < x + w && xx < png.width; ++xx) {
          const std::uint8_t* p = pixel(xx, yy);
          n += p[0] == r && p[1] == g && p[2] == b;
        }
      printf("%ld\n", n);
    } else {
      printf("?\n");
    }
  }
  return 0;
}
