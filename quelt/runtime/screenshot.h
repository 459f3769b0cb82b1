// Capturing a window into a PNG file: read back through XGetImage, retried while the window
// still looks solid black (not painted yet).
#pragma once
#include <X11/Xlib.h>

#include <string>

// Captures `window` and writes it to `path`. `width` and `height` are used only when the
// window's attributes cannot be read. False with the reason in `error`: "XGetImage failed",
// "screenshot is solid black after retries" or the writer's message. The caller holds the
// display lock; a failing request needs the recording error handler (x_errors.h) installed.
bool quelt_screenshot_window(Display* display, Window window, int width, int height,
                             const std::string& path, std::string& error);
