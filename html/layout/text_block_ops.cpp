/*
 * Answers for a text block from what its layout record holds, without breaking lines again. The
 * line room rests on the measured max-content width, so it can only widen a non-wrapping block
 * once that is known. Height layout turns the spare height into `content_shift_y`, and the page
 * query subtracts that shift to find where the lines really lie, so the height must be settled
 * before pages are cut.
 */
#include "html/layout/text_block_ops.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/page_breaks.h"
#include "html/layout/spring_list.h"

namespace html {

namespace {

text_block_data* text_record(element* el) { return text_block_data::of(el->layout_record()); }

}  // namespace

int32_t text_block_line_room(view* v, element* block, int32_t content_width) {
  const text_block_data* d = text_record(block);
  if (!d || d->max_content_width == layout_data::unset) return content_width;
  const style* s = is_anonymous_text_block(block) ? nullptr : block->used_style_of(v);
  // An anonymous block wraps as its parent does.
  if (!s && block->parent_element()) s = block->parent_element()->used_style_of(v);
  if (!s || s->character.wraps_lines()) return content_width;
  // The max-content width includes inner border and padding, which the lines don't span: given 50,
  // with a maximum of 130 and extras of 10, the lines get 120.
  return std::max(content_width, layout_value(d->max_content_width) - inner_width_extras(d));
}

int32_t text_block_layout_at_height(view* v, element* block, int32_t height) {
  text_block_data* d = text_record(block);
  if (!d || d->in_layout || (block->flags & EF_HIDDEN_FROM_LAYOUT)) return 0;
  d->content_height = height;
  if (!block->is_inline_block(v)) {
    const style* s = is_anonymous_text_block(block) ? nullptr : block->used_style_of(v);
    const int32_t laid = layout_value(d->height_for_last_width);
    switch (s ? s->content_valign(vertical_align_top) : vertical_align_top) {
      // A negative shift draws and hit-tests the lines lower.
      case vertical_align_top: d->content_shift_y = 0; break;
      case vertical_align_middle: d->content_shift_y = -((height - laid) / 2); break;
      case vertical_align_bottom: d->content_shift_y = laid - height; break;
      default: break;
    }
  }
  d->last_size.height = std::max(0, height - inner_height_extras(d));
  return layout_value(d->content_width);
}

int32_t text_block_find_page_break(page_query& q, element* block, gool::point origin) {
  text_block_data* d = text_record(block);
  if (!d || (block->flags & EF_HIDDEN_FROM_LAYOUT)) return 0;
  if (d->lines.is_empty()) return box_find_page_break(q, block, origin);
  int32_t t = 0, b = 0;
  margin_box_span(block, origin.y, t, b);
  if (b <= q.top) return 0;
  if (t >= q.bottom) {
    d->page_marks[0] = d->page_marks[1] = 0;
    return 0;
  }
  const style* s = is_anonymous_text_block(block) ? nullptr : block->used_style_of(q.v);
  const int32_t before = s ? page_break_percent(s->box.page_break_before) : -1;
  const int32_t after = s ? page_break_percent(s->box.page_break_after) : -1;
  const int32_t inside = s ? page_break_percent(s->box.page_break_inside) : -1;
  const int64_t height = q.page_height();
  // Breaks before the block once its top lies deeper than the given percentage of the page: at 25
  // on a page 800 high, a block 300 down moves, since 200 < 300. Requiring something already
  // placed keeps a block from being pushed on from page to page.
  if (before >= 0 && t > q.top && q.placed > 0 && before * height / 100 < t - q.top) {
    d->page_marks[0] = d->page_marks[1] = int16_t(q.page + 1);
    q.extend_break(t, b);
    return 0;
  }
  // A block taller than a page can't be kept whole, so it falls through to the split between
  // lines.
  if (inside == 100 && b - t <= height && b >= q.bottom && q.placed > 0) {
    q.break_end = std::min(q.break_end, t);
    return 0;
  }
  if (t >= q.top && b <= q.bottom) {
    if (after >= 0 && after * height / 100 < b - q.top) q.break_end = std::min(q.break_end, b);
    d->page_marks[0] = d->page_marks[1] = int16_t(q.page);
    q.placed += 1;
    return 1;
  }
  // The page ends between lines.
  if (d->page_marks[0] == 0) d->page_marks[0] = int16_t(q.page);
  const int32_t lines_top = origin.y - d->content_shift_y;
  int32_t placed = 0;
  bool walked_all = true;
  for (auto& line : d->lines) {
    const int32_t top = layout_add(lines_top, line.top);
    const int32_t bottom = layout_add(top, line.height);
    // Lines above the page were placed on earlier pages.
    if (bottom <= q.top) continue;
    if (bottom > q.bottom) {
      q.extend_break(top, bottom);
      walked_all = false;
      break;
    }
    line.page_mark = int16_t(q.page);
    ++placed;
  }
  // The last page is recorded only when no line was left over for a later page.
  if (walked_all) d->page_marks[1] = int16_t(q.page);
  q.placed += placed;
  return placed;
}

}  // namespace html
