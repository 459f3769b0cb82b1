// Strings from outside on the way to a terminal (visible, shown_width), the real process
// name out of status, and the text of a fallback ratio over too few faults.
#include <gtest/gtest.h>

#include "olvix_stat/read/processes.h"
#include "olvix_stat/report/text_report.h"
#include "olvix_stat/report/visible.h"

TEST(Visible, ControlBytesAndInvalidUtf8AreShownNeverSent) {
  const std::pair<std::string, std::string> cases[] = {
      {"hugepage-holder", "hugepage-holder"},
      {"\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
      {"back\\slash", "back\\slash"},  // a backslash is itself
      {"two  spaces ", "two  spaces "},
      {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},  // valid UTF-8 kept
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},  // C1 CSI
      {"bad\xff\xfe", "bad\\xff\\xfe"},
      {"\xc0\xaf", "\\xc0\\xaf"},           // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"cut\xe6\x97", "cut\\xe6\\x97"},     // a sequence cut short
      {"rtl\xe2\x80\xae"
       "exe",
       "rtl\\u202eexe"},  // bidirectional override
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(visible(in), want) << want;
}

TEST(Visible, WidthInTerminalColumns) {
  EXPECT_EQ(shown_width("abc"), 3u);
  EXPECT_EQ(shown_width("caf\xc3\xa9"), 4u);
  EXPECT_EQ(shown_width("\xe6\x97\xa5\xe6\x9c\xac"), 4u);  // two wide characters
  EXPECT_EQ(shown_width("e\xcc\x81"), 1u);                 // a combining accent
  EXPECT_EQ(shown_prefix("\xe6\x97\xa5\xe6\x9c\xac", 3), "\xe6\x97\xa5");
  EXPECT_EQ(shown_prefix("caf\xc3\xa9s", 4), "caf\xc3\xa9");
}

TEST(Visible, StatusNameIsTheProcessesRealName) {
  const std::pair<std::string, std::string> cases[] = {
      {"Name:\tback\\\\slash\nUmask:\t0022\n", "back\\slash"},
      {"Name:\ta\\nb\n", "a\nb"},
      {"Name:\t\\\\n\n", "\\n"},  // a backslash followed by n
      {"Name:\t sp  \n", " sp  "},
      {"Name:\t\x1b[2J\xff\n", "\x1b[2J\xff"},
      {"Name:\tx\\ty\n", "x\\ty"},  // the kernel escapes nothing else
  };
  for (const auto& [status, name] : cases) EXPECT_EQ(parse_status_name(status), name) << status;
}

TEST(Visible, FallbackRatioOverTooFewFaults) {
  Picture pic;
  ThpSize z;
  z.size_kb = 64;
  z.stats["anon_fault_alloc"] = Value::known_as(0);
  z.stats["anon_fault_fallback"] = Value::known_as(1);
  pic.thp_sizes = {z};
  Rates r;
  r.seconds = 5;
  r.fallback_ratio = {{"fault", 1.0}, {"collapse", std::nullopt}, {"file", 0.5}};
  r.fallback_events = {{"fault", 1}, {"collapse", 0}, {"file", 200}};
  r.size_fallback_ratio[64] = 1.0;
  r.size_fallback_events[64] = 1;
  std::string t = text_report(pic, &r, {}, 0);
  EXPECT_NE(t.find("  fallback ratio: page faults 100.0 % (too few to judge: 1), collapses -,\n"
                   "    shmem/file allocations 50.0 %\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("  64kB (64 KiB)  not present            0               1  not present  "
                   "not present  100.0 % *\n"
                   "  * too few faults in the interval to judge (below --min-faults 100)\n"),
            std::string::npos)
      << t;
}
