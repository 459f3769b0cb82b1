// The live view's terminal side: ncurses set up on standard output, one poll over the keys and
// the stop signals between readings, each reading kept open through read_picture_kept (and the
// stall programs' map read beside it with --stalls), and the lines of live_screen drawn with
// ncurses, which sends only what changed.
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/utsname.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "olvix_stat/export/kept_reading.h"
#include "olvix_stat/live/live.h"
#include "olvix_stat/live/numa.h"
#include "olvix_stat/live/view.h"
#include "olvix_stat/report/visible.h"
#include "olvix_stat/read/processes.h"
#include "olvix_stat/read/source.h"
#include "olvix_stat/stalls/stall_metrics.h"
#include "olvix_stat/stop_signal.h"

namespace {

// The processes the view can list: every holder, not only the report's top ten.
constexpr int kLiveProcesses = 1000;

// The header's host name and kernel release: the root's own (a capture shows its machine's).
void machine_words(const std::string& root, bool utf8, LiveReading* r) {
  Source src;
  src.root = root;
  auto line = [&](const char* rel) {
    std::string t;
    if (read_file_text(src, rel, &t) != Value::State::known) return std::string();
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return visible(t, utf8);
  };
  r->host = line("proc/sys/kernel/hostname");
  r->release = line("proc/sys/kernel/osrelease");
  struct utsname u;
  if (root == "/" && uname(&u) == 0) {
    if (r->host.empty()) r->host = visible(u.nodename, utf8);
    if (r->release.empty()) r->release = visible(u.release, utf8);
  }
  if (r->host.empty()) r->host = visible(root, utf8);
  if (r->release.empty()) r->release = "-";
}

// The header's time: the reading's, local. OLVIX_STAT_LIVE_CLOCK replaces it with its own
// text; it exists for the tests' expected screens only.
std::string clock_text(int64_t unix_seconds, bool utf8) {
  if (const char* fixed = getenv("OLVIX_STAT_LIVE_CLOCK")) return visible(fixed, utf8);
  time_t t = (time_t)unix_seconds;
  struct tm tm;
  localtime_r(&t, &tm);
  char b[16];
  strftime(b, sizeof b, "%H:%M:%S", &tm);
  return b;
}

// What a fatal signal's handler writes back before the program dies: the terminal's own
// sequences to leave the alternate screen, show the cursor and end the keypad mode, and the
// modes the terminal had before, all set aside while nothing has gone wrong.
char g_restore[512];
size_t g_restore_len = 0;
struct termios g_modes;
int g_modes_fd = -1;

void on_fatal_signal(int sig) {
  if (g_restore_len) {
    ssize_t ignored = write(STDOUT_FILENO, g_restore, g_restore_len);
    (void)ignored;
  }
  if (g_modes_fd >= 0) tcsetattr(g_modes_fd, TCSADRAIN, &g_modes);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered once the handler returns: the usual death and its status
}

void restore_on_fatal_signals() {
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* seq = tigetstr(cap);
    if (!seq || seq == (const char*)-1) continue;
    size_t n = strlen(seq);
    if (g_restore_len + n > sizeof g_restore) break;
    memcpy(g_restore + g_restore_len, seq, n);
    g_restore_len += n;
  }
  struct sigaction sa = {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

struct Terminal {
  SCREEN* screen = nullptr;
  FILE* keys = stdin;
  bool colour = false;
  std::vector<ScreenLine> shown;  // the lines on the screen, of a shown_rows x shown_cols one
  int shown_rows = 0, shown_cols = 0;
  ~Terminal() { close(); }
  void close() {
    if (screen) {
      endwin();
      delscreen(screen);
      screen = nullptr;
      fflush(stdout);
    }
    g_restore_len = 0;  // the terminal is as it was: nothing to write back any more
    g_modes_fd = -1;
    if (keys != stdin) fclose(keys);
    keys = stdin;
  }
};

enum Pair : short { kTitle = 1, kGood, kBad, kWarn, kUsed, kReserved, kAvailable, kDim };

void start_colours() {
  start_color();
  use_default_colors();
  init_pair(kTitle, COLOR_CYAN, -1);
  init_pair(kGood, COLOR_GREEN, -1);
  init_pair(kBad, COLOR_RED, -1);
  init_pair(kWarn, COLOR_YELLOW, -1);
  init_pair(kUsed, COLOR_RED, -1);
  init_pair(kReserved, COLOR_YELLOW, -1);
  init_pair(kAvailable, COLOR_GREEN, -1);
  init_pair(kDim, COLOR_BLUE, -1);
}

attr_t attribute(Ink ink, bool colour) {
  switch (ink) {
    case Ink::header: return A_REVERSE | A_BOLD;
    case Ink::selected: return A_REVERSE;
    case Ink::title: return A_BOLD | (colour ? COLOR_PAIR(kTitle) : 0);
    case Ink::bad: return A_BOLD | (colour ? COLOR_PAIR(kBad) : 0);
    case Ink::good: return colour ? COLOR_PAIR(kGood) : A_NORMAL;
    case Ink::warn: return colour ? COLOR_PAIR(kWarn) : A_NORMAL;
    case Ink::used: return colour ? COLOR_PAIR(kUsed) : A_NORMAL;
    case Ink::reserved: return colour ? COLOR_PAIR(kReserved) : A_NORMAL;
    case Ink::available: return colour ? COLOR_PAIR(kAvailable) : A_NORMAL;
    case Ink::dim: return colour ? COLOR_PAIR(kDim) : A_NORMAL;
    case Ink::normal: break;
  }
  return A_NORMAL;
}

bool same_line(const ScreenLine& a, const ScreenLine& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].ink != b[i].ink || a[i].text != b[i].text) return false;
  return true;
}

// Only the lines that differ from the last screen of the same size are written again: ncurses
// sends the terminal only the difference anyway, and its character handling is the costly part.
void draw(Terminal& t, const LiveReading& r, const LiveSettings& s) {
  int rows = 0, cols = 0;
  getmaxyx(stdscr, rows, cols);
  std::vector<ScreenLine> lines = live_screen(r, s, cols, rows);
  if (rows != t.shown_rows || cols != t.shown_cols) {
    erase();
    t.shown.clear();
    t.shown_rows = rows;
    t.shown_cols = cols;
  }
  for (size_t y = 0; y < lines.size(); y++) {
    if (y < t.shown.size() && same_line(lines[y], t.shown[y])) continue;
    move((int)y, 0);
    clrtoeol();
    for (const Span& sp : lines[y]) {
      attrset(attribute(sp.ink, t.colour));
      addstr(sp.text.c_str());
    }
  }
  t.shown = std::move(lines);
  attrset(A_NORMAL);
  refresh();
}

int key_of(int ch) {
  switch (ch) {
    case KEY_UP: return kKeyUp;
    case KEY_DOWN: return kKeyDown;
    case KEY_ENTER: return kKeyEnter;
    default: return ch;
  }
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The stall programs attached for the view's life: detached however the view returns.
struct AttachedStalls {
  StallExport e;
  int64_t since_ms = 0;  // the last reading of their map
  ~AttachedStalls() { stop_stall_export(e); }
};

// The map's totals since the view started and the difference over the last refresh.
void read_stalls(AttachedStalls& a, LiveStalls* out) {
  out->wanted = a.e.wanted;
  out->alloc = a.e.alloc;
  if (!a.e.trace) {
    out->error = a.e.error;
    return;
  }
  StallReading now;
  if (!read_stall_trace(a.e.trace, &now, &out->error)) return;
  int64_t t = now_ms();
  out->last = reading_difference(now, out->total);
  out->last_seconds = (double)(t - a.since_ms) / 1000.0;
  out->have_last = true;
  out->total = std::move(now);
  a.since_ms = t;
}

int live_loop(const StatOptions& o, Terminal& term, bool utf8, AttachedStalls& stalls) {
  LiveSettings s;
  s.period = o.watch > 0 ? o.watch : 2;
  s.utf8 = utf8;
  s.scan = o.top > 0;
  LiveReading r;
  machine_words(o.root, utf8, &r);
  KeptReading kept;
  ReadOptions ro;
  ro.root = o.root;
  ro.top = o.top > 0 ? kLiveProcesses : 0;
  ProcessMemo memo;
  ro.process_memo = &memo;
  ro.pagetypeinfo = false;  // the view shows no compaction bound
  kept.processes.refresh_ns = (int64_t)(o.process_refresh * 1e9);
  ro.schedule = &kept.processes;
  bool first = true;
  auto read = [&] {
    const Picture& now = read_picture_kept(ro, &kept);
    if (!first) {
      r.prev = std::move(r.now);
      r.rates = compute_rates(r.prev, now);
      r.have_prev = true;
    }
    r.now = now;
    first = false;
    r.findings = find_findings(r.now, r.have_prev ? &r.rates : nullptr);
    r.clock = clock_text(r.now.time_unix, utf8);
    update_order(&s, r.now);
    if (s.detail_pid) r.detail = read_process_nodes(o.root, s.detail_pid);
    read_stalls(stalls, &r.stalls);
  };
  read();
  draw(term, r, s);
  int64_t next = now_ms() + (int64_t)std::llround(s.period * 1000);
  int stop_fd = stop_signal_fd();
  for (;;) {
    int64_t wait = s.paused ? -1 : std::max<int64_t>(0, next - now_ms());
    pollfd p[2] = {{fileno(term.keys), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int n = poll(p, stop_fd >= 0 ? 2 : 1, (int)wait);
    if (n < 0 && errno != EINTR) return 1;
    if (n > 0 && (p[1].revents & POLLIN)) return 0;
    // A terminal that went away (a closed ssh session without SIGHUP reaching us).
    if (n > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
    bool redraw = false;
    for (int ch; (ch = getch()) != ERR;) {
      if (ch == KEY_RESIZE) {
        redraw = true;
        continue;
      }
      switch (live_key(&s, key_of(ch), r)) {
        case KeyAction::none: break;
        case KeyAction::quit: return 0;
        case KeyAction::redraw: redraw = true; break;
        case KeyAction::read_now:
          next = now_ms();
          redraw = true;
          break;
        case KeyAction::read_detail:
          r.detail = read_process_nodes(o.root, s.detail_pid);
          redraw = true;
          break;
      }
    }
    if (!s.paused && now_ms() >= next) {
      read();
      int64_t period = (int64_t)std::llround(s.period * 1000);
      next += period;
      if (next <= now_ms()) next = now_ms() + period;  // late: no burst of readings
      redraw = true;
    }
    if (redraw) draw(term, r, s);
  }
}

}  // namespace

int run_live(const StatOptions& o) {
  if (!isatty(STDOUT_FILENO)) {
    fprintf(stderr,
            "olvix-stat: --live draws on a terminal and standard output is not one "
            "(--watch S writes reports to a pipe or file)\n");
    return 2;
  }
  setlocale(LC_ALL, "");
  bool utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  stop_signal_fd();
  stop_on_hangup();
  // The keys come from the terminal even when standard input is redirected.
  FILE* keys = stdin;
  if (!isatty(STDIN_FILENO) && !(keys = fopen("/dev/tty", "re"))) {
    fprintf(stderr, "olvix-stat: --live reads its keys from the terminal and has none: %s\n",
            strerror(errno));
    return 2;
  }
  // Attached before the terminal is set up, nothing written: the section says why when not.
  AttachedStalls stalls;
  stalls.e = attach_stalls(o);
  stalls.since_ms = now_ms();
  if (tcgetattr(fileno(keys), &g_modes) == 0) g_modes_fd = fileno(keys);
  Terminal term;
  term.keys = keys;
  term.screen = newterm(nullptr, stdout, keys);
  if (!term.screen) {
    const char* t = getenv("TERM");
    fprintf(stderr, "olvix-stat: --live cannot drive the terminal type '%s'\n",
            visible(t ? t : "", false).c_str());
    return 2;
  }
  cbreak();  // Ctrl-C stays SIGINT
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(50);
  curs_set(0);
  const char* no_colour = getenv("NO_COLOR");
  term.colour = has_colors() && !(no_colour && *no_colour);
  if (term.colour) start_colours();
  restore_on_fatal_signals();
  int status = 0;
  std::string error;
  try {
    status = live_loop(o, term, utf8, stalls);
  } catch (const std::exception& e) {
    error = e.what();
    status = 1;
  }
  term.close();
  if (status == 1)
    fprintf(stderr, "olvix-stat: --live ended: %s\n",
            error.empty() ? strerror(errno) : error.c_str());
  return status;
}
