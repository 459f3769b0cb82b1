// The event queue of the Win32 Xlib layer: the window procedure that turns window messages
// into X events, the message pump, and the Xlib queue calls that drive it. The window
// procedure runs inside the pump (or inside Win32 calls that send messages), so the caller
// already holds g_mu; it never takes the lock itself.
#include "keys.h"

#include <windowsx.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

unsigned long g_serial = 0;
std::unordered_map<unsigned long, KeyText> g_key_text;

namespace {

// Threads waiting in WaitMessage for an event. WaitMessage returns only for a new message, so
// an event queued by another thread posts one to each of them.
std::vector<DWORD> g_waiters;

// The toolkit writes "\n" and expects exactly that in its output, its CSV log and its
// files, as on Linux: the C runtime's text mode would turn it into "\r\n". Every program
// of this layer takes its events from here, so this object is always linked in.
struct BinaryStdio {
  BinaryStdio() {
    _fmode = _O_BINARY;
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
} binary_stdio;

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
bool key_toggled(int vk) { return (GetKeyState(vk) & 1) != 0; }

Atom atom(const char* name) { return XInternAtom(g_display, name, False); }

void queue_protocol_message(Window id, Atom protocol, long time) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = id;
  e.xclient.message_type = atom("WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)protocol;
  e.xclient.data.l[1] = time;
  enqueue(e);
}

// The fields that key, button and motion events share, for client point p.
template <class E>
void fill_input(E& e, int type, Window id, POINT p) {
  e.type = type;
  e.window = id;
  e.root = 1;
  e.x = p.x;
  e.y = p.y;
  e.state = state_mask();
  e.time = GetTickCount();
  e.same_screen = True;
}

template <class E>
void fill_root(E& e, HWND hwnd, POINT p) {
  ClientToScreen(hwnd, &p);
  e.x_root = p.x;
  e.y_root = p.y;
}

// A button or wheel event at client point p; root coordinates only when `with_root`.
void queue_button(int type, Window id, HWND hwnd, POINT p, unsigned button, bool with_root) {
  XEvent e{};
  fill_input(e.xbutton, type, id, p);
  if (with_root) fill_root(e.xbutton, hwnd, p);
  e.xbutton.button = button;
  enqueue(e);
}

void queue_motion(Window id, HWND hwnd, POINT p) {
  XEvent e{};
  fill_input(e.xmotion, MotionNotify, id, p);
  fill_root(e.xmotion, hwnd, p);
  enqueue(e);
}

// The UTF-8 text the active layout gives the key of a down message; empty when none.
std::string key_text(WPARAM wparam, LPARAM lparam) {
  BYTE keys[256];
  if (!GetKeyboardState(keys)) return {};
  WCHAR wide[8];
  int n = ToUnicodeEx((UINT)wparam, (UINT)((lparam >> 16) & 0xFF), keys, wide, 7, 0,
                      GetKeyboardLayout(0));
  if (n <= 0) return {};
  char utf8[32];
  int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, 31, nullptr, nullptr);
  return m > 0 ? std::string(utf8, m) : std::string();
}

// Returns false for a key outside the table, which then goes to the default procedure.
bool handle_key(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, Window id) {
  KeySym sym = keysym_for_vk((unsigned)wparam, key_down(VK_SHIFT), key_toggled(VK_CAPITAL),
                             ((lparam >> 24) & 1) != 0);
  if (!sym) return false;
  bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  XEvent e{};
  fill_input(e.xkey, press ? KeyPress : KeyRelease, id, p);
  e.xkey.keycode = (unsigned)wparam;
  bool queued = g_display != nullptr;  // without a display the event is lost: record nothing
  enqueue(e);
  if (queued) {
    std::string text = press ? key_text(wparam, lparam) : std::string();
    key_text_record(e.xkey.serial, press ? &text : nullptr, sym);
  }
  return true;
}

long type_mask(int type) {
  switch (type) {
    case KeyPress: return KeyPressMask;
    case KeyRelease: return KeyReleaseMask;
    case ButtonPress: return ButtonPressMask;
    case ButtonRelease: return ButtonReleaseMask;
    case MotionNotify: return PointerMotionMask;
    case Expose: return ExposureMask;
    case ConfigureNotify: return StructureNotifyMask;
    default: return 0;
  }
}

using Match = std::function<bool(const XEvent&)>;

// Removes the first event of `q` that `match` accepts into *out; false when none does.
bool take_match(std::deque<XEvent>& q, XEvent* out, const Match& match) {
  auto it = std::find_if(q.begin(), q.end(), match);
  if (it == q.end()) return false;
  if (out) *out = *it;
  key_text_taken(*it);
  q.erase(it);
  return true;
}

// Drains messages, then removes the first queued event that `match` accepts.
Bool take_first(XEvent* out, const Match& match) {
  Lock lock(g_mu);
  pump_messages();
  return g_display && take_match(g_display->queue, out, match) ? True : False;
}

// Drains messages and runs `take` under the lock until it succeeds, waiting for a message
// between tries; false, at once, when there is no display, since nothing could ever arrive.
// The thread is a waiter from its last look at the queue, under the lock, until it looks again.
bool wait_for(const std::function<bool(std::deque<XEvent>&)>& take) {
  const DWORD me = GetCurrentThreadId();
  for (;;) {
    {
      Lock lock(g_mu);
      g_waiters.erase(std::remove(g_waiters.begin(), g_waiters.end(), me), g_waiters.end());
      pump_messages();
      if (!g_display) return false;
      if (take(g_display->queue)) return true;
      g_waiters.push_back(me);
    }
    WaitMessage();
  }
}

// The first event, waiting for one; removed from the queue unless `peek`.
int next_event(XEvent* out, bool peek) {
  const bool taken = wait_for([&](std::deque<XEvent>& q) {
    if (q.empty()) return false;
    if (out) *out = q.front();
    if (!peek) {
      key_text_taken(q.front());
      q.pop_front();
    }
    return true;
  });
  if (!taken && out) *out = XEvent{};
  return 0;
}

}  // namespace

unsigned state_mask() {
  unsigned s = 0;
  if (key_down(VK_SHIFT)) s |= ShiftMask;
  if (key_toggled(VK_CAPITAL)) s |= LockMask;
  if (key_down(VK_CONTROL)) s |= ControlMask;
  if (key_down(VK_MENU)) s |= Mod1Mask;
  if (key_down(VK_LBUTTON)) s |= Button1Mask;
  if (key_down(VK_MBUTTON)) s |= Button2Mask;
  if (key_down(VK_RBUTTON)) s |= Button3Mask;
  return s;
}

void enqueue(XEvent& event) {
  ++g_serial;
  event.xany.serial = g_serial;
  event.xany.send_event = False;
  event.xany.display = g_display;
  if (!g_display) return;
  g_display->queue.push_back(event);
  for (DWORD waiter : g_waiters)
    if (waiter != GetCurrentThreadId()) PostThreadMessageW(waiter, WM_NULL, 0, 0);
}

void drop_queued_events() {
  if (!g_display) return;
  for (const XEvent& e : g_display->queue) key_text_dropped(e);
  g_display->queue.clear();
}

void pump_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      queue_protocol_message(0, atom("WM_DELETE_WINDOW"), 0);
    } else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window id = (Window)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  // Null while the window is being created, before its id is stored.
  DrawableImpl* d = find_drawable(id);
  switch (message) {
    case kRunOnWindowThread: run_posted_work(lparam); return 0;
    case WM_DESTROY: return 0;
    case WM_SIZE: {
      int w = LOWORD(lparam), h = HIWORD(lparam);
      if (d && w && h && (w != d->width || h != d->height)) {
        resize_dib(*d, w, h);
        if (d->event_mask & StructureNotifyMask) {
          XEvent e{};
          e.xconfigure.type = ConfigureNotify;
          e.xconfigure.event = id;
          e.xconfigure.window = id;
          e.xconfigure.width = w;
          e.xconfigure.height = h;
          enqueue(e);
        }
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (d && d->hdc && dc) show_bitmap(*d, dc);
      EndPaint(hwnd, &ps);
      if (d && (d->event_mask & ExposureMask)) {
        XEvent e{};
        e.xexpose.type = Expose;
        e.xexpose.window = id;
        e.xexpose.x = ps.rcPaint.left;
        e.xexpose.y = ps.rcPaint.top;
        e.xexpose.width = std::max<int>(ps.rcPaint.right - ps.rcPaint.left, 0);
        e.xexpose.height = std::max<int>(ps.rcPaint.bottom - ps.rcPaint.top, 0);
        enqueue(e);
      }
      return 0;
    }
    case WM_CLOSE:
      // Closing is the application's answer to the protocol message; the window stays.
      queue_protocol_message(id, d && d->delete_atom ? d->delete_atom : atom("WM_DELETE_WINDOW"),
                             (long)GetTickCount());
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (handle_key(hwnd, message, wparam, lparam, id)) return 0;
      break;
    case WM_MOUSEMOVE:
      queue_motion(id, hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      unsigned button = message == WM_LBUTTONDOWN ? 1 : message == WM_MBUTTONDOWN ? 2 : 3;
      SetCapture(hwnd);
      queue_button(ButtonPress, id, hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, button,
                   true);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: {
      unsigned button = message == WM_LBUTTONUP ? 1 : message == WM_MBUTTONUP ? 2 : 3;
      // A drag with another button still down keeps the pointer.
      if (!(wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
      queue_button(ButtonRelease, id, hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)},
                   button, true);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(hwnd, &p);
      int delta = GET_WHEEL_DELTA_WPARAM(wparam);
      int size = std::abs(delta);
      int steps = size > 239 ? size / 120 : 1;
      unsigned button = delta > 0 ? 4 : 5;
      for (int i = 0; i < steps; ++i) {
        queue_button(ButtonPress, id, hwnd, p, button, false);
        queue_button(ButtonRelease, id, hwnd, p, button, false);
      }
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int XPending(Display*) {
  Lock lock(g_mu);
  pump_messages();
  return g_display ? (int)g_display->queue.size() : 0;
}

int XNextEvent(Display*, XEvent* out) { return next_event(out, false); }

int XPeekEvent(Display*, XEvent* out) { return next_event(out, true); }

Bool XCheckTypedEvent(Display*, int type, XEvent* out) {
  return take_first(out, [type](const XEvent& e) { return e.type == type; });
}

Bool XCheckMaskEvent(Display*, long mask, XEvent* out) {
  return take_first(out, [mask](const XEvent& e) { return (type_mask(e.type) & mask) != 0; });
}

int XSync(Display* display, Bool discard) {
  Lock lock(g_mu);
  pump_messages();
  if (discard) drop_queued_events();
  return XFlush(display);
}

// Waits for the first event of window `w` that `mask` selects; other events stay queued.
int XWindowEvent(Display*, Window w, long mask, XEvent* out) {
  const Match match = [w, mask](const XEvent& e) {
    return e.xany.window == w && (type_mask(e.type) & mask) != 0;
  };
  wait_for([&](std::deque<XEvent>& q) { return take_match(q, out, match); });
  return 0;
}
