#include "html/layout/text_line_query.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/layout/block_layout.h"

namespace html {

namespace {

const text_block_data* text_block_of(element* el) {
  return el ? dynamic_cast<const text_block_data*>(el->layout_record()) : nullptr;
}

}  // namespace

int32_t text_line_count(element* el) {
  const text_block_data* d = text_block_of(el);
  return d ? d->lines.length() : 0;
}

bool text_line_at(element* el, int32_t n, layout_engine::text_line& out) {
  const text_block_data* d = text_block_of(el);
  if (!d || n < 0 || n >= d->lines.length()) return false;
  const tflow::line_box& line = d->lines[n];
  out.first = line.start;
  out.length = std::max(0, line.end - line.start);
  out.baseline = line.baseline;
  out.height = line.height;
  out.top = line.top;
  return true;
}

}  // namespace html
