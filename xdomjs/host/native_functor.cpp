/*
 * Exposes reference-counted native functors to scripts as callable objects. native_functor_to_js
 * wraps a holder and takes a reference, call_functor converts arguments and result around the
 * native call, and the finalizer gives the reference back. All of them find the holder through one
 * shared class id, so register_native_functor_class has to run for a context before objects are
 * created in it.
 */
#include "xdomjs/host/native_functor.h"

#include <vector>

#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/native_functor.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"

namespace vjs {

namespace {

// Zero until the first registration; native_functor_of relies on that to answer null before then.
uint32_t functor_class = 0;

void finalize_functor(JSRuntime*, script_value object) {
  // Gives back the reference taken in native_functor_to_js.
  if (auto* f = static_cast<tool::native_functor_holder*>(get_opaque(object, functor_class))) f->release();
}

script_value call_functor(JSContext* ctx, script_value function, script_value, int argc, script_value* argv, int) {
  tool::native_functor_holder* f = native_functor_of(function);
  if (!f) return raise_type_error(ctx, "not a function");
  // Keeps the functor alive through the call, even if the script object that owns it is collected
  // meanwhile.
  tool::handle<tool::native_functor_holder> hold(f);
  std::vector<tool::value> args(size_t(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args[size_t(i)] = js_to_value(ctx, argv[i]);
  tool::value result;
  (void)f->call(result, argc, args.data());
  return value_to_js(ctx, std::move(result));
}

// Scripts cannot create instances; native_functor_to_js makes them.
script_value functor_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "not a constructor");
}

const function_list_entry functor_members[] = {
    list_entry_string("[Symbol.toStringTag]", "NativeFunctor", 1),
};

}  // namespace

void register_native_functor_class(xcontext& c) {
  reserve_class_id(&functor_class);
  // The class belongs to the runtime and the prototype to the context, so a second context on the
  // same runtime skips this step. The call handler is given only here, not in the spec below.
  if (!is_class_registered(c.ctx->rt, functor_class)) {
    const class_def def{"NativeFunctor", finalize_functor, nullptr, call_functor, nullptr};
    if (register_class(c.ctx->rt, functor_class, def) < 0) return;
  }
  const class_spec spec{&functor_class, "NativeFunctor", finalize_functor, functor_members, 1,
                        functor_constructor, 2, nullptr, 0};
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

script_value native_functor_to_js(JSContext* ctx, tool::native_functor_holder* f) {
  if (!f) return value_null;
  const script_value o = create_host_object(ctx, functor_class, f);
  // The reference is taken only once the object exists, since without an object no finalizer would
  // release it.
  if (!value_is_exception(o)) f->add_ref();
  return o;
}

tool::native_functor_holder* native_functor_of(script_value v) {
  return functor_class ? static_cast<tool::native_functor_holder*>(get_opaque(v, functor_class)) : nullptr;
}

}  // namespace vjs
