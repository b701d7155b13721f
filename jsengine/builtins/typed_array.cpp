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

namespace vjs {

namespace {

constexpr int prop_cwe = property_configurable | property_writable | property_enumerable;

// Element sizes of classes 21-32, in class order.
constexpr uint8_t element_sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 1};

bool is_bigint_class(uint32_t id) { return id == class_big_int64_array || id == class_big_uint64_array; }

script_value raise_not_typed_array(JSContext* ctx) { return raise_type_error(ctx, "not a %s", "TypedArray"); }

// The typed array `v`, or null after TypeError "not a TypedArray".
JSObject* typed_array_of(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  if (p && is_typed_array_class_id(p->header.class_id)) return p;
  raise_not_typed_array(ctx);
  return nullptr;
}

array_view_record* view_record_of(const JSObject* p) {
  if (p->header.class_id == class_dataview) return static_cast<array_view_record*>(p->u.opaque);
  return static_cast<array_view_record*>(p->u.array.buffer_link);
}

uint8_t* element_base(const JSObject* p) { return static_cast<uint8_t*>(p->u.array.typed); }

// Reads `size` bytes in machine order (little-endian), zero-extended.
uint64_t load_bits(const uint8_t* at, int size) {
  uint64_t bits = 0;
  std::memcpy(&bits, at, static_cast<size_t>(size));
  return bits;
}

void store_bits(uint8_t* at, int size, uint64_t bits) { std::memcpy(at, &bits, static_cast<size_t>(size)); }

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
      return v < 0x80000000u ? value_from_int32(static_cast<int32_t>(v)) : value_from_float64(v);
    }
    case class_big_int64_array:
      return create_bigint_from_int64(ctx, static_cast<int64_t>(bits));
    case class_big_uint64_array:
      return create_bigint_from_uint64(ctx, bits);
    case class_float32_array: {
      float f;
      const auto b = static_cast<uint32_t>(bits);
      std::memcpy(&f, &b, sizeof f);
      return value_from_float64(f);
    }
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
  switch (class_id) {
    case class_uint8c_array: {
      int32_t v;
      if (to_uint8_clamp_free(ctx, &v, value) < 0) return -1;
      *bits = static_cast<uint8_t>(v);
      return 0;
    }
    case class_big_int64_array:
    case class_big_uint64_array: {
      int64_t v;
      if (to_bigint64_free(ctx, &v, value) < 0) return -1;
      *bits = static_cast<uint64_t>(v);
      return 0;
    }
    case class_float32_array: {
      double d;
      if (to_float64_free(ctx, &d, value) < 0) return -1;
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
      int32_t v;
      if (to_int32_free(ctx, &v, value) < 0) return -1;
      *bits = static_cast<uint32_t>(v);
      return 0;
    }
  }
}

// Ties view object `object` (class 21-32) to `buffer` over the byte range
// [offset, offset + byte_length), already checked. 0 or -1.
int attach_view(JSContext* ctx, script_value object, script_value buffer, uint32_t offset, uint32_t byte_length) {
  JSObject* p = value_object(object);
  auto* record = static_cast<array_view_record*>(ctx_alloc(ctx, sizeof(array_view_record)));
  if (!record) return -1;
  record->view = p;
  record->buffer = value_object(retain_value(buffer));
  record->byte_offset = offset;
  record->byte_length = byte_length;
  if (p->header.class_id == class_dataview) {
    p->u.opaque = record;
  } else {
    const array_buffer_record* bytes = find_array_buffer_record(buffer);
    p->u.array.buffer_link = record;
    p->u.array.typed = bytes->data + offset;
    p->u.array.count = byte_length / static_cast<uint32_t>(typed_array_element_size(p->header.class_id));
  }
  return 0;
}

// A new view object of `class_id` from new.target (undefined: the class
// prototype).
script_value create_view_object(JSContext* ctx, script_value new_target, uint32_t class_id) {
  if (value_is_undefined(new_target)) return create_object_of_class(ctx, class_id);
  return create_from_constructor(ctx, new_target, class_id);
}

// A typed array of `class_id` over a new zeroed ArrayBuffer of `length`
// elements; `buffer_target` gives the buffer's prototype (undefined: the
// default).
script_value create_typed_array_of_length(JSContext* ctx, script_value new_target, uint32_t class_id,
                                          uint64_t length, script_value buffer_target) {
  const int size = typed_array_element_size(class_id);
  const script_value object = create_view_object(ctx, new_target, class_id);
  if (value_is_exception(object)) return object;
  const uint64_t byte_length = length > static_cast<uint64_t>(max_array_buffer_length)
                                   ? static_cast<uint64_t>(max_array_buffer_length) + 1
                                   : length * static_cast<uint64_t>(size);
  const script_value buffer = create_array_buffer(ctx, class_array_buffer, buffer_target, byte_length, nullptr,
                                                  nullptr, nullptr, buffer_bytes::allocate);
  if (value_is_exception(buffer) ||
      attach_view(ctx, object, buffer, 0, static_cast<uint32_t>(byte_length)) < 0) {
    release_value(ctx, buffer);
    release_value(ctx, object);
    return value_exception;
  }
  release_value(ctx, buffer);
  return object;
}

script_value construct_from_buffer(JSContext* ctx, script_value new_target, uint32_t class_id, script_value buffer,
                                   int argc, script_value* argv) {
  const int64_t size = typed_array_element_size(class_id);
  int64_t offset, length = 0;
  if (to_array_index64(ctx, &offset, arg_at(argc, argv, 1)) < 0) return value_exception;
  if (offset % size != 0) return raise_range_error(ctx, "invalid offset");
  const bool has_length = !value_is_undefined(arg_at(argc, argv, 2));
  if (has_length && to_array_index64(ctx, &length, argv[2]) < 0) return value_exception;
  const int64_t buffer_length = find_array_buffer_record(buffer)->byte_length;
  int64_t byte_length;
  if (!has_length) {
    if (buffer_length % size != 0) return raise_range_error(ctx, "invalid length");
    if (offset > buffer_length) return raise_range_error(ctx, "invalid offset");
    byte_length = buffer_length - offset;
  } else {
    byte_length = length * size;
    if (length > buffer_length || offset + byte_length > buffer_length) return raise_range_error(ctx, "invalid length");
  }
  const script_value object = create_view_object(ctx, new_target, class_id);
  if (value_is_exception(object)) return object;
  if (attach_view(ctx, object, buffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(byte_length)) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// Copies `count` elements of typed array `source` from `from` into `target` at
// `to`: bytes for the same class, else element by element with conversion.
// The caller checked both ranges. 0 or -1.
int copy_elements(JSContext* ctx, JSObject* target, uint32_t to, JSObject* source, uint32_t from, uint32_t count) {
  const uint32_t target_class = target->header.class_id, source_class = source->header.class_id;
  const int target_size = typed_array_element_size(target_class);
  const int source_size = typed_array_element_size(source_class);
  if (target_class == source_class) {
    std::memmove(element_base(target) + static_cast<size_t>(to) * target_size,
                 element_base(source) + static_cast<size_t>(from) * source_size,
                 static_cast<size_t>(count) * source_size);
    return 0;
  }
  if (is_bigint_class(target_class) != is_bigint_class(source_class) && count > 0) {
    raise_type_error(ctx, "cannot mix BigInt and other types, use explicit conversions");
    return -1;
  }
  // Views of one buffer may overlap: read from a copy of the source bytes.
  const uint8_t* read = element_base(source) + static_cast<size_t>(from) * source_size;
  uint8_t* copy = nullptr;
  if (view_record_of(source)->buffer == view_record_of(target)->buffer && count > 0) {
    copy = static_cast<uint8_t*>(ctx_alloc(ctx, static_cast<size_t>(count) * source_size));
    if (!copy) return -1;
    std::memcpy(copy, read, static_cast<size_t>(count) * source_size);
    read = copy;
  }
  int status = 0;
  for (uint32_t i = 0; i < count && status == 0; i++) {
    const script_value v = element_value(ctx, source_class, load_bits(read + static_cast<size_t>(i) * source_size,
                                                                       source_size));
    if (value_is_exception(v)) {
      status = -1;
      break;
    }
    status = typed_array_set_element(ctx, target, to + i, v);
  }
  rt_free(ctx->rt, copy);
  return status;
}

script_value construct_from_typed_array(JSContext* ctx, script_value new_target, uint32_t class_id,
                                        script_value source_value) {
  JSObject* source = value_object(source_value);
  const array_view_record* source_view = view_record_of(source);
  const script_value source_buffer = object_value(source_view->buffer);
  script_value buffer_target = value_undefined;
  if (!find_array_buffer_record(source_buffer)->shared) {
    buffer_target = species_constructor(ctx, source_buffer, value_undefined);
    if (value_is_exception(buffer_target)) return buffer_target;
  }
  const uint32_t count = source->u.array.count;
  const script_value object = create_typed_array_of_length(ctx, new_target, class_id, count, buffer_target);
  release_value(ctx, buffer_target);
  if (value_is_exception(object)) return object;
  if (copy_elements(ctx, value_object(object), 0, source, 0, count) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// The values of iterable `object` through `method`, in a new array.
script_value collect_iterable(JSContext* ctx, script_value object, script_value method) {
  const script_value iterator = call_iterator_method(ctx, object, method);
  if (value_is_exception(iterator)) return iterator;
  const script_value next = get_property(ctx, iterator, atom_next);
  script_value list = value_is_exception(next) ? value_exception : create_array(ctx);
  if (value_is_exception(list)) {
    release_value(ctx, next);
    release_value(ctx, iterator);
    return value_exception;
  }
  for (int64_t k = 0;; k++) {
    int done;
    const script_value v = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(v)) {
      release_value(ctx, list);
      list = value_exception;
      break;
    }
    if (done) break;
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

script_value construct_from_object(JSContext* ctx, script_value new_target, uint32_t class_id, script_value source) {
  const script_value method = get_property(ctx, source, atom_symbol_iterator);
  if (value_is_exception(method)) return method;
  script_value items;
  if (!is_nullish(method)) {
    items = collect_iterable(ctx, source, method);
    release_value(ctx, method);
    if (value_is_exception(items)) return items;
  } else {
    release_value(ctx, method);
    items = retain_value(source);
  }
  int64_t length;
  script_value object = value_exception;
  if (get_length64(ctx, &length, items) == 0) {
    object = create_typed_array_of_length(ctx, new_target, class_id, static_cast<uint64_t>(length), value_undefined);
  }
  if (!value_is_exception(object)) {
    JSObject* p = value_object(object);
    for (int64_t k = 0; k < length; k++) {
      const script_value v = get_property_int64(ctx, items, k);
      if (value_is_exception(v) || typed_array_set_element(ctx, p, static_cast<uint32_t>(k), v) < 0) {
        release_value(ctx, object);
        object = value_exception;
        break;
      }
    }
  }
  release_value(ctx, items);
  return object;
}

script_value typed_array_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv,
                                     int magic) {
  return typed_array_construct(ctx, new_target, argc, argv, static_cast<uint32_t>(magic));
}

script_value typed_array_base_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "cannot be called");
}

// Accessors.

script_value typed_array_get_length(JSContext* ctx, script_value this_value) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  return value_from_int64(p->u.array.count);
}

// The view record of `this_value` for accessors: a typed array with magic 0,
// a DataView with magic 1.
array_view_record* accessor_view(JSContext* ctx, script_value this_value, int magic) {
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

script_value view_get_byte_length(JSContext* ctx, script_value this_value, int magic) {
  const array_view_record* record = accessor_view(ctx, this_value, magic);
  if (!record) return value_exception;
  return value_from_int64(record->byte_length);
}

script_value view_get_byte_offset(JSContext* ctx, script_value this_value, int magic) {
  const array_view_record* record = accessor_view(ctx, this_value, magic);
  if (!record) return value_exception;
  return value_from_int64(record->byte_offset);
}

script_value typed_array_get_to_string_tag(JSContext* ctx, script_value this_value) {
  const JSObject* p = object_or_null(this_value);
  if (!p || !is_typed_array_class_id(p->header.class_id)) return value_undefined;
  return class_name_value(ctx, p->header.class_id);
}

script_value typed_array_species(JSContext*, script_value this_value) { return retain_value(this_value); }

// Prototype methods.

script_value typed_array_set(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  int64_t offset;
  if (to_int64_sat(ctx, &offset, arg_at(argc, argv, 1)) < 0) return value_exception;
  if (offset < 0) return raise_range_error(ctx, "invalid array length");
  const int64_t target_count = p->u.array.count;
  const script_value source = arg_at(argc, argv, 0);
  if (JSObject* s = object_or_null(source); s && is_typed_array_class_id(s->header.class_id)) {
    if (offset > target_count - s->u.array.count) return raise_range_error(ctx, "invalid array length");
    if (copy_elements(ctx, p, static_cast<uint32_t>(offset), s, 0, s->u.array.count) < 0) return value_exception;
    return value_undefined;
  }
  const script_value object = to_object(ctx, source);
  if (value_is_exception(object)) return object;
  int64_t length;
  if (get_length64(ctx, &length, object) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  if (length > target_count || offset > target_count - length) {
    release_value(ctx, object);
    return raise_range_error(ctx, "invalid array length");
  }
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

script_value typed_array_iterator(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  if (!typed_array_of(ctx, this_value)) return value_exception;
  return create_array_iterator(ctx, this_value, 0, nullptr, magic);
}

script_value typed_array_copy_within(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t to, from, end;
  if (to_relative_index(ctx, &to, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &from, arg_at(argc, argv, 1), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 2), length, length) < 0)
    return value_exception;
  const int64_t count = std::min(end - from, length - to);
  if (count > 0) {
    const int size = typed_array_element_size(p->header.class_id);
    std::memmove(element_base(p) + to * size, element_base(p) + from * size, static_cast<size_t>(count * size));
  }
  return retain_value(this_value);
}

script_value typed_array_fill(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const uint32_t class_id = p->header.class_id;
  uint64_t bits;
  if (element_bits(ctx, class_id, retain_value(arg_at(argc, argv, 0)), &bits) < 0) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t start, end;
  if (to_relative_index(ctx, &start, arg_at(argc, argv, 1), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 2), length, length) < 0)
    return value_exception;
  const int size = typed_array_element_size(class_id);
  for (int64_t k = start; k < end; k++) store_bits(element_base(p) + k * size, size, bits);
  return retain_value(this_value);
}

// find (magic 0) and findIndex (1).
script_value typed_array_find(JSContext* ctx, script_value this_value, int argc, script_value* argv, int find_index) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const script_value predicate = arg_at(argc, argv, 0);
  if (check_function(ctx, predicate) < 0) return value_exception;
  const uint32_t length = p->u.array.count;
  for (uint32_t k = 0; k < length; k++) {
    const script_value v = typed_array_get_element(ctx, p, k);
    if (value_is_exception(v)) return v;
    script_value call_args[3] = {v, value_from_int64(k), this_value};
    const int truthy = to_boolean_free(ctx, call_function(ctx, predicate, arg_at(argc, argv, 1), 3, call_args));
    if (truthy < 0) {
      release_value(ctx, v);
      return value_exception;
    }
    if (truthy) {
      if (!find_index) return v;
      release_value(ctx, v);
      return value_from_int64(k);
    }
    release_value(ctx, v);
  }
  return find_index ? value_from_int32(-1) : value_undefined;
}

enum iteration_kind { kind_every, kind_some, kind_for_each, kind_map, kind_filter };

// every, some, forEach, map and filter over the elements.
script_value typed_array_iterate(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const script_value callback = arg_at(argc, argv, 0);
  if (check_function(ctx, callback) < 0) return value_exception;
  const uint32_t length = p->u.array.count;
  script_value result = value_undefined;
  script_value kept = value_undefined;  // filter: the chosen values
  uint32_t kept_count = 0;
  if (magic == kind_map) {
    script_value length_arg = value_from_int64(length);
    result = typed_array_species_create(ctx, this_value, 1, &length_arg);
    if (value_is_exception(result)) return result;
  } else if (magic == kind_filter) {
    kept = create_array(ctx);
    if (value_is_exception(kept)) return kept;
  }
  for (uint32_t k = 0; k < length; k++) {
    const script_value v = typed_array_get_element(ctx, p, k);
    if (value_is_exception(v)) goto fail;
    script_value call_args[3] = {v, value_from_int64(k), this_value};
    const script_value r = call_function(ctx, callback, arg_at(argc, argv, 1), 3, call_args);
    if (value_is_exception(r)) {
      release_value(ctx, v);
      goto fail;
    }
    if (magic == kind_map) {
      release_value(ctx, v);
      if (set_property_index64(ctx, result, k, r) < 0) goto fail;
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
      if (truthy && define_property_int64_flags(ctx, kept, kept_count++, v, prop_cwe | flag_throw) < 0) goto fail;
      if (!truthy) release_value(ctx, v);
      continue;
    }
    release_value(ctx, v);
    if (magic == kind_every && !truthy) return value_false;
    if (magic == kind_some && truthy) return value_true;
  }
  if (magic == kind_every) return value_true;
  if (magic == kind_some) return value_false;
  if (magic == kind_filter) {
    script_value length_arg = value_from_int64(kept_count);
    result = typed_array_species_create(ctx, this_value, 1, &length_arg);
    if (value_is_exception(result)) goto fail;
    for (uint32_t k = 0; k < kept_count; k++) {
      const script_value v = get_property_int64(ctx, kept, k);
      if (value_is_exception(v) || set_property_index64(ctx, result, k, v) < 0) goto fail;
    }
    release_value(ctx, kept);
  }
  return result;
fail:
  release_value(ctx, kept);
  release_value(ctx, result);
  return value_exception;
}

// reduce (magic 0) and reduceRight (1).
script_value typed_array_reduce(JSContext* ctx, script_value this_value, int argc, script_value* argv, int right) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const script_value callback = arg_at(argc, argv, 0);
  if (check_function(ctx, callback) < 0) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t k = 0;
  script_value accumulator;
  if (argc > 1) {
    accumulator = retain_value(argv[1]);
  } else {
    if (length == 0) return raise_type_error(ctx, "empty array");
    accumulator = typed_array_get_element(ctx, p, static_cast<uint32_t>(right ? length - 1 : 0));
    if (value_is_exception(accumulator)) return accumulator;
    k = 1;
  }
  for (; k < length; k++) {
    const int64_t index = right ? length - 1 - k : k;
    const script_value v = typed_array_get_element(ctx, p, static_cast<uint32_t>(index));
    if (value_is_exception(v)) {
      release_value(ctx, accumulator);
      return v;
    }
    script_value call_args[4] = {accumulator, v, value_from_int64(index), this_value};
    const script_value r = call_function(ctx, callback, value_undefined, 4, call_args);
    release_value(ctx, v);
    release_value(ctx, accumulator);
    if (value_is_exception(r)) return r;
    accumulator = r;
  }
  return accumulator;
}

// indexOf (magic 0), lastIndexOf (1), includes (-1).
script_value typed_array_index_of(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  const script_value not_found = magic < 0 ? value_false : value_from_int32(-1);
  if (length == 0) return not_found;
  int64_t k;
  if (magic == 1) {
    k = length - 1;
    if (argc > 1 && to_int64_clamp(ctx, &k, argv[1], -1, length - 1, length) < 0) return value_exception;
  } else {
    k = 0;
    if (argc > 1 && to_int64_clamp(ctx, &k, argv[1], 0, length, length) < 0) return value_exception;
  }
  const equality_mode mode = magic < 0 ? equality_mode::same_value_zero : equality_mode::strict;
  const script_value search = arg_at(argc, argv, 0);
  for (; magic == 1 ? k >= 0 : k < length; k += magic == 1 ? -1 : 1) {
    const script_value v = typed_array_get_element(ctx, p, static_cast<uint32_t>(k));
    if (value_is_exception(v)) return v;
    if (strict_equal_ex(ctx, mode, v, retain_value(search))) return magic < 0 ? value_true : value_from_int64(k);
  }
  return not_found;
}

// join (magic 0) and toLocaleString (1).
script_value typed_array_join(JSContext* ctx, script_value this_value, int argc, script_value* argv, int locale) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  script_value separator = value_undefined;
  if (!locale && !value_is_undefined(arg_at(argc, argv, 0))) {
    separator = to_string(ctx, argv[0]);
    if (value_is_exception(separator)) return separator;
  }
  string_builder b;
  if (string_builder::init(ctx, &b, 0, false) < 0) {
    release_value(ctx, separator);
    return value_exception;
  }
  const uint32_t length = p->u.array.count;
  for (uint32_t k = 0; k < length; k++) {
    if (k > 0) {
      if (value_is_undefined(separator)) {
        b.put_unit(',');
      } else {
        b.put_value(separator);
      }
    }
    const script_value v = typed_array_get_element(ctx, p, k);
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

script_value typed_array_reverse(JSContext* ctx, script_value this_value, int, script_value*) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const int size = typed_array_element_size(p->header.class_id);
  uint8_t* base = element_base(p);
  const uint32_t length = p->u.array.count;
  for (uint32_t i = 0, j = length; i + 1 < j; i++, j--) {
    const uint64_t a = load_bits(base + static_cast<size_t>(i) * size, size);
    const uint64_t b = load_bits(base + static_cast<size_t>(j - 1) * size, size);
    store_bits(base + static_cast<size_t>(i) * size, size, b);
    store_bits(base + static_cast<size_t>(j - 1) * size, size, a);
  }
  return retain_value(this_value);
}

script_value typed_array_slice(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t start, end;
  if (to_relative_index(ctx, &start, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 1), length, length) < 0)
    return value_exception;
  const int64_t count = std::max<int64_t>(end - start, 0);
  script_value length_arg = value_from_int64(count);
  const script_value result = typed_array_species_create(ctx, this_value, 1, &length_arg);
  if (value_is_exception(result)) return result;
  JSObject* target = value_object(result);
  if (count > 0 && target->header.class_id == p->header.class_id) {
    // Byte by byte upwards: a species result over the same buffer sees the
    // bytes already copied, as the language's byte-wise copy does.
    const int size = typed_array_element_size(p->header.class_id);
    const uint8_t* from = element_base(p) + start * size;
    uint8_t* to = element_base(target);
    for (int64_t i = 0; i < count * size; i++) to[i] = from[i];
  } else if (count > 0) {
    if (copy_elements(ctx, target, 0, p, static_cast<uint32_t>(start), static_cast<uint32_t>(count)) < 0) {
      release_value(ctx, result);
      return value_exception;
    }
  }
  return result;
}

script_value typed_array_subarray(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const int64_t length = p->u.array.count;
  int64_t begin, end;
  if (to_relative_index(ctx, &begin, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 1), length, length) < 0)
    return value_exception;
  const array_view_record* record = view_record_of(p);
  const int size = typed_array_element_size(p->header.class_id);
  script_value args[3] = {object_value(record->buffer), value_from_int64(record->byte_offset + begin * size),
                          value_from_int64(std::max<int64_t>(end - begin, 0))};
  return typed_array_species_create(ctx, this_value, 3, args);
}

// Sort.

template <typename T>
int compare_integers(const void* a, const void* b, void*) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return (x > y) - (x < y);
}

// NaN after every number and equal to another NaN; -0 before +0.
template <typename T>
int compare_floats(const void* a, const void* b, void*) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (std::isnan(x)) return std::isnan(y) ? 0 : 1;
  if (std::isnan(y)) return -1;
  if (x < y) return -1;
  if (x > y) return 1;
  if (x == 0 && y == 0) return static_cast<int>(std::signbit(y)) - static_cast<int>(std::signbit(x));
  return 0;
}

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
    case class_float32_array:
      return compare_floats<float>;
    default:
      return compare_floats<double>;
  }
}

struct comparator_sort {
  JSContext* ctx;
  JSObject* array;
  script_value compare;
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
  script_value args[2] = {typed_array_get_element(s->ctx, s->array, i),
                          typed_array_get_element(s->ctx, s->array, j)};
  int order = 0;
  if (value_is_exception(args[0]) || value_is_exception(args[1])) {
    s->failed = true;
  } else {
    const script_value r = call_function(s->ctx, s->compare, value_undefined, 2, args);
    if (value_is_exception(r)) {
      s->failed = true;
    } else if (value_is_int(r)) {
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
  if (order == 0) order = (i > j) - (i < j);
  return order;
}

script_value typed_array_sort(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  JSObject* p = typed_array_of(ctx, this_value);
  if (!p) return value_exception;
  const script_value compare = arg_at(argc, argv, 0);
  if (!value_is_undefined(compare) && check_function(ctx, compare) < 0) return value_exception;
  const uint32_t length = p->u.array.count;
  if (length < 2) return retain_value(this_value);
  const uint32_t class_id = p->header.class_id;
  const int size = typed_array_element_size(class_id);
  if (value_is_undefined(compare)) {
    sort(element_base(p), length, static_cast<size_t>(size), element_comparator(class_id), nullptr);
    return retain_value(this_value);
  }
  const size_t byte_length = static_cast<size_t>(length) * size;
  // The index order, then the merge sort's scratch of as many indexes.
  auto* order = static_cast<uint32_t*>(ctx_alloc(ctx, sizeof(uint32_t) * 2 * static_cast<size_t>(length)));
  auto* saved = order ? static_cast<uint8_t*>(ctx_alloc(ctx, byte_length)) : nullptr;
  if (!saved) {
    rt_free(ctx->rt, order);
    return value_exception;
  }
  for (uint32_t i = 0; i < length; i++) order[i] = i;
  comparator_sort state{ctx, p, compare, false};
  merge_sort(order, length, sizeof(uint32_t), compare_by_function, &state, order + length);
  if (!state.failed) {
    std::memcpy(saved, element_base(p), byte_length);
    for (uint32_t i = 0; i < length; i++) {
      std::memcpy(element_base(p) + static_cast<size_t>(i) * size, saved + static_cast<size_t>(order[i]) * size,
                  static_cast<size_t>(size));
    }
  }
  rt_free(ctx->rt, saved);
  rt_free(ctx->rt, order);
  return state.failed ? value_exception : retain_value(this_value);
}

// %TypedArray%.from and .of.

script_value typed_array_from(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value source = arg_at(argc, argv, 0);
  const script_value map_fn = arg_at(argc, argv, 1);
  const script_value this_arg = arg_at(argc, argv, 2);
  const bool mapping = !value_is_undefined(map_fn);
  if (!is_constructor(this_value)) return raise_type_error(ctx, "not a constructor");
  if (mapping && check_function(ctx, map_fn) < 0) return value_exception;
  const script_value method = get_property(ctx, source, atom_symbol_iterator);
  if (value_is_exception(method)) return method;
  script_value items;
  if (!is_nullish(method)) {
    items = collect_iterable(ctx, source, method);
  } else {
    items = to_object(ctx, source);
  }
  release_value(ctx, method);
  if (value_is_exception(items)) return items;
  int64_t length;
  script_value result = value_exception;
  if (get_length64(ctx, &length, items) == 0) {
    script_value length_arg = value_from_int64(length);
    result = typed_array_create(ctx, this_value, 1, &length_arg);
  }
  for (int64_t k = 0; !value_is_exception(result) && k < length; k++) {
    script_value v = get_property_int64(ctx, items, k);
    if (!value_is_exception(v) && mapping) {
      script_value call_args[2] = {v, value_from_int64(k)};
      const script_value mapped = call_function(ctx, map_fn, this_arg, 2, call_args);
      release_value(ctx, v);
      v = mapped;
    }
    if (value_is_exception(v) || set_property_index64(ctx, result, k, v) < 0) {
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
    if (set_property_index64(ctx, result, k, retain_value(argv[k])) < 0) {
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
  if (!bytes) return raise_class_mismatch(ctx, class_array_buffer);
  int64_t offset = 0;
  if (argc > 1 && to_array_index64(ctx, &offset, argv[1]) < 0) return value_exception;
  const int64_t buffer_length = bytes->byte_length;
  if (offset > buffer_length) return raise_range_error(ctx, "invalid byteOffset");
  int64_t length = buffer_length - offset;
  if (!value_is_undefined(arg_at(argc, argv, 2))) {
    int64_t given;
    if (to_array_index64(ctx, &given, argv[2]) < 0) return value_exception;
    if (given > length) return raise_range_error(ctx, "invalid byteLength");
    length = given;
  }
  const script_value object = create_view_object(ctx, new_target, class_dataview);
  if (value_is_exception(object)) return object;
  if (attach_view(ctx, object, buffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(length)) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// The DataView of `this_value`, or null after the class-mismatch TypeError.
array_view_record* dataview_of(JSContext* ctx, script_value this_value) {
  JSObject* p = object_or_null(this_value);
  if (!p || p->header.class_id != class_dataview || !p->u.opaque) {
    raise_class_mismatch(ctx, class_dataview);
    return nullptr;
  }
  return view_record_of(p);
}

// get<Type>(byteOffset, littleEndian); magic is the element class (22-31).
// Every argument is converted before the bounds check.
script_value dataview_get(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const array_view_record* record = dataview_of(ctx, this_value);
  if (!record) return value_exception;
  const auto class_id = static_cast<uint32_t>(magic);
  const int size = typed_array_element_size(class_id);
  int64_t position;
  if (to_array_index64(ctx, &position, arg_at(argc, argv, 0)) < 0) return value_exception;
  bool little_endian = false;
  if (argc > 1) {
    const int truthy = to_boolean(ctx, argv[1]);
    if (truthy < 0) return value_exception;
    little_endian = truthy;
  }
  if (position + size > record->byte_length) return raise_range_error(ctx, "out of bound");
  const uint8_t* at = find_array_buffer_record(object_value(record->buffer))->data + record->byte_offset + position;
  uint64_t bits = load_bits(at, size);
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
  if (element_bits(ctx, class_id, retain_value(arg_at(argc, argv, 1)), &bits) < 0) return value_exception;
  bool little_endian = false;
  if (argc > 2) {
    const int truthy = to_boolean(ctx, argv[2]);
    if (truthy < 0) return value_exception;
    little_endian = truthy;
  }
  if (position + size > record->byte_length) return raise_range_error(ctx, "out of bound");
  uint8_t* at = find_array_buffer_record(object_value(record->buffer))->data + record->byte_offset + position;
  if (!little_endian) bits = swap_bits(bits, size);
  store_bits(at, size, bits);
  return value_undefined;
}

const function_list_entry typed_array_base_list[] = {
    list_entry_function("from", typed_array_from, 1),
    list_entry_function("of", typed_array_of_items, 0),
    list_entry_getset("[Symbol.species]", typed_array_species, nullptr),
};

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
    list_entry_function("copyWithin", typed_array_copy_within, 2),
    list_entry_function_magic("every", typed_array_iterate, 1, kind_every),
    list_entry_function_magic("some", typed_array_iterate, 1, kind_some),
    list_entry_function_magic("forEach", typed_array_iterate, 1, kind_for_each),
    list_entry_function_magic("map", typed_array_iterate, 1, kind_map),
    list_entry_function_magic("filter", typed_array_iterate, 1, kind_filter),
    list_entry_function_magic("reduce", typed_array_reduce, 1, 0),
    list_entry_function_magic("reduceRight", typed_array_reduce, 1, 1),
    list_entry_function("fill", typed_array_fill, 1),
    list_entry_function_magic("find", typed_array_find, 1, 0),
    list_entry_function_magic("findIndex", typed_array_find, 1, 1),
    list_entry_function("reverse", typed_array_reverse, 0),
    list_entry_function("slice", typed_array_slice, 2),
    list_entry_function("subarray", typed_array_subarray, 2),
    list_entry_function("sort", typed_array_sort, 1),
    list_entry_function_magic("join", typed_array_join, 1, 0),
    list_entry_function_magic("toLocaleString", typed_array_join, 0, 1),
    list_entry_function_magic("indexOf", typed_array_index_of, 1, 0),
    list_entry_function_magic("lastIndexOf", typed_array_index_of, 1, 1),
    list_entry_function_magic("includes", typed_array_index_of, 1, -1),
    list_entry_alias("toString", "toString", 1),
};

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
    list_entry_function_magic("setFloat32", dataview_set, 2, class_float32_array),
    list_entry_function_magic("setFloat64", dataview_set, 2, class_float64_array),
    list_entry_string("[Symbol.toStringTag]", "DataView", property_configurable),
};

}  // namespace

int typed_array_element_size(uint32_t class_id) { return element_sizes[class_id - class_uint8c_array]; }

script_value typed_array_get_element(JSContext* ctx, JSObject* p, uint32_t index) {
  const uint32_t class_id = p->header.class_id;
  const int size = typed_array_element_size(class_id);
  return element_value(ctx, class_id, load_bits(element_base(p) + static_cast<size_t>(index) * size, size));
}

int typed_array_set_element(JSContext* ctx, JSObject* p, uint32_t index, script_value value) {
  const uint32_t class_id = p->header.class_id;
  uint64_t bits;
  if (element_bits(ctx, class_id, value, &bits) < 0) return -1;
  // The conversion may run script, but a view never shrinks.
  if (index < p->u.array.count) {
    const int size = typed_array_element_size(class_id);
    store_bits(element_base(p) + static_cast<size_t>(index) * size, size, bits);
  }
  return 0;
}

int typed_array_convert_value(JSContext* ctx, uint32_t class_id, script_value value) {
  uint64_t ignored;
  return element_bits(ctx, class_id, value, &ignored);
}

script_value get_typed_array_buffer(JSContext* ctx, uint32_t* byte_offset, script_value value,
                                    uint32_t* byte_length) {
  JSObject* p = typed_array_of(ctx, value);
  if (!p) return value_exception;
  const array_view_record* record = view_record_of(p);
  if (byte_offset) *byte_offset = record->byte_offset;
  if (byte_length) *byte_length = record->byte_length;
  return retain_value(object_value(record->buffer));
}

script_value typed_array_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv,
                                   uint32_t class_id) {
  const script_value first = arg_at(argc, argv, 0);
  JSObject* source = object_or_null(first);
  if (!source) {
    int64_t length;
    if (to_array_index64(ctx, &length, first) < 0) return value_exception;
    return create_typed_array_of_length(ctx, new_target, class_id, static_cast<uint64_t>(length), value_undefined);
  }
  if (find_array_buffer_record(first)) return construct_from_buffer(ctx, new_target, class_id, first, argc, argv);
  if (is_typed_array_class_id(source->header.class_id)) {
    return construct_from_typed_array(ctx, new_target, class_id, first);
  }
  return construct_from_object(ctx, new_target, class_id, first);
}

int64_t typed_array_length(JSContext* ctx, script_value value) {
  const JSObject* p = typed_array_of(ctx, value);
  return p ? static_cast<int64_t>(p->u.array.count) : -1;
}

script_value typed_array_create(JSContext* ctx, script_value constructor, int argc, script_value* argv) {
  const script_value result = call_constructor(ctx, constructor, constructor, argc, argv);
  if (value_is_exception(result)) return result;
  const JSObject* p = typed_array_of(ctx, result);
  if (!p) {
    release_value(ctx, result);
    return value_exception;
  }
  if (argc == 1) {
    double wanted;
    if (to_float64(ctx, &wanted, argv[0]) < 0) {
      release_value(ctx, result);
      return value_exception;
    }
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
  if (value_is_undefined(constructor)) return typed_array_construct(ctx, value_undefined, argc, argv, class_id);
  const script_value result = typed_array_create(ctx, constructor, argc, argv);
  release_value(ctx, constructor);
  if (value_is_exception(result)) return result;
  if (is_bigint_class(value_object(result)->header.class_id) != is_bigint_class(class_id)) {
    release_value(ctx, result);
    return raise_type_error(ctx, "TypedArray species has another content type");
  }
  return result;
}

void free_array_view(JSRuntime* rt, script_value object) {
  JSObject* p = value_object(object);
  array_view_record* record = view_record_of(p);
  if (!record) return;
  release_value_rt(rt, object_value(record->buffer));
  rt_free(rt, record);
}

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
  const script_value base = create_native_function(ctx, reinterpret_cast<void*>(typed_array_base_constructor),
                                                   "TypedArray", 0, call_kind_constructor_or_func, 0);
  if (value_is_exception(base)) {
    release_value(ctx, base_proto);
    return -1;
  }
  define_function_list(ctx, base, typed_array_base_list, std::size(typed_array_base_list));
  set_constructor(ctx, base, base_proto);
  constexpr int prop_none = 0;
  for (uint32_t class_id = class_uint8c_array; class_id <= class_float64_array; class_id++) {
    const script_value proto = create_object_with_proto(ctx, base_proto, class_object);
    if (value_is_exception(proto)) break;
    set_class_prototype(ctx, class_id, proto);
    const script_value bytes = value_from_int32(typed_array_element_size(class_id));
    (void)define_property_value_named(ctx, proto, "BYTES_PER_ELEMENT", bytes, prop_none);
    char buffer[32];
    const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, ctx->rt->class_array[class_id].class_name);
    const script_value constructor = create_native_function_with_proto(
        ctx, reinterpret_cast<void*>(typed_array_constructor), name, 3, call_kind_constructor_magic,
        static_cast<int>(class_id), base);
    if (value_is_exception(constructor)) break;
    (void)define_property_value_named(ctx, constructor, "BYTES_PER_ELEMENT", bytes, prop_none);
    define_global_constructor(ctx, name, constructor, proto);
  }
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
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
