#pragma once

#include <cstdint>

#include "tool/resource.h"
#include "tool/string.h"

namespace gool {

// A mouse cursor: a standard cursor (number 0-16, 16 no cursor) or one made
// from a file (number -1, with the URL it came from and its hot spot, -1
// when the file's own is used).
// FIXME: the platform cursor handle and the stock cursor table.
class cursor : public tool::resource {
 public:
  int32_t number = -1;
  tool::string url;
  int32_t hot_x = -1, hot_y = -1;

  tool::chars class_name() const override { return tool::chars("cursor"); }

 protected:
  ~cursor() override = default;
};

}  // namespace gool
