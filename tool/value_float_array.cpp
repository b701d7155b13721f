#include "tool/value_float_array.h"

namespace tool {

std::vector<float> to_float_array(const value& v) {
  std::vector<float> out;
  if (!v.is_array()) return out;
  v.visit([&](const value&, const value& item) {
    out.push_back(float(item.get_double(0)));
    return true;
  });
  return out;
}

}  // namespace tool
