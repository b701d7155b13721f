/*
 * Builds and tears down the record that the whole engine hangs from, and keeps the native stack
 * check. Creation fills a zeroed record in stages: lists and values, then the shape hash and
 * atoms, then classes and the interpreter. A failure after the record exists goes through
 * destroy_runtime, so teardown must cope with a half-built record. Teardown drops root values,
 * drains jobs and collections, frees the tables and last the record. The stack functions share
 * stack_limit, an address compared with the current frame on a stack that grows downwards.
 */
#include "jsengine/runtime/runtime.h"

#include <pthread.h>

#include <cassert>
#include <cstring>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_iterator.h"
#include "jsengine/builtins/builtin_map.h"
#include "jsengine/builtins/builtin_string.h"
#include "jsengine/builtins/builtin_weak_ref.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/vm/interpreter.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/weak_record.h"

namespace vjs {

JSRuntime* create_runtime() {
  // The record is counted by its own allocator: allocate with a temporary
  // state, then move the state into the record.
  allocation_state state = {0, 0, no_memory_limit, nullptr};
  const allocator_functions& functions = accounting_allocator();
  auto* rt = static_cast<JSRuntime*>(functions.allocate(&state, sizeof(JSRuntime)));
  if (!rt) return nullptr;
  std::memset(static_cast<void*>(rt), 0, sizeof(JSRuntime));
  rt->allocator = functions;
  rt->allocation = state;

  rt->gc_threshold = initial_gc_threshold;
  init_bignum_context(&rt->big_number_context, rt);
  rt->big_int_operations = unsupported_numeric_operations();
  rt->big_float_operations = unsupported_numeric_operations();
  rt->big_decimal_operations = unsupported_numeric_operations();
  // The list heads must be set up before the first step that can fail: teardown tests and walks
  // them, and a zeroed head has null links instead of pointing to itself.
  init_list_head(&rt->context_list);
  init_list_head(&rt->gc_object_list);
  init_list_head(&rt->gc_zero_ref_count_list);
  init_list_head(&rt->gc_temporary_list);
  init_list_head(&rt->job_list);
  init_list_head(&rt->finalization_pending);
  rt->current_exception = value_null;
  rt->jsx_factory = value_undefined;
  rt->jsx_text_translator = value_undefined;
  rt->jsx_node_translator = value_undefined;
  rt->jsx_translation_context = value_undefined;
  rt->jsx_tag_table = value_undefined;

  // Bits and size must agree, since a bucket number is the top shape_hash_bits bits of a hash and
  // indexes this array directly.
  rt->shape_hash_bits = initial_shape_hash_bits;
  rt->shape_hash_size = 1 << initial_shape_hash_bits;
  rt->shape_hash = static_cast<JSShape**>(rt_alloc_zeroed(rt, sizeof(JSShape*) * rt->shape_hash_size));

  if (!rt->shape_hash || init_builtin_atoms(rt) < 0 ||
      register_classes(rt, builtin_class_rows(), class_object, runtime_class_count) < 0 ||
      register_named_builtin_classes(rt) < 0) {
    destroy_runtime(rt);
    return nullptr;
  }
  update_stack_limit(rt);
  install_native_call_handlers(rt);
  if (install_interpreter(rt) < 0) {
    destroy_runtime(rt);
    return nullptr;
  }
  // Writes a class entry in place, so it has to follow the registration that sets up class_array.
  rt->class_array[class_string].exotic = &string_exotic_methods;
  if (install_map_classes(rt) < 0 || install_iterator_classes(rt) < 0 || install_weak_ref_classes(rt) < 0) {
    destroy_runtime(rt);
    return nullptr;
  }
  install_module_namespace_class(rt);
  return rt;
}

void clear_runtime_roots(JSRuntime* rt) {
  release_value_rt(rt, rt->jsx_factory);
  release_value_rt(rt, rt->jsx_text_translator);
  release_value_rt(rt, rt->jsx_node_translator);
  release_value_rt(rt, rt->jsx_translation_context);
  release_value_rt(rt, rt->jsx_tag_table);
  // Resetting the fields lets this function run twice, as it does when a host calls it before
  // destroy_runtime.
  rt->jsx_factory = rt->jsx_text_translator = rt->jsx_node_translator = rt->jsx_translation_context =
      rt->jsx_tag_table = value_undefined;
  if (rt->jsx_translated_text) {
    release_string_rt(rt, rt->jsx_translated_text);
    rt->jsx_translated_text = nullptr;
  }
  release_value_rt(rt, rt->current_exception);
  rt->current_exception = value_null;
  clear_kept_objects(rt);
  // A collection may queue finalization cleanups, whose registries the
  // dropped jobs then release: repeat until nothing more is queued.
  do {
    free_pending_jobs(rt);
    run_gc(rt);
  } while (!list_empty(&rt->job_list));
}

void destroy_runtime(JSRuntime* rt) {
  clear_runtime_roots(rt);
  // Every context must be released before its runtime.
  assert(list_empty(&rt->gc_object_list) && "collected records outlive the runtime");
  free_weak_tables(rt);
  free_class_table(rt);
  end_bignum_context(&rt->big_number_context);
  free_atom_table(rt);
  rt_free(rt, rt->shape_hash);
  rt->shape_hash = nullptr;
  // The allocator and its state live inside the block being freed, so both are copied out first.
  allocation_state state = rt->allocation;
  const allocator_functions functions = rt->allocator;
  functions.free(&state, rt);
}

void set_memory_limit(JSRuntime* rt, uint64_t limit) { rt->allocation.limit = limit; }


namespace {

// Room kept below the limit for the native calls made after a check passed
// (sanitizer builds use much larger frames).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t stack_reserve = 1024 * 1024;
#else
constexpr size_t stack_reserve = 256 * 1024;
#endif

uintptr_t current_stack_address() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

}  // namespace

// Overwrites the limit, so a smaller size chosen earlier with set_max_stack_size is lost and must
// be set again.
void update_stack_limit(JSRuntime* rt) {
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    if (pthread_attr_getstack(&attr, &base, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
  }
  if (size == 0) {
    // Unknown stack: assume 1 MiB below the current frame.
    base = reinterpret_cast<void*>(current_stack_address() - 1024 * 1024);
    size = 1024 * 1024;
  }
  const uintptr_t low = reinterpret_cast<uintptr_t>(base);
  // With the 256 KiB reserve, an 8 MiB stack stops 256 KiB above its low end. At 512 KiB or less
  // the reserve would take half or more, so half is used: 400 KiB leaves 200 KiB.
  rt->stack_limit = size > stack_reserve * 2 ? low + stack_reserve : low + size / 2;
}

void set_max_stack_size(JSRuntime* rt, size_t size) {
  const uintptr_t here = current_stack_address();
  // A size larger than the address itself would wrap around; it becomes 0, which leaves the limit
  // as it was.
  const uintptr_t limit = here > size ? here - size : 0;
  // The limit can only rise here, so a later call with a larger size does not widen the stack
  // again.
  if (limit > rt->stack_limit) rt->stack_limit = limit;
}

bool stack_would_overflow(const JSRuntime* rt, size_t extra) {
  const uintptr_t here = current_stack_address();
  // With a limit of 1000000 and 4096 extra bytes, a frame at 1004095 reports overflow and one at
  // 1004096 does not.
  return here < rt->stack_limit + extra;
}

}  // namespace vjs
