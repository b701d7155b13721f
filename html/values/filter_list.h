#pragma once
// The value of the filter and backdrop-filter properties: the validated
// filter function values in declared order.

#include <cstdint>

#include "html/values/style_object.h"
#include "tool/array.h"
#include "tool/value.h"

namespace html::filter_v {

// An empty list stands for "none".
class list_t final : public style_object {
 public:
  tool::array<tool::value> items;

  bool equals(const style_object& other) const override {
    const auto* o = dynamic_cast<const list_t*>(&other);
    if (!o || o->items.length() != items.length()) return false;
    for (int32_t i = 0; i < items.length(); ++i)
      if (!(items[i] == o->items[i])) return false;
    return true;
  }
  uint32_t hash() const override {
    uint32_t h = uint32_t(items.length());
    for (const tool::value& v : items) h = (h << 6) + (h >> 2) + v.hash() + 0x9E3779B9u;
    return h;
  }
  tool::value to_value() const override {
    tool::value out = tool::value::make_array(items.length());
    for (int32_t i = 0; i < items.length(); ++i) out.get_array()->items[i] = items[i];
    return out;
  }

 protected:
  ~list_t() override = default;
};

}  // namespace html::filter_v
