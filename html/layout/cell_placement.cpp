#include "html/layout/cell_placement.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/spring_list.h"

namespace html {

namespace {

constexpr int32_t unset = layout_data::unset;

bool is_flex(const length_spec& l) { return l.unit == LU_FLEX; }

int16_t side_value(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }

// The size percentages refer to: the parent's content box, or the view's
// for a root.
void reference_size(view* v, element* el, int32_t& width, int32_t& height) {
  if (element* parent = el->layout_parent()) {
    const layout_data* pd = parent->layout_record();
    width = layout_value(pd->content_width);
    height = layout_value(pd->content_height);
  } else if (v) {
    gool::size sz = v->get_client_size();
    width = sz.width;
    height = sz.height;
  } else {
    width = height = 0;
  }
}

// The `*` weights of one axis's sides: margins, borders and the paddings
// outside the declared size (0 for a padding inside it), first side first.
struct axis_parts {
  int32_t margin[2] = {0, 0};
  int32_t border[2] = {0, 0};
  int32_t padding[2] = {0, 0};
};

// The weights of the sides `first` and `second` of `b`; a padding inside
// the declared size (by the axis's box sizing) never stretches.
axis_parts parts_of(const rect_style& b, int32_t first, int32_t second) {
  axis_parts parts;
  parts.margin[0] = flex_of(b.margin[first]);
  parts.margin[1] = flex_of(b.margin[second]);
  parts.border[0] = flex_of(b.border_width[first]);
  parts.border[1] = flex_of(b.border_width[second]);
  const int32_t sizing = b.box_sizing_of_side(first);
  parts.padding[0] = sizing > box_sizing_content ? 0 : flex_of(b.padding[first]);
  parts.padding[1] = sizing == box_sizing_content ? flex_of(b.padding[second]) : 0;
  return parts;
}

struct placed {
  int32_t free = 0;
  bool flexible = false;
  int32_t content = 0;
  int32_t lead = 0, trail = 0, content_offset = 0;
};

placed share(layout_data* d, int32_t first, int32_t second, bool with_margins, int32_t length, const box_metrics& m,
             const axis_parts& parts, int32_t content_min, int32_t content_max, int32_t content_flex) {
  struct part {
    int32_t minimum, maximum, flex;
  };
  part parts_list[7];
  int32_t n = 0;
  if (with_margins)
    parts_list[n++] = {layout_value(d->margin[first]), m.maximum[box_metrics::margin_first], parts.margin[0]};
  parts_list[n++] = {d->border[first], m.maximum[box_metrics::outer_border_first], parts.border[0]};
  parts_list[n++] = {d->padding_outside[first], m.maximum[box_metrics::outer_padding_first], parts.padding[0]};
  parts_list[n++] = {content_min, content_max == unset ? unset : std::max(content_max, 0), content_flex};
  parts_list[n++] = {d->padding_outside[second], m.maximum[box_metrics::outer_padding_second], parts.padding[1]};
  parts_list[n++] = {d->border[second], m.maximum[box_metrics::outer_border_second], parts.border[1]};
  if (with_margins)
    parts_list[n++] = {layout_value(d->margin[second]), m.maximum[box_metrics::margin_second], parts.margin[1]};
  int32_t values[7];
  placed out;
  // Weights are never negative (flex_of): any bit set means a part stretches.
  const bool rigid = ((with_margins ? parts.margin[0] | parts.margin[1] : 0) | parts.border[0] | parts.border[1] |
                      parts.padding[0] | parts.padding[1] | std::max(content_flex, 0)) == 0;
  if (rigid) {
    // Nothing stretches (the usual fixed-size box): every part keeps its
    // minimum, as sharing would give it, without setting springs up.
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
      values[i] = layout_value(parts_list[i].minimum);
      sum = std::clamp<int64_t>(sum + values[i], INT32_MIN, INT32_MAX);
    }
    out.flexible = false;
    out.free = int32_t(std::clamp<int64_t>(int64_t(layout_value(length)) - sum, INT32_MIN, INT32_MAX));
  } else {
    // One list per thread, reused: nothing in here lays out another
    // element, so no nested placement can reach it while it is in use.
    static thread_local spring_list springs;
    springs.init(7);
    for (int32_t i = 0; i < n; ++i) springs.add(parts_list[i].minimum, parts_list[i].maximum, parts_list[i].flex);
    out.flexible = springs.flexibility_sum() > 0;
    springs.distribute(length, spring_list::star_mode::at_least_one);
    out.free = springs.free();
    for (int32_t i = 0; i < n; ++i) values[i] = springs.value(i);
  }
  int32_t k = 0;
  if (with_margins) d->margin[first] = values[k++];
  d->border[first] = side_value(values[k++]);
  d->padding_outside[first] = side_value(values[k++]);
  out.content = values[k++];
  d->padding_outside[second] = side_value(values[k++]);
  d->border[second] = side_value(values[k++]);
  if (with_margins) d->margin[second] = values[k++];
  out.lead = d->border[first] + d->padding_outside[first] + (with_margins ? layout_value(d->margin[first]) : 0);
  out.trail = d->border[second] + d->padding_outside[second] + (with_margins ? layout_value(d->margin[second]) : 0);
  out.content_offset = out.lead;
  return out;
}

// Where alignment puts the content start: center (2) or the far end (3);
// `fallback` for any other code.
int32_t aligned(const placed& p, int32_t cell, int32_t align, int32_t fallback) {
  if (align == 2)
    return p.flexible ? layout_add(p.content_offset, p.free / 2) : p.lead + (cell - p.lead - p.trail - p.content) / 2;
  if (align == 3) return p.flexible ? layout_add(p.content_offset, p.free) : cell - p.content - p.trail;
  return fallback;
}

bool has_flexible_width(const rect_style& b) {
  length_spec left_padding;
  b.outer_padding(left_padding, side_left);
  return is_flex(b.width) || is_flex(b.margin[side_left]) || is_flex(left_padding) ||
         is_flex(b.border_width[side_left]) || (b.box_sizing_x() == box_sizing_content && is_flex(b.padding[side_right])) ||
         is_flex(b.margin[side_right]) || is_flex(b.border_width[side_right]);
}

}  // namespace

void place_in_cell_x(element* el, view* v, int32_t cell_width, bool with_margins, int32_t halign) {
  if (!el) return;
  ensure_layout(v, el);
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return;
  style* s = el->used_style_of(v);
  const rect_style* b = s && !is_anonymous_text_block(el) ? &s->box : nullptr;
  int32_t flex = 1000;
  if (b && has_flexible_width(*b)) flex = is_flex(b->width) ? flex_of(b->width) : 0;
  int32_t rw, rh;
  reference_size(v, el, rw, rh);
  box_metrics m;
  compute_h_metrics(v, el, m, rw, rh);
  const axis_parts parts = b ? parts_of(*b, side_left, side_right) : axis_parts();
  placed p = share(d, side_left, side_right, with_margins, layout_value(cell_width), m, parts,
                   used_width(v, el, rw), specified_width(v, el, rw), flex);
  d->content_x = p.content_offset;
  set_width(v, el, p.content);
  if (halign != int32_t(0x80000001)) d->content_x = aligned(p, layout_value(cell_width), halign, d->content_x);
}

int32_t place_in_cell_y(element* el, view* v, const vertical_cell& cell, bool with_margins) {
  if (!el) return 0;
  ensure_layout(v, el);
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return 0;
  style* s = el->used_style_of(v);
  const rect_style* b = s && !is_anonymous_text_block(el) ? &s->box : nullptr;
  const int32_t align = cell.align == int32_t(0x80000001) ? unset : cell.align;
  int32_t flex = 0;
  if (!b || b->height.is_auto() || !b->height.is_set()) {
    if (align == unset || align == 0) flex = 1000;  // fills the cell
  } else if (is_flex(b->height)) {
    flex = flex_of(b->height);
  }
  int32_t rw, rh;
  reference_size(v, el, rw, rh);
  box_metrics m;
  compute_v_metrics(v, el, m, rw, rh);
  const axis_parts parts = b ? parts_of(*b, side_top, side_bottom) : axis_parts();
  const int32_t width = layout_value(d->content_width);
  placed p = share(d, side_top, side_bottom, with_margins, layout_value(cell.height), m, parts,
                   flow_height(v, el, width, cell.height), specified_height(v, el, rw, rh), flex);
  d->content_y = p.content_offset;
  set_height(v, el, p.content);
  if (align == vertical_align_baseline || align == vertical_align_sub || align == vertical_align_super) {
    if (cell.baseline != unset && (p.free > 0 || flex < 100)) {
      // The element's baseline from its margin-box top, less the margin
      // when the cell does not hold it; sub and super boxes stand off the
      // baseline by their shift.
      int32_t ascent = int32_t(baseline(v, el));
      if (!with_margins) ascent -= layout_value(d->margin[side_top]);
      const int32_t shift = align == vertical_align_baseline ? 0 : el->valign_shift(v, el->layout_parent());
      d->content_y = layout_add(cell.baseline, layout_add(d->content_y - ascent, shift));
    }
  } else if (align != unset) {
    d->content_y = aligned(p, layout_value(cell.height), align, d->content_y);
  }
  return p.content;
}

}  // namespace html
