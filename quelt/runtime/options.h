// The common command line of every Quelt program: the parsed options record, its one
// process-wide instance, the parser (which also picks the theme and the render mode) and the
// usage text.
#pragma once
#include <string>
#include <vector>

struct QueltTheme;

struct QueltOptions {
  const QueltTheme* theme = nullptr;  // --theme or QUELT_THEME; null when none was chosen
  int width = 0;                      // --geometry; 0 = not given
  int height = 0;
  bool fullscreen = false;
  std::string screenshot;   // PNG path; empty = no screenshot
  int verbosity = 0;        // 1 after --verbose, -1 after --quiet (the last wins)
  std::string logging;      // CSV path; empty = no logging
  double interval = 5.0;    // seconds between CSV samples
  std::string render_mode;  // --render-mode value; empty = not given
  bool prerender = false;
  std::vector<std::string> rest;  // arguments left for the application, in order
};

extern QueltOptions g_opts;

// What the application told the parser about itself, kept so that the service thread names
// its log rows and columns exactly as the usage text and the parser did.
struct QueltAppIdentity {
  std::string name;
  std::vector<std::string> log_columns;
};
const QueltAppIdentity& quelt_app_identity();

// Parses argv into `opts`. Returns 0 to go on, 1 when help, the version or the theme list
// was printed to standard output (exit 0), 2 after a usage error printed to standard error
// (exit 2). An empty `log_columns` means the program has no sampled state: --logging and
// --interval are refused. `app_options` lists the program's own long options (an entry
// ending in "=" accepts any value after it).
int quelt_options_parse(int argc, char** argv, const char* app_name, const char* app_version,
                        const char* app_options_text, const std::vector<std::string>& app_options,
                        const std::vector<std::string>& log_columns, QueltOptions& opts);

std::string quelt_options_usage(const char* app_name, const char* app_options_text,
                                const std::vector<std::string>& log_columns);
