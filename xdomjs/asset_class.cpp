#include "xdomjs/asset_class.h"

#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"

namespace vjs {

namespace {

uint32_t asset_class = 0;

void finalize_asset(JSRuntime*, script_value object) {
  if (auto* r = static_cast<tool::resource*>(get_opaque(object, asset_class))) r->release();
}

}  // namespace

script_value wrap_asset(JSContext* ctx, tool::resource* r) {
  if (!asset_class) return raise_type_error(ctx, "Asset class missing");
  const script_value o = create_host_object(ctx, asset_class, r);
  if (!value_is_exception(o) && r) r->add_ref();
  return o;
}

tool::resource* asset_of(script_value v) {
  return asset_class ? static_cast<tool::resource*>(get_opaque(v, asset_class)) : nullptr;
}

void register_asset_class(xcontext& c) {
  const class_spec spec{&asset_class, "Asset", finalize_asset, nullptr, 0, nullptr, 0, nullptr, 0};
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
