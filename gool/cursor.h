#pragma once

#include <cstdint>

#include "tool/resource.h"
#include "tool/string.h"

namespace gool {

// A mouse cursor: a standard cursor (number 0-15) or one made from a file
// (number -1, with the URL it came from).
// FIXME: the platform cursor handle and the stock cursor table.
class cursor : public tool::resource {
 public:
  int32_t number = -1;
  tool::string url;

  tool::chars class_name() const override { return tool::chars("cursor"); }

 protected:
  ~cursor() override = default;
};

}  // namespace gool
