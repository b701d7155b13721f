#include "html/layout/twin_run.h"

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/layout/block_layout_internal.h"
#include "html/layout/box_metrics.h"

namespace html {

namespace {

using layout_detail::block_record;

bool has_no_bounds(const length_spec& l) { return l.min_unit == LU_NONE && l.max_unit == LU_NONE; }

// A side converted without the element: what compute_*_metrics reads
// (a styled border without a width is medium, which needs the view).
bool is_plain_side(const length_spec& l) { return has_no_bounds(l) && converts_without_context(l); }
bool is_plain_border(const rect_style& b, int32_t side) {
  const int32_t border_style = b.border_style[side];
  if (border_style == style_unset || border_style == border_style_none) return true;
  return b.border_width[side].is_set() && is_plain_side(b.border_width[side]);
}

// A size or one of its bounds: unset, `auto`, `*` or plain pixels. Other
// keywords (min-content, max-content) ask the element's content.
bool is_plain_size(const length_spec& l) {
  if (!has_no_bounds(l)) return false;
  if (l.unit == LU_KEYWORD) return l.value == LK_AUTO;
  return converts_without_context(l);
}

}  // namespace

bool twin_run::style_is_plain(const style* s) {
  if (s == judged_) return judged_plain_;
  const rect_style& b = s->box;
  const bool horizontal = axis_ == twin_axis::horizontal;
  const int32_t first = horizontal ? side_left : side_top, second = horizontal ? side_right : side_bottom;
  bool plain = true;
  for (int32_t side : {first, second})
    plain = plain && is_plain_side(b.margin[side]) && is_plain_side(b.padding[side]) && is_plain_border(b, side);
  if (horizontal)
    plain = plain && is_plain_size(b.width) && is_plain_size(b.min_width) && is_plain_size(b.max_width);
  else
    plain = plain && is_plain_size(b.height) && is_plain_size(b.min_height) && is_plain_size(b.max_height);
  judged_ = s;
  judged_plain_ = plain;
  return plain;
}

bool twin_run::is_leaf(element* el, const style* s) {
  if (!s || is_anonymous_text_block(el) || el->is_document() || !(el->flags & EF_LAYOUT_VALID)) return false;
  if (el->get_layout_class() != element::layout_class::block || el->is_table() || el->behaviors ||
      el->has_runtime_size())
    return false;
  const block_layout_data* d = block_record(el);
  return d && d->flow.is_empty() && !d->float_context && !d->scroll_context && !d->has_pending_children();
}

bool twin_run::matches(view* v, element* el) const {
  if (!last_ || !el || el == last_) return false;
  const style* s = el->used_style_of(v);
  return s == style_.ptr() && is_leaf(el, s);
}

void twin_run::remember(view* v, element* el) {
  end();
  if (!el) return;
  style* s = el->used_style_of(v);
  if (!s || !style_is_plain(s) || !is_leaf(el, s)) return;
  last_ = el;
  style_ = s;
  const layout_data* d = el->layout_record();
  const bool horizontal = axis_ == twin_axis::horizontal;
  for (sides* to : {&first_, &second_}) {
    const int32_t side = to == &first_ ? (horizontal ? side_left : side_top) : (horizontal ? side_right : side_bottom);
    to->margin = d->margin[side];
    to->border = d->border[side];
    to->inner_border = d->inner_border[side];
    to->padding_outside = d->padding_outside[side];
    to->padding_inside = d->padding_inside[side];
  }
}

void twin_run::copy_sides(element* el) const {
  layout_data* d = el->layout_record();
  const bool horizontal = axis_ == twin_axis::horizontal;
  for (const sides* from : {&first_, &second_}) {
    const int32_t side = from == &first_ ? (horizontal ? side_left : side_top) : (horizontal ? side_right : side_bottom);
    d->margin[side] = from->margin;
    d->border[side] = from->border;
    d->inner_border[side] = from->inner_border;
    d->padding_outside[side] = from->padding_outside;
    d->padding_inside[side] = from->padding_inside;
  }
}

}  // namespace html
