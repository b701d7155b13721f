/*
 * Keeps a first-in, first-out queue of deferred calls. Each job is one memory block with its
 * arguments stored right behind the record, and it owns a reference to each of them until
 * free_job. Running a job and discarding it both take it off the list first.
 */
#include "jsengine/runtime/job.h"

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/weak_record.h"

namespace vjs {

namespace {
void free_job(JSRuntime* rt, job* j) {
  for (int i = 0; i < j->argc; i++) release_value_rt(rt, j->argv()[i]);
  rt_free(rt, j);
}
}  // namespace

bool try_enqueue_job(JSContext* ctx, job_func func, int argc, const script_value* argv) {
  // Allocation comes before any argument is retained, so a failure leaves all counts unchanged.
  auto* j = static_cast<job*>(rt_alloc(ctx->rt, sizeof(job) + sizeof(script_value) * static_cast<size_t>(argc)));
  if (!j) return false;
  j->ctx = ctx;
  j->func = func;
  j->argc = argc;
  for (int i = 0; i < argc; i++) j->argv()[i] = retain_value(argv[i]);
  list_add_tail(&j->link, &ctx->rt->job_list);
  return true;
}

int enqueue_job(JSContext* ctx, job_func func, int argc, const script_value* argv) {
  if (try_enqueue_job(ctx, func, argc, argv)) return 0;
  raise_out_of_memory(ctx);
  return -1;
}

int run_pending_job(JSRuntime* rt, JSContext** out_ctx) {
  clear_kept_objects(rt);
  if (list_empty(&rt->job_list)) {
    *out_ctx = nullptr;
    return 0;
  }
  job* j = VJS_LIST_ENTRY(rt->job_list.next, job, link);
  // Unlinked before the call, since the function may queue further jobs or run the queue itself
  // and must not meet this one again.
  list_del(&j->link);
  JSContext* ctx = j->ctx;
  const script_value result = j->func(ctx, j->argc, j->argv());
  free_job(rt, j);
  const int status = value_is_exception(result) ? -1 : 1;
  release_value_rt(rt, result);
  *out_ctx = ctx;
  return status;
}

void free_pending_jobs(JSRuntime* rt) {
  while (!list_empty(&rt->job_list)) {
    job* j = VJS_LIST_ENTRY(rt->job_list.next, job, link);
    list_del(&j->link);
    free_job(rt, j);
  }
}

}  // namespace vjs
