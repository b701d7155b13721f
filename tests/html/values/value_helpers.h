/*
 * Builds the script values that tests use as input, one short call per kind. Functions are filled
 * parameter by parameter in the order given, with null keys for positional ones.
 */
#pragma once

#include <initializer_list>
#include <utility>

#include "tool/value.h"

namespace test_values {

// A function value with positional (null key) and named items in order.
inline tool::value function(const char16_t* name,
                            std::initializer_list<std::pair<const char*, tool::value>> items = {}) {
  tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(name)));
  for (const auto& [key, v] : items) {
    if (key)
      f->params.set(tool::value::from_symbol(tool::chars::from_cstr(key)), v);
    else
      f->params.push(v);
  }
  return tool::value::from_function(f.ptr());
}

inline tool::value percent(double n) { return tool::value::from_length(n, tool::value::unit_percent); }
// The integer and float kinds stay distinct: iteration_count accepts number(4) but answers 0 for
// real(4).
inline tool::value number(int n) { return tool::value::from_int(n); }
inline tool::value real(double d) { return tool::value::from_float(d); }
inline tool::value text(const char16_t* s) { return tool::value::from_chars(tool::wchars::from_cstr(s)); }
inline tool::value symbol(const char* s) { return tool::value::from_symbol(tool::chars::from_cstr(s)); }

}  // namespace test_values
