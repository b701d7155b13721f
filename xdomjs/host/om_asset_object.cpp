/*
 * Exposes native assets to script by building property descriptors from an asset's passport, its
 * table of methods, properties and item functions. A member lookup matches the atom against that
 * table and creates a native function that carries a holder object, which owns one asset
 * reference, and the table index as its magic. When script calls the function, the asset is taken
 * back out of the holder, its passport is asked for again, and arguments and result are converted
 * through tool::value. Item and window lookups go to the asset directly and need no holder.
 */
#include "xdomjs/host/om_asset_object.h"

#include <cstdint>
#include <vector>

#include "html/dom/document.h"
#include "html/view/behavior_plugins.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/value.h"
#include "xdomjs/asset_class.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"

namespace vjs {

namespace {

// The class of the hidden holder every method function keeps: its opaque
// is the asset, with one reference released when the holder goes.
uint32_t holder_class = 0;

// Argument arrays and results are reinterpreted between the two types below; with different sizes
// every argument after the first would be read from the wrong place.
static_assert(sizeof(tool::value) == sizeof(vorlix_value), "the value record crosses the C boundary as is");

// Gives back the reference make_holder took. A holder with no asset set has nothing to release.
void finalize_holder(JSRuntime*, script_value object) {
  if (auto* asset = static_cast<vom_asset_t*>(get_opaque(object, holder_class))) asset->isa->release(asset);
}

// The class id is one static for the whole process, but registration belongs to a runtime, so a
// second runtime registers the class again under the same id.
bool ensure_holder_class(JSContext* ctx) {
  reserve_class_id(&holder_class);
  if (is_class_registered(ctx->rt, holder_class)) return true;
  const class_def def{"NativeAssetHolder", finalize_holder, nullptr, nullptr, nullptr};
  return register_class(ctx->rt, holder_class, def) >= 0;
}

// Null for a null asset and for one without a describe function; callers test the result before
// they touch the tables.
const vom_passport_t* passport_of(vom_asset_t* asset) {
  return asset && asset->isa && asset->isa->describe ? asset->isa->describe(asset) : nullptr;
}

// Method `magic` of the asset the holder in data[0] carries.
script_value call_asset_method(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                               script_value* data) {
  auto* asset = static_cast<vom_asset_t*>(get_opaque(data[0], holder_class));
  const vom_passport_t* passport = passport_of(asset);
  // The index was in range when the function was made, but the passport is fetched anew on each
  // call, so the range and the function pointer are checked again.
  if (!passport || magic < 0 || size_t(magic) >= passport->n_methods || !passport->methods[magic].func)
    return raise_type_error(ctx, "native method missing");
  std::vector<tool::value> args;
  args.reserve(size_t(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    args.push_back(js_to_value(ctx, argv[i]));
    // A failed conversion ends the call here, so the asset never sees a partial argument list.
    if (has_exception(ctx)) return value_exception;
  }
  tool::value result;
  // The arguments go over as one contiguous array and the method writes its answer into result; a
  // zero return means failure and the result is then ignored.
  const int32_t ok = passport->methods[magic].func(asset, uint32_t(args.size()),
                                                   reinterpret_cast<const vorlix_value*>(args.data()),
                                                   reinterpret_cast<vorlix_value*>(&result));
  if (!ok) return raise_type_error(ctx, "native method failed");
  // An error text in the result becomes a thrown error.
  return value_to_js(ctx, std::move(result));
}

// A new holder of one reference to the asset.
script_value make_holder(JSContext* ctx, vom_asset_t* asset) {
  if (!ensure_holder_class(ctx)) return raise_type_error(ctx, "asset class missing");
  const script_value holder = create_object_with_proto(ctx, value_null, holder_class);
  if (value_is_exception(holder)) return holder;
  // The reference is added only once the holder exists, so the failure path above has nothing to
  // undo. From here on the finalizer owns it.
  asset->isa->add_ref(asset);
  set_opaque(holder, asset);
  return holder;
}

// The getter of property `magic`; undefined when it answers nothing.
script_value call_asset_getter(JSContext* ctx, script_value, int, script_value*, int magic, script_value* data) {
  auto* asset = static_cast<vom_asset_t*>(get_opaque(data[0], holder_class));
  const vom_passport_t* passport = passport_of(asset);
  // Lookup installs a getter function even for a property whose description has none, so a
  // write-only property reads as undefined instead of throwing.
  if (!passport || magic < 0 || size_t(magic) >= passport->n_properties || !passport->properties[magic].getter)
    return value_undefined;
  tool::value result;
  if (!passport->properties[magic].getter(asset, reinterpret_cast<vorlix_value*>(&result))) return value_undefined;
  return value_to_js(ctx, std::move(result));
}

// The setter of property `magic`; a refused value is a TypeError.
script_value call_asset_setter(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                               script_value* data) {
  auto* asset = static_cast<vom_asset_t*>(get_opaque(data[0], holder_class));
  const vom_passport_t* passport = passport_of(asset);
  if (!passport || magic < 0 || size_t(magic) >= passport->n_properties || !passport->properties[magic].setter)
    return raise_type_error(ctx, "read-only property");
  // A call without arguments passes the asset an empty value.
  const tool::value value = argc > 0 ? js_to_value(ctx, argv[0]) : tool::value();
  if (has_exception(ctx)) return value_exception;
  const vom_property_def_t& def = passport->properties[magic];
  if (!def.setter(asset, reinterpret_cast<const vorlix_value*>(&value)))
    return raise_type_error_atom(ctx, atom(def.name), "setting property '%s'");
  return value_undefined;
}

}  // namespace

int asset_item_property(JSContext* ctx, vom_asset_t* asset, uint32_t index, property_descriptor* desc) {
  const vom_passport_t* passport = passport_of(asset);
  // Keys are signed 32-bit integers: 2147483647 is the last index that can be asked for, and
  // 2147483648 answers 0 without reaching the asset.
  if (!passport || !passport->get_item || index > uint32_t(INT32_MAX)) return 0;
  const tool::value key = tool::value::from_int(int32_t(index));
  tool::value result;
  // The item getter runs even when the caller only tests for existence; the result is then dropped
  // unconverted.
  if (!passport->get_item(asset, reinterpret_cast<const vorlix_value*>(&key), reinterpret_cast<vorlix_value*>(&result)))
    return 0;
  if (!desc) return 1;
  const script_value item = value_to_js(ctx, std::move(result));
  if (value_is_exception(item)) return -1;
  desc->flags = property_writable | property_enumerable | property_configurable;
  // The reference to the converted item passes to the caller through the descriptor; it is not
  // released here.
  desc->value = item;
  desc->getter = value_undefined;
  desc->setter = value_undefined;
  return 1;
}

// Indexes are limited as in asset_item_property. The script value is only read, so the caller
// keeps its reference.
int asset_set_item(JSContext* ctx, vom_asset_t* asset, uint32_t index, script_value value) {
  const vom_passport_t* passport = passport_of(asset);
  if (!passport || !passport->set_item || index > uint32_t(INT32_MAX)) return 0;
  const tool::value key = tool::value::from_int(int32_t(index));
  const tool::value item = js_to_value(ctx, value);
  if (has_exception(ctx)) return -1;
  return passport->set_item(asset, reinterpret_cast<const vorlix_value*>(&key), reinterpret_cast<const vorlix_value*>(&item))
             ? 1
             : 0;
}

// Methods are searched before properties, so a method wins when both share a name. Each successful
// lookup with a descriptor builds new function objects and a new holder; nothing is cached here.
int asset_member_property(JSContext* ctx, vom_asset_t* asset, atom prop, property_descriptor* desc) {
  const vom_passport_t* passport = passport_of(asset);
  if (!passport) return 0;
  for (size_t i = 0; i < passport->n_methods; ++i) {
    const vom_method_def_t& def = passport->methods[i];
    if (atom(def.name) != prop) continue;
    if (!desc) return 1;
    script_value holder = make_holder(ctx, asset);
    if (value_is_exception(holder)) return -1;
    const script_value fn = create_native_function_data(ctx, call_asset_method, int(def.params), int(i), 1, &holder);
    // The function holds its own reference to the holder, so the local one is dropped whether or
    // not the creation succeeded.
    release_value(ctx, holder);
    if (value_is_exception(fn)) return -1;
    // Methods are left out of enumeration, while the properties below take part in it.
    desc->flags = property_writable | property_configurable;
    desc->value = fn;
    desc->getter = value_undefined;
    desc->setter = value_undefined;
    return 1;
  }
  for (size_t i = 0; i < passport->n_properties; ++i) {
    const vom_property_def_t& def = passport->properties[i];
    if (atom(def.name) != prop) continue;
    if (!desc) return 1;
    script_value holder = make_holder(ctx, asset);
    if (value_is_exception(holder)) return -1;
    const script_value getter = create_native_function_data(ctx, call_asset_getter, 0, int(i), 1, &holder);
    // No setter function is made when the description has none or the getter already failed; in
    // the first case script sees an accessor without a setter.
    const script_value setter = def.setter && !value_is_exception(getter)
                                    ? create_native_function_data(ctx, call_asset_setter, 1, int(i), 1, &holder)
                                    : value_undefined;
    release_value(ctx, holder);
    if (value_is_exception(getter) || value_is_exception(setter)) {
      // Only the getter can be a live object here: the setter either failed itself or was never
      // created.
      release_value(ctx, getter);
      return -1;
    }
    desc->flags = property_getset | property_enumerable | property_configurable;
    desc->value = value_undefined;
    desc->getter = getter;
    desc->setter = setter;
    return 1;
  }
  return 0;
}

int window_asset_property(JSContext* ctx, xview* v, script_value window, atom prop, property_descriptor* desc) {
  if (!v || !v->view_behaviors) return 0;
  // Built-in members win: only a name the window does not know is looked up.
  const script_value proto = get_prototype(ctx, window);
  const int known = value_is_object(proto) ? has_property(ctx, proto, prop) : 0;
  release_value(ctx, proto);
  // A failed membership test becomes -1, and a name found on the prototype chain becomes 0, so the
  // handlers are not asked.
  if (known != 0) return known < 0 ? -1 : 0;
  for (tool::handle<html::ctl> b = v->view_behaviors; b; b = html::next_of(b)) {
    auto* host = dynamic_cast<html::ext_ctl*>(b.ptr());
    if (!host) continue;
    // The handler's class description names the property; a handler that
    // gives none is known by its asset's own description.
    vom_asset_t* asset = nullptr;
    const vom_passport_t* passport = host->om_describe(v, v->root.ptr());
    if (!passport) {
      // The asset is fetched early only when it is needed for its description.
      asset = static_cast<vom_asset_t*>(host->object_model_asset(v, v->root.ptr()));
      passport = asset_passport(asset);
    }
    if (!passport || atom(passport->name_atom) != prop) continue;
    if (!desc) return 1;
    // A handler that described itself has not been asked for its asset yet. An existence test has
    // already returned, so it never causes that request.
    if (!asset) asset = static_cast<vom_asset_t*>(host->object_model_asset(v, v->root.ptr()));
    return describe_asset_property(ctx, asset, desc);
  }
  return 0;
}

// The descriptor is written only after the conversion succeeded, so on -1 it stays as the caller
// passed it. A missing asset still counts as found.
int describe_asset_property(JSContext* ctx, vom_asset_t* asset, property_descriptor* desc) {
  const script_value value = asset ? asset_to_js(ctx, asset) : value_null;
  if (value_is_exception(value)) return -1;
  desc->flags = property_enumerable;
  desc->value = value;
  desc->getter = value_undefined;
  desc->setter = value_undefined;
  return 1;
}

}  // namespace vjs
