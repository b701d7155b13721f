/*
 * Script reaches bytes through a view record that ties a typed array or DataView to its buffer.
 * Construction makes the object, then attach_view stores the record, puts it on the buffer's list
 * and, for typed arrays, caches a data pointer and element count. When a buffer changes,
 * refresh_array_views walks that list and recomputes the caches. Elements travel as 64-bit
 * patterns: element_bits turns a script value into bits, and element_value turns bits back.
 * Argument conversions and callbacks can run script that shrinks or detaches the buffer, so
 * lengths and pointers read earlier must be checked again before bytes are touched.
 */
#include "jsengine/builtins/typed_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/builtins/builtin_array.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/sort.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/builtins/uint8_array_encoding.h"

namespace vjs {

namespace {

// Attributes of an ordinary data property, for the temporary arrays that gather iterated or
// filtered values.
constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;

// Element sizes of classes 21-33, in class order.
constexpr uint8_t element_sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 2, 1};

// Two classes may exchange elements when this answer is the same for both. BigInt and Number
// elements do not convert into each other implicitly, so copies and species results compare it
// first.
bool is_bigint_class(uint32_t id) { return id == class_big_int64_array || id == class_big_uint64_array; }

script_value raise_not_typed_array(JSContext* ctx) { return raise_type_error(ctx, "not a %s", "TypedArray"); }

// A DataView keeps its record in the object's opaque slot. A typed array needs the array part of
// the same union for its cached pointer and count, so its record sits in buffer_link beside them.
// The result is null when no record was attached, which the finalizer and the mark function test
// for.
array_view_record* view_record_of(const JSObject* p) {
  if (p->header.class_id == class_dataview) return static_cast<array_view_record*>(p->u.opaque);
  return static_cast<array_view_record*>(p->u.array.buffer_link);
}

// The record of the buffer under a view; null once the buffer was freed (in
// the same collection as the view).
array_buffer_record* buffer_of(const array_view_record* record) {
  // A null link.next marks a record already taken off its buffer's list by unlink_array_views. The
  // test has to come before record->buffer is followed, because that buffer's own record is gone
  // by then.
  return record->link.next ? static_cast<array_buffer_record*>(record->buffer->u.opaque) : nullptr;
}

// A DataView has size 1 in the table, so the rounding to whole elements leaves its byte length as
// it is.
int view_element_size(const array_view_record* record) {
  return typed_array_element_size(record->view->header.class_id);
}

// The byte length of a view as its buffer stands, or -1 while the view is out
// of bounds. A length-tracking typed array covers whole elements only.
int64_t current_byte_length(const array_view_record* record) {
  // The length is computed from the buffer at the moment of the call and not remembered, so a view
  // that went out of bounds when its buffer shrank is in bounds again once the buffer grows back.
  const array_buffer_record* bytes = buffer_of(record);
  if (!bytes || bytes->detached) return -1;
  const int64_t buffer_length = bytes->byte_length;
  // An offset equal to the buffer length passes: the view is then empty but in bounds, which
  // differs from the -1 of a view whose start was cut off.
  if (record->byte_offset > buffer_length) return -1;
  if (record->track_length) {
    const int64_t length = buffer_length - record->byte_offset;
    // For example, a tracking Int32Array at offset 4 of a 10-byte buffer has 6 bytes behind it; 6
    // - 6 % 4 gives 4, so it holds one element and the last two bytes are left out.
    return length - length % view_element_size(record);
  }
  // A fixed-length view is in bounds as a whole or not at all: with offset 4 and 8 bytes, a buffer
  // cut to 11 bytes puts the entire view out of bounds. The sum is made in 64 bits so that it
  // cannot wrap.
  if (record->byte_offset + static_cast<int64_t>(record->byte_length) > buffer_length) return -1;
  return record->byte_length;
}

// Recomputes the pointer and count cached in a typed array. It has to run after a change to the
// buffer's data pointer, length or attachment, since the element paths read the cache and not the
// buffer. A DataView has no cache and works out its range on each access.
void refresh_view(array_view_record* record) {
  JSObject* p = record->view;
  if (p->header.class_id == class_dataview) return;
  const array_buffer_record* bytes = buffer_of(record);
  const int64_t length = current_byte_length(record);
  p->u.array.typed = !bytes ? nullptr : length < 0 ? bytes->data : bytes->data + record->byte_offset;
  // An out-of-bounds view gets count 0. This is what makes later index checks fail and the length
  // getter report 0, with no separate flag in the object.
  p->u.array.count = length < 0 ? 0 : static_cast<uint32_t>(length / view_element_size(record));
}

// Raises the TypeError that fits the cause: a missing or detached buffer is reported as detached,
// and a view left behind by a shrunk buffer as out of bounds. Callers use it after
// current_byte_length gave -1.
script_value raise_out_of_bounds(JSContext* ctx, const array_view_record* record) {
  const array_buffer_record* bytes = buffer_of(record);
  if (!bytes || bytes->detached) return raise_type_error(ctx, "ArrayBuffer is detached");
  return raise_type_error(ctx, "%s is out of bounds",
                          record->view->header.class_id == class_dataview ? "DataView" : "TypedArray");
}

// The typed array `v`, or null after TypeError "not a TypedArray".
JSObject* typed_array_of(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  if (p && is_typed_array_class_id(p->header.class_id)) return p;
  raise_not_typed_array(ctx);
  return nullptr;
}

// The typed array `v` when it is in bounds (its buffer attached), or null
// after a TypeError: what every method that reads elements asks first.
JSObject* valid_typed_array(JSContext* ctx, script_value v) {
  JSObject* p = typed_array_of(ctx, v);
  if (p && typed_array_is_out_of_bounds(p)) {
    raise_out_of_bounds(ctx, view_record_of(p));
    return nullptr;
  }
  return p;
}

// The pointer belongs to the buffer's present storage and refresh_view may replace it. Fetch it
// again after anything that can run script instead of keeping it in a local variable across the
// call.
uint8_t* element_base(const JSObject* p) { return static_cast<uint8_t*>(p->u.array.typed); }

// Element `k` as a script value; undefined once the array no longer holds it
// (script run since the length was read may have shrunk or detached it).
script_value element_at(JSContext* ctx, JSObject* p, int64_t k) {
  // The comparison uses the count of this moment and not the length the caller read before its
  // loop. The only exception value that can come back is from creating a BigInt.
  if (k < 0 || k >= p->u.array.count) return value_undefined;
  return typed_array_get_element(ctx, p, static_cast<uint32_t>(k));
}

// Reads `size` bytes in machine order (little-endian), zero-extended.
uint64_t load_bits(const uint8_t* at, int size) {
  // The bits start at zero because memcpy fills just the low `size` bytes: the bytes 34 12 with
  // size 2 give 0x1234. Copying also permits addresses that are not aligned to the element size,
  // which DataView offsets may produce.
  uint64_t bits = 0;
  std::memcpy(&bits, at, static_cast<size_t>(size));
  return bits;
}

// Writes the low `size` bytes and ignores the rest, so callers may pass bits that are wider than
// the element. This truncation is what wraps an integer to its element type.
void store_bits(uint8_t* at, int size, uint64_t bits) { std::memcpy(at, &bits, static_cast<size_t>(size)); }

// Reverses the low `size` bytes: 0x1234 with size 2 becomes 0x3412. The casts drop higher bits
// first, so sign bits above the element do not get in. A single byte has no order and comes back
// unchanged.
uint64_t swap_bits(uint64_t bits, int size) {
  switch (size) {
    case 2:
      return __builtin_bswap16(static_cast<uint16_t>(bits));
    case 4:
      return __builtin_bswap32(static_cast<uint32_t>(bits));
    case 8:
      return __builtin_bswap64(bits);
    default:
      return bits;
  }
}

// The script value of an element of `class_id` given its stored bits.
script_value element_value(JSContext* ctx, uint32_t class_id, uint64_t bits) {
  // Narrowing to the element type decides the sign: the bits 0xFF give 255 for Uint8 and -1 for
  // Int8. Bits above the element's width are discarded by the same casts.
  switch (class_id) {
    case class_uint8c_array:
    case class_uint8_array:
      return value_from_int32(static_cast<uint8_t>(bits));
    case class_int8_array:
      return value_from_int32(static_cast<int8_t>(bits));
    case class_int16_array:
      return value_from_int32(static_cast<int16_t>(bits));
    case class_uint16_array:
      return value_from_int32(static_cast<uint16_t>(bits));
    case class_int32_array:
      return value_from_int32(static_cast<int32_t>(bits));
    case class_uint32_array: {
      const auto v = static_cast<uint32_t>(bits);
      // An int32 value cannot hold 2147483648 and above, so the upper half of the Uint32 range
      // becomes a double. Smaller elements stay in the integer form.
      return v < 0x80000000u ? value_from_int32(static_cast<int32_t>(v)) : value_from_float64(v);
    }
    case class_big_int64_array:
      // Unlike the number classes, the two BigInt classes create an object here, so this function
      // can return an exception and its result needs releasing.
      return create_bigint_from_int64(ctx, static_cast<int64_t>(bits));
    case class_big_uint64_array:
      return create_bigint_from_uint64(ctx, bits);
    case class_float16_array:
      return value_from_float64(float16_to_double(static_cast<uint16_t>(bits)));
    case class_float32_array: {
      float f;
      const auto b = static_cast<uint32_t>(bits);
      std::memcpy(&f, &b, sizeof f);
      return value_from_float64(f);
    }
    // Float64 has no case of its own and is handled here by reinterpreting all 64 bits.
    default: {
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return value_from_float64(d);
    }
  }
}

// Converts `value` (consumed) to the stored bits of an element of `class_id`:
// clamping for Uint8Clamped, ToInt32 truncated for the other integer classes,
// ToBigInt64 for the 64-bit classes, ToNumber for the float classes. 0 or -1.
int element_bits(JSContext* ctx, uint32_t class_id, script_value value, uint64_t* bits) {
  // Conversion can run script through valueOf or toString, so bounds checked before this call no
  // longer count after it. Since `value` is consumed even on failure, a caller that only borrows
  // it passes a retained copy.
  switch (class_id) {
    case class_uint8c_array: {
      // Clamping replaces wrapping for this one class: 300 is stored as 255 and -5 as 0, where a
      // plain Uint8Array would store 44 and 251.
      int32_t v;
      if (to_uint8_clamp_free(ctx, &v, value) < 0) return -1;
      *bits = static_cast<uint8_t>(v);
      return 0;
    }
    case class_big_int64_array:
    case class_big_uint64_array: {
      // One conversion serves the signed and the unsigned class, because both keep the value
      // modulo 2^64 and differ only in how element_value reads the bits back.
      int64_t v;
      if (to_bigint64_free(ctx, &v, value) < 0) return -1;
      *bits = static_cast<uint64_t>(v);
      return 0;
    }
    case class_float16_array: {
      double d;
      if (to_float64_free(ctx, &d, value) < 0) return -1;
      *bits = float16_from_double(d);
      return 0;
    }
    case class_float32_array: {
      double d;
      if (to_float64_free(ctx, &d, value) < 0) return -1;
      // Rounds to single precision first, so reading the element back gives the rounded number and
      // not the one that was assigned.
      const auto f = static_cast<float>(d);
      uint32_t b;
      std::memcpy(&b, &f, sizeof b);
      *bits = b;
      return 0;
    }
    case class_float64_array: {
      double d;
      if (to_float64_free(ctx, &d, value) < 0) return -1;
      std::memcpy(bits, &d, sizeof d);
      return 0;
    }
    default: {
      // The 32-bit result is kept whole and cut down by store_bits. With 300 the bits are 0x12C
      // and a Uint8 element takes 0x2C, which is 44; with -1 they are 0xFFFFFFFF and a Uint16
      // element takes 65535.
      int32_t v;
      if (to_int32_free(ctx, &v, value) < 0) return -1;
      *bits = static_cast<uint32_t>(v);
      return 0;
    }
  }
}

// Ties view object `object` (class 21-33) to `buffer` from byte `offset`:
// `byte_length` bytes, or to the buffer's end with `track_length`. The
// caller checked the range. 0 or -1.
int attach_view(JSContext* ctx, script_value object, script_value buffer, uint32_t offset, uint32_t byte_length,
                bool track_length) {
  // The record is allocated before anything is changed, so on failure the object has no record and
  // the buffer has no extra reference. The caller then just releases the object.
  JSObject* p = value_object(object);
  auto* record = static_cast<array_view_record*>(ctx_alloc(ctx, sizeof(array_view_record)));
  if (!record) return -1;
  record->view = p;
  // The view owns a reference to its buffer, which keeps the bytes alive as long as the view.
  // free_array_view gives it back.
  record->buffer = value_object(retain_value(buffer));
  record->byte_offset = offset;
  // A tracking view stores no length, since current_byte_length derives it from the buffer. A
  // length passed along with track_length, as the DataView constructor does, is dropped here.
  record->byte_length = track_length ? 0 : byte_length;
  record->track_length = track_length;
  // The record must be on the list before refresh_view runs: buffer_of takes an unlinked record
  // for one whose buffer is gone and would leave the new array with a null pointer and count 0.
  list_add_tail(&record->link, &find_array_buffer_record(buffer)->views);
  if (p->header.class_id == class_dataview) {
    p->u.opaque = record;
  } else {
    p->u.array.buffer_link = record;
    refresh_view(record);
  }
  return 0;
}

// A new view object of `class_id` from new.target (undefined: the class
// prototype).
script_value create_view_object(JSContext* ctx, script_value new_target, uint32_t class_id) {
  // With a new.target, its prototype property is looked up, which can run a getter or proxy trap.
  // State of a buffer that was checked before this call has to be checked again after it.
  if (value_is_undefined(new_target)) return create_object_of_class(ctx, class_id);
  return create_from_constructor(ctx, new_target, class_id);
}

// Gives typed array `object` a new zeroed ArrayBuffer of `length` elements;
// `buffer_target` gives the buffer's prototype (undefined: the default).
// 0 or -1.
int allocate_elements(JSContext* ctx, script_value object, uint64_t length, script_value buffer_target) {
  const int size = typed_array_element_size(value_object(object)->header.class_id);
  // Multiplying an oversized length could wrap to a small byte count. Such a length is replaced by
  // one byte more than the maximum, so the request stays over the limit and the buffer creation is
  // left to refuse it.
  const uint64_t byte_length = length > static_cast<uint64_t>(max_array_buffer_length)
                                   ? static_cast<uint64_t>(max_array_buffer_length) + 1
                                   : length * static_cast<uint64_t>(size);
  const script_value buffer = create_array_buffer(ctx, class_array_buffer, buffer_target, byte_length, nullptr,
                                                  nullptr, nullptr, buffer_bytes::allocate);
  if (value_is_exception(buffer)) return -1;
  const int status = attach_view(ctx, object, buffer, 0, static_cast<uint32_t>(byte_length), false);
  // attach_view took its own reference, so the local one is dropped on both outcomes. After a
  // failure this was the last reference and the unused buffer goes away.
  release_value(ctx, buffer);
  return status;
}

// A typed array of `class_id` over a new zeroed ArrayBuffer of `length`
// elements.
script_value create_typed_array_of_length(JSContext* ctx, script_value new_target, uint32_t class_id,
                                          uint64_t length) {
  const script_value object = create_view_object(ctx, new_target, class_id);
  if (value_is_exception(object)) return object;
  // The buffer gets the default prototype even when new_target is a subclass: new.target shapes
  // the array object and not its storage.
  if (allocate_elements(ctx, object, length, value_undefined) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// Fills typed array `object` from `buffer` and the byte offset and length
// arguments. A buffer that can change its length gives a length-tracking
// array when no length is given. 0 or -1.
int initialize_from_buffer(JSContext* ctx, script_value object, script_value buffer, script_value offset_arg,
                           script_value length_arg) {
  const int64_t size = typed_array_element_size(value_object(object)->header.class_id);
  int64_t offset, length = 0;
  // Both arguments may be objects whose conversion runs script, so they are converted before the
  // buffer is looked at. Reading the buffer length earlier could leave a range that no longer
  // exists.
  if (to_array_index64(ctx, &offset, offset_arg) < 0) return -1;
  // Elements must start at a multiple of their size from the buffer's start: offset 6 is refused
  // for Int32Array since 6 % 4 is 2. This is tested before the length argument is converted, so
  // its error comes first.
  if (offset % size != 0) {
    raise_range_error(ctx, "invalid offset");
    return -1;
  }
  const bool has_length = !value_is_undefined(length_arg);
  if (has_length && to_array_index64(ctx, &length, length_arg) < 0) return -1;
  // The caller has already established that `buffer` is an array buffer, so the record is used
  // without a null test.
  const array_buffer_record* bytes = find_array_buffer_record(buffer);
  if (bytes->detached) {
    raise_type_error(ctx, "ArrayBuffer is detached");
    return -1;
  }
  const int64_t buffer_length = bytes->byte_length;
  // A tracking array does not need a buffer length that is a multiple of the element size; the
  // incomplete tail is left out until the buffer grows. The start only has to lie within the
  // buffer, its end included.
  if (!has_length && bytes->is_resizable()) {
    if (offset > buffer_length) {
      raise_range_error(ctx, "invalid offset");
      return -1;
    }
    return attach_view(ctx, object, buffer, static_cast<uint32_t>(offset), 0, true);
  }
  int64_t byte_length;
  if (!has_length) {
    // Without a length, a fixed buffer must divide evenly into elements: 10 bytes are refused for
    // Int32Array, while 12 bytes from offset 4 give 8 bytes, two elements. The offset is already a
    // multiple of the size, so the remainder is whole elements too.
    if (buffer_length % size != 0) {
      raise_range_error(ctx, "invalid length");
      return -1;
    }
    if (offset > buffer_length) {
      raise_range_error(ctx, "invalid offset");
      return -1;
    }
    byte_length = buffer_length - offset;
  } else {
    byte_length = length * size;
    // For example, offset 4 and length 3 of an Int32Array end at byte 16, so a 12-byte buffer is
    // refused and a 16-byte one is accepted.
    if (length > buffer_length || offset + byte_length > buffer_length) {
      raise_range_error(ctx, "invalid length");
      return -1;
    }
  }
  return attach_view(ctx, object, buffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(byte_length), false);
}

// Copies `count` elements of typed array `source` from `from` into `target` at
// `to`: bytes for the same class, else element by element with conversion.
// The caller checked both ranges and the content types; nothing here runs
// script. 0 or -1.
int copy_elements(JSContext* ctx, JSObject* target, uint32_t to, JSObject* source, uint32_t from, uint32_t count) {
  const uint32_t target_class = target->header.class_id, source_class = source->header.class_id;
  const int target_size = typed_array_element_size(target_class);
  const int source_size = typed_array_element_size(source_class);
  // Equal classes need no conversion, so the bytes move as they are and NaN payloads survive.
  // memmove is required because two views of one buffer may cover the same bytes.
  if (target_class == source_class) {
    std::memmove(element_base(target) + static_cast<size_t>(to) * target_size,
                 element_base(source) + static_cast<size_t>(from) * source_size,
                 static_cast<size_t>(count) * source_size);
    return 0;
  }
  // Views of one buffer may overlap: read from a copy of the source bytes.
  const uint8_t* read = element_base(source) + static_cast<size_t>(from) * source_size;
  uint8_t* copy = nullptr;
  // The comparison is by buffer object, not by byte range, so the copy is also made when the two
  // ranges do not touch. It is needed when they do: writing wide elements would overwrite narrow
  // ones still to be read.
  if (view_record_of(source)->buffer == view_record_of(target)->buffer && count > 0) {
    copy = static_cast<uint8_t*>(ctx_alloc(ctx, static_cast<size_t>(count) * source_size));
    if (!copy) return -1;
    std::memcpy(copy, read, static_cast<size_t>(count) * source_size);
    read = copy;
  }
  int status = 0;
  for (uint32_t i = 0; i < count && status == 0; i++) {
    // The value made here is a primitive number or BigInt, which is why its conversion for the
    // target cannot call script and why the ranges checked by the caller still hold on the last
    // round.
    const script_value v = element_value(ctx, source_class, load_bits(read + static_cast<size_t>(i) * source_size,
                                                                       source_size));
    if (value_is_exception(v)) {
      status = -1;
      break;
    }
    // Takes ownership of `v`. A Float64 element 300.7 going into a Uint8Array passes through
    // ToInt32 as 300 and is stored as 44.
    status = typed_array_set_element(ctx, target, to + i, v);
  }
  rt_free(ctx->rt, copy);
  return status;
}

script_value raise_content_type_mismatch(JSContext* ctx) {
  return raise_type_error(ctx, "cannot mix BigInt and other types, use explicit conversions");
}

// Fills typed array `object` with the elements of typed array `source`. The
// new buffer's constructor is the species constructor of the source's buffer.
int initialize_from_typed_array(JSContext* ctx, script_value object, script_value source_value) {
  // Takes the count, allocates, then copies. Between the first and the last step the species
  // lookup and the buffer's prototype lookup can run script, which is why the source is examined
  // twice.
  JSObject* source = value_object(source_value);
  const array_view_record* source_view = view_record_of(source);
  if (typed_array_is_out_of_bounds(source)) {
    raise_out_of_bounds(ctx, source_view);
    return -1;
  }
  const uint32_t count = source->u.array.count;
  const script_value source_buffer = object_value(source_view->buffer);
  script_value buffer_target = value_undefined;
  // A SharedArrayBuffer source skips the species lookup, and the new elements get a plain
  // ArrayBuffer with the default prototype.
  if (!find_array_buffer_record(source_buffer)->shared) {
    buffer_target = species_constructor(ctx, source_buffer, value_undefined);
    if (value_is_exception(buffer_target)) return -1;
  }
  const int status = allocate_elements(ctx, object, count, buffer_target);
  release_value(ctx, buffer_target);
  if (status < 0) return -1;
  JSObject* target = value_object(object);
  // The content types are compared after the allocation, so errors from the species lookup or from
  // an excessive size are raised ahead of this TypeError.
  if (is_bigint_class(target->header.class_id) != is_bigint_class(source->header.class_id)) {
    raise_content_type_mismatch(ctx);
    return -1;
  }
  // The species constructor ran script: the source may be gone or shorter.
  if (typed_array_is_out_of_bounds(source)) {
    raise_out_of_bounds(ctx, source_view);
    return -1;
  }
  // If the source shrank from 4 elements to 2 in the meantime, two are copied and the other two
  // keep the zero of the fresh buffer. If it grew, the result stays at the count read first.
  return copy_elements(ctx, target, 0, source, 0, std::min(count, source->u.array.count));
}

// The values of iterable `object` through `method`, in a new array.
script_value collect_iterable(JSContext* ctx, script_value object, script_value method) {
  // The whole iterable is drained first because a typed array needs its length at creation, and an
  // iterator does not announce one. The list also detaches the values from later changes to the
  // source.
  const script_value iterator = call_iterator_method(ctx, object, method);
  if (value_is_exception(iterator)) return iterator;
  // `next` is read once and reused for all steps, so replacing the method on the iterator during
  // the loop has no effect.
  const script_value next = get_property(ctx, iterator, atom_next);
  script_value list = value_is_exception(next) ? value_exception : create_array(ctx);
  if (value_is_exception(list)) {
    release_value(ctx, next);
    release_value(ctx, iterator);
    return value_exception;
  }
  for (int64_t k = 0;; k++) {
    int done;
    // When the step itself throws, the iterator is treated as finished and is not closed. Closing
    // is for the case below, where the iterator still works but storing its value failed.
    const script_value v = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(v)) {
      release_value(ctx, list);
      list = value_exception;
      break;
    }
    if (done) break;
    // Takes ownership of `v`, also when it fails, so the error path releases the list alone.
    if (define_property_int64_flags(ctx, list, k, v, prop_cwe | flag_throw) < 0) {
      (void)iterator_close(ctx, iterator, true);
      release_value(ctx, list);
      list = value_exception;
      break;
    }
  }
  release_value(ctx, next);
  release_value(ctx, iterator);
  return list;
}

// Fills typed array `object` from an iterable or array-like object. Each
// element is converted as it is stored; a store the array no longer holds is
// dropped.
int initialize_from_object(JSContext* ctx, script_value object, script_value source) {
  // Looking the iterator method up can throw through a getter, so it precedes the choice of path.
  // A present method wins even when the object also has a length, as arrays do.
  const script_value method = get_property(ctx, source, atom_symbol_iterator);
  if (value_is_exception(method)) return -1;
  script_value items;
  if (!is_nullish(method)) {
    items = collect_iterable(ctx, source, method);
    release_value(ctx, method);
    if (value_is_exception(items)) return -1;
  } else {
    release_value(ctx, method);
    // An array-like is read in place through its length and indexes. The extra reference lets both
    // paths end with the same release of `items`.
    items = retain_value(source);
  }
  int64_t length;
  int status = get_length64(ctx, &length, items);
  if (status == 0) status = allocate_elements(ctx, object, static_cast<uint64_t>(length), value_undefined);
  JSObject* p = value_object(object);
  for (int64_t k = 0; status == 0 && k < length; k++) {
    const script_value v = get_property_int64(ctx, items, k);
    // The index fits in 32 bits because the allocation for `length` elements has succeeded. A
    // conversion error stops the loop through `status`, and the caller releases the partly filled
    // array.
    if (value_is_exception(v) || typed_array_set_element(ctx, p, static_cast<uint32_t>(k), v) < 0) status = -1;
  }
  release_value(ctx, items);
  return status;
}

// One native function serves the concrete constructors; `magic` carries the class id given to it
// in register_typed_arrays.
script_value typed_array_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv,
                                     int magic) {
  return typed_array_construct(ctx, new_target, argc, argv, static_cast<uint32_t>(magic));
}

// The shared base is abstract: it exists to be inherited from, and both a call and a `new` end in
// this TypeError.
script_value typed_array_base_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "cannot be called");
}

// Accessors.

script_value typed_array_get_length(JSContext* ctx, script_value this_value) {
  // Needs no bounds test, because refresh_view has already set the count to 0 for an array that is
  // detached or out of bounds.
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  return value_from_int64(p->u.array.count);
}

// The view record of `this_value` for accessors: a typed array with magic 0,
// a DataView with magic 1.
array_view_record* accessor_view(JSContext* ctx, script_value this_value, int magic) {
  // Leaves the bounds to the callers: the buffer getter works on a view that is out of bounds, and
  // the two byte getters answer that state differently for each kind.
  JSObject* p = object_or_null(this_value);
  if (magic == 0) {
    if (p && is_typed_array_class_id(p->header.class_id)) return view_record_of(p);
    raise_not_typed_array(ctx);
    return nullptr;
  }
  if (p && p->header.class_id == class_dataview) return view_record_of(p);
  raise_type_error(ctx, "not a %s", "DataView");
  return nullptr;
}

script_value view_get_buffer(JSContext* ctx, script_value this_value, int magic) {
  const array_view_record* record = accessor_view(ctx, this_value, magic);
  if (!record) return value_exception;
  return retain_value(object_value(record->buffer));
}

// byteLength and byteOffset: 0 for a typed array out of bounds, TypeError for
// a DataView.
script_value view_get_byte_length(JSContext* ctx, script_value this_value, int magic) {
  const array_view_record* record = accessor_view(ctx, this_value, magic);
  if (!record) return value_exception;
  // Taken from the buffer and not from the cached count, since a DataView has no such cache and
  // both kinds share this getter.
  const int64_t length = current_byte_length(record);
  if (length < 0) return magic == 0 ? value_from_int32(0) : raise_out_of_bounds(ctx, record);
  return value_from_int64(length);
}

script_value view_get_byte_offset(JSContext* ctx, script_value this_value, int magic) {
  const array_view_record* record = accessor_view(ctx, this_value, magic);
  if (!record) return value_exception;
  // While a typed array is out of bounds the getter hides the offset, but the record keeps it. It
  // is reported again after the buffer has grown back over the view.
  if (current_byte_length(record) < 0) return magic == 0 ? value_from_int32(0) : raise_out_of_bounds(ctx, record);
  return value_from_int64(record->byte_offset);
}

// Returns undefined for other values instead of throwing, so Object.prototype.toString can look up
// the tag on an arbitrary object that inherits this prototype.
script_value typed_array_get_to_string_tag(JSContext* ctx, script_value this_value) {
  const JSObject* p = object_or_null(this_value);
  if (!p || !is_typed_array_class_id(p->header.class_id)) return value_undefined;
  return class_name_value(ctx, p->header.class_id);
}

// Returns the constructor it was read from, so a subclass without its own species makes slices and
// mapped copies of the subclass.
script_value typed_array_species(JSContext*, script_value this_value) { return retain_value(this_value); }

// Prototype methods. Each reads the length once the array is checked; a
// callback or conversion may then shrink or detach the buffer, after which
// reads give undefined and writes are dropped (as the elements a built-in
// stores into a typed array it made: `typed_array_set_element`).

script_value typed_array_set(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  int64_t offset;
  // The offset is converted before the target's bounds are tested, because the conversion can
  // detach the target. Saturation turns Infinity into a very large offset, which the range tests
  // below then refuse.
  if (to_int64_sat(ctx, &offset, arg_at(argc, argv, 1)) < 0) return value_exception;
  if (offset < 0) return raise_range_error(ctx, "invalid array length");
  if (typed_array_is_out_of_bounds(p)) return raise_out_of_bounds(ctx, view_record_of(p));
  const int64_t target_count = p->u.array.count;
  const script_value source = arg_at(argc, argv, 0);
  // A typed array source takes a path without script: its length comes from the cached count, and
  // the bytes are copied right after the checks. An overridden `length` property on the source is
  // not consulted.
  if (JSObject* s = object_or_null(source); s && is_typed_array_class_id(s->header.class_id)) {
    if (typed_array_is_out_of_bounds(s)) return raise_out_of_bounds(ctx, view_record_of(s));
    // With 5 target and 3 source elements the last valid offset is 5 - 3 = 2. Subtracting from the
    // target count also covers a longer source, as the right side becomes negative, and avoids a
    // sum with a huge offset.
    if (offset > target_count - s->u.array.count) return raise_range_error(ctx, "invalid array length");
    if (is_bigint_class(p->header.class_id) != is_bigint_class(s->header.class_id)) {
      return raise_content_type_mismatch(ctx);
    }
    if (copy_elements(ctx, p, static_cast<uint32_t>(offset), s, 0, s->u.array.count) < 0) return value_exception;
    return value_undefined;
  }
  // Other sources are treated as array-likes, so a string supplies its characters; the iterator is
  // not used. null and undefined have no object form and raise a TypeError.
  const script_value object = to_object(ctx, source);
  if (value_is_exception(object)) return object;
  int64_t length;
  if (get_length64(ctx, &length, object) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  // The first comparison keeps the subtraction from going negative. The whole range is refused
  // before the first write, so a source that is too long leaves the target unchanged.
  if (length > target_count || offset > target_count - length) {
    release_value(ctx, object);
    return raise_range_error(ctx, "invalid array length");
  }
  // Each get and each conversion can run script, so a failure in the middle leaves the earlier
  // elements written, and writes to a target that has shrunk meanwhile are dropped.
  for (int64_t k = 0; k < length; k++) {
    const script_value v = get_property_int64(ctx, object, k);
    if (value_is_exception(v) || typed_array_set_element(ctx, p, static_cast<uint32_t>(offset + k), v) < 0) {
      release_value(ctx, object);
      return value_exception;
    }
  }
  release_value(ctx, object);
  return value_undefined;
}

// Bounds are tested when the iterator is created. `magic` chooses what it yields: 0 for keys, 1
// for values and 2 for entries, as the prototype list sets it.
script_value typed_array_iterator(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  if (!valid_typed_array(ctx, this_value)) return value_exception;
  return create_array_iterator(ctx, this_value, 0, nullptr, magic);
}

script_value typed_array_copy_within(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t to, from, end;
  if (to_relative_index(ctx, &to, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &from, arg_at(argc, argv, 1), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 2), length, length) < 0)
    return value_exception;
  // The number of elements is limited by the source range and by the room after the target. With 5
  // elements, copyWithin(0, 3) gives to 0, from 3 and end 5, so min(2, 5) moves two elements.
  int64_t count = std::min(end - from, length - to);
  if (count > 0) {
    // The three index conversions may have detached or shrunk the array since the first check. A
    // request that moves nothing skips this test and returns the array even then.
    if (typed_array_is_out_of_bounds(p)) return raise_out_of_bounds(ctx, view_record_of(p));
    // Only the elements both ends still hold move.
    const int64_t now = p->u.array.count;
    count = std::min({count, now - from, now - to});
  }
  if (count > 0) {
    const int size = typed_array_element_size(p->header.class_id);
    // The ranges lie in one array and may overlap, which memcpy does not permit. The count was
    // tested again above because cutting it to the present length can make it zero or negative.
    std::memmove(element_base(p) + to * size, element_base(p) + from * size, static_cast<size_t>(count * size));
  }
  return retain_value(this_value);
}

script_value typed_array_fill(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const uint32_t class_id = p->header.class_id;
  const int64_t length = p->u.array.count;
  uint64_t bits;
  // The value is converted once, before the indexes, so script in its valueOf runs a single time
  // however many elements are filled. The argument is borrowed, hence the retained copy.
  if (element_bits(ctx, class_id, retain_value(arg_at(argc, argv, 0)), &bits) < 0) return value_exception;
  int64_t start, end;
  if (to_relative_index(ctx, &start, arg_at(argc, argv, 1), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 2), length, length) < 0)
    return value_exception;
  // Reached after the last conversion, so no script runs from here to the end of the loop. The
  // TypeError is raised for a detached array even when the range is empty.
  if (typed_array_is_out_of_bounds(p)) return raise_out_of_bounds(ctx, view_record_of(p));
  // If the array shrank, filling stops at its present end; if it grew, `end` still refers to the
  // length read at the start.
  end = std::min<int64_t>(end, p->u.array.count);
  const int size = typed_array_element_size(class_id);
  for (int64_t k = start; k < end; k++) store_bits(element_base(p) + k * size, size, bits);
  return retain_value(this_value);
}

// The numbers matter: typed_array_find recognises the backward searches by magic >=
// find_last_value.
enum find_kind { find_value = 0, find_index = 1, find_last_value = 2, find_last_index = 3 };

// find, findIndex, findLast and findLastIndex.
script_value typed_array_find(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const script_value predicate = arg_at(argc, argv, 0);
  if (check_function(ctx, predicate) < 0) return value_exception;
  // The length is fixed before the first callback. Elements added by the predicate are not
  // visited, and positions lost by shrinking are still visited with undefined.
  const int64_t length = p->u.array.count;
  const bool backwards = magic >= find_last_value;
  const bool want_index = magic == find_index || magic == find_last_index;
  for (int64_t i = 0; i < length; i++) {
    const int64_t k = backwards ? length - 1 - i : i;
    const script_value v = element_at(ctx, p, k);
    if (value_is_exception(v)) return v;
    script_value call_args[3] = {v, value_from_int64(k), this_value};
    // A throwing predicate and a failing conversion both arrive as a negative answer here, so one
    // test covers the two.
    const int truthy = to_boolean_free(ctx, call_function(ctx, predicate, arg_at(argc, argv, 1), 3, call_args));
    if (truthy < 0) {
      release_value(ctx, v);
      return value_exception;
    }
    if (truthy) {
      // The reference held by `v` goes to the caller, which is why this branch alone leaves the
      // loop without releasing it.
      if (!want_index) return v;
      release_value(ctx, v);
      return value_from_int64(k);
    }
    release_value(ctx, v);
  }
  // The index forms answer -1 and the value forms undefined. An undefined result can also mean a
  // match at a position the array had lost.
  return want_index ? value_from_int32(-1) : value_undefined;
}

// These values are the `magic` of the five prototype entries that share typed_array_iterate.
enum iteration_kind { kind_every, kind_some, kind_for_each, kind_map, kind_filter };

// every, some, forEach, map and filter over the elements.
script_value typed_array_iterate(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const script_value callback = arg_at(argc, argv, 0);
  if (check_function(ctx, callback) < 0) return value_exception;
  const uint32_t length = p->u.array.count;
  script_value result = value_undefined;
  script_value kept = value_undefined;  // filter: the chosen values
  uint32_t kept_count = 0;
  // map knows its result length in advance and creates the result before the first callback, so a
  // species constructor runs ahead of the callbacks. filter knows its length at the end, so it
  // gathers values in an ordinary array first.
  if (magic == kind_map) {
    script_value length_arg = value_from_int64(length);
    result = typed_array_species_create(ctx, this_value, 1, &length_arg);
    if (value_is_exception(result)) return result;
  } else if (magic == kind_filter) {
    kept = create_array(ctx);
    if (value_is_exception(kept)) return kept;
  }
  for (uint32_t k = 0; k < length; k++) {
    const script_value v = element_at(ctx, p, k);
    if (value_is_exception(v)) goto fail;
    script_value call_args[3] = {v, value_from_int64(k), this_value};
    const script_value r = call_function(ctx, callback, arg_at(argc, argv, 1), 3, call_args);
    if (value_is_exception(r)) {
      release_value(ctx, v);
      goto fail;
    }
    if (magic == kind_map) {
      release_value(ctx, v);
      // The callback's result is converted to the result's element type at once, and its reference
      // is consumed. A conversion error ends the map with the partly filled result released.
      if (typed_array_set_element(ctx, value_object(result), k, r) < 0) goto fail;
      continue;
    }
    if (magic == kind_for_each) {
      release_value(ctx, v);
      release_value(ctx, r);
      continue;
    }
    const int truthy = to_boolean_free(ctx, r);
    if (truthy < 0) {
      release_value(ctx, v);
      goto fail;
    }
    if (magic == kind_filter) {
      // Storing consumes `v` on success and on failure, so it is released here just for a value
      // that is turned down. kept_count advances with a kept value and stays behind k, which packs
      // the values together.
      if (truthy && define_property_int64_flags(ctx, kept, kept_count++, v, prop_cwe | flag_throw) < 0) goto fail;
      if (!truthy) release_value(ctx, v);
      continue;
    }
    release_value(ctx, v);
    // An early answer can return directly because `kept` and `result` are both still undefined for
    // every and some. An empty array falls through the loop and gives true for every, false for
    // some.
    if (magic == kind_every && !truthy) return value_false;
    if (magic == kind_some && truthy) return value_true;
  }
  if (magic == kind_every) return value_true;
  if (magic == kind_some) return value_false;
  if (magic == kind_filter) {
    script_value length_arg = value_from_int64(kept_count);
    // The species constructor runs after the last callback, with the final number of kept values
    // as its length argument.
    result = typed_array_species_create(ctx, this_value, 1, &length_arg);
    if (value_is_exception(result)) goto fail;
    for (uint32_t k = 0; k < kept_count; k++) {
      const script_value v = get_property_int64(ctx, kept, k);
      if (value_is_exception(v) || typed_array_set_element(ctx, value_object(result), k, v) < 0) goto fail;
    }
    release_value(ctx, kept);
  }
  return result;
// Shared by the error exits inside and after the loop. Whichever of the two values was not created
// still holds undefined or the exception marker, so both can be released without asking which kind
// of iteration ran.
fail:
  release_value(ctx, kept);
  release_value(ctx, result);
  return value_exception;
}

// reduce (magic 0) and reduceRight (1).
script_value typed_array_reduce(JSContext* ctx, script_value this_value, int argc, script_value* argv, int right) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const script_value callback = arg_at(argc, argv, 0);
  if (check_function(ctx, callback) < 0) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t k = 0;
  script_value accumulator;
  // The argument count is tested and not the value, so an explicitly passed undefined is a real
  // initial value.
  if (argc > 1) {
    accumulator = retain_value(argv[1]);
  } else {
    if (length == 0) return raise_type_error(ctx, "empty array");
    // Without an initial value the first element in the direction of travel becomes the
    // accumulator, and k starts at 1 because that step is used up. For reduceRight over 4 elements
    // this takes index 3 and goes on with 4 - 1 - 1 = 2.
    accumulator = element_at(ctx, p, right ? length - 1 : 0);
    if (value_is_exception(accumulator)) return accumulator;
    k = 1;
  }
  for (; k < length; k++) {
    const int64_t index = right ? length - 1 - k : k;
    const script_value v = element_at(ctx, p, index);
    if (value_is_exception(v)) {
      release_value(ctx, accumulator);
      return v;
    }
    script_value call_args[4] = {accumulator, v, value_from_int64(index), this_value};
    // The callback's `this` is undefined, since the argument after the callback is the initial
    // value here and not a this value.
    const script_value r = call_function(ctx, callback, value_undefined, 4, call_args);
    release_value(ctx, v);
    // The old accumulator is released after the call that used it and before the exception test,
    // so the error return has nothing left to free.
    release_value(ctx, accumulator);
    if (value_is_exception(r)) return r;
    accumulator = r;
  }
  return accumulator;
}

// indexOf (magic 0), lastIndexOf (1), includes (-1). indexOf and lastIndexOf
// skip the elements the array no longer holds; includes reads them as
// undefined.
script_value typed_array_index_of(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  const script_value not_found = magic < 0 ? value_false : value_from_int32(-1);
  // An empty array answers before the start index is converted, so a valueOf on that argument does
  // not run.
  if (length == 0) return not_found;
  int64_t k;
  if (magic == 1) {
    k = length - 1;
    // A negative start counts back from the end: with 5 elements, -2 starts at index 3. One that
    // falls before the start is clamped to -1, which makes the descending loop end at once.
    if (argc > 1 && to_int64_clamp(ctx, &k, argv[1], -1, length - 1, length) < 0) return value_exception;
  } else {
    k = 0;
    if (argc > 1 && to_int64_clamp(ctx, &k, argv[1], 0, length, length) < 0) return value_exception;
  }
  // includes finds NaN in a float array because same_value_zero treats NaN as equal to itself.
  // Under strict equality indexOf and lastIndexOf give -1 for it.
  const equality_mode mode = magic < 0 ? equality_mode::same_value_zero : equality_mode::strict;
  const script_value search = arg_at(argc, argv, 0);
  for (; magic == 1 ? k >= 0 : k < length; k += magic == 1 ? -1 : 1) {
    // Converting the start index may have shrunk the array. Skipping instead of stopping lets
    // lastIndexOf descend to the elements that remain.
    if (magic >= 0 && k >= p->u.array.count) continue;
    const script_value v = element_at(ctx, p, k);
    if (value_is_exception(v)) return v;
    // The comparison consumes both operands. That is why the search value is retained on each
    // round and `v` is not released here.
    if (strict_equal_ex(ctx, mode, v, retain_value(search))) return magic < 0 ? value_true : value_from_int64(k);
  }
  return not_found;
}

// join (magic 0) and toLocaleString (1).
script_value typed_array_join(JSContext* ctx, script_value this_value, int argc, script_value* argv, int locale) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const uint32_t length = p->u.array.count;
  script_value separator = value_undefined;
  // An absent or undefined separator means a comma, and toLocaleString ignores its arguments.
  // Converting the separator can run script, while the length used below stays the one read
  // before.
  if (!locale && !value_is_undefined(arg_at(argc, argv, 0))) {
    separator = to_string(ctx, argv[0]);
    if (value_is_exception(separator)) return separator;
  }
  string_builder b;
  if (string_builder::init(ctx, &b, 0, false) < 0) {
    release_value(ctx, separator);
    return value_exception;
  }
  for (uint32_t k = 0; k < length; k++) {
    if (k > 0) {
      if (value_is_undefined(separator)) {
        b.put_unit(',');
      } else {
        b.put_value(separator);
      }
    }
    const script_value v = element_at(ctx, p, k);
    // A position the array no longer holds adds no text but keeps its separator: an array of 3
    // that starts with 7 and shrinks to one element joins as "7,,".
    if (value_is_undefined(v)) continue;
    const script_value text = value_is_exception(v) ? v
                              : locale              ? to_locale_string_value(ctx, v)
                                                    : to_string_free(ctx, v);
    if (value_is_exception(text) || b.put_value_free(text) < 0) {
      b.discard();
      release_value(ctx, separator);
      return value_exception;
    }
  }
  release_value(ctx, separator);
  return b.finish();
}

// Swaps elements from both ends, with j one past the right one. For length 3 it swaps 0 with 2 and
// stops at i = 1, j = 2, leaving the middle alone. Comparing i + 1 with j also ends the loop for
// length 0 without computing j - 1.
void reverse_bytes(uint8_t* base, uint32_t length, int size) {
  for (uint32_t i = 0, j = length; i + 1 < j; i++, j--) {
    const uint64_t a = load_bits(base + static_cast<size_t>(i) * size, size);
    const uint64_t b = load_bits(base + static_cast<size_t>(j - 1) * size, size);
    store_bits(base + static_cast<size_t>(i) * size, size, b);
    store_bits(base + static_cast<size_t>(j - 1) * size, size, a);
  }
}

script_value typed_array_reverse(JSContext* ctx, script_value this_value, int, script_value*) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  // No script runs between the check above and this call, so pointer and count still belong
  // together. The byte order inside an element is kept, as elements are loaded and stored whole.
  reverse_bytes(element_base(p), p->u.array.count, typed_array_element_size(p->header.class_id));
  return retain_value(this_value);
}

// A new typed array of the class of `p` (its own constructor, not a species)
// holding `length` elements.
script_value create_same_type(JSContext* ctx, const JSObject* p, int64_t length) {
  // An undefined new.target selects the built-in prototype of the class, so the copying methods
  // return plain arrays even when called on a subclass.
  return create_typed_array_of_length(ctx, value_undefined, p->header.class_id, static_cast<uint64_t>(length));
}

script_value typed_array_to_reversed(JSContext* ctx, script_value this_value, int, script_value*) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const uint32_t length = p->u.array.count;
  // No species constructor is consulted, so the length read above describes source and result
  // alike when the bytes are copied below.
  const script_value result = create_same_type(ctx, p, length);
  if (value_is_exception(result)) return result;
  const int size = typed_array_element_size(p->header.class_id);
  uint8_t* target = element_base(value_object(result));
  std::memcpy(target, element_base(p), static_cast<size_t>(length) * size);
  reverse_bytes(target, length, size);
  return result;
}

// A relative index (negative counts back from `length`) as a position; -1
// when it falls before the start. 0, or -1 after a conversion error.
int to_element_position(JSContext* ctx, int64_t* out, script_value v, int64_t length) {
  if (to_int64_sat(ctx, out, v) < 0) return -1;
  // With 5 elements, -2 becomes 3, -6 becomes -1 and 7 stays 7. Positions past the end are left
  // for the caller to refuse.
  if (*out < 0) *out = *out < -length ? -1 : length + *out;
  return 0;
}

// at(index): the element at a relative index, undefined outside.
script_value typed_array_at(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t k;
  if (to_element_position(ctx, &k, arg_at(argc, argv, 0), length) < 0) return value_exception;
  // Compared with the length from before the index was converted, so an element added by that
  // conversion is not returned. element_at then tests the present count, for an array that shrank.
  if (k < 0 || k >= length) return value_undefined;
  return element_at(ctx, p, k);
}

// with(index, value): a copy with one element replaced. RangeError when the
// array does not hold that index once the value is converted.
script_value typed_array_with(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const uint32_t class_id = p->header.class_id;
  const int64_t length = p->u.array.count;
  int64_t index;
  if (to_element_position(ctx, &index, arg_at(argc, argv, 0), length) < 0) return value_exception;
  uint64_t bits;
  if (element_bits(ctx, class_id, retain_value(arg_at(argc, argv, 1)), &bits) < 0) return value_exception;
  // Tested against the present count and not `length`, because the value's conversion may have
  // resized the array. If 4 elements became 2, index 3 raises the error, while index 1 continues
  // with a copy that is still 4 long.
  if (index < 0 || index >= p->u.array.count) return raise_range_error(ctx, "invalid array index");
  const script_value result = create_same_type(ctx, p, length);
  if (value_is_exception(result)) return result;
  // Elements the source no longer holds read as undefined: NaN or 0 here.
  const int size = typed_array_element_size(class_id);
  uint64_t missing = 0;
  // undefined converts to NaN for float classes and to 0 for the integer ones, and this conversion
  // calls no script. For BigInt classes it would throw, so the zero bits set above stand in.
  if (!is_bigint_class(class_id)) (void)element_bits(ctx, class_id, value_undefined, &missing);
  uint8_t* target = element_base(value_object(result));
  const int64_t held = std::min<int64_t>(length, p->u.array.count);
  std::memcpy(target, element_base(p), static_cast<size_t>(held) * size);
  for (int64_t k = held; k < length; k++) store_bits(target + k * size, size, missing);
  // The value's conversion may have grown the source so that the index is
  // valid past the copy's length: the copy then keeps its elements as read.
  if (index < length) store_bits(target + index * size, size, bits);
  return result;
}

script_value typed_array_slice(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t start, end;
  if (to_relative_index(ctx, &start, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 1), length, length) < 0)
    return value_exception;
  // Negative arguments have already been resolved and an inverted range gives 0: with 5 elements,
  // slice(-3, -1) has start 2 and end 4, so the count is 2.
  int64_t count = std::max<int64_t>(end - start, 0);
  script_value length_arg = value_from_int64(count);
  const script_value result = typed_array_species_create(ctx, this_value, 1, &length_arg);
  if (value_is_exception(result)) return result;
  // An empty slice returns before the bounds are tested again, so a source that was detached by
  // the species constructor raises no error here.
  if (count == 0) return result;
  // The species constructor ran script.
  if (typed_array_is_out_of_bounds(p)) {
    release_value(ctx, result);
    return raise_out_of_bounds(ctx, view_record_of(p));
  }
  JSObject* target = value_object(result);
  end = std::min<int64_t>(end, p->u.array.count);
  // If a source cut to 3 elements was to give 2 up to 4, `end` becomes 3 and one element is
  // copied; the others keep what the constructor put there. The target's own count is the last
  // limit, as a species constructor may return an array of another length.
  count = std::min<int64_t>(std::max<int64_t>(end - start, 0), target->u.array.count);
  if (count > 0 && target->header.class_id == p->header.class_id) {
    // Byte by byte upwards: a species result over the same buffer sees the
    // bytes already copied, as the language's byte-wise copy does.
    const int size = typed_array_element_size(p->header.class_id);
    const uint8_t* from = element_base(p) + start * size;
    uint8_t* to = element_base(target);
    for (int64_t i = 0; i < count * size; i++) to[i] = from[i];
  } else if (count > 0) {
    // A species result of another class needs element conversion, which copy_elements does without
    // running script. typed_array_species_create has already refused a mix of BigInt and Number.
    if (copy_elements(ctx, target, 0, p, static_cast<uint32_t>(start), static_cast<uint32_t>(count)) < 0) {
      release_value(ctx, result);
      return value_exception;
    }
  }
  return result;
}

script_value typed_array_subarray(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  // An out-of-bounds array is accepted at this point, and its begin and end come out as 0. Whether
  // the buffer can still carry a view is left to the constructor that is called at the end.
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const array_view_record* record = view_record_of(p);
  const int64_t length = p->u.array.count;  // 0 while out of bounds
  int64_t begin, end;
  if (to_relative_index(ctx, &begin, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 1), length, length) < 0)
    return value_exception;
  const int size = typed_array_element_size(p->header.class_id);
  // The new view shares the buffer, so no bytes are copied. Its offset counts from the buffer's
  // start: an Int32Array at byte 8 with begin 2 gives 8 + 2 * 4 = 16.
  script_value args[3] = {object_value(record->buffer), value_from_int64(record->byte_offset + begin * size),
                          value_from_int64(std::max<int64_t>(end - begin, 0))};
  // A length-tracking array gives a length-tracking one unless an end is given.
  const int count = record->track_length && value_is_undefined(arg_at(argc, argv, 1)) ? 2 : 3;
  // Leaving out the third argument makes initialize_from_buffer choose the tracking form. With two
  // or three arguments typed_array_create also skips its length comparison.
  return typed_array_species_create(ctx, this_value, count, args);
}

// Sort.

template <typename T>
int compare_integers(const void* a, const void* b, void*) {
  // The elements are copied out because the sort passes untyped addresses. Subtracting the two
  // would overflow for distant values, so the sign comes from two comparisons.
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return (x > y) - (x < y);
}

int compare_doubles(double x, double y) {
  // NaN after every number and equal to another NaN; -0 before +0.
  if (std::isnan(x)) return std::isnan(y) ? 0 : 1;
  if (std::isnan(y)) return -1;
  if (x < y) return -1;
  if (x > y) return 1;
  // The operators treat both zeros as equal, so the sign bits decide: for x = -0 and y = +0 this
  // is 0 - 1 = -1, which puts -0 first.
  if (x == 0 && y == 0) return static_cast<int>(std::signbit(y)) - static_cast<int>(std::signbit(x));
  return 0;
}

// Widening a float to a double is exact, so both float sizes can share compare_doubles without
// changing the order.
template <typename T>
int compare_floats(const void* a, const void* b, void*) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return compare_doubles(x, y);
}

// Half floats have no native type here, so the stored 16 bits are decoded before they are
// compared.
int compare_halves(const void* a, const void* b, void*) {
  uint16_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return compare_doubles(float16_to_double(x), float16_to_double(y));
}

// Gives the comparator for the order without a script function. It must agree with the element's
// width and sign: bytes 0xFF sort last as Uint8 and before 0 as Int8.
sort_compare element_comparator(uint32_t class_id) {
  switch (class_id) {
    case class_int8_array:
      return compare_integers<int8_t>;
    case class_uint8c_array:
    case class_uint8_array:
      return compare_integers<uint8_t>;
    case class_int16_array:
      return compare_integers<int16_t>;
    case class_uint16_array:
      return compare_integers<uint16_t>;
    case class_int32_array:
      return compare_integers<int32_t>;
    case class_uint32_array:
      return compare_integers<uint32_t>;
    case class_big_int64_array:
      return compare_integers<int64_t>;
    case class_big_uint64_array:
      return compare_integers<uint64_t>;
    case class_float16_array:
      return compare_halves;
    case class_float32_array:
      return compare_floats<float>;
    default:
      return compare_floats<double>;
  }
}

// State that travels through the generic merge sort as its opaque pointer. The sort moves 32-bit
// indexes, and the values are looked up in `elements` by these indexes.
struct comparator_sort {
  JSContext* ctx;
  uint32_t class_id;
  int size;
  const uint8_t* elements;  // a copy: the comparator may change the array
  script_value compare;
  // Set on the first error. The sort has no way to stop early, so this flag keeps the script
  // comparator from being called again.
  bool failed;
};

// Compares two element indexes through the script comparator; a tie goes to
// the lower index, which makes the sort stable. After a throw every answer is
// 0 and the exception waits for the end of the sort.
int compare_by_function(const void* a, const void* b, void* opaque) {
  auto* s = static_cast<comparator_sort*>(opaque);
  uint32_t i, j;
  std::memcpy(&i, a, sizeof i);
  std::memcpy(&j, b, sizeof j);
  if (s->failed) return 0;
  // The two values are built anew for each comparison and released after it, so the script
  // comparator receives fresh BigInts for the 64-bit classes.
  script_value args[2] = {element_value(s->ctx, s->class_id, load_bits(s->elements + static_cast<size_t>(i) * s->size,
                                                                         s->size)),
                          element_value(s->ctx, s->class_id, load_bits(s->elements + static_cast<size_t>(j) * s->size,
                                                                         s->size))};
  int order = 0;
  if (value_is_exception(args[0]) || value_is_exception(args[1])) {
    s->failed = true;
  } else {
    const script_value r = call_function(s->ctx, s->compare, value_undefined, 2, args);
    if (value_is_exception(r)) {
      s->failed = true;
    } else if (value_is_int(r)) {
      // An integer result needs no conversion and no release. Taking only its sign also lets a
      // comparator return arbitrary differences.
      order = (value_to_int32(r) > 0) - (value_to_int32(r) < 0);
    } else {
      double d;
      if (to_float64_free(s->ctx, &d, r) < 0) {
        s->failed = true;
      } else {
        order = (d > 0) - (d < 0);  // NaN counts as 0
      }
    }
  }
  release_value(s->ctx, args[0]);
  release_value(s->ctx, args[1]);
  // Two indexes in the order are distinct, so equal elements are told apart here and keep their
  // original sequence, whatever the merge sort does with ties.
  if (order == 0) order = (i > j) - (i < j);
  return order;
}

// Sorts the first `length` elements of `p` (which holds them now) by the
// numeric order or by the script comparator `compare`. The comparator sees
// copies of the values; the sorted values are then written back to the
// elements the array still holds. 0 or -1.
int sort_elements(JSContext* ctx, JSObject* p, uint32_t length, script_value compare) {
  // With fewer than two elements nothing is compared, so the script comparator is not called at
  // all.
  if (length < 2) return 0;
  const uint32_t class_id = p->header.class_id;
  const int size = typed_array_element_size(class_id);
  // Numeric order needs no script, so the bytes can be sorted where they are, without a copy.
  if (value_is_undefined(compare)) {
    sort(element_base(p), length, static_cast<size_t>(size), element_comparator(class_id), nullptr);
    return 0;
  }
  const size_t byte_length = static_cast<size_t>(length) * size;
  // The index order, then the merge sort's scratch of as many indexes.
  auto* order = static_cast<uint32_t*>(ctx_alloc(ctx, sizeof(uint32_t) * 2 * static_cast<size_t>(length)));
  auto* saved = order ? static_cast<uint8_t*>(ctx_alloc(ctx, byte_length)) : nullptr;
  // Covers both allocations: when the first one fails the second is not tried and `saved` is null
  // as well.
  if (!saved) {
    rt_free(ctx->rt, order);
    return -1;
  }
  // The script comparator may write to, shrink or detach the array during the sort. From here the
  // values come from this copy, so each comparison sees the elements as they were at the start.
  std::memcpy(saved, element_base(p), byte_length);
  for (uint32_t i = 0; i < length; i++) order[i] = i;
  comparator_sort state{ctx, class_id, size, saved, compare, false};
  // Sorts the indexes and not the elements: the values 30, 10, 20 turn the order 0, 1, 2 into 1,
  // 2, 0. The second half of the same allocation serves as scratch space.
  merge_sort(order, length, sizeof(uint32_t), compare_by_function, &state, order + length);
  if (!state.failed) {
    // Writing stops at the elements the array holds now: if the comparator cut three elements to
    // two, the sorted 10 and 20 are stored and 30 is lost. After a throw this step is skipped and
    // the sort itself has written nothing.
    const uint32_t held = std::min(length, p->u.array.count);
    for (uint32_t i = 0; i < held; i++) {
      std::memcpy(element_base(p) + static_cast<size_t>(i) * size, saved + static_cast<size_t>(order[i]) * size,
                  static_cast<size_t>(size));
    }
  }
  rt_free(ctx->rt, saved);
  rt_free(ctx->rt, order);
  return state.failed ? -1 : 0;
}

script_value typed_array_sort(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value compare = arg_at(argc, argv, 0);
  // The comparator is tested before the array, so a bad comparator raises its TypeError even on a
  // detached array.
  if (!value_is_undefined(compare) && check_function(ctx, compare) < 0) return value_exception;
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  if (sort_elements(ctx, p, p->u.array.count, compare) < 0) return value_exception;
  return retain_value(this_value);
}

script_value typed_array_to_sorted(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value compare = arg_at(argc, argv, 0);
  if (!value_is_undefined(compare) && check_function(ctx, compare) < 0) return value_exception;
  JSObject* p = valid_typed_array(ctx, this_value);
  if (!p) return value_exception;
  const uint32_t length = p->u.array.count;
  // The copy is made before the first comparator call, so changes the comparator makes to the
  // original do not show in the result.
  const script_value result = create_same_type(ctx, p, length);
  if (value_is_exception(result)) return result;
  JSObject* target = value_object(result);
  std::memcpy(element_base(target), element_base(p),
              static_cast<size_t>(length) * typed_array_element_size(p->header.class_id));
  // No script can reach the new array, so it is sorted in place.
  if (sort_elements(ctx, target, length, compare) < 0) {
    release_value(ctx, result);
    return value_exception;
  }
  return result;
}

// %TypedArray%.from and .of.

script_value typed_array_from(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value source = arg_at(argc, argv, 0);
  const script_value map_fn = arg_at(argc, argv, 1);
  const script_value this_arg = arg_at(argc, argv, 2);
  const bool mapping = !value_is_undefined(map_fn);
  // The constructor and the mapping function are checked before the source is touched, so an
  // invalid call does not start the iterator.
  if (!is_constructor(this_value)) return raise_type_error(ctx, "not a constructor");
  if (mapping && check_function(ctx, map_fn) < 0) return value_exception;
  const script_value method = get_property(ctx, source, atom_symbol_iterator);
  if (value_is_exception(method)) return method;
  script_value items;
  if (!is_nullish(method)) {
    // An iterable is drained completely before the constructor is called, which needs the number
    // of values. The mapping function has not run at that point.
    items = collect_iterable(ctx, source, method);
  } else {
    items = to_object(ctx, source);
  }
  release_value(ctx, method);
  if (value_is_exception(items)) return items;
  int64_t length;
  // Starting from the exception marker lets a failed length read skip the loop and still reach the
  // common release of `items`.
  script_value result = value_exception;
  if (get_length64(ctx, &length, items) == 0) {
    script_value length_arg = value_from_int64(length);
    result = typed_array_create(ctx, this_value, 1, &length_arg);
  }
  for (int64_t k = 0; !value_is_exception(result) && k < length; k++) {
    script_value v = get_property_int64(ctx, items, k);
    if (!value_is_exception(v) && mapping) {
      // The mapping function receives the value and its index, but not the source as callbacks of
      // the prototype methods do. Reading, mapping and storing alternate element by element.
      script_value call_args[2] = {v, value_from_int64(k)};
      const script_value mapped = call_function(ctx, map_fn, this_arg, 2, call_args);
      release_value(ctx, v);
      v = mapped;
    }
    if (value_is_exception(v) || typed_array_set_element(ctx, value_object(result), static_cast<uint32_t>(k), v) < 0) {
      // Replacing the result with the exception marker ends the loop through its condition, and
      // the array under construction is released once.
      release_value(ctx, result);
      result = value_exception;
    }
  }
  release_value(ctx, items);
  return result;
}

script_value typed_array_of_items(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!is_constructor(this_value)) return raise_type_error(ctx, "not a constructor");
  script_value length_arg = value_from_int32(argc);
  const script_value result = typed_array_create(ctx, this_value, 1, &length_arg);
  if (value_is_exception(result)) return result;
  for (int k = 0; k < argc; k++) {
    // The arguments are borrowed from the caller while the store consumes its value, so each one
    // is retained first.
    if (typed_array_set_element(ctx, value_object(result), static_cast<uint32_t>(k), retain_value(argv[k])) < 0) {
      release_value(ctx, result);
      return value_exception;
    }
  }
  return result;
}

// DataView.

script_value dataview_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int) {
  const script_value buffer = arg_at(argc, argv, 0);
  const array_buffer_record* bytes = find_array_buffer_record(buffer);
  // Accepts whatever find_array_buffer_record has a record for. A plain object or a typed array as
  // first argument gives the class-mismatch TypeError.
  if (!bytes) return raise_class_mismatch(ctx, class_array_buffer);
  int64_t offset = 0;
  if (to_array_index64(ctx, &offset, arg_at(argc, argv, 1)) < 0) return value_exception;
  // The offset conversion may have detached the buffer, so this test follows it. The record is
  // consulted again later, since converting the length and creating the object can run script too.
  if (bytes->detached) return raise_type_error(ctx, "ArrayBuffer is detached");
  if (offset > bytes->byte_length) return raise_range_error(ctx, "invalid byteOffset");
  const bool has_length = !value_is_undefined(arg_at(argc, argv, 2));
  const bool track_length = !has_length && bytes->is_resizable();
  // Without a length the view covers the rest of the buffer. On a resizable buffer this number is
  // ignored and the view follows the buffer's end.
  int64_t length = bytes->byte_length - offset;
  if (has_length) {
    if (to_array_index64(ctx, &length, argv[2]) < 0) return value_exception;
    // The buffer length is read afresh after the length argument was converted. Offset 4 and
    // length 8 need a buffer of 12 bytes; with 11 bytes the call is refused.
    if (offset + length > bytes->byte_length) return raise_range_error(ctx, "invalid byteLength");
  }
  const script_value object = create_view_object(ctx, new_target, class_dataview);
  if (value_is_exception(object)) return object;
  // Reading new.target's prototype may have run script on the buffer.
  const char* refusal = nullptr;
  if (bytes->detached) {
    refusal = "ArrayBuffer is detached";
  } else if (offset > bytes->byte_length) {
    refusal = "invalid byteOffset";
  } else if (has_length && offset + length > bytes->byte_length) {
    refusal = "invalid byteLength";
  }
  if (refusal) {
    release_value(ctx, object);
    // Detachment is a TypeError and a range that no longer fits is a RangeError, so the message
    // alone does not settle which one to raise.
    return bytes->detached ? raise_type_error(ctx, "%s", refusal) : raise_range_error(ctx, "%s", refusal);
  }
  if (attach_view(ctx, object, buffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(length),
                  track_length) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// The DataView of `this_value`, or null after the class-mismatch TypeError.
array_view_record* dataview_of(JSContext* ctx, script_value this_value) {
  JSObject* p = object_or_null(this_value);
  // An object of the class that has no record attached is refused as well, so callers can use the
  // result without a further test.
  if (!p || p->header.class_id != class_dataview || !p->u.opaque) {
    raise_class_mismatch(ctx, class_dataview);
    return nullptr;
  }
  return view_record_of(p);
}

// The address of `size` bytes at `position` of a DataView, checked after
// every argument was converted: TypeError while the view is out of bounds,
// RangeError past its end. Null after the error.
uint8_t* dataview_bytes(JSContext* ctx, const array_view_record* record, int64_t position, int size) {
  const int64_t length = current_byte_length(record);
  if (length < 0) {
    raise_out_of_bounds(ctx, record);
    return nullptr;
  }
  // With 8 bytes and a 4-byte element, position 4 is the last one accepted: 4 + 4 is 8, while 5 +
  // 4 is 9. There is no alignment rule as there is for typed arrays.
  if (position + size > length) {
    raise_range_error(ctx, "out of bound");
    return nullptr;
  }
  // The address holds until the buffer changes. Both callers use it at once, with no conversion
  // between this call and the load or store.
  return buffer_of(record)->data + record->byte_offset + position;
}

// get<Type>(byteOffset, littleEndian); magic is the element class.
script_value dataview_get(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const array_view_record* record = dataview_of(ctx, this_value);
  if (!record) return value_exception;
  const auto class_id = static_cast<uint32_t>(magic);
  const int size = typed_array_element_size(class_id);
  int64_t position;
  if (to_array_index64(ctx, &position, arg_at(argc, argv, 0)) < 0) return value_exception;
  // Big-endian is the default when the argument is missing, the opposite of the machine order used
  // for typed array elements.
  bool little_endian = false;
  if (argc > 1) {
    const int truthy = to_boolean(ctx, argv[1]);
    if (truthy < 0) return value_exception;
    little_endian = truthy;
  }
  const uint8_t* at = dataview_bytes(ctx, record, position, size);
  if (!at) return value_exception;
  uint64_t bits = load_bits(at, size);
  // The bytes 01 02 load as 0x0201. Swapped they give 0x0102, so getUint16 returns 258, or 513
  // when little-endian is asked for.
  if (!little_endian) bits = swap_bits(bits, size);
  return element_value(ctx, class_id, bits);
}

// set<Type>(byteOffset, value, littleEndian).
script_value dataview_set(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const array_view_record* record = dataview_of(ctx, this_value);
  if (!record) return value_exception;
  const auto class_id = static_cast<uint32_t>(magic);
  const int size = typed_array_element_size(class_id);
  int64_t position;
  if (to_array_index64(ctx, &position, arg_at(argc, argv, 0)) < 0) return value_exception;
  uint64_t bits;
  // The value is converted before the range is tested, so a bad position is reported after the
  // conversion's side effects have happened. Its script may also resize the buffer, which is why
  // the address is taken last.
  if (element_bits(ctx, class_id, retain_value(arg_at(argc, argv, 1)), &bits) < 0) return value_exception;
  bool little_endian = false;
  if (argc > 2) {
    const int truthy = to_boolean(ctx, argv[2]);
    if (truthy < 0) return value_exception;
    little_endian = truthy;
  }
  uint8_t* at = dataview_bytes(ctx, record, position, size);
  if (!at) return value_exception;
  // The reverse of the load: 258 has the bits 0x0102, swapped to 0x0201, and the little-endian
  // store puts down 01 02. Swapping also trims the bits to the element size first.
  if (!little_endian) bits = swap_bits(bits, size);
  store_bits(at, size, bits);
  return value_undefined;
}

// Inherited by the concrete constructors, whose prototype object is the base function. `this` in
// these functions is therefore the constructor they were called on.
const function_list_entry typed_array_base_list[] = {
    list_entry_function("from", typed_array_from, 1),
    list_entry_function("of", typed_array_of_items, 0),
    list_entry_getset("[Symbol.species]", typed_array_species, nullptr),
};

// The last number of a magic entry is what its shared function switches on, such as 1 for
// reduceRight or -1 for includes. The view getters get 0 here, which makes them demand a typed
// array.
const function_list_entry typed_array_prototype_list[] = {
    list_entry_getset("length", typed_array_get_length, nullptr),
    list_entry_getset_magic("buffer", view_get_buffer, nullptr, 0),
    list_entry_getset_magic("byteLength", view_get_byte_length, nullptr, 0),
    list_entry_getset_magic("byteOffset", view_get_byte_offset, nullptr, 0),
    list_entry_function("set", typed_array_set, 1),
    list_entry_function_magic("values", typed_array_iterator, 0, 1),
    list_entry_alias("[Symbol.iterator]", "values", -1),
    list_entry_function_magic("keys", typed_array_iterator, 0, 0),
    list_entry_function_magic("entries", typed_array_iterator, 0, 2),
    list_entry_getset("[Symbol.toStringTag]", typed_array_get_to_string_tag, nullptr),
    list_entry_function("at", typed_array_at, 1),
    list_entry_function("copyWithin", typed_array_copy_within, 2),
    list_entry_function_magic("every", typed_array_iterate, 1, kind_every),
    list_entry_function_magic("some", typed_array_iterate, 1, kind_some),
    list_entry_function_magic("forEach", typed_array_iterate, 1, kind_for_each),
    list_entry_function_magic("map", typed_array_iterate, 1, kind_map),
    list_entry_function_magic("filter", typed_array_iterate, 1, kind_filter),
    list_entry_function_magic("reduce", typed_array_reduce, 1, 0),
    list_entry_function_magic("reduceRight", typed_array_reduce, 1, 1),
    list_entry_function("fill", typed_array_fill, 1),
    list_entry_function_magic("find", typed_array_find, 1, find_value),
    list_entry_function_magic("findIndex", typed_array_find, 1, find_index),
    list_entry_function_magic("findLast", typed_array_find, 1, find_last_value),
    list_entry_function_magic("findLastIndex", typed_array_find, 1, find_last_index),
    list_entry_function("reverse", typed_array_reverse, 0),
    list_entry_function("toReversed", typed_array_to_reversed, 0),
    list_entry_function("slice", typed_array_slice, 2),
    list_entry_function("subarray", typed_array_subarray, 2),
    list_entry_function("sort", typed_array_sort, 1),
    list_entry_function("toSorted", typed_array_to_sorted, 1),
    list_entry_function("with", typed_array_with, 2),
    list_entry_function_magic("join", typed_array_join, 1, 0),
    list_entry_function_magic("toLocaleString", typed_array_join, 0, 1),
    list_entry_function_magic("indexOf", typed_array_index_of, 1, 0),
    list_entry_function_magic("lastIndexOf", typed_array_index_of, 1, 1),
    list_entry_function_magic("includes", typed_array_index_of, 1, -1),
    list_entry_alias("toString", "toString", 1),
};

// The getters carry magic 1, which makes accessor_view demand a DataView. The get and set entries
// carry the class id of the element, and that id fixes the size, the conversion and the sign.
const function_list_entry dataview_prototype_list[] = {
    list_entry_getset_magic("buffer", view_get_buffer, nullptr, 1),
    list_entry_getset_magic("byteLength", view_get_byte_length, nullptr, 1),
    list_entry_getset_magic("byteOffset", view_get_byte_offset, nullptr, 1),
    list_entry_function_magic("getInt8", dataview_get, 1, class_int8_array),
    list_entry_function_magic("getUint8", dataview_get, 1, class_uint8_array),
    list_entry_function_magic("getInt16", dataview_get, 1, class_int16_array),
    list_entry_function_magic("getUint16", dataview_get, 1, class_uint16_array),
    list_entry_function_magic("getInt32", dataview_get, 1, class_int32_array),
    list_entry_function_magic("getUint32", dataview_get, 1, class_uint32_array),
    list_entry_function_magic("getBigInt64", dataview_get, 1, class_big_int64_array),
    list_entry_function_magic("getBigUint64", dataview_get, 1, class_big_uint64_array),
    list_entry_function_magic("getFloat16", dataview_get, 1, class_float16_array),
    list_entry_function_magic("getFloat32", dataview_get, 1, class_float32_array),
    list_entry_function_magic("getFloat64", dataview_get, 1, class_float64_array),
    list_entry_function_magic("setInt8", dataview_set, 2, class_int8_array),
    list_entry_function_magic("setUint8", dataview_set, 2, class_uint8_array),
    list_entry_function_magic("setInt16", dataview_set, 2, class_int16_array),
    list_entry_function_magic("setUint16", dataview_set, 2, class_uint16_array),
    list_entry_function_magic("setInt32", dataview_set, 2, class_int32_array),
    list_entry_function_magic("setUint32", dataview_set, 2, class_uint32_array),
    list_entry_function_magic("setBigInt64", dataview_set, 2, class_big_int64_array),
    list_entry_function_magic("setBigUint64", dataview_set, 2, class_big_uint64_array),
    list_entry_function_magic("setFloat16", dataview_set, 2, class_float16_array),
    list_entry_function_magic("setFloat32", dataview_set, 2, class_float32_array),
    list_entry_function_magic("setFloat64", dataview_set, 2, class_float64_array),
    list_entry_string("[Symbol.toStringTag]", "DataView", property_configurable),
};

}  // namespace

// The class id must lie in the range the table covers, from the clamped Uint8 class up to
// DataView. The table order has to follow the class ids, since the id is used as an index without
// a test.
int typed_array_element_size(uint32_t class_id) { return element_sizes[class_id - class_uint8c_array]; }

// To be called after the buffer's storage, length or attachment has changed and before element
// access goes on, because typed arrays hold copies of the pointer and count. The list is circular,
// so the walk ends on returning to its head.
void refresh_array_views(array_buffer_record* buffer) {
  for (list_head* el = buffer->views.next; el != &buffer->views; el = el->next) {
    refresh_view(VJS_LIST_ENTRY(el, array_view_record, link));
  }
}

void unlink_array_views(array_buffer_record* buffer) {
  while (!list_empty(&buffer->views)) {
    auto* record = VJS_LIST_ENTRY(buffer->views.next, array_view_record, link);
    // Unlinking comes before the refresh: with the link cleared, buffer_of reports no buffer, and
    // refresh_view then gives the array a null pointer and count 0. The record itself stays with
    // the view until the view is freed.
    list_del(&record->link);
    refresh_view(record);
  }
}

bool typed_array_is_out_of_bounds(const JSObject* p) { return current_byte_length(view_record_of(p)) < 0; }

bool typed_array_is_fixed_length(const JSObject* p) {
  const array_view_record* record = view_record_of(p);
  if (record->track_length) return false;
  const array_buffer_record* bytes = buffer_of(record);
  // A fixed-length view can still drop to 0 elements when a resizable buffer shrinks under it, so
  // such a view does not count as fixed. A shared buffer can grow but not shrink, which leaves a
  // fixed-length view intact.
  return !bytes || !bytes->is_resizable() || bytes->shared;
}

// The index is not tested here and must be below the present count; element_at is the variant that
// tests it. The result is a new reference the caller owns.
script_value typed_array_get_element(JSContext* ctx, JSObject* p, uint32_t index) {
  const uint32_t class_id = p->header.class_id;
  const int size = typed_array_element_size(class_id);
  return element_value(ctx, class_id, load_bits(element_base(p) + static_cast<size_t>(index) * size, size));
}

// Consumes `value`. An index outside the array is no error: the value is converted all the same,
// with its side effects and exceptions, then the store is dropped and 0 is returned.
int typed_array_set_element(JSContext* ctx, JSObject* p, uint32_t index, script_value value) {
  const uint32_t class_id = p->header.class_id;
  uint64_t bits;
  if (element_bits(ctx, class_id, value, &bits) < 0) return -1;
  // The conversion may have run script that shrank or detached the buffer.
  if (index < p->u.array.count) {
    const int size = typed_array_element_size(class_id);
    store_bits(element_base(p) + static_cast<size_t>(index) * size, size, bits);
  }
  return 0;
}

// Performs the conversion for its errors and side effects and discards the bits, for an assignment
// that has no element to go to. `value` is consumed.
int typed_array_convert_value(JSContext* ctx, uint32_t class_id, script_value value) {
  uint64_t ignored;
  return element_bits(ctx, class_id, value, &ignored);
}

script_value get_typed_array_buffer(JSContext* ctx, uint32_t* byte_offset, script_value value,
                                    uint32_t* byte_length) {
  JSObject* p = typed_array_of(ctx, value);
  if (!p) return value_exception;
  const array_view_record* record = view_record_of(p);
  const int64_t length = current_byte_length(record);
  // Both outputs may be null when not wanted. An array out of bounds reports 0 for both, though
  // its buffer is still returned, as a new reference. After an exception the outputs are left
  // unset.
  if (byte_offset) *byte_offset = length < 0 ? 0 : record->byte_offset;
  if (byte_length) *byte_length = length < 0 ? 0 : static_cast<uint32_t>(length);
  return retain_value(object_value(record->buffer));
}

script_value typed_array_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv,
                                   uint32_t class_id) {
  const script_value first = arg_at(argc, argv, 0);
  JSObject* source = object_or_null(first);
  if (!source) {
    int64_t length;
    // A primitive first argument is a length: undefined gives 0 and "3" gives 3. It is converted
    // before the object is created, so an invalid length fails ahead of the lookup on new.target.
    if (to_array_index64(ctx, &length, first) < 0) return value_exception;
    return create_typed_array_of_length(ctx, new_target, class_id, static_cast<uint64_t>(length));
  }
  // The object first (reading new.target's prototype), then its elements.
  const script_value object = create_view_object(ctx, new_target, class_id);
  if (value_is_exception(object)) return object;
  int status;
  // The order of the tests matters, since buffers and typed arrays are objects too and would
  // otherwise be read as array-likes. A typed array is copied by its elements, without its
  // iterator.
  if (find_array_buffer_record(first)) {
    status = initialize_from_buffer(ctx, object, first, arg_at(argc, argv, 1), arg_at(argc, argv, 2));
  } else if (is_typed_array_class_id(source->header.class_id)) {
    status = initialize_from_typed_array(ctx, object, first);
  } else {
    status = initialize_from_object(ctx, object, first);
  }
  if (status < 0) {
    // Releasing the object also frees a record and buffer that were already attached, so the
    // initialising functions need not undo a half-finished fill.
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// Returns -1 with a TypeError pending for other values, and 0 for an array that is out of bounds.
int64_t typed_array_length(JSContext* ctx, script_value value) {
  const JSObject* p = typed_array_of(ctx, value);
  return p ? static_cast<int64_t>(p->u.array.count) : -1;
}

script_value typed_array_create(JSContext* ctx, script_value constructor, int argc, script_value* argv) {
  const script_value result = call_constructor(ctx, constructor, constructor, argc, argv);
  if (value_is_exception(result)) return result;
  // A script constructor may return whatever object it likes, so the result is checked to be a
  // typed array that is in bounds.
  const JSObject* p = valid_typed_array(ctx, result);
  if (!p) {
    release_value(ctx, result);
    return value_exception;
  }
  // A single number is a requested length, and the result must hold at least that many elements.
  // Other argument lists, such as the buffer and offset of subarray, name no length to compare
  // with.
  if (argc == 1 && value_is_number(argv[0])) {
    double wanted;
    if (to_float64(ctx, &wanted, argv[0]) < 0) {
      release_value(ctx, result);
      return value_exception;
    }
    // A longer array is accepted: asked for 3, an array of 5 passes and one of 2 is refused.
    if (static_cast<double>(p->u.array.count) < wanted) {
      release_value(ctx, result);
      return raise_type_error(ctx, "TypedArray length is too small");
    }
  }
  return result;
}

script_value typed_array_species_create(JSContext* ctx, script_value exemplar, int argc, script_value* argv) {
  const uint32_t class_id = value_object(exemplar)->header.class_id;
  const script_value constructor = species_constructor(ctx, exemplar, value_undefined);
  if (value_is_exception(constructor)) return constructor;
  // With no species to honour, the built-in class of the exemplar is constructed directly, without
  // a property lookup for its constructor and without the checks on a foreign result.
  if (value_is_undefined(constructor)) return typed_array_construct(ctx, value_undefined, argc, argv, class_id);
  const script_value result = typed_array_create(ctx, constructor, argc, argv);
  release_value(ctx, constructor);
  if (value_is_exception(result)) return result;
  // The check sits here because a species constructor is free to choose another class. An
  // Int8Array may yield a Float64Array, but not a BigInt64Array.
  if (is_bigint_class(value_object(result)->header.class_id) != is_bigint_class(class_id)) {
    release_value(ctx, result);
    return raise_type_error(ctx, "TypedArray species has another content type");
  }
  return result;
}

void free_array_view(JSRuntime* rt, script_value object) {
  JSObject* p = value_object(object);
  array_view_record* record = view_record_of(p);
  // An object whose construction failed before attach_view has no record and nothing to give back.
  if (!record) return;
  // Off the buffer's list first: releasing the buffer may free it.
  if (record->link.next) list_del(&record->link);
  // Returns the reference taken in attach_view. The record is freed after this, since the release
  // reads the buffer from it.
  release_value_rt(rt, object_value(record->buffer));
  rt_free(rt, record);
}

// Reports the view's reference to its buffer to the cycle collector, so that a buffer reachable
// only through its views takes part in cycle detection.
void mark_array_view(JSRuntime* rt, script_value object, mark_func mark) {
  const array_view_record* record = view_record_of(value_object(object));
  if (record) mark(rt, &record->buffer->header);
}

int register_typed_arrays(JSContext* ctx) {
  if (add_array_buffer_builtins(ctx) < 0) return -1;
  const script_value object_proto = ctx->class_prototypes[class_object];
  const script_value base_proto = create_object_with_proto(ctx, object_proto, class_object);
  if (value_is_exception(base_proto)) return -1;
  define_function_list(ctx, base_proto, typed_array_prototype_list, std::size(typed_array_prototype_list));
  // The kind allows the function to be called with and without `new`, so both reach the TypeError
  // in typed_array_base_constructor.
  const script_value base = create_native_function(ctx, reinterpret_cast<void*>(typed_array_base_constructor),
                                                   "TypedArray", 0, call_kind_constructor_or_func, 0);
  if (value_is_exception(base)) {
    release_value(ctx, base_proto);
    return -1;
  }
  define_function_list(ctx, base, typed_array_base_list, std::size(typed_array_base_list));
  set_constructor(ctx, base, base_proto);
  constexpr int prop_none = 0;
  // Relies on the class ids being consecutive from the clamped Uint8 class to Float16. A failure
  // leaves the loop with its exception pending, and the test at the end turns that into -1.
  for (uint32_t class_id = class_uint8c_array; class_id <= class_float16_array; class_id++) {
    // The prototypes are ordinary objects without a view record, so calling an element method on a
    // prototype itself raises a TypeError.
    const script_value proto = create_object_with_proto(ctx, base_proto, class_object);
    if (value_is_exception(proto)) break;
    set_class_prototype(ctx, class_id, proto);
    // The element size is defined on the constructor and on the prototype. Without attribute flags
    // the property is read-only and hidden from enumeration.
    const script_value bytes = value_from_int32(typed_array_element_size(class_id));
    (void)define_property_value_named(ctx, proto, "BYTES_PER_ELEMENT", bytes, prop_none);
    char buffer[32];
    const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, ctx->rt->class_array[class_id].class_name);
    // Passing `base` as the prototype makes the constructor inherit `from`, `of` and the species
    // getter. The class id becomes the magic that typed_array_constructor receives.
    const script_value constructor = create_native_function_with_proto(
        ctx, reinterpret_cast<void*>(typed_array_constructor), name, 3, call_kind_constructor_magic,
        static_cast<int>(class_id), base);
    if (value_is_exception(constructor)) break;
    (void)define_property_value_named(ctx, constructor, "BYTES_PER_ELEMENT", bytes, prop_none);
    // The encoding functions are added to Uint8Array alone, not to the clamped class, although
    // both store bytes.
    if (class_id == class_uint8_array) (void)add_uint8_array_encoding(ctx, constructor, proto);
    define_global_constructor(ctx, name, constructor, proto);
  }
  // Drops the local references; the constructors and prototypes made above keep the base pair
  // alive.
  release_value(ctx, base);
  release_value(ctx, base_proto);

  const script_value dataview_proto = create_object_with_proto(ctx, object_proto, class_object);
  if (value_is_exception(dataview_proto)) return -1;
  set_class_prototype(ctx, class_dataview, dataview_proto);
  define_function_list(ctx, dataview_proto, dataview_prototype_list, std::size(dataview_prototype_list));
  const script_value dataview = create_native_function(ctx, reinterpret_cast<void*>(dataview_constructor), "DataView",
                                                       1, call_kind_constructor_magic, 0);
  if (value_is_exception(dataview)) return -1;
  define_global_constructor(ctx, "DataView", dataview, dataview_proto);
  // Definitions whose result is ignored above can still have failed, so a pending exception
  // decides the outcome for the whole registration.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
