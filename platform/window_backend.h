#pragma once

// What a window system gives the window stand-ins: top-level windows, their
// presentation, the screen and a source of input. Two back-ends exist: "null"
// (headless: a virtual screen, input from the test driver) and X11.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32_types.h"

namespace platform {

class window_object;

// Another program's clipboard content, as UTF-8: plain text and HTML
// markup, each present or not.
struct foreign_clipboard {
  bool has_text = false, has_html = false;
  std::string text, html;
};

struct screen_info {
  RECT bounds{0, 0, 1920, 1080};
  RECT work_area{0, 0, 1920, 1080};
  int dpi = 96;
};

class window_backend {
 public:
  virtual ~window_backend() = default;
  virtual std::string_view name() const = 0;

  virtual screen_info screen() = 0;
  // A descriptor that becomes readable when native events wait; -1 if none.
  virtual int event_fd() { return -1; }
  // Turns the waiting native events into input of the windows' queues.
  virtual void pump() {}

  // Top-level windows only; children live inside their top-level's surface.
  virtual void create_window(window_object& window) = 0;
  virtual void destroy_window(window_object& window) = 0;
  virtual void show_window(window_object& window, bool visible) = 0;
  virtual void place_window(window_object& window) = 0;  // after rect changes
  virtual void set_title(window_object& window) = 0;
  virtual void set_style(window_object& window) { (void)window; }
  // Copies the dirty part (client coordinates) of the surface to the screen.
  virtual void present(window_object& window, const RECT& dirty) = 0;
  // The window's surface is about to change while the back-end still shows
  // it as the last frame without a copy: take one now.
  virtual void keep_snapshot(window_object& window) { (void)window; }
  // Starts a move (hit HTCAPTION) or a sizing drag (HTLEFT..HTBOTTOMRIGHT)
  // at a screen point with the left button down.
  virtual void begin_drag(window_object& window, LRESULT hit, POINT screen_point) = 0;
  virtual void set_cursor(window_object& window, int system_cursor_id) {
    (void)window;
    (void)system_cursor_id;
  }
  // Reads screen pixels (BGRA, premultiplied) of a screen rectangle; false
  // when the screen cannot be read.
  virtual bool read_screen(const RECT& area, uint32_t* pixels) = 0;
  virtual void raise(window_object& window) { (void)window; }
  // The warning sound of a refused input.
  virtual void bell() {}
  // Takes a hot key (virtual key, MOD_ flags) for the whole screen, or
  // gives it back; its presses then arrive as input wherever the focus is.
  virtual void grab_hot_key(UINT virtual_key, UINT modifiers, bool grab) {
    (void)virtual_key;
    (void)modifiers;
    (void)grab;
  }
  // Virtual desktops, numbered from 0: the current one, or -1 when the
  // window system keeps none (one desktop for every window); a top-level
  // window's, or -1 when unknown or shown on every desktop. A back-end
  // with desktops calls current_desktop_changed() (virtual_desktops.h)
  // when the current one changes.
  virtual int current_desktop() { return -1; }
  virtual int window_desktop(window_object& window) {
    (void)window;
    return -1;
  }
  // What the window manager is asked to show a top-level window as.
  enum class window_state { normal, minimized, maximized, full_screen };
  virtual void set_window_state(window_object& window, window_state state) {
    (void)window;
    (void)state;
  }
  // The process's clipboard now holds data of its own: other programs are
  // offered it (text and HTML) until one of them takes the clipboard.
  virtual void claim_clipboard() {}
  // Reads the clipboard of the program that owns it, waiting a bounded
  // time for its answers. False when no other program owns it (nobody, or
  // this process); true otherwise, with what could be read in `out`.
  virtual bool read_foreign_clipboard(foreign_clipboard& out) {
    (void)out;
    return false;
  }
};

// The back-end of the process, chosen on first use: X11 when DISPLAY is set
// and a server answers, else null. The environment variable
// VORLIX_WINDOW_BACKEND=null forces headless.
window_backend& backend();
// Installs a back-end before any window exists (the test driver does this).
void set_backend(std::unique_ptr<window_backend> replacement);

std::unique_ptr<window_backend> make_null_backend();
// Null when the library was built without X11 or no server answers.
std::unique_ptr<window_backend> make_x11_backend();

}  // namespace platform
