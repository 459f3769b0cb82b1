// Whole themed frames of the olvix window drawn with the shared-memory transfers and without
// them, byte for byte: on a server with MIT-SHM, on one started without it and on one that
// cannot attach this machine's segments (its own IPC namespace, as a remote display is);
// and the segments, marked for removal from the start, gone when the program is killed.
#include <gtest/gtest.h>
// X headers after GoogleTest: they define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "olvix/shell.h"
#include "quelt/runtime/themes.h"
#include "quelt/runtime/x_errors.h"
#include "quelt/xf/retained_scene.h"
#include "quelt/xf/transfer_internal.h"
#include "tests/support/env.h"
#include "tests/support/olvix_window.h"
#include "tests/support/xvfb.h"

namespace {

// The olvix window on `display_name` with github-dark and the example data, drawn until the
// caches are warm.
void open_themed_shell(const char* display_name) {
  xf::retained_scene() = xf::RetainedScene();  // a child's copy of the parent's is not its own
  quelt_install_x_error_handler();
  ASSERT_TRUE(qtest::open_olvix_window(display_name)) << display_name;
  const QueltTheme* theme = quelt_theme_find("github-dark");
  ASSERT_NE(theme, nullptr);
  qtest::theme_olvix_window(theme);
  qtest::fill_olvix_window();
  draw_all();
}

// One full frame, read back plainly: the bytes of every row of the window.
std::string frame_over_last() {
  draw_all();
  XSync(g_display, False);
  XImage* img =
      XGetImage(g_display, g_window, 0, 0, kLayoutWidth, kLayoutHeight, AllPlanes, ZPixmap);
  EXPECT_NE(img, nullptr);
  if (!img) return {};
  std::string out;
  for (int y = 0; y < kLayoutHeight; ++y)
    out.append(img->data + static_cast<size_t>(y) * img->bytes_per_line, kLayoutWidth * 4);
  XDestroyImage(img);
  return out;
}

// The same over the cleared window.
std::string frame() {
  XClearWindow(g_display, g_window);
  return frame_over_last();
}

size_t bytes_differing(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// What a child drawing on another server reports.
struct ChildFrame {
  bool ok = false;
  bool shm_attached = true;
  unsigned long x_errors = 0;
  std::string pixels;
};

bool read_all(int fd, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Draws the themed frame on `display_name` in a child process (the shell's state is one per
// process) and brings it back.
ChildFrame frame_in_child(const std::string& display_name) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    open_themed_shell(display_name.c_str());
    std::string px = frame();
    const char attached = xf::shm_attached(g_display) ? 1 : 0;
    const unsigned long errors = quelt_x_error_count();
    const uint64_t size = px.size();
    if (write(fds[1], &attached, 1) != 1 ||
        write(fds[1], &errors, sizeof errors) != sizeof errors ||
        write(fds[1], &size, sizeof size) != sizeof size ||
        write(fds[1], px.data(), px.size()) != static_cast<ssize_t>(px.size()))
      _exit(1);
    _exit(0);  // no exit handlers: the parent's state is not ours to tear down
  }
  close(fds[1]);
  ChildFrame out;
  char attached = 1;
  uint64_t size = 0;
  if (read_all(fds[0], &attached, 1) && read_all(fds[0], &out.x_errors, sizeof out.x_errors) &&
      read_all(fds[0], &size, sizeof size)) {
    out.pixels.resize(size);
    out.ok = read_all(fds[0], &out.pixels[0], size);
  }
  out.shm_attached = attached != 0;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  out.ok = out.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

// The System V segments whose creator is `pid`, from /proc/sysvipc/shm: their modes.
std::vector<unsigned> segments_of(pid_t pid) {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // header
  std::vector<unsigned> modes;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long key, id, size, cpid;
    unsigned mode;
    f >> key >> id >> std::oct >> mode >> std::dec >> size >> cpid;
    if (f && cpid == pid) modes.push_back(mode);
  }
  return modes;
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!segments_of(pid).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ShmFrames : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    open_themed_shell(nullptr);
    with_shm_ = new std::string(frame());
  }
  static std::string* with_shm_;
};
std::string* ShmFrames::with_shm_ = nullptr;

TEST(ShmSwitch, QueltNoShmTurnsSharedMemoryOffWithOneOrOn) {
  struct Case {
    const char* value;  // null: unset
    bool allowed;
  } cases[] = {{nullptr, true}, {"1", false}, {"on", false}, {"0", true},
               {"ON", true},    {" 1", true}, {"yes", true}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    qtest::set_env("QUELT_NO_SHM", c.value);
    xf::no_shm() = xf::kShmUndecided;
    EXPECT_EQ(xf::shm_allowed(), c.allowed);
    // Decided once: a later change of the variable is not seen.
    qtest::set_env("QUELT_NO_SHM", c.allowed ? "1" : nullptr);
    EXPECT_EQ(xf::shm_allowed(), c.allowed);
  }
  qtest::set_env("QUELT_NO_SHM", nullptr);
  xf::no_shm() = xf::kShmAllowed;
}

TEST_F(ShmFrames, TheTestServerAttachesSegmentsMarkedForRemoval) {
  ASSERT_TRUE(xf::shm_attached(g_display));
  // One for the read-backs, one for the frame's own copy of the window.
  const std::vector<unsigned> modes = segments_of(getpid());
  ASSERT_EQ(modes.size(), 2u);
  for (unsigned mode : modes) {
    EXPECT_EQ(mode & 0777, 0600u);
    EXPECT_NE(mode & SHM_DEST, 0u) << "not marked for removal";
  }
}

// The semi-transparent card edges and shadows lie over pixels no widget paints: each repaint
// (every pointer motion, every tick) must compose them over what a cleared window shows, not
// over the last frame's, or they darken a little more with each one.
TEST_F(ShmFrames, RepaintsOverTheLastFrameShowTheFirstFrameAgain) {
  for (int mode : {xf::kShmAllowed, xf::kShmOff}) {
    SCOPED_TRACE(mode == xf::kShmAllowed ? "shared memory" : "plain transfers");
    xf::no_shm() = mode;
    const std::string first = frame();
    EXPECT_TRUE(first == *with_shm_) << "the first frame differs";
    for (int i = 1; i <= 3; ++i) {
      const std::string again = frame_over_last();
      EXPECT_EQ(bytes_differing(again, first), 0u) << "repaint " << i;
    }
  }
  xf::no_shm() = xf::kShmAllowed;
}

// The same with the pointer over the graph, whose read-out box the motion repaints.
TEST_F(ShmFrames, RepaintsWithTheReadOutShowTheFirstFrameAgain) {
  g_graph->on_motion(400, 180);
  const std::string first = frame();
  EXPECT_FALSE(first == *with_shm_) << "no read-out drawn";
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(bytes_differing(frame_over_last(), first), 0u) << "repaint " << i;
  g_graph->hover = false;
  EXPECT_TRUE(frame() == *with_shm_);
}

TEST_F(ShmFrames, PlainTransfersDrawTheSameBytes) {
  ASSERT_EQ(with_shm_->size(), static_cast<size_t>(kLayoutWidth) * kLayoutHeight * 4);
  const unsigned long errors = quelt_x_error_count();
  xf::no_shm() = xf::kShmOff;
  const std::string plain = frame();
  xf::no_shm() = xf::kShmAllowed;
  EXPECT_TRUE(plain == *with_shm_) << "the frames differ";
  EXPECT_TRUE(frame() == *with_shm_) << "the shared-memory frame changed";
  EXPECT_EQ(quelt_x_error_count(), errors);
}

TEST_F(ShmFrames, ServersThatCannotShareFallBackSilentlyToTheSameBytes) {
  struct Case {
    const char* what;
    qtest::XvfbOptions options;
  };
  qtest::XvfbOptions no_extension;
  no_extension.extra_args = {"-extension", "MIT-SHM"};
  qtest::XvfbOptions other_namespace;
  other_namespace.private_ipc = true;
  for (const Case& c :
       {Case{"without MIT-SHM", no_extension}, Case{"in its own IPC namespace", other_namespace}}) {
    SCOPED_TRACE(c.what);
    qtest::XvfbServer server;
    std::string err;
    ASSERT_TRUE(qtest::start_xvfb(&server, c.options, &err)) << err;
    ChildFrame got = frame_in_child(server.display);
    qtest::stop_xvfb(&server);
    ASSERT_TRUE(got.ok);
    EXPECT_FALSE(got.shm_attached);
    EXPECT_EQ(got.x_errors, 0u) << "the failed attach reached the error handler";
    EXPECT_TRUE(got.pixels == *with_shm_) << "the frames differ";
  }
}

TEST_F(ShmFrames, AKilledProgramLeavesNoSegment) {
  pid_t pid = fork();
  if (pid == 0) {
    open_themed_shell(nullptr);
    draw_all();
    XSync(g_display, False);
    if (!xf::shm_attached(g_display)) _exit(1);
    pause();
    _exit(0);
  }
  // Wait for the child's segment, then kill it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (segments_of(pid).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(segments_of(pid).empty()) << "the child made no segment";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(gone_within(pid, std::chrono::seconds(5)));
}

TEST_F(ShmFrames, ClosingTheDisplayLetsGoOfTheSegment) {
  // Last: the suite's display goes with it.
  ASSERT_FALSE(segments_of(getpid()).empty());
  XCloseDisplay(g_display);
  g_display = nullptr;
  EXPECT_TRUE(gone_within(getpid(), std::chrono::seconds(5)));
}

}  // namespace
