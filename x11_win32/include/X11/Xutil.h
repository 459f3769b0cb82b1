/* Xlib utility declarations of the Windows build: size hints, image pixel access and key
 * lookup. Written for this project after the published Xlib interface. */
#ifndef QUELT_X11_XUTIL_H
#define QUELT_X11_XUTIL_H

#include <X11/Xlib.h>

/* Size hint flags */
#define USPosition (1L << 0)
#define USSize (1L << 1)
#define PPosition (1L << 2)
#define PSize (1L << 3)
#define PMinSize (1L << 4)
#define PMaxSize (1L << 5)
#define PResizeInc (1L << 6)
#define PAspect (1L << 7)
#define PBaseSize (1L << 8)
#define PWinGravity (1L << 9)
#define PAllHints (PPosition | PSize | PMinSize | PMaxSize | PResizeInc | PAspect)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  long flags;
  int x, y;
  int width, height;
  int min_width, min_height;
  int max_width, max_height;
  int width_inc, height_inc;
  struct {
    int x;
    int y;
  } min_aspect, max_aspect;
  int base_width;
  int base_height;
  int win_gravity;
} XSizeHints;

typedef struct {
  XPointer compose_ptr;
  int chars_matched;
} XComposeStatus;

void XSetWMNormalHints(Display* display, Window w, XSizeHints* hints);

int XDestroyImage(XImage* image);
unsigned long XGetPixel(XImage* image, int x, int y);
int XPutPixel(XImage* image, int x, int y, unsigned long pixel);

int XLookupString(XKeyEvent* event_struct, char* buffer_return, int bytes_buffer,
                  KeySym* keysym_return, XComposeStatus* status_in_out);

#ifdef __cplusplus
}
#endif

#endif
