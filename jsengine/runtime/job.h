#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// The pending-job queue through which promise reactions run, oldest first.
namespace vjs {

using job_func = script_value (*)(JSContext* ctx, int argc, script_value* argv);

struct job {
  list_head link;
  JSContext* ctx;  // not counted: jobs are freed before their contexts
  job_func func;
  int argc;
  script_value* argv() { return reinterpret_cast<script_value*>(this + 1); }
};

// Queues a job; the arguments are retained. 0, or -1 after "out of memory".
[[nodiscard]] int enqueue_job(JSContext* ctx, job_func func, int argc, const script_value* argv);

// As enqueue_job, but a failure raises nothing: false when out of memory. For
// callers that may not leave an exception behind (the collector's).
[[nodiscard]] bool try_enqueue_job(JSContext* ctx, job_func func, int argc, const script_value* argv);

// Runs the oldest job (targets kept for the job before it are let go first): 0 when there was none (`*out_ctx` null), -1 when it
// returned the exception marker (the exception waits in `*out_ctx`), else 1.
int run_pending_job(JSRuntime* rt, JSContext** out_ctx);

// Frees every queued job with its arguments, without running them.
void free_pending_jobs(JSRuntime* rt);

}  // namespace vjs
