// The display record, the drawable table with its DIB sections, the one lock, the window
// and pixmap calls, the screen accessors and XFlush. Drawing only ever goes into the bitmaps;
// a native window shows its bitmap when mapped, on WM_PAINT and on every flush.
#include "x11_win32/internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::recursive_mutex g_mu;
Display* quelt_win32::g_display = nullptr;
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;

namespace {

XErrorHandler g_error_handler = nullptr;

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// Outer window size for a client area of w x h.
SIZE outer_size(unsigned w, unsigned h) {
  RECT r{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  AdjustWindowRect(&r, kWindowStyle, FALSE);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

XID append_drawable(std::unique_ptr<DrawableImpl> d) {
  g_drawables.push_back(std::move(d));
  return static_cast<XID>(g_drawables.size());
}

// A window entry that has a native window, or null.
DrawableImpl* find_native(Window w) {
  DrawableImpl* d = find_drawable(w);
  return d && d->hwnd ? d : nullptr;
}

// The entry of a native window, found through the id in its user data, or null.
DrawableImpl* native_entry(HWND hwnd) {
  DrawableImpl* d = find_drawable(static_cast<XID>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
  return d && d->hwnd == hwnd ? d : nullptr;
}

// Shows a window's bitmap on the screen.
void show_on_screen(const DrawableImpl& d) {
  if (HDC wdc = GetDC(d.hwnd)) {
    show_bitmap(d, wdc);
    ReleaseDC(d.hwnd, wdc);
  }
}

}  // namespace

DrawableImpl* find_drawable(XID id) {
  if (id == 0 || id > g_drawables.size()) return nullptr;
  return g_drawables[id - 1].get();
}

DrawableImpl* find_drawable_dc(XID id) {
  DrawableImpl* d = find_drawable(id);
  return d && d->hdc ? d : nullptr;
}

bool make_dib(DrawableImpl& d, unsigned w, unsigned h) {
  if (!valid_size(w, h)) return false;
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(w);
  info.bmiHeader.biHeight = -static_cast<LONG>(h);  // rows from top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    return false;
  }
  HDC hdc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!hdc) {
    DeleteObject(bitmap);
    return false;
  }
  SelectObject(hdc, bitmap);
  d.bitmap = bitmap;
  d.bits = static_cast<uint32_t*>(bits);
  d.hdc = hdc;
  d.width = static_cast<int>(w);
  d.height = static_cast<int>(h);
  return true;
}

void fill_pixels(DrawableImpl& d, uint32_t value) {
  if (!d.bits) return;
  GdiFlush();
  std::fill(d.bits, d.bits + static_cast<size_t>(d.width) * d.height, value);
}

void release_bitmap(DrawableImpl& d) {
  if (d.hdc) DeleteDC(d.hdc);
  if (d.bitmap) DeleteObject(d.bitmap);
  d.hdc = nullptr;
  d.bitmap = nullptr;
  d.bits = nullptr;
  d.width = 0;
  d.height = 0;
}

void resize_dib(DrawableImpl& d, unsigned w, unsigned h) {
  if (!valid_size(w, h) || (static_cast<int>(w) == d.width && static_cast<int>(h) == d.height))
    return;
  DrawableImpl fresh;
  if (!make_dib(fresh, w, h)) return;
  fill_pixels(fresh, static_cast<uint32_t>(d.background));
  if (d.bits) {
    GdiFlush();
    const int rows = std::min(d.height, fresh.height);
    const int cols = std::min(d.width, fresh.width);
    for (int y = 0; y < rows; ++y) std::memcpy(fresh.row(y), d.row(y), cols * sizeof(uint32_t));
  }
  release_bitmap(d);
  d.hdc = fresh.hdc;
  d.bitmap = fresh.bitmap;
  d.bits = fresh.bits;
  d.width = fresh.width;
  d.height = fresh.height;
}

void show_bitmap(const DrawableImpl& d, HDC target) {
  if (d.hdc) BitBlt(target, 0, 0, d.width, d.height, d.hdc, 0, 0, SRCCOPY);
}

void on_window_thread(HWND hwnd, std::function<void()> work) {
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    work();
    return;
  }
  auto* posted = new std::function<void()>(std::move(work));
  if (!PostMessageW(hwnd, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void run_posted_work(LPARAM work) {
  std::unique_ptr<std::function<void()>> run(reinterpret_cast<std::function<void()>*>(work));
  (*run)();
}

// ---- Display, threads, requests --------------------------------------------------------------

Status XInitThreads(void) {
  Lock lock(g_mu);
  return 1;
}

void XLockDisplay(Display*) { g_mu.lock(); }
void XUnlockDisplay(Display*) { g_mu.unlock(); }

Display* XOpenDisplay(const char*) {
  Lock lock(g_mu);
  if (g_display) return g_display;
  g_display = new _XDisplay();
  Visual& v = g_display->visual;
  v.ext_data = nullptr;
  v.visualid = 33;
  v.c_class = TrueColor;
  v.red_mask = 0xFF0000;
  v.green_mask = 0xFF00;
  v.blue_mask = 0xFF;
  v.bits_per_rgb = 8;
  v.map_entries = 256;

  auto root = std::make_unique<DrawableImpl>();
  root->is_root = true;
  root->depth = 32;
  make_dib(*root, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  append_drawable(std::move(root));

  WNDCLASSEXW wc;
  std::memset(&wc, 0, sizeof wc);
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // fails harmlessly when a previous display registered it

  g_display->default_gc = XCreateGC(g_display, 1, 0, nullptr);
  return g_display;
}

int XCloseDisplay(Display*) {
  Lock lock(g_mu);
  if (!g_display) return 0;
  for (auto& d : g_drawables) {
    if (!d) continue;
    if (HWND hwnd = d->hwnd) {
      // The ids start again with the next display: the window must not find an entry.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      on_window_thread(hwnd, [hwnd] { DestroyWindow(hwnd); });
    }
    d->hwnd = nullptr;
    release_bitmap(*d);
  }
  g_drawables.clear();
  free_all_fonts();
  free_all_gcs();
  drop_queued_events();
  delete g_display;
  g_display = nullptr;
  return 0;
}

int XFlush(Display*) {
  Lock lock(g_mu);
  if (g_display) g_display->request++;
  for (auto& d : g_drawables) {
    if (!d || !d->is_window || !d->mapped || !d->hwnd || !d->hdc) continue;
    show_on_screen(*d);
  }
  GdiFlush();
  return 0;
}

unsigned long XNextRequest(Display* display) {
  Lock lock(g_mu);
  if (!display) return 0;
  return static_cast<unsigned long>(++display->request);
}

Bool XQueryExtension(Display*, const char*, int* major_opcode, int* first_event, int* first_error) {
  Lock lock(g_mu);
  if (major_opcode) *major_opcode = 0;
  if (first_event) *first_event = 0;
  if (first_error) *first_error = 0;
  return False;
}

int XFree(void* data) {
  Lock lock(g_mu);
  std::free(data);
  return 1;
}

// No request of this layer fails asynchronously, so the handler is kept but never called.
XErrorHandler XSetErrorHandler(XErrorHandler handler) {
  Lock lock(g_mu);
  XErrorHandler previous = g_error_handler;
  g_error_handler = handler;
  return previous;
}

// ---- Screen accessors --------------------------------------------------------------------------

int QueltXDefaultScreen(Display*) {
  Lock lock(g_mu);
  return 0;
}
Window QueltXRootWindow(Display*, int) {
  Lock lock(g_mu);
  return 1;
}
unsigned long QueltXBlackPixel(Display*, int) {
  Lock lock(g_mu);
  return 0;
}
unsigned long QueltXWhitePixel(Display*, int) {
  Lock lock(g_mu);
  return 0xFFFFFF;
}
int QueltXDefaultDepth(Display*, int) {
  Lock lock(g_mu);
  return 32;
}
Visual* QueltXDefaultVisual(Display* display, int) {
  Lock lock(g_mu);
  return display ? &display->visual : nullptr;
}
GC QueltXDefaultGC(Display* display, int) {
  Lock lock(g_mu);
  return display ? display->default_gc : nullptr;
}
Colormap QueltXDefaultColormap(Display*, int) {
  Lock lock(g_mu);
  return 1;
}
int QueltXDisplayWidth(Display*, int) {
  Lock lock(g_mu);
  return GetSystemMetrics(SM_CXSCREEN);
}
int QueltXDisplayHeight(Display*, int) {
  Lock lock(g_mu);
  return GetSystemMetrics(SM_CYSCREEN);
}

// ---- Windows ----------------------------------------------------------------------------------

Window XCreateSimpleWindow(Display* display, Window, int x, int y, unsigned int width,
                           unsigned int height, unsigned int, unsigned long,
                           unsigned long background) {
  Lock lock(g_mu);
  if (!display) XOpenDisplay(nullptr);
  auto d = std::make_unique<DrawableImpl>();
  d->is_window = true;
  d->depth = 32;
  d->background = background;
  if (!make_dib(*d, width, height)) return 0;
  fill_pixels(*d, static_cast<uint32_t>(background));

  const SIZE outer = outer_size(width, height);
  HWND hwnd = CreateWindowExW(0, kWindowClass, L"Quelt", kWindowStyle, x, y, outer.cx, outer.cy,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) {
    release_bitmap(*d);
    return 0;
  }
  d->hwnd = hwnd;
  const XID id = append_drawable(std::move(d));
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(id));
  return id;
}

int XDestroyWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d) return 0;
  if (HWND hwnd = d->hwnd) on_window_thread(hwnd, [hwnd] { DestroyWindow(hwnd); });
  d->hwnd = nullptr;
  d->mapped = false;
  return 1;
}

int XMapWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* d = find_native(w);
  if (!d) return 0;
  d->mapped = true;
  const HWND hwnd = d->hwnd;
  on_window_thread(hwnd, [hwnd] {
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    if (const DrawableImpl* shown = native_entry(hwnd)) show_on_screen(*shown);
  });
  return 1;
}

int XUnmapWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* d = find_native(w);
  if (!d) return 0;
  d->mapped = false;
  const HWND hwnd = d->hwnd;
  on_window_thread(hwnd, [hwnd] { ShowWindow(hwnd, SW_HIDE); });
  return 1;
}

int XStoreName(Display*, Window w, const char* name) {
  Lock lock(g_mu);
  if (DrawableImpl* d = find_native(w)) {
    const HWND hwnd = d->hwnd;
    on_window_thread(hwnd, [hwnd, title = widen(name)] { SetWindowTextW(hwnd, title.c_str()); });
  }
  return 1;
}

int XSelectInput(Display*, Window w, long event_mask) {
  Lock lock(g_mu);
  if (DrawableImpl* d = find_drawable(w)) d->event_mask = event_mask;
  return 1;
}

Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (d && protocols && count > 0) d->delete_atom = protocols[0];
  return 1;
}

void XSetWMNormalHints(Display*, Window, XSizeHints*) { Lock lock(g_mu); }

Status XGetWindowAttributes(Display* display, Window w, XWindowAttributes* attributes) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d || !attributes) return 0;
  std::memset(attributes, 0, sizeof *attributes);
  if (d->hwnd) {
    RECT r;
    if (GetWindowRect(d->hwnd, &r)) {
      attributes->x = r.left;
      attributes->y = r.top;
    }
  }
  attributes->width = d->width;
  attributes->height = d->height;
  attributes->depth = d->depth;
  Display* dpy = display ? display : g_display;
  attributes->visual = dpy ? &dpy->visual : nullptr;
  attributes->root = 1;
  attributes->colormap = 1;
  attributes->map_state = d->mapped ? IsViewable : IsUnmapped;
  attributes->all_event_masks = d->event_mask;
  attributes->your_event_mask = d->event_mask;
  return 1;
}

Status XGetGeometry(Display*, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                    unsigned int* height, unsigned int* border_width, unsigned int* depth) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(drawable);
  if (!d) return 0;
  if (root) *root = 1;
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = static_cast<unsigned>(d->width);
  if (height) *height = static_cast<unsigned>(d->height);
  if (border_width) *border_width = 0;
  if (depth) *depth = static_cast<unsigned>(d->depth);
  return 1;
}

int XClearWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d || !d->bits) return 0;
  fill_pixels(*d, static_cast<uint32_t>(d->background));
  return 1;
}

int XClearArea(Display*, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d || !d->bits) return 0;
  const long long left = std::max(x, 0);
  const long long top = std::max(y, 0);
  const long long right = std::min<long long>(static_cast<long long>(x) + width, d->width);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + height, d->height);
  if (left < right && top < bottom) {
    GdiFlush();
    const uint32_t value = static_cast<uint32_t>(d->background);
    for (long long row = top; row < bottom; ++row)
      std::fill(d->row(static_cast<int>(row)) + left, d->row(static_cast<int>(row)) + right, value);
  }
  if (exposures) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xexpose.type = Expose;
    ev.xexpose.window = w;
    ev.xexpose.x = x;
    ev.xexpose.y = y;
    ev.xexpose.width = static_cast<int>(width);
    ev.xexpose.height = static_cast<int>(height);
    enqueue(ev);
  }
  return 1;
}

int XResizeWindow(Display*, Window w, unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  DrawableImpl* d = find_native(w);
  if (!d || !valid_size(width, height)) return 0;
  const HWND hwnd = d->hwnd;
  on_window_thread(hwnd, [hwnd, width, height] {
    const SIZE outer = outer_size(width, height);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (DrawableImpl* entry = native_entry(hwnd)) resize_dib(*entry, width, height);
  });
  return 1;
}

int XMoveWindow(Display*, Window w, int x, int y) {
  Lock lock(g_mu);
  if (DrawableImpl* d = find_native(w)) {
    const HWND hwnd = d->hwnd;
    on_window_thread(hwnd, [hwnd, x, y] {
      SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  }
  return 1;
}

int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height) {
  Lock lock(g_mu);
  XMoveWindow(display, w, x, y);
  return XResizeWindow(display, w, width, height);
}

int XRaiseWindow(Display*, Window w) {
  Lock lock(g_mu);
  if (DrawableImpl* d = find_native(w)) {
    const HWND hwnd = d->hwnd;
    on_window_thread(hwnd, [hwnd] {
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(hwnd);
    });
  }
  return 1;
}

int XSetWindowBackground(Display*, Window w, unsigned long background_pixel) {
  Lock lock(g_mu);
  if (DrawableImpl* d = find_drawable(w)) d->background = background_pixel;
  return 1;
}

// ---- Pixmaps ----------------------------------------------------------------------------------

Pixmap XCreatePixmap(Display*, Drawable, unsigned int width, unsigned int height,
                     unsigned int depth) {
  Lock lock(g_mu);
  auto d = std::make_unique<DrawableImpl>();
  d->depth = static_cast<int>(depth);
  if (!make_dib(*d, width, height)) return 0;
  fill_pixels(*d, 0);
  return append_drawable(std::move(d));
}

Pixmap XCreateBitmapFromData(Display* display, Drawable drawable, const char* data,
                             unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  const Pixmap id = XCreatePixmap(display, drawable, width, height, 1);
  DrawableImpl* d = find_drawable(id);
  if (!d || !data) return id;
  const unsigned stride = (width + 7) / 8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (unsigned r = 0; r < height; ++r)
    for (unsigned c = 0; c < width; ++c)
      d->row(static_cast<int>(r))[c] = (bytes[r * stride + c / 8] >> (c % 8)) & 1u;
  return id;
}

int XFreePixmap(Display*, Pixmap pixmap) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(pixmap);
  if (!d || d->is_window || d->is_root) return 0;
  release_bitmap(*d);
  return 1;
}
