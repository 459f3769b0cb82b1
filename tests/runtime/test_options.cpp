// The common command line: the usage text byte for byte, and the parser over a table of
// command lines with the exact stdout, stderr and result of each, the fields it fills, the
// theme and render mode it chooses and when QUELT_THEME is read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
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
    "  --logging FILE.csv     CSV log (append; header timestamp,app,event,mem_available_kb,mem_free_kb,swap_free_kb)\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

// An app with no options text and no sampled state.
const std::string kPlainUsage = "usage: tool [common options] [app options]\n" + kCommonBlock +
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
      o.result = quelt_options_parse(static_cast<int>(storage.size()), argv.data(), "olvix", "1.0.0",
                                     kAppOptionsText, app_options, columns, o.opts);
    });
  });
  o.render_mode = xf::render_mode_state();
  o.active = quelt_theme_active_ref();
  o.design = xf::design_ref();
  qtest::set_env("QUELT_THEME", nullptr);
  return o;
}

std::string usage_error(const std::string& message, const std::vector<std::string>& columns = kColumns) {
  return "error: " + message + "\n" + quelt_options_usage("olvix", kAppOptionsText, columns);
}

std::string unknown_theme(const std::string& name) {
  return "error: unknown theme '" + name + "'\n" + quelt_theme_list();
}

const QueltTheme* theme(const char* name) { return quelt_theme_find(name); }

using Check = std::function<void(const Outcome&)>;

struct Case {
  const char* title;
  std::vector<std::string> args;
  const char* env_theme;
  int result;
  std::string out;
  std::string err;
  Check check;
};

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
      {"--help", {"--help"}, nullptr, 1, usage, "", nullptr},
      {"-h", {"-h"}, nullptr, 1, usage, "", nullptr},
      {"help before an invalid option", {"--help", "--geometry", "1x1"}, nullptr, 1, usage, "", nullptr},
      {"--version", {"--version"}, nullptr, 1, "olvix 1.0.0\n", "", nullptr},
      {"bare --theme last", {"--verbose", "--theme"}, nullptr, 1, list, "", nullptr},
      {"bare --theme before an option: later arguments ignored",
       {"--theme", "--verbose", "--bogus"}, nullptr, 1, list, "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.verbosity, 0); }},
      {"bare --theme does not read QUELT_THEME", {"--theme"}, "no-such", 1, list, "", nullptr},
  });
}

TEST(OptionsParse, Defaults) {
  run_cases({
      {"no arguments", {}, nullptr, 0, "", "",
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
       }},
      {"no arguments consults QUELT_THEME", {}, "nord", 0, "", "",
       [](const Outcome& o) {
         EXPECT_EQ(o.opts.theme, theme("nord"));
         EXPECT_EQ(o.active, theme("nord"));
         EXPECT_TRUE(o.design.enabled);
       }},
      {"empty QUELT_THEME is ignored", {}, "", 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.active, nullptr); }},
  });
}

TEST(OptionsParse, Themes) {
  run_cases({
      {"--theme NAME", {"--theme", "dracula"}, nullptr, 0, "", "",
       [](const Outcome& o) {
         EXPECT_EQ(o.opts.theme, theme("dracula"));
         EXPECT_EQ(o.active, theme("dracula"));
         EXPECT_TRUE(o.design.enabled);
         EXPECT_EQ(o.design.shadow_strength, 0.45);
         EXPECT_EQ(o.design.backdrop, (Srgb{0x28, 0x2a, 0x36}));
       }},
      {"--theme=NAME, light", {"--theme=github-light"}, nullptr, 0, "", "",
       [](const Outcome& o) {
         EXPECT_EQ(o.active, theme("github-light"));
         EXPECT_EQ(o.design.shadow_strength, 0.18);
       }},
      {"the last theme wins", {"--theme=nord", "--theme", "monokai"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.active, theme("monokai")); }},
      {"a single-dash argument is taken as the name", {"--theme", "-x", "--verbose"}, nullptr, 2, "",
       unknown_theme("-x"),
       [](const Outcome& o) {
         EXPECT_EQ(o.opts.theme, nullptr);
         EXPECT_EQ(o.opts.verbosity, 0);
         EXPECT_FALSE(o.design.enabled);
       }},
      {"--theme= is the empty name", {"--theme="}, nullptr, 2, "", unknown_theme(""), nullptr},
      {"names are case-sensitive", {"--theme=GitHub-Dark"}, nullptr, 2, "", unknown_theme("GitHub-Dark"),
       nullptr},
      {"the command line wins over QUELT_THEME, which is not read", {"--theme=nord"}, "no-such", 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.active, theme("nord")); }},
      {"the command line wins over a valid QUELT_THEME", {"--theme=nord"}, "dracula", 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.active, theme("nord")); }},
      {"unknown QUELT_THEME", {"--verbose"}, "no-such", 2, "", unknown_theme("no-such"),
       [](const Outcome& o) {
         EXPECT_EQ(o.opts.theme, nullptr);
         EXPECT_EQ(o.active, nullptr);
         EXPECT_EQ(o.render_mode, kUntouched);
       }},
      {"--themes is not --theme", {"--themes"}, nullptr, 2, "", usage_error("unknown option --themes"),
       nullptr},
      // QUELT_THEME is read only after the last argument: not after an error or an answer.
      {"a usage error ends before QUELT_THEME is read", {"--bogus"}, "no-such", 2, "",
       usage_error("unknown option --bogus"), nullptr},
      {"--help ends before QUELT_THEME is read", {"--help"}, "no-such", 1, kOlvixUsage, "", nullptr},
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
      {"smallest", {"--geometry", "200x150"}, nullptr, 0, "", "",
       [](const Outcome& o) { expect_size(o, 200, 150); }},
      {"largest, = form", {"--geometry=7680x4320"}, nullptr, 0, "", "",
       [](const Outcome& o) { expect_size(o, 7680, 4320); }},
      {"the last one wins", {"--geometry=800x600", "--geometry", "1024x768"}, nullptr, 0, "", "",
       [](const Outcome& o) { expect_size(o, 1024, 768); }},
      {"width too small", {"--geometry", "199x150"}, nullptr, 2, "", bad_geometry("199x150"), nullptr},
      {"height too small", {"--geometry", "200x149"}, nullptr, 2, "", bad_geometry("200x149"), nullptr},
      {"width too large", {"--geometry", "7681x4320"}, nullptr, 2, "", bad_geometry("7681x4320"), nullptr},
      {"height too large", {"--geometry=7680x4321"}, nullptr, 2, "", bad_geometry("7680x4321"), nullptr},
      {"trailing characters", {"--geometry", "800x600px"}, nullptr, 2, "", bad_geometry("800x600px"),
       nullptr},
      {"one number", {"--geometry", "800"}, nullptr, 2, "", bad_geometry("800"), nullptr},
      {"upper-case X", {"--geometry", "800X600"}, nullptr, 2, "", bad_geometry("800X600"), nullptr},
      {"a number that would wrap to 200 as a 32-bit int", {"--geometry", "4294967496x600"}, nullptr, 2, "",
       bad_geometry("4294967496x600"), [](const Outcome& o) { expect_size(o, 0, 0); }},
      {"empty value", {"--geometry="}, nullptr, 2, "", bad_geometry(""), nullptr},
      {"no value", {"--geometry"}, nullptr, 2, "", usage_error("--geometry needs WxH"), nullptr},
      {"the next option is taken as the value", {"--geometry", "--fullscreen"}, nullptr, 2, "",
       bad_geometry("--fullscreen"), [](const Outcome& o) { EXPECT_FALSE(o.opts.fullscreen); }},
      {"an invalid option stops before --help", {"--geometry", "1x1", "--help"}, nullptr, 2, "",
       bad_geometry("1x1"), nullptr},
  });
}

TEST(OptionsParse, FlagsAndFiles) {
  run_cases({
      {"flags", {"--fullscreen", "--prerender", "--verbose"}, nullptr, 0, "", "",
       [](const Outcome& o) {
         EXPECT_TRUE(o.opts.fullscreen);
         EXPECT_TRUE(o.opts.prerender);
         EXPECT_EQ(o.opts.verbosity, 1);
       }},
      {"--quiet after --verbose", {"--verbose", "--quiet"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.verbosity, -1); }},
      {"--verbose after --quiet", {"--quiet", "--verbose"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.verbosity, 1); }},
      {"--screenshot FILE", {"--screenshot", "out/a.png"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.screenshot, "out/a.png"); }},
      {"--screenshot=FILE keeps later = signs", {"--screenshot=a=b.png"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.screenshot, "a=b.png"); }},
      {"--screenshot without a value", {"--screenshot"}, nullptr, 2, "",
       usage_error("--screenshot needs a file"), nullptr},
      {"--screenshot=", {"--screenshot="}, nullptr, 2, "", usage_error("--screenshot needs a file"), nullptr},
      {"--logging FILE", {"--logging", "log.csv"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.logging, "log.csv"); }},
      {"--logging takes the next option as its file", {"--logging", "--verbose"}, nullptr, 0, "", "",
       [](const Outcome& o) {
         EXPECT_EQ(o.opts.logging, "--verbose");
         EXPECT_EQ(o.opts.verbosity, 0);
       }},
      {"--logging without a value", {"--logging"}, nullptr, 2, "", usage_error("--logging needs a file"),
       nullptr},
      {"--logging=", {"--logging="}, nullptr, 2, "", usage_error("--logging needs a file"), nullptr},
  });
}

std::string bad_interval(const std::string& v) {
  return usage_error("invalid --interval '" + v + "' (must be a number > 0)");
}

TEST(OptionsParse, Interval) {
  run_cases({
      {"0.5", {"--interval", "0.5"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.interval, 0.5); }},
      {"1e1", {"--interval=1e1"}, nullptr, 0, "", "",
       [](const Outcome& o) { EXPECT_EQ(o.opts.interval, 10.0); }},
      {"0", {"--interval", "0"}, nullptr, 2, "", bad_interval("0"), nullptr},
      {"-1", {"--interval", "-1"}, nullptr, 2, "", bad_interval("-1"), nullptr},
      {"abc", {"--interval", "abc"}, nullptr, 2, "", bad_interval("abc"), nullptr},
      {"5s", {"--interval", "5s"}, nullptr, 2, "", bad_interval("5s"),
       [](const Outcome& o) { EXPECT_EQ(o.opts.interval, 5.0); }},
      {"nan", {"--interval=nan"}, nullptr, 2, "", bad_interval("nan"), nullptr},
      {"empty", {"--interval="}, nullptr, 2, "", bad_interval(""), nullptr},
      {"no value", {"--interval"}, nullptr, 2, "", usage_error("--interval needs seconds"), nullptr},
  });
}

TEST(OptionsParse, RenderMode) {
  auto mode = [](int m) { return [m](const Outcome& o) { EXPECT_EQ(o.render_mode, m); }; };
  const std::string needs = usage_error("--render-mode needs immediate|dirty|retained");
  run_cases({
      {"immediate", {"--render-mode", "immediate"}, nullptr, 0, "", "", mode(0)},
      {"dirty", {"--render-mode=dirty"}, nullptr, 0, "", "",
       [](const Outcome& o) {
         EXPECT_EQ(o.render_mode, 1);
         EXPECT_EQ(o.opts.render_mode, "dirty");
       }},
      {"retained", {"--render-mode", "retained"}, nullptr, 0, "", "", mode(2)},
      {"prerender value", {"--render-mode", "prerender"}, nullptr, 0, "", "",
       [](const Outcome& o) {
         EXPECT_EQ(o.render_mode, 2);
         EXPECT_EQ(o.opts.render_mode, "prerender");
         EXPECT_FALSE(o.opts.prerender);
       }},
      {"--prerender alone", {"--prerender"}, nullptr, 0, "", "", mode(2)},
      {"--prerender overrides dirty", {"--render-mode", "dirty", "--prerender"}, nullptr, 0, "", "", mode(2)},
      {"other case", {"--render-mode", "Dirty"}, nullptr, 2, "",
       usage_error("invalid --render-mode 'Dirty' (want immediate|dirty|retained)"), mode(kUntouched)},
      {"no value", {"--render-mode"}, nullptr, 2, "", needs, nullptr},
      {"empty value", {"--render-mode="}, nullptr, 2, "", needs, nullptr},
  });
}

TEST(OptionsParse, RestAndUnknownOptions) {
  auto rest = [](std::vector<std::string> r) {
    return [r](const Outcome& o) { EXPECT_EQ(o.opts.rest, r); };
  };
  run_cases({
      {"--logic takes everything after it", {"-v", "--logic", "a", "--b", "--help"}, nullptr, 0, "", "",
       rest({"-v", "--logic", "a", "--b", "--help"})},
      {"positional and single-dash arguments", {"file", "-", "-v", "--verbose"}, nullptr, 0, "", "",
       rest({"file", "-", "-v"})},
      {"-- is an unknown option", {"--", "x"}, nullptr, 2, "", usage_error("unknown option --"), nullptr},
      {"unknown long option", {"--bogus=1"}, nullptr, 2, "", usage_error("unknown option --bogus=1"), nullptr},
      {"--logicx is not --logic", {"--logicx"}, nullptr, 2, "", usage_error("unknown option --logicx"),
       nullptr},
  });
}

TEST(OptionsParse, ApplicationOptions) {
  const std::vector<std::string> app = {"--size=", "--fast", "--"};
  auto rest = [](std::vector<std::string> r) {
    return [r](const Outcome& o) { EXPECT_EQ(o.opts.rest, r); };
  };
  run_cases({{"declared options land in rest", {"--size=3", "--fast", "--", "x"}, nullptr, 0, "", "",
              rest({"--size=3", "--fast", "--", "x"})},
             {"an entry ending in = needs the =", {"--size"}, nullptr, 2, "", usage_error("unknown option --size"),
              nullptr},
             {"exact match only otherwise", {"--faster"}, nullptr, 2, "", usage_error("unknown option --faster"),
              nullptr}},
            kColumns, app);
}

TEST(OptionsParse, AppWithoutColumnsRefusesLogging) {
  const std::vector<std::string> none;
  run_cases({{"--logging", {"--logging", "x.csv"}, nullptr, 2, "",
              usage_error("--logging not supported by this app", none), nullptr},
             {"--interval", {"--interval=1"}, nullptr, 2, "",
              usage_error("--interval not supported by this app (logging is N/A, see README)", none), nullptr},
             {"--help shows the not-supported lines", {"--help"}, nullptr, 1,
              quelt_options_usage("olvix", kAppOptionsText, none), "", nullptr}},
            none);
}

TEST(OptionsParse, RecordsTheApplicationIdentity) {
  parse({"--version"});
  EXPECT_EQ(quelt_app_identity().name, "olvix");
  EXPECT_EQ(quelt_app_identity().log_columns, kColumns);
}

}  // namespace
