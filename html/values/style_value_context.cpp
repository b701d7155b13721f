/*
 * Gives the arguments of a function value by position: a value that is not a function has none,
 * and a bad index yields the undefined value.
 */
#include "html/values/style_value_context.h"

namespace html {

int32_t argument_count(const tool::value& function) {
  tool::function_value* f = function.get_function();
  return f ? f->params.size() : 0;
}

// The reference is into the function's own list, so don't keep it.
const tool::value& argument(const tool::value& function, int32_t index) {
  tool::function_value* f = function.get_function();
  if (!f || index < 0 || index >= f->params.size()) return tool::value::undefined_value();
  return f->params.item_at(index).val;
}

const tool::value& argument_key(const tool::value& function, int32_t index) {
  tool::function_value* f = function.get_function();
  if (!f || index < 0 || index >= f->params.size()) return tool::value::undefined_value();
  return f->params.item_at(index).key;
}

}  // namespace html
