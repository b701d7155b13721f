#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Reading, testing, writing, defining and deleting properties along prototype
// chains, with accessors, closure-variable references, lazily initialised
// entries, fast arrays and class exotic handlers. Value results are new
// references (the exception marker after a raised error); int results are 1
// done, 0 refused or absent, -1 exception. Written values are consumed.
namespace vjs {

struct shape_property;

// Filled by `get_own_property`: the attribute bits (plus 0x10 for an
// accessor) and new references to what applies (undefined otherwise).
struct property_descriptor {
  int flags;
  script_value value;
  script_value getter;
  script_value setter;
};
void free_property_descriptor(JSContext* ctx, property_descriptor* desc);

// An own key (counted atom) with its enumerability.
struct property_enum {
  int is_enumerable;
  atom name;
};
void free_property_enum(JSContext* ctx, property_enum* table, uint32_t length);

// Filter bits of the own-key lists.
enum own_key_filter : int {
  keys_string = 1,
  keys_symbol = 2,
  keys_private = 4,
  keys_enumerable_only = 0x10,
  keys_report_enumerable = 0x20,
};

// The own entry of `p` for `name` and its value slot, or null.
shape_property* find_own_property(property_value** slot, JSObject* p, atom name);

script_value get_property_full(JSContext* ctx, script_value object, atom name, script_value receiver,
                               bool throw_reference_error);
inline script_value get_property(JSContext* ctx, script_value object, atom name) {
  return get_property_full(ctx, object, name, object, false);
}
script_value get_property_named(JSContext* ctx, script_value object, const char* name);
script_value get_property_index(JSContext* ctx, script_value object, uint32_t index);
script_value get_property_int64(JSContext* ctx, script_value object, int64_t index);
int try_get_property_int64(JSContext* ctx, script_value* out, script_value object, int64_t index);
script_value get_property_value(JSContext* ctx, script_value object, script_value key);
int has_property(JSContext* ctx, script_value object, atom name);
int get_own_property(JSContext* ctx, property_descriptor* desc, JSObject* p, atom name);
int get_own_property_value(JSContext* ctx, property_descriptor* desc, script_value object, atom name);
[[nodiscard]] int get_own_property_names(JSContext* ctx, property_enum** table, uint32_t* length, JSObject* p,
                                         int filter);
[[nodiscard]] int list_own_property_keys(JSContext* ctx, property_enum** table, uint32_t* length,
                                         script_value object, int filter);
// A counted atom, or 0 after an exception.
atom value_to_atom(JSContext* ctx, script_value key);

int set_property_full(JSContext* ctx, script_value object, atom name, script_value value, script_value receiver,
                      int flags);
int set_property(JSContext* ctx, script_value object, atom name, script_value value);
int set_property_named(JSContext* ctx, script_value object, const char* name, script_value value);
int set_property_index(JSContext* ctx, script_value object, uint32_t index, script_value value);
int set_property_index64(JSContext* ctx, script_value object, int64_t index, script_value value);
int set_property_value(JSContext* ctx, script_value object, script_value key, script_value value, int flags);
// True when no prototype of `p` could intercept a write of a new index
// (no indexed or exotic prototype): elements may then be appended directly.
bool prototypes_allow_append(JSObject* p);
int set_property_generic(JSContext* ctx, script_value object, atom name, script_value value,
                         script_value receiver, int flags);
int call_setter(JSContext* ctx, JSObject* setter, script_value receiver, script_value value, int flags);

script_value get_prototype(JSContext* ctx, script_value v);
script_value get_prototype_free(JSContext* ctx, script_value v);
// Borrowed: the class prototype of a primitive, or null.
// The wrapper class of a primitive value (Number, Boolean, String, Symbol and
// the big numbers); 0 for objects and for values that have no wrapper.
uint32_t primitive_class_id(script_value v);
JSObject* primitive_prototype(JSContext* ctx, script_value v);
int set_prototype_internal(JSContext* ctx, bool throw_flag, script_value object, script_value proto);
int set_prototype(JSContext* ctx, script_value object, script_value proto);
int is_extensible(JSContext* ctx, script_value v);
int prevent_extensions(JSContext* ctx, script_value v);
int instance_of(JSContext* ctx, script_value v, script_value target);
int ordinary_instance_of(JSContext* ctx, script_value v, script_value target);

// Definition and deletion.
int define_property(JSContext* ctx, script_value object, atom name, script_value value, script_value getter,
                     script_value setter, int flags);
int define_property_value(JSContext* ctx, script_value object, atom name, script_value value, int flags);
int define_property_value_named(JSContext* ctx, script_value object, const char* name, script_value value,
                                int flags);
int define_property_value_index(JSContext* ctx, script_value object, uint32_t index, script_value value,
                                int flags);
int define_property_by_value(JSContext* ctx, script_value object, script_value key, script_value value,
                             int flags);
int define_property_int64(JSContext* ctx, script_value object, int64_t index, script_value value);
int define_property_int64_flags(JSContext* ctx, script_value object, int64_t index, script_value value,
                                int flags);
int define_property_getset(JSContext* ctx, script_value object, atom name, script_value getter,
                           script_value setter, int flags);  // both consumed
int create_property(JSContext* ctx, JSObject* p, atom name, script_value value, script_value getter,
                    script_value setter, int flags);
bool check_define_flags(uint32_t property_flags, int flags);
int delete_property(JSContext* ctx, script_value object, atom name);
int delete_property_value(JSContext* ctx, script_value v, atom name, int flags);
int delete_property_int64(JSContext* ctx, script_value v, int64_t index);

// Arrays.
int set_array_length(JSContext* ctx, JSObject* p, script_value length, int flags);
[[nodiscard]] int convert_fast_array(JSContext* ctx, JSObject* p);
[[nodiscard]] int expand_fast_array(JSContext* ctx, JSObject* p, uint32_t needed);
int add_fast_array_element(JSContext* ctx, JSObject* p, script_value value, int flags);

// Lazily initialised properties. Kinds: 0 a function's prototype object, 1 a
// module namespace, 2 a function-list entry.
enum autoinit_kind : int { autoinit_prototype = 0, autoinit_module_ns = 1, autoinit_list_entry = 2 };
int define_autoinit_property(JSContext* ctx, atom name, script_value object, autoinit_kind kind, void* opaque,
                             int flags);
int realize_autoinit(JSContext* ctx, JSObject* p, atom name, property_value* slot, shape_property* entry);

// Global bindings. Declaration flags:
enum global_declaration_flags : int {
  declare_configurable = 1,  // a var made by eval
  declare_writable = 2,      // let rather than const
  declare_function = 0x40,
  declare_lexical = 0x80,
};
[[nodiscard]] int check_global_define(JSContext* ctx, atom name, int flags);
[[nodiscard]] int define_global_var(JSContext* ctx, atom name, int flags);
[[nodiscard]] int define_global_function(JSContext* ctx, atom name, script_value function, int flags);
script_value get_global_var(JSContext* ctx, atom name, bool throw_reference_error);
[[nodiscard]] int get_global_var_ref(JSContext* ctx, atom name, script_value* base, script_value* key);
int has_global_var(JSContext* ctx, atom name);
[[nodiscard]] int put_global_var(JSContext* ctx, atom name, script_value value, bool initialize);

// Private fields and brands.
[[nodiscard]] int define_private_field(JSContext* ctx, script_value object, script_value name, script_value value);
script_value get_private_field(JSContext* ctx, script_value object, script_value name);
[[nodiscard]] int set_private_field(JSContext* ctx, script_value object, script_value name, script_value value);
[[nodiscard]] int add_brand(JSContext* ctx, script_value object, script_value home_object);
[[nodiscard]] int check_brand(JSContext* ctx, script_value object, script_value function);
// `#name in object`: `binding` is the field's private symbol or a private
// method's function. 1, 0, or -1 after an error (object is no object).
[[nodiscard]] int has_private(JSContext* ctx, script_value object, script_value binding);

}  // namespace vjs
