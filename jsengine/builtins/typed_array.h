#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// Typed arrays (classes 21-32) and DataView (class 33): views of a byte range
// of a buffer object. A typed array keeps its element pointer and count in the
// object's array slots, which the object model uses for indexed access, and
// its view record in the buffer link; a DataView keeps the record as its
// opaque pointer. A view is out of bounds while its buffer is detached or
// too short for it (a resizable buffer shrunk below it); a typed array's
// element count is then 0, and a length-tracking view's count follows its
// buffer's length.
namespace vjs {

struct array_buffer_record;

// The view record of classes 21-33, owned by the view object.
struct array_view_record {
  JSObject* view;    // the view object; not counted
  JSObject* buffer;  // counted: keeps the buffer alive
  uint32_t byte_offset;
  uint32_t byte_length;  // a fixed-length view's; 0 for a length-tracking one
  bool track_length;     // the view ends where its resizable buffer ends
  list_head link;        // in the buffer's `views`; unlinked once the buffer is gone
};

inline bool is_typed_array_class_id(uint32_t id) { return id >= 21 && id <= 32; }
// The element size of a typed-array class (1 for DataView).
int typed_array_element_size(uint32_t class_id);

// After a buffer's bytes moved, grew, shrank or went away: every view over
// it takes the new place and length (a typed array its element pointer and
// count).
void refresh_array_views(array_buffer_record* buffer);
// Takes every view off the list of a buffer that is being freed.
void unlink_array_views(array_buffer_record* buffer);
// Whether typed array `p` is out of bounds (detached buffer included).
bool typed_array_is_out_of_bounds(const JSObject* p);
// Whether typed array `p` keeps its length: false for a length-tracking
// array and for one over a resizable ArrayBuffer (such an array cannot be
// made non-extensible).
bool typed_array_is_fixed_length(const JSObject* p);

// Element `index` (below the element count) of typed array `p` as a script
// value: a BigInt for the 64-bit classes, a double for Uint32 from 2^31 and the
// float classes. The exception marker only when a BigInt cannot be allocated.
script_value typed_array_get_element(JSContext* ctx, JSObject* p, uint32_t index);
// Converts `value` (consumed) by the class's element conversion and stores it
// at `index` when that is below the element count. 0, or -1 when the
// conversion raised.
[[nodiscard]] int typed_array_set_element(JSContext* ctx, JSObject* p, uint32_t index, script_value value);

// Converts `value` (consumed) as a store into class `class_id` would, and
// drops the result. 0 or -1.
[[nodiscard]] int typed_array_convert_value(JSContext* ctx, uint32_t class_id, script_value value);

// A new reference to the buffer of a typed array with its byte offset and
// length as they stand (both 0 while out of bounds); anything else raises
// TypeError "not a TypedArray".
script_value get_typed_array_buffer(JSContext* ctx, uint32_t* byte_offset, script_value value, uint32_t* byte_length);
// The constructor body of `class_id`, also for the bytecode reader.
script_value typed_array_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv,
                                   uint32_t class_id);
// The element count, or -1 with TypeError "not a TypedArray".
int64_t typed_array_length(JSContext* ctx, script_value value);
// new constructor(...args), checked to be a typed array (of at least the one
// length argument when one is given).
script_value typed_array_create(JSContext* ctx, script_value constructor, int argc, script_value* argv);
// As `typed_array_create` with the species constructor of `exemplar`; without
// one, the exemplar's own class.
script_value typed_array_species_create(JSContext* ctx, script_value exemplar, int argc, script_value* argv);

void free_array_view(JSRuntime* rt, script_value object);
void mark_array_view(JSRuntime* rt, script_value object, mark_func mark);

// ArrayBuffer, SharedArrayBuffer, %TypedArray%, the eleven typed-array classes
// and DataView. 0 or -1.
[[nodiscard]] int register_typed_arrays(JSContext* ctx);

}  // namespace vjs
