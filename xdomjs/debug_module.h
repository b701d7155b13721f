#pragma once
// The "@debug" module: what a debugger peer script needs to serve an
// outside inspector. It takes over the reports of unhandled exceptions,
// console output and resource arrivals, sets breakpoints and the handler
// the interpreter calls at them, steps, and reads stack frames; the
// inspection functions (inspector_functions.h) are its other half.

#include <cstdint>

#include "jsengine/runtime/forward.h"

namespace vjs {

class xcontext;

// The interpreter's line hook while a breakpoint handler is set: decides
// whether the line stops and, at a stop, calls the handler.
void breakpoint_hook(JSContext* ctx, uint32_t file_name, int line, const uint8_t* pc, int kind);

void register_debug_module(xcontext& c);

}  // namespace vjs
