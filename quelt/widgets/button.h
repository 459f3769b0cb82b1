// GtkButton: a polished push button with a centred caption, armed by a button-1 press and
// activated by the release inside it, or by Return or space while focused.
#pragma once
#include <functional>

#include "quelt/widgets/widget.h"

class GtkButton : public QueltWidgetHead {
 public:
  bool pressed = false;     // armed: button 1 went down on it and is not released yet
  bool is_default = false;  // draw the default frame just inside the edge
  int response = 0;         // recorded on activation; 0 records nothing
  Srgb disabled_color{140, 140, 140};
  std::function<void()> on_click;  // called on every activation
  bool clicked = false;            // an activation recorded a response (never cleared here)
  int last_response = 0;

  GtkButton(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x,
            int y, int w, int h);

  bool on_button_press(int x, int y, unsigned button);
  bool on_button_release(int x, int y, unsigned button);
  bool on_key(unsigned long keysym, const char* text);
  void draw();
  // The draw paints the whole box; its outlines reach one pixel past it.
  int painted_margin() const { return 1; }

 private:
  void activate();
};
