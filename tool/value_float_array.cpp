#include "tool/value_float_array.h"

namespace tool {

namespace {

// Nested lists (a comma list of space lists) give their numbers in order;
// nesting past the limit adds nothing.
void append_numbers(const value& v, std::vector<float>& out, int depth) {
  v.visit([&](const value&, const value& item) {
    if (item.is_array()) {
      if (depth < 8) append_numbers(item, out, depth + 1);
    } else {
      out.push_back(float(item.get_double(0)));
    }
    return true;
  });
}

}  // namespace

std::vector<float> to_float_array(const value& v) {
  std::vector<float> out;
  if (v.is_array()) append_numbers(v, out, 0);
  return out;
}

}  // namespace tool
