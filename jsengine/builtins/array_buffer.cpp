/*
 * Implements ArrayBuffer and SharedArrayBuffer over one record type, both as script-visible
 * constructors and prototypes and as functions for native code. A buffer object keeps its
 * array_buffer_record in its opaque slot; script methods fetch it with a class check that raises,
 * while native lookups accept either class. Buffers made here go through create_array_buffer, and
 * later changes of length or place go through change_length, detach_array_buffer or the swap in
 * buffer_transfer. Argument conversion and species constructors can run script, so methods test
 * the detached flag and the current length again after such calls. free_array_buffer ends the
 * record's life together with its object.
 */
#include "jsengine/builtins/array_buffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/builtins/typed_array.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"

namespace vjs {

namespace {

// What a detached buffer's `data` points at: never written (its length is 0),
// but a valid address for the views' pointer arithmetic and for memcpy.
alignas(8) uint8_t detached_bytes[8];

bool is_buffer_class(uint32_t id) { return id == class_array_buffer || id == class_shared_array_buffer; }

// The record of `value` when it is a buffer of exactly `class_id`.
array_buffer_record* record_of_class(JSContext* ctx, script_value value, uint32_t class_id) {
  // The slot is null while create_array_buffer is still building the object and after
  // free_array_buffer has run, so the class id alone does not prove that a record exists.
  JSObject* p = object_or_null(value);
  if (!p || p->header.class_id != class_id || !p->u.opaque) {
    raise_class_mismatch(ctx, class_id);
    return nullptr;
  }
  return static_cast<array_buffer_record*>(p->u.opaque);
}

// A resizable ArrayBuffer or a growable SharedArrayBuffer of `class_id`.
array_buffer_record* resizable_record_of(JSContext* ctx, script_value value, uint32_t class_id) {
  array_buffer_record* record = record_of_class(ctx, value, class_id);
  // Null here means an exception is already pending, either the class mismatch or the fixed-length
  // error. A detached resizable buffer still passes, because detaching leaves max_byte_length as
  // it was; buffer_resize tests for that itself.
  if (record && !record->is_resizable()) {
    raise_type_error(ctx, "%s is not %s", class_id == class_array_buffer ? "ArrayBuffer" : "SharedArrayBuffer",
                     class_id == class_array_buffer ? "resizable" : "growable");
    return nullptr;
  }
  return record;
}

script_value raise_detached(JSContext* ctx) { return raise_type_error(ctx, "ArrayBuffer is detached"); }

// The bytes an engine-owned block is released through.
void release_bytes(JSRuntime* rt, array_buffer_record* record) {
  // Detaching leaves engine_owned set, so this pointer test is what keeps the static block from
  // reaching rt_free when a detached buffer is later freed.
  if (record->data == detached_bytes) return;
  if (record->engine_owned) {
    rt_free(rt, record->data);
  } else if (record->free_func) {
    // Adopted bytes without a free function are left alone; they stay the business of whoever
    // supplied them.
    record->free_func(rt, record->opaque, record->data);
  }
}

// Gives an engine-owned buffer `length` bytes (the bytes past the old length
// zeroed) and refreshes its views. RangeError when the bytes cannot be had;
// the buffer is then unchanged. A growable SharedArrayBuffer holds its
// maximum from the start (shared bytes never move), so growing only counts
// more of them. 0 or -1.
int change_length(JSContext* ctx, array_buffer_record* record, int64_t length) {
  // create_array_buffer reserved and zeroed the maximum for a growable buffer, so the bytes newly
  // counted here already read as zero. With 4 of 16 bytes in use, growing to 10 changes the count
  // alone and the data pointer stays put.
  if (record->shared) {
    record->byte_length = static_cast<int32_t>(length);
    refresh_array_views(record);
    return 0;
  }
  const size_t old_length = static_cast<size_t>(record->byte_length);
  // At least one byte is requested, so a buffer of length 0 still has a real block and a null
  // result can only mean failure. The block must come from the allocator: callers reject a
  // detached buffer first, since its data is the static array.
  const size_t size = std::max<size_t>(static_cast<size_t>(length), 1);
  auto* data = static_cast<uint8_t*>(rt_realloc(ctx->rt, record->data, size));
  // Nothing in the record has been touched yet, so the old block and length still hold.
  // buffer_transfer relies on this to undo its swap.
  if (!data) {
    raise_range_error(ctx, "cannot allocate %lld bytes", static_cast<long long>(length));
    return -1;
  }
  // rt_realloc does not clear the added tail. Growing from 4 to 10 zeroes bytes 4 to 9; shrinking
  // skips this.
  if (static_cast<size_t>(length) > old_length) {
    std::memset(data + old_length, 0, static_cast<size_t>(length) - old_length);
  }
  record->data = data;
  record->byte_length = static_cast<int32_t>(length);
  // The views are refreshed last, once data and byte_length agree, because the block may have
  // moved and the old address may be gone.
  refresh_array_views(record);
  return 0;
}

// The "maxByteLength" option of the constructors: -1 when `options` is not
// an object or leaves it undefined. 0 or -1 after an error.
int max_length_option(JSContext* ctx, int64_t* max_length, script_value options) {
  *max_length = -1;
  // An options argument that is not an object is ignored rather than refused, which leaves -1, the
  // mark of a fixed-length buffer.
  if (!value_is_object(options)) return 0;
  const script_value v = get_property_named(ctx, options, "maxByteLength");
  if (value_is_exception(v)) return -1;
  if (value_is_undefined(v)) return 0;
  // The property read and this conversion can both run script. The value is released whether or
  // not the conversion succeeds.
  const int r = to_array_index64(ctx, max_length, v);
  release_value(ctx, v);
  return r;
}

script_value buffer_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int magic) {
  int64_t length, max_length;
  // The length is converted before maxByteLength is read, an order script can observe. If the
  // first step fails, the options are not touched.
  if (to_array_index64(ctx, &length, arg_at(argc, argv, 0)) < 0 ||
      max_length_option(ctx, &max_length, arg_at(argc, argv, 1)) < 0) {
    return value_exception;
  }
  // Both constructors share this body; add_buffer_class stores the class id as the magic number.
  // The limits are checked in create_array_buffer.
  return create_array_buffer(ctx, static_cast<uint32_t>(magic), new_target, static_cast<uint64_t>(length), nullptr,
                             nullptr, nullptr, buffer_bytes::allocate, max_length);
}

script_value buffer_is_view(JSContext*, script_value, int argc, script_value* argv) {
  // A missing or primitive argument gives a null object and so the answer false, not an exception.
  const JSObject* p = object_or_null(arg_at(argc, argv, 0));
  return value_from_bool(p && (is_typed_array_class_id(p->header.class_id) || p->header.class_id == class_dataview));
}

// The getter hands back its receiver, so a subclass is its own species. The extra reference
// belongs to the caller.
script_value buffer_species(JSContext*, script_value this_value) { return retain_value(this_value); }

script_value buffer_byte_length(JSContext* ctx, script_value this_value, int magic) {
  const array_buffer_record* record = record_of_class(ctx, this_value, static_cast<uint32_t>(magic));
  if (!record) return value_exception;
  // A detached buffer needs no special case, because detaching sets byte_length to 0.
  return value_from_int32(record->byte_length);
}

// maxByteLength: the limit of a resizable or growable buffer, else its length.
script_value buffer_max_byte_length(JSContext* ctx, script_value this_value, int magic) {
  const array_buffer_record* record = record_of_class(ctx, this_value, static_cast<uint32_t>(magic));
  if (!record) return value_exception;
  // Detaching keeps max_byte_length, so without this test a detached resizable buffer would still
  // report its old limit.
  if (record->detached) return value_from_int32(0);
  return value_from_int32(record->is_resizable() ? record->max_byte_length : record->byte_length);
}

// resizable (ArrayBuffer) and growable (SharedArrayBuffer).
script_value buffer_is_resizable(JSContext* ctx, script_value this_value, int magic) {
  const array_buffer_record* record = record_of_class(ctx, this_value, static_cast<uint32_t>(magic));
  if (!record) return value_exception;
  // The answer rests on max_byte_length alone, so it stays the same after a detach.
  return value_from_bool(record->is_resizable());
}

script_value buffer_detached(JSContext* ctx, script_value this_value) {
  const array_buffer_record* record = record_of_class(ctx, this_value, class_array_buffer);
  if (!record) return value_exception;
  return value_from_bool(record->detached);
}

script_value buffer_resize(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  array_buffer_record* record = resizable_record_of(ctx, this_value, class_array_buffer);
  if (!record) return value_exception;
  int64_t length;
  if (to_array_index64(ctx, &length, arg_at(argc, argv, 0)) < 0) return value_exception;
  // Tested after the conversion, which can run script that detaches this very buffer. Going on
  // would pass the static block to rt_realloc.
  if (record->detached) return raise_detached(ctx);
  if (length > record->max_byte_length) return raise_range_error(ctx, "invalid array buffer length");
  return change_length(ctx, record, length) < 0 ? value_exception : value_undefined;
}

script_value buffer_grow(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  array_buffer_record* record = resizable_record_of(ctx, this_value, class_shared_array_buffer);
  if (!record) return value_exception;
  int64_t length;
  if (to_array_index64(ctx, &length, arg_at(argc, argv, 0)) < 0) return value_exception;
  // Both bounds are read after the conversion, so growth made by script during it counts. With
  // length 8 and maximum 16, growing to 4 or 17 is refused, while 8 is accepted and changes
  // nothing.
  if (length > record->max_byte_length || length < record->byte_length) {
    return raise_range_error(ctx, "invalid array buffer length");
  }
  return change_length(ctx, record, length) < 0 ? value_exception : value_undefined;
}

// transfer (magic 0) keeps a resizable buffer resizable; transferToFixedLength
// (1) makes a fixed-length one. The bytes of an engine-owned buffer move to
// the new buffer; the old one is detached.
script_value buffer_transfer(JSContext* ctx, script_value this_value, int argc, script_value* argv,
                             int to_fixed_length) {
  array_buffer_record* record = record_of_class(ctx, this_value, class_array_buffer);
  if (!record) return value_exception;
  // The current length is the default when the argument is absent or undefined. In that case no
  // conversion runs, so the value cannot go stale.
  int64_t length = record->byte_length;
  if (!value_is_undefined(arg_at(argc, argv, 0)) && to_array_index64(ctx, &length, argv[0]) < 0) {
    return value_exception;
  }
  // The conversion above may have detached the buffer, so the test comes after it.
  if (record->detached) return raise_detached(ctx);
  const int64_t max_length = !to_fixed_length && record->is_resizable() ? record->max_byte_length : -1;
  // Adopted bytes did not come from the engine's allocator and cannot be resized by it. They are
  // copied into a new block, and the detach then lets their own free function run.
  if (!record->engine_owned) {
    const script_value result = create_array_buffer(ctx, class_array_buffer, value_undefined,
                                                    static_cast<uint64_t>(length), nullptr, nullptr, nullptr,
                                                    buffer_bytes::allocate, max_length);
    if (value_is_exception(result)) return result;
    array_buffer_record* target = find_array_buffer_record(result);
    // The smaller of the two lengths is copied. Going from 10 bytes to 4 drops the last 6; going
    // from 4 to 10 leaves the last 6 at the zeros they were allocated with.
    std::memcpy(target->data, record->data, static_cast<size_t>(std::min<int64_t>(length, record->byte_length)));
    if (detach_array_buffer(ctx, this_value) < 0) {
      release_value(ctx, result);
      return value_exception;
    }
    return result;
  }
  // A new empty buffer takes over the block, brought to the new length.
  const script_value result = create_array_buffer(ctx, class_array_buffer, value_undefined, 0, nullptr, nullptr,
                                                  nullptr, buffer_bytes::allocate, max_length);
  if (value_is_exception(result)) return result;
  // The new buffer was created with length 0, so create_array_buffer did not see the requested
  // length. It is checked here, before the swap, so that a refusal leaves the source intact.
  if (length > max_array_buffer_length || (max_length >= 0 && length > max_length)) {
    release_value(ctx, result);
    return raise_range_error(ctx, "invalid array buffer length");
  }
  array_buffer_record* target = find_array_buffer_record(result);
  // After the swap the source holds the new buffer's one-byte block and length 0, and that block
  // is what the detach below frees. For 8 bytes transferred to 16, the target takes the 8-byte
  // block, change_length extends it and zeroes bytes 8 to 15, and the source ends up detached.
  std::swap(target->data, record->data);
  std::swap(target->byte_length, record->byte_length);
  if (change_length(ctx, target, length) < 0) {
    // A failed change_length leaves the target's block and length alone, so swapping back restores
    // the source exactly before the unused result is released.
    std::swap(target->data, record->data);
    std::swap(target->byte_length, record->byte_length);
    release_value(ctx, result);
    return value_exception;
  }
  // Views over the source still point into the moved block until this call refreshes them. It must
  // therefore follow the swap on the successful path.
  if (detach_array_buffer(ctx, this_value) < 0) {
    release_value(ctx, result);
    return value_exception;
  }
  return result;
}

script_value buffer_slice(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const auto class_id = static_cast<uint32_t>(magic);
  array_buffer_record* record = record_of_class(ctx, this_value, class_id);
  if (!record) return value_exception;
  if (record->detached) return raise_detached(ctx);
  // Both indexes are resolved against this one length, even if converting an argument changes the
  // buffer. The source is measured again before the copy.
  const int64_t length = record->byte_length;
  int64_t start, end;
  if (to_relative_index(ctx, &start, arg_at(argc, argv, 0), length, 0) < 0 ||
      to_relative_index(ctx, &end, arg_at(argc, argv, 1), length, length) < 0)
    return value_exception;
  // An end before the start gives an empty result, not an error. For 10 bytes, slice(-3) gives
  // start 7, end 10 and 3 bytes; slice(6, 2) gives 0.
  const int64_t new_length = std::max<int64_t>(end - start, 0);
  const script_value constructor = species_constructor(ctx, this_value, value_undefined);
  if (value_is_exception(constructor)) return constructor;
  script_value result;
  // Undefined stands for the default constructor, so a buffer of the same class is made directly
  // without calling into script.
  if (value_is_undefined(constructor)) {
    result = create_array_buffer(ctx, class_id, value_undefined, static_cast<uint64_t>(new_length), nullptr, nullptr,
                                 nullptr, buffer_bytes::allocate);
  } else {
    script_value length_arg = value_from_int64(new_length);
    result = call_constructor(ctx, constructor, constructor, 1, &length_arg);
    release_value(ctx, constructor);
  }
  if (value_is_exception(result)) return result;
  // A species constructor may return anything, so its result must prove to be a buffer of the same
  // class as the source. An ArrayBuffer slice cannot yield a SharedArrayBuffer.
  array_buffer_record* target = record_of_class(ctx, result, class_id);
  const char* refusal = nullptr;
  if (!target) {
    release_value(ctx, result);
    return value_exception;
  }
  if (target->detached) {
    refusal = "ArrayBuffer is detached";
  } else if (target == record) {
    refusal = "cannot use identical ArrayBuffer";
  } else if (target->byte_length < new_length) {
    refusal = "new ArrayBuffer is too small";
  } else if (record->detached) {
    // The species constructor ran script: the source may be gone or shorter.
    refusal = "ArrayBuffer is detached";
  }
  // The refusals share this exit so that the result is released exactly once before the TypeError
  // is raised.
  if (refusal) {
    release_value(ctx, result);
    return raise_type_error(ctx, "%s", refusal);
  }
  // The source may have shrunk since start was computed. For slice(2, 8) on 10 bytes later cut to
  // 5, new_length is 6 but only 5 - 2 = 3 bytes are copied; if start is now at or past the end,
  // nothing is.
  if (start < record->byte_length) {
    const int64_t count = std::min<int64_t>(new_length, record->byte_length - start);
    if (count > 0) std::memcpy(target->data, record->data + start, static_cast<size_t>(count));
  }
  return result;
}

// The engine's ordering of buffers: a shorter buffer first, then the bytes.
script_value buffer_compare(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  // The lookup takes either buffer class, so an ArrayBuffer can be compared with a
  // SharedArrayBuffer. A missing argument is treated like a wrong one.
  const array_buffer_record* a = find_array_buffer_record(this_value);
  const array_buffer_record* b = argc > 0 ? find_array_buffer_record(argv[0]) : nullptr;
  if (!a || !b) return raise_type_error(ctx, "ArrayBuffer expected");
  // Length decides before content, so the single byte 9 sorts before the two bytes 1, 2. This is
  // not dictionary order.
  if (a->byte_length != b->byte_length) return value_from_int32(a->byte_length < b->byte_length ? -1 : 1);
  // memcmp compares unsigned bytes and promises only the sign of its result, which is why the
  // value is reduced to -1, 0 or 1. Two empty buffers compare equal.
  const int order = std::memcmp(a->data, b->data, static_cast<size_t>(a->byte_length));
  return value_from_int32(order < 0 ? -1 : order > 0 ? 1 : 0);
}

const function_list_entry array_buffer_constructor_list[] = {
    list_entry_function("isView", buffer_is_view, 1),
    list_entry_getset("[Symbol.species]", buffer_species, nullptr),
};

// For the shared getters and slice the last argument is the class id the receiver must have; for
// the two transfer entries it selects the mode instead. A null second function leaves an accessor
// without a setter.
const function_list_entry array_buffer_prototype_list[] = {
    list_entry_getset_magic("byteLength", buffer_byte_length, nullptr, class_array_buffer),
    list_entry_getset_magic("maxByteLength", buffer_max_byte_length, nullptr, class_array_buffer),
    list_entry_getset_magic("resizable", buffer_is_resizable, nullptr, class_array_buffer),
    list_entry_getset("detached", buffer_detached, nullptr),
    list_entry_function("resize", buffer_resize, 1),
    list_entry_function_magic("slice", buffer_slice, 2, class_array_buffer),
    list_entry_function_magic("transfer", buffer_transfer, 0, 0),
    list_entry_function_magic("transferToFixedLength", buffer_transfer, 0, 1),
    list_entry_function("compare", buffer_compare, 1),
    list_entry_string("[Symbol.toStringTag]", "ArrayBuffer", property_configurable),
};

const function_list_entry shared_array_buffer_constructor_list[] = {
    list_entry_getset("[Symbol.species]", buffer_species, nullptr),
};

// These entries reuse the ArrayBuffer functions with the other class id, so a receiver of the
// wrong class is refused. There are no detach or transfer entries, in line with
// detach_array_buffer, which rejects this class.
const function_list_entry shared_array_buffer_prototype_list[] = {
    list_entry_getset_magic("byteLength", buffer_byte_length, nullptr, class_shared_array_buffer),
    list_entry_getset_magic("maxByteLength", buffer_max_byte_length, nullptr, class_shared_array_buffer),
    list_entry_getset_magic("growable", buffer_is_resizable, nullptr, class_shared_array_buffer),
    list_entry_function("grow", buffer_grow, 1),
    list_entry_function_magic("slice", buffer_slice, 2, class_shared_array_buffer),
    list_entry_string("[Symbol.toStringTag]", "SharedArrayBuffer", property_configurable),
};

int add_buffer_class(JSContext* ctx, uint32_t class_id, const char* name, const function_list_entry* proto_list,
                     int proto_count, const function_list_entry* constructor_list, int constructor_count) {
  const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
  if (value_is_exception(proto)) return -1;
  // The prototype is registered under the class id, which is where objects made without a
  // new_target get theirs.
  set_class_prototype(ctx, class_id, proto);
  define_function_list(ctx, proto, proto_list, proto_count);
  // The class id travels as the constructor's magic number and comes back as the magic argument of
  // buffer_constructor.
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(buffer_constructor), name, 1,
                                                          call_kind_constructor_magic, static_cast<int>(class_id));
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, constructor_list, constructor_count);
  define_global_constructor(ctx, name, constructor, proto);
  return 0;
}

}  // namespace

script_value create_array_buffer(JSContext* ctx, uint32_t class_id, script_value new_target, uint64_t length,
                                 const uint8_t* data, array_buffer_free_func free_func, void* opaque,
                                 buffer_bytes how, int64_t max_byte_length) {
  // This comparison comes before the object is made, while the absolute limit is tested after it.
  // Creating from new_target can run script, so the order of the two errors is observable.
  if (max_byte_length >= 0 && length > static_cast<uint64_t>(max_byte_length)) {
    return raise_range_error(ctx, "invalid array buffer length");
  }
  const script_value object = value_is_undefined(new_target) ? create_object_of_class(ctx, class_id)
                                                             : create_from_constructor(ctx, new_target, class_id);
  if (value_is_exception(object)) return object;
  // Past this point both numbers fit in int32_t, which the narrowing casts below depend on.
  if (length > static_cast<uint64_t>(max_array_buffer_length) || max_byte_length > max_array_buffer_length) {
    release_value(ctx, object);
    return raise_range_error(ctx, "invalid array buffer length");
  }
  // The object has no record yet. If this allocation fails, the object is released with an empty
  // slot, which free_array_buffer accepts.
  auto* record = static_cast<array_buffer_record*>(ctx_alloc_zeroed(ctx, sizeof(array_buffer_record)));
  if (!record) {
    release_value(ctx, object);
    return value_exception;
  }
  record->byte_length = static_cast<int32_t>(length);
  record->max_byte_length = static_cast<int32_t>(max_byte_length < 0 ? -1 : max_byte_length);
  record->shared = class_id == class_shared_array_buffer;
  init_list_head(&record->views);
  if (how == buffer_bytes::allocate) {
    // A growable shared buffer gets its maximum at once because its bytes may not move later:
    // length 4 with maximum 16 allocates 16 zeroed bytes and reports 4. A resizable ArrayBuffer
    // gets just its length and is reallocated on resize.
    const uint64_t reserved = record->shared && max_byte_length >= 0 ? static_cast<uint64_t>(max_byte_length) : length;
    record->data = static_cast<uint8_t*>(ctx_alloc_zeroed(ctx, std::max<size_t>(reserved, 1)));
    if (!record->data) {
      // The record is not attached to the object yet, so it has to be freed by hand here.
      rt_free(ctx->rt, record);
      release_value(ctx, object);
      return value_exception;
    }
    if (data && length > 0) std::memcpy(record->data, data, length);
    record->engine_owned = 1;
  } else {
    // The zeroed record already has engine_owned at 0, so release_bytes will use free_func and not
    // the engine's allocator.
    record->data = const_cast<uint8_t*>(data);
    record->free_func = free_func;
    record->opaque = opaque;
  }
  // The record is attached last, so the object's finalizer never meets a half-filled one.
  set_opaque(object, record);
  return object;
}

script_value create_array_buffer_copy(JSContext* ctx, const uint8_t* data, size_t length) {
  return create_array_buffer(ctx, class_array_buffer, value_undefined, length, data, nullptr, nullptr,
                             buffer_bytes::allocate);
}

array_buffer_record* find_array_buffer_record(script_value value) {
  const JSObject* p = object_or_null(value);
  // Besides values of other kinds, a buffer object whose record is not attached also yields null,
  // so callers need just the one test.
  if (!p || !is_buffer_class(p->header.class_id)) return nullptr;
  return static_cast<array_buffer_record*>(p->u.opaque);
}

array_buffer_record* array_buffer_record_of(JSContext* ctx, script_value value) {
  array_buffer_record* record = find_array_buffer_record(value);
  // Both buffer classes are accepted, but the error names ArrayBuffer in either case.
  if (!record) raise_class_mismatch(ctx, class_array_buffer);
  return record;
}

uint8_t* get_array_buffer_bytes(JSContext* ctx, size_t* size, script_value value) {
  const array_buffer_record* record = array_buffer_record_of(ctx, value);
  *size = record ? static_cast<size_t>(record->byte_length) : 0;
  // An empty or detached buffer gives a count of 0 too, so a count of 0 does not signal failure.
  return record ? record->data : nullptr;
}

int peek_array_buffer(uint8_t** data, script_value value, size_t* size) {
  const array_buffer_record* record = find_array_buffer_record(value);
  *data = record ? record->data : nullptr;
  *size = record ? static_cast<size_t>(record->byte_length) : 0;
  // The return value, not the count, tells a detached or empty buffer (1 with 0 bytes) from a
  // value that is no buffer at all.
  return record ? 1 : 0;
}

int detach_array_buffer(JSContext* ctx, script_value value) {
  const JSObject* p = object_or_null(value);
  if (!p || p->header.class_id != class_array_buffer || !p->u.opaque) {
    raise_type_error(ctx, "not a detachable ArrayBuffer");
    return -1;
  }
  auto* record = static_cast<array_buffer_record*>(p->u.opaque);
  // Detaching twice succeeds and does nothing, so the free function of adopted bytes runs once.
  if (record->detached) return 0;
  release_bytes(ctx->rt, record);
  // The pointer, length and flag are all set before the views are refreshed, so the views pick up
  // the empty state and stop pointing at the released block.
  record->data = detached_bytes;
  record->byte_length = 0;
  record->detached = 1;
  refresh_array_views(record);
  return 0;
}

void free_array_buffer(JSRuntime* rt, script_value object) {
  JSObject* p = value_object(object);
  auto* record = static_cast<array_buffer_record*>(p->u.opaque);
  // Creation that failed before the record was attached ends here with nothing to free.
  if (!record) return;
  release_bytes(rt, record);
  // Views freed in the same collection may come later: they must not reach
  // this record any more.
  unlink_array_views(record);
  // The slot is cleared before the record is freed, so a later lookup through this object finds
  // null and not a dangling pointer.
  p->u.opaque = nullptr;
  rt_free(rt, record);
}

int add_array_buffer_builtins(JSContext* ctx) {
  if (add_buffer_class(ctx, class_array_buffer, "ArrayBuffer", array_buffer_prototype_list,
                       std::size(array_buffer_prototype_list), array_buffer_constructor_list,
                       std::size(array_buffer_constructor_list)) < 0 ||
      add_buffer_class(ctx, class_shared_array_buffer, "SharedArrayBuffer", shared_array_buffer_prototype_list,
                       std::size(shared_array_buffer_prototype_list), shared_array_buffer_constructor_list,
                       std::size(shared_array_buffer_constructor_list)) < 0)
    return -1;
  // add_buffer_class does not test the outcome of its list and global definitions, so an exception
  // left pending by them is turned into a failure here.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
