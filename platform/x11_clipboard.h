#pragma once
// The CLIPBOARD selection of an X display, bridged to the process's
// clipboard. As the owner it answers other programs' requests (TARGETS,
// UTF8_STRING, text/plain;charset=utf-8, STRING, text/html) from the
// process's store; as a reader it converts another owner's selection and
// waits for the answer a bounded time. Incremental transfers are read up
// to a limit; data too large for one request is not offered.

#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/window_backend.h"

namespace platform {

// How long a reader waits for each answer of another program.
inline constexpr int clipboard_wait_ms = 2000;
// The most a reader takes from another program in pieces.
inline constexpr size_t clipboard_incoming_limit = size_t(64) << 20;

class x11_clipboard {
 public:
  explicit x11_clipboard(Display* display);
  ~x11_clipboard();
  x11_clipboard(const x11_clipboard&) = delete;
  x11_clipboard& operator=(const x11_clipboard&) = delete;

  // Takes the selection for the process's store.
  void claim();
  bool is_owner() const;
  // Handles an event of the bridge's own window (requests, the loss of
  // the selection); false for any other event.
  bool handle_event(XEvent& e);
  // See window_backend::read_foreign_clipboard.
  bool read(foreign_clipboard& out);

 private:
  class owner_link;
  void answer(const XSelectionRequestEvent& request);
  bool wait_for(int type, Atom property, XEvent& out);

  Display* dpy_;
  ::Window window_ = 0;
  Atom clipboard_, targets_, utf8_string_, text_plain_utf8_, text_html_, incr_, transfer_, timestamp_;
  bool owned_ = false;
};

}  // namespace platform
