#pragma once
// A native function carried by a value (tag 15), callable from scripts and
// hosts alike.

#include <cstdint>

#include "tool/resource.h"
#include "tool/value.h"

namespace tool {

class native_functor_holder : public resource_x<native_functor_holder> {
 public:
  // Calls the function with `argc` values; its answer goes into `result`,
  // which stays undefined when it gives none. False when the call failed.
  virtual bool call(value& result, int32_t argc, const value* argv) = 0;
  chars class_name() const override { return chars("native_functor"); }

 protected:
  ~native_functor_holder() override = default;
};

}  // namespace tool
