// olvix end to end when its surroundings fail: a full file system and the file size limit
// under the CSV log and the screenshot, output pipes whose reader exits, X errors, the X
// server going away, and the window closed while the screenshot is due.
#include <gtest/gtest.h>
// X headers after GoogleTest: they define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_common.h"
#include "tests/e2e/kernel_fixture.h"
#include "tests/support/started_olvix.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/xvfb.h"

namespace e2e {
namespace {

// A tmpfs of `kib` KiB, mounted in the test process's own mount namespace (so nothing of it
// is seen outside, and it goes when the process ends) and unmounted at the end of the scope.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int kib) {
    static const bool own_namespace =
        unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const std::string options = "size=" + std::to_string(kib) + "k";
    mounted_ =
        own_namespace && mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Fills what is left with one file; true when the file system then reports no space.
  bool fill() {
    int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::string page(4096, 'f');
    ssize_t n;
    while ((n = write(fd, page.data(), page.size())) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }
  void unfill() { unlink(file("filler").c_str()); }

 private:
  qtest::TempDir dir_;
  bool mounted_ = false;
};

// Runs olvix with this limit on the size of the files it writes.
std::function<void()> file_size_limit(rlim_t bytes) {
  return [bytes] {
    struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
}

// A CSV log holding only whole lines: the header, sample rows, at most one shutdown row and
// that last. Returns the number of sample rows after the first `skip` lines.
size_t whole_rows(const std::string& bytes, size_t skip = 1) {
  EXPECT_EQ(bytes.empty() ? '\n' : bytes.back(), '\n') << "a line is cut off";
  const std::vector<std::string> lines = split_lines(bytes);
  if (lines.empty()) return 0;
  EXPECT_EQ(lines[0], kCsvHeader);
  size_t samples = 0;
  for (size_t i = skip; i < lines.size(); ++i) {
    if (std::regex_match(lines[i], kShutdownRow))
      EXPECT_EQ(i, lines.size() - 1) << "rows after the shutdown row";
    else if (std::regex_match(lines[i], kSampleRow))
      ++samples;
    else
      ADD_FAILURE() << "not a row: " << lines[i];
  }
  return samples;
}

// The log on a full tmpfs: the row that would cross into a new page is cut off again, the
// failure is told once, olvix goes on, and once there is space again the rows come back one
// per interval (no burst of the missed ones).
TEST(FullDisk, LogRowsAreWholeOrNotThereAndComeBack) {
  SmallTmpfs fs(12);
  ASSERT_TRUE(fs.mounted());
  KernelFiles k;
  const std::string csv = fs.file("olvix.csv");
  // An earlier run's log, 34 bytes short of a page: the next row needs a page more.
  std::string old = std::string(kCsvHeader) + "\n";
  for (int i = 0; i < 100; ++i) old += "2026-01-01T00:00:00Z,olvix,sample,1,2,3\n";
  ASSERT_EQ(4096 - old.size(), 34u);
  ASSERT_TRUE(qtest::write_file(csv, old));
  ASSERT_TRUE(fs.fill());

  OlvixRun run({"--logging", csv, "--interval", "0.3"}, k.env());
  const std::string error =
      "error: cannot write logging file " + csv + ": No space left on device\n";
  ASSERT_TRUE(run.wait_err(error, kStartMs)) << run.err();
  ASSERT_TRUE(run.wait_out("---\n" + block(), kTickWaitMs));  // the watch goes on
  EXPECT_EQ(run.err(), error);  // once, though a row failed every 0.3 s meanwhile
  EXPECT_EQ(rtest::read_file(csv), old);

  fs.unfill();
  ASSERT_TRUE(wait_size(csv, old.size(), kStartMs));
  run.pump_for(100);
  EXPECT_EQ(rtest::read_file(csv).size(), old.size() + kSampleRowSize);  // one row, not a burst
  ASSERT_TRUE(wait_size(csv, old.size() + kSampleRowSize, kStartMs));    // the next interval's
  run.signal(SIGINT);
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.err(), error);
  const std::string bytes = rtest::read_file(csv);
  ASSERT_EQ(bytes.compare(0, old.size(), old), 0);
  EXPECT_GE(whole_rows(bytes, 101), 2u);
  EXPECT_NE(bytes.rfind(kShutdownRowEnd + "\n"), std::string::npos);
}

// The file size limit: SIGXFSZ does not end olvix, a row that does not fit is cut off, and
// the shorter shutdown row still goes in.
TEST(FullDisk, LogAtTheFileSizeLimit) {
  KernelFiles k;
  const std::string csv = k.dir.file("olvix.csv");
  // The header and two sample rows fit, a third does not, the shutdown row (39 bytes) does.
  const size_t limit = std::strlen(kCsvHeader) + 1 + 2 * kSampleRowSize + 45;
  OlvixRun run({"--logging", csv, "--interval", "0.3"}, k.env(), file_size_limit(limit));
  const std::string error = "error: cannot write logging file " + csv + ": File too large\n";
  ASSERT_TRUE(run.wait_err(error, kStartMs)) << run.err();
  run.pump_for(1000);
  EXPECT_FALSE(run.exited()) << run.status();
  EXPECT_EQ(whole_rows(rtest::read_file(csv)), 2u);
  run.signal(SIGINT);
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.err(), error);
  const std::string bytes = rtest::read_file(csv);
  EXPECT_EQ(whole_rows(bytes), 2u);
  EXPECT_LE(bytes.size(), limit);
  EXPECT_NE(bytes.rfind(kShutdownRowEnd + "\n"), std::string::npos);
}

// A screenshot that does not fit: the reason, status 1, and no cut-off PNG left behind.
TEST(FullDisk, ScreenshotThatDoesNotFitLeavesNoFile) {
  for (bool tmpfs : {true, false}) {
    SCOPED_TRACE(tmpfs ? "full tmpfs" : "file size limit");
    SmallTmpfs fs(64);
    KernelFiles k;
    ASSERT_TRUE(!tmpfs || fs.mounted());
    const std::string png = tmpfs ? fs.file("olvix.png") : k.dir.file("olvix.png");
    OlvixRun run({"--screenshot", png}, k.env(),
                 tmpfs ? std::function<void()>() : file_size_limit(1000));
    ASSERT_TRUE(run.wait_exit(kStartMs));
    EXPECT_EQ(run.exit_code(), 1);
    EXPECT_EQ(run.err(), "error: cannot write screenshot " + png + ": " +
                             (tmpfs ? "No space left on device" : "File too large") + "\n");
    EXPECT_FALSE(rtest::file_exists(png));
  }
}

// The reader of standard output exits: no more text, but the window, the log and the
// commands go on, and the close request still ends olvix with status 0.
TEST(ClosedPipe, StandardOutputGoneTheRestGoesOn) {
  StartedOlvix o;
  const std::string csv = o.k.dir.file("olvix.csv");
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o, {"--logging", csv, "--interval", "0.5"}));
  o.run.close_out();
  // Two ticks, each a block written into the closed pipe, each a new status line.
  for (int tick = 0; tick < 2; ++tick) {
    const std::string status = area(o.x, o.w, kStatusArea);
    EXPECT_TRUE(wait_area_changes(o.x, o.w, kStatusArea, status, kStartMs));
  }
  const size_t rows = whole_rows(rtest::read_file(csv));
  EXPECT_GE(rows, 4u);
  const std::string graph = area(o.x, o.w, kGraphArea);
  o.x.click(o.w, kExample.x, kExample.y);
  o.x.move(o.w, kOutside.x, kOutside.y);
  EXPECT_TRUE(wait_area_changes(o.x, o.w, kGraphArea, graph, kStartMs));
  EXPECT_FALSE(o.run.exited()) << o.run.status();
  EXPECT_TRUE(wait_size(csv, rtest::read_file(csv).size(), kStartMs));
  EXPECT_GT(whole_rows(rtest::read_file(csv)), rows);
  o.x.send_delete(o.w);
  ASSERT_TRUE(o.run.wait_exit(kStartMs));
  EXPECT_EQ(o.run.exit_code(), 0);
  EXPECT_EQ(o.run.err(), "");
  EXPECT_NE(rtest::read_file(csv).rfind(kShutdownRowEnd + "\n"), std::string::npos);
}

// The reader of standard error exits: the screenshot message goes nowhere, the status stays 0.
TEST(ClosedPipe, StandardErrorGoneScreenshotStillEndsWell) {
  KernelFiles k;
  const std::string png = k.dir.file("olvix.png");
  OlvixRun run({"--screenshot", png}, k.env());
  run.close_err();
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0) << run.term_signal();
  EXPECT_TRUE(rtest::file_exists(png));
}

// olvix's window destroyed by another client: every frame's requests fail. Each failure is
// one line naming the error, the request and the resource, ten lines a second at most, and
// olvix goes on.
TEST(XErrors, FailingRequestsAreToldTenLinesASecond) {
  StartedOlvix o;
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o));
  EXPECT_EQ(o.run.err(), "");
  XDestroyWindow(o.x.display(), o.w);
  XSync(o.x.display(), False);
  const auto destroyed = std::chrono::steady_clock::now();
  const std::regex line("error: X error Bad[A-Za-z]+, request \\d+\\.\\d+, resource 0x[0-9a-f]+");
  std::ostringstream window_id;
  window_id << "resource 0x" << std::hex << o.w << "\n";
  // Every frame sends hundreds of failing requests. A loaded machine may spread one frame's
  // errors over more than one second, so the bound is ten lines per second begun since the
  // window went away, and each tick still tells at least one.
  size_t before = 0;
  for (size_t tick = 1; tick <= 2; ++tick) {
    SCOPED_TRACE(tick);
    ASSERT_TRUE(o.run.wait_count("---\n" + block(), tick, kTickWaitMs));
    o.run.pump_for(500);  // the frame's errors come back
    const size_t lines = count_of(o.run.err(), "\n");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - destroyed).count();
    EXPECT_GE(lines, before + 1) << o.run.err();
    EXPECT_LE(lines, 10 * (static_cast<size_t>(seconds) + 1)) << o.run.err();
    before = lines;
  }
  for (const std::string& l : split_lines(o.run.err())) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_NE(o.run.err().find(window_id.str()), std::string::npos) << o.run.err();
  EXPECT_FALSE(o.run.exited());
  o.run.signal(SIGTERM);
  ASSERT_TRUE(o.run.wait_exit(kStartMs));
}

// The X server goes away: the X library's message, status 1, and the log ends in the
// shutdown row with nothing cut off; themed, with the shared-memory images held, as well.
class XServerGone : public testing::TestWithParam<const char*> {};

TEST_P(XServerGone, ShutdownRowAndStatusOne) {
  qtest::XvfbServer server;
  std::string why;
  ASSERT_TRUE(qtest::start_xvfb(&server, "1280x1024x24", &why)) << why;
  KernelFiles k;
  const std::string csv = k.dir.file("olvix.csv");
  std::map<std::string, std::string> env = k.env();
  env["DISPLAY"] = server.display;
  std::vector<std::string> args = {"--logging", csv, "--interval", "0.2"};
  if (*GetParam()) args.insert(args.end(), {"--theme", GetParam()});
  OlvixRun run(args, env);
  ASSERT_TRUE(run.wait_out(block(), kStartMs));
  ASSERT_TRUE(wait_size(csv, std::strlen(kCsvHeader) + 1 + kSampleRowSize, kStartMs));
  const std::string display = server.display;
  kill(server.pid, SIGKILL);
  qtest::stop_xvfb(&server);
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 1);
  // Xlib's own words ("X connection to :N broken ...", or "XIO: ... on X server ":N" ...").
  EXPECT_EQ(run.err().rfind("X", 0), 0u) << run.err();
  EXPECT_NE(run.err().find(display), std::string::npos) << run.err();
  const std::string bytes = rtest::read_file(csv);
  EXPECT_GE(whole_rows(bytes), 1u);
  EXPECT_EQ(bytes.substr(bytes.rfind('\n', bytes.size() - 2) + 1).find(kShutdownRowEnd + "\n"), 20u)
      << bytes;
}
INSTANTIATE_TEST_SUITE_P(Themes, XServerGone, testing::Values("", "github-dark"));

// The close request at many moments around the screenshot two seconds after start: olvix
// always ends with status 0, either before the capture (no file, no message) or after it
// (the file and its message), and no thread touches the closed display.
TEST(CloseAroundScreenshot, EndsCleanlyAtEveryMoment) {
  XClient x;
  for (int at_ms = 1600; at_ms <= 2500; at_ms += 60) {
    SCOPED_TRACE(at_ms);
    KernelFiles k;
    const std::string png = k.dir.file("olvix.png");
    const auto start = std::chrono::steady_clock::now();
    OlvixRun run({"--screenshot", png}, k.env());
    Window w = x.find_window(kTitle, kStartMs);
    ASSERT_NE(w, 0u);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(at_ms));
    x.send_delete(w);
    ASSERT_TRUE(run.wait_exit(kStartMs));
    EXPECT_EQ(run.exit_code(), 0) << run.err();
    if (rtest::file_exists(png))
      EXPECT_EQ(run.err(), "screenshot written to " + png + "\n");
    else
      EXPECT_EQ(run.err(), "");
  }
}

}  // namespace
}  // namespace e2e
