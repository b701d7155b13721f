#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// Byte buffers (classes 19 ArrayBuffer and 20 SharedArrayBuffer): one
// representation for both, the constructors and prototypes, and the entry
// points through which native code creates buffers and reads their bytes.
// A resizable ArrayBuffer may grow and shrink, a growable SharedArrayBuffer
// may grow, and an ArrayBuffer may be detached (transferred): its bytes then
// move or go away. Every view over a buffer is on the buffer's list, and each
// change of length or place refreshes the views, so that a typed array's
// element pointer and count always describe bytes that exist. Native code
// must not keep a buffer's byte pointer across anything that may run script.
namespace vjs {

// Releases bytes handed in by native code.
using array_buffer_free_func = void (*)(JSRuntime* rt, void* opaque, void* data);

// The class data of a buffer object, owned by it.
struct array_buffer_record {
  int32_t byte_length;      // 0 to max_array_buffer_length; 0 once detached
  int32_t max_byte_length;  // resizable or growable buffers: their limit; else -1
  uint8_t shared;           // 1 for class 20
  uint8_t engine_owned;     // the bytes come from the realm's allocator
  uint8_t detached;
  uint8_t* data;            // never null: a detached buffer points at a static byte
  array_buffer_free_func free_func;  // may be null
  void* opaque;
  list_head views;          // `array_view_record::link` of every view over the buffer

  bool is_resizable() const { return max_byte_length >= 0; }
};

constexpr int64_t max_array_buffer_length = 2147483647;

enum class buffer_bytes { allocate, adopt };

// A new buffer of class 19 or 20 whose prototype comes from `new_target`
// (undefined: the class prototype). `allocate`: max(length, 1) zeroed bytes
// from the realm's allocator, `length` of them copied from `data` when given.
// `adopt`: the object takes `data`, released later by `free_func` (none: not
// released). A `max_byte_length` of 0 or more makes a resizable (growable)
// buffer of allocated bytes. RangeError "invalid array buffer length" past
// 2147483647 or past the maximum; the exception marker on failure, with
// nothing left behind but adopted data.
script_value create_array_buffer(JSContext* ctx, uint32_t class_id, script_value new_target, uint64_t length,
                                 const uint8_t* data, array_buffer_free_func free_func, void* opaque,
                                 buffer_bytes how, int64_t max_byte_length = -1);
// A new ArrayBuffer holding a copy of `length` bytes.
script_value create_array_buffer_copy(JSContext* ctx, const uint8_t* data, size_t length);
// The bytes of a buffer object and their count; anything else raises
// TypeError "ArrayBuffer object expected" and gives null and 0.
uint8_t* get_array_buffer_bytes(JSContext* ctx, size_t* size, script_value value);
// 1 with the bytes and their count for a buffer object, else 0; raises nothing.
int peek_array_buffer(uint8_t** data, script_value value, size_t* size);
// The record of a buffer object, or null with the class-mismatch TypeError.
array_buffer_record* array_buffer_record_of(JSContext* ctx, script_value value);
// The record of a buffer object of either class, else null; raises nothing.
array_buffer_record* find_array_buffer_record(script_value value);

// Detaches ArrayBuffer `value`: its bytes are released (an adopted block
// through its free function) and its length becomes 0. TypeError for
// anything else, a SharedArrayBuffer included. 0 or -1.
[[nodiscard]] int detach_array_buffer(JSContext* ctx, script_value value);

void free_array_buffer(JSRuntime* rt, script_value object);

// The constructors, prototypes and globals of both buffer classes. 0 or -1.
[[nodiscard]] int add_array_buffer_builtins(JSContext* ctx);

}  // namespace vjs
