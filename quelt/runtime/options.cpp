// The common command-line parser: one pass over argv, the first matching rule per argument,
// then the theme fallback from QUELT_THEME, the render mode and the design record.
#include "quelt/runtime/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quelt/runtime/themes.h"
#include "quelt/xf/render_mode.h"

QueltOptions g_opts;

namespace {
// Written once by quelt_options_parse; quelt_app_identity() reads it.
QueltAppIdentity& app_identity() {
  static QueltAppIdentity identity;
  return identity;
}
}  // namespace

const QueltAppIdentity& quelt_app_identity() { return app_identity(); }

std::string quelt_options_usage(const char* app_name, const char* app_options_text,
                                const std::vector<std::string>& log_columns) {
  std::string u = std::string("usage: ") + app_name + " [common options] [app options]\n";
  if (app_options_text && *app_options_text) u += std::string(app_options_text) + "\n";
  u +=
      "common options:\n"
      "  --help                 show this help and exit 0 (no GUI)\n"
      "  --version              print app name + version and exit 0\n"
      "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
      "  --theme=<name>         same; QUELT_THEME env fallback, CLI wins\n"
      "  --geometry WxH         window size, 200x150..7680x4320\n"
      "  --fullscreen           fullscreen window\n"
      "  --screenshot FILE.png  capture own window after settle, then exit\n"
      "  --verbose / --quiet    log verbosity\n"
      "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
      "                         QUELT_RENDER_MODE env fallback)\n"
      "  --prerender            retained + warm caches on first frame\n";
  if (log_columns.empty()) {
    u +=
        "  --logging/--interval   not supported by this app: one-shot file/content\n"
        "operation, no sampled state (see README)\n";
  } else {
    u += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    for (const std::string& c : log_columns) u += "," + c;
    u += ")\n";
    u += "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
  }
  return u;
}

namespace {

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// True for the bare option name or "name=...".
bool is_option(const char* arg, const char* name) {
  const size_t n = std::strlen(name);
  return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

bool app_option_matches(const std::string& entry, const char* arg) {
  if (entry == arg) return true;
  return !entry.empty() && entry.back() == '=' && starts_with(arg, entry.c_str());
}

// A decimal number in the manner of scanf's %d (leading blanks, a sign). strtol saturates
// on overflow, so a huge number cannot wrap into the accepted range as %d would.
bool scan_int(const char** s, long* out) {
  char* end = nullptr;
  *out = std::strtol(*s, &end, 10);
  if (end == *s) return false;
  *s = end;
  return true;
}

// "WxH" exactly: two numbers around an "x" and nothing after them.
bool parse_geometry(const std::string& value, int* w, int* h) {
  const char* s = value.c_str();
  long width = 0, height = 0;
  if (!scan_int(&s, &width) || *s != 'x') return false;
  ++s;
  if (!scan_int(&s, &height) || *s != '\0') return false;
  if (width < 200 || width > 7680 || height < 150 || height > 4320) return false;
  *w = static_cast<int>(width);
  *h = static_cast<int>(height);
  return true;
}

// One walk over argv, with what the application said about itself at hand.
class Parser {
 public:
  Parser(int argc, char** argv, const char* name, const char* version, const char* options_text,
         const std::vector<std::string>& app_options, const std::vector<std::string>& columns,
         QueltOptions& opts)
      : argc_(argc), argv_(argv), name_(name), version_(version), options_text_(options_text),
        app_options_(app_options), columns_(columns), opts_(opts) {}

  int run() {
    for (i_ = 1; i_ < argc_; ++i_) {
      const char* arg = argv_[i_];
      if (std::strcmp(arg, "--logic") == 0) {
        for (; i_ < argc_; ++i_) opts_.rest.push_back(argv_[i_]);
        break;
      }
      const int r = one(arg);
      if (r >= 0) return r;
    }
    return finish();
  }

 private:
  // Applies the rule for one argument: -1 to go on, else the parser's result.
  int one(const char* arg) {
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(usage().c_str(), stdout);
      return 1;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s\n", name_, version_);
      return 1;
    }
    if (is_option(arg, "--theme")) return theme(arg);
    if (is_option(arg, "--geometry")) {
      std::string v;
      if (!take_value(arg, &v)) return error("--geometry needs WxH");
      if (!parse_geometry(v, &opts_.width, &opts_.height))
        return error("invalid --geometry '" + v + "' (want WxH, 200x150..7680x4320)");
      return -1;
    }
    if (std::strcmp(arg, "--fullscreen") == 0) {
      opts_.fullscreen = true;
      return -1;
    }
    if (is_option(arg, "--screenshot")) {
      if (!take_value(arg, &opts_.screenshot) || opts_.screenshot.empty())
        return error("--screenshot needs a file");
      return -1;
    }
    if (std::strcmp(arg, "--verbose") == 0) {
      opts_.verbosity = 1;
      return -1;
    }
    if (std::strcmp(arg, "--quiet") == 0) {
      opts_.verbosity = -1;
      return -1;
    }
    if (is_option(arg, "--logging")) {
      if (columns_.empty()) return error("--logging not supported by this app");
      if (!take_value(arg, &opts_.logging) || opts_.logging.empty())
        return error("--logging needs a file");
      return -1;
    }
    if (is_option(arg, "--interval")) return interval(arg);
    if (std::strcmp(arg, "--prerender") == 0) {
      opts_.prerender = true;
      return -1;
    }
    if (is_option(arg, "--render-mode")) {
      std::string v;
      if (!take_value(arg, &v) || v.empty())
        return error("--render-mode needs immediate|dirty|retained");
      if (!xf::find_render_mode(v.c_str()))
        return error("invalid --render-mode '" + v + "' (want immediate|dirty|retained)");
      opts_.render_mode = v;
      return -1;
    }
    if (starts_with(arg, "--")) {
      bool known = false;
      for (const std::string& e : app_options_) known = known || app_option_matches(e, arg);
      if (!known) return error(std::string("unknown option ") + arg);
    }
    opts_.rest.push_back(arg);
    return -1;
  }

  int theme(const char* arg) {
    std::string name;
    if (arg[7] == '=') {
      name = arg + 8;
    } else if (i_ + 1 < argc_ && !starts_with(argv_[i_ + 1], "--")) {
      name = argv_[++i_];
    } else {
      quelt_print_theme_list(stdout);
      return 1;
    }
    return choose_theme(name) ? -1 : 2;
  }

  int interval(const char* arg) {
    if (columns_.empty())
      return error("--interval not supported by this app (logging is N/A, see README)");
    std::string v;
    if (!take_value(arg, &v)) return error("--interval needs seconds");
    char* end = nullptr;
    const double seconds = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0' || !(seconds > 0))
      return error("invalid --interval '" + v + "' (must be a number > 0)");
    opts_.interval = seconds;
    return -1;
  }

  // The value after "=", else the next argument whatever it looks like.
  bool take_value(const char* arg, std::string* value) {
    if (const char* eq = std::strchr(arg, '=')) {
      *value = eq + 1;
      return true;
    }
    if (i_ + 1 >= argc_) return false;
    *value = argv_[++i_];
    return true;
  }

  bool choose_theme(const std::string& name) {
    opts_.theme = quelt_theme_find(name);
    if (!opts_.theme) {
      std::fprintf(stderr, "error: unknown theme '%s'\n", name.c_str());
      quelt_print_theme_list(stderr);
      return false;
    }
    quelt_theme_active_ref() = opts_.theme;
    return true;
  }

  int finish() {
    if (!opts_.theme) {
      const char* env = std::getenv("QUELT_THEME");
      if (env && *env && !choose_theme(env)) return 2;
    }
    if (opts_.prerender)
      xf::render_mode_state() = xf::kRenderRetained;
    else if (const xf::RenderModeName* row = xf::find_render_mode(opts_.render_mode.c_str()))
      xf::render_mode_state() = row->mode;  // checked when parsed; empty: not given
    quelt_apply_design(opts_.theme);
    return 0;
  }

  std::string usage() const { return quelt_options_usage(name_, options_text_, columns_); }

  int error(const std::string& message) {
    std::fprintf(stderr, "error: %s\n%s", message.c_str(), usage().c_str());
    return 2;
  }

  int argc_;
  char** argv_;
  const char* name_;
  const char* version_;
  const char* options_text_;
  const std::vector<std::string>& app_options_;
  const std::vector<std::string>& columns_;
  QueltOptions& opts_;
  int i_ = 1;
};

}  // namespace

int quelt_options_parse(int argc, char** argv, const char* app_name, const char* app_version,
                        const char* app_options_text, const std::vector<std::string>& app_options,
                        const std::vector<std::string>& log_columns, QueltOptions& opts) {
  app_identity() = QueltAppIdentity{app_name, log_columns};
  return Parser(argc, argv, app_name, app_version, app_options_text, app_options, log_columns, opts)
      .run();
}
