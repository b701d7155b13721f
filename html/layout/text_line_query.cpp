#include "html/layout/text_line_query.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/layout/block_layout.h"

namespace html {

namespace {

const text_block_data* text_block_of(element* el) {
  return el ? dynamic_cast<const text_block_data*>(el->layout_record()) : nullptr;
}

bool is_space(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r'; }

}  // namespace

int32_t text_line_count(element* el) {
  const text_block_data* d = text_block_of(el);
  return d ? d->lines : 0;
}

bool text_line_at(element* el, int32_t n, layout_engine::text_line& out) {
  const text_block_data* d = text_block_of(el);
  if (!d || n < 0 || n >= d->lines) return false;
  tool::ustring text;
  for (const auto& node : d->run) node->append_text(text);
  // The same greedy breaking as the block's layout at its last width: a
  // word starts a new line when it no longer fits after one space.
  const int64_t width = std::max(0, d->last_size.width);
  int32_t line = -1;
  int64_t used = 0;
  int32_t first = 0, last_end = 0;
  const int32_t length = text.length();
  for (int32_t i = 0; i < length;) {
    while (i < length && is_space(text[i])) ++i;
    if (i == length) break;
    const int32_t start = i;
    while (i < length && !is_space(text[i])) ++i;
    const int64_t w = int64_t(i - start) * stand_in_advance;
    if (line < 0 || (used > 0 && used + stand_in_advance + w > width)) {
      if (line == n) break;
      ++line;
      used = w;
      first = start;
    } else {
      used += stand_in_advance + w;
    }
    last_end = i;
  }
  if (line != n) return false;
  const int32_t height = stand_in_ascent + stand_in_descent;
  out.first = first;
  out.length = last_end - first;
  out.baseline = stand_in_ascent;
  out.height = height;
  out.top = n * height;
  return true;
}

}  // namespace html
