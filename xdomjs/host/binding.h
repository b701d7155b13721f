#pragma once
// The callback frame of native functions: a binding body takes the binding
// context and throws om::error (or exec_exception) on failure; the frame
// turns that into a pending script exception and the exception marker.

#include <new>

#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"

namespace vjs {

using binding_body = script_value (*)(xcontext& c, script_value this_value, int argc, script_value* argv);
using binding_body_magic = script_value (*)(xcontext& c, script_value this_value, int argc, script_value* argv,
                                            int magic);
using getter_body = script_value (*)(xcontext& c, script_value this_value);
using setter_body = script_value (*)(xcontext& c, script_value this_value, script_value v);

template <typename F>
script_value guarded_call(JSContext* ctx, F&& body) {
  try {
    return body();
  } catch (om::error& e) {
    return e.raise(ctx);
  } catch (const exec_exception&) {
    return value_exception;
  } catch (const std::bad_alloc&) {
    return raise_out_of_memory(ctx);
  }
}

template <binding_body F>
script_value native_entry(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] { return F(c, this_value, argc, argv); });
}

template <binding_body_magic F>
script_value native_entry_magic(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] { return F(c, this_value, argc, argv, magic); });
}

template <getter_body F>
script_value getter_entry(JSContext* ctx, script_value this_value) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] { return F(c, this_value); });
}

template <setter_body F>
script_value setter_entry(JSContext* ctx, script_value this_value, script_value v) {
  xcontext c(ctx);
  return guarded_call(ctx, [&] { return F(c, this_value, v); });
}

// The argument at `i`, undefined beyond those passed.
inline script_value arg(int argc, script_value* argv, int i) { return i < argc ? argv[i] : value_undefined; }

}  // namespace vjs

namespace vjs {

// One script class as the registrations make it: the class id reserved
// once per process and registered once per runtime, the prototype built
// from its members (its own prototype `parent`, or Object.prototype when
// undefined), the constructor defined on the global object (configurable)
// with its statics, and the prototype stored as the class prototype.
struct class_spec {
  uint32_t* id;
  const char* name;
  class_finalizer finalizer;
  const function_list_entry* members;
  int member_count;
  native_function constructor;  // made with call kind constructor-only
  int constructor_length;
  const function_list_entry* statics;
  int static_count;
  // The value classes' constructors also run without `new`.
  uint8_t constructor_call_kind = call_kind_constructor;
  // Property handlers of the class's objects (Element), or none.
  const exotic_methods* exotic = nullptr;
};
// Answers the prototype (a new reference) or the exception marker. The
// constructor goes on `holder` when it is an object (Graphics.Rect), else
// on the global object.
script_value register_host_class(JSContext* ctx, const class_spec& spec, script_value parent = value_undefined,
                                 script_value holder = value_undefined);
// Gives a prototype an operator set made of the operator entries ("+",
// "==", "neg", ...). Needs the Operators machinery of the realm.
void attach_operators(JSContext* ctx, script_value prototype, const function_list_entry* ops, int count);
// register_host_class with an operator set on the prototype (the value
// classes); a failure leaves the class out.
void register_value_class(xcontext& c, const class_spec& spec, const function_list_entry* ops, int op_count);
// A new object of a host class with `opaque`, its prototype the context's
// class prototype (or new.target's "prototype" when given).
script_value create_host_object(JSContext* ctx, uint32_t class_id, void* opaque,
                                script_value new_target = value_undefined);

}  // namespace vjs
