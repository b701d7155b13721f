// Built when the X11 libraries are not available: only the null back-end exists.

#include "platform/window_backend.h"

namespace platform {

std::unique_ptr<window_backend> make_x11_backend() { return nullptr; }

}  // namespace platform
