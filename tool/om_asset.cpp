#include "tool/om_asset.h"

#include <cstddef>

namespace vorlix::om {

int32_t asset_base::get_interface(const char* id, vom_asset_t** out) {
  if (!id) return 0;
  // Byte by byte, stopping at the first difference: a shorter text differs at
  // its terminator and is never read past it.
  for (size_t i = 0; i < sizeof asset_interface_id; ++i)
    if (id[i] != asset_interface_id[i]) return 0;
  if (out) {
    add_ref();
    *out = this;
  }
  return 1;
}

namespace {

int32_t asset_add_ref(vom_asset_t* self) {
  asset_base* a = asset_base::from_record(self);
  return a ? a->add_ref() : 0;
}
int32_t asset_release(vom_asset_t* self) {
  asset_base* a = asset_base::from_record(self);
  return a ? a->release() : 0;
}
int32_t asset_get_interface(vom_asset_t* self, const char* id, vom_asset_t** out) {
  asset_base* a = asset_base::from_record(self);
  return a ? a->get_interface(id, out) : 0;
}
const vom_passport_t* asset_describe(vom_asset_t* self) {
  asset_base* a = asset_base::from_record(self);
  return a ? a->om_describe() : nullptr;
}

}  // namespace

const vom_asset_class_t asset_class = {asset_add_ref, asset_release, asset_get_interface, asset_describe};

}  // namespace vorlix::om
