// olvix end to end on a private Xvfb without a window manager: the real binary, controlled
// kernel files, real input through XTest, and what the user sees (standard output and
// error, exit statuses, the window, pixels, the CSV log and the PNG file).
#include <gtest/gtest.h>
// X headers after GoogleTest: they define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "tests/e2e/e2e_common.h"
#include "tests/e2e/kernel_fixture.h"
#include "tests/support/started_olvix.h"
#include "tests/runtime/runtime_test_util.h"

namespace e2e {
namespace {

const std::string kStopSuffix = " samples; mean THP 6.00 MiB; mean pool used 25.00%\n";
const std::string kSelftestOk = "olvix --selftest\n" + block() + "SELFTEST OK\n";

// The rows of the sample table that show a sample number.
int shown_rows(XClient& x, Window w) {
  int rows = 0;
  while (rows < 10 && area_has(x, w, table_cell(rows), kTextColour)) ++rows;
  return rows;
}

bool wait_rows(XClient& x, Window w, int rows) {
  return poll_until([&] { return shown_rows(x, w) == rows; }, 2000);
}

int threads_of(pid_t pid) {
  int n = 0;
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The live watch: first reading, idle ticks, motion postponing them, Stop, a second Stop,
// the selftest, Refresh restarting at sample 1, and the close request.
TEST(LiveWatch, TicksStopSelftestRefreshAndClose) {
  KernelFiles k;
  XClient x;
  ASSERT_NE(x.display(), nullptr);
  OlvixRun run({}, k.env());
  ASSERT_TRUE(run.wait_out(block(), kStartMs));
  EXPECT_EQ(run.out(), block());  // nothing before the first reading
  Window w = wait_for_window(x, kButtonFace);
  ASSERT_NE(w, 0u);
  x.move(w, kOutside.x, kOutside.y);  // postpones the first tick while the frame is read
  const std::string status_1 = area(x, w, kStatusArea);
  const std::string table_1 = area(x, w, kTableArea);
  const std::string summary_1 = area(x, w, kSummaryArea);
  run.pump_for(50);
  ASSERT_EQ(run.out(), block()) << "a tick came before the first frame was read back";

  // Idle: a separator and a block two seconds later.
  ASSERT_TRUE(run.wait_out("---\n" + block(), kTickWaitMs));
  EXPECT_EQ(run.out(), block() + "---\n" + block());
  EXPECT_TRUE(wait_area_changes(x, w, kStatusArea, status_1, kStartMs));  // "sample 2: ..."

  // Motion every 100 ms for three seconds: no tick meanwhile, one soon after.
  size_t ticks = count_of(run.out(), "---\n");
  for (int i = 0; i < 30; ++i) {
    x.move(w, kOutside.x - (i % 2) * 20, kOutside.y);
    run.pump_for(100);
  }
  EXPECT_EQ(count_of(run.out(), "---\n"), ticks);
  ASSERT_TRUE(run.wait_count("---\n", ticks + 1, kTickWaitMs));
  ASSERT_TRUE(run.wait_count(block(), ticks + 2, kStartMs));

  // Stop prints the stop line with the sample count; a second Stop prints nothing.
  size_t samples = count_of(run.out(), block());
  x.click(w, kStop.x, kStop.y);
  const std::string stop = "olvix: stopped after " + std::to_string(samples) + kStopSuffix;
  ASSERT_TRUE(run.wait_out(stop, kStartMs));
  size_t after_stop = run.out().size();
  x.click(w, kStop.x, kStop.y);
  x.click(w, kSelftest.x, kSelftest.y);
  ASSERT_TRUE(run.wait_out("SELFTEST OK\n", kStartMs, after_stop));
  EXPECT_EQ(run.out().substr(after_stop), kSelftestOk);

  // Refresh restarts at sample 1: status, table and summary as right after start-up.
  // The pointer keeps moving meanwhile, so that no tick (sample 2) replaces the frame before
  // it is read back on a slow machine; the frame may still be drawing at first.
  size_t before_refresh = run.out().size();
  x.click(w, kRefresh.x, kRefresh.y);
  bool back = false;
  for (int i = 0; i < kStartMs / 100 && !back; ++i) {
    x.move(w, kOutside.x - (i % 2) * 20, kOutside.y);
    run.pump_for(100);
    back = count_of(run.out().substr(before_refresh), block()) == 1 &&
           area(x, w, kStatusArea) == status_1 && area(x, w, kTableArea) == table_1 &&
           area(x, w, kSummaryArea) == summary_1;
  }
  EXPECT_TRUE(back);
  EXPECT_EQ(run.out().substr(before_refresh), block());

  // The close request ends the program at once with status 0 and no further output.
  size_t before_close = run.out().size();
  x.send_delete(w);
  expect_quiet_exit(run, before_close);
}

// The example data: eight blocks, the ok line, the watch stopped; the graph lines in their
// colours; the entry choosing the table's row count; zoom and pan of the graph until the
// next refresh; Return in the entry also activating the focused Refresh button.
TEST(ExampleData, BlocksTableEntryGraphAndReturn) {
  StartedOlvix o;
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o));
  size_t start = o.run.out().size();
  o.x.click(o.w, kExample.x, kExample.y);
  ASSERT_TRUE(o.run.wait_out("example: ok (8 samples, synthetic huge-page sequence)\n", kStartMs));
  const std::string example = o.run.out().substr(start);
  EXPECT_EQ(count_of(example, "explicit huge pages (hugetlb pool, size 2048 kB):\n"), 8u);
  EXPECT_EQ(count_of(example, "---\n"), 7u);
  EXPECT_EQ(example.rfind("---\n", 0), std::string::npos);  // no separator before step 0
  EXPECT_NE(
      example.find(
          "explicit huge pages (hugetlb pool, size 2048 kB):\n"
          "  total 1024  free 896  used 128  reserved 32  surplus 0  (12.5% used) "
          "[####..........................]\n"
          "  Hugetlb memory: 2097152 kB\n"
          "transparent huge pages (THP, 2 MiB pages mapped by the kernel):\n"
          "  AnonHugePages        0 kB   ShmemHugePages        0 kB   FileHugePages   196608 kB\n"
          "  THP total: 196608 kB (192.0 MiB)\n"
          "per-size pools (/sys/kernel/mm/hugepages):\n"
          "  hugepages-2048kB       total 1024  free 896\n"
          "  hugepages-1048576kB    total 2  free 2\n"
          "---\n"),
      std::string::npos);
  EXPECT_NE(example.find("  total 1024  free 256  used 768  reserved 32  surplus 0  (75.0% used) "
                         "[#######################.......]\n"),
            std::string::npos);

  // Both graph lines in their colours; eight rows in the table (entry "20").
  o.x.move(o.w, kOutside.x, kOutside.y);
  ASSERT_TRUE(wait_rows(o.x, o.w, 8));
  EXPECT_TRUE(area_has(o.x, o.w, kGraphArea, kThpLine));
  EXPECT_TRUE(area_has(o.x, o.w, kGraphArea, kAnonLine));

  // The graph: a press focuses it, "+" and the wheel zoom, Left pans; the next refresh
  // (here: a key the entry consumes) shows everything again.
  const std::string graph_all = area(o.x, o.w, kGraphArea);
  o.x.click(o.w, kGraph.x, kGraph.y);
  o.x.key(XK_plus, true);
  o.x.move(o.w, kOutside.x, kOutside.y);
  ASSERT_TRUE(wait_area_changes(o.x, o.w, kGraphArea, graph_all, kStartMs));
  std::string zoomed = area(o.x, o.w, kGraphArea);
  o.x.click(o.w, kGraph.x, kGraph.y, 4);
  o.x.move(o.w, kOutside.x, kOutside.y);
  ASSERT_TRUE(wait_area_changes(o.x, o.w, kGraphArea, zoomed, kStartMs));
  zoomed = area(o.x, o.w, kGraphArea);
  o.x.key(XK_Right);
  ASSERT_TRUE(wait_area_changes(o.x, o.w, kGraphArea, zoomed, kStartMs));
  o.x.click(o.w, kEntry.x, kEntry.y);
  o.x.key(XK_End);
  o.x.move(o.w, kOutside.x, kOutside.y);
  EXPECT_TRUE(wait_area_equals(o.x, o.w, kGraphArea, graph_all, kStartMs));

  // The entry sets the row count: "3" shows samples 6 to 8, "abc" one row, "500" all 8.
  o.x.key(XK_BackSpace);
  o.x.key(XK_BackSpace);
  o.x.type("3");
  EXPECT_TRUE(wait_rows(o.x, o.w, 3));
  o.x.key(XK_BackSpace);
  o.x.type("abc");
  EXPECT_TRUE(wait_rows(o.x, o.w, 1));
  for (int i = 0; i < 3; ++i) o.x.key(XK_BackSpace);
  o.x.type("500");
  EXPECT_TRUE(wait_rows(o.x, o.w, 8));

  // No tick after the example data, and Stop prints nothing: the watch is stopped.
  size_t quiet = o.run.out().size();
  o.x.click(o.w, kStop.x, kStop.y);
  o.run.pump_for(2600);
  EXPECT_EQ(o.run.out().substr(quiet), "");

  // Refresh focuses its button; Return in the entry then refreshes and also activates it.
  o.x.click(o.w, kRefresh.x, kRefresh.y);
  ASSERT_TRUE(o.run.wait_out(block(), kStartMs, quiet));
  size_t before_return = o.run.out().size();
  o.x.click(o.w, kEntry.x, kEntry.y);
  o.x.key(XK_Return);
  ASSERT_TRUE(o.run.wait_out(block(), kStartMs, before_return));
  EXPECT_EQ(o.run.out().substr(before_return), block());
  size_t before_close = o.run.out().size();
  o.x.send_delete(o.w);
  expect_quiet_exit(o.run, before_close);
}

// Zoomed in twice over the example data, the graph lines end at the plot frame: nothing of
// them on the margins, the card or the window background.
TEST(ExampleData, ZoomedGraphLinesStayInsideThePlot) {
  StartedOlvix o;
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o));
  o.x.click(o.w, kExample.x, kExample.y);
  ASSERT_TRUE(o.run.wait_out("example: ok (8 samples, synthetic huge-page sequence)\n", kStartMs));
  o.x.move(o.w, kOutside.x, kOutside.y);
  ASSERT_TRUE(wait_rows(o.x, o.w, 8));
  // The plot frame of the graph at (20, 100, 920, 160): (76, 106) to (932, 234), in the axis
  // colour.
  const Rect plot{76, 106, 932 - 76 + 1, 234 - 106 + 1};
  const Rgb axis{150, 150, 150};
  ASSERT_TRUE(area_has(o.x, o.w, kGraphArea, kThpLine));
  for (Point p : {Point{76, 170}, Point{932, 170}, Point{500, 106}, Point{500, 234}})
    EXPECT_TRUE(o.x.pixel(o.w, p.x, p.y) == axis) << p.x << "," << p.y;
  EXPECT_FALSE(o.x.pixel(o.w, 75, 170) == axis);
  EXPECT_FALSE(o.x.pixel(o.w, 933, 170) == axis);
  for (Rgb line : {kThpLine, kAnonLine}) EXPECT_EQ(ink_outside(o.x, o.w, plot, line), 0);

  // Two "+": 6.4 items from 0.8, the last one (x 972) beyond the plot, then 5.12 items from
  // 1.44. The background right of the graph is not repainted, so ink left there by the
  // first zoom would stay.
  o.x.click(o.w, kGraph.x, kGraph.y);
  std::string before = area(o.x, o.w, kGraphArea);
  for (int zoom = 1; zoom <= 2; ++zoom) {
    o.x.key(XK_plus, true);
    o.x.move(o.w, kOutside.x, kOutside.y);
    ASSERT_TRUE(wait_area_changes(o.x, o.w, kGraphArea, before, kStartMs));
    o.run.pump_for(200);
    before = area(o.x, o.w, kGraphArea);
    for (Rgb line : {kThpLine, kAnonLine}) {
      EXPECT_EQ(ink_outside(o.x, o.w, plot, line), 0) << zoom;
      // After the first zoom the lines run on up to the frame's right side.
      if (zoom == 1) {
        EXPECT_TRUE(area_has(o.x, o.w, Rect{925, 107, 7, 127}, line));
      }
    }
  }
  EXPECT_EQ(o.run.err(), "");
}

// An Expose after another window covered olvix's is answered from the retained snapshot.
TEST(ExposeRestore, CoveredAreaComesBack) {
  StartedOlvix o;
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o));
  o.x.click(o.w, kStop.x, kStop.y);  // no more ticks: the frame stays as it is
  ASSERT_TRUE(o.run.wait_out("olvix: stopped after 1" + kStopSuffix, kStartMs));
  o.x.move(o.w, kOutside.x, kOutside.y);
  o.run.pump_for(200);
  const std::string table = area(o.x, o.w, kTableArea);
  Display* d = o.x.display();
  Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 300, 400, 150, 0, 0, 0);
  XSetWindowAttributes a;
  a.override_redirect = True;
  XChangeWindowAttributes(d, cover, CWOverrideRedirect, &a);
  XMapRaised(d, cover);
  XSync(d, False);
  ASSERT_TRUE(o.x.wait_viewable(cover, kStartMs));
  XDestroyWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(wait_area_equals(o.x, o.w, kTableArea, table, kStartMs));
  EXPECT_EQ(o.run.out(), block() + "olvix: stopped after 1" + kStopSuffix);
  EXPECT_EQ(o.run.err(), "");
}

// /proc/meminfo that disappears, and the commands without it.
TEST(Meminfo, VanishingFileStopsTheWatchAndSelftestFallsBack) {
  StartedOlvix o;
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o));
  o.x.move(o.w, kOutside.x, kOutside.y);
  ASSERT_EQ(unlink(o.k.meminfo.c_str()), 0);
  const std::string lost = "---\nolvix: lost /proc/meminfo; stopping\n";
  ASSERT_TRUE(o.run.wait_out(lost, kTickWaitMs));
  o.run.pump_for(2600);
  EXPECT_EQ(count_of(o.run.out(), "---\n"), count_of(o.run.out(), "---\n" + block()) + 1);
  EXPECT_EQ(o.run.out().substr(o.run.out().size() - lost.size()), lost);  // the ticks stopped

  size_t before = o.run.out().size();
  o.x.click(o.w, kSelftest.x, kSelftest.y);
  ASSERT_TRUE(o.run.wait_out("SELFTEST OK (mock)\n", kStartMs, before));
  EXPECT_EQ(o.run.out().substr(before),
            "olvix --selftest\n"
            "/proc/meminfo unreadable; using mock counters\n"
            "explicit huge pages (hugetlb pool, size 2048 kB):\n"
            "  total 8  free 5  used 3  reserved 1  surplus 0  (37.5% used) "
            "[###########...................]\n"
            "  Hugetlb memory: 16384 kB\n"
            "transparent huge pages (THP, 2 MiB pages mapped by the kernel):\n"
            "  AnonHugePages     4096 kB   ShmemHugePages        0 kB   FileHugePages     2048 kB\n"
            "  THP total: 6144 kB (6.0 MiB)\n" +
                std::string(kPoolsPresent) + "SELFTEST OK (mock)\n");
  before = o.run.out().size();
  o.x.click(o.w, kRefresh.x, kRefresh.y);
  ASSERT_TRUE(o.run.wait_out("\n", kStartMs, before));
  EXPECT_EQ(o.run.out().substr(before),
            "olvix: /proc/meminfo is not available; no huge-page data\n");
  EXPECT_EQ(o.run.err(), "");
}

// The ends before any window: version, a usage error, no display.
TEST(Startup, VersionUsageErrorAndNoDisplay) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    const char* out;
    const char* err_start;
  } cases[] = {
      {{"--version"}, {}, 0, "olvix 1.0.0\n", ""},
      {{"--no-such-option"}, {}, 2, "", "error: unknown option --no-such-option\n"},
      {{}, {{"DISPLAY", ""}}, 1, "", "olvix: cannot open display\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err_start);
    KernelFiles k;
    std::map<std::string, std::string> env = k.env();
    for (const auto& kv : c.env) env[kv.first] = kv.second;
    OlvixRun run(c.args, env);
    ASSERT_TRUE(run.wait_exit(kStartMs));
    EXPECT_EQ(run.exit_code(), c.status);
    EXPECT_EQ(run.out(), c.out);
    EXPECT_EQ(run.err().rfind(c.err_start, 0), 0u) << run.err();
    if (c.status != 2) {
      EXPECT_EQ(run.err(), c.err_start);
    }
  }
}

// The pools part with an empty pools folder and without one; the window's place and size
// by default, with --geometry and with --fullscreen.
TEST(Window, PoolsTitleGeometryAndFullscreen) {
  struct Case {
    Pools pools;
    const char* pools_text;
    std::vector<std::string> args;
    int x, y, width, height;
  } cases[] = {
      {Pools::kPresent, kPoolsPresent, {}, 20, 20, 960, 680},
      {Pools::kEmpty, kPoolsEmpty, {"--geometry", "1200x800"}, 20, 20, 1200, 800},
      {Pools::kMissing, kPoolsMissing, {"--fullscreen"}, 0, 0, 1278, 1022},
  };
  XClient x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pools_text);
    KernelFiles k(c.pools);
    OlvixRun run(c.args, k.env());
    Window w = wait_for_window(x, kButtonFace);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(run.wait_out("\n  THP total", kStartMs));
    run.pump_for(100);
    EXPECT_EQ(run.out(), block(c.pools_text));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x.display(), w, &a));
    EXPECT_EQ(a.x, c.x);
    EXPECT_EQ(a.y, c.y);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.border_width, 1);
    // The widgets keep their places; the window beyond the layout stays background.
    EXPECT_EQ(x.pixel(w, kRefresh.x - 40, kRefresh.y - 10), kButtonFace);
    if (c.width > 960) {
      EXPECT_EQ(x.pixel(w, 1100, 300), (Rgb{255, 255, 255}));
    }
    size_t before_close = run.out().size();
    x.send_delete(w);
    expect_quiet_exit(run, before_close);
  }
}

// Screenshots with and without a theme, taken after the example data: the layout's colours.
TEST(Screenshot, LayoutColoursWithAndWithoutTheme) {
  struct Case {
    const char* theme;
    Rgb background, table_bg, selection, painted;
  } cases[] = {
      {nullptr, {255, 255, 255}, {255, 255, 255}, {180, 205, 240}, kButtonFace},
      {"github-dark", {0x0d, 0x11, 0x17}, {0x16, 0x1b, 0x22}, {0x1f, 0x6f, 0xeb}, {0, 0, 0}},
  };
  XClient x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme ? c.theme : "no theme");
    KernelFiles k;
    const std::string png = k.dir.file("shots/olvix.png");
    std::vector<std::string> args = {"--screenshot", png};
    if (c.theme) args.insert(args.begin(), {"--theme", c.theme});
    OlvixRun run(args, k.env());
    Window w = x.find_window(kTitle, kStartMs);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(x.wait_viewable(w, kStartMs));
    x.click(w, kExample.x, kExample.y);  // well before the capture two seconds after start
    ASSERT_TRUE(run.wait_out("example: ok", kStartMs));
    x.move(w, kOutside.x, kOutside.y);
    ASSERT_TRUE(run.wait_exit(kStartMs));
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.err(), "screenshot written to " + png + "\n");

    rtest::DecodedPng img;
    std::string error;
    ASSERT_TRUE(read_screenshot(png, &img, &error)) << error;
    ASSERT_EQ(img.width, 960);
    ASSERT_EQ(img.height, 680);
    auto at = [&](int px, int py) { return png_pixel(img, px, py); };
    auto has = [&](Rect r, Rgb colour) {
      for (int py = r.y; py < r.y + r.h; ++py)
        for (int px = r.x; px < r.x + r.w; ++px)
          if (at(px, py) == colour) return true;
      return false;
    };
    EXPECT_EQ(at(kOutside.x, kOutside.y), c.background);
    EXPECT_EQ(at(500, 450), c.table_bg);   // below the eight rows
    EXPECT_EQ(at(930, 300), c.selection);  // the first row is selected
    Rgb face = at(kRefresh.x - 40, kRefresh.y - 10);
    if (c.theme)
      EXPECT_FALSE(face == c.background);  // a card, lighter than the background
    else
      EXPECT_EQ(face, kButtonFace);
    EXPECT_TRUE(has(kGraphArea, kThpLine));
    EXPECT_TRUE(has(kGraphArea, kAnonLine));
  }
}

// The service thread: CSV rows and the screenshot, the signals, no thread without options,
// and a log that cannot be opened.
TEST(Service, LoggingWithScreenshotEndsAfterFourRows) {
  KernelFiles k;
  const std::string csv = k.dir.file("logs/olvix.csv");
  const std::string png = k.dir.file("olvix.png");
  OlvixRun run({"--logging", csv, "--interval", "0.5", "--screenshot", png}, k.env());
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.err(), "screenshot written to " + png + "\n");
  EXPECT_EQ(run.out().rfind(block(), 0), 0u);  // a tick may come before the capture
  EXPECT_TRUE(rtest::file_exists(png));
  std::vector<std::string> lines = lines_of(csv);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], kCsvHeader);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(std::regex_match(lines[i], kSampleRow)) << lines[i];
  EXPECT_TRUE(std::regex_match(lines[5], kShutdownRow)) << lines[5];
}

TEST(Service, QuietScreenshotWritesNoMessage) {
  KernelFiles k;
  const std::string png = k.dir.file("quiet.png");
  OlvixRun run({"--quiet", "--screenshot", png}, k.env());
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.err(), "");
  EXPECT_TRUE(rtest::file_exists(png));
}

TEST(Service, SignalsEndALongWaitAtOnce) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    KernelFiles k;
    const std::string csv = k.dir.file("olvix.csv");
    OlvixRun run({"--logging", csv, "--interval", "100"}, k.env());
    ASSERT_TRUE(run.wait_out(block(), kStartMs));
    ASSERT_EQ(wait_lines(csv, 2, 5000), 2u);
    run.signal(sig);
    ASSERT_TRUE(run.wait_exit(1000));  // the wake pipe ends the 100 s wait at once
    EXPECT_EQ(run.exit_code(), 0);
    std::vector<std::string> lines = lines_of(csv);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(kShutdownRowEnd), std::string::npos);
    EXPECT_EQ(run.err(), "");
  }
}

// Closing the window while logging: the normal exit writes the shutdown row.
TEST(Service, CloseWhileLoggingWritesTheShutdownRow) {
  StartedOlvix o;
  const std::string csv = o.k.dir.file("olvix.csv");
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o, {"--logging", csv, "--interval", "100"}));
  wait_lines(csv, 2, 5000);
  o.x.send_delete(o.w);
  expect_quiet_exit(o.run, block().size());
  EXPECT_EQ(o.run.out(), block());
  std::vector<std::string> lines = lines_of(csv);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(",olvix,sample,"), std::string::npos);
  EXPECT_NE(lines[2].find(kShutdownRowEnd), std::string::npos);
}

// A stall of several intervals (the process stopped) gives one row, not a burst.
TEST(Service, StallCollapsesMissedIntervals) {
  KernelFiles k;
  const std::string csv = k.dir.file("olvix.csv");
  OlvixRun run({"--logging", csv, "--interval", "0.5"}, k.env());
  ASSERT_EQ(wait_lines(csv, 3, kStartMs), 3u);  // header, rows at 0 and 0.5 s
  run.signal(SIGSTOP);
  usleep(3000000);  // six intervals pass while stopped
  size_t before = lines_of(csv).size();
  run.signal(SIGCONT);
  ASSERT_EQ(wait_lines(csv, before + 1, kStartMs), before + 1);
  usleep(100000);
  run.signal(SIGINT);
  ASSERT_TRUE(run.wait_exit(kStartMs));
  std::vector<std::string> lines = lines_of(csv);
  ASSERT_EQ(lines.size(), before + 2);  // the one collapsed row and the shutdown row
  EXPECT_NE(lines.back().find(kShutdownRowEnd), std::string::npos);
}

TEST(Service, WithoutOptionsNoThreadAndDefaultSigterm) {
  KernelFiles k;
  OlvixRun run({}, k.env());
  ASSERT_TRUE(run.wait_out(block(), kStartMs));
  EXPECT_EQ(threads_of(run.pid()), 1);
  run.signal(SIGTERM);
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.term_signal(), SIGTERM);
}

TEST(Service, LogThatCannotBeOpenedEndsBeforeTheWindowShows) {
  KernelFiles k;
  const std::string csv = k.meminfo + "/olvix.csv";  // below a regular file
  XClient x;
  // Every window mapped on the screen meanwhile shows as a MapNotify on the root.
  Display* d = x.display();
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  OlvixRun run({"--logging", csv}, k.env());
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 2);
  EXPECT_EQ(run.err(), "error: cannot open logging file " + csv + ": Not a directory\n");
  EXPECT_EQ(run.out(), "");
  XSync(d, False);
  int mapped = 0;
  for (XEvent e; XPending(d);) {
    XNextEvent(d, &e);
    mapped += e.type == MapNotify;
  }
  EXPECT_EQ(mapped, 0);
}

}  // namespace
}  // namespace e2e
