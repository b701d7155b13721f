#include "xdomjs/clipboard_object.h"

#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/array_items.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"

namespace vjs {

tool::array<tool::ustring> js_to_wstring_array(JSContext* ctx, script_value v) {
  tool::array<tool::ustring> out;
  read_array_items(ctx, v, [&](script_value item) { out.push(js_to_wstring(ctx, item)); });
  return out;
}

script_value wstring_array_to_js(JSContext* ctx, const tool::array<tool::ustring>& items) {
  const script_value a = create_array(ctx);
  if (value_is_exception(a)) return a;
  for (int32_t i = 0; i < items.length(); ++i) {
    const script_value s = wstring_to_js(ctx, items[i].chars());
    if (value_is_exception(s) || set_property_index(ctx, a, uint32_t(i), s) < 0) {
      release_value(ctx, a);
      return value_exception;
    }
  }
  return a;
}

}  // namespace vjs
