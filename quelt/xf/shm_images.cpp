// The shared-memory side of the transfers (MIT-SHM): the segments of the pixel surfaces, each
// made again only when a larger one is needed and marked for removal as soon as it is mapped,
// so the kernel frees it once this process and the server let go of it, even after a kill.
// The segments are attached and read through XCB on the display's own connection: the replies
// carry their errors, so an expected failure reaches no X error handler, and the drawable's
// size travels with the read in one round trip.
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "quelt/xf/transfer_internal.h"

// XESetCloseDisplay (how an extension hears that a display closes); last, for its macros.
#include <X11/Xlibint.h>

namespace xf {

struct ShmSegment {
  Display* display = nullptr;
  XShmSegmentInfo info{};  // shmseg is the segment's id on the connection
  std::size_t size = 0;
};

namespace {

struct ShmDisplay {
  bool usable = false;  // MIT-SHM on a server that attaches this machine's segments
  Drawable last = 0;    // the drawable read last and its size then: the next read's guess
  int last_w = 0;
  int last_h = 0;
};

std::unordered_map<Display*, std::unique_ptr<ShmDisplay>>& shm_displays() {
  static std::unordered_map<Display*, std::unique_ptr<ShmDisplay>> displays;
  return displays;
}

// The surfaces that hold a segment, so that closing a display lets go of its segments.
std::vector<PixelSurface*>& surfaces_with_segments() {
  static std::vector<PixelSurface*> surfaces;
  return surfaces;
}

// An image header over the segment, dropped without freeing the segment or its record.
void forget_image(XImage* image) {
  image->data = nullptr;
  image->obdata = nullptr;
  XDestroyImage(image);
}

// Drops s's segment; `detach` asks the server to let go of it too (a closing connection
// does that itself).
void drop_segment(PixelSurface& s, bool detach) {
  if (!s.segment) return;
  if (s.image) forget_image(s.image);
  s.image = nullptr;
  if (s.shared) {
    s.pixels = nullptr;
    s.shared = false;
    s.w = s.h = 0;
  }
  if (detach)
    xcb_shm_detach(XGetXCBConnection(s.segment->display),
                   static_cast<xcb_shm_seg_t>(s.segment->info.shmseg));
  shmdt(s.segment->info.shmaddr);
  delete s.segment;
  s.segment = nullptr;
  auto& all = surfaces_with_segments();
  all.erase(std::remove(all.begin(), all.end(), &s), all.end());
}

// The server lets go of the segments itself when the connection closes.
int close_display(Display* display, XExtCodes*) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  if (it != displays.end()) {
    const std::vector<PixelSurface*> all = surfaces_with_segments();
    for (PixelSurface* s : all)
      if (s->segment->display == display) drop_segment(*s, false);
    displays.erase(it);
  }
  return 0;
}

// Whether the default depth's images are 32-bit words in this machine's byte order, the form
// the compositing writes.
bool thirty_two_bit_images(Display* display) {
  if (ImageByteOrder(display) != LSBFirst) return false;
  const int depth = DefaultDepth(display, DefaultScreen(display));
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth)
      found = formats[i].bits_per_pixel == 32 && formats[i].scanline_pad == 32;
  if (formats) XFree(formats);
  return found;
}

ShmDisplay& shm_display(Display* display) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  if (it != displays.end()) return *it->second;
  auto s = std::make_unique<ShmDisplay>();
  const xcb_query_extension_reply_t* ext =
      xcb_get_extension_data(XGetXCBConnection(display), &xcb_shm_id);
  s->usable = ext && ext->present && thirty_two_bit_images(display);
  // The entry must go with the display: a later display at the same address starts afresh.
  XExtCodes* codes = XAddExtension(display);
  if (codes)
    XESetCloseDisplay(display, codes->extension, close_display);
  else
    s->usable = false;
  return *displays.emplace(display, std::move(s)).first->second;
}

// A segment of at least `size` bytes attached on both sides; null when there is none, and
// for good when the server cannot attach this machine's segments.
ShmSegment* make_segment(Display* display, ShmDisplay& s, std::size_t size) {
  constexpr std::size_t kGrain = 64 * 1024;
  size = (size + kGrain - 1) / kGrain * kGrain;
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* addr = shmat(id, nullptr, 0);
  // Marked for removal before anything else: the kernel frees it at the last detach, and
  // the server can still attach it until then.
  shmctl(id, IPC_RMID, nullptr);
  if (addr == reinterpret_cast<void*>(-1)) return nullptr;
  xcb_connection_t* c = XGetXCBConnection(display);
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0));
  const bool attached = error == nullptr;
  std::free(error);
  // The server must have attached this very segment: one on another machine or in another
  // IPC namespace finds none, or an unrelated one of the same id.
  struct shmid_ds ds;
  const bool shared =
      attached && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch >= 2 && ds.shm_lpid != getpid();
  if (!shared) {
    if (attached) xcb_shm_detach(c, seg);
    shmdt(addr);
    s.usable = false;
    return nullptr;
  }
  auto* segment = new ShmSegment;
  segment->display = display;
  segment->info.shmseg = seg;
  segment->info.shmid = id;
  segment->info.shmaddr = static_cast<char*>(addr);
  segment->info.readOnly = False;
  segment->size = size;
  return segment;
}

// An image of w x h over the segment's memory; null unless its rows are w 32-bit words, as
// the blend and the mirror write them.
XImage* segment_image(Display* display, ShmSegment& segment, int w, int h) {
  const int screen = DefaultScreen(display);
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                  static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                  segment.info.shmaddr, &segment.info, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h));
  if (image && (image->bits_per_pixel != 32 || image->byte_order != LSBFirst ||
                image->bytes_per_line != w * 4)) {
    forget_image(image);
    return nullptr;
  }
  return image;
}

xcb_shm_get_image_cookie_t send_read(xcb_connection_t* c, Drawable d, const PixelSurface& into,
                                     const ReadBack& rb) {
  return xcb_shm_get_image(c, static_cast<xcb_drawable_t>(d), static_cast<int16_t>(rb.x),
                           static_cast<int16_t>(rb.y), static_cast<uint16_t>(rb.w),
                           static_cast<uint16_t>(rb.h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                           static_cast<xcb_shm_seg_t>(into.segment->info.shmseg), 0);
}

bool same_rect(const ReadBack& a, const ReadBack& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

bool shm_reserve(PixelSurface& s, Display* display, int w, int h) {
  ShmDisplay& sd = shm_display(display);
  if (!sd.usable) return false;
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  if (s.segment && (s.segment->display != display || s.segment->size < bytes))
    drop_segment(s, true);
  if (!s.segment) {
    s.segment = make_segment(display, sd, bytes);
    if (!s.segment) return false;
    surfaces_with_segments().push_back(&s);
    s.fresh = true;
  }
  if (!(s.shared && s.image && s.w == w && s.h == h)) {
    if (s.image) forget_image(s.image);
    s.image = segment_image(display, *s.segment, w, h);
    if (!s.image) {
      s.shared = false;
      return false;
    }
    s.fresh = true;
  }
  s.pixels = reinterpret_cast<uint32_t*>(s.image->data);
  s.shared = true;
  s.display = display;
  s.w = w;
  s.h = h;
  return true;
}

void shm_settle(PixelSurface& s) {
  // Nothing may change the pixels while the server can still be reading them for a put.
  if (s.last_put != 0 && LastKnownRequestProcessed(s.display) < s.last_put) XSync(s.display, False);
  s.last_put = 0;
}

void shm_put(PixelSurface& s, Drawable d, GC gc, int sx, int sy, int w, int h, int x, int y) {
  XShmPutImage(s.display, d, gc, s.image, sx, sy, x, y, static_cast<unsigned>(w),
               static_cast<unsigned>(h), False);
  s.last_put = NextRequest(s.display) - 1;
}

bool shm_read_back(Display* display, Drawable d, int ox, int oy, int iw, int ih, ReadBack& rb,
                   ReadStatus& status) {
  ShmDisplay& s = shm_display(display);
  if (!s.usable) return false;
  PixelSurface& into = read_surface();
  xcb_connection_t* c = XGetXCBConnection(display);
  // The read is sent with the size the drawable had last time, beside the question of its
  // size now; it is sent again only when the answer differs. The server runs every earlier
  // put from the surface before it writes the surface for the read.
  ReadBack guess;
  const bool guessed = s.last == d && clip_to_drawable(ox, oy, iw, ih, s.last_w, s.last_h, guess) &&
                       shm_reserve(into, display, guess.w, guess.h);
  if (!s.usable) return false;
  const xcb_get_geometry_cookie_t geometry_cookie =
      xcb_get_geometry(c, static_cast<xcb_drawable_t>(d));
  xcb_shm_get_image_cookie_t read_cookie{};
  if (guessed) read_cookie = send_read(c, d, into, guess);
  xcb_generic_error_t* error = nullptr;
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometry_cookie, &error);
  std::free(error);
  if (!geometry) {
    // The plain path asks again and reports the failure as it always has.
    if (guessed) xcb_discard_reply(c, read_cookie.sequence);
    s.last = 0;
    return false;
  }
  s.last = d;
  s.last_w = geometry->width;
  s.last_h = geometry->height;
  std::free(geometry);
  if (!clip_to_drawable(ox, oy, iw, ih, s.last_w, s.last_h, rb)) {
    if (guessed) xcb_discard_reply(c, read_cookie.sequence);
    status = ReadStatus::kOutside;
    return true;
  }
  if (!guessed || !same_rect(guess, rb)) {
    if (guessed) xcb_discard_reply(c, read_cookie.sequence);
    if (!shm_reserve(into, display, rb.w, rb.h)) return false;
    read_cookie = send_read(c, d, into, rb);
  }
  error = nullptr;
  xcb_shm_get_image_reply_t* read = xcb_shm_get_image_reply(c, read_cookie, &error);
  std::free(error);
  const int screen = DefaultScreen(display);
  const bool read_ok = read && read->depth == DefaultDepth(display, screen);
  std::free(read);
  // Not readable there (not viewable, partly off the screen, another depth): the plain path
  // reads it, and reports the failure, as it always has.
  if (!read_ok) return false;
  rb.image = into.image;
  rb.out = into.pixels;
  rb.shared = true;
  status = ReadStatus::kRead;
  return true;
}

void shm_release(PixelSurface& s) { drop_segment(s, true); }

bool shm_attached(Display* display) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  if (it == displays.end() || !it->second->usable) return false;
  for (const PixelSurface* s : surfaces_with_segments())
    if (s->segment->display == display) return true;
  return false;
}

}  // namespace xf
