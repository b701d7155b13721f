// Line metrics of an element: the first and last line boxes its content
// holds, and its ascent and descent as an inline-level box.

#include <algorithm>
#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

// Nesting below which line boxes are not looked for: hostile trees stay
// within a bounded stack.
constexpr int32_t max_line_search_depth = 512;

// A child takes part in line layout: displayed, not collapsed, in flow and
// not a popup.
bool in_line_layout(view* v, const element* el) {
  const style& s = *el->used_style_of(v);
  if (s.box.is_display_none() || s.box.visibility == visibility_collapse) return false;
  return !el->is_out_of_flow(v) && !el->is_view_owned();
}

bool scrolls_vertically(view* v, const element* el) {
  int32_t o = el->used_style_of(v)->box.overflow_y;
  return o != style_unset && o != style_inherit && o >= 1;
}

// The ascent and descent of the element's font, through the layout engine.
bool font_metrics(view* v, element* el, int32_t& ascent, int32_t& descent) {
  layout_engine* engine = installed_layout_engine();
  return engine && engine->font_metrics(v, *el, ascent, descent);
}

bool line_metrics(element* el, view* v, bool last, int32_t& top, int32_t& bottom, int32_t& baseline, int32_t depth) {
  // A box that clips or scrolls its content has no last line to align by:
  // an inline-block of it sits on its bottom margin edge.
  if (last && scrolls_vertically(v, el)) return false;
  if (el->layout_record()->line_metrics(v, *el, last, top, bottom, baseline)) return true;
  // A line break is a line of its font's height, its baseline at the ascent.
  if (el->tag_id() == TAG_BR) {
    int32_t ascent = 0, descent = 0;
    if (!font_metrics(v, el, ascent, descent)) return false;
    top = 0;
    baseline = ascent;
    bottom = ascent + descent;
    return true;
  }
  if (depth >= max_line_search_depth || scrolls_vertically(v, el)) return false;
  tool::array<tool::handle<node>> nodes;
  el->nodes_with_generated(nodes);
  for (int32_t k = 0; k < nodes.length(); ++k) {
    node* n = nodes[last ? nodes.length() - 1 - k : k].ptr();
    if (!n || !n->is_element()) continue;
    auto* child = static_cast<element*>(n);
    if (!in_line_layout(v, child)) continue;
    if (!line_metrics(child, v, last, top, bottom, baseline, depth + 1)) continue;
    // Into this element's content space.
    gool::point at = child->layout_pos();
    top += at.y;
    bottom += at.y;
    baseline += at.y;
    return true;
  }
  return false;
}

int32_t side_sum(const layout_data* ld, int32_t side) {
  return ld->margin[side] + ld->border[side] + ld->inner_border[side] + ld->padding_outside[side] +
         ld->padding_inside[side];
}

}  // namespace

bool element::first_line_metrics(view* v, int32_t& top, int32_t& bottom, int32_t& baseline) {
  return line_metrics(this, v, false, top, bottom, baseline, 0);
}

bool element::last_line_metrics(view* v, int32_t& top, int32_t& bottom, int32_t& baseline) {
  return line_metrics(this, v, true, top, bottom, baseline, 0);
}

void element::baseline_metrics(view* v, int32_t& ascent, int32_t& descent, int32_t& height) {
  ascent = descent = height = 0;
  // A block with a stored baseline answers from its layout.
  if (is_block() && !is_text_block())
    if (layout_engine* engine = installed_layout_engine(); engine && engine->block_baseline_metrics(v, *this, ascent, descent, height))
      return;
  int32_t align = used_style_of(v)->box.vertical_align;
  if (align == style_unset || align == style_inherit) align = 6;
  if (align > 9 || align < 0) return;
  const int32_t used_height = this->used_height(v, 0, 0);
  const layout_data* ld = layout_record();
  if ((align >= 1 && align <= 3) || align >= 7) {
    height = used_height + outer_extra_height(v);
    return;
  }
  int32_t top_inset = side_sum(ld, 1), bottom_inset = side_sum(ld, 3);
  int32_t line_top = 0, line_bottom = 0, line_baseline = 0;
  if (last_line_metrics(v, line_top, line_bottom, line_baseline)) {
    // All three are content coordinates: the baseline's depth below the
    // content top is the line top plus its offset in the line.
    ascent = top_inset + line_baseline;
    int32_t below = line_bottom - line_baseline;
    descent = (below > 0 ? below : 0) + bottom_inset;
    if (is_block_box(v)) {
      height = used_height + top_inset + bottom_inset;
      if (ascent + descent < height) ascent = height - descent;
    }
    return;
  }
  ascent = used_height + inner_extra_height(v) + ld->margin[1];
  descent = ld->margin[3];
}

int32_t element::valign_shift(view* v, element* stop) {
  // Sub moves the baseline down by half the parent's font height; super
  // moves it up by that half less its own font's descent + 1 (positive is
  // down, as line layout adds it). Nested levels add their parents' shifts,
  // up to `stop`; an anonymous text block stands for its parent's content.
  int64_t shift = 0;
  for (element* el = this; el && el != stop;) {
    element* parent = el->parent_element();
    if (!parent || (el->tag_id() == TAG_TEXT && (el->flags & EF_MANAGED_CHILDREN))) break;
    const style* s = el->used_style_of(v);
    const int32_t align = s ? s->box.vertical_align : style_unset;
    if (align != vertical_align_sub && align != vertical_align_super) break;
    int32_t ascent = 0, descent = 0;
    if (!font_metrics(v, parent, ascent, descent)) break;
    const int64_t half = (int64_t(ascent) + descent) / 2;
    if (align == vertical_align_sub) {
      shift += half;
    } else {
      int32_t own_ascent = 0, own_descent = 0;
      if (!font_metrics(v, el, own_ascent, own_descent)) own_descent = 0;
      shift -= half - (int64_t(own_descent) + 1);
    }
    el = parent;
  }
  return int32_t(std::clamp<int64_t>(shift, INT32_MIN / 2, INT32_MAX / 2));
}

}  // namespace html
