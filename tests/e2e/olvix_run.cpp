// The olvix binary's command line and environment for a test run, started by the test
// support's child-process launcher.
#include "tests/e2e/olvix_run.h"

#include <cstdlib>

#include "tests/support/xvfb.h"

namespace e2e {

namespace {

// Added to what the caller (the test script) already asks of the sanitizers.
std::string with_option(const char* var, const char* opts) {
  const char* old = getenv(var);
  return old && *old ? std::string(old) + ":" + opts : std::string(opts);
}

}  // namespace

bool OlvixRun::start(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::function<void()>& in_child) {
  qtest::ChildOptions options;
  options.argv.push_back(OLVIX_BINARY);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env["DISPLAY"] = qtest::test_display();
  // Sanitizer builds: the fonts olvix keeps for its whole life are no leak (lsan.supp);
  // the full unwinder finds XLoadQueryFont in stacks through libX11.
  options.env["LSAN_OPTIONS"] =
      with_option("LSAN_OPTIONS", "suppressions=" OLVIX_LSAN_SUPPRESSIONS ":print_suppressions=0");
  options.env["ASAN_OPTIONS"] =
      with_option("ASAN_OPTIONS", "fast_unwind_on_malloc=0:verify_asan_link_order=0");
  for (const auto& kv : env) options.env[kv.first] = kv.second;
  options.in_child = in_child;
  return ChildProcess::start(options);
}

}  // namespace e2e
