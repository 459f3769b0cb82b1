// The shared-memory side of the transfers (MIT-SHM): per display one segment for read-backs
// and one for the frame mirror, each made again only when a larger one is needed and marked
// for removal as soon as it is mapped, so the kernel frees it once this process and the
// server let go of it, even after a kill. The segments are attached and read through XCB on the
// display's own connection: the replies carry their errors, so an expected failure reaches no X
// error handler, and the drawable's size travels with the read in one round trip.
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
#include <memory>
#include <unordered_map>

#include "quelt/xf/transfer_internal.h"

// XESetCloseDisplay (how an extension hears that a display closes); last, for its macros.
#include <X11/Xlibint.h>

namespace xf {
namespace {

struct Segment {
  XShmSegmentInfo info{};  // shmseg is the segment's id on the connection; shmaddr null if none
  std::size_t size = 0;
};

struct ShmDisplay {
  bool usable = false;  // MIT-SHM on a server that attaches this machine's segments
  Segment read;         // the read-backs
  Drawable last = 0;    // the drawable read last and its size then: the next read's guess
  int last_w = 0;
  int last_h = 0;
  Segment frame;                  // the frame mirror
  XImage* frame_image = nullptr;  // a header over it, frame_w x frame_h
  int frame_w = 0;
  int frame_h = 0;
  unsigned long last_put = 0;  // the request that put from it last

  ShmDisplay() = default;
  ShmDisplay(const ShmDisplay&) = delete;
  ShmDisplay& operator=(const ShmDisplay&) = delete;
  ~ShmDisplay();
};

std::unordered_map<Display*, std::unique_ptr<ShmDisplay>>& shm_displays() {
  static std::unordered_map<Display*, std::unique_ptr<ShmDisplay>> displays;
  return displays;
}

// An image header over the segment, dropped without freeing the segment or its record.
void forget_image(XImage* image) {
  image->data = nullptr;
  image->obdata = nullptr;
  XDestroyImage(image);
}

ShmDisplay::~ShmDisplay() {
  if (frame_image) forget_image(frame_image);
}

// The server lets go of the segment itself when the connection closes.
int close_display(Display* display, XExtCodes*) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  if (it != displays.end()) {
    ShmDisplay& s = *it->second;
    for (Segment* seg : {&s.read, &s.frame})
      if (seg->info.shmaddr) shmdt(seg->info.shmaddr);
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

void release_segment(Display* display, Segment& seg) {
  if (!seg.info.shmaddr) return;
  xcb_shm_detach(XGetXCBConnection(display), static_cast<xcb_shm_seg_t>(seg.info.shmseg));
  shmdt(seg.info.shmaddr);
  seg = Segment{};
}

// A segment of at least `size` bytes attached on both sides; false when there is none, and
// for good when the server cannot attach this machine's segments.
bool ensure_segment(Display* display, ShmDisplay& s, Segment& segment, std::size_t size) {
  if (segment.info.shmaddr && segment.size >= size) return true;
  release_segment(display, segment);
  constexpr std::size_t kGrain = 64 * 1024;
  size = (size + kGrain - 1) / kGrain * kGrain;
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  // Marked for removal before anything else: the kernel frees it at the last detach, and
  // the server can still attach it until then.
  shmctl(id, IPC_RMID, nullptr);
  if (addr == reinterpret_cast<void*>(-1)) return false;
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
    return false;
  }
  segment.info.shmseg = seg;
  segment.info.shmid = id;
  segment.info.shmaddr = static_cast<char*>(addr);
  segment.info.readOnly = False;
  segment.size = size;
  return true;
}

// An image of w x h over the segment's memory; null unless its rows are w 32-bit words, as
// the blend and the mirror write them.
XImage* segment_image(Display* display, Segment& segment, int w, int h) {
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

xcb_shm_get_image_cookie_t send_read(xcb_connection_t* c, Drawable d, const ShmDisplay& s,
                                     const ReadBack& rb) {
  return xcb_shm_get_image(c, static_cast<xcb_drawable_t>(d), static_cast<int16_t>(rb.x),
                           static_cast<int16_t>(rb.y), static_cast<uint16_t>(rb.w),
                           static_cast<uint16_t>(rb.h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                           static_cast<xcb_shm_seg_t>(s.read.info.shmseg), 0);
}

std::size_t bytes_of(const ReadBack& rb) { return static_cast<std::size_t>(rb.w) * rb.h * 4; }

bool same_rect(const ReadBack& a, const ReadBack& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

bool shm_read_back(Display* display, Drawable d, int ox, int oy, int iw, int ih, ReadBack& rb,
                   ReadStatus& status) {
  ShmDisplay& s = shm_display(display);
  if (!s.usable) return false;
  xcb_connection_t* c = XGetXCBConnection(display);
  // The read is sent with the size the drawable had last time, beside the question of its
  // size now; it is sent again only when the answer differs.
  ReadBack guess;
  const bool guessed = s.last == d && clip_to_drawable(ox, oy, iw, ih, s.last_w, s.last_h, guess) &&
                       ensure_segment(display, s, s.read, bytes_of(guess));
  if (!s.usable) return false;
  const xcb_get_geometry_cookie_t geometry_cookie =
      xcb_get_geometry(c, static_cast<xcb_drawable_t>(d));
  xcb_shm_get_image_cookie_t read_cookie{};
  if (guessed) read_cookie = send_read(c, d, s, guess);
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
    if (!ensure_segment(display, s, s.read, bytes_of(rb))) return false;
    read_cookie = send_read(c, d, s, rb);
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
  XImage* image = segment_image(display, s.read, rb.w, rb.h);
  if (!image) return false;
  rb.image = image;
  rb.out = reinterpret_cast<uint32_t*>(image->data);
  rb.shared = true;
  status = ReadStatus::kRead;
  return true;
}

void shm_put_back(Display* display, Drawable d, GC gc, ReadBack& rb) {
  // The server reads the segment when it runs the request; the next write into it follows
  // the next read-back's reply, by which time this one is done.
  XShmPutImage(display, d, gc, rb.image, 0, 0, rb.x, rb.y, static_cast<unsigned>(rb.w),
               static_cast<unsigned>(rb.h), False);
  forget_image(rb.image);
  rb.image = nullptr;
  rb.out = nullptr;
}

uint32_t* shm_frame_pixels(Display* display, int w, int h, bool& fresh) {
  ShmDisplay& s = shm_display(display);
  fresh = false;
  if (!s.usable) return nullptr;
  // Nothing may change the pixels while the server can still be reading them for a put.
  if (s.last_put != 0 && LastKnownRequestProcessed(display) < s.last_put) XSync(display, False);
  s.last_put = 0;
  if (s.frame_image && s.frame_w == w && s.frame_h == h)
    return reinterpret_cast<uint32_t*>(s.frame_image->data);
  if (s.frame_image) forget_image(s.frame_image);
  s.frame_image = nullptr;
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  if (!ensure_segment(display, s, s.frame, bytes)) return nullptr;
  XImage* image = segment_image(display, s.frame, w, h);
  if (!image) return nullptr;
  s.frame_image = image;
  s.frame_w = w;
  s.frame_h = h;
  fresh = true;
  return reinterpret_cast<uint32_t*>(image->data);
}

void shm_put_frame(Display* display, Drawable d, GC gc, int x, int y, int w, int h) {
  ShmDisplay& s = shm_display(display);
  if (!s.frame_image) return;
  XShmPutImage(display, d, gc, s.frame_image, x, y, x, y, static_cast<unsigned>(w),
               static_cast<unsigned>(h), False);
  s.last_put = NextRequest(display) - 1;
}

bool shm_attached(Display* display) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  return it != displays.end() && it->second->usable && it->second->read.info.shmaddr != nullptr;
}

}  // namespace xf
