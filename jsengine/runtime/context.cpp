/*
 * Creates, marks and destroys contexts, each a realm with its own prototypes, global object and
 * loaded modules. Creation builds a bare context first and then adds the built-ins; once the
 * context is linked into the runtime, failures are undone by `release_context`, which therefore
 * has to cope with a half-built one. The list of roots in `for_each_root` serves setup, release
 * and marking. Module records are kept in a list of their own and are handled beside the roots.
 */
#include "jsengine/runtime/context.h"

#include "jsengine/runtime/allocator.h"
#include "jsengine/builtins/generator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_math.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/builtins/builtin_setup.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"

namespace vjs {

namespace {



// Every value root of a context, for release and marking alike.
template <typename F>
void for_each_root(JSContext* ctx, F&& f) {
  // A value field added to the context must be listed here too, or it is neither marked nor
  // released. The callback gets a reference, so it can replace the value.
  f(ctx->global_object);
  f(ctx->global_lexical_object);
  f(ctx->throw_type_error_function);
  f(ctx->eval_function);
  f(ctx->array_values_function);
  for (script_value& proto : ctx->native_error_prototypes) f(proto);
  for (int i = 0; i < ctx->rt->class_count; i++) f(ctx->class_prototypes[i]);
  f(ctx->iterator_prototype);
  f(ctx->iterator_constructor);
  f(ctx->async_iterator_prototype);
  f(ctx->promise_constructor);
  f(ctx->array_constructor);
  f(ctx->regexp_constructor);
  f(ctx->function_constructor);
  f(ctx->function_prototype);
  f(ctx->out_of_memory_error);
}

}  // namespace

JSContext* create_bare_context(JSRuntime* rt) {
  // Zeroed memory leaves the hooks and `array_shape` null, which `release_context` tests for
  // before using them.
  auto* ctx = static_cast<JSContext*>(rt_alloc_zeroed(rt, sizeof(JSContext)));
  if (!ctx) return nullptr;
  ctx->header.ref_count = 1;
  add_gc_object(rt, &ctx->header, gc_kind_context);
  // Needed before any walk over the roots, which reads `class_count` through `rt`.
  ctx->rt = rt;
  ctx->class_prototypes =
      static_cast<script_value*>(rt_alloc(rt, sizeof(script_value) * static_cast<size_t>(rt->class_count)));
  // The context is not in the runtime's list yet, so the steps so far are undone by hand instead
  // of by `release_context`.
  if (!ctx->class_prototypes) {
    remove_gc_object(&ctx->header);
    rt_free(rt, ctx);
    return nullptr;
  }
  for (int i = 0; i < rt->class_count; i++) ctx->class_prototypes[i] = value_null;
  // Linked only once the prototype array has its full length, because growing the class table
  // reallocates the array of every listed context.
  list_add_tail(&ctx->runtime_link, &rt->context_list);
  for_each_root(ctx, [](script_value& v) {
    if (value_is_uninitialized(v)) v = value_null;
  });
  seed_random(ctx);
  ctx->big_number_context = &rt->big_number_context;
  ctx->bigfloat_environment.precision = default_bigfloat_precision;
  ctx->bigfloat_environment.flags = default_bigfloat_flags;
  ctx->interrupt_counter = 0;  // the first poll asks the handler
  // Must precede the first possible `release_context`, which walks this list.
  init_list_head(&ctx->loaded_modules);
  if (add_base_objects(ctx) < 0) {
    release_context(ctx);
    return nullptr;
  }
  return ctx;
}

JSContext* create_context(JSRuntime* rt) {
  JSContext* ctx = create_bare_context(rt);
  if (!ctx) return nullptr;
  // The steps run in order and stop at the first failure.
  if (add_intrinsics(ctx) < 0 || add_context_builtins(ctx) < 0 || init_bigint(ctx) < 0 ||
      prepare_out_of_memory_error(ctx) < 0) {
    release_context(ctx);
    return nullptr;
  }
  ctx->eval_hook = eval_internal;
  return ctx;
}

JSContext* retain_context(JSContext* ctx) {
  ++ctx->header.ref_count;
  return ctx;
}

void release_context(JSContext* ctx) {
  if (--ctx->header.ref_count > 0) return;
  JSRuntime* rt = ctx->rt;
  // The hook runs while modules and roots are still in place.
  if (ctx->free_hook) ctx->free_hook(rt, ctx);
  free_modules(ctx, module_selection::all);
  // Each slot is nulled once released, so code run by a later release finds null there instead of
  // a dead value.
  for_each_root(ctx, [rt](script_value& v) {
    release_value_rt(rt, v);
    v = value_null;
  });
  // Freed after the walk, which reads the class prototypes from it.
  rt_free(rt, ctx->class_prototypes);
  ctx->class_prototypes = nullptr;
  if (ctx->array_shape) release_shape(rt, ctx->array_shape);
  list_del(&ctx->runtime_link);
  remove_gc_object(&ctx->header);
  rt_free(rt, ctx);
}

void set_class_prototype(JSContext* ctx, uint32_t class_id, script_value proto) {
  // The id is used directly as an index and must be below the runtime's `class_count`.
  replace_value(ctx, &ctx->class_prototypes[class_id], proto);
}

script_value get_class_prototype(JSContext* ctx, uint32_t class_id) {
  return retain_value(ctx->class_prototypes[class_id]);
}

script_value class_name_value(JSContext* ctx, uint32_t class_id) {
  return atom_to_string(ctx, ctx->rt->class_array[class_id].class_name);
}

script_value get_global_object(JSContext* ctx) { return retain_value(ctx->global_object); }

bool is_strict_mode(JSContext* ctx) {
  const stack_frame* frame = ctx->rt->current_frame;
  // With no frame running, the answer is false.
  return frame && (frame->flags & frame_strict);
}

bool is_math_mode(JSContext* ctx) {
  const stack_frame* frame = ctx->rt->current_frame;
  return frame && (frame->flags & frame_math);
}

void replace_value(JSContext* ctx, script_value* slot, script_value v) {
  // The new value is stored before the old one is released: a release can free an object and run
  // its finalizer, which must not find the dying value in the slot.
  const script_value old = *slot;
  *slot = v;
  release_value(ctx, old);
}

void free_modules(JSContext* ctx, module_selection which) {
  list_head* el = ctx->loaded_modules.next;
  while (el != &ctx->loaded_modules) {
    // Read before the record is freed, since the link lies inside it.
    list_head* next = el->next;
    JSModuleDef* m = VJS_LIST_ENTRY(el, JSModuleDef, link);
    // After a failure, records still held as values elsewhere, or whose
    // evaluation started, stay: only the context's own references go.
    const bool held = m->ref_count > 1 || m->evaluation != module_evaluation::none;
    // For example, an unresolved record with one reference and no evaluation started goes in the
    // `unresolved` pass; with two references it stays. `all` takes every record, held or not.
    const bool selected = which == module_selection::all ||
                          (which == module_selection::unresolved && !m->resolved && !held) ||
                          (which == module_selection::unevaluated && !held);
    if (selected) free_module(ctx, m);
    el = next;
  }
}

void mark_context(JSRuntime* rt, JSContext* ctx, mark_func mark) {
  for (list_head* el = ctx->loaded_modules.next; el != &ctx->loaded_modules; el = el->next) {
    mark_module(rt, VJS_LIST_ENTRY(el, JSModuleDef, link), mark);
  }
  for_each_root(ctx, [rt, mark](script_value& v) { gc_mark_value(rt, v, mark); });
  // The shape is not a value, so it is missing from the roots and is reported through its header.
  if (ctx->array_shape) mark(rt, &ctx->array_shape->header);
}

}  // namespace vjs
