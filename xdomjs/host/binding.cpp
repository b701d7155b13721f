/*
 * Builds script classes from a class_spec and creates their objects. Registration runs from class
 * id to runtime class to prototype to constructor, and the stored prototype is what
 * create_host_object later falls back on, so a class must be registered before its objects are
 * made. Value classes get an operator set on top. Failures either return the exception marker or
 * are cleared on the spot, depending on the function.
 */
#include "xdomjs/host/binding.h"

#include "jsengine/builtins/operator_set.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"

namespace vjs {

script_value register_host_class(JSContext* ctx, const class_spec& spec, script_value parent, script_value holder) {
  reserve_class_id(spec.id);
  // The class belongs to the runtime but the prototype to a context, so a second context skips
  // this block and still gets a prototype of its own.
  if (!is_class_registered(ctx->rt, *spec.id)) {
    const class_def def{spec.name, spec.finalizer, nullptr, nullptr, spec.exotic};
    if (register_class(ctx->rt, *spec.id, def) < 0) return raise_out_of_memory(ctx);
  }
  const script_value proto = value_is_undefined(parent) ? create_plain_object(ctx) : create_object_proto(ctx, parent);
  if (value_is_exception(proto)) return proto;
  if (spec.member_count) define_function_list(ctx, proto, spec.members, spec.member_count);
  if (spec.constructor) {
    const script_value ctor = create_native_function(ctx, reinterpret_cast<void*>(spec.constructor), spec.name,
                                                     spec.constructor_length, spec.constructor_call_kind, 0);
    if (value_is_exception(ctor)) {
      release_value(ctx, proto);
      return ctor;
    }
    if (spec.static_count) define_function_list(ctx, ctor, spec.statics, spec.static_count);
    (void)link_constructor_prototype(ctx, ctor, proto, 0, property_writable | property_configurable);
    (void)define_property_value_named(ctx, value_is_object(holder) ? holder : ctx->global_object, spec.name, ctor,
                                      property_configurable);
  }
  // The class table gets a reference of its own; the first one goes to the caller, who must
  // release it.
  set_class_prototype(ctx, *spec.id, retain_value(proto));
  return proto;
}

void attach_operators(JSContext* ctx, script_value prototype, const function_list_entry* ops, int count) {
  script_value table = create_plain_object(ctx);
  if (value_is_exception(table)) {
    // Taking the exception and releasing it leaves none pending: the prototype merely stays
    // without operators.
    release_value(ctx, take_exception(ctx));
    return;
  }
  define_function_list(ctx, table, ops, count);
  const script_value set = create_operator_set(ctx, 1, &table, 0);
  release_value(ctx, table);
  if (value_is_exception(set)) {
    release_value(ctx, take_exception(ctx));
    return;
  }
  (void)define_property_value(ctx, prototype, atom_symbol_operator_set, set, 0);
}

void register_value_class(xcontext& c, const class_spec& spec, const function_list_entry* ops, int op_count) {
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  attach_operators(c.ctx, proto, ops, op_count);
  release_value(c.ctx, proto);
}

script_value create_host_object(JSContext* ctx, uint32_t class_id, void* opaque, script_value new_target) {
  script_value proto;
  if (value_is_object(new_target)) {
    // Reading the prototype from new.target lets a script subclass get objects with its own
    // prototype.
    proto = get_property(ctx, new_target, atom_prototype);
    if (value_is_exception(proto)) return proto;
  } else {
    proto = get_class_prototype(ctx, class_id);
  }
  const script_value o = create_object_with_proto(ctx, proto, class_id);
  release_value(ctx, proto);
  // On failure `opaque` was not attached, so it still belongs to the caller, who has to free it or
  // take no reference.
  if (value_is_exception(o)) return o;
  set_opaque(o, opaque);
  return o;
}

}  // namespace vjs
