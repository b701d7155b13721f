#include "xdomjs/host/om_asset_object.h"

#include "html/dom/document.h"
#include "html/view/behavior_plugins.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/value.h"
#include "xdomjs/asset_class.h"
#include "xdomjs/host/xview.h"

namespace vjs {

int window_asset_property(JSContext* ctx, xview* v, script_value window, atom prop, property_descriptor* desc) {
  if (!v || !v->view_behaviors) return 0;
  // Built-in members win: only a name the window does not know is looked up.
  const script_value proto = get_prototype(ctx, window);
  const int known = value_is_object(proto) ? has_property(ctx, proto, prop) : 0;
  release_value(ctx, proto);
  if (known != 0) return known < 0 ? -1 : 0;
  for (tool::handle<html::ctl> b = v->view_behaviors; b; b = html::next_of(b)) {
    auto* host = dynamic_cast<html::ext_ctl*>(b.ptr());
    if (!host) continue;
    // The handler's class description names the property; a handler that
    // gives none is known by its asset's own description.
    vom_asset_t* asset = nullptr;
    const vom_passport_t* passport = host->om_describe(v, v->root.ptr());
    if (!passport) {
      asset = static_cast<vom_asset_t*>(host->object_model_asset(v, v->root.ptr()));
      passport = asset_passport(asset);
    }
    if (!passport || atom(passport->name_atom) != prop) continue;
    if (!desc) return 1;
    if (!asset) asset = static_cast<vom_asset_t*>(host->object_model_asset(v, v->root.ptr()));
    return describe_asset_property(ctx, asset, desc);
  }
  return 0;
}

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
