/*
 * Connects C++ functions to the script engine, from table entry to finished call. The entry
 * builders fill plain records; define_function_list walks an array of them and puts a property on
 * an object for each, leaving functions, strings and nested objects unmade until
 * realize_list_entry is asked for them. A function object carries its C pointer, call kind and
 * magic number, and the handlers set by install_native_call_handlers use these to pick the right
 * signature when script calls it. Entries are referenced by address after definition, so the
 * arrays must outlive the objects built from them. The remaining helpers give functions their
 * names and home objects and tie constructors to prototypes.
 */
#include "jsengine/runtime/native_function.h"

#include <alloca.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// Ends the process, because a malformed table is a mistake in the program and no script could
// handle it. Being noreturn, it lets callers end a value-returning function or switch with it.
[[noreturn]] void table_error(const char* what, const char* name) {
  std::fprintf(stderr, "vjs: function list: %s '%s'\n", what, name ? name : "");
  std::abort();
}

// Erases the signature so that functions of different types fit one pointer field. The call kind
// stored beside the pointer is what tells call_c_function which type to cast back to, so the two
// must be set together.
template <typename T>
void* raw(T f) {
  return reinterpret_cast<void*>(f);
}

// Copies the arguments into `buffer`, padded with undefined to `length`.
script_value* pad_arguments(script_value* buffer, int argc, script_value* argv, int length) {
  // Values are copied without retaining: the buffer borrows the caller's references and nothing
  // has to be released after the call. The buffer holds `length` slots, so argc must not exceed
  // that.
  for (int i = 0; i < argc; i++) buffer[i] = argv[i];
  // With argc 1 and length 3, slot 0 is copied and slots 1 and 2 become undefined.
  for (int i = argc; i < length; i++) buffer[i] = value_undefined;
  return buffer;
}

// The frame of a native call, for strict-mode tests and backtraces.
struct native_frame {
  native_frame(JSRuntime* runtime, script_value function) : rt(runtime) {
    frame.prev = rt->current_frame;
    // Only the caller's math mode carries into a native call.
    frame.flags = rt->current_frame ? (rt->current_frame->flags & frame_math) : 0;
    frame.current_function = function;
    frame.current_pc = nullptr;
    // The runtime now points into this object, which lives on the C stack, so it must stay in
    // place until the destructor runs.
    rt->current_frame = &frame;
  }
  // Unlinks the frame on whichever return path the call takes. Frames must go in the reverse of
  // the order they were pushed, which scoping gives.
  ~native_frame() { rt->current_frame = frame.prev; }
  JSRuntime* rt;
  stack_frame frame;
};

// Call handler for plain native functions: pads the arguments, selects the realm, pushes a frame,
// then casts the stored pointer according to the call kind. In a constructor call, this_value
// carries the new target.
script_value call_c_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                             script_value* argv, int flags) {
  JSObject* p = value_object(function);
  const int length = p->u.c_function.length;
  // A function can read argv up to its declared length without looking at argc, which keeps the
  // count really passed. With length 2 and one argument, argv[1] is undefined while argc stays 1.
  if (argc < length) {
    // Allocated here and not inside pad_arguments, since alloca memory vanishes when the function
    // that asked for it returns.
    auto* buffer = static_cast<script_value*>(alloca(sizeof(script_value) * static_cast<size_t>(length)));
    argv = pad_arguments(buffer, argc, argv, length);
  }
  // The function runs in its own realm.
  JSContext* realm = p->u.c_function.realm ? p->u.c_function.realm : ctx;
  const int magic = p->u.c_function.magic;
  void* f = p->u.c_function.function;
  if (!f) return value_undefined;  // Function.prototype
  // Pushed before the kind is examined, so errors raised below, including the one for a missing
  // `new`, happen with this function as the current frame.
  native_frame frame(ctx->rt, function);
  const bool construct = flags & call_flag_constructor;
  switch (p->u.c_function.call_kind) {
    case call_kind_constructor:
    case call_kind_constructor_magic:
      if (!construct) return raise_type_error(realm, "must be called with new");
      [[fallthrough]];
    case call_kind_constructor_or_func:
    case call_kind_constructor_or_func_magic:
      // A plain call passes undefined as the new target.
      if (!construct) this_value = value_undefined;
      // The variants without magic take one parameter fewer, so they need their own cast.
      if (p->u.c_function.call_kind == call_kind_constructor ||
          p->u.c_function.call_kind == call_kind_constructor_or_func) {
        return reinterpret_cast<native_function>(f)(realm, this_value, argc, argv);
      }
      return reinterpret_cast<native_function_magic>(f)(realm, this_value, argc, argv, magic);
    case call_kind_generic:
      return reinterpret_cast<native_function>(f)(realm, this_value, argc, argv);
    case call_kind_generic_magic:
      return reinterpret_cast<native_function_magic>(f)(realm, this_value, argc, argv, magic);
    case call_kind_getter:
      return reinterpret_cast<native_getter>(f)(realm, this_value);
    case call_kind_setter:
      // argc is tested because it still counts the arguments as passed; a setter called without
      // any receives undefined.
      return reinterpret_cast<native_setter>(f)(realm, this_value, argc > 0 ? argv[0] : value_undefined);
    case call_kind_getter_magic:
      return reinterpret_cast<native_getter_magic>(f)(realm, this_value, magic);
    case call_kind_setter_magic:
      return reinterpret_cast<native_setter_magic>(f)(realm, this_value, argc > 0 ? argv[0] : value_undefined,
                                                      magic);
    case call_kind_f_f:
    case call_kind_f_f_f: {
      double a, b = 0;
      // Conversion can run script and throw. The first argument is converted before the second,
      // and a failure returns before the second is touched or the C function is called.
      if (to_float64(realm, &a, argc > 0 ? argv[0] : value_undefined) < 0) return value_exception;
      if (p->u.c_function.call_kind == call_kind_f_f) {
        return value_from_number(reinterpret_cast<native_function_f_f>(f)(a));
      }
      if (to_float64(realm, &b, argc > 1 ? argv[1] : value_undefined) < 0) return value_exception;
      return value_from_number(reinterpret_cast<native_function_f_f_f>(f)(a, b));
    }
    // The function returns the bare value and reports its state through `done`. For example, value
    // 5 with done 0 becomes a result object with value 5 and done false; a nonzero done other than
    // 2 gives done true.
    case call_kind_iterator_next: {
      int done = 0;
      const script_value r = reinterpret_cast<native_iterator_next>(f)(realm, this_value, argc, argv, &done, magic);
      // A done of 2 means the returned value is already the complete answer and must not be
      // wrapped again. Exceptions pass through unwrapped too.
      if (value_is_exception(r) || done == 2) return r;
      return create_iterator_result(realm, r, done != 0);
    }
    default:
      std::fprintf(stderr, "vjs: invalid native call kind %d\n", p->u.c_function.call_kind);
      std::abort();
  }
}

// Call handler for functions that carry captured values. Its record holds no call kind and no
// realm, so there is one signature, the flags are ignored and the function runs in the context it
// was called from.
script_value call_c_function_data(JSContext* ctx, script_value function, script_value this_value, int argc,
                                  script_value* argv, int) {
  c_function_data_record* record = value_object(function)->u.c_function_data;
  if (argc < record->length) {
    auto* buffer = static_cast<script_value*>(alloca(sizeof(script_value) * record->length));
    argv = pad_arguments(buffer, argc, argv, record->length);
  }
  native_frame frame(ctx->rt, function);
  // The captured values are handed over as the record's own array; the function borrows them.
  return reinterpret_cast<native_function_data>(record->function)(ctx, this_value, argc, argv, record->magic,
                                                                 record->data());
}

}  // namespace

// Handlers are found by class, so this has to run for a runtime before script in it calls a native
// function, and after its class array exists.
void install_native_call_handlers(JSRuntime* rt) {
  rt->class_array[class_c_function].call = call_c_function;
  rt->class_array[class_c_function_data].call = call_c_function_data;
}

// List entry builders.

namespace {

// Zeroes the whole entry, then fills the shared fields; each builder sets the one union member
// that matches its kind. The name pointer is kept without copying, so the text must live as long
// as the entry.
function_list_entry make_entry(const char* name, uint8_t flags, list_entry_kind kind, int16_t magic) {
  function_list_entry e;
  std::memset(&e, 0, sizeof e);
  e.name = name;
  e.prop_flags = flags;
  e.kind = kind;
  e.magic = magic;
  return e;
}

}  // namespace

function_list_entry list_entry_function(const char* name, native_function f, uint8_t length, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_function, 0);
  e.u.func = {length, call_kind_generic, raw(f)};
  return e;
}

function_list_entry list_entry_function_magic(const char* name, native_function_magic f, uint8_t length,
                                              int16_t magic, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_function, magic);
  e.u.func = {length, call_kind_generic_magic, raw(f)};
  return e;
}

// The fixed name suits the iterator protocol, which looks up `next`. The call kind makes
// call_c_function supply the `done` pointer and wrap the result.
function_list_entry list_entry_iterator_next(native_iterator_next f, int16_t magic) {
  function_list_entry e = make_entry("next", 3, list_function, magic);
  e.u.func = {0, call_kind_iterator_next, raw(f)};
  return e;
}

// Either function may be null; make_accessor then turns that half of the property into undefined.
function_list_entry list_entry_getset(const char* name, native_getter getter, native_setter setter, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_getset, 0);
  e.u.getset = {raw(getter), raw(setter)};
  return e;
}

// Getter and setter share a single magic number.
function_list_entry list_entry_getset_magic(const char* name, native_getter_magic getter,
                                            native_setter_magic setter, int16_t magic, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_getset_magic, magic);
  e.u.getset = {raw(getter), raw(setter)};
  return e;
}

// Keeps only the pointer; the script string is made when realize_list_entry first needs it.
function_list_entry list_entry_string(const char* name, const char* value, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_string, 0);
  e.u.str = value;
  return e;
}

function_list_entry list_entry_int32(const char* name, int32_t value, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_int32, 0);
  e.u.i32 = value;
  return e;
}

function_list_entry list_entry_int64(const char* name, int64_t value, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_int64, 0);
  e.u.i64 = value;
  return e;
}

function_list_entry list_entry_double(const char* name, double value, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_double, 0);
  e.u.f64 = value;
  return e;
}

function_list_entry list_entry_undefined(const char* name, uint8_t flags) {
  return make_entry(name, flags, list_undefined, 0);
}

// Describes a nested object by its own list, which is kept by address and must live as long as
// this entry.
function_list_entry list_entry_object(const char* name, const function_list_entry* list, int count,
                                      uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_object, 0);
  e.u.object = {list, count};
  return e;
}

// `base` says where `from` is looked up: -1 is the object being filled, 0 the global object, and
// other values the Array prototype.
function_list_entry list_entry_alias(const char* name, const char* from, int base, uint8_t flags) {
  function_list_entry e = make_entry(name, flags, list_alias, 0);
  e.u.alias = {from, base};
  return e;
}

// Native function objects.

script_value create_native_function_with_proto(JSContext* ctx, void* function, const char* name, int length,
                                               uint8_t call_kind, int magic, script_value proto) {
  // From here on, failure paths have to release this object as well as return the exception
  // marker.
  const script_value f = create_object_with_proto(ctx, proto, class_c_function);
  if (value_is_exception(f)) return f;
  JSObject* p = value_object(f);
  // The function holds a reference to its realm, so calls run there even when they come from
  // another context.
  p->u.c_function.realm = retain_context(ctx);
  p->u.c_function.function = function;
  // Kept in eight bits, so lengths must lie between 0 and 255. The script-visible `length`
  // property is defined from the full argument further down.
  p->u.c_function.length = static_cast<uint8_t>(length);
  p->u.c_function.call_kind = call_kind;
  p->u.c_function.magic = static_cast<int16_t>(magic);
  // Tested as a range, which relies on the constructor kinds being adjacent in the enum. Without
  // the flag the object would not count as a constructor.
  if (call_kind >= call_kind_constructor && call_kind <= call_kind_constructor_or_func_magic) {
    p->header.flags |= object_constructor;
  }
  // A null name gives an empty `name` property, while a zero atom means that creating the atom
  // failed.
  const atom a = name ? atom_from_cstring(ctx, name) : atom_empty_string;
  if (!a || define_function_name_length(ctx, a, f, length) < 0) {
    release_atom(ctx, a);
    release_value(ctx, f);
    return value_exception;
  }
  release_atom(ctx, a);
  return f;
}

script_value create_native_function(JSContext* ctx, void* function, const char* name, int length,
                                    uint8_t call_kind, int magic) {
  return create_native_function_with_proto(ctx, function, name, length, call_kind, magic, ctx->function_prototype);
}

script_value create_native_function_data(JSContext* ctx, native_function_data f, int length, int magic,
                                         int data_count, const script_value* data) {
  const script_value fn = create_object_with_proto(ctx, ctx->function_prototype, class_c_function_data);
  if (value_is_exception(fn)) return fn;
  // The record and its captured values share one block, with the values following the header.
  auto* record = static_cast<c_function_data_record*>(
      ctx_alloc(ctx, sizeof(c_function_data_record) + sizeof(script_value) * static_cast<size_t>(data_count)));
  if (!record) {
    release_value(ctx, fn);
    return value_exception;
  }
  record->function = raw(f);
  record->length = static_cast<uint8_t>(length);
  record->data_length = static_cast<uint8_t>(data_count);
  record->magic = static_cast<int16_t>(magic);
  // Each captured value gets its own reference; the caller keeps those it passed in.
  for (int i = 0; i < data_count; i++) record->data()[i] = retain_value(data[i]);
  // Attached once it is completely filled. From here the record belongs to the object, which is
  // why the failure path below releases just the function.
  value_object(fn)->u.c_function_data = record;
  if (define_function_name_length(ctx, atom_empty_string, fn, length) < 0) {
    release_value(ctx, fn);
    return value_exception;
  }
  return fn;
}

// Compares the magic number as well as the pointer, since one C function can serve several script
// functions that differ only in magic. Functions with captured data have another class and give
// false.
bool is_native_function(void* function, script_value v, int magic) {
  JSObject* p = object_or_null(v);
  return p && p->header.class_id == class_c_function && p->u.c_function.function == function &&
         p->u.c_function.magic == magic;
}

// Defines `length` before `name`, and that becomes their order among the own properties. Both are
// configurable but neither writable nor enumerable, as the language requires for functions.
int define_function_name_length(JSContext* ctx, atom name, script_value function, int length) {
  if (define_property_value(ctx, function, atom_length, value_from_int32(length), property_configurable) < 0) {
    return -1;
  }
  const script_value text = atom_to_string(ctx, name);
  if (value_is_exception(text)) return -1;
  return define_property_value(ctx, function, atom_name, text, property_configurable) < 0 ? -1 : 0;
}

script_value function_name_from_atom(JSContext* ctx, atom name) {
  // Integer atoms hold the number in themselves and have no record, so this test must come before
  // atom_record.
  if (atom_is_int(name)) return atom_to_string(ctx, name);
  JSString* p = atom_record(ctx->rt, name);
  if (p->atom_type == atom_type_symbol || p->atom_type == atom_type_global_symbol) {
    if (p->atom_type == atom_type_symbol && p->hash == 1) return atom_to_string(ctx, name);  // private name
    // Length alone cannot tell a missing description from an empty one; the wide flag marks the
    // missing case. A symbol with an empty description goes on to become "[]", one without any
    // becomes "".
    if (p->length == 0 && p->is_wide) return atom_to_string(ctx, atom_empty_string);  // no description
    const script_value description = atom_to_string(ctx, name);
    if (value_is_exception(description)) return description;
    // A symbol described as foo gives the name "[foo]".
    return string_wrap(ctx, "[", description, "]");
  }
  return atom_to_string(ctx, name);
}

// Names a method after its key and gives it its home object. A getter for `size` is named "get
// size", and one for a symbol described as foo "get [foo]". If both accessor flags are set, the
// getter prefix is used.
int set_method_name(JSContext* ctx, atom key, script_value function, int flags, script_value home_object) {
  script_value name = function_name_from_atom(ctx, key);
  if (value_is_exception(name)) return -1;
  if (flags & flag_has_get) {
    name = string_wrap(ctx, "get ", name, "");
  } else if (flags & flag_has_set) {
    name = string_wrap(ctx, "set ", name, "");
  }
  // One test covers both prefix branches; an unprefixed name has already passed it.
  if (value_is_exception(name)) return -1;
  if (define_property_value(ctx, function, atom_name, name, property_configurable) < 0) return -1;
  set_home_object(ctx, function, home_object);
  return 0;
}

void set_home_object(JSContext* ctx, script_value function, script_value home_object) {
  JSObject* p = object_or_null(function);
  // Other values, native functions included, are silently left alone, so callers need not check
  // what they pass.
  if (!p || !class_is_bytecode_function(p->header.class_id)) return;
  // Only functions whose bytecode asks for one keep a home object.
  JSFunctionBytecode* b = p->u.function.bytecode;
  if (!b || !b->need_home_object) return;
  if (p->u.function.home_object) release_value(ctx, object_value(p->u.function.home_object));
  // The function takes its own reference and the caller keeps the one it passed. A home object
  // that is not an object clears the field.
  p->u.function.home_object = value_is_object(home_object) ? value_object(retain_value(home_object)) : nullptr;
}

// Looks in the object's own shape, so neither the prototype chain nor a getter is consulted. An
// accessor called `name` counts as a name, and so does a value that is not a string, such as a
// static method called `name`; an empty string does not.
bool function_has_name(script_value function) {
  JSObject* p = object_or_null(function);
  if (!p) return false;
  int index;
  shape_property* pr = find_shape_property(p->shape, atom_name, &index);
  if (!pr) return false;
  if ((pr->flags & property_kind_mask) == property_getset) return true;
  const script_value v = p->properties[index].value;
  return !(value_is_string(v) && value_string(v)->length == 0);
}

// Names a function that has no name yet; a zero atom, a non-object or an existing name is a
// successful no-op. The atom's text is used as it is, without the brackets that
// function_name_from_atom puts round symbols.
int set_function_name(JSContext* ctx, atom name, script_value function) {
  if (!name || !value_is_object(function) || function_has_name(function)) return 0;
  const script_value text = atom_to_string(ctx, name);
  if (value_is_exception(text)) return -1;
  return define_property_value(ctx, function, atom_name, text, property_configurable) < 0 ? -1 : 0;
}

// Variant for a key known only as a value at run time. Symbol keys get the bracketed form here.
int set_function_name_from_key(JSContext* ctx, script_value function, script_value key) {
  if (!value_is_object(function) || function_has_name(function)) return 0;
  const atom a = value_to_atom(ctx, key);
  if (!a) return -1;
  const script_value name = function_name_from_atom(ctx, a);
  // The atom was needed just to build the text, so it is released before the result is tested and
  // both outcomes are covered.
  release_atom(ctx, a);
  if (value_is_exception(name)) return -1;
  return define_property_value(ctx, function, atom_name, name, property_configurable) < 0 ? -1 : 0;
}

// Function lists.

atom atom_from_list_name(JSContext* ctx, const char* name) {
  // A leading bracket marks a well-known symbol; any other name is an ordinary string key.
  if (name[0] != '[') return atom_from_cstring(ctx, name);
  const size_t length = std::strlen(name);
  if (length < 2 || name[length - 1] != ']') table_error("bad symbol name", name);
  // Searches the built-in atoms from the first symbol on for the text between the brackets.
  // "[Symbol.iterator]" has 17 characters, so 15 are compared, starting at the second. A symbol
  // outside this range would not be found.
  for (atom a = atom_symbol_to_primitive; a <= last_builtin_atom; a++) {
    const JSString* p = atom_record(ctx->rt, a);
    if (p->length == length - 2 && !p->is_wide && std::memcmp(p->chars8(), name + 1, length - 2) == 0) return a;
  }
  table_error("unknown well-known symbol", name);
}

namespace {

// The language fixes the attributes of methods under these two symbols, so the flags in the table
// are overridden: Symbol.toPrimitive is configurable only, and Symbol.hasInstance has no attribute
// set.
int symbol_adjusted_flags(atom name, int flags) {
  if (name == atom_symbol_to_primitive) return property_configurable;
  if (name == atom_symbol_has_instance) return 0;
  return flags;
}

script_value make_accessor(JSContext* ctx, const char* prefix, const char* name, void* f, int length,
                           uint8_t call_kind, int magic) {
  // A missing half is a valid accessor, so it yields undefined and not an exception.
  if (!f) return value_undefined;
  char text[64];
  // Produces names such as "get size". The buffer keeps at most 63 characters and cuts off the
  // rest.
  std::snprintf(text, sizeof text, "%s %s", prefix, name);
  return create_native_function(ctx, f, text, length, call_kind, magic);
}

script_value constant_value(JSContext* ctx, const function_list_entry* e) {
  switch (e->kind) {
    case list_int32:
      return value_from_int32(e->u.i32);
    case list_int64:
      return value_from_int64(e->u.i64);
    case list_double:
      return value_from_float64(e->u.f64);
    default:
      return value_undefined;
  }
  (void)ctx;
}

}  // namespace

// Turns one entry into a property. Functions, strings and nested objects become lazy properties
// that remember the entry's address, whereas accessors, numbers and aliases are made at once.
int define_list_entry(JSContext* ctx, atom name, script_value object, const function_list_entry* e) {
  const int flags = e->prop_flags;
  switch (e->kind) {
    case list_function:
    case list_string:
    case list_object: {
      // The symbol override is meant for methods; strings and objects keep the flags from the
      // table.
      const int f = e->kind == list_function ? symbol_adjusted_flags(name, flags) : flags;
      (void)define_autoinit_property(ctx, name, object, autoinit_list_entry, const_cast<function_list_entry*>(e), f);
      break;
    }
    case list_getset:
    case list_getset_magic: {
      const bool magic = e->kind == list_getset_magic;
      const script_value getter = make_accessor(ctx, "get", e->name, e->u.getset.getter, 0,
                                                magic ? call_kind_getter_magic : call_kind_getter, e->magic);
      if (value_is_exception(getter)) break;
      const script_value setter = make_accessor(ctx, "set", e->name, e->u.getset.setter, 1,
                                                magic ? call_kind_setter_magic : call_kind_setter, e->magic);
      if (value_is_exception(setter)) {
        // The getter has not been attached to anything yet, so it must be released here.
        release_value(ctx, getter);
        break;
      }
      (void)define_property_getset(ctx, object, name, getter, setter, flags);
      break;
    }
    case list_int32:
    case list_int64:
    case list_double:
    case list_undefined:
      (void)define_property_value(ctx, object, name, constant_value(ctx, e), flags);
      break;
    // Reads the source property now, so it must already exist; with base -1 its entry has to come
    // earlier in the same list. Reading also realizes a lazy source, so both names share one
    // function object.
    case list_alias: {
      script_value base;
      if (e->u.alias.base == -1) {
        base = retain_value(object);
      } else if (e->u.alias.base == 0) {
        base = retain_value(ctx->global_object);
      } else {
        base = retain_value(ctx->class_prototypes[class_array]);
      }
      // The source is looked up as a plain string key, so the bracket notation for symbols does
      // not work here.
      const atom from = atom_from_cstring(ctx, e->u.alias.name);
      // A failed atom is turned into the exception marker, letting the releases below run on both
      // paths before the test.
      const script_value v = from ? get_property(ctx, base, from) : value_exception;
      release_atom(ctx, from);
      release_value(ctx, base);
      if (value_is_exception(v)) break;
      (void)define_property_value(ctx, object, name, v, symbol_adjusted_flags(name, flags));
      break;
    }
    default:
      table_error("unknown entry kind", e->name);
  }
  return 0;
}

// Works in array order, which aliases within the list depend on. The address of each element is
// passed on and may be kept, so the array must not be a temporary.
void define_function_list(JSContext* ctx, script_value object, const function_list_entry* list, int count) {
  for (int i = 0; i < count; i++) {
    const atom name = atom_from_list_name(ctx, list[i].name);
    if (!name) continue;
    define_list_entry(ctx, name, object, &list[i]);
    release_atom(ctx, name);
  }
}

// Makes the value of a lazy property; it must accept the same kinds that define_list_entry defers.
script_value realize_list_entry(JSContext* ctx, const function_list_entry* e) {
  switch (e->kind) {
    case list_function:
      return create_native_function(ctx, e->u.func.function, e->name, e->u.func.length, e->u.func.call_kind, e->magic);
    case list_string:
      return string_from_cstring_atom(ctx, e->u.str);
    case list_object: {
      const script_value object = create_plain_object(ctx);
      if (value_is_exception(object)) return object;
      // The nested object is filled through the same path, so its own functions, strings and
      // objects stay lazy in turn.
      define_function_list(ctx, object, e->u.object.list, e->u.object.count);
      return object;
    }
    default:
      table_error("entry kind cannot be made lazily", e->name);
  }
}

// Constructors.

void set_constructor(JSContext* ctx, script_value constructor, script_value prototype) {
  (void)link_constructor_prototype(ctx, constructor, prototype, 0, property_writable | property_configurable);
}

// Links the pair in both directions: prototype_flags apply to `constructor.prototype`,
// constructor_flags to `prototype.constructor`. Each property gets its own reference, so the
// caller still owns both arguments.
int link_constructor_prototype(JSContext* ctx, script_value constructor, script_value prototype,
                               int prototype_flags, int constructor_flags) {
  (void)define_property_value(ctx, constructor, atom_prototype, retain_value(prototype), prototype_flags);
  return define_property_value(ctx, prototype, atom_constructor, retain_value(constructor), constructor_flags);
}

// Consumes `constructor` but only borrows `prototype`.
void define_global_constructor(JSContext* ctx, const char* name, script_value constructor, script_value prototype) {
  (void)define_property_value_named(ctx, ctx->global_object, name, retain_value(constructor),
                                    property_writable | property_configurable);
  set_constructor(ctx, constructor, prototype);
  // The global property and the prototype link have taken their own references, so the one passed
  // in is given up here.
  release_value(ctx, constructor);
}

script_value create_global_constructor(JSContext* ctx, const char* name, native_function_magic f, int length,
                                       script_value prototype) {
  const script_value c = create_native_function(ctx, raw(f), name, length, call_kind_constructor_or_func_magic, 0);
  if (value_is_exception(c)) return c;
  // The extra reference is the one define_global_constructor consumes; the original goes back to
  // the caller, who must release it.
  define_global_constructor(ctx, name, retain_value(c), prototype);
  return c;
}

// The call kind makes a call without `new` raise a TypeError before `f` is entered. The declared
// length is fixed at 1, so `f` can read argv[0] even when no argument was passed.
script_value create_global_constructor_only(JSContext* ctx, const char* name, native_function_magic f,
                                            script_value prototype) {
  const script_value c = create_native_function(ctx, raw(f), name, 1, call_kind_constructor_magic, 0);
  if (value_is_exception(c)) return c;
  define_global_constructor(ctx, name, retain_value(c), prototype);
  return c;
}

script_value global_eval(JSContext* ctx, script_value, int argc, script_value* argv) {
  // Indirect eval: global scope, sloppy unless the text says otherwise.
  return eval_object(ctx, ctx->global_object, argc > 0 ? argv[0] : value_undefined, 3, -1);
}

// Returns 0 for a callable value, or -1 with a TypeError pending; `v` stays with the caller.
int check_function(JSContext* ctx, script_value v) {
  if (is_callable(ctx, v)) return 0;
  raise_type_error(ctx, "not a function");
  return -1;
}

// Discards a result while still reporting whether it was a failure. Testing after the release is
// fine because the exception marker is recognised from the value itself, without reading a heap
// object.
bool release_and_test_exception(JSContext* ctx, script_value v) {
  release_value(ctx, v);
  return value_is_exception(v);
}

}  // namespace vjs
