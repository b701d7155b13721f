#include <cstring>

#include "jsengine/allocator.h"
#include "jsengine/atom.h"
#include "jsengine/class_table.h"
#include "jsengine/context.h"
#include "jsengine/gc.h"
#include "jsengine/job.h"
#include "jsengine/object.h"
#include "jsengine/runtime.h"
#include "jsengine/shape.h"
#include "jsengine/string.h"
#include "jsengine/string_builder.h"
#include "tools/vorlix-dev/self_check.h"

namespace {

int jobs_run = 0;

vjs::script_value count_job(vjs::JSContext*, int, vjs::script_value*) {
  ++jobs_run;
  return vjs::value_undefined;
}

// A fast array holding one value (retained).
vjs::script_value array_of(vjs::JSContext* ctx, vjs::script_value v) {
  vjs::script_value a =
      vjs::create_object_from_shape(ctx, vjs::retain_shape(ctx->array_shape), vjs::class_array);
  if (vjs::value_is_exception(a)) return a;
  vjs::JSObject* p = vjs::value_object(a);
  p->u.array.values = static_cast<vjs::script_value*>(vjs::rt_alloc(ctx->rt, sizeof(vjs::script_value)));
  p->u.array.values[0] = vjs::retain_value(v);
  p->u.array.count = 1;
  return a;
}

}  // namespace

VORLIX_SELF_CHECK(jsengine) {
  vjs::JSRuntime* rt = vjs::create_runtime();
  check.expect(rt != nullptr, "runtime created");
  if (!rt) return;
  vjs::JSContext* ctx = vjs::create_context(rt);
  check.expect(ctx != nullptr, "context created");
  if (!ctx) {
    vjs::destroy_runtime(rt);
    return;
  }

  check.expect(vjs::value_to_float64(vjs::value_from_float64(-0.5)) == -0.5, "double round trip");
  check.expect(vjs::value_from_float64(__builtin_inf()) == vjs::make_value(vjs::tag_float64, 2), "+Infinity is tag 7");

  check.expect(vjs::atom_from_cstring(ctx, "length") == vjs::atom_length, "built-in atom found");
  const vjs::atom name = vjs::atom_from_cstring(ctx, "selfCheckName");
  check.expect(name > vjs::last_builtin_atom, "new atom counted");
  vjs::release_atom(ctx, name);

  vjs::string_builder b;
  bool built = vjs::string_builder::init(ctx, &b, 4, false) == 0;
  built = built && b.put_cstring("x=") == 0 && b.put_value(vjs::value_from_int32(42)) == 0 &&
          b.put_code_point(0x1F600) == 0;
  vjs::script_value s = built ? b.finish() : vjs::value_exception;
  size_t length = 0;
  const char* text = vjs::value_is_string(s) ? vjs::value_to_cstring(ctx, &length, s) : nullptr;
  check.expect(text && std::strcmp(text, "x=42\xF0\x9F\x98\x80") == 0, "string builder and UTF-8");
  vjs::release_cstring(ctx, text);
  vjs::release_value(ctx, s);

  // A two-array cycle survives reference counting and falls to the collector.
  vjs::script_value a = array_of(ctx, vjs::value_undefined);
  vjs::script_value c = array_of(ctx, a);
  vjs::replace_value(ctx, &vjs::value_object(a)->u.array.values[0], vjs::retain_value(c));
  vjs::release_value(ctx, a);
  vjs::release_value(ctx, c);
  const uint64_t before = rt->allocation.block_count;
  vjs::run_gc(rt);
  check.expect(rt->allocation.block_count < before, "cycle collected");

  jobs_run = 0;
  bool queued = vjs::enqueue_job(ctx, count_job, 0, nullptr) == 0 && vjs::enqueue_job(ctx, count_job, 0, nullptr) == 0;
  vjs::JSContext* job_ctx = nullptr;
  while (queued && vjs::run_pending_job(rt, &job_ctx) > 0) {
  }
  check.expect(jobs_run == 2, "pending jobs run");

  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
}
