#include "html/layout/twin_run.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/block_layout_internal.h"
#include "html/layout/box_metrics.h"
#include "html/values/border_style_codes.h"

namespace html {

namespace {

using layout_detail::block_record;

bool has_no_bounds(const length_spec& l) { return l.min_unit == LU_NONE && l.max_unit == LU_NONE; }

// A side converted without the element: what compute_*_metrics reads
// (a styled border without a width is medium, which needs the view).
bool is_plain_side(const length_spec& l) { return has_no_bounds(l) && converts_without_context(l); }
bool is_plain_border(const rect_style& b, int32_t side) {
  const int32_t border_style = b.border_style[side];
  if (border_style == style_unset || border_style == border_style_none || border_style == border_style_hidden) return true;
  return b.border_width[side].is_set() && is_plain_side(b.border_width[side]);
}

// A size or one of its bounds: unset, `auto`, `*` or plain pixels. Other
// keywords (min-content, max-content) ask the element's content.
bool is_plain_size(const length_spec& l) {
  if (!has_no_bounds(l)) return false;
  if (l.unit == LU_KEYWORD) return l.value == LK_AUTO;
  return converts_without_context(l);
}

// A length is six numbers and three handles with no padding between them:
// equal bytes are lengths equal in every part. Unlike length_spec's own
// comparison, a zero of one unit is not an unset length (`width: 0` is not
// an automatic width).
static_assert(sizeof(tool::handle<tool::resource>) == sizeof(void*));
static_assert(sizeof(length_spec) == 6 * sizeof(int32_t) + 3 * sizeof(tool::handle<tool::resource>));
bool same_length(const length_spec& a, const length_spec& b) {
  return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(length_spec)) == 0;
}

// Of a plain length, what converting it reads: its unit, its bounds' units
// and its number, the record's first four numbers (its head). Bounds'
// numbers and expressions come only with units a plain style has not.
// Heads are compared as vectors: the bits where two differ, or-ed over
// all the lengths compared, are zero when all are equal.
static_assert(std::is_standard_layout_v<length_spec> && offsetof(length_spec, unit) == 0 &&
              offsetof(length_spec, min_unit) == 4 && offsetof(length_spec, max_unit) == 8 &&
              offsetof(length_spec, value) == 12);
using length_head = int32_t __attribute__((vector_size(16)));
length_head head_difference(const length_spec& a, const length_spec& b) {
  length_head x, y;
  std::memcpy(&x, static_cast<const void*>(&a), sizeof x);
  std::memcpy(&y, static_cast<const void*>(&b), sizeof y);
  return x ^ y;
}
template <int32_t count>
length_head heads_difference(const length_spec (&a)[count], const length_spec (&b)[count]) {
  length_head d = head_difference(a[0], b[0]);
  for (int32_t i = 1; i < count; ++i) d |= head_difference(a[i], b[i]);
  return d;
}
bool is_zero(length_head d) { return (d[0] | d[1] | d[2] | d[3]) == 0; }

// Whether a record agrees with `plain`, a record whose sides and sizes on
// both axes are plain, on every field the measures of a plain block leaf
// read (its sides, sizes, box-sizing, overflow, display, float, flow and
// position). The insets are left out: they place a grid cell by its
// numbers; a positioned box, which they size and move, must agree on them.
bool measures_alike(const style& a, const style& plain) {
  const rect_style &x = a.box, &y = plain.box;
  if (a.has_measures_key() && plain.has_measures_key()) {
    // The same fields as below, copied side by side.
    const style::measure_key &p = a.measures_key, &q = plain.measures_key;
    if (std::memcmp(p.heads, q.heads, sizeof p.heads) != 0 ||
        std::memcmp(p.border_style, q.border_style, sizeof p.border_style) != 0 || p.box_sizing != q.box_sizing ||
        p.overflow_x != q.overflow_x || p.overflow_y != q.overflow_y || p.display != q.display ||
        p.position != q.position || p.flow != q.flow || p.float_code != q.float_code ||
        p.flow_function != q.flow_function)
      return false;
    if (effective(p.position) < position_relative) return true;
    return same_length(x.left, y.left) && same_length(x.top, y.top) && same_length(x.right, y.right) &&
           same_length(x.bottom, y.bottom);
  }
  length_head lengths = heads_difference(x.margin, y.margin) | heads_difference(x.padding, y.padding) |
                        heads_difference(x.border_width, y.border_width) | head_difference(x.width, y.width) |
                        head_difference(x.min_width, y.min_width) | head_difference(x.max_width, y.max_width) |
                        head_difference(x.height, y.height) | head_difference(x.min_height, y.min_height) |
                        head_difference(x.max_height, y.max_height);
  // The four border styles make one more head.
  static_assert(sizeof x.border_style == sizeof(length_head));
  length_head styles_x, styles_y;
  std::memcpy(&styles_x, x.border_style, sizeof styles_x);
  std::memcpy(&styles_y, y.border_style, sizeof styles_y);
  if (!is_zero(lengths | (styles_x ^ styles_y))) return false;
  if (x.box_sizing != y.box_sizing || x.overflow_x != y.overflow_x || x.overflow_y != y.overflow_y ||
      x.display != y.display || x.position != y.position || x.flow != y.flow ||
      x.flow_function.ptr() != y.flow_function.ptr() || element::float_code(a) != element::float_code(plain))
    return false;
  if (effective(x.position) < position_relative) return true;
  return same_length(x.left, y.left) && same_length(x.top, y.top) && same_length(x.right, y.right) &&
         same_length(x.bottom, y.bottom);
}

// A plain block with nothing in its flow, no behaviors, table class or
// runtime size, its layout set up.
// Asked per child and pass: the plain block class already rules out
// tables (their own classes) and the document (never retyped to it), so
// neither is asked through a virtual call.
[[gnu::always_inline]] inline bool is_plain_leaf(element* el, const style* s) {
  // Engine-made text wrappers are text blocks, never of the plain block class.
  if (!s || !(el->flags & EF_LAYOUT_VALID) || el->get_layout_class() != element::layout_class::block ||
      el->behaviors || el->has_runtime_size())
    return false;
  assert(!el->is_document() && !el->is_table());
  const block_layout_data* d = block_record(el);
  return d && d->flow.is_empty() && !d->float_context && !d->scroll_context && !d->has_pending_children();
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
  // Alike cells are told apart by their plain lengths on both axes.
  const bool horizontal = horizontal_ || alike_cells_, vertical = vertical_ || alike_cells_;
  for (int32_t side = 0; side < 4; ++side)
    if (side % 2 == 0 ? horizontal : vertical)
      plain = plain && is_plain_side(b.margin[side]) && is_plain_side(b.padding[side]) && is_plain_border(b, side);
  // Sides alone convert without the size.
  if (!sides_only_ && horizontal)
    plain = plain && is_plain_size(b.width) && is_plain_size(b.min_width) && is_plain_size(b.max_width);
  if (!sides_only_ && vertical)
    plain = plain && is_plain_size(b.height) && is_plain_size(b.min_height) && is_plain_size(b.max_height);
  judged_ = s;
  judged_plain_ = plain;
  return plain;
}

// Inlined: asked per child and pass (only in this file).
[[gnu::always_inline]] inline bool twin_run::fits(element* el, const style* s) const {
  if (!sides_only_) return is_plain_leaf(el, s);
  // Measuring writes no sides into the shared empty record. Tables are told
  // by their classes, what is_table answers, without the virtual call.
  const element::layout_class c = el->get_layout_class();
  return s && el->layout_record() != layout_data::empty_instance() && c != element::layout_class::table &&
         c != element::layout_class::table_fixed;
}

bool twin_run::alike_fits(element* el, const style* s) const {
  return alike_cells_ && plain_block_ && s && fits(el, s) && el->layout_kind() == 0;
}

bool twin_run::matches(view* v, element* el) const {
  if (!last_ || !el || el == last_) return false;
  const style* s = el->used_style_of(v);
  if (s == style_.ptr()) return fits(el, s);
  // Alike cells: plain blocks both, whose measures read no other field.
  return alike_fits(el, s) && measures_alike(*s, *style_);
}

bool twin_run::matches(view* v, element* el, twin_note& note) const {
  if (!last_ || !el || el == last_) return false;
  const style* s = el->used_style_of(v);
  if (s == style_.ptr()) return fits(el, s);
  if (!alike_fits(el, s)) return false;
  if (note.style_stamp == s->edit_stamp && note.leader_stamp == style_->edit_stamp) return true;
  if (!measures_alike(*s, *style_)) return false;
  note = {s->edit_stamp, style_->edit_stamp};
  return true;
}

bool twin_run::remember(view* v, element* el) {
  end();
  if (!el) return false;
  style* s = el->used_style_of(v);
  if (!s || !style_is_plain(s) || !fits(el, s)) return false;
  last_ = el;
  style_ = s;
  const layout_data& d = *el->layout_record();
  for (int32_t i = 0; i < side_count_; ++i) read_sides(d, sides_on_axis_[i], sides_[i]);
  plain_block_ = el->layout_kind() == 0;
  min_content_width_ = d.min_content_width;
  max_content_width_ = d.max_content_width;
  return true;
}

void twin_run::copy_sides(element* el) const {
  layout_data* d = el->layout_record();
  // Two sides on one axis, four on both, written out: a run copies them
  // for nearly every child.
  write_sides(sides_[0], sides_on_axis_[0], *d);
  write_sides(sides_[1], sides_on_axis_[1], *d);
  if (side_count_ == 4) {
    write_sides(sides_[2], sides_on_axis_[2], *d);
    write_sides(sides_[3], sides_on_axis_[3], *d);
  }
}

void twin_run::copy_intrinsic_widths(view* v, element* el) const {
  // Other kinds than a plain block find them their own way.
  if (!plain_block_ || el->layout_kind() != 0) {
    compute_intrinsic_widths(v, el);
    return;
  }
  layout_data* d = el->layout_record();
  // Widths already known are kept, as asking for them would.
  if (d->min_content_width != layout_data::unset && d->max_content_width != layout_data::unset) return;
  d->height_for_last_width = d->laid_out_height = layout_data::unset;
  d->min_content_width = min_content_width_;
  d->max_content_width = max_content_width_;
}

bool leaf_width_memo::read_inputs(view* v, element* el, const layout_data& d, int32_t width, inputs& out,
                                  style*& s) const {
  s = el->used_style_of(v);
  // No line box (a block `br` has one), no kind of its own, nothing in its flow.
  if (!is_plain_leaf(el, s) || el->tag_id() == TAG_BR || el->layout_kind() != 0) return false;
  out.width = width;
  static_assert(sizeof d.inner_border == sizeof out.inner_border &&
                sizeof d.padding_inside == sizeof out.padding_inside);
  std::memcpy(out.inner_border, d.inner_border, sizeof out.inner_border);
  std::memcpy(out.padding_inside, d.padding_inside, sizeof out.padding_inside);
  out.width_base = (el->flags2 & EF2_WIDTH_BASE) ? 1 : 0;
  // The style's fields are those kept with it: a run of children of one
  // style reads them once.
  const bool same_style = valid_ && s == style_.ptr();
  out.overflow_x = same_style ? inputs_.overflow_x : s->box.overflow_x;
  out.overflow_y = same_style ? inputs_.overflow_y : s->box.overflow_y;
  out.box_sizing = same_style ? inputs_.box_sizing : s->box.box_sizing;
  out.align = same_style ? inputs_.align : s->content_halign();
  return true;
}

leaf_width_memo::measures leaf_width_memo::read_measures(const layout_data& d) {
  const auto& b = static_cast<const block_layout_data&>(d);
  return {d.content_width,     d.content_height,        d.content_shift_x,   d.content_shift_y,
          d.min_content_width, d.height_for_last_width, d.max_content_width, d.laid_out_height,
          {d.intrinsic_extra[0], d.intrinsic_extra[1]},
          d.baseline,          d.last_size.width,       d.last_size.height,  b.vertical_springs,
          b.children_unordered, int32_t(d.flags & layout_data::layout_pending)};
}

void leaf_width_memo::write_measures(const measures& m, layout_data& d) {
  auto& b = static_cast<block_layout_data&>(d);
  d.content_width = m.content_width;
  d.content_height = m.content_height;
  d.content_shift_x = m.content_shift_x;
  d.content_shift_y = m.content_shift_y;
  d.min_content_width = m.min_content_width;
  d.height_for_last_width = m.height_for_last_width;
  d.max_content_width = m.max_content_width;
  d.laid_out_height = m.laid_out_height;
  d.intrinsic_extra[0] = m.intrinsic_extra[0];
  d.intrinsic_extra[1] = m.intrinsic_extra[1];
  d.baseline = m.baseline;
  d.last_size.width = m.last_width;
  d.last_size.height = m.last_height;
  b.vertical_springs = uint8_t(m.vertical_springs);
  b.children_unordered = uint8_t(m.children_unordered);
  d.flags = (d.flags & ~uint32_t(layout_data::layout_pending)) | uint32_t(m.pending);
}

int32_t leaf_width_memo::set_width(view* v, element* el, int32_t width) {
  layout_data* d = begin_set_width(v, el, width);
  if (!d) return 0;
  inputs in;
  style* s = nullptr;
  const bool leaf = read_inputs(v, el, *d, width, in, s);
  measures before;
  if (leaf) before = read_measures(*d);
  if (leaf && valid_ && std::memcmp(&in, &inputs_, sizeof in) == 0 &&
      std::memcmp(&before, &before_, sizeof before) == 0) {
    write_measures(after_, *d);
    // A plain leaf has no runtime height to apply.
    return answer_;
  }
  const int32_t answer = layout_at_width(v, el, width);
  // Kept only for a leaf whose layout kept its record.
  valid_ = leaf && el->layout_record() == d;
  if (valid_) {
    style_ = s;
    inputs_ = in;
    before_ = before;
    after_ = read_measures(*d);
    answer_ = answer;
  }
  return end_set_width(el, d, answer);
}

bool leaf_height_memo::read_inputs(view* v, element* el, const layout_data& d, int32_t height, inputs& out,
                                   style*& s) const {
  // A plain block of kind 0 without springs only aligns its content as a
  // whole: what it holds does not matter.
  if (d.flags & text_block_data::text_block_record) return false;
  // The document is a vertical block (kind 1), so kind 0 rules it out.
  const block_layout_data* b = block_record(el);
  s = el->used_style_of(v);
  if (!b || b->vertical_springs || !s || el->layout_kind() != 0) return false;
  assert(!el->is_document());
  out.height = height;
  static_assert(sizeof d.inner_border == sizeof out.inner_border &&
                sizeof d.padding_inside == sizeof out.padding_inside);
  std::memcpy(out.inner_border, d.inner_border, sizeof out.inner_border);
  std::memcpy(out.padding_inside, d.padding_inside, sizeof out.padding_inside);
  // The style's fields are those kept with it: a run of children of one
  // style reads them once.
  const bool same_style = valid_ && s == style_.ptr();
  out.overflow_y = same_style ? inputs_.overflow_y : s->box.overflow_y;
  out.valign = same_style ? inputs_.valign : s->content_valign(0);
  return true;
}

leaf_height_memo::measures leaf_height_memo::read_measures(const layout_data& d) {
  return {d.content_width,         d.content_height,   d.content_shift_y,
          d.height_for_last_width, d.last_size.height, static_cast<const block_layout_data&>(d).vertical_springs};
}

void leaf_height_memo::write_measures(const measures& m, layout_data& d) {
  d.content_width = m.content_width;
  d.content_height = m.content_height;
  d.content_shift_y = m.content_shift_y;
  d.height_for_last_width = m.height_for_last_width;
  d.last_size.height = m.last_height;
  static_cast<block_layout_data&>(d).vertical_springs = uint8_t(m.vertical_springs);
}

int32_t leaf_height_memo::set_height(view* v, element* el, int32_t height) {
  // Negative paddings take back at most the content: the box keeps 0.
  if (el) height = std::max(height, layout_detail::least_content_height(el->layout_record()));
  layout_data* d = begin_set_height(v, el, height);
  if (!d) return 0;
  inputs in;
  style* s = nullptr;
  const bool leaf = read_inputs(v, el, *d, height, in, s);
  measures before;
  if (leaf) before = read_measures(*d);
  if (leaf && valid_ && std::memcmp(&in, &inputs_, sizeof in) == 0 &&
      std::memcmp(&before, &before_, sizeof before) == 0) {
    write_measures(after_, *d);
    return end_set_height(v, el, d, answer_);
  }
  const int32_t answer = layout_at_height(v, el, height);
  // Kept only for a leaf whose layout kept its record.
  valid_ = leaf && el->layout_record() == d;
  if (valid_) {
    style_ = s;
    inputs_ = in;
    before_ = before;
    after_ = read_measures(*d);
    answer_ = answer;
  }
  return end_set_height(v, el, d, answer);
}

}  // namespace html
