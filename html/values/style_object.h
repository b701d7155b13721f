#pragma once
// The base of the counted values that handle fields of the computed-style
// record hold: shadow lists, gradients, filter lists, shapes, flow templates
// and transform lists.

#include <cstdint>

#include "tool/resource.h"
#include "tool/value.h"

namespace html {

// The record compares, hashes and describes these values through this
// interface; each concrete kind answers for its own fields.
class style_object : public tool::resource {
 public:
  virtual bool equals(const style_object& other) const { return this == &other; }
  virtual uint32_t hash() const { return uint32_t(reinterpret_cast<uintptr_t>(this)); }
  virtual tool::value to_value() const { return tool::value(); }

 protected:
  ~style_object() override = default;
};

}  // namespace html
