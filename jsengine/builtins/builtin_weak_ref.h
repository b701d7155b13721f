#pragma once

#include "jsengine/runtime/forward.h"

// WeakRef (class 60) and FinalizationRegistry (class 61). A registry's
// cleanup callback runs as a job after its targets were collected, never
// from inside the collector.
namespace vjs {

// Registers classes 60 and 61 with their handlers. 0 or -1.
[[nodiscard]] int install_weak_ref_classes(JSRuntime* rt);
// The two constructors and their prototypes in the realm. 0 or -1.
[[nodiscard]] int add_weak_ref_builtins(JSContext* ctx);
// Queues a cleanup job for every registry whose targets were freed since the
// last call. Called once the collector or a release has finished freeing.
void schedule_finalization_cleanups(JSRuntime* rt);

}  // namespace vjs
