// Shared inside the Win32 Xlib layer: the one lock, the display record, the drawable, GC,
// font, atom, key-text and child tables, and the helpers the layer's files call each other by.
// Every window and pixmap is a 32-bit top-down DIB section with its own memory DC.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// ---- Display, drawables, lock (display.cpp) ------------------------------------------------

// One window or pixmap. The XID is the index in g_drawables plus 1; entry 1 is the root.
struct DrawableImpl {
  bool is_window = false;    // a top-level window made by XCreateSimpleWindow
  bool is_root = false;      // the root window entry
  HWND hwnd = nullptr;       // null for pixmaps, the root and destroyed windows
  HDC hdc = nullptr;         // memory DC with bitmap selected; null after the drawable is freed
  HBITMAP bitmap = nullptr;  // the DIB section
  uint32_t* bits = nullptr;  // width per row, top row first, 0x00RRGGBB
  int width = 0;
  int height = 0;
  int depth = 0;                 // 32 for windows and the root; 1 for bitmaps from data
  unsigned long background = 0;  // used by clearing and when the bitmap grows
  long event_mask = 0;           // from XSelectInput
  Atom delete_atom = 0;          // first atom given to XSetWMProtocols
  bool mapped = false;

  uint32_t* row(int y) const { return bits + static_cast<size_t>(y) * width; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The display record. The visual comes first: DefaultVisual is the display's own address.
struct _XDisplay {
  Visual visual;
  GC default_gc = nullptr;
  int request = 0;
  std::deque<XEvent> queue;  // the event queue (events.cpp)
};

extern std::recursive_mutex g_mu;  // held by every entry point; also the display lock
using Lock = std::lock_guard<std::recursive_mutex>;

// Programs keep a g_display of their own (the olvix shell does): the layer's lives in its own
// namespace so that both can link into one executable.
namespace quelt_win32 {
extern Display* g_display;
}
using quelt_win32::g_display;
extern std::vector<std::unique_ptr<DrawableImpl>> g_drawables;

constexpr wchar_t kWindowClass[] = L"QueltXWin32";

// The drawable of an id, or null for 0, an id past the table or an empty entry.
DrawableImpl* find_drawable(XID id);
// Same, but also null when the drawable has no device context (a freed pixmap).
DrawableImpl* find_drawable_dc(XID id);

// X's largest window or pixmap side; larger sizes (or 0) are refused before anything is made.
constexpr unsigned kMaxSize = 32767;
inline bool valid_size(unsigned w, unsigned h) {
  return w >= 1 && h >= 1 && w <= kMaxSize && h <= kMaxSize;
}

// False, with nothing made, for a size that valid_size refuses or when GDI fails.
bool make_dib(DrawableImpl& d, unsigned w, unsigned h);
void resize_dib(DrawableImpl& d, unsigned w, unsigned h);
// Deletes the drawable's DC and bitmap and clears its pixel fields.
void release_bitmap(DrawableImpl& d);
// Sets every pixel of the bitmap (after GDI has finished drawing into it).
void fill_pixels(DrawableImpl& d, uint32_t value);
// Copies the drawable's whole bitmap to (0, 0) of a window device context.
void show_bitmap(const DrawableImpl& d, HDC target);
// Runs `work` on the thread that owns the native window: at once when that is the calling
// thread, else posted to it and run by its next message pump (under g_mu), because a message
// sent to a thread that waits for g_mu would wait for ever. Dropped if the window is gone.
void on_window_thread(HWND hwnd, std::function<void()> work);
// The posted message that carries such work; the window procedure runs it.
constexpr UINT kRunOnWindowThread = WM_APP + 1;
void run_posted_work(LPARAM work);

// Pixels are 0x00RRGGBB; GDI's COLORREF has red and blue the other way round.
inline COLORREF to_colorref(unsigned long pixel) {
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

// ---- Graphics contexts (gc.cpp) ------------------------------------------------------------

struct _XGC {
  unsigned long foreground = 0;
  unsigned long background = 0xFFFFFF;
  int line_width = 0;  // X's default: a thin line (drawn one pixel wide, end point included)
  int line_style = LineSolid;
  int cap_style = CapButt;
  int join_style = JoinMiter;
  int function = GXcopy;
  int arc_mode = ArcPieSlice;
  Font font = 0;
  Pixmap clip_mask = 0;
  int clip_x_origin = 0;
  int clip_y_origin = 0;
  std::vector<XRectangle> clip_rects;
  bool has_clip_rects = false;
};

extern std::vector<std::unique_ptr<_XGC>> g_gcs;

// A null GC means the display's default GC; null when there is neither.
GC resolve_gc(GC gc);
// True when the GC clips drawing (a clip mask, or clip rectangles in force).
bool gc_clips(const _XGC& gc);
// Whether X draws the end point of a line whose end lies `length` pixels (counted along the
// major axis) from the start of its dashes; GDI always leaves it out. A thin line (width 0)
// includes it, unless it falls in a gap of the 4-on/4-off dashes. Wide lines with butt caps
// end exactly at their end point in both.
bool gc_end_pixel(const _XGC& gc, long length);
// Deletes every GC (XCloseDisplay).
void free_all_gcs();

// What a drawing call paints with: `lines` the pen (and the brush, for single pixels and
// blocks), `outline` the pen over a hollow brush, `fill` the brush without a pen, so that
// every pixel of a filled shape is painted once.
enum class Paint { lines, outline, fill };

// The GC translated into GDI state on one drawable's DC for the length of one call
// (apply_gc); the destructor restores the DC and deletes what it created. The pen, brush
// and raster mode carry the GC's function; pattern_rop and source_rop give it to PatBlt
// (brush onto the bitmap) and BitBlt (a source onto the bitmap).
class Applied {
 public:
  Applied(DrawableImpl& d, const _XGC& gc, Paint paint);
  ~Applied();
  Applied(const Applied&) = delete;
  Applied& operator=(const Applied&) = delete;
  HDC dc() const { return hdc_; }
  DWORD pattern_rop() const { return pattern_rop_; }
  DWORD source_rop() const { return source_rop_; }

 private:
  DWORD pattern_rop_ = PATCOPY;
  DWORD source_rop_ = SRCCOPY;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  HRGN region_ = nullptr;
  HGDIOBJ old_pen_ = nullptr;
  HGDIOBJ old_brush_ = nullptr;
  HGDIOBJ old_font_ = nullptr;
  int old_rop_ = 0;
  HDC hdc_ = nullptr;
};

// ---- Fonts (font.cpp) ----------------------------------------------------------------------

struct FontImpl {
  HFONT font = nullptr;
  XFontStruct* xfs = nullptr;  // owned by the table
};

extern std::map<Font, FontImpl> g_fonts;
extern Font g_next_font;

// UTF-8 to UTF-16 of a NUL-terminated text; invalid sequences become U+FFFD.
std::wstring widen(const char* text);
// UTF-8 to UTF-16 of the first count bytes (a NUL byte inside them ends the text).
std::wstring widen_n(const char* text, int count);
// Deletes every font (XCloseDisplay).
void free_all_fonts();

// ---- Atoms (atom.cpp) ----------------------------------------------------------------------

extern std::map<std::string, Atom> g_atoms;
extern std::map<Atom, std::string> g_atom_names;
extern Atom g_next_atom;

// ---- Event queue and window procedure (events.cpp) -----------------------------------------

extern unsigned long g_serial;
// What the window procedure recorded for the key event with serial s, under s.
struct KeyText {
  std::string text;  // the UTF-8 text of a press; empty for a release
  KeySym keysym = 0;
};
extern std::unordered_map<unsigned long, KeyText> g_key_text;

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
unsigned state_mask();
// Stamps serial, send_event and display, and appends the event; dropped without a display.
void enqueue(XEvent& event);
void pump_messages();
// Empties the display's queue; the key texts of the discarded events go with them.
void drop_queued_events();

// ---- Child-process registry (child.cpp) ----------------------------------------------------

extern std::map<int, HANDLE> g_children;
