// The theme table read back byte by byte, the exact theme list on both streams, the lookup,
// and applying a theme to the design record under the values of QUELT_ROUNDED.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "tests/support/capture.h"
#include "tests/support/env.h"

namespace {

const char kThemeList[] =
    "Available themes (--theme <name> or QUELT_THEME=<name>):\n"
    "  github-dark          GitHub Primer dark; most-installed VS Code color theme family. (dark)\n"
    "  one-dark             Atom One Dark blue-grey dark theme. (dark)\n"
    "  dracula              Dark purple-grey with candy-bright pink, purple, green and cyan. "
    "(dark)\n"
    "  monokai              Sublime-era olive-black with hot pink, lime and orange. (dark)\n"
    "  tokyo-night          Deep blue-black city-night palette with neon blue and violet. (dark)\n"
    "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)\n"
    "  nord                 Arctic north-bluish polar-night and frost palette. (dark)\n"
    "  solarized-dark       CIELAB-designed low-contrast teal-on-navy classic. (dark)\n"
    "  gruvbox-dark         Warm retro-groove browns, cream, mustard and orange. (dark)\n"
    "  github-light         GitHub Primer light; familiar white and blue-grey. (light)\n"
    "  catppuccin-latte     Pastel light flavour of Catppuccin. (light)\n"
    "  solarized-light      Ink-on-cream Solarized counterpart sharing the accent set. (light)\n";

TEST(ThemeList, ExactOnBothStreams) {
  EXPECT_EQ(quelt_theme_list(), kThemeList);
  EXPECT_EQ(qtest::capture_stdout([] { quelt_print_theme_list(stdout); }), kThemeList);
  EXPECT_EQ(qtest::capture_stderr([] { quelt_print_theme_list(stderr); }), kThemeList);
}

struct Row {
  const char* name;
  const char* title;
  bool dark;
  // bg fg surface accent selection border muted success warning danger, series 0..7
  const char* colours;
};

const Row kRows[] = {
    {"github-dark", "GitHub Dark", true,
     "0d1117 e6edf3 161b22 2f81f7 1f6feb 30363d 8b949e 3fb950 d29922 f85149 2f81f7 3fb950 d29922 "
     "f85149 bc8cff 39c5cf db6d28 f778ba"},
    {"one-dark", "One Dark", true,
     "282c34 abb2bf 21252b 61afef 3e4451 4b5263 828997 98c379 e5c07b e06c75 61afef 98c379 e5c07b "
     "e06c75 c678dd 56b6c2 d19a66 abb2bf"},
    {"dracula", "Dracula", true,
     "282a36 f8f8f2 343746 bd93f9 44475a 44475a 6272a4 50fa7b f1fa8c ff5555 bd93f9 50fa7b f1fa8c "
     "ff5555 ff79c6 8be9fd ffb86c f8f8f2"},
    {"monokai", "Monokai", true,
     "272822 f8f8f2 3e3d31 66d9ef 49483e 75715e a59f85 a6e22e e6db74 f92672 66d9ef a6e22e e6db74 "
     "f92672 ae81ff a1efe4 fd971f f8f8f2"},
    {"tokyo-night", "Tokyo Night", true,
     "1a1b26 c0caf5 24283b 7aa2f7 292e42 3b4261 9aa5ce 9ece6a e0af68 f7768e 7aa2f7 9ece6a e0af68 "
     "f7768e bb9af7 7dcfff ff9e64 73daca"},
    {"catppuccin-mocha", "Catppuccin Mocha", true,
     "1e1e2e cdd6f4 313244 cba6f7 45475a 585b70 a6adc8 a6e3a1 f9e2af f38ba8 89b4fa a6e3a1 f9e2af "
     "f38ba8 cba6f7 94e2d5 fab387 f5c2e7"},
    {"nord", "Nord", true,
     "2e3440 eceff4 3b4252 88c0d0 434c5e 4c566a d8dee9 a3be8c ebcb8b bf616a 88c0d0 a3be8c ebcb8b "
     "bf616a b48ead 8fbcbb d08770 81a1c1"},
    {"solarized-dark", "Solarized Dark", true,
     "002b36 93a1a1 073642 268bd2 073642 586e75 839496 859900 b58900 dc322f 268bd2 859900 b58900 "
     "dc322f 6c71c4 2aa198 cb4b16 d33682"},
    {"gruvbox-dark", "Gruvbox Dark", true,
     "282828 ebdbb2 3c3836 83a598 504945 665c54 bdae93 b8bb26 fabd2f fb4934 83a598 b8bb26 fabd2f "
     "fb4934 d3869b 8ec07c fe8019 ebdbb2"},
    {"github-light", "GitHub Light", false,
     "ffffff 1f2328 f6f8fa 0969da ddf4ff d0d7de 59636e 1a7f37 9a6700 cf222e 0969da 1a7f37 9a6700 "
     "cf222e 8250df 1b7c83 bc4c00 bf3989"},
    {"catppuccin-latte", "Catppuccin Latte", false,
     "eff1f5 4c4f69 e6e9ef 8839ef ccd0da bcc0cc 5c5f77 2f8a20 df8e1d d20f39 1e66f5 2f8a20 df8e1d "
     "d20f39 8839ef 179299 fe640b ea76cb"},
    {"solarized-light", "Solarized Light", false,
     "fdf6e3 586e75 eee8d5 268bd2 eee8d5 93a1a1 657b83 6b7f00 b58900 dc322f 268bd2 6b7f00 b58900 "
     "dc322f 6c71c4 2aa198 cb4b16 d33682"},
};

// The eighteen colours of a row as one rrggbb list, read straight from its bytes: this also
// holds the field order and the gap-free layout.
std::string colour_bytes(const QueltTheme& t) {
  const auto* p = reinterpret_cast<const unsigned char*>(&t.bg);
  std::string s;
  for (int i = 0; i < 18 * 3; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", p[i]);
    if (i && i % 3 == 0) s += ' ';
    s += hex;
  }
  return s;
}

TEST(ThemeTable, TwelveRowsInOrderWithEveryColour) {
  static_assert(sizeof(QueltTheme::series) == 24, "eight colours of three bytes");
  ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), static_cast<size_t>(kQueltThemeCount));
  for (int i = 0; i < kQueltThemeCount; ++i) {
    const QueltTheme& t = kQueltThemes[i];
    SCOPED_TRACE(kRows[i].name);
    EXPECT_STREQ(t.name, kRows[i].name);
    EXPECT_STREQ(t.title, kRows[i].title);
    EXPECT_EQ(t.dark, kRows[i].dark);
    EXPECT_EQ(colour_bytes(t), kRows[i].colours);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&t.series[7]) + 3,
              reinterpret_cast<const unsigned char*>(&t.bg) + 54);
  }
}

TEST(ThemeLookup, ExactWholeNames) {
  for (int i = 0; i < kQueltThemeCount; ++i)
    EXPECT_EQ(quelt_theme_find(kRows[i].name), &kQueltThemes[i]);
  for (const char* miss :
       {"GitHub-Dark", "github-dark ", " github-dark", "github", "", "github-darker"})
    EXPECT_EQ(quelt_theme_find(miss), nullptr) << "'" << miss << "'";
}

// A record whose every field differs from the initial values, so that any write shows.
xf::Design marked_design() {
  xf::Design d;
  d.radius_scale_large = 2.5;
  d.radius_scale_small = 0.25;
  d.text_inset_scale = 0.5;
  d.base_radius = 9;
  d.card_border = 3;
  d.shadow_offset = 2;
  d.shadow_blur = 4;
  d.shadow_strength = 0.99;
  d.lighten = 0.5;
  d.darken = 0.6;
  d.backdrop = Srgb{1, 2, 3};
  return d;
}

void expect_same_design(const xf::Design& a, const xf::Design& b, bool look_fields_too) {
  EXPECT_EQ(a.radius_scale_large, b.radius_scale_large);
  EXPECT_EQ(a.radius_scale_small, b.radius_scale_small);
  EXPECT_EQ(a.text_inset_scale, b.text_inset_scale);
  EXPECT_EQ(a.base_radius, b.base_radius);
  EXPECT_EQ(a.card_border, b.card_border);
  EXPECT_EQ(a.shadow_offset, b.shadow_offset);
  EXPECT_EQ(a.shadow_blur, b.shadow_blur);
  EXPECT_EQ(a.lighten, b.lighten);
  EXPECT_EQ(a.darken, b.darken);
  if (look_fields_too) {
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.shadow_strength, b.shadow_strength);
    EXPECT_EQ(a.backdrop, b.backdrop);
  }
}

TEST(ApplyDesign, EveryThemeSetsItsLook) {
  qtest::set_env("QUELT_ROUNDED", nullptr);
  for (const QueltTheme& t : kQueltThemes) {
    SCOPED_TRACE(t.name);
    xf::design_ref() = marked_design();
    quelt_apply_design(&t);
    const xf::Design& d = xf::design_ref();
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.shadow_strength, t.dark ? 0.45 : 0.18);
    EXPECT_EQ(d.backdrop, (Srgb{t.bg.r, t.bg.g, t.bg.b}));
    expect_same_design(d, marked_design(), false);
  }
  xf::design_ref() = xf::Design{};
}

TEST(ApplyDesign, NullThemeChangesNothing) {
  xf::design_ref() = marked_design();
  quelt_apply_design(nullptr);
  expect_same_design(xf::design_ref(), marked_design(), true);
  xf::design_ref() = xf::Design{};
}

TEST(ApplyDesign, QueltRoundedOffOnlyForExactZeroOrOff) {
  struct Case {
    const char* value;
    bool applied;
  };
  const Case cases[] = {{"0", false}, {"off", false}, {"OFF", true},  {"00", true},
                        {"", true},   {"no", true},   {nullptr, true}};
  const QueltTheme* light = quelt_theme_find("solarized-light");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("'") + c.value + "'" : std::string("unset"));
    qtest::set_env("QUELT_ROUNDED", c.value);
    xf::design_ref() = marked_design();
    quelt_apply_design(light);
    if (c.applied) {
      EXPECT_TRUE(xf::design_ref().enabled);
      EXPECT_EQ(xf::design_ref().shadow_strength, 0.18);
      EXPECT_EQ(xf::design_ref().backdrop, (Srgb{0xfd, 0xf6, 0xe3}));
    } else {
      expect_same_design(xf::design_ref(), marked_design(), true);
    }
  }
  qtest::set_env("QUELT_ROUNDED", nullptr);
  xf::design_ref() = xf::Design{};
}

}  // namespace
