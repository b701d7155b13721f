#include "html/dom/table_cells.h"

#include <algorithm>

#include "html/dom/attribute_list.h"
#include "html/dom/element.h"
#include "html/dom/names.h"

namespace html {

namespace {

// Leading white space, a sign and digits; the value saturates, so any
// number of digits is read without overflow. Anything else reads as 1.
int32_t span_attribute(const attribute_list& attributes, int32_t id) {
  if (attributes.is_empty()) return 1;  // most cells: no string to make
  tool::ustring text;
  if (!attributes.try_get(id, text)) return 1;
  const tool::wchars chars = text.chars();
  int32_t i = 0;
  while (i < chars.size() && (chars[i] == u' ' || chars[i] == u'\t' || chars[i] == u'\n' || chars[i] == u'\r')) ++i;
  bool negative = false;
  if (i < chars.size() && (chars[i] == u'-' || chars[i] == u'+')) negative = chars[i++] == u'-';
  if (i >= chars.size() || chars[i] < u'0' || chars[i] > u'9') return 1;
  int64_t n = 0;
  for (; i < chars.size() && chars[i] >= u'0' && chars[i] <= u'9'; ++i) n = std::min<int64_t>(n * 10 + (chars[i] - u'0'), max_cell_span + 1);
  if (negative) return 1;
  return int32_t(std::clamp<int64_t>(n, 1, max_cell_span));
}

}  // namespace

// The names' ids are looked up once: every cell of every table layout asks.
int32_t cell_colspan(const attribute_list& attributes) {
  static const int32_t id = attribute_id("colspan");
  return span_attribute(attributes, id);
}
int32_t cell_rowspan(const attribute_list& attributes) {
  static const int32_t id = attribute_id("rowspan");
  return span_attribute(attributes, id);
}
int32_t column_span(const attribute_list& attributes) {
  static const int32_t id = attribute_id("span");
  return span_attribute(attributes, id);
}

element* parent_table(const element* el) {
  element* p = el ? el->parent_element() : nullptr;
  return p && p->is_table() ? p : nullptr;
}

}  // namespace html
