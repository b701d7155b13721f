#pragma once

#include <cstdint>

#include "tool/resource.h"
#include "tool/value.h"

namespace html {

// The value of the `flow` property: a kind of the flow keyword set, and the
// template when the flow is a grid or columns given as a function.
struct flow_value {
  static constexpr int32_t unset = INT32_MIN;
  static constexpr int32_t grid_kind = 5;
  static constexpr int32_t columns_kind = 13;

  tool::handle<tool::function_value> layout_template;
  int32_t kind = unset;

  // From a declared value: row(...) or grid(...) are grids, columns(...)
  // columns; a list is a template of rows; anything else goes through the
  // keyword converter of the flow set. False leaves the field unchanged.
  [[nodiscard]] bool set(const tool::value& v);
  // From template rows: one item is read as `set` reads it; more make a
  // grid(...) function with one argument per row, a text row split at
  // spaces into integers (tokens starting with a digit) and names.
  [[nodiscard]] bool set_template(const tool::value* items, int32_t count);
};

}  // namespace html
