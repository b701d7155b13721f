#pragma once

// Child processes behind process handles (kernel and shell stand-ins).

#include <sys/types.h>

#include "platform/win32_types.h"

namespace platform {

// A handle that owns the child `pid` until closed; the child is reaped when
// waited for or, once the handle is closed, in the background.
HANDLE make_process_handle(pid_t pid);

}  // namespace platform
