/*
 * Shows native assets to scripts as host objects whose methods, properties, items and iteration
 * are answered from the passport the asset describes itself with. asset_to_js and wrap_asset put
 * the native pointer in a slot owned by the script object, and the handlers go from the object to
 * its slot and from there to the passport on each access. Iteration also keeps state in the slot:
 * asset_iterator rewinds the asset and may leave a first item there for asset_next.
 * register_asset_class has to come first, as without a class id wrapping raises a TypeError.
 */
#include "xdomjs/asset_class.h"

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

// 0 means the class is not registered; slot_of and wrap_slot both test for it.
uint32_t asset_class = 0;

// The calls below cast pointers between the two types, so a difference in size would let a host
// write past a value.
static_assert(sizeof(tool::value) == sizeof(vorlix_value), "the value record crosses the C boundary as is");

// What an Asset object holds: an object-model asset (one reference) or a
// native resource scripts hand back to the engine (a style set).
struct asset_slot {
  // Counted reference, added in asset_to_js and given back by the destructor. Null when the slot
  // holds a resource instead.
  vom_asset_t* asset = nullptr;
  tool::handle<tool::resource> resource;
  // An item a host answered to the rewind call (a host written before the
  // rewind existed ignores the key): the iteration's first item.
  tool::value first_item;
  // Tells a held item from none, which the value alone could not do, as an undefined value may
  // itself be an item.
  bool has_first_item = false;
  ~asset_slot() {
    if (asset) asset->isa->release(asset);
  }
};

// Null for a value that is not an Asset object or while the class is not registered. The slot
// stays owned by the object.
asset_slot* slot_of(script_value v) {
  return asset_class ? static_cast<asset_slot*>(get_opaque(v, asset_class)) : nullptr;
}

// Deleting the slot gives back its reference to the asset or resource.
void finalize_asset(JSRuntime*, script_value object) { delete slot_of(object); }

// A passport name is an engine atom in the low word with 0 above it.
bool names(uint64_t name_atom, atom prop) { return (name_atom >> 32) == 0 && atom(name_atom) == prop; }

// Accepts a null passport and then finds nothing. `index` receives the place in the method table,
// which asset_get stores as the magic number of the function it creates.
const vom_method_def_t* method_named(const vom_passport_t* p, atom prop, int* index = nullptr) {
  for (size_t i = 0; p && p->methods && i < p->n_methods; ++i)
    if (names(p->methods[i].name, prop)) {
      if (index) *index = int(i);
      return &p->methods[i];
    }
  return nullptr;
}

const vom_property_def_t* property_named(const vom_passport_t* p, atom prop) {
  for (size_t i = 0; p && p->properties && i < p->n_properties; ++i)
    if (names(p->properties[i].name, prop)) return &p->properties[i];
  return nullptr;
}

// An atom without text gives an empty string, so callers can build messages without a test.
std::string atom_text(JSContext* ctx, uint64_t name_atom) {
  char buffer[260];
  const char* text = atom_to_cstring(ctx->rt, buffer, sizeof buffer, atom(name_atom));
  return text ? text : "";
}

// The asset behind `this` of an asset function; "Asset expected" otherwise.
vom_asset_t* this_asset(JSContext* ctx, script_value v) { return js_to_asset(ctx, v); }

script_value asset_method(xcontext& c, script_value self, int argc, script_value* argv, int magic) {
  vom_asset_t* asset = this_asset(c.ctx, self);
  const vom_passport_t* p = asset_passport(asset);
  // The passport comes from the `this` of the call, which a script may have changed since it read
  // the function. The index is therefore checked again against this asset's own table.
  if (!p || magic < 0 || size_t(magic) >= p->n_methods || !p->methods[magic].func)
    throw om::type_error("Asset expected");
  const vom_method_def_t& m = p->methods[magic];
  // At most the declared count: a method of two gets two of five.
  const int count = argc < int(m.params) ? argc : int(m.params);
  // Eight arguments stay in place; more go to the heap.
  std::array<tool::value, 8> in_place;
  std::vector<tool::value> on_heap(count > 8 ? size_t(count) : 0);
  // Both stores live to the end of the function, so the pointer stays valid through the call.
  tool::value* args = count > 8 ? on_heap.data() : in_place.data();
  for (int i = 0; i < count; ++i) args[i] = js_to_value(c.ctx, argv[i]);
  tool::value result;
  // A false answer means the call failed and becomes a TypeError naming passport and method, as
  // "method Name::method".
  if (!m.func(asset, uint32_t(count), reinterpret_cast<const vorlix_value*>(args),
              reinterpret_cast<vorlix_value*>(&result)))
    throw om::type_error(("method " + atom_text(c.ctx, p->name_atom) + "::" + atom_text(c.ctx, m.name)).c_str());
  return checked(value_to_js(c.ctx, result));
}

script_value asset_next(xcontext& c, script_value self, int, script_value*) {
  vom_asset_t* asset = this_asset(c.ctx, self);
  const vom_passport_t* p = asset_passport(asset);
  if (!p || !p->next) throw om::type_error("Asset expected");
  // Key 0 asks for the following item; asset_iterator sends -1 to rewind.
  const tool::value key = tool::value::from_int(0);
  tool::value item;
  asset_slot* slot = slot_of(self);
  bool more;
  // An item that came with the rewind goes out before the asset is asked again, otherwise the loop
  // would miss it. Emptying the slot makes sure it is delivered once and not kept alive.
  if (slot && slot->has_first_item) {
    item = slot->first_item;
    slot->first_item = tool::value();
    slot->has_first_item = false;
    more = true;
  } else {
    more = p->next(asset, reinterpret_cast<const vorlix_value*>(&key), reinterpret_cast<vorlix_value*>(&item));
  }
  // Held by hvalue so that a throw while the result is being filled releases the object.
  hvalue step = hvalue::adopt(checked(create_plain_object(c.ctx)));
  if (set_property_named(c.ctx, step.get(), "done", value_from_bool(!more)) < 0) throw exec_exception();
  // At the end of the iteration the result carries `done` alone, without a `value`.
  if (more && set_property_named(c.ctx, step.get(), "value", checked(value_to_js(c.ctx, item))) < 0)
    throw exec_exception();
  return step.release();
}

// The object is its own iterator, its place put back at the start.
script_value asset_iterator(xcontext& c, script_value self, int, script_value*) {
  vom_asset_t* asset = this_asset(c.ctx, self);
  const vom_passport_t* p = asset_passport(asset);
  if (!p || !p->next) throw om::type_error("Asset expected");
  const tool::value restart = tool::value::from_int(-1);
  tool::value answered;
  const bool produced =
      p->next(asset, reinterpret_cast<const vorlix_value*>(&restart), reinterpret_cast<vorlix_value*>(&answered));
  if (asset_slot* slot = slot_of(self)) {
    // Set on each rewind, also when nothing was produced, so that an item left by an abandoned
    // loop does not show up in the next one.
    slot->has_first_item = produced;
    slot->first_item = produced ? answered : tool::value();
  }
  // The caller receives a reference of its own to the same object, hence the retain.
  return retain_value(self);
}

// Gives "[asset Name]", or "[asset]" where there is no passport, as for a slot that holds a
// resource.
script_value asset_to_primitive(xcontext& c, script_value self, int, script_value*) {
  asset_slot* slot = slot_of(self);
  const vom_passport_t* p = slot ? asset_passport(slot->asset) : nullptr;
  const std::string text = p ? "[asset " + atom_text(c.ctx, p->name_atom) + "]" : "[asset]";
  return string_to_js(c.ctx, tool::chars(text.data(), int32_t(text.size())));
}

// ---- property handlers ----

int asset_has(JSContext*, script_value object, atom prop) {
  // Reports declared methods and properties; get_item is not asked, so a key that reads as an item
  // still tests as absent.
  asset_slot* slot = slot_of(object);
  const vom_passport_t* p = slot ? asset_passport(slot->asset) : nullptr;
  return method_named(p, prop) || property_named(p, prop) ? 1 : 0;
}

// The key of an item: an integer for an array index, else the name as a
// keyword string.
tool::value item_key(JSContext* ctx, atom prop) {
  uint32_t index = 0;
  // An array index such as 3 reaches the asset as the integer 3, not as text.
  if (atom_is_array_index(prop, ctx, &index)) return tool::value::from_int(int32_t(index));
  char buffer[260];
  const char* text = atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop);
  return tool::value::from_symbol(tool::chars::from_cstr(text ? text : ""));
}

// The first answer wins: iteration functions, methods, properties, items, then the conversion to a
// primitive. An object without a passport goes straight to the last step.
script_value asset_get(JSContext* ctx, script_value object, atom prop, script_value) {
  asset_slot* slot = slot_of(object);
  vom_asset_t* asset = slot ? slot->asset : nullptr;
  const vom_passport_t* p = asset_passport(asset);
  if (p) {
    if (p->next) {
      // The object is its own iterator: its iterator function answers it.
      if (prop == atom_symbol_iterator)
        return create_native_function(ctx, native_entry<asset_iterator>, "asset::iterator", 0);
      if (prop == atom_next) return create_native_function(ctx, native_entry<asset_next>, "asset::next", 0);
    }
    int index = 0;
    // A function is created on each read. It holds the method's index and not the asset, which it
    // takes from `this` when called.
    if (const vom_method_def_t* m = method_named(p, prop, &index))
      return create_native_function(ctx, reinterpret_cast<void*>(native_entry_magic<asset_method>), "asset::method",
                                    int(m->params), call_kind_generic_magic, index);
    // A property without a getter, or one whose getter answers false, falls through to the item
    // lookup.
    if (const vom_property_def_t* d = property_named(p, prop); d && d->getter) {
      tool::value out;
      if (d->getter(asset, reinterpret_cast<vorlix_value*>(&out))) return value_to_js(ctx, out);
    }
    if (p->get_item) {
      const tool::value key = item_key(ctx, prop);
      tool::value out;
      if (p->get_item(asset, reinterpret_cast<const vorlix_value*>(&key), reinterpret_cast<vorlix_value*>(&out)))
        return value_to_js(ctx, out);
    }
  }
  if (prop == atom_symbol_to_primitive)
    return create_native_function(ctx, native_entry<asset_to_primitive>, "asset::toPrimitive", 1);
  return value_undefined;
}

// A refused assignment: a TypeError where the code asks for one (strict
// code), else false.
int asset_set(JSContext* ctx, script_value object, atom prop, script_value value, script_value, int flags) {
  // Answers 1 when set and -1 with an exception pending. Methods cannot be replaced, and without a
  // passport nothing can be assigned.
  asset_slot* slot = slot_of(object);
  vom_asset_t* asset = slot ? slot->asset : nullptr;
  const vom_passport_t* p = asset_passport(asset);
  if (!p || method_named(p, prop)) return raise_read_only_if(ctx, flags, prop);
  // A declared property settles the matter here: if it refuses the value, set_item is not tried.
  if (const vom_property_def_t* d = property_named(p, prop)) {
    if (!d->setter) return raise_read_only_if(ctx, flags, prop);
    const tool::value v = js_to_value(ctx, value);
    // The conversion can leave an exception pending without throwing; the setter must not run with
    // a value from a failed conversion.
    if (has_exception(ctx)) return -1;
    if (d->setter(asset, reinterpret_cast<const vorlix_value*>(&v))) return 1;
    // A symbol's text, or the name of the property refused.
    if (v.is_string() && v.units() == 1) {
      const tool::string text = tool::to_utf8(v.to_string().chars());
      (void)raise_type_error(ctx, "%s", text.c_str());
    } else {
      (void)raise_type_error(ctx, "setting property '%s'", atom_text(ctx, prop).c_str());
    }
    // Raised whatever the flags say, unlike the read-only refusals above, so a value the setter
    // rejects also raises outside strict code.
    return -1;
  }
  if (!p->set_item) return raise_read_only_if(ctx, flags, prop);
  hvalue key_value = hvalue::adopt(atom_to_value(ctx, prop));
  const tool::value key = js_to_value(ctx, key_value.get());
  const tool::value v = js_to_value(ctx, value);
  // One test covers the conversions of both key and value before the asset sees either.
  if (has_exception(ctx)) return -1;
  if (p->set_item(asset, reinterpret_cast<const vorlix_value*>(&key), reinterpret_cast<const vorlix_value*>(&v)))
    return 1;
  return raise_type_error_if(ctx, flags, "setting item '%s'", atom_text(ctx, prop).c_str());
}

// Only the has, get and set hooks are filled in; the other entries are null.
const exotic_methods asset_exotic = {nullptr, nullptr, nullptr, nullptr, asset_has, asset_get, asset_set};

// ---- statics ----

script_value asset_type_of(xcontext& c, script_value, int argc, script_value* argv) {
  // Raises for a value that is not an asset, and answers "Asset" for one without a passport.
  vom_asset_t* asset = js_to_asset(c.ctx, arg(argc, argv, 0));
  const vom_passport_t* p = asset_passport(asset);
  const std::string name = p ? atom_text(c.ctx, p->name_atom) : "Asset";
  return string_to_js(c.ctx, tool::chars(name.data(), int32_t(name.size())));
}

script_value asset_instance_of(xcontext& c, script_value, int argc, script_value* argv) {
  asset_slot* slot = slot_of(arg(argc, argv, 0));
  const vom_passport_t* p = slot ? asset_passport(slot->asset) : nullptr;
  // Unlike typeOf, a value that is not an asset answers false and does not raise.
  if (!p) return value_false;
  const tool::string wanted = argc > 1 ? js_to_string(c.ctx, argv[1]) : tool::string();
  return value_from_bool(atom_text(c.ctx, p->name_atom) == wanted.c_str());
}

script_value asset_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "Asset cannot be constructed");
}

const function_list_entry asset_statics[] = {
    list_entry_function("typeOf", native_entry<asset_type_of>, 1),
    list_entry_function("instanceOf", native_entry<asset_instance_of>, 2),
};

// Takes over the slot in every outcome: the new object owns it, or it is deleted here along with
// the references it holds. Callers must not touch it afterwards.
script_value wrap_slot(JSContext* ctx, asset_slot* slot) {
  if (!asset_class) {
    delete slot;
    return raise_type_error(ctx, "Asset class missing");
  }
  const script_value o = create_host_object(ctx, asset_class, slot);
  if (value_is_exception(o)) delete slot;
  return o;
}

}  // namespace

script_value wrap_asset(JSContext* ctx, tool::resource* r) {
  auto* slot = new asset_slot();
  slot->resource = r;
  return wrap_slot(ctx, slot);
}

// Null for other values and for slots that hold an object-model asset. The pointer is borrowed
// from the slot's handle.
tool::resource* asset_of(script_value v) {
  asset_slot* slot = slot_of(v);
  return slot ? slot->resource.ptr() : nullptr;
}

// Accepts null at each step, so callers need to test only the passport.
const vom_passport_t* asset_passport(vom_asset_t* asset) {
  return asset && asset->isa && asset->isa->describe ? asset->isa->describe(asset) : nullptr;
}

script_value asset_to_js(JSContext* ctx, vom_asset_t* asset) {
  if (!asset) return value_null;
  auto* slot = new asset_slot();
  // Taken before the slot holds the pointer, so that the release in the slot's destructor is
  // matched even when wrapping fails.
  asset->isa->add_ref(asset);
  slot->asset = asset;
  return wrap_slot(ctx, slot);
}

vom_asset_t* js_to_asset(JSContext*, script_value v) {
  asset_slot* slot = slot_of(v);
  if (!slot) throw om::type_error("Asset expected");
  // Can be null without a throw, when the object wraps a resource; asset_passport copes with that.
  return slot->asset;
}

// The variant that does not throw: null for a value that is not an asset. No reference is added
// for the caller.
vom_asset_t* asset_record_of(script_value v) {
  asset_slot* slot = slot_of(v);
  return slot ? slot->asset : nullptr;
}

void register_asset_class(xcontext& c) {
  const class_spec spec{&asset_class, "Asset", finalize_asset, nullptr, 0, asset_constructor, 2,
                        asset_statics, int(std::size(asset_statics)), call_kind_constructor, &asset_exotic};
  const script_value proto = register_host_class(c.ctx, spec);
  // A failed registration is taken and dropped here, so that no exception stays pending in the
  // context. On success the prototype is not needed further and its reference is given back.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
