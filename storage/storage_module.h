#pragma once

#include "jsengine/runtime/forward.h"

// The "@storage" script module: script object graphs and indexes kept in a
// database file, loaded lazily and committed on request.
namespace storage {

// Declares "@storage" in `ctx`: its classes, prototypes and the native
// module record. The script host calls this while setting a context up; the
// storage hooks are installed on the first call. 0, or -1 with an exception
// pending.
[[nodiscard]] int declare_storage_module(vjs::JSContext* ctx);

}  // namespace storage
