// The event loop: every pending X event is routed to the widgets in a fixed order and
// repainted after; Expose is answered from the retained snapshot; and whenever the
// connection stays idle for two seconds while the watch runs, a sample is taken (the tick).
#include <X11/Xutil.h>

#include <array>

#include "olvix/reading.h"
#include "olvix/report.h"
#include "olvix/samples.h"
#include "olvix/shell.h"
#include "quelt/runtime/service.h"
#include "quelt/runtime/wait.h"
#include "quelt/xf/retained_scene.h"

namespace {

constexpr int kTickMs = 2000;  // the only sampling clock: two idle seconds
constexpr int kKeyTextSize = 32;

enum class Outcome { kNothing, kRepaint, kQuit };

// The four command buttons in their routing order.
std::array<GtkButton*, 4> command_buttons() {
  return {g_refresh_button, g_stop_button, g_mock_button, g_selftest_button};
}

Outcome route_key(XKeyEvent* key) {
  char text[kKeyTextSize];
  KeySym keysym = 0;
  int n = XLookupString(key, text, kKeyTextSize - 1, &keysym, nullptr);
  text[n < 0 ? 0 : n] = '\0';
  const unsigned long sym = keysym;

  bool entry_consumed = false;
  if (g_top_entry->focused && g_top_entry->enabled && g_top_entry->on_key(sym, text)) {
    refresh_view();  // the row count of the sample table may have changed
    entry_consumed = true;
  }
  for (GtkButton* button : command_buttons())
    if (button->on_key(sym, text)) return Outcome::kRepaint;
  if (entry_consumed) return Outcome::kRepaint;
  if (g_graph->focused && g_graph->enabled && g_graph->on_key(sym, text)) return Outcome::kRepaint;
  if (g_table->on_key(sym, text)) return Outcome::kRepaint;
  if (g_pools_table->on_key(sym, text)) return Outcome::kRepaint;
  return Outcome::kNothing;
}

Outcome route_press(const XButtonEvent& b) {
  for (GtkButton* button : command_buttons())
    if (button->on_button_press(b.x, b.y, b.button)) return Outcome::kRepaint;
  if (g_top_entry->on_button_press(b.x, b.y, b.button)) return Outcome::kRepaint;
  if (g_graph->on_button_press(b.x, b.y, b.button)) return Outcome::kRepaint;
  if (g_table->on_button_press(b.x, b.y, b.button)) return Outcome::kRepaint;
  if (g_pools_table->on_button_press(b.x, b.y, b.button)) return Outcome::kRepaint;
  return Outcome::kNothing;
}

Outcome route_release(const XButtonEvent& b) {
  // A button consumes only the release of button 1 while armed; this is where a click runs
  // its command.
  for (GtkButton* button : command_buttons())
    if (button->on_button_release(b.x, b.y, b.button)) return Outcome::kRepaint;
  if (b.button != 1) return Outcome::kNothing;
  if (g_top_entry->dragging) {
    g_top_entry->dragging = false;
    return Outcome::kRepaint;
  }
  if (g_graph->dragging) {
    g_graph->dragging = false;
    return Outcome::kRepaint;
  }
  return Outcome::kNothing;
}

Outcome route_motion(const XMotionEvent& m) {
  if (g_top_entry->dragging)
    g_top_entry->on_motion(m.x, m.y);
  else
    g_graph->on_motion(m.x, m.y);
  return Outcome::kRepaint;
}

Outcome route_expose(const XExposeEvent& e) {
  xf::arm_retained_scene();
  return xf::restore_expose(g_display, e) ? Outcome::kNothing : Outcome::kRepaint;
}

Outcome dispatch(XEvent* ev) {
  switch (ev->type) {
    case KeyPress:
      return route_key(&ev->xkey);
    case ButtonPress:
      return route_press(ev->xbutton);
    case ButtonRelease:
      return route_release(ev->xbutton);
    case MotionNotify:
      return route_motion(ev->xmotion);
    case Expose:
      return route_expose(ev->xexpose);
    case ClientMessage:
      return static_cast<Atom>(ev->xclient.data.l[0]) == g_wm_delete_window
                 ? Outcome::kQuit
                 : Outcome::kNothing;
    default:
      return Outcome::kNothing;
  }
}

}  // namespace

void sampling_tick() {
  print_separator();
  if (!take_reading(ReadingUse::kTick)) {
    print_lost_meminfo();
    g_tracking = false;
    set_label_text(g_status_label, kStatusMeminfoGone);
  }
  refresh_view();
  draw_all();
}

bool handle_event(XEvent* event) {
  Outcome outcome = dispatch(event);
  if (outcome == Outcome::kRepaint) draw_all();
  return outcome == Outcome::kQuit;
}

int run_event_loop() {
  for (;;) {
    while (XPending(g_display)) {
      XEvent event;
      XNextEvent(g_display, &event);
      if (handle_event(&event)) {
        quelt_stop_common();  // the service thread must be done with the display first
        XCloseDisplay(g_display);
        delete g_styles;
        g_styles = nullptr;
        return 0;
      }
    }
    if (quelt_wait_display(g_display, kTickMs) == 0 && g_tracking) sampling_tick();
  }
}
