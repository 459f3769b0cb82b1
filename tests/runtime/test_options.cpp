// The common command line: the usage text byte for byte, and the parser over a table of
// command lines with the exact stdout, stderr and result of each, the fields it fills, the
// theme and render mode it chooses and when QUELT_THEME is read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quelt/runtime/options.h"
#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "quelt/xf/render_mode.h"
#include "tests/support/capture.h"
#include "tests/support/env.h"

namespace {

const char kAppOptionsText[] = "app options: none (GUI app; common options above)";
const std::vector<std::string> kColumns = {"mem_available_kb", "mem_free_kb", "swap_free_kb"};

// The block every program shows, between its own lines and the logging lines.
const std::string kCommonBlock =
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

const std::string kOlvixUsage =
    "usage: olvix [common options] [app options]\n"
    "app options: none (GUI app; common options above)\n" +
    kCommonBlock +
    "  --logging FILE.csv     CSV log (append; header "
    "timestamp,app,event,mem_available_kb,mem_free_kb,swap_free_kb)\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

// An app with no options text and no sampled state.
const std::string kPlainUsage =
    "usage: tool [common options] [app options]\n" + kCommonBlock +
    "  --logging/--interval   not supported by this app: one-shot file/content\n"
    "operation, no sampled state (see README)\n";

TEST(Usage, OlvixTextIsExact) {
  EXPECT_EQ(quelt_options_usage("olvix", kAppOptionsText, kColumns), kOlvixUsage);
}

TEST(Usage, AppWithoutOptionsTextOrColumns) {
  EXPECT_EQ(quelt_options_usage("tool", nullptr, {}), kPlainUsage);
  EXPECT_EQ(quelt_options_usage("tool", "", {}), kPlainUsage);
}

TEST(Usage, EveryColumnNamedInTheLoggingLine) {
  const std::string u = quelt_options_usage("a", nullptr, {"x"});
  EXPECT_NE(u.find("  --logging FILE.csv     CSV log (append; header timestamp,app,event,x)\n"),
            std::string::npos);
}

constexpr int kUntouched = 7;  // a render mode value the parser never writes

struct Outcome {
  int result;
  std::string out;
  std::string err;
  QueltOptions opts;
  int render_mode;
  const QueltTheme* active;
  xf::Design design;
};

// Runs the parser as olvix would (or as an app without columns / with its own options) from a
// clean state: defaults, no active theme, a fresh design record, the render mode marked.
Outcome parse(const std::vector<std::string>& args, const char* env_theme = nullptr,
              const std::vector<std::string>& columns = kColumns,
              const std::vector<std::string>& app_options = {}) {
  std::vector<std::string> storage = {"olvix"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  qtest::set_env("QUELT_THEME", env_theme);
  qtest::set_env("QUELT_ROUNDED", nullptr);
  quelt_theme_active_ref() = nullptr;
  xf::design_ref() = xf::Design{};
  xf::render_mode_state() = kUntouched;

  Outcome o;
  o.out = qtest::capture_stdout([&] {
    o.err = qtest::capture_stderr([&] {
      o.result = quelt_options_parse(static_cast<int>(storage.size()), argv.data(), "olvix",
                                     "1.0.0", kAppOptionsText, app_options, columns, o.opts);
    });
  });
  o.render_mode = xf::render_mode_state();
  o.active = quelt_theme_active_ref();
  o.design = xf::design_ref();
  qtest::set_env("QUELT_THEME", nullptr);
  return o;
}

std::string usage_error(const std::string& message,
                        const std::vector<std::string>& columns = kColumns) {
  return "error: " + message + "\n" + quelt_options_usage("olvix", kAppOptionsText, columns);
}

std::string unknown_theme(const std::string& name) {
  return "error: unknown theme '" + name + "'\n" + quelt_theme_list();
}

const QueltTheme* theme(const char* name) { return quelt_theme_find(name); }

using Check = std::function<void(const Outcome&)>;

// One command line, its result and exact output; QUELT_THEME unset unless the row says.
struct Case {
  const char* title;
  std::vector<std::string> args;
  int result;
  std::string out;
  std::string err;
  Check check;
  const char* env_theme = nullptr;

  // The same row with QUELT_THEME set to `name`.
  Case with_quelt_theme(const char* name) const {
    Case c = *this;
    c.env_theme = name;
    return c;
  }
};

// Parsed to go on (0), nothing printed.
Case parsed(const char* title, std::vector<std::string> args, Check check = nullptr) {
  return {title, std::move(args), 0, "", "", std::move(check)};
}
// Answered on standard output (1): help, the version or the theme list.
Case answered(const char* title, std::vector<std::string> args, std::string out,
              Check check = nullptr) {
  return {title, std::move(args), 1, std::move(out), "", std::move(check)};
}
// Refused with a message on standard error (2).
Case refused(const char* title, std::vector<std::string> args, std::string err,
             Check check = nullptr) {
  return {title, std::move(args), 2, "", std::move(err), std::move(check)};
}

void run_cases(const std::vector<Case>& cases, const std::vector<std::string>& columns = kColumns,
               const std::vector<std::string>& app_options = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Outcome o = parse(c.args, c.env_theme, columns, app_options);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    if (c.check) c.check(o);
  }
}

TEST(OptionsParse, AnsweredRequests) {
  const std::string usage = kOlvixUsage;
  const std::string list = quelt_theme_list();
  run_cases({
      answered("--help", {"--help"}, usage),
      answered("-h", {"-h"}, usage),
      answered("help before an invalid option", {"--help", "--geometry", "1x1"}, usage),
      answered("--version", {"--version"}, "olvix 1.0.0\n"),
      answered("bare --theme last", {"--verbose", "--theme"}, list),
      answered("bare --theme before an option: later arguments ignored",
               {"--theme", "--verbose", "--bogus"}, list,
               [](const Outcome& o) { EXPECT_EQ(o.opts.verbosity, 0); }),
      answered("bare --theme does not read QUELT_THEME", {"--theme"}, list)
          .with_quelt_theme("no-such"),
  });
}

TEST(OptionsParse, Defaults) {
  run_cases({
      parsed("no arguments", {},
             [](const Outcome& o) {
               EXPECT_EQ(o.opts.theme, nullptr);
               EXPECT_EQ(o.opts.width, 0);
               EXPECT_EQ(o.opts.height, 0);
               EXPECT_FALSE(o.opts.fullscreen);
               EXPECT_EQ(o.opts.screenshot, "");
               EXPECT_EQ(o.opts.verbosity, 0);
               EXPECT_EQ(o.opts.logging, "");
               EXPECT_EQ(o.opts.interval, 5.0);
               EXPECT_EQ(o.opts.render_mode, "");
               EXPECT_FALSE(o.opts.prerender);
               EXPECT_TRUE(o.opts.rest.empty());
               EXPECT_EQ(o.render_mode, kUntouched);
               EXPECT_EQ(o.active, nullptr);
               EXPECT_FALSE(o.design.enabled);
             }),
      parsed("no arguments consults QUELT_THEME", {},
             [](const Outcome& o) {
               EXPECT_EQ(o.opts.theme, theme("nord"));
               EXPECT_EQ(o.active, theme("nord"));
               EXPECT_TRUE(o.design.enabled);
             })
          .with_quelt_theme("nord"),
      parsed("empty QUELT_THEME is ignored", {},
             [](const Outcome& o) { EXPECT_EQ(o.active, nullptr); })
          .with_quelt_theme(""),
  });
}

TEST(OptionsParse, Themes) {
  run_cases({
      parsed("--theme NAME", {"--theme", "dracula"},
             [](const Outcome& o) {
               EXPECT_EQ(o.opts.theme, theme("dracula"));
               EXPECT_EQ(o.active, theme("dracula"));
               EXPECT_TRUE(o.design.enabled);
               EXPECT_EQ(o.design.shadow_strength, 0.45);
               EXPECT_EQ(o.design.backdrop, (Srgb{0x28, 0x2a, 0x36}));
             }),
      parsed("--theme=NAME, light", {"--theme=github-light"},
             [](const Outcome& o) {
               EXPECT_EQ(o.active, theme("github-light"));
               EXPECT_EQ(o.design.shadow_strength, 0.18);
             }),
      parsed("the last theme wins", {"--theme=nord", "--theme", "monokai"},
             [](const Outcome& o) { EXPECT_EQ(o.active, theme("monokai")); }),
      refused("a single-dash argument is taken as the name", {"--theme", "-x", "--verbose"},
              unknown_theme("-x"),
              [](const Outcome& o) {
                EXPECT_EQ(o.opts.theme, nullptr);
                EXPECT_EQ(o.opts.verbosity, 0);
                EXPECT_FALSE(o.design.enabled);
              }),
      refused("--theme= is the empty name", {"--theme="}, unknown_theme("")),
      refused("names are case-sensitive", {"--theme=GitHub-Dark"}, unknown_theme("GitHub-Dark")),
      parsed("the command line wins over QUELT_THEME, which is not read", {"--theme=nord"},
             [](const Outcome& o) { EXPECT_EQ(o.active, theme("nord")); })
          .with_quelt_theme("no-such"),
      parsed("the command line wins over a valid QUELT_THEME", {"--theme=nord"},
             [](const Outcome& o) { EXPECT_EQ(o.active, theme("nord")); })
          .with_quelt_theme("dracula"),
      refused("unknown QUELT_THEME", {"--verbose"}, unknown_theme("no-such"),
              [](const Outcome& o) {
                EXPECT_EQ(o.opts.theme, nullptr);
                EXPECT_EQ(o.active, nullptr);
                EXPECT_EQ(o.render_mode, kUntouched);
              })
          .with_quelt_theme("no-such"),
      refused("--themes is not --theme", {"--themes"}, usage_error("unknown option --themes")),
      // QUELT_THEME is read only after the last argument: not after an error or an answer.
      refused("a usage error ends before QUELT_THEME is read", {"--bogus"},
              usage_error("unknown option --bogus"))
          .with_quelt_theme("no-such"),
      answered("--help ends before QUELT_THEME is read", {"--help"}, kOlvixUsage)
          .with_quelt_theme("no-such"),
  });
}

void expect_size(const Outcome& o, int w, int h) {
  EXPECT_EQ(o.opts.width, w);
  EXPECT_EQ(o.opts.height, h);
}

std::string bad_geometry(const std::string& v) {
  return usage_error("invalid --geometry '" + v + "' (want WxH, 200x150..7680x4320)");
}

TEST(OptionsParse, Geometry) {
  run_cases({
      parsed("smallest", {"--geometry", "200x150"},
             [](const Outcome& o) { expect_size(o, 200, 150); }),
      parsed("largest, = form", {"--geometry=7680x4320"},
             [](const Outcome& o) { expect_size(o, 7680, 4320); }),
      parsed("the last one wins", {"--geometry=800x600", "--geometry", "1024x768"},
             [](const Outcome& o) { expect_size(o, 1024, 768); }),
      refused("width too small", {"--geometry", "199x150"}, bad_geometry("199x150")),
      refused("height too small", {"--geometry", "200x149"}, bad_geometry("200x149")),
      refused("width too large", {"--geometry", "7681x4320"}, bad_geometry("7681x4320")),
      refused("height too large", {"--geometry=7680x4321"}, bad_geometry("7680x4321")),
      refused("trailing characters", {"--geometry", "800x600px"}, bad_geometry("800x600px")),
      refused("one number", {"--geometry", "800"}, bad_geometry("800")),
      refused("upper-case X", {"--geometry", "800X600"}, bad_geometry("800X600")),
      refused("a number that would wrap to 200 as a 32-bit int", {"--geometry", "4294967496x600"},
              bad_geometry("4294967496x600"), [](const Outcome& o) { expect_size(o, 0, 0); }),
      refused("empty value", {"--geometry="}, bad_geometry("")),
      refused("no value", {"--geometry"}, usage_error("--geometry needs WxH")),
      refused("the next option is taken as the value", {"--geometry", "--fullscreen"},
              bad_geometry("--fullscreen"),
              [](const Outcome& o) { EXPECT_FALSE(o.opts.fullscreen); }),
      refused("an invalid option stops before --help", {"--geometry", "1x1", "--help"},
              bad_geometry("1x1")),
  });
}

TEST(OptionsParse, FlagsAndFiles) {
  run_cases({
      parsed("flags", {"--fullscreen", "--prerender", "--verbose"},
             [](const Outcome& o) {
               EXPECT_TRUE(o.opts.fullscreen);
               EXPECT_TRUE(o.opts.prerender);
               EXPECT_EQ(o.opts.verbosity, 1);
             }),
      parsed("--quiet after --verbose", {"--verbose", "--quiet"},
             [](const Outcome& o) { EXPECT_EQ(o.opts.verbosity, -1); }),
      parsed("--verbose after --quiet", {"--quiet", "--verbose"},
             [](const Outcome& o) { EXPECT_EQ(o.opts.verbosity, 1); }),
      parsed("--screenshot FILE", {"--screenshot", "out/a.png"},
             [](const Outcome& o) { EXPECT_EQ(o.opts.screenshot, "out/a.png"); }),
      parsed("--screenshot=FILE keeps later = signs", {"--screenshot=a=b.png"},
             [](const Outcome& o) { EXPECT_EQ(o.opts.screenshot, "a=b.png"); }),
      refused("--screenshot without a value", {"--screenshot"},
              usage_error("--screenshot needs a file")),
      refused("--screenshot=", {"--screenshot="}, usage_error("--screenshot needs a file")),
      parsed("--logging FILE", {"--logging", "log.csv"},
             [](const Outcome& o) { EXPECT_EQ(o.opts.logging, "log.csv"); }),
      parsed("--logging takes the next option as its file", {"--logging", "--verbose"},
             [](const Outcome& o) {
               EXPECT_EQ(o.opts.logging, "--verbose");
               EXPECT_EQ(o.opts.verbosity, 0);
             }),
      refused("--logging without a value", {"--logging"}, usage_error("--logging needs a file")),
      refused("--logging=", {"--logging="}, usage_error("--logging needs a file")),
  });
}

std::string bad_interval(const std::string& v) {
  return usage_error("invalid --interval '" + v + "' (must be a number > 0)");
}

TEST(OptionsParse, Interval) {
  run_cases({
      parsed("0.5", {"--interval", "0.5"},
             [](const Outcome& o) { EXPECT_EQ(o.opts.interval, 0.5); }),
      parsed("1e1", {"--interval=1e1"}, [](const Outcome& o) { EXPECT_EQ(o.opts.interval, 10.0); }),
      refused("0", {"--interval", "0"}, bad_interval("0")),
      refused("-1", {"--interval", "-1"}, bad_interval("-1")),
      refused("abc", {"--interval", "abc"}, bad_interval("abc")),
      refused("5s", {"--interval", "5s"}, bad_interval("5s"),
              [](const Outcome& o) { EXPECT_EQ(o.opts.interval, 5.0); }),
      refused("nan", {"--interval=nan"}, bad_interval("nan")),
      refused("empty", {"--interval="}, bad_interval("")),
      refused("no value", {"--interval"}, usage_error("--interval needs seconds")),
  });
}

TEST(OptionsParse, RenderMode) {
  auto mode = [](int m) { return [m](const Outcome& o) { EXPECT_EQ(o.render_mode, m); }; };
  const std::string needs = usage_error("--render-mode needs immediate|dirty|retained");
  run_cases({
      parsed("immediate", {"--render-mode", "immediate"}, mode(0)),
      parsed("dirty", {"--render-mode=dirty"},
             [](const Outcome& o) {
               EXPECT_EQ(o.render_mode, 1);
               EXPECT_EQ(o.opts.render_mode, "dirty");
             }),
      parsed("retained", {"--render-mode", "retained"}, mode(2)),
      parsed("prerender value", {"--render-mode", "prerender"},
             [](const Outcome& o) {
               EXPECT_EQ(o.render_mode, 2);
               EXPECT_EQ(o.opts.render_mode, "prerender");
               EXPECT_FALSE(o.opts.prerender);
             }),
      parsed("--prerender alone", {"--prerender"}, mode(2)),
      parsed("--prerender overrides dirty", {"--render-mode", "dirty", "--prerender"}, mode(2)),
      refused("other case", {"--render-mode", "Dirty"},
              usage_error("invalid --render-mode 'Dirty' (want immediate|dirty|retained)"),
              mode(kUntouched)),
      refused("no value", {"--render-mode"}, needs),
      refused("empty value", {"--render-mode="}, needs),
  });
}

TEST(OptionsParse, RestAndUnknownOptions) {
  auto rest = [](std::vector<std::string> r) {
    return [r](const Outcome& o) { EXPECT_EQ(o.opts.rest, r); };
  };
  run_cases({
      parsed("--logic takes everything after it", {"-v", "--logic", "a", "--b", "--help"},
             rest({"-v", "--logic", "a", "--b", "--help"})),
      parsed("positional and single-dash arguments", {"file", "-", "-v", "--verbose"},
             rest({"file", "-", "-v"})),
      refused("-- is an unknown option", {"--", "x"}, usage_error("unknown option --")),
      refused("unknown long option", {"--bogus=1"}, usage_error("unknown option --bogus=1")),
      refused("--logicx is not --logic", {"--logicx"}, usage_error("unknown option --logicx")),
  });
}

TEST(OptionsParse, ApplicationOptions) {
  const std::vector<std::string> app = {"--size=", "--fast", "--"};
  auto rest = [](std::vector<std::string> r) {
    return [r](const Outcome& o) { EXPECT_EQ(o.opts.rest, r); };
  };
  run_cases(
      {parsed("declared options land in rest", {"--size=3", "--fast", "--", "x"},
              rest({"--size=3", "--fast", "--", "x"})),
       refused("an entry ending in = needs the =", {"--size"},
               usage_error("unknown option --size")),
       refused("exact match only otherwise", {"--faster"}, usage_error("unknown option --faster"))},
      kColumns, app);
}

TEST(OptionsParse, AppWithoutColumnsRefusesLogging) {
  const std::vector<std::string> none;
  run_cases(
      {refused("--logging", {"--logging", "x.csv"},
               usage_error("--logging not supported by this app", none)),
       refused(
           "--interval", {"--interval=1"},
           usage_error("--interval not supported by this app (logging is N/A, see README)", none)),
       answered("--help shows the not-supported lines", {"--help"},
                quelt_options_usage("olvix", kAppOptionsText, none))},
      none);
}

TEST(OptionsParse, RecordsTheApplicationIdentity) {
  parse({"--version"});
  EXPECT_EQ(quelt_app_identity().name, "olvix");
  EXPECT_EQ(quelt_app_identity().log_columns, kColumns);
}

}  // namespace
