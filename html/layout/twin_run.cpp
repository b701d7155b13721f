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

void twin_run::read_sides(const layout_data& d, int32_t side, sides& out) {
  out.margin = d.margin[side];
  out.border = d.border[side];
  out.inner_border = d.inner_border[side];
  out.padding_outside = d.padding_outside[side];
  out.padding_inside = d.padding_inside[side];
}

void twin_run::write_sides(const sides& in, int32_t side, layout_data& d) {
  d.margin[side] = in.margin;
  d.border[side] = in.border;
  d.inner_border[side] = in.inner_border;
  d.padding_outside[side] = in.padding_outside;
  d.padding_inside[side] = in.padding_inside;
}

bool twin_run::style_is_plain(const style* s) {
  if (s == judged_) return judged_plain_;
  const rect_style& b = s->box;
  bool plain = true;
  for (int32_t side : {first_side_, second_side_})
    plain = plain && is_plain_side(b.margin[side]) && is_plain_side(b.padding[side]) && is_plain_border(b, side);
  // Sides alone convert without the size.
  if (!sides_only_ && horizontal_)
    plain = plain && is_plain_size(b.width) && is_plain_size(b.min_width) && is_plain_size(b.max_width);
  else if (!sides_only_)
    plain = plain && is_plain_size(b.height) && is_plain_size(b.min_height) && is_plain_size(b.max_height);
  judged_ = s;
  judged_plain_ = plain;
  return plain;
}

bool twin_run::is_leaf(element* el, const style* s) {
  // Engine-made text wrappers are text blocks, never of the plain block class.
  if (!s || !(el->flags & EF_LAYOUT_VALID) || el->get_layout_class() != element::layout_class::block ||
      el->behaviors || el->has_runtime_size() || el->is_document() || el->is_table())
    return false;
  const block_layout_data* d = block_record(el);
  return d && d->flow.is_empty() && !d->float_context && !d->scroll_context && !d->has_pending_children();
}

bool twin_run::fits(element* el, const style* s) const {
  if (!sides_only_) return is_leaf(el, s);
  // Measuring writes no sides into the shared empty record.
  return s && el->layout_record() != layout_data::empty_instance() && !el->is_table();
}

bool twin_run::matches(view* v, element* el) const {
  if (!last_ || !el || el == last_) return false;
  const style* s = el->used_style_of(v);
  return s == style_.ptr() && fits(el, s);
}

void twin_run::remember(view* v, element* el) {
  end();
  if (!el) return;
  style* s = el->used_style_of(v);
  if (!s || !style_is_plain(s) || !fits(el, s)) return;
  last_ = el;
  style_ = s;
  read_sides(*el->layout_record(), first_side_, first_);
  read_sides(*el->layout_record(), second_side_, second_);
}

void twin_run::copy_sides(element* el) const {
  layout_data* d = el->layout_record();
  write_sides(first_, first_side_, *d);
  write_sides(second_, second_side_, *d);
}

}  // namespace html
