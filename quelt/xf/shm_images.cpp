// The shared-memory side of the transfers (MIT-SHM): one segment per display, made again
// only when a larger rectangle needs it, and marked for removal as soon as it is mapped, so
// the kernel frees it once this process and the server let go of it, even after a kill.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <memory>
#include <unordered_map>

#include "quelt/xf/transfer.h"

// XESetCloseDisplay (the hook that tells an extension a display closes); last, for its macros.
#include <X11/Xlibint.h>

namespace xf {
namespace {

struct ShmDisplay {
  bool usable = false;    // the server offers MIT-SHM and attached the segments so far
  int major_opcode = 0;   // of MIT-SHM, to tell the errors of its requests
  XShmSegmentInfo seg{};  // shmaddr null while no segment is attached
  std::size_t size = 0;
};

std::unordered_map<Display*, std::unique_ptr<ShmDisplay>>& shm_displays() {
  static std::unordered_map<Display*, std::unique_ptr<ShmDisplay>> displays;
  return displays;
}

// While a scope is open, the errors of MIT-SHM requests sent on its display from its first
// serial on are expected: they are noted here and never reach the application's handler.
// Every other error goes on to that handler.
struct ShmErrorScope {
  Display* display = nullptr;
  unsigned long first_serial = 0;
  int major_opcode = 0;
  bool failed = false;
  XErrorHandler previous = nullptr;
};
ShmErrorScope* g_scope = nullptr;

int scoped_error(Display* display, XErrorEvent* e) {
  ShmErrorScope* s = g_scope;
  if (s && display == s->display && e->request_code == s->major_opcode &&
      static_cast<long>(e->serial - s->first_serial) >= 0) {
    s->failed = true;
    return 0;
  }
  return s && s->previous ? s->previous(display, e) : 0;
}

class ExpectShmErrors {
 public:
  ExpectShmErrors(Display* display, int major_opcode) {
    scope_.display = display;
    scope_.first_serial = NextRequest(display);
    scope_.major_opcode = major_opcode;
    scope_.previous = XSetErrorHandler(scoped_error);
    g_scope = &scope_;
  }
  ~ExpectShmErrors() {
    g_scope = nullptr;
    XSetErrorHandler(scope_.previous);
  }
  ExpectShmErrors(const ExpectShmErrors&) = delete;
  ExpectShmErrors& operator=(const ExpectShmErrors&) = delete;
  // Whether an expected error has arrived so far (call after a round trip).
  bool failed() const { return scope_.failed; }

 private:
  ShmErrorScope scope_;
};

// An image header over the segment, dropped without freeing the segment or its info.
void forget_image(XImage* image) {
  image->data = nullptr;
  image->obdata = nullptr;
  XDestroyImage(image);
}

void release_segment(Display* display, ShmDisplay& s) {
  if (!s.seg.shmaddr) return;
  XShmDetach(display, &s.seg);  // after the transfers still queued from it
  shmdt(s.seg.shmaddr);
  s.seg = XShmSegmentInfo{};
  s.size = 0;
}

// The server lets go of the segment itself when the connection closes.
int close_display(Display* display, XExtCodes*) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  if (it != displays.end()) {
    if (it->second->seg.shmaddr) shmdt(it->second->seg.shmaddr);
    displays.erase(it);
  }
  return 0;
}

ShmDisplay& shm_display(Display* display) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  if (it != displays.end()) return *it->second;
  auto s = std::make_unique<ShmDisplay>();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  Bool pixmaps = False;
  s->usable = XQueryExtension(display, "MIT-SHM", &s->major_opcode, &event_base, &error_base) &&
              XShmQueryVersion(display, &major, &minor, &pixmaps) &&
              ImageByteOrder(display) == LSBFirst;
  // The entry must go with the display: a later display at the same address starts afresh.
  XExtCodes* codes = XAddExtension(display);
  if (codes)
    XESetCloseDisplay(display, codes->extension, close_display);
  else
    s->usable = false;
  return *displays.emplace(display, std::move(s)).first->second;
}

// A segment of at least `size` bytes attached on both sides; false when there is none.
bool ensure_segment(Display* display, ShmDisplay& s, std::size_t size) {
  if (s.seg.shmaddr && s.size >= size) return true;
  release_segment(display, s);
  constexpr std::size_t kGrain = 64 * 1024;
  size = (size + kGrain - 1) / kGrain * kGrain;
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  // Marked for removal before anything else: the kernel frees it at the last detach, and the
  // server can still attach it until then.
  shmctl(id, IPC_RMID, nullptr);
  if (addr == reinterpret_cast<void*>(-1)) return false;
  XShmSegmentInfo seg{};
  seg.shmid = id;
  seg.shmaddr = static_cast<char*>(addr);
  seg.readOnly = False;
  bool attached;
  {
    ExpectShmErrors expect(display, s.major_opcode);
    XShmAttach(display, &seg);
    XSync(display, False);
    attached = !expect.failed();
  }
  // The server must have attached this very segment: one on another machine or in another
  // IPC namespace finds none, or an unrelated one of the same id.
  struct shmid_ds ds;
  const bool shared = attached && shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch >= 2 &&
                      ds.shm_lpid != getpid();
  if (!shared) {
    if (attached) XShmDetach(display, &seg);
    shmdt(addr);
    s.usable = false;
    return false;
  }
  s.seg = seg;
  s.size = size;
  return true;
}

}  // namespace

bool shm_read_back(Display* display, Drawable d, ReadBack& rb) {
  ShmDisplay& s = shm_display(display);
  if (!s.usable) return false;
  if (!ensure_segment(display, s, static_cast<std::size_t>(rb.w) * rb.h * 4)) return false;
  const int screen = DefaultScreen(display);
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                  static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap,
                                  s.seg.shmaddr, &s.seg, static_cast<unsigned>(rb.w),
                                  static_cast<unsigned>(rb.h));
  if (!image) return false;
  // The result is written over the read pixels, so rows must be w 32-bit words.
  if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst ||
      image->bytes_per_line != rb.w * 4) {
    forget_image(image);
    s.usable = false;
    return false;
  }
  bool read;
  {
    ExpectShmErrors expect(display, s.major_opcode);
    read = XShmGetImage(display, d, image, rb.x, rb.y, AllPlanes) && !expect.failed();
  }
  if (!read) {
    forget_image(image);
    return false;
  }
  rb.image = image;
  rb.out = reinterpret_cast<uint32_t*>(image->data);
  rb.shared = true;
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

bool shm_attached(Display* display) {
  auto& displays = shm_displays();
  auto it = displays.find(display);
  return it != displays.end() && it->second->usable && it->second->seg.shmaddr != nullptr;
}

}  // namespace xf
