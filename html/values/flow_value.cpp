/*
 * Turns a declared value into a flow kind and, for grids and columns, a template function. `set`
 * and `set_template` call each other: a list goes to `set_template`, which hands a single item
 * back to `set`, so a list of one reads like its item. On success kind and template are written
 * together; on failure both stay as they were.
 */
#include "html/values/flow_value.h"

#include "html/values/keyword_sets.h"
#include "tool/enum_def.h"
#include "tool/parse_number.h"

namespace html {

namespace {

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// One template row: a text split at spaces into integers and names; any
// other item an empty list.
tool::value template_row(const tool::value& item) {
  // An item that is not text still yields a row, so row numbers keep matching item positions.
  tool::value row = tool::value::make_array(0);
  if (!item.is_string() || item.is_symbol()) return row;
  tool::array_value* out = row.get_array();
  tool::ustring text = item.get_string();
  tool::wchars s = text.chars();
  while (!s.empty()) {
    while (!s.empty() && is_space(s.current())) s.pop_front();
    if (s.empty()) break;
    const char16_t* start = s.start;
    while (!s.empty() && !is_space(s.current())) s.pop_front();
    tool::wchars token(start, s.start);
    int32_t n = 0;
    // Parsing runs on a copy, which leaves the token whole for the name branch. "1 2 side" gives
    // the integers 1 and 2 and the name side; "-1" does not start with a digit and becomes a name.
    tool::wchars digits = token;
    if (token[0] >= u'0' && token[0] <= u'9' && tool::parse_int(digits, n, 10))
      out->items.push(tool::value::from_int(n));
    else
      out->items.push(tool::value::from_chars(token));
  }
  return row;
}

}  // namespace

bool flow_value::set(const tool::value& v) {
  if (v.is_function()) {
    if (v.is_function_named("row") || v.is_function_named("grid")) {
      kind = grid_kind;
      layout_template = v.get_function();
      return true;
    }
    if (v.is_function_named("columns")) {
      kind = columns_kind;
      layout_template = v.get_function();
      return true;
    }
    return false;
  }
  if (v.is_array()) {
    tool::slice<tool::value> items = v.elements();
    return set_template(items.start, items.size());
  }
  // Converted in a local, so a rejected value cannot disturb the kind.
  int32_t k = kind;
  if (!tool::set_enum_field(k, v, flow_keywords())) return false;
  kind = k;
  layout_template = nullptr;
  return true;
}

bool flow_value::set_template(const tool::value* items, int32_t count) {
  if (count < 2) return set(count == 1 && items ? items[0] : tool::value::undefined_value());
  tool::handle<tool::function_value> grid(new tool::function_value(tool::ustring(u"grid")));
  for (int32_t i = 0; i < count; ++i) grid->params.push(template_row(items[i]));
  kind = grid_kind;
  layout_template = grid;
  return true;
}

}  // namespace html
