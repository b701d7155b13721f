#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// Objects as the memory layer sees them: a collected record with a class id,
// a shape, a property value array and class data. Freeing an object releases
// everything it holds; its class's finalizer and mark handler cover the class
// data.
namespace vjs {

enum object_flags : uint8_t {
  object_extensible = 1u << 0,
  object_being_freed = 1u << 1,
  object_exotic = 1u << 2,
  object_fast_array = 1u << 3,
  object_constructor = 1u << 4,
  object_uncatchable = 1u << 5,
};

// One property value slot, parallel to the shape's entries.
struct property_value {
  union {
    script_value value;  // data property
    struct {
      JSObject* getter;  // counted, may be null
      JSObject* setter;
    } accessor;
    var_ref* ref;  // closure-variable reference
    struct {
      uintptr_t realm_and_kind;  // realm context, initialiser kind in the low 2 bits
      void* opaque;
    } lazy;
  };
};
static_assert(sizeof(property_value) == 2 * sizeof(void*));

JSContext* lazy_property_realm(const property_value& slot);

// Link of an object backed by the persistent storage.
struct storage_link {
  uint32_t state;  // 1 not loaded, 2 loading for a write, 3 loaded, 4 modified
  void* record;    // the storage the object belongs to
  void* key;       // the object's key in that storage
};

struct JSObject {
  gc_header header;  // kind 0, with the object flags and class id
  JSShape* shape;
  property_value* properties;
  weak_record* first_weak_ref;  // weak references to this object (weak_record.h)
  union {
    void* opaque;  // host classes and most built-ins
    struct {
      union {
        script_value* values;  // fast arrays
        void* typed;           // typed arrays
      };
      uint32_t count;
      uint32_t capacity;  // fast arrays: elements the block holds
      void* buffer_link;  // typed arrays
    } array;
    script_value object_data;  // primitive wrappers
    struct {
      JSFunctionBytecode* bytecode;
      var_ref** var_refs;
      JSObject* home_object;  // counted, may be null
    } function;
    struct {
      JSContext* realm;  // counted
      void* function;
      uint8_t length;
      uint8_t call_kind;
      int16_t magic;
    } c_function;
    struct bound_function* bound_function;
    struct c_function_data_record* c_function_data;
    struct for_in_iterator* for_in;
  } u;
  storage_link* storage;

  uint8_t flags() const { return header.flags; }
  uint16_t class_id() const { return header.class_id; }
};

// The record of a bound function (class 14).
struct bound_function {
  script_value target;
  script_value this_value;
  int argc;
  script_value* argv() { return reinterpret_cast<script_value*>(this + 1); }
};

// The record of a native function with data (class 15).
struct c_function_data_record {
  void* function;
  uint8_t length;
  uint8_t data_length;
  int16_t magic;
  script_value* data() { return reinterpret_cast<script_value*>(this + 1); }
};

// The record of a for-in iterator (class 17).
struct for_in_iterator {
  script_value object;
  script_value second;  // kept alongside the enumerated object
  script_value* values;  // collected keys, each counted
  uint32_t value_count;
  uint32_t position;
};

inline JSObject* value_object(script_value v) { return static_cast<JSObject*>(value_ptr(v)); }
inline script_value object_value(const JSObject* p) { return value_from_ptr(tag_object, p); }

// The object pointer of an object value, else null.
inline JSObject* object_or_null(script_value v) { return value_is_object(v) ? value_object(v) : nullptr; }

// A new object with `shape` (consumed) and `class_id`; the exception marker
// after "out of memory" (the shape reference is released then). Runs the
// collector trigger first.
script_value create_object_from_shape(JSContext* ctx, JSShape* shape, uint32_t class_id);
// A new object of `class_id` whose prototype is `proto` (an object or null).
script_value create_object_with_proto(JSContext* ctx, script_value proto, uint32_t class_id);

// Frees an object whose count reached zero (or which the collector found to
// be garbage).
void free_object(JSRuntime* rt, JSObject* p);
void free_property(JSRuntime* rt, property_value* slot, uint32_t flags);
void mark_object_children(JSRuntime* rt, JSObject* p, mark_func mark);

script_value create_object_of_class(JSContext* ctx, uint32_t class_id);
script_value create_object_proto(JSContext* ctx, script_value proto);
script_value create_plain_object(JSContext* ctx);
script_value create_array(JSContext* ctx);

// Appends `v` (consumed) to a fast Array that no script has seen yet, its
// length kept in step; the block grows as elements come. 0 or -1 ("out of
// memory", or RangeError past the largest length; `v` released).
[[nodiscard]] int append_to_fresh_array(JSContext* ctx, script_value array, script_value v);

// Builds a new Array that no script sees until it is complete, so a large
// expected length costs memory only as far as elements arrive.
class array_builder {
 public:
  // A new empty Array with room for `expected` elements (up to a first
  // chunk). 0 or -1.
  [[nodiscard]] int start(JSContext* ctx, int64_t expected);
  [[nodiscard]] int append(JSContext* ctx, script_value v) { return append_to_fresh_array(ctx, array_, v); }
  // The Array; the builder is empty afterwards.
  script_value finish();
  // Drops the Array (after a failure).
  void discard(JSContext* ctx);

 private:
  script_value array_ = value_undefined;
};
// Replaces the wrapped value of a primitive wrapper (consumes `v`); -1 with
// TypeError "invalid object type" for any other object.
[[nodiscard]] int set_object_data(JSContext* ctx, script_value object, script_value v);
uint32_t string_object_length(script_value object);
// 1 with the time value for a Date object, else 0.
int get_date_value(JSContext* ctx, double* out, script_value v);

bool class_is_bytecode_function(uint32_t class_id);
JSFunctionBytecode* function_bytecode_of(script_value v);
bool is_callable(JSContext* ctx, script_value v);
bool is_constructor(script_value v);
bool set_constructor_bit(JSContext* ctx, script_value v, bool on);
// The falsy-object flag: hosts set it on objects that convert to false.
constexpr uint8_t object_falsy = 1u << 7;
bool is_falsy_object(script_value v);

// The host's native pointer; no reference effect.
void set_opaque(script_value object, void* opaque);
void* get_opaque(script_value v, uint32_t class_id);
// As `get_opaque`; a mismatch raises TypeError "%s object expected".
void* get_opaque_checked(JSContext* ctx, script_value v, uint32_t class_id);
// The object's class id (and its pointer in `*out`); 0 for a non-object.
uint32_t get_opaque_any(script_value v, void** out);

}  // namespace vjs
