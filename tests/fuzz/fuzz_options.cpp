// Fuzz target: quelt_options_parse on arbitrary argument vectors and environments
// (QUELT_THEME, QUELT_RENDER_MODE, QUELT_ROUNDED), for a program with extra log columns and
// for one without. A model of the command line written here from its rules predicts the
// result (0, 1 or 2), every byte printed to standard output and standard error, the filled
// record, the active theme, the render mode and the design record; any difference is a
// finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quelt/runtime/options.h"
#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "quelt/xf/render_mode.h"
#include "quelt/xf/render_mode_internal.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

struct App {
  const char* name;
  const char* version;
  const char* options_text;
  std::vector<std::string> options;
  std::vector<std::string> columns;
};

const App kApps[] = {
    {"olvix", "1.0.0", "app options: none (GUI app; common options above)", {},
     {"mem_available_kb", "mem_free_kb", "swap_free_kb"}},
    {"tool", "0.3", nullptr, {"--size=", "--flag", "--", ""}, {}},
    {"one", "2", "", {"--geometry=x"}, {"c"}},
};

std::string model_usage(const App& app) {
  std::string u = std::string("usage: ") + app.name + " [common options] [app options]\n";
  if (app.options_text && *app.options_text) u += std::string(app.options_text) + "\n";
  u += "common options:\n";
  u += "  --help                 show this help and exit 0 (no GUI)\n";
  u += "  --version              print app name + version and exit 0\n";
  u += "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n";
  u += "  --theme=<name>         same; QUELT_THEME env fallback, CLI wins\n";
  u += "  --geometry WxH         window size, 200x150..7680x4320\n";
  u += "  --fullscreen           fullscreen window\n";
  u += "  --screenshot FILE.png  capture own window after settle, then exit\n";
  u += "  --verbose / --quiet    log verbosity\n";
  u += "  --render-mode MODE     immediate|dirty|retained (default retained;\n";
  u += "                         QUELT_RENDER_MODE env fallback)\n";
  u += "  --prerender            retained + warm caches on first frame\n";
  if (app.columns.empty()) {
    u += "  --logging/--interval   not supported by this app: one-shot file/content\n";
    u += "operation, no sampled state (see README)\n";
  } else {
    u += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    for (const std::string& c : app.columns) u += "," + c;
    u += ")\n  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
  }
  return u;
}

const QueltTheme* model_find_theme(const std::string& name) {
  for (const QueltTheme& t : kQueltThemes)
    if (name == t.name) return &t;
  return nullptr;
}

int model_env_mode(const char* v) {
  if (v && std::strcmp(v, "immediate") == 0) return 0;
  if (v && std::strcmp(v, "dirty") == 0) return 1;
  return 2;
}

// "%d" of scanf: blanks, a sign, digits; the value saturates far outside the accepted range.
bool scan_decimal(const std::string& s, size_t* at, long long* out) {
  size_t i = *at;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  const size_t first = i;
  long long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); i++)
    if (v < 1000000000LL) v = v * 10 + (s[i] - '0');
  if (i == first) return false;
  *out = neg ? -v : v;
  *at = i;
  return true;
}

struct Outcome {
  int result = 0;
  std::string out, err;
  QueltOptions opts;
  const QueltTheme* active = nullptr;
  int mode = 0;
  bool design_enabled = false;
  double shadow = 0;
};

Outcome model_parse(const App& app, const std::vector<std::string>& args, const char* env_theme,
                    const char* env_mode, const char* env_rounded) {
  Outcome o;
  o.mode = model_env_mode(env_mode);
  const std::string usage = model_usage(app);
  const size_t n = args.size();
  auto fail = [&](const std::string& message) {
    o.err += "error: " + message + "\n" + usage;
    o.result = 2;
    return o;
  };
  auto unknown_theme = [&](const std::string& name) {
    o.opts.theme = nullptr;
    o.err += "error: unknown theme '" + name + "'\n" + quelt_theme_list();
    o.result = 2;
    return o;
  };
  auto starts = [](const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; };
  auto named = [&](const std::string& s, const char* name) {
    return s == name || starts(s, (std::string(name) + "=").c_str());
  };
  for (size_t i = 0; i < n; i++) {
    const std::string& a = args[i];
    // The value after the first "=", else the next argument, else none.
    auto value = [&](std::string* v) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) return *v = a.substr(eq + 1), true;
      if (i + 1 >= n) return false;
      return *v = args[++i], true;
    };
    std::string v;
    if (a == "--logic") {
      o.opts.rest.insert(o.opts.rest.end(), args.begin() + static_cast<long>(i), args.end());
      break;
    } else if (a == "--help" || a == "-h") {
      o.out = usage;
      o.result = 1;
      return o;
    } else if (a == "--version") {
      o.out = std::string(app.name) + " " + app.version + "\n";
      o.result = 1;
      return o;
    } else if (named(a, "--theme")) {
      std::string name;
      if (a != "--theme") {
        name = a.substr(8);
      } else if (i + 1 < n && !starts(args[i + 1], "--")) {
        name = args[++i];
      } else {
        o.out = quelt_theme_list();
        o.result = 1;
        return o;
      }
      o.opts.theme = model_find_theme(name);
      if (!o.opts.theme) return unknown_theme(name);
      o.active = o.opts.theme;
    } else if (named(a, "--geometry")) {
      if (!value(&v)) return fail("--geometry needs WxH");
      long long w = 0, h = 0;
      size_t at = 0;
      const bool two = scan_decimal(v, &at, &w) && at < v.size() && v[at++] == 'x' &&
                       scan_decimal(v, &at, &h) && at == v.size();
      if (!two || w < 200 || w > 7680 || h < 150 || h > 4320)
        return fail("invalid --geometry '" + v + "' (want WxH, 200x150..7680x4320)");
      o.opts.width = static_cast<int>(w);
      o.opts.height = static_cast<int>(h);
    } else if (a == "--fullscreen") {
      o.opts.fullscreen = true;
    } else if (named(a, "--screenshot")) {
      if (!value(&v) || v.empty()) return fail("--screenshot needs a file");
      o.opts.screenshot = v;
    } else if (a == "--verbose") {
      o.opts.verbosity = 1;
    } else if (a == "--quiet") {
      o.opts.verbosity = -1;
    } else if (named(a, "--logging")) {
      if (app.columns.empty()) return fail("--logging not supported by this app");
      if (!value(&v) || v.empty()) return fail("--logging needs a file");
      o.opts.logging = v;
    } else if (named(a, "--interval")) {
      if (app.columns.empty())
        return fail("--interval not supported by this app (logging is N/A, see README)");
      if (!value(&v)) return fail("--interval needs seconds");
      char* end = nullptr;
      const double d = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(d > 0))
        return fail("invalid --interval '" + v + "' (must be a number > 0)");
      o.opts.interval = d;
    } else if (a == "--prerender") {
      o.opts.prerender = true;
    } else if (named(a, "--render-mode")) {
      if (!value(&v) || v.empty()) return fail("--render-mode needs immediate|dirty|retained");
      if (v != "immediate" && v != "dirty" && v != "retained" && v != "prerender")
        return fail("invalid --render-mode '" + v + "' (want immediate|dirty|retained)");
      o.opts.render_mode = v;
    } else {
      if (starts(a, "--")) {
        bool known = false;
        for (const std::string& e : app.options)
          known = known || e == a || (!e.empty() && e.back() == '=' && starts(a, e.c_str()));
        if (!known) return fail("unknown option " + a);
      }
      o.opts.rest.push_back(a);
    }
  }
  if (!o.opts.theme && env_theme && *env_theme) {
    o.opts.theme = model_find_theme(env_theme);
    if (!o.opts.theme) return unknown_theme(env_theme);
    o.active = o.opts.theme;
  }
  if (o.opts.prerender || o.opts.render_mode == "prerender")
    o.mode = 2;
  else if (!o.opts.render_mode.empty())
    o.mode = o.opts.render_mode == "immediate" ? 0 : o.opts.render_mode == "dirty" ? 1 : 2;
  const bool rounded_off =
      env_rounded && (std::strcmp(env_rounded, "0") == 0 || std::strcmp(env_rounded, "off") == 0);
  o.design_enabled = o.opts.theme && !rounded_off;
  o.shadow = o.design_enabled ? (o.opts.theme->dark ? 0.45 : 0.18) : xf::Design{}.shadow_strength;
  o.result = 0;
  return o;
}

const char* const kWords[] = {
    "--help", "-h", "--version", "--theme", "--theme=", "--theme=nord", "nord", "github-light",
    "--geometry", "--geometry=", "200x150", "7680x4320", "7681x4320", "800x600px", " 800x 600",
    "--fullscreen", "--screenshot", "--screenshot=", "shot.png", "--verbose", "--quiet",
    "--logging", "--logging=", "log.csv", "--interval", "--interval=", "0.5", "1e1", "0", "-1",
    "5s", "inf", "nan", "0x1p3", "--prerender", "--render-mode", "--render-mode=dirty",
    "immediate", "dirty", "retained", "prerender", "--logic", "--", "-", "-v", "--size=3",
    "--size", "--flag", "--flag=1", "positional", "",
};

std::string pick_word(FuzzedDataProvider& in) {
  const int k = in.ConsumeIntegralInRange(0, 3);
  if (k == 0) return in.ConsumeRandomLengthString(24);
  std::string w = kWords[in.ConsumeIntegralInRange<size_t>(0, sizeof kWords / sizeof *kWords - 1)];
  if (k == 1) w += in.ConsumeRandomLengthString(8);
  return w;
}

std::string pick_env(FuzzedDataProvider& in, bool* set, const std::vector<const char*>& known) {
  const int k = in.ConsumeIntegralInRange(0, 3);
  *set = k != 0;
  if (k == 1) return known[in.ConsumeIntegralInRange<size_t>(0, known.size() - 1)];
  return in.ConsumeRandomLengthString(16);
}

void put_env(const char* name, bool set, const std::string& value) {
  if (set)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

// Runs fn with stdout and stderr pointed at memory streams.
void captured(std::string* out, std::string* err, const std::function<void()>& fn) {
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  FILE* saved_out = stdout;
  FILE* saved_err = stderr;
  stdout = open_memstream(&out_buf, &out_len);
  stderr = open_memstream(&err_buf, &err_len);
  fn();
  std::fclose(stdout);
  std::fclose(stderr);
  stdout = saved_out;
  stderr = saved_err;
  out->assign(out_buf, out_len);
  err->assign(err_buf, err_len);
  std::free(out_buf);
  std::free(err_buf);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const App& app = kApps[in.ConsumeIntegralInRange(0, 2)];
  bool theme_set, mode_set, rounded_set;
  const std::string env_theme = pick_env(in, &theme_set, {"nord", "github-light", "", "Nord"});
  const std::string env_mode = pick_env(in, &mode_set, {"immediate", "dirty", "retained", "prerender"});
  const std::string env_rounded = pick_env(in, &rounded_set, {"0", "off", "1", "OFF"});
  std::vector<std::string> args;
  const int count = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; i++) args.push_back(std::string(pick_word(in).c_str()));

  put_env("QUELT_THEME", theme_set, env_theme);
  put_env("QUELT_RENDER_MODE", mode_set, env_mode);
  put_env("QUELT_ROUNDED", rounded_set, env_rounded);
  const char* e_theme = theme_set ? env_theme.c_str() : nullptr;
  const char* e_mode = mode_set ? env_mode.c_str() : nullptr;
  const char* e_rounded = rounded_set ? env_rounded.c_str() : nullptr;

  // A fresh process: nothing chosen yet, the render mode as the environment gives it.
  quelt_theme_active_ref() = nullptr;
  xf::design_ref() = xf::Design{};
  qfuzz::check(xf::render_mode_from_env_value(e_mode) == model_env_mode(e_mode),
               "QUELT_RENDER_MODE value mapped to the wrong mode");
  xf::render_mode_state() = xf::render_mode_from_env_value(e_mode);

  std::vector<char*> argv;
  std::string prog = app.name;
  argv.push_back(prog.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  QueltOptions opts;
  int r = -1;
  std::string out, err;
  captured(&out, &err, [&] {
    r = quelt_options_parse(static_cast<int>(argv.size() - 1), argv.data(), app.name, app.version,
                            app.options_text, app.options, app.columns, opts);
  });

  const Outcome m = model_parse(app, args, e_theme, e_mode, e_rounded);
  qfuzz::check(r == 0 || r == 1 || r == 2, "result is not 0, 1 or 2");
  qfuzz::check(r == m.result, "result differs from the model");
  qfuzz::check(out == m.out, "standard output differs: " + qfuzz::quoted(out) + " want " + qfuzz::quoted(m.out));
  qfuzz::check(err == m.err, "standard error differs: " + qfuzz::quoted(err) + " want " + qfuzz::quoted(m.err));
  qfuzz::check(opts.rest == m.opts.rest, "rest differs");
  if (r == 0) {
    qfuzz::check(opts.theme == m.opts.theme, "theme differs");
    qfuzz::check(quelt_theme_active_ref() == m.active, "active theme differs");
    qfuzz::check(opts.width == m.opts.width && opts.height == m.opts.height, "geometry differs");
    qfuzz::check(opts.fullscreen == m.opts.fullscreen, "fullscreen differs");
    qfuzz::check(opts.screenshot == m.opts.screenshot, "screenshot differs");
    qfuzz::check(opts.verbosity == m.opts.verbosity, "verbosity differs");
    qfuzz::check(opts.logging == m.opts.logging, "logging differs");
    qfuzz::check(opts.interval == m.opts.interval, "interval differs");
    qfuzz::check(opts.render_mode == m.opts.render_mode, "render_mode differs");
    qfuzz::check(opts.prerender == m.opts.prerender, "prerender differs");
    qfuzz::check(xf::render_mode_state() == m.mode, "render mode differs");
    qfuzz::check(xf::design_ref().enabled == m.design_enabled, "design record enabled differs");
    qfuzz::check(xf::design_ref().shadow_strength == m.shadow, "design record shadow differs");
  } else {
    // An ended parse writes no render mode and applies no design.
    qfuzz::check(xf::render_mode_state() == model_env_mode(e_mode), "render mode written on exit");
    qfuzz::check(!xf::design_ref().enabled, "design applied on exit");
  }
  return 0;
}
