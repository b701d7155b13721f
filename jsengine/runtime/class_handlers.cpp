/*
 * Drops or reports the references that built-in objects keep in their class data. The functions
 * come in pairs: a finalizer releases what the object owns, and its partner passes the same
 * references to the collector's callback. The one difference is in bytecode functions, where a
 * captured variable still attached to a frame is released but not marked. A reference added to one
 * of these records has to be handled in both halves of its pair.
 */
#include "jsengine/runtime/class_handlers.h"

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

void free_fast_array(JSRuntime* rt, script_value object) {
  JSObject* p = value_object(object);
  // Only the first `count` slots hold values; spare capacity behind them is not read, here or when
  // marking.
  for (uint32_t i = 0; i < p->u.array.count; i++) release_value_rt(rt, p->u.array.values[i]);
  rt_free(rt, p->u.array.values);
  // Leaves an empty array behind, so a later walk over this object finds no slots to visit.
  p->u.array.values = nullptr;
  p->u.array.count = 0;
}

void mark_fast_array(JSRuntime* rt, script_value object, mark_func mark) {
  JSObject* p = value_object(object);
  for (uint32_t i = 0; i < p->u.array.count; i++) gc_mark_value(rt, p->u.array.values[i], mark);
}

void free_object_data(JSRuntime* rt, script_value object) {
  JSObject* p = value_object(object);
  release_value_rt(rt, p->u.object_data);
  // The slot no longer owns anything, so marking or releasing it again has no effect.
  p->u.object_data = value_undefined;
}

void mark_object_data(JSRuntime* rt, script_value object, mark_func mark) {
  gc_mark_value(rt, value_object(object)->u.object_data, mark);
}

void free_c_function(JSRuntime*, script_value object) {
  JSObject* p = value_object(object);
  // The function holds a counted reference to its realm; if this was the last one, the whole
  // context is freed here.
  if (p->u.c_function.realm) release_context(p->u.c_function.realm);
}

void mark_c_function(JSRuntime* rt, script_value object, mark_func mark) {
  JSObject* p = value_object(object);
  if (p->u.c_function.realm) mark(rt, &p->u.c_function.realm->header);
}

void free_bytecode_function(JSRuntime* rt, script_value object) {
  JSObject* p = value_object(object);
  JSFunctionBytecode* b = p->u.function.bytecode;
  // The home object is kept as a bare pointer, so it is wrapped in a value to drop its count.
  if (p->u.function.home_object) release_value_rt(rt, object_value(p->u.function.home_object));
  if (var_ref** refs = p->u.function.var_refs) {
    // The length of `refs` is known only from the bytecode; without bytecode the array itself is
    // freed but no entry is visited.
    const int count = b ? b->closure_var_count : 0;
    for (int i = 0; i < count; i++) free_var_ref(rt, refs[i]);
    rt_free(rt, refs);
  }
  // Must come last: releasing the bytecode may free it, and `closure_var_count` is read from it
  // above.
  if (b) release_value_rt(rt, value_from_ptr(tag_function_bytecode, b));
}

void mark_bytecode_function(JSRuntime* rt, script_value object, mark_func mark) {
  JSObject* p = value_object(object);
  JSFunctionBytecode* b = p->u.function.bytecode;
  if (p->u.function.home_object) mark(rt, &p->u.function.home_object->header);
  if (var_ref** refs = p->u.function.var_refs) {
    const int count = b ? b->closure_var_count : 0;
    for (int i = 0; i < count; i++) {
      // An attached variable is in its frame's list; marking it would move it.
      if (refs[i] && refs[i]->is_detached) mark(rt, &refs[i]->header);
    }
  }
  if (b) mark(rt, &b->header);
}

void free_bound_function(JSRuntime* rt, script_value object) {
  bound_function* bf = value_object(object)->u.bound_function;
  // An object whose record was not attached has nothing to release.
  if (!bf) return;
  release_value_rt(rt, bf->target);
  release_value_rt(rt, bf->this_value);
  for (int i = 0; i < bf->argc; i++) release_value_rt(rt, bf->argv()[i]);
  // The bound arguments need no free of their own; they go with the record.
  rt_free(rt, bf);
}

void mark_bound_function(JSRuntime* rt, script_value object, mark_func mark) {
  bound_function* bf = value_object(object)->u.bound_function;
  if (!bf) return;
  gc_mark_value(rt, bf->target, mark);
  gc_mark_value(rt, bf->this_value, mark);
  for (int i = 0; i < bf->argc; i++) gc_mark_value(rt, bf->argv()[i], mark);
}

void free_c_function_data(JSRuntime* rt, script_value object) {
  c_function_data_record* record = value_object(object)->u.c_function_data;
  if (!record) return;
  for (int i = 0; i < record->data_length; i++) release_value_rt(rt, record->data()[i]);
  rt_free(rt, record);
}

void mark_c_function_data(JSRuntime* rt, script_value object, mark_func mark) {
  c_function_data_record* record = value_object(object)->u.c_function_data;
  if (!record) return;
  for (int i = 0; i < record->data_length; i++) gc_mark_value(rt, record->data()[i], mark);
}

void free_for_in_iterator(JSRuntime* rt, script_value object) {
  for_in_iterator* it = value_object(object)->u.for_in;
  if (!it) return;
  release_value_rt(rt, it->object);
  release_value_rt(rt, it->second);
  for (uint32_t i = 0; i < it->value_count; i++) release_value_rt(rt, it->values[i]);
  // The value array is a separate allocation reached through the record, so it goes before the
  // record.
  rt_free(rt, it->values);
  rt_free(rt, it);
}

void mark_for_in_iterator(JSRuntime* rt, script_value object, mark_func mark) {
  for_in_iterator* it = value_object(object)->u.for_in;
  if (!it) return;
  gc_mark_value(rt, it->object, mark);
  gc_mark_value(rt, it->second, mark);
  for (uint32_t i = 0; i < it->value_count; i++) gc_mark_value(rt, it->values[i], mark);
}

}  // namespace vjs
