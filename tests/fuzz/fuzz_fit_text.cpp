// Fuzz target: xf::fit_text on random strings and widths with four fonts (none, monospaced,
// proportional with zero-width bytes, ASCII-only). The result must be the one the cutting
// rule gives, fit the width, and be the longest such cut; text_width_cached must agree
// with XTextWidth on the same strings.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "quelt/xf/caches.h"
#include "quelt/xf/text_fit.h"
#include "tests/fuzz/fuzz_fonts.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

// The cutting rule, byte by byte from the end.
std::string model_fit(XFontStruct* font, const std::string& text, int max_width) {
  auto w = [font](const std::string& s) { return qfuzz::text_width(font, s); };
  if (max_width <= 0) return "";
  if (w(text) <= max_width) return text;
  std::string cut = text;
  if (max_width < w("...")) {
    while (!cut.empty() && w(cut) > max_width) cut.pop_back();
    return cut;
  }
  while (!cut.empty() && w(cut + "...") > max_width) cut.pop_back();
  return cut + "...";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  XFontStruct* font = qfuzz::consume_font(in);
  SStyle style;
  style.font = font;
  const int mode = in.ConsumeIntegralInRange(0, 3);
  const std::string text = in.ConsumeRandomLengthString(400);
  const int full = qfuzz::text_width(font, text);
  // Widths around the interesting values: the text's own width, the ellipsis, zero.
  int max_width;
  switch (mode) {
    case 0: max_width = full + in.ConsumeIntegralInRange(-30, 3); break;
    case 1: max_width = in.ConsumeIntegralInRange(-3, 40); break;
    case 2: max_width = in.ConsumeIntegral<int>(); break;
    default: max_width = in.ConsumeIntegralInRange(0, full + 10); break;
  }

  qfuzz::check(xf::text_width_cached(font, text) == full, "cached width differs from XTextWidth");
  const std::string got = xf::fit_text(style, text, max_width);
  qfuzz::check(got == model_fit(font, text, max_width),
               "fit_text differs from the rule: " + qfuzz::quoted(got));

  // The invariants on their own.
  if (max_width <= 0) {
    qfuzz::check(got.empty(), "a width of 0 or less must give the empty string");
    return 0;
  }
  const int got_w = qfuzz::text_width(font, got);
  qfuzz::check(got_w <= max_width, "the fitted text is wider than the limit");
  qfuzz::check(xf::text_width_cached(font, got) == got_w, "cached width of the result differs");
  if (got == text) return 0;
  // Room for the ellipsis decides the shape: a cut with "..." or a bare cut.
  const bool with_dots = max_width >= qfuzz::text_width(font, "...");
  size_t kept = got.size();
  if (with_dots) {
    qfuzz::check(got.size() >= 3 && got.compare(got.size() - 3, 3, "...") == 0,
                 "a cut with room for the ellipsis does not end in \"...\"");
    kept -= 3;
  }
  qfuzz::check(text.compare(0, kept, got, 0, kept) == 0, "the kept bytes are not the text's start");
  qfuzz::check(kept < text.size(), "the whole text kept although it does not fit");
  // The longest cut: one more byte of the text would not fit.
  const std::string more = text.substr(0, kept + 1) + (with_dots ? "..." : "");
  qfuzz::check(qfuzz::text_width(font, more) > max_width, "a longer cut would have fitted");
  return 0;
}
