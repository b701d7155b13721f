#pragma once
// Reading a script array item by item for the array conversions of the
// bindings.

#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/hvalue.h"

namespace vjs {

// Sparse arrays can claim billions of items: conversions refuse more.
constexpr int32_t max_array_items = 1 << 22;

// Calls `take(item)` for each index below the array's "length" (converted
// with js_to_int). om::type_error "Array expected" for a non-array,
// om::range_error "array too long" past max_array_items; exec_exception
// when reading raised.
template <typename F>
void read_array_items(JSContext* ctx, script_value v, F&& take) {
  if (is_array(ctx, v) <= 0) {
    if (has_exception(ctx)) release_value(ctx, take_exception(ctx));
    throw om::type_error("Array expected");
  }
  hvalue length_value = hvalue::adopt(get_property_named(ctx, v, "length"));
  if (value_is_exception(length_value.get())) {
    length_value.release();
    throw exec_exception();
  }
  const int32_t n = js_to_int(ctx, length_value.get());
  if (n > max_array_items) throw om::range_error("array too long");
  for (int32_t i = 0; i < n; ++i) {
    hvalue item = hvalue::adopt(get_property_index(ctx, v, uint32_t(i)));
    if (value_is_exception(item.get())) {
      item.release();
      throw exec_exception();
    }
    take(item.get());
  }
}

}  // namespace vjs
