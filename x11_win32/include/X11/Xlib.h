/* The Xlib interface of the Windows build: the types, macros and calls the toolkit and the
 * application use, implemented by x11_win32 on Win32 and GDI. Layouts follow the published
 * Xlib structures with 32-bit long; pixels are 0x00RRGGBB of one 24-bit TrueColor visual. */
#ifndef QUELT_X11_XLIB_H
#define QUELT_X11_XLIB_H

#include <stddef.h>
#include <X11/X.h>

#define XlibSpecificationRelease 6
#define X_HAVE_UTF8_STRING 1

typedef char* XPointer;
typedef int Bool;
typedef int Status;
#define True 1
#define False 0

#define AllPlanes ((unsigned long)~0L)

#define QueuedAlready 0
#define QueuedAfterReading 1
#define QueuedAfterFlush 2

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _XExtData {
  int number;
  struct _XExtData* next;
  int (*free_private)(struct _XExtData* extension);
  XPointer private_data;
} XExtData;

/* The one visual: TrueColor, masks 0xFF0000 / 0xFF00 / 0xFF. */
typedef struct {
  XExtData* ext_data;
  VisualID visualid;
#if defined(__cplusplus) || defined(c_plusplus)
  int c_class;
#else
  int class;
#endif
  unsigned long red_mask, green_mask, blue_mask;
  int bits_per_rgb;
  int map_entries;
} Visual;

typedef struct _XDisplay Display;
typedef struct _XGC* GC;
typedef struct _XScreen Screen;

typedef struct {
  int function;
  unsigned long plane_mask;
  unsigned long foreground;
  unsigned long background;
  int line_width;
  int line_style;
  int cap_style;
  int join_style;
  int fill_style;
  int fill_rule;
  int arc_mode;
  Pixmap tile;
  Pixmap stipple;
  int ts_x_origin;
  int ts_y_origin;
  Font font;
  int subwindow_mode;
  Bool graphics_exposures;
  int clip_x_origin;
  int clip_y_origin;
  Pixmap clip_mask;
  int dash_offset;
  char dashes;
} XGCValues;

typedef struct {
  short x, y;
} XPoint;

typedef struct {
  short x, y;
  unsigned short width, height;
} XRectangle;

typedef struct {
  short x1, y1, x2, y2;
} XSegment;

typedef struct {
  short x, y;
  unsigned short width, height;
  short angle1, angle2;
} XArc;

typedef struct {
  unsigned long pixel;
  unsigned short red, green, blue;
  char flags;
  char pad;
} XColor;

typedef struct {
  int x, y;
  int width, height;
  int border_width;
  int depth;
  Visual* visual;
  Window root;
#if defined(__cplusplus) || defined(c_plusplus)
  int c_class;
#else
  int class;
#endif
  int bit_gravity;
  int win_gravity;
  int backing_store;
  unsigned long backing_planes;
  unsigned long backing_pixel;
  Bool save_under;
  Colormap colormap;
  Bool map_installed;
  int map_state;
  long all_event_masks;
  long your_event_mask;
  long do_not_propagate_mask;
  Bool override_redirect;
  Screen* screen;
} XWindowAttributes;

typedef struct {
  Pixmap background_pixmap;
  unsigned long background_pixel;
  Pixmap border_pixmap;
  unsigned long border_pixel;
  int bit_gravity;
  int win_gravity;
  int backing_store;
  unsigned long backing_planes;
  unsigned long backing_pixel;
  Bool save_under;
  long event_mask;
  long do_not_propagate_mask;
  Bool override_redirect;
  Colormap colormap;
  Cursor cursor;
} XSetWindowAttributes;

/* Client-side image. data is owned by the image and released with free(). */
typedef struct _XImage {
  int width, height;
  int xoffset;
  int format;
  char* data;
  int byte_order;
  int bitmap_unit;
  int bitmap_bit_order;
  int bitmap_pad;
  int depth;
  int bytes_per_line;
  int bits_per_pixel;
  unsigned long red_mask;
  unsigned long green_mask;
  unsigned long blue_mask;
  XPointer obdata;
  struct funcs {
    struct _XImage* (*create_image)(Display*, Visual*, unsigned int, int, int, char*, unsigned int,
                                    unsigned int, int, int);
    int (*destroy_image)(struct _XImage*);
    unsigned long (*get_pixel)(struct _XImage*, int, int);
    int (*put_pixel)(struct _XImage*, int, int, unsigned long);
    struct _XImage* (*sub_image)(struct _XImage*, int, int, unsigned int, unsigned int);
    int (*add_pixel)(struct _XImage*, long);
  } f;
} XImage;

/* Fonts */
typedef struct {
  short lbearing;
  short rbearing;
  short width;
  short ascent;
  short descent;
  unsigned short attributes;
} XCharStruct;

typedef struct {
  Atom name;
  unsigned long card32;
} XFontProp;

typedef struct {
  XExtData* ext_data;
  Font fid;
  unsigned direction;
  unsigned min_char_or_byte2;
  unsigned max_char_or_byte2;
  unsigned min_byte1;
  unsigned max_byte1;
  Bool all_chars_exist;
  unsigned default_char;
  int n_properties;
  XFontProp* properties;
  XCharStruct min_bounds;
  XCharStruct max_bounds;
  XCharStruct* per_char;
  int ascent;
  int descent;
} XFontStruct;

/* Events */
typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
} XAnyEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  unsigned int keycode;
  Bool same_screen;
} XKeyEvent;
typedef XKeyEvent XKeyPressedEvent;
typedef XKeyEvent XKeyReleasedEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  unsigned int button;
  Bool same_screen;
} XButtonEvent;
typedef XButtonEvent XButtonPressedEvent;
typedef XButtonEvent XButtonReleasedEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  char is_hint;
  Bool same_screen;
} XMotionEvent;
typedef XMotionEvent XPointerMovedEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  int mode;
  int detail;
  Bool same_screen;
  Bool focus;
  unsigned int state;
} XCrossingEvent;
typedef XCrossingEvent XEnterWindowEvent;
typedef XCrossingEvent XLeaveWindowEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  int mode;
  int detail;
} XFocusChangeEvent;
typedef XFocusChangeEvent XFocusInEvent;
typedef XFocusChangeEvent XFocusOutEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  char key_vector[32];
} XKeymapEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  int x, y;
  int width, height;
  int count;
} XExposeEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Drawable drawable;
  int x, y;
  int width, height;
  int count;
  int major_code;
  int minor_code;
} XGraphicsExposeEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Drawable drawable;
  int major_code;
  int minor_code;
} XNoExposeEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  int state;
} XVisibilityEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window parent;
  Window window;
  int x, y;
  int width, height;
  int border_width;
  Bool override_redirect;
} XCreateWindowEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window event;
  Window window;
} XDestroyWindowEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window event;
  Window window;
  Bool from_configure;
} XUnmapEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window event;
  Window window;
  Bool override_redirect;
} XMapEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window parent;
  Window window;
} XMapRequestEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window event;
  Window window;
  Window parent;
  int x, y;
  Bool override_redirect;
} XReparentEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window event;
  Window window;
  int x, y;
  int width, height;
  int border_width;
  Window above;
  Bool override_redirect;
} XConfigureEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  int width, height;
} XResizeRequestEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Atom atom;
  Time time;
  int state;
} XPropertyEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Atom selection;
  Time time;
} XSelectionClearEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window owner;
  Window requestor;
  Atom selection;
  Atom target;
  Atom property;
  Time time;
} XSelectionRequestEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window requestor;
  Atom selection;
  Atom target;
  Atom property;
  Time time;
} XSelectionEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Atom message_type;
  int format;
  union {
    char b[20];
    short s[10];
    long l[5];
  } data;
} XClientMessageEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  int request;
  int first_keycode;
  int count;
} XMappingEvent;

typedef struct {
  int type;
  Display* display;
  XID resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
} XErrorEvent;

/* 96 bytes: the union of the event structures padded with 24 32-bit longs. */
typedef union _XEvent {
  int type;
  XAnyEvent xany;
  XKeyEvent xkey;
  XButtonEvent xbutton;
  XMotionEvent xmotion;
  XCrossingEvent xcrossing;
  XFocusChangeEvent xfocus;
  XExposeEvent xexpose;
  XGraphicsExposeEvent xgraphicsexpose;
  XNoExposeEvent xnoexpose;
  XVisibilityEvent xvisibility;
  XCreateWindowEvent xcreatewindow;
  XDestroyWindowEvent xdestroywindow;
  XUnmapEvent xunmap;
  XMapEvent xmap;
  XMapRequestEvent xmaprequest;
  XReparentEvent xreparent;
  XConfigureEvent xconfigure;
  XResizeRequestEvent xresizerequest;
  XPropertyEvent xproperty;
  XSelectionClearEvent xselectionclear;
  XSelectionRequestEvent xselectionrequest;
  XSelectionEvent xselection;
  XClientMessageEvent xclient;
  XMappingEvent xmapping;
  XErrorEvent xerror;
  XKeymapEvent xkeymap;
  long pad[24];
} XEvent;

typedef int (*XErrorHandler)(Display*, XErrorEvent*);
typedef int (*XIOErrorHandler)(Display*);

/* Screen accessors behind the Xlib macros. */
int QueltXDefaultScreen(Display* display);
Window QueltXRootWindow(Display* display, int screen);
unsigned long QueltXBlackPixel(Display* display, int screen);
unsigned long QueltXWhitePixel(Display* display, int screen);
int QueltXDefaultDepth(Display* display, int screen);
Visual* QueltXDefaultVisual(Display* display, int screen);
GC QueltXDefaultGC(Display* display, int screen);
Colormap QueltXDefaultColormap(Display* display, int screen);
int QueltXDisplayWidth(Display* display, int screen);
int QueltXDisplayHeight(Display* display, int screen);

#define DefaultScreen(dpy) QueltXDefaultScreen(dpy)
#define RootWindow(dpy, scr) QueltXRootWindow((dpy), (scr))
#define DefaultRootWindow(dpy) QueltXRootWindow((dpy), 0)
#define BlackPixel(dpy, scr) QueltXBlackPixel((dpy), (scr))
#define WhitePixel(dpy, scr) QueltXWhitePixel((dpy), (scr))
#define DefaultDepth(dpy, scr) QueltXDefaultDepth((dpy), (scr))
#define DefaultVisual(dpy, scr) QueltXDefaultVisual((dpy), (scr))
#define DefaultGC(dpy, scr) QueltXDefaultGC((dpy), (scr))
#define DefaultColormap(dpy, scr) QueltXDefaultColormap((dpy), (scr))
#define DisplayWidth(dpy, scr) QueltXDisplayWidth((dpy), (scr))
#define DisplayHeight(dpy, scr) QueltXDisplayHeight((dpy), (scr))
/* There is no connection descriptor to wait on in this build. */
#define ConnectionNumber(dpy) (-1)

/* Display, threads, requests */
Status XInitThreads(void);
Display* XOpenDisplay(const char* display_name);
int XCloseDisplay(Display* display);
void XLockDisplay(Display* display);
void XUnlockDisplay(Display* display);
int XFlush(Display* display);
int XSync(Display* display, Bool discard);
unsigned long XNextRequest(Display* display);
Bool XQueryExtension(Display* display, const char* name, int* major_opcode, int* first_event,
                     int* first_error);
int XFree(void* data);
XErrorHandler XSetErrorHandler(XErrorHandler handler);

/* Windows and pixmaps */
Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned int width,
                           unsigned int height, unsigned int border_width, unsigned long border,
                           unsigned long background);
int XDestroyWindow(Display* display, Window w);
int XMapWindow(Display* display, Window w);
int XUnmapWindow(Display* display, Window w);
int XStoreName(Display* display, Window w, const char* window_name);
int XSelectInput(Display* display, Window w, long event_mask);
Status XSetWMProtocols(Display* display, Window w, Atom* protocols, int count);
Status XGetWindowAttributes(Display* display, Window w, XWindowAttributes* attributes);
Status XGetGeometry(Display* display, Drawable d, Window* root, int* x, int* y, unsigned int* width,
                    unsigned int* height, unsigned int* border_width, unsigned int* depth);
int XClearWindow(Display* display, Window w);
int XClearArea(Display* display, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures);
int XResizeWindow(Display* display, Window w, unsigned int width, unsigned int height);
int XMoveWindow(Display* display, Window w, int x, int y);
int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height);
int XRaiseWindow(Display* display, Window w);
int XSetWindowBackground(Display* display, Window w, unsigned long background_pixel);
Pixmap XCreatePixmap(Display* display, Drawable d, unsigned int width, unsigned int height,
                     unsigned int depth);
Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height);
int XFreePixmap(Display* display, Pixmap pixmap);

/* Graphics contexts */
GC XCreateGC(Display* display, Drawable d, unsigned long valuemask, XGCValues* values);
int XChangeGC(Display* display, GC gc, unsigned long valuemask, XGCValues* values);
Status XGetGCValues(Display* display, GC gc, unsigned long valuemask, XGCValues* values_return);
int XFreeGC(Display* display, GC gc);
int XSetForeground(Display* display, GC gc, unsigned long foreground);
int XSetBackground(Display* display, GC gc, unsigned long background);
int XSetFont(Display* display, GC gc, Font font);
int XSetLineAttributes(Display* display, GC gc, unsigned int line_width, int line_style,
                       int cap_style, int join_style);
int XSetFunction(Display* display, GC gc, int function);
int XSetClipMask(Display* display, GC gc, Pixmap pixmap);
int XSetClipOrigin(Display* display, GC gc, int clip_x_origin, int clip_y_origin);
int XSetClipRectangles(Display* display, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int ordering);

/* Drawing */
int XDrawString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length);
int XDrawImageString(Display* display, Drawable d, GC gc, int x, int y, const char* string,
                     int length);
int XDrawPoint(Display* display, Drawable d, GC gc, int x, int y);
int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
int XDrawLine(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2);
int XDrawLines(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
int XDrawRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n);
int XFillRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n);
int XDrawArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillPolygon(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int shape,
                 int mode);
int XCopyArea(Display* display, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y);

/* Images */
XImage* XCreateImage(Display* display, Visual* visual, unsigned int depth, int format, int offset,
                     char* data, unsigned int width, unsigned int height, int bitmap_pad,
                     int bytes_per_line);
int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height);
XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned int width,
                  unsigned int height, unsigned long plane_mask, int format);

/* Fonts and text */
XFontStruct* XLoadQueryFont(Display* display, const char* name);
int XFreeFont(Display* display, XFontStruct* font_struct);
int XTextWidth(XFontStruct* font_struct, const char* string, int count);

/* Colours and atoms */
Status XAllocColor(Display* display, Colormap colormap, XColor* screen_in_out);
Status XAllocNamedColor(Display* display, Colormap colormap, const char* color_name,
                        XColor* screen_def_return, XColor* exact_def_return);
int XQueryColor(Display* display, Colormap colormap, XColor* def_in_out);
Atom XInternAtom(Display* display, const char* atom_name, Bool only_if_exists);
char* XGetAtomName(Display* display, Atom atom);

/* Events */
int XPending(Display* display);
int XNextEvent(Display* display, XEvent* event_return);
int XPeekEvent(Display* display, XEvent* event_return);
Bool XCheckTypedEvent(Display* display, int event_type, XEvent* event_return);
Bool XCheckMaskEvent(Display* display, long event_mask, XEvent* event_return);
int XWindowEvent(Display* display, Window w, long event_mask, XEvent* event_return);

/* Keyboard */
KeySym XLookupKeysym(XKeyEvent* key_event, int index);
char* XKeysymToString(KeySym keysym);
KeySym XStringToKeysym(const char* string);

/* Child-process registry of the Windows build; process is a Win32 process HANDLE. */
int quelt_win32_register_child(int pid, void* process);
int quelt_win32_child_exited(int pid, int* status);
int quelt_win32_kill_child(int pid);

#ifdef __cplusplus
}
#endif

#endif
