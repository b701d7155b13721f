/*
 * Exercises the script runtime from C++ in two checks, each with a runtime and context of its own.
 * The first covers values, atoms, strings, the cycle collector and the job queue; the second
 * covers objects, native functions, errors and number text. Values are reference counted by hand,
 * so what a step obtains it must also release. Each check ends by releasing the context and then
 * destroying the runtime, and an early exit destroys a runtime that has no context.
 */
#include <cstring>
#include <string>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"
#include "tools/vorlix-dev/self_check.h"

namespace {

// A job is a bare function pointer, so its effect is counted here. The check resets it before
// queueing.
int jobs_run = 0;

vjs::script_value count_job(vjs::JSContext*, int, vjs::script_value*) {
  ++jobs_run;
  return vjs::value_undefined;
}

// A fast array holding one value (retained).
vjs::script_value array_of(vjs::JSContext* ctx, vjs::script_value v) {
  // The extra reference to the shape is for the new array; the context keeps its own.
  vjs::script_value a =
      vjs::create_object_from_shape(ctx, vjs::retain_shape(ctx->array_shape), vjs::class_array);
  if (vjs::value_is_exception(a)) return a;
  vjs::JSObject* p = vjs::value_object(a);
  p->u.array.values = static_cast<vjs::script_value*>(vjs::rt_alloc(ctx->rt, sizeof(vjs::script_value)));
  // The slot holds its own reference, so the caller still has to release v itself.
  p->u.array.values[0] = vjs::retain_value(v);
  p->u.array.count = 1;
  p->u.array.capacity = 1;
  // The length property is kept apart from count, so both must be set to 1. Slot 0 of an array's
  // properties is its length.
  p->properties[0].value = vjs::value_from_int32(1);  // "length"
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
  // Built-in atoms take the low numbers, so a name made at run time must lie above the last of
  // them.
  check.expect(name > vjs::last_builtin_atom, "new atom counted");
  vjs::release_atom(ctx, name);

  vjs::string_builder b;
  bool built = vjs::string_builder::init(ctx, &b, 4, false) == 0;
  // The chain stops at the first put that fails, and finish() is then skipped. U+1F600 lies beyond
  // 16 bits, so it takes two UTF-16 units.
  built = built && b.put_cstring("x=") == 0 && b.put_value(vjs::value_from_int32(42)) == 0 &&
          b.put_code_point(0x1F600) == 0;
  vjs::script_value s = built ? b.finish() : vjs::value_exception;
  size_t length = 0;
  const char* text = vjs::value_is_string(s) ? vjs::value_to_cstring(ctx, &length, s) : nullptr;
  // The last four bytes are U+1F600 in UTF-8.
  check.expect(text && std::strcmp(text, "x=42\xF0\x9F\x98\x80") == 0, "string builder and UTF-8");
  vjs::release_cstring(ctx, text);
  vjs::release_value(ctx, s);

  // A two-array cycle survives reference counting and falls to the collector.
  vjs::script_value a = array_of(ctx, vjs::value_undefined);
  // c now refers to a, which therefore has two references: the local one and the slot in c.
  vjs::script_value c = array_of(ctx, a);
  // Storing c in a's slot closes the ring. The retain gives that slot a reference of its own, and
  // the undefined it held is replaced.
  vjs::replace_value(ctx, &vjs::value_object(a)->u.array.values[0], vjs::retain_value(c));
  vjs::release_value(ctx, a);
  // Both local references are gone now, yet each array is still held once by the other, so neither
  // count reaches zero.
  vjs::release_value(ctx, c);
  // Counted after the releases, so that a drop can only come from the collector.
  const uint64_t before = rt->allocation.block_count;
  vjs::run_gc(rt);
  check.expect(rt->allocation.block_count < before, "cycle collected");

  jobs_run = 0;
  bool queued = vjs::enqueue_job(ctx, count_job, 0, nullptr) == 0 && vjs::enqueue_job(ctx, count_job, 0, nullptr) == 0;
  vjs::JSContext* job_ctx = nullptr;
  // A result above zero means that a job ran; zero or less ends the loop.
  while (queued && vjs::run_pending_job(rt, &job_ctx) > 0) {
  }
  check.expect(jobs_run == 2, "pending jobs run");

  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
}

namespace {

// Raises an error and returns the exception marker; the error object itself waits in the context
// until take_exception fetches it.
vjs::script_value self_check_fail(vjs::JSContext* ctx, vjs::script_value, int, vjs::script_value*) {
  return vjs::raise_type_error(ctx, "self-check %d", 7);
}

const vjs::function_list_entry self_check_list[] = {
    vjs::list_entry_function("fail", self_check_fail, 0),
    vjs::list_entry_int32("answer", 42),
};

// Copies the text before the engine's buffer is released. The explicit length keeps embedded zero
// characters, and a failed conversion gives an empty string.
std::string text_of(vjs::JSContext* ctx, vjs::script_value v) {
  size_t length = 0;
  const char* s = vjs::value_to_cstring(ctx, &length, v);
  std::string result = s ? std::string(s, length) : std::string();
  vjs::release_cstring(ctx, s);
  return result;
}

}  // namespace

// The object model's main road: shared shapes, a function list, an error
// with its backtrace, conversions and number text.
VORLIX_SELF_CHECK(jsengine_objects) {
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = rt ? vjs::create_context(rt) : nullptr;
  check.expect(ctx != nullptr, "context created");
  if (!ctx) {
    if (rt) vjs::destroy_runtime(rt);
    return;
  }
  vjs::script_value a = vjs::create_plain_object(ctx), b = vjs::create_plain_object(ctx);
  for (vjs::script_value o : {a, b}) {
    (void)vjs::set_property_named(ctx, o, "x", vjs::value_from_int32(1));
    (void)vjs::set_property_named(ctx, o, "y", vjs::value_from_int32(2));
  }
  // Both objects gained x and then y in the same order, so they must end at one shape. This is
  // compared before the function list adds properties to a alone.
  check.expect(vjs::value_object(a)->shape == vjs::value_object(b)->shape, "objects share a shape");

  vjs::define_function_list(ctx, a, self_check_list, 2);
  const vjs::script_value answer = vjs::get_property_named(ctx, a, "answer");
  check.expect(vjs::value_is_int(answer) && vjs::value_to_int32(answer) == 42, "function list constant");
  const vjs::script_value fail = vjs::get_property_named(ctx, a, "fail");
  const bool raised = vjs::value_is_exception(vjs::call_function(ctx, fail, a, 0, nullptr));
  // Taking the exception hands its reference to this function, which releases it with the other
  // values below.
  const vjs::script_value error = vjs::take_exception(ctx);
  const vjs::script_value stack = vjs::get_property(ctx, error, vjs::atom_stack);
  const vjs::script_value message = vjs::get_property(ctx, error, vjs::atom_message);
  // The function is called straight from C++, so the backtrace has a single line.
  check.expect(raised && vjs::is_error(error) && text_of(ctx, message) == "self-check 7" &&
                   text_of(ctx, stack) == "    at fail (native)\n",
               "error object with backtrace");
  // answer is left out because an integer carries no reference.
  for (vjs::script_value v : {fail, error, stack, message, a, b}) vjs::release_value(ctx, v);

  char out[vjs::number_text_size];
  vjs::format_number(out, 0.1, 10, 0, vjs::format_free);
  // The result is saved here because out is overwritten by the next call.
  const bool decimal = std::strcmp(out, "0.1") == 0;
  vjs::format_number(out, 2.5, 10, 0, vjs::format_fixed);
  // 2.5 with no decimals lies halfway and rounds away from zero, to 3 and not to the even 2.
  check.expect(decimal && std::strcmp(out, "3") == 0, "number text");
  const vjs::script_value n = vjs::parse_number(ctx, "0x1F", nullptr, 0, vjs::parse_flags_to_number, nullptr);
  check.expect(vjs::value_is_int(n) && vjs::value_to_int32(n) == 31, "number parsing");
  int32_t i = 0;
  // 4294967301 is 2^32 + 5, and the conversion wraps modulo 2^32, which leaves 5.
  check.expect(vjs::to_int32(ctx, &i, vjs::value_from_float64(4294967301.0)) == 0 && i == 5, "ToInt32");

  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
}
