/*
 * Creates, marks and frees script objects, and reads or changes their class data. The creation
 * helpers all end in one constructor, which takes over a shape reference, allocates the record and
 * its slot array, then sets flags and class data by class id. Slot i of an object is described by
 * entry i of its shape, so freeing and marking walk both in parallel and choose by the entry's
 * kind. A class's own data is left to its finalizer and mark handler. The array builder fills a
 * fast array before scripts can see it, and the accessors at the end check the class id before
 * they interpret the data union.
 */
#include "jsengine/runtime/object.h"

#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/property.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/builtins/builtin_proxy.h"
#include "jsengine/runtime/storage_link.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/weak_record.h"

namespace vjs {

JSContext* lazy_property_realm(const property_value& slot) {
  // The low two bits carry the initialiser kind, so they are masked off to recover the pointer:
  // 0x1002 gives the realm at 0x1000. This relies on contexts being aligned to at least 4 bytes.
  return reinterpret_cast<JSContext*>(slot.lazy.realm_and_kind & ~static_cast<uintptr_t>(3));
}

// `flags` must be those of the shape entry for this slot, because they alone tell which union
// member is live. The slot itself is not cleared, so the caller must drop or overwrite it.
void free_property(JSRuntime* rt, property_value* slot, uint32_t flags) {
  switch (flags & property_kind_mask) {
    case property_getset:
      if (slot->accessor.getter) release_value_rt(rt, object_value(slot->accessor.getter));
      if (slot->accessor.setter) release_value_rt(rt, object_value(slot->accessor.setter));
      break;
    case property_var_ref:
      free_var_ref(rt, slot->ref);
      break;
    case property_auto_init:
      release_context(lazy_property_realm(*slot));
      break;
    default:
      release_value_rt(rt, slot->value);
      break;
  }
}

namespace {

// Null for id 0, an id past the table, or an entry not registered, so callers need just one test
// before using a hook.
const class_entry* class_of(JSRuntime* rt, uint32_t class_id) {
  if (class_id == 0 || class_id >= static_cast<uint32_t>(rt->class_count)) return nullptr;
  const class_entry* entry = &rt->class_array[class_id];
  return entry->class_id ? entry : nullptr;
}

}  // namespace

void free_object(JSRuntime* rt, JSObject* p) {
  // Storage is detached first, while the shape, properties and class data are still intact.
  if (p->storage) storage_detach(rt, p, object_value(p).high);
  p->header.flags |= object_being_freed;

  // The shape goes last: its entries supply the flags that say how each slot is released.
  if (JSShape* sh = p->shape) {
    shape_property* entries = sh->properties();
    for (int i = 0; i < sh->count; i++) free_property(rt, &p->properties[i], entries[i].flags);
    rt_free(rt, p->properties);
    release_shape(rt, sh);
  }
  p->shape = nullptr;
  p->properties = nullptr;

  free_object_weak_records(rt, p);

  // The finalizer runs after the properties are gone, so it sees null `shape` and `properties`,
  // but the class id and class data are still in place for it to read.
  if (const class_entry* entry = class_of(rt, p->header.class_id); entry && entry->finalizer) {
    entry->finalizer(rt, object_value(p));
  }

  // From here the record matches no class, so `get_opaque` with a real class id returns null if
  // the record outlives this call on the zero-count list.
  p->header.class_id = 0;
  std::memset(&p->u, 0, sizeof p->u);
  // Must precede the list insert below, which reuses the same `header.link`.
  remove_gc_object(&p->header);
  if (rt->gc_phase == gc_phase_remove_cycles && p->header.ref_count != 0) {
    // Other garbage still points here: freed at the end of the collection.
    list_add_tail(&p->header.link, &rt->gc_zero_ref_count_list);
  } else {
    rt_free(rt, p);
  }
}

// Reports the references that `free_property` would release, plus the shape and whatever the class
// handler adds. A new kind of slot needs a case in both functions. The object must still have its
// shape.
void mark_object_children(JSRuntime* rt, JSObject* p, mark_func mark) {
  JSShape* sh = p->shape;
  mark(rt, &sh->header);
  shape_property* entries = sh->properties();
  for (int i = 0; i < sh->count; i++) {
    if (!entries[i].name) continue;
    property_value& slot = p->properties[i];
    switch (entries[i].flags & property_kind_mask) {
      case property_getset:
        if (slot.accessor.getter) mark(rt, &slot.accessor.getter->header);
        if (slot.accessor.setter) mark(rt, &slot.accessor.setter->header);
        break;
      case property_var_ref:
        // Attached variables live in their frame's list, not a collector list.
        if (slot.ref->is_detached) mark(rt, &slot.ref->header);
        break;
      case property_auto_init:
        mark(rt, &lazy_property_realm(slot)->header);
        break;
      default:
        gc_mark_value(rt, slot.value, mark);
        break;
    }
  }
  if (const class_entry* entry = class_of(rt, p->header.class_id); entry && entry->gc_mark) {
    entry->gc_mark(rt, object_value(p), mark);
  }
}

script_value create_object_from_shape(JSContext* ctx, JSShape* sh, uint32_t class_id) {
  JSRuntime* rt = ctx->rt;
  // Runs before the allocation, so a collection started here cannot meet a half-built object.
  trigger_gc(rt, sizeof(JSObject));
  // Zeroed memory gives fast arrays a null block with count and capacity 0, and leaves `storage`
  // and the weak-reference list empty.
  auto* p = static_cast<JSObject*>(ctx_alloc_zeroed(ctx, sizeof(JSObject)));
  if (!p) {
    release_shape(rt, sh);
    return value_exception;
  }
  // At least one slot even for a shape of capacity 0, since the array and C function cases below
  // write slot 0.
  const size_t capacity = sh->capacity > 0 ? static_cast<size_t>(sh->capacity) : 1;
  p->properties = static_cast<property_value*>(ctx_alloc(ctx, capacity * sizeof(property_value)));
  if (!p->properties) {
    rt_free(rt, p);
    release_shape(rt, sh);
    return value_exception;
  }
  p->shape = sh;
  p->header.flags = object_extensible;
  p->header.class_id = static_cast<uint16_t>(class_id);

  switch (class_id) {
    case class_array:
      p->header.flags |= object_fast_array | object_exotic;
      // The realm's array shape already has the length entry; another shape gets it added here.
      // Length has to end up in slot 0, because `append_to_fresh_array` writes it there without a
      // lookup.
      if (sh != ctx->array_shape) {
        property_value* length = add_property(ctx, p, atom_length, property_writable | property_length);
        if (!length) {
          // Releases `p->shape` rather than `sh`, as adding a property may have given the object a
          // different shape.
          release_shape(rt, p->shape);
          rt_free(rt, p->properties);
          rt_free(rt, p);
          return value_exception;
        }
      }
      p->properties[0].value = value_from_int32(0);
      break;
    case class_arguments:
    case class_uint8c_array:
    case class_int8_array:
    case class_uint8_array:
    case class_int16_array:
    case class_uint16_array:
    case class_int32_array:
    case class_uint32_array:
    case class_big_int64_array:
    case class_big_uint64_array:
    case class_float32_array:
    case class_float64_array:
    case class_float16_array:
      p->header.flags |= object_fast_array | object_exotic;
      break;
    case class_number:
    case class_string:
    case class_boolean:
    case class_symbol:
    case class_date:
    case class_big_int:
    case class_big_float:
    case class_big_decimal:
      // Zeroed bytes need not form a valid value, so the wrapped value starts as undefined, which
      // `set_object_data` can then replace.
      p->u.object_data = value_undefined;
      break;
    case class_c_function:
      p->properties[0].value = value_undefined;
      break;
    default:
      break;
  }
  if (class_id < static_cast<uint32_t>(rt->class_count) && rt->class_array[class_id].exotic) {
    p->header.flags |= object_exotic;
  }
  // The object joins the collector's list only once complete, which is why the failure paths above
  // can free the memory directly.
  p->header.ref_count = 1;
  add_gc_object(rt, &p->header, gc_kind_object);
  return object_value(p);
}

script_value create_object_with_proto(JSContext* ctx, script_value proto, uint32_t class_id) {
  // Any `proto` that is not an object gives a null prototype. The shape reference obtained here is
  // passed on and consumed.
  JSShape* sh = initial_shape(ctx, object_or_null(proto));
  if (!sh) return value_exception;
  return create_object_from_shape(ctx, sh, class_id);
}

script_value create_object_of_class(JSContext* ctx, uint32_t class_id) {
  // `class_id` indexes the prototype table without a range check, so it must be a registered
  // class.
  return create_object_with_proto(ctx, ctx->class_prototypes[class_id], class_id);
}

script_value create_object_proto(JSContext* ctx, script_value proto) {
  return create_object_with_proto(ctx, proto, class_object);
}

script_value create_plain_object(JSContext* ctx) {
  return create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
}

script_value create_array(JSContext* ctx) {
  // Retained first because the constructor consumes a reference, and the realm keeps its own.
  return create_object_from_shape(ctx, retain_shape(ctx->array_shape), class_array);
}

int array_builder::start(JSContext* ctx, int64_t expected) {
  // Past this many elements the block grows as elements arrive.
  constexpr int64_t first_chunk = 1 << 16;
  array_ = create_array(ctx);
  if (value_is_exception(array_)) {
    array_ = value_undefined;
    return -1;
  }
  // An expected 100000 reserves 65536 elements and 10 reserves 10; zero or a negative number
  // reserves nothing.
  const int64_t reserve = expected < first_chunk ? expected : first_chunk;
  if (reserve > 0 && expand_fast_array(ctx, value_object(array_), static_cast<uint32_t>(reserve)) < 0) {
    discard(ctx);
    return -1;
  }
  return 0;
}

int append_to_fresh_array(JSContext* ctx, script_value array, script_value v) {
  JSObject* p = value_object(array);
  const uint32_t count = p->u.array.count;
  // The count is 32 bits wide and 4294967295 is the largest array length, so one more element
  // would wrap it to 0.
  if (count == UINT32_MAX) {
    release_value(ctx, v);
    raise_range_error(ctx, "invalid array length");
    return -1;
  }
  if (count >= p->u.array.capacity && expand_fast_array(ctx, p, count + 1) < 0) {
    release_value(ctx, v);
    return -1;
  }
  p->u.array.values[count] = v;
  p->u.array.count = count + 1;
  // Length stays an int32 while it fits: the append at count 2147483646 stores the integer
  // 2147483647, and the next stores the double 2147483648.
  p->properties[0].value =
      count < INT32_MAX ? value_from_int32(static_cast<int32_t>(count + 1)) : value_from_float64(count + 1.0);
  return 0;
}

script_value array_builder::finish() {
  const script_value array = array_;
  // The caller now owns the reference; clearing the field keeps a later `discard` from releasing
  // it again.
  array_ = value_undefined;
  return array;
}

void array_builder::discard(JSContext* ctx) {
  release_value(ctx, array_);
  array_ = value_undefined;
}

namespace {

// Has to list the same classes whose `object_data` the constructor sets to undefined, since for
// others those bytes hold different union members.
bool is_wrapper_class(uint32_t class_id) {
  switch (class_id) {
    case class_number:
    case class_string:
    case class_boolean:
    case class_symbol:
    case class_date:
    case class_big_int:
    case class_big_float:
    case class_big_decimal:
      return true;
    default:
      return false;
  }
}

}  // namespace

int set_object_data(JSContext* ctx, script_value object, script_value v) {
  if (JSObject* p = object_or_null(object); p && is_wrapper_class(p->header.class_id)) {
    replace_value(ctx, &p->u.object_data, v);
    return 0;
  }
  release_value(ctx, v);
  // An exception marker as `object` raises nothing new, leaving the earlier error pending. A
  // caller can thus pass a creation result straight in, and `v` is still released.
  if (!value_is_exception(object)) raise_type_error(ctx, "invalid object type");
  return -1;
}

uint32_t string_object_length(script_value object) {
  JSObject* p = object_or_null(object);
  // A String object whose value has not been set yet holds undefined and counts as length 0.
  if (p && p->header.class_id == class_string && value_is_string(p->u.object_data)) {
    return value_string(p->u.object_data)->length;
  }
  return 0;
}

int get_date_value(JSContext*, double* out, script_value v) {
  JSObject* p = object_or_null(v);
  // `*out` is left untouched when the value is not a Date.
  if (!p || p->header.class_id != class_date) return 0;
  const script_value t = p->u.object_data;
  *out = value_is_int(t) ? value_to_int32(t) : value_to_float64(t);
  return 1;
}

bool class_is_bytecode_function(uint32_t class_id) {
  return class_id == class_bytecode_function || class_id == class_generator_function ||
         class_id == class_async_function || class_id == class_async_generator_function;
}

JSFunctionBytecode* function_bytecode_of(script_value v) {
  JSObject* p = object_or_null(v);
  return p && class_is_bytecode_function(p->header.class_id) ? p->u.function.bytecode : nullptr;
}

bool is_callable(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  if (!p) return false;
  const uint32_t id = p->header.class_id;
  // Plain bytecode functions are answered without the class table. A proxy uses the answer kept in
  // its record, and other classes are callable when their table entry has a call hook.
  if (id == class_bytecode_function) return true;
  if (id == class_proxy) return static_cast<const proxy_record*>(p->u.opaque)->is_callable;
  JSRuntime* rt = ctx->rt;
  return id < static_cast<uint32_t>(rt->class_count) && rt->class_array[id].call != nullptr;
}

bool is_constructor(script_value v) {
  JSObject* p = object_or_null(v);
  return p && (p->header.flags & object_constructor);
}

bool set_constructor_bit(JSContext*, script_value v, bool on) {
  JSObject* p = object_or_null(v);
  if (!p) return false;
  if (on) {
    p->header.flags |= object_constructor;
  } else {
    p->header.flags &= static_cast<uint8_t>(~object_constructor);
  }
  return true;
}

bool is_falsy_object(script_value v) {
  JSObject* p = object_or_null(v);
  return p && (p->header.flags & object_falsy);
}

void* get_opaque_checked(JSContext* ctx, script_value v, uint32_t class_id) {
  void* opaque = get_opaque(v, class_id);
  // A matching object whose pointer is null also raises, so a null result means failure either
  // way.
  if (!opaque) raise_class_mismatch(ctx, class_id);
  return opaque;
}

uint32_t get_opaque_any(script_value v, void** out) {
  JSObject* p = object_or_null(v);
  if (!p) {
    *out = nullptr;
    return 0;
  }
  *out = p->u.opaque;
  return p->header.class_id;
}

void set_opaque(script_value object, void* opaque) {
  if (JSObject* p = object_or_null(object)) p->u.opaque = opaque;
}

void* get_opaque(script_value v, uint32_t class_id) {
  JSObject* p = object_or_null(v);
  return p && p->header.class_id == class_id ? p->u.opaque : nullptr;
}

}  // namespace vjs
