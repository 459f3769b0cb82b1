// The twelve built-in colour themes of Quelt programs: the table, lookup by name, the theme
// list printed for --theme, the process-wide active theme and applying a theme to the
// rendering core's design record. No Xlib here.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// One colour of a theme row: red, green, blue, 8 bits each (X wants 16-bit channels: x 257).
struct QueltRgb {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

// One read-only row of the theme table; its eighteen colours follow each other without gaps.
struct QueltTheme {
  const char* name;         // key matched by --theme and QUELT_THEME
  const char* title;        // display name
  const char* description;  // the line shown in the theme list
  bool dark;
  QueltRgb bg;       // window background
  QueltRgb fg;       // text
  QueltRgb surface;  // panel and widget background
  QueltRgb accent;
  QueltRgb selection;  // selection and highlight background
  QueltRgb border;     // borders, grid lines, outlines
  QueltRgb muted;      // secondary and disabled text
  QueltRgb success;
  QueltRgb warning;
  QueltRgb danger;
  QueltRgb series[8];  // chart series colours
};

constexpr int kQueltThemeCount = 12;
extern const QueltTheme kQueltThemes[kQueltThemeCount];

// The row whose name equals `name` exactly (case-sensitive, whole string), or null.
const QueltTheme* quelt_theme_find(const std::string& name);

// The theme list: a header line, then one line per row in table order.
std::string quelt_theme_list();
void quelt_print_theme_list(FILE* out);

// The active theme (null while none was chosen); set by the option parser.
const QueltTheme*& quelt_theme_active_ref();

// Switches the rounded card styling on and tunes it for `theme` (null: nothing happens).
// QUELT_ROUNDED set to exactly "0" or "off" leaves the design record untouched.
void quelt_apply_design(const QueltTheme* theme);
