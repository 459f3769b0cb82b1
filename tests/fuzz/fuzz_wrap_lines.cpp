// Fuzz target: GtkLabel::wrap_lines on random texts (spaces, runs of spaces, '&' markers),
// widths, fonts and both states of rounded styling. The lines must be exactly those of the
// greedy rule; on their own they must keep every non-space byte in order, be at least one,
// and every line made of several words must fit the width.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quelt/widgets/label.h"
#include "quelt/xf/design.h"
#include "tests/fuzz/fuzz_fonts.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

std::string model_strip(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] != '&') {
      out += t[i];
    } else if (i + 1 < t.size() && t[i + 1] == '&') {
      out += '&';
      i++;
    }
  }
  return out;
}

int model_inset(XFontStruct* font, bool rounded) {
  if (!rounded) return 2;
  const xf::Design& d = xf::design_ref();
  const int ad = font ? font->ascent + font->descent : 0;
  return std::max(2, static_cast<int>(std::lround(std::min(std::max(d.base_radius, ad), 40) *
                                                  d.text_inset_scale)));
}

std::vector<std::string> model_wrap(const std::string& t, XFontStruct* font, int avail) {
  std::vector<std::string> lines;
  std::string line;
  size_t p = 0;
  while (true) {
    const size_t b = t.find(' ', p);
    const std::string word = t.substr(p, b == std::string::npos ? std::string::npos : b - p);
    if (line.empty()) {
      line = word;
    } else if (qfuzz::text_width(font, line + " " + word) <= avail) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
    if (b == std::string::npos) break;
    p = b + 1;
    if (p > t.size()) break;
  }
  lines.push_back(line);
  return lines;
}

std::string without_spaces(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  XFontStruct* font = qfuzz::consume_font(in);
  const bool rounded = in.ConsumeBool();
  xf::design_ref().enabled = rounded;
  const int width = in.ConsumeIntegralInRange(-20, 700);
  GtkLabel label(nullptr, 0, 0, nullptr, nullptr, 0, 0, width, 40);
  label.wrap = in.ConsumeIntegralInRange(0, 7) != 0;
  label.use_mnemonic = in.ConsumeBool();
  // Text from a small alphabet rich in spaces and '&', or raw bytes.
  if (in.ConsumeBool()) {
    static const char kAlphabet[] = "  &&aW.iM-";
    const size_t n = in.ConsumeIntegralInRange<size_t>(0, 200);
    label.text.clear();
    for (size_t i = 0; i < n; i++)
      label.text += kAlphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet - 2)];
  } else {
    label.text = in.ConsumeRandomLengthString(400);
  }
  SStyle style;
  style.font = font;

  const std::vector<std::string> got = label.wrap_lines(style);
  const std::string t = label.use_mnemonic ? model_strip(label.text) : label.text;
  qfuzz::check(!got.empty(), "wrap_lines gave no line");
  if (!label.wrap) {
    qfuzz::check(got.size() == 1 && got[0] == t, "without wrapping the one line is the text");
    return 0;
  }
  const int avail = width - 2 * model_inset(font, rounded);
  qfuzz::check(got == model_wrap(t, font, avail),
               "lines differ from the greedy rule: " + qfuzz::quoted(t));
  std::string joined;
  for (const std::string& line : got) {
    joined += line;
    if (line.find(' ') != std::string::npos)
      qfuzz::check(qfuzz::text_width(font, line) <= avail, "a joined line is wider than the label");
  }
  qfuzz::check(without_spaces(joined) == without_spaces(t), "non-space bytes lost or reordered");
  return 0;
}
