/*
 * Builds the global Symbol function, its two registry functions and its prototype. The prototype
 * methods first resolve their receiver to a primitive symbol, taken as it is or out of a wrapper
 * object, and then read the text in it, since a symbol is a JSString whose atom_type tells its
 * kind. Setup makes the prototype before the constructor, puts the well-known symbols on the
 * constructor and publishes the global last, so an error returned earlier leaves no global
 * defined.
 */
#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_map.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"

namespace vjs {

namespace {

// A symbol made without description carries an empty wide text, which no
// description string has.
bool has_description(const JSString* p) { return !(p->is_wide && p->length == 0); }

// The result is borrowed: the symbol stays owned by `v` or by its wrapper object, so a caller that
// hands it out must retain it, as symbol_value_of does.
script_value this_symbol_value(JSContext* ctx, script_value v) {
  if (value_is_symbol(v)) return v;
  if (JSObject* p = object_or_null(v); p && p->header.class_id == class_symbol && value_is_symbol(p->u.object_data))
    return p->u.object_data;
  return raise_type_error(ctx, "not a symbol");
}

script_value symbol_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // The function is created as callable both with and without `new`, so `new Symbol()` gets here
  // with a defined new_target and has to be refused by hand.
  if (!value_is_undefined(new_target)) return raise_type_error(ctx, "not a constructor");
  JSString* description = nullptr;
  // A missing argument and an explicit undefined both leave the description null, while Symbol("")
  // passes a real empty string; symbol_description later tells the two apart.
  if (argc > 0 && !value_is_undefined(argv[0])) {
    const script_value text = to_string(ctx, argv[0]);
    if (value_is_exception(text)) return text;
    description = value_string(text);
  }
  return new_symbol(ctx, description, atom_type_symbol);
}

script_value symbol_for(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value text = to_string(ctx, argv[0]);
  if (value_is_exception(text)) return text;
  // Ownership of the text passes to new_symbol, so it is not released here.
  return new_symbol(ctx, value_string(text), atom_type_global_symbol);
}

script_value symbol_key_for(JSContext* ctx, script_value, int, script_value* argv) {
  if (!value_is_symbol(argv[0])) return raise_type_error(ctx, "not a symbol");
  const JSString* p = static_cast<const JSString*>(value_ptr(argv[0]));
  // Symbol("a") gives undefined here, Symbol.for("a") gives "a".
  if (p->atom_type != atom_type_global_symbol) return value_undefined;
  return substring(ctx, const_cast<JSString*>(p), 0, p->length);
}

script_value symbol_to_string(JSContext* ctx, script_value this_value, int, script_value*) {
  const script_value sym = this_symbol_value(ctx, this_value);
  if (value_is_exception(sym)) return sym;
  const JSString* p = static_cast<const JSString*>(value_ptr(sym));
  string_builder b;
  // The 8 extra units are the 7 of "Symbol(" and the closing parenthesis, so "abc" asks for 3 + 8
  // = 11. A symbol without description has length 0 and prints as "Symbol()".
  if (string_builder::init(ctx, &b, static_cast<int>(p->length) + 8, false) < 0) return value_exception;
  b.put_cstring("Symbol(");
  b.put_substring(p, 0, p->length);
  b.put_unit(')');
  return b.finish();
}

script_value symbol_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  return retain_value(this_symbol_value(ctx, this_value));
}

script_value symbol_description(JSContext* ctx, script_value this_value) {
  const script_value sym = this_symbol_value(ctx, this_value);
  if (value_is_exception(sym)) return sym;
  JSString* p = static_cast<JSString*>(value_ptr(sym));
  if (!has_description(p)) return value_undefined;
  return substring(ctx, p, 0, p->length);
}

const function_list_entry symbol_prototype_list[] = {
    list_entry_function("toString", symbol_to_string, 0),
    list_entry_function("valueOf", symbol_value_of, 0),
    list_entry_function("[Symbol.toPrimitive]", symbol_value_of, 1, property_configurable),
    list_entry_string("[Symbol.toStringTag]", "Symbol", property_configurable),
    list_entry_getset("description", symbol_description, nullptr),
};

const function_list_entry symbol_constructor_list[] = {
    list_entry_function("for", symbol_for, 1),
    list_entry_function("keyFor", symbol_key_for, 1),
};

}  // namespace

int add_symbol_builtins(JSContext* ctx) {
  const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
  if (value_is_exception(proto)) return -1;
  set_class_prototype(ctx, class_symbol, proto);
  define_function_list(ctx, proto, symbol_prototype_list, std::size(symbol_prototype_list));
  const script_value constructor = create_native_function(ctx, reinterpret_cast<void*>(symbol_constructor), "Symbol",
                                                          0, call_kind_constructor_or_func, 0);
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, symbol_constructor_list, std::size(symbol_constructor_list));
  // Both ends are included, so the atoms of the well-known symbols must stay adjacent and in this
  // order.
  for (atom a = atom_symbol_to_primitive; a <= atom_symbol_tag; a++) {
    char buffer[64];
    const char* description = atom_to_cstring(ctx->rt, buffer, sizeof buffer, a);
    // "Symbol.toPrimitive" becomes the property name "toPrimitive".
    const char* name = description + 7;  // after "Symbol."
    if (define_property_value_named(ctx, constructor, name, atom_to_value(ctx, a), 0) < 0) {
      release_value(ctx, constructor);
      return -1;
    }
  }
  define_global_constructor(ctx, "Symbol", constructor, proto);
  // The list and global definitions above are not checked one by one; a pending exception is how
  // their failure shows.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
