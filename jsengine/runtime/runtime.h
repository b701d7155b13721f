#pragma once

#include <cstdint>

#include "jsengine/runtime/allocator.h"
#include "jsengine/bignum/bignum.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/list.h"
#include "jsengine/bignum/numeric_operations.h"
#include "jsengine/runtime/value.h"

// The runtime: one per thread, owner of every script record, atom, shape and
// class of its contexts. Nothing in it is locked; values never cross threads.
namespace vjs {

struct stack_frame;

using interrupt_handler_func = int (*)(JSRuntime* rt, void* opaque);
using promise_rejection_tracker = void (*)(JSContext* ctx, script_value promise, script_value reason,
                                           bool is_handled, void* opaque);
using module_normalize_func = char* (*)(JSContext* ctx, const char* base_name, const char* name, void* opaque);
using module_loader_func = JSModuleDef* (*)(JSContext* ctx, const char* module_name, void* opaque);
// Reads the text of the module `module_name` (normalised) for a module that
// is not code (a JSON module): a block from the context's allocator with its
// size in `*length`, or null after raising.
using module_source_func = char* (*)(JSContext* ctx, const char* module_name, size_t* length, void* opaque);
// Called by the number parser for a letter after a literal (when its caller
// asks for units): true when it took the suffix, with the value in `*out`
// and `*end` advanced past the suffix.
using number_suffix_func = bool (*)(JSContext* ctx, double number, const char** end, script_value* out);
// Called by the JSX text reader for "&name;" (numeric names too): the
// reference's text, valid until the next call, with its length in
// `*out_length`; null for an unknown name.
using entity_func = const char16_t* (*)(JSContext* ctx, const char16_t* name, int length, int* out_length);

struct shared_array_buffer_functions {
  void* (*allocate)(void* opaque, size_t size);
  void (*free)(void* opaque, void* block);
  void (*duplicate)(void* opaque, void* block);
  void* opaque;
};

constexpr uint64_t initial_gc_threshold = 0x40000;  // 256 KiB
constexpr int jsx_file_name_size = 256;
constexpr int big_number_kinds = 3;  // BigInt, BigFloat, BigDecimal

struct JSRuntime {
  allocator_functions allocator;
  allocation_state allocation;

  // Atom table.
  int atom_hash_size;  // a power of two
  int atom_count;
  int atom_array_capacity;
  int atom_resize_threshold;  // twice the hash size
  uint32_t* atom_hash;
  JSString** atom_array;  // odd entries are free slots: (next free << 1) | 1
  int atom_first_free;

  // Class table.
  int class_count;
  class_entry* class_array;

  list_head context_list;

  // Collector lists and phase.
  list_head gc_object_list;
  list_head gc_zero_ref_count_list;
  list_head gc_temporary_list;
  uint8_t gc_phase;
  uint64_t gc_threshold;

  script_value current_exception;
  uint8_t in_out_of_memory;
  stack_frame* current_frame;  // flags word: bit 0 strict, bit 2 math mode

  interrupt_handler_func interrupt_handler;
  void* interrupt_opaque;
  promise_rejection_tracker rejection_tracker;
  void* rejection_tracker_opaque;

  list_head job_list;
  // Weak-reference tables (symbol targets, targets kept for the current
  // job), made on first use; finalization registries with cells to clean up.
  weak_tables* weak_state;
  list_head finalization_pending;

  module_normalize_func module_normalize;
  module_loader_func module_loader;
  module_source_func module_source;  // with the loader's opaque value
  void* module_loader_opaque;

  shared_array_buffer_functions shared_array_buffer;

  // Shape hash.
  int shape_hash_bits;
  int shape_hash_size;
  int shape_hash_count;
  JSShape** shape_hash;

  number_suffix_func number_suffix;

  bignum_context big_number_context;
  numeric_operations big_int_operations;
  numeric_operations big_float_operations;
  numeric_operations big_decimal_operations;
  int32_t operator_set_count;

  // JSX hooks of the parser.
  script_value jsx_factory;
  script_value jsx_text_translator;
  script_value jsx_node_translator;
  script_value jsx_translation_context;
  script_value jsx_tag_table;  // tags whose elements are translatable
  JSString* jsx_translated_text;
  int jsx_line;
  char jsx_file_name[jsx_file_name_size];
  // Set by a `/*@ ... */` comment: the translation context of JSX text.
  char translation_context[jsx_file_name_size];
  entity_func entity;

  void* host_opaque;

  // Lowest native stack address the engine may reach before it raises
  // "stack overflow" (the creating thread's stack, less a reserve).
  uintptr_t stack_limit;
};

// A call frame as the runtime reads it: the innermost frame's flags (strict
// and math mode), the function running in it and its current position (for
// backtraces). The interpreter extends the frame with its own state.
// The record of every running call, newest first from the runtime's current
// frame. Native calls fill only the first four fields.
struct stack_frame {
  stack_frame* prev;
  uint32_t flags;  // the compiled function's mode byte (strict, math)
  script_value current_function;
  const uint8_t* current_pc;  // script functions: stored before calls and on exceptions
  script_value* arg_buf;
  script_value* var_buf;
  list_head var_refs;          // closure-variable records still pointing into this frame
  int arg_count;
  script_value* stack_pointer;  // suspended frames only; null while running
  JSContext* ctx;
};
enum frame_flags : uint32_t { frame_strict = 1u << 0, frame_math = 1u << 2 };

// Null when an allocation fails; no partial runtime is left.
[[nodiscard]] JSRuntime* create_runtime();
// Releases the JSX values and the pending exception, frees the pending jobs
// and runs the collector.
void clear_runtime_roots(JSRuntime* rt);
void destroy_runtime(JSRuntime* rt);

// The byte limit (`no_memory_limit` for none).
void set_memory_limit(JSRuntime* rt, uint64_t limit);

// Measures the calling thread's native stack and sets the runtime's limit
// (create_runtime does it for the creating thread). A host that moves the
// runtime to another thread calls it there.
void update_stack_limit(JSRuntime* rt);
// Shrinks the usable stack to at most `size` bytes below the current frame.
void set_max_stack_size(JSRuntime* rt, size_t size);
// True when a frame of `extra` more bytes would pass the limit.
bool stack_would_overflow(const JSRuntime* rt, size_t extra);

}  // namespace vjs
