// Fuzz target: GtkEntry's editing rules, caret placement and set_text on random key, press,
// motion and release sequences with random filters (digits only, case, max_length), widths,
// fonts and rounded styling. A model of the rules written here predicts text, cursor,
// anchor, the results and the callbacks; after every step cursor and anchor lie within the
// text, max_length holds for what was typed, and the scroll keeps the caret visible.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quelt/widgets/entry.h"
#include "quelt/xf/design.h"
#include "quelt/xf/style.h"
#include "tests/fuzz/fuzz_fonts.h"
#include "tests/fuzz/fuzz_util.h"

namespace {


struct Model {
  std::string text;
  int cursor = 0, anchor = 0;
  int changes = 0, activations = 0;
};

bool model_filter(const GtkEntry& e, char& c) {
  if (e.digits_only && (c < '0' || c > '9')) return false;
  if (e.case_mode == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (e.case_mode == 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return true;
}

int model_inset(bool rounded) {
  if (!rounded) return 8;
  const xf::Design& d = xf::design_ref();
  return static_cast<int>(std::lround(std::min(std::max(d.base_radius, 0), 40) * d.text_inset_scale));
}

// Caret position nearest to window x; ties go to the lower index.
int model_index_at(const GtkEntry& e, const Model& m, XFontStruct* font, int x, bool rounded) {
  const int inset = model_inset(rounded);
  const int len = static_cast<int>(m.text.size());
  int origin = e.x1 + inset;
  const int full = qfuzz::text_width(font, m.text);
  if (e.align > 0 && len > 0) {
    const int slack = (e.x2 - e.x1) - 2 * inset - full;
    if (slack > 0) origin += e.align >= 2 ? slack : slack / 2;
  }
  const int a = x + e.scroll - origin;
  int best = 0, best_d = std::abs(a);
  for (int i = 1; i <= len; i++) {
    const int d = std::abs(qfuzz::text_width(font, m.text.substr(0, i)) - a);
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

// The key rules; returns whether the entry consumes the key.
bool model_key(const GtkEntry& e, Model& m, unsigned long keysym, const std::string& key_text,
               bool null_text) {
  if (!e.focused || !e.enabled) return false;
  const bool sel = m.anchor != m.cursor;
  const int lo = std::min(m.cursor, m.anchor), hi = std::max(m.cursor, m.anchor);
  const int len = static_cast<int>(m.text.size());
  auto finish = [&] {
    m.anchor = m.cursor;
    m.changes++;
  };
  auto cut_selection = [&] {
    m.text.erase(lo, hi - lo);
    m.cursor = m.anchor = lo;
  };
  switch (keysym) {
    case XK_Return: case XK_KP_Enter: m.activations++; return true;
    case XK_Left: m.cursor = sel ? lo : std::max(m.cursor - 1, 0); m.anchor = m.cursor; return true;
    case XK_Right: m.cursor = sel ? hi : std::min(m.cursor + 1, len); m.anchor = m.cursor; return true;
    case XK_Home: m.cursor = m.anchor = 0; return true;
    case XK_End: m.cursor = m.anchor = len; return true;
    default: break;
  }
  if (!e.editable) return false;
  if (keysym == XK_BackSpace || keysym == XK_Delete) {
    if (sel) {
      cut_selection();
      finish();
    } else if (keysym == XK_BackSpace && m.cursor > 0) {
      m.text.erase(--m.cursor, 1);
      finish();
    } else if (keysym == XK_Delete && m.cursor < len) {
      m.text.erase(m.cursor, 1);
      finish();
    }
    return true;
  }
  if (null_text || key_text.empty() || key_text[0] < 0x20 || key_text[0] > 0x7e) return false;
  if (sel) cut_selection();
  for (char c : key_text) {
    if (e.max_length > 0 && m.text.size() >= static_cast<size_t>(e.max_length)) break;
    if (c < 0x20 || c > 0x7e || !model_filter(e, c)) continue;
    m.text.insert(m.text.begin() + m.cursor, c);
    m.cursor++;
  }
  finish();
  return true;
}

std::string key_text(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::string(1, static_cast<char>(in.ConsumeIntegralInRange(0x20, 0x7e)));
    case 1: return "aZ9 ";
    default: return in.ConsumeRandomLengthString(6).c_str();  // what the C string carries
  }
}

unsigned long keysym(FuzzedDataProvider& in) {
  static const unsigned long kKeys[] = {XK_Return, XK_KP_Enter, XK_Left, XK_Right, XK_Home, XK_End,
                                        XK_BackSpace, XK_Delete, 'a', '5', XK_Up, 0};
  return in.ConsumeBool() ? kKeys[in.ConsumeIntegralInRange<size_t>(0, 11)]
                          : in.ConsumeIntegral<std::uint16_t>();
}

SStyle_Manager* registry(XFontStruct* font) {
  // One registry per font, never freed (the entry keeps a pointer).
  static SStyle_Manager* regs[qfuzz::kFontChoices] = {};
  for (int i = 0; i < qfuzz::kFontChoices; i++) {
    if (qfuzz::font_choice(i) != font) continue;
    if (!regs[i]) {
      regs[i] = new SStyle_Manager;
      SStyle s;
      s.font = font;
      s.name = "default";
      regs[i]->styles.push_back(s);
    }
    return regs[i];
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  XFontStruct* font = qfuzz::consume_font(in);
  const bool rounded = in.ConsumeBool();
  xf::design_ref().enabled = rounded;

  GtkEntry e;
  e.styles = registry(font);
  e.x1 = in.ConsumeIntegralInRange(0, 50);
  e.y1 = 10;
  e.x2 = e.x1 + in.ConsumeIntegralInRange(-5, 400);
  e.y2 = 40;
  e.focused = in.ConsumeIntegralInRange(0, 7) != 0;
  Model m;
  int got_changes = 0, got_activations = 0;
  e.on_change = [&got_changes] { got_changes++; };
  e.on_activate = [&got_activations] { got_activations++; };
  m.text = e.text;
  m.cursor = e.cursor;
  m.anchor = e.anchor;

  // The initial text was never scrolled into view; from the first step that applies caret
  // visibility on, the caret must stay visible.
  bool ensured = false;
  const int steps = in.ConsumeIntegralInRange(0, 60);
  for (int step = 0; step < steps && in.remaining_bytes() > 0; step++) {
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: {  // set_text
        const std::string s = in.ConsumeRandomLengthString(40);
        e.set_text(s);
        m.text.clear();
        for (char c : s)
          if (model_filter(e, c)) m.text += c;
        if (e.max_length > 0 && m.text.size() > static_cast<size_t>(e.max_length)) m.text.resize(e.max_length);
        m.cursor = m.anchor = static_cast<int>(m.text.size());
        ensured = true;
        break;
      }
      case 1: e.digits_only = in.ConsumeBool(); break;
      case 2: e.case_mode = in.ConsumeIntegralInRange(0, 3); break;
      case 3: e.max_length = in.ConsumeIntegralInRange(-1, 12); break;
      case 4: e.editable = in.ConsumeIntegralInRange(0, 5) != 0; e.select_on_click = in.ConsumeBool(); break;
      case 5: e.align = in.ConsumeIntegralInRange(0, 3); e.enabled = in.ConsumeIntegralInRange(0, 9) != 0; break;
      case 6: {  // press
        const int x = in.ConsumeIntegralInRange(e.x1 - 20, e.x2 + 20);
        const int y = in.ConsumeIntegralInRange(0, 50);
        const unsigned button = in.ConsumeIntegralInRange(1, 5);
        const bool want = e.visible && e.enabled && button == 1 && e.hit(x, y);
        int idx = want ? model_index_at(e, m, font, x, rounded) : 0;
        const bool r = e.on_button_press(x, y, button);
        qfuzz::check(r == want, "press consumed against the rule");
        if (want) {
          m.cursor = m.anchor = idx;
          if (e.select_on_click) m.anchor = 0, m.cursor = static_cast<int>(m.text.size());
          qfuzz::check(e.focused && e.dragging, "a consumed press must focus and start a drag");
          ensured = true;
        }
        break;
      }
      case 7: {  // motion
        const int x = in.ConsumeIntegralInRange(e.x1 - 100, e.x2 + 100);
        const bool was = e.dragging;
        const int idx = was ? model_index_at(e, m, font, x, rounded) : 0;
        qfuzz::check(e.on_motion(x, 20) == was, "motion consumed against the drag state");
        if (was) m.cursor = idx, ensured = true;
        break;
      }
      case 8: {
        const unsigned button = in.ConsumeIntegralInRange(1, 3);
        const bool want = button == 1 && e.dragging;
        qfuzz::check(e.on_button_release(0, 0, button) == want, "release against the drag state");
        break;
      }
      default: {  // a key
        const unsigned long k = keysym(in);
        const bool null_text = in.ConsumeIntegralInRange(0, 15) == 0;
        const std::string t = key_text(in);
        const size_t before = e.text.size();
        const int changes_before = m.changes;
        const bool want = model_key(e, m, k, t, null_text);
        const bool edit_or_move = m.changes != changes_before ||
                                  k == XK_Left || k == XK_Right || k == XK_Home || k == XK_End;
        if (want && edit_or_move) ensured = true;
        const bool r = e.on_key(k, null_text ? nullptr : t.c_str());
        qfuzz::check(r == want, "key consumed against the rules");
        if (e.max_length > 0 && e.text.size() > before)
          qfuzz::check(e.text.size() <= static_cast<size_t>(e.max_length), "typing went past max_length");
        break;
      }
    }
    const int len = static_cast<int>(e.text.size());
    qfuzz::check(e.text == m.text, "text differs from the rules: " + qfuzz::quoted(e.text) + " want " + qfuzz::quoted(m.text));
    qfuzz::check(e.cursor == m.cursor && e.anchor == m.anchor, "cursor or anchor differs from the rules");
    qfuzz::check(0 <= e.cursor && e.cursor <= len && 0 <= e.anchor && e.anchor <= len,
                 "cursor or anchor outside the text");
    qfuzz::check(got_changes == m.changes && got_activations == m.activations, "callbacks differ");
    qfuzz::check(e.scroll >= 0, "negative scroll");
    const int c = qfuzz::text_width(font, e.text.substr(0, e.cursor));
    qfuzz::check(e.char_x(e.cursor) == c, "char_x differs from the text measure");
    // After every step that applies caret visibility the caret is inside the usable width.
    const int usable = (e.x2 - e.x1) - 2 * model_inset(rounded);
    if (ensured && usable >= 0)
      qfuzz::check(e.scroll <= c && c - e.scroll <= usable, "the caret is scrolled out of view");
    if (ensured && usable < 0) qfuzz::check(e.scroll == c, "no usable width: the scroll must follow the caret");
  }
  return 0;
}
