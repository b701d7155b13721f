#include "html/layout/page_breaks.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/spring_list.h"
#include "html/layout/text_block_ops.h"

namespace html {

namespace {

// Nesting the pager descends; deeper boxes are not laid out either.
thread_local int32_t page_depth = 0;

struct page_depth_scope {
  bool ok;
  page_depth_scope() : ok(++page_depth <= layout_depth_limit()) {}
  ~page_depth_scope() { --page_depth; }
};

// The page-break rules of a box; anonymous text blocks have none.
struct break_rules {
  int32_t before = -1, after = -1, inside = -1;
};

break_rules rules_of(view* v, element* el) {
  break_rules r;
  if (is_anonymous_text_block(el)) return r;
  const style* s = el->used_style_of(v);
  if (!s) return r;
  r.before = page_break_percent(s->box.page_break_before);
  r.after = page_break_percent(s->box.page_break_after);
  r.inside = page_break_percent(s->box.page_break_inside);
  return r;
}

// value % of the page height, compared without overflow.
bool share_below(int32_t percent, int32_t page_height, int32_t distance) {
  return int64_t(percent) * page_height / 100 < distance;
}

void set_marks(layout_data* d, int32_t first, int32_t last) {
  if (d == layout_data::empty_instance()) return;
  d->page_marks[0] = int16_t(first);
  d->page_marks[1] = int16_t(last);
}

}  // namespace

int32_t page_break_percent(int32_t value) {
  if (value == layout_data::unset_zero) return 0;
  if (value == layout_data::unset || value < 0) return -1;
  return value;
}

void margin_box_span(const element* el, int32_t y, int32_t& top, int32_t& bottom) {
  const layout_data* d = el->layout_record();
  top = y - layout_add(layout_add(d->margin[side_top], d->border[side_top]), d->padding_outside[side_top]);
  bottom = layout_add(layout_add(y, d->content_height),
                      layout_add(layout_add(d->margin[side_bottom], d->border[side_bottom]),
                                 d->padding_outside[side_bottom]));
}

int32_t find_page_break(page_query& q, element* el, gool::point origin) {
  if (!el) return 0;
  if (el->get_layout_class() == element::layout_class::text_block && !el->is_document())
    return text_block_find_page_break(q, el, origin);
  return box_find_page_break(q, el, origin);
}

int32_t box_find_page_break(page_query& q, element* el, gool::point origin) {
  layout_data* d = el->layout_record();
  int32_t t = 0, b = 0;
  margin_box_span(el, origin.y, t, b);
  // 1-2: ending at or above the page top, or starting at or below its
  // bottom (bottoms are exclusive).
  if (b <= q.top) return 0;
  if (t >= q.bottom) {
    set_marks(d, 0, 0);
    return 0;
  }
  const break_rules r = rules_of(q.v, el);
  const int32_t height = q.page_height();
  // 3: a break before the box, once the page holds something.
  if (r.before >= 0 && t > q.top && q.placed > 0 && share_below(r.before, height, t - q.top)) {
    q.extend_break(t, b);
    return 0;
  }
  // 4: kept together: a box that would fit a page starts the next one.
  if (r.inside == 100 && b - t <= height && b >= q.bottom && q.placed > 0) {
    q.break_end = std::min(q.break_end, t);
    return 0;
  }
  // 5: wholly on the page.
  if (t >= q.top && b <= q.bottom) {
    if (r.after >= 0 && share_below(r.after, height, b - q.top)) q.break_end = std::min(q.break_end, b);
    q.placed += 1;
    set_marks(d, q.page, q.page);
    return 1 + page_break_children(q, el, origin);
  }
  // 6: crossing the page's edge: its children decide.
  if (d != layout_data::empty_instance() && d->page_marks[0] == 0) d->page_marks[0] = int16_t(q.page);
  const int32_t n = page_break_children(q, el, origin);
  if (n > 0 && d != layout_data::empty_instance()) d->page_marks[1] = int16_t(q.page);
  return n;
}

int32_t page_break_children(page_query& q, element* el, gool::point origin) {
  auto* b = dynamic_cast<block_layout_data*>(el->layout_record());
  if (!b || b->flow.is_empty()) return 0;
  page_depth_scope level;
  if (!level.ok) return 0;
  // The root's own shift is its scroll position, which pages ignore; inner
  // boxes' shifts move their content where it is drawn.
  const gool::point shift = page_depth > 1 ? gool::point(b->content_shift_x, b->content_shift_y) : gool::point();
  tool::array<tool::handle<element>> flow(b->flow);
  int32_t n = 0;
  for (const auto& child : flow) {
    element* c = child.ptr();
    if (is_display_none(q.v, c) || is_out_of_flow(q.v, c)) continue;
    const layout_data* cd = c->layout_record();
    n += find_page_break(q, c, gool::point(origin.x + cd->content_x - shift.x, origin.y + cd->content_y - shift.y));
  }
  return n;
}

namespace {

int32_t content_bottom_of_children(view* v, element* el, int32_t origin_y) {
  auto* b = dynamic_cast<block_layout_data*>(el->layout_record());
  if (!b || b->flow.is_empty()) return 0;
  page_depth_scope level;
  if (!level.ok) return 0;
  // Shifts as the page-break walk takes them: the root's scroll is ignored.
  const int32_t shift = page_depth > 1 ? b->content_shift_y : 0;
  int32_t lowest = 0;
  for (const auto& child : b->flow) {
    element* c = child.ptr();
    if (is_display_none(v, c) || is_out_of_flow(v, c)) continue;
    const layout_data* cd = c->layout_record();
    const int32_t y = layout_add(origin_y, cd->content_y - shift);
    const int32_t border_bottom =
        layout_add(layout_add(y, cd->content_height),
                   layout_add(cd->padding_outside[side_bottom], cd->border[side_bottom]));
    const int32_t border_top = y - layout_add(cd->padding_outside[side_top], cd->border[side_top]);
    const auto* cb = dynamic_cast<const block_layout_data*>(cd);
    const bool has_children = c->get_layout_class() != element::layout_class::text_block && cb && !cb->flow.is_empty();
    // An empty box of no height (a paragraph that only breaks the page)
    // draws nothing.
    if ((!has_children && border_bottom > border_top) || cd->border[side_bottom] > 0)
      lowest = std::max(lowest, border_bottom);
    if (has_children) lowest = std::max(lowest, content_bottom_of_children(v, c, y));
  }
  return lowest;
}

}  // namespace

int32_t page_content_bottom(view* v, element* el) { return el ? content_bottom_of_children(v, el, 0) : 0; }

void reset_page_breaks(view*, element* el) {
  if (!el) return;
  // An explicit stack: the box tree may be deep.
  tool::array<element*> stack;
  stack.push(el);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    layout_data* d = e->layout_record();
    set_marks(d, 0, 0);
    if (auto* t = dynamic_cast<tflow::text_flow*>(d)) {
      for (auto& line : t->lines) line.page_mark = 0;
      continue;
    }
    if (auto* b = dynamic_cast<block_layout_data*>(d))
      for (const auto& c : b->flow) stack.push(c.ptr());
  }
}

}  // namespace html
