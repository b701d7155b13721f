#include "html/layout/block_layout.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "html/dom/block.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "gool/fixed_font.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/image_box.h"
#include "html/layout/svg_drawing.h"
#include "html/layout/positioned_table.h"
#include "html/layout/spring_list.h"
#include "html/layout/table_layout.h"
#include "html/layout/text_block_ops.h"
#include "html/layout/trans_ctx.h"
#include "tool/format.h"

namespace html {

namespace {

std::atomic<int32_t> depth_limit{default_layout_depth_limit};
thread_local element* float_owner = nullptr;
thread_local int32_t depth = 0;
thread_local bool depth_reported = false;

constexpr int32_t unset = layout_data::unset;
constexpr int32_t display_block = 3;
constexpr int32_t display_list_item = 5;
constexpr int32_t display_table = 6;
constexpr int32_t display_table_rows = 8;
constexpr int32_t display_table_row = 9;
constexpr int32_t display_table_cell = 10;
constexpr int32_t view_owned_state = 0x8000000;

// Replaces the view's float owner for a pass; restored on every way out.
struct float_owner_scope {
  element* saved;
  explicit float_owner_scope(element* owner) : saved(float_owner) {
    if (owner) float_owner = owner;
  }
  ~float_owner_scope() { float_owner = saved; }
};

// Counts nesting; past the limit the element is not laid out.
struct depth_scope {
  bool ok;
  depth_scope() : ok(++depth <= depth_limit.load(std::memory_order_relaxed)) {
    if (!ok && !depth_reported) {
      depth_reported = true;
      tool::debug_printf(1, 1, "layout: elements nested deeper than %d are not laid out\n",
                         depth_limit.load(std::memory_order_relaxed));
    }
  }
  ~depth_scope() {
    if (--depth == 0) depth_reported = false;
  }
};

style* style_of(view* v, element* el) { return el->used_style_of(v); }

int32_t value_or_zero(int32_t v) { return v == unset ? 0 : layout_value(v); }

block_layout_data* block_record(element* el) {
  return dynamic_cast<block_layout_data*>(el->layout_record());
}
text_block_data* text_record(element* el) { return dynamic_cast<text_block_data*>(el->layout_record()); }

bool is_keyword(const length_spec& l, int32_t k) { return l.unit == LU_KEYWORD && l.value == k; }
bool is_auto_keyword(const length_spec& l) { return is_keyword(l, LK_AUTO); }
// A length that converts to pixels: set, not `*` and not a keyword.
bool is_plain_length(const length_spec& l) { return l.is_set() && l.unit != LU_FLEX && l.unit != LU_KEYWORD; }

int32_t position_of(style* s) { return s ? effective(s->box.position) : 0; }
int32_t flow_of(style* s) { return s ? effective(s->box.flow) : 0; }


bool is_zero_length(const length_spec& l) { return l.is_empty() || (l.value == 0 && l.unit != LU_KEYWORD); }

// The outer borders and paddings of both horizontal sides (no margins).
int32_t outer_box_width(const layout_data* d) {
  return d->border[side_left] + d->border[side_right] + d->padding_outside[side_left] + d->padding_outside[side_right];
}

}  // namespace

int32_t inner_width_extras(const layout_data* d) {
  return d->inner_border[side_left] + d->inner_border[side_right] + d->padding_inside[side_left] +
         d->padding_inside[side_right];
}
int32_t inner_height_extras(const layout_data* d) {
  return d->inner_border[side_top] + d->inner_border[side_bottom] + d->padding_inside[side_top] +
         d->padding_inside[side_bottom];
}

void set_layout_depth_limit(int32_t limit) { depth_limit.store(std::max(limit, 1), std::memory_order_relaxed); }
int32_t layout_depth_limit() { return depth_limit.load(std::memory_order_relaxed); }

element* current_float_owner() { return float_owner; }

bool is_anonymous_text_block(const element* el) {
  return el && el->tag_id() == TAG_TEXT && (el->flags & EF_MANAGED_CHILDREN);
}

int32_t display_of(view* v, element* el) {
  if (is_anonymous_text_block(el)) return display_block;
  style* s = style_of(v, el);
  if (!s || s->box.is_display_none()) return display_none;
  return s->box.display;
}

bool is_display_none(view* v, element* el) { return display_of(v, el) == display_none; }

int32_t float_side(view* v, element* el) {
  style* s = style_of(v, el);
  return s && !is_anonymous_text_block(el) ? s->float_value() : 0;
}

bool is_out_of_flow(view* v, element* el) { return el->is_out_of_flow(v); }

int32_t collapse_margins(int32_t a, int32_t b) {
  a = layout_value(a);
  b = layout_value(b);
  int32_t positive = std::max({a, b, 0});
  int32_t negative = std::min({a, b, 0});
  return positive + negative;
}

// ---------------------------------------------------------------------------
// Set-up

namespace {

bool is_inline_level_display(int32_t d) {
  return d == display_inline || d == display_inline_block || d == display_inline_table;
}

void make_text_block(element* el, tool::array<tool::handle<node>> run) {
  if (el->get_layout_class() == element::layout_class::text_block) {
    // Converting a text block again keeps its record; what it measured
    // may be stale (styles, text), so it measures afresh.
    if (text_block_data* kept = text_record(el)) {
      kept->run = std::move(run);
      kept->reset();
      return;
    }
  }
  if (!el->is_document()) el->retype(element::layout_class::text_block);
  tool::handle<text_block_data> d(new text_block_data());
  d->run = std::move(run);
  el->set_layout_record(d.ptr());
}

// Turns the element into the class of `flow` with a fresh, empty record.
block_layout_data* make_layout(element* el, int32_t flow) {
  using lc = element::layout_class;
  if (!el->is_document()) {
    lc to = lc::block;
    switch (flow) {
      case 1: to = lc::block_vertical; break;
      case 2: to = lc::horizontal; break;
      case 3: to = lc::horizontal_wrap; break;
      case 4: to = lc::vertical_wrap; break;
      case 5: to = lc::grid; break;
      case 7: to = lc::table; break;
      case 8: to = lc::table_fixed; break;
      case 9: to = lc::stack; break;
      case 11: to = lc::table_row; break;
      case 12: to = lc::table_body; break;
      case 13: to = lc::columns; break;
      case 14: to = lc::null_layout; break;
      case 15: to = lc::image; break;
      case 16: to = lc::svg; break;
      case 17: to = lc::svg_element; break;
      default: break;
    }
    el->retype(to);
  }
  block_layout_data* d = block_record(el);
  if (!d) {
    d = new block_layout_data();
    el->set_layout_record(d);
  } else {
    d->reset();
  }
  el->flags |= EF_LAYOUT_VALID;
  return d;
}

void append_wrapped_run(view* v, element* el, block_layout_data* d, tool::array<tool::handle<node>> run) {
  tool::handle<element> wrapper = element::create(TAG_TEXT);
  wrapper->flags |= EF_MANAGED_CHILDREN | EF_LAYOUT_VALID;
  wrapper->set_index(-2);
  make_text_block(wrapper.ptr(), std::move(run));
  d->append_flow_child(v, el, wrapper.ptr());
}

bool parent_is_table(view* v, element* el) {
  element* p = el->parent_element();
  if (!p) return false;
  style* s = style_of(v, p);
  if (!s) return false;
  int32_t f = flow_of(s);
  return s->box.display == display_table || s->box.display == display_inline_table || f == 7 || f == 8;
}

}  // namespace

namespace {

// A node that puts text or an in-line box on a line (not a float).
bool is_line_content(view* v, node* n) {
  if (!n->is_element()) return !n->is_blank() && !n->is_comment();
  auto* e = static_cast<element*>(n);
  const int32_t d = display_of(v, e);
  if (!is_inline_level_display(d) || float_side(v, e) || is_out_of_flow(v, e)) return false;
  // An empty generated inline (`content: ""`) puts nothing on a line.
  if (d == display_inline && (e->tag_id() == TAG_BEFORE || e->tag_id() == TAG_AFTER)) {
    // Its `content` text stands in for children.
    if (e->content && e->content->content) return true;
    tool::array<tool::handle<node>> inside;
    e->nodes_with_generated(inside);
    return !inside.is_empty();
  }
  return true;
}

// Line content follows `from` before the next node that ends the run:
// floats, blanks and hidden elements in between do not count. The answer
// holds for every start up to where the look stopped; `scan` keeps it, so
// a long row of floats is looked over once.
bool line_content_follows(view* v, const tool::array<tool::handle<node>>& nodes, int32_t from,
                          inline_run_scan* scan) {
  if (scan && from >= scan->from && from <= scan->until) return scan->found;
  int32_t i = from;
  bool found = false;
  for (; i < nodes.length(); ++i) {
    node* n = nodes[i].ptr();
    if (is_line_content(v, n)) {
      found = true;
      break;
    }
    if (!n->is_element()) continue;
    auto* e = static_cast<element*>(n);
    if (display_of(v, e) == display_none) continue;
    if (!float_side(v, e) || is_out_of_flow(v, e)) break;
  }
  if (scan) *scan = inline_run_scan{from, i, found};
  return found;
}

}  // namespace

tool::array<tool::handle<node>> take_inline_run(view* v, element* parent, const tool::array<tool::handle<node>>& nodes,
                                                int32_t& pos, int32_t flow, inline_run_scan* scan) {
  tool::array<tool::handle<node>> run;
  bool has_content = false;
  while (pos < nodes.length()) {
    node* n = nodes[pos].ptr();
    if (n->is_element()) {
      element* e = static_cast<element*>(n);
      int32_t d = display_of(v, e);
      bool takes = d == display_none;
      if (!takes && (flow == 0 || flow == 10)) {
        // Positioned inline elements lay out as blocks. A float stays in a
        // run with text beside it, where the text flow places it; floats
        // between blocks lay out as blocks.
        takes = is_line_content(v, e) || (float_side(v, e) && !is_out_of_flow(v, e) &&
                                          (has_content || line_content_follows(v, nodes, pos + 1, scan)));
      }
      if (!takes) break;
    }
    if (!has_content && is_line_content(v, n)) has_content = true;
    run.push(nodes[pos]);
    ++pos;
  }
  if (run.length() >= 2 && run[0]->is_blank()) {
    style* s = parent ? style_of(v, parent) : nullptr;
    if (!s || s->character.collapses_white_space()) run.remove(0);
  }
  return run;
}

bool run_is_ignorable(view* v, const tool::array<tool::handle<node>>& run) {
  for (const auto& n : run) {
    if (n->is_element()) {
      if (!is_display_none(v, static_cast<element*>(n.ptr()))) return false;
    } else if (!n->is_blank() && !n->is_comment()) {
      return false;
    }
  }
  return true;
}

int32_t update_layout(view* v, element* el) {
  if (!el || is_anonymous_text_block(el)) return 0;
  style* s = style_of(v, el);
  if (!s) return 0;
  const bool view_owned = el->state.has_low(view_owned_state);
  int32_t display = el->is_document() ? display_block : s->box.display;
  if (!el->is_document() && s->box.is_display_none()) {
    if (!view_owned && !el->has_runtime_size()) return 0;
    display = display_block;
  } else if (display == display_inline) {
    element* parent = el->parent_element();
    if (is_style_pseudo(el))
      display = display_block;  // a box over its owner, never in a line
    else if (float_side(v, el) || is_out_of_flow(v, el))
      display = display_inline_block;
    else if ((parent && flow_of(style_of(v, parent))) || view_owned)
      display = display_block;
    else
      return 0;
  } else if (display == display_contents) {
    return 0;
  }
  int32_t f = flow_of(s);
  if (el->flags & EF_IN_LAYOUT_SETUP) return f;
  tool::handle<element> keep(el);
  el->flags |= EF_IN_LAYOUT_SETUP;
  struct guard {
    element* el;
    ~guard() { el->flags = (el->flags & ~EF_IN_LAYOUT_SETUP) | EF_LAYOUT_VALID; }
  } clear_guard{el};

  // The display picks table classes under a default flow.
  if (f == 0) {
    if (display == display_table || display == display_inline_table) {
      f = el->attributes.contains(attribute_id("fixedlayout")) ? 8 : 7;
    } else if (display == display_table_rows) {
      f = parent_is_table(v, el) ? 12 : 1;
    } else if (display == display_table_row) {
      element* p = el->parent_element();
      f = p && (parent_is_table(v, el) || display_of(v, p) == display_table_rows) ? 11 : 1;
    }
  } else if (f == 11 && !parent_is_table(v, el) && !(el->parent_element() && display_of(v, el->parent_element()) == display_table_rows)) {
    f = 1;
  }
  // Rows have no flow of their own; a row group builds its grid; a table
  // gets the record that keeps its columns.
  if (f == 11) {
    setup_table_row(el);
    return f;
  }
  if (f == 12) {
    build_table_body(v, el);
    return f;
  }
  if (f == 7 || f == 8) setup_table(el, f == 8);
  if (f == 15) setup_image_box(el);

  tool::array<tool::handle<node>> nodes;
  el->collect_layout_children(v, nodes);
  int32_t pos = 0;
  inline_run_scan scan;
  tool::array<tool::handle<node>> run = take_inline_run(v, el, nodes, pos, f, &scan);
  const int32_t run_flow = f;
  // Elements made as blocks (documents among them) keep a block record: a
  // document always stacks its children.
  const bool block_object = dynamic_cast<block*>(el) != nullptr;
  if (block_object && (f == 0 || f == 10)) f = el->is_document() ? 1 : 0;
  if (block_object && pos >= nodes.length() && !run.is_empty() && f == 0) {
    block_layout_data* d = make_layout(el, 0);
    if (!run_is_ignorable(v, run)) append_wrapped_run(v, el, d, std::move(run));
    el->layout_record()->measured = 1;
    d->flags |= layout_data::flow_built;
    return f;
  }

  if (f == 10) {
    while (pos < nodes.length()) run.push(nodes[pos++]);
    make_text_block(el, std::move(run));
  } else if (pos < nodes.length()) {
    block_layout_data* d = make_layout(el, f);
    bool first = true;
    while (pos < nodes.length() || !run.is_empty()) {
      if (!first || run.is_empty()) {
        if (run.is_empty()) {
          node* n = nodes[pos++].ptr();
          if (n->is_element() && !is_display_none(v, static_cast<element*>(n)))
            d->append_flow_child(v, el, static_cast<element*>(n));
        }
      }
      first = false;
      if (!run.is_empty()) {
        if (run_is_ignorable(v, run)) {
        } else if (run.length() == 1 && run[0]->is_element() &&
                   display_of(v, static_cast<element*>(run[0].ptr())) == display_inline_block) {
          d->append_flow_child(v, el, static_cast<element*>(run[0].ptr()));
        } else {
          append_wrapped_run(v, el, d, std::move(run));
        }
        run = tool::array<tool::handle<node>>();
      }
      if (pos < nodes.length()) run = take_inline_run(v, el, nodes, pos, run_flow, &scan);
      if (run.is_empty() && pos >= nodes.length()) break;
    }
  } else if (f == 0) {
    if (!run.is_empty())
      make_text_block(el, std::move(run));
    else
      make_layout(el, 0);
  } else {
    block_layout_data* d = make_layout(el, f);
    if (!run_is_ignorable(v, run)) append_wrapped_run(v, el, d, std::move(run));
  }
  el->layout_record()->measured = 1;
  if (block_layout_data* d = block_record(el)) d->flags |= layout_data::flow_built;
  if (f == 15) load_image_box(v, el);
  return f;
}

bool is_style_pseudo(const element* el) {
  const int32_t tag = el->tag_id();
  return (tag == TAG_MARKER && !(el->flags & marker_flag)) || tag == TAG_SHADE;
}

namespace {

// A style-made ::marker or ::shade (a list item's marker is laid out by its
// item's text): laid over its owner's padding box. Unset or auto sizes fill
// that box; n* takes that share of it (a progress bar's fill); other
// lengths resolve against it. Redone on every request: the owner's size and
// the variables its sizes read change without telling the pseudo-element.

void layout_pseudo_element(view* v, element* el) {
  element* owner = el->owner_element();
  if (!owner) owner = el->parent_element();
  if (!owner) return;
  layout_data* od = owner->layout_record();
  layout_data* d = el->layout_record();
  const style* s = style_of(v, el);
  if (od == layout_data::empty_instance() || d == layout_data::empty_instance() || !s) return;
  const int32_t bw = std::max(0, od->content_width + od->padding_outside[side_left] + od->padding_outside[side_right]);
  const int32_t bh = std::max(0, od->content_height + od->padding_outside[side_top] + od->padding_outside[side_bottom]);
  box_metrics hm, vm;
  compute_h_metrics(v, el, hm, bw, bh);
  compute_v_metrics(v, el, vm, bw, bh);
  const int32_t extra_w = layout_add(layout_value(d->margin[side_left]) + layout_value(d->margin[side_right]),
                                     outer_box_width(d) + inner_width_extras(d));
  const int32_t extra_h = layout_add(layout_value(d->margin[side_top]) + layout_value(d->margin[side_bottom]),
                                     d->border[side_top] + d->border[side_bottom] + d->padding_outside[side_top] +
                                         d->padding_outside[side_bottom] + inner_height_extras(d));
  auto size = [&](const length_spec& l, int32_t room, bool horizontal) {
    room = std::max(0, room);
    if (!l.is_set() || l.unit == LU_KEYWORD) return room;
    if (l.unit == LU_FLEX) return int32_t(std::clamp<int64_t>(int64_t(room) * std::max(0, l.value) / 1000, 0, room));
    return std::max(0, length_pixels(v, el, l, bw, bh, horizontal));
  };
  const int32_t w = size(s->box.width, bw - extra_w, true);
  (void)layout_at_width(v, el, w);
  d->content_width = w;
  d->content_height = size(s->box.height, bh - extra_h, false);
  d->content_x = layout_add(-od->padding_outside[side_left], layout_value(d->margin[side_left]) + d->border[side_left] +
                                                            d->padding_outside[side_left] + d->inner_border[side_left] +
                                                            d->padding_inside[side_left]);
  d->content_y = layout_add(-od->padding_outside[side_top], layout_value(d->margin[side_top]) + d->border[side_top] +
                                                           d->padding_outside[side_top] + d->inner_border[side_top] +
                                                           d->padding_inside[side_top]);
}

}  // namespace

void ensure_layout(view* v, element* el) {
  if (!el) return;
  if (is_style_pseudo(el)) {
    if (el->layout_record() == layout_data::empty_instance()) update_layout(v, el);
    layout_pseudo_element(v, el);
    return;
  }
  if (is_anonymous_text_block(el)) return;
  if ((el->flags & EF_LAYOUT_VALID) && el->layout_record() != layout_data::empty_instance()) return;
  update_layout(v, el);
}

// ---------------------------------------------------------------------------
// Box queries

bool is_formatting_root(view* v, element* el) {
  if (el->is_document() || el->tag_id() == TAG_BODY) return true;
  if (!el->layout_parent()) return true;
  if (el->state.has_low(view_owned_state)) return true;
  if (float_side(v, el)) return true;
  style* s = style_of(v, el);
  if (!s) return false;
  if (position_of(s) > position_relative) return true;
  if (s->box.display == display_table_cell || s->box.display == display_inline_block) return true;
  int32_t o;
  s->box.overflow_max(o);
  return o != style_unset && o > overflow_visible;
}

element* float_context_owner(view* v, element* el) {
  for (element* e = el; e; e = e->layout_parent())
    if (is_formatting_root(v, e)) return e;
  return el;
}

int32_t outer_extra_width(const element* el) {
  const layout_data* d = el->layout_record();
  return layout_add(layout_add(d->margin[side_left], d->margin[side_right]), outer_box_width(d));
}

int32_t outer_extra_height(const element* el) {
  const layout_data* d = el->layout_record();
  return layout_add(layout_add(d->margin[side_top], d->margin[side_bottom]),
                    d->border[side_top] + d->border[side_bottom] + d->padding_outside[side_top] +
                        d->padding_outside[side_bottom]);
}

element* nearest_sized_block(view* v, element* el) {
  (void)v;
  element* top = el;
  for (element* e = el; e; e = e->layout_parent()) {
    top = e;
    if (e->state.has_low(view_owned_state)) return e;
    const layout_data* d = e->layout_record();
    if (e->has_own_layout() && d != layout_data::empty_instance() && (e->flags & EF_LAYOUT_VALID) &&
        layout_value(d->content_width) > 0 && layout_value(d->content_height) > 0)
      return e;
  }
  return top;
}

element* nearest_formatting_container(view* v, element* el) {
  for (element* e = el; e; e = e->layout_parent()) {
    if (e->is_document() || e->tag_id() == TAG_BODY) return e;
    if (e->state.has_low(view_owned_state) || float_side(v, e)) return e;
    style* s = style_of(v, e);
    if (!s || is_anonymous_text_block(e)) continue;
    if (s->box.display == display_table_cell) return e;
    int32_t o;
    s->box.overflow_max(o);
    if (o != style_unset && o > overflow_visible) return e;
  }
  return nullptr;
}

element* enclosing_cell(view* v, element* el) {
  for (element* e = el; e; e = e->parent_element()) {
    style* s = style_of(v, e);
    if (s && !is_anonymous_text_block(e) && s->box.display == display_table_cell) return e;
  }
  return nullptr;
}

int32_t first_text_baseline(view* v, const tool::array<tool::handle<element>>& flow) {
  for (const auto& h : flow) {
    element* c = h.ptr();
    if (!c || !c->is_text_block() || is_display_none(v, c)) continue;
    if (!is_anonymous_text_block(c)) {
      style* cs = style_of(v, c);
      if (cs && (position_of(cs) > position_relative || element::float_code(*cs) != 0)) continue;
    }
    const int32_t b = c->layout_record()->baseline;
    return b == unset ? unset : layout_add(c->layout_record()->content_y, b);
  }
  return unset;
}

float baseline(view* v, element* el) {
  const layout_data* d = el->layout_record();
  const int32_t lead = d->padding_outside[side_top] + d->border[side_top] + layout_value(d->margin[side_top]);
  // A block that scrolls vertically stands on its bottom edge.
  if (!el->is_text_block() && dynamic_cast<const block_layout_data*>(d)) {
    const style* s = el->used_style_of(v);
    if (s && !s->is_null() && effective(s->box.overflow_y) > 0)
      return float(layout_add(lead, layout_value(d->content_height)));
  }
  int32_t b = d->baseline;
  if (b == unset) b = stand_in_ascent;  // FIXME: the font's ascent once text measures glyphs
  return float(layout_value(b) + lead);
}

// ---------------------------------------------------------------------------
// Text blocks: the text flow measures, breaks and places the lines.

tool::handle<element> make_marker(view* v, element* list_item, tool::wchars marker_text) {
  tool::handle<element> marker = element::create(TAG_MARKER);
  if (marker_text.size() > 0) marker->append_child(text::create(marker_text).ptr(), nullptr);
  marker->set_parent(list_item, -1);
  marker->set_owner(list_item);
  marker->flags |= marker_flag;
  tool::array<tool::handle<node>> run;
  for (const auto& c : marker->children) run.push(c);
  make_text_block(marker.ptr(), std::move(run));
  if (text_block_data* d = text_record(marker.ptr())) d->ensure_text(v, marker.ptr());
  return marker;
}

node* first_inline_node(element* block) {
  if (!block) return nullptr;
  if (const text_block_data* d = text_record(block)) return d->runs.is_empty() ? nullptr : d->runs[0].source.ptr();
  return block->children.is_empty() ? nullptr : block->children[0].ptr();
}

node* last_inline_node(element* block) {
  if (!block) return nullptr;
  if (const text_block_data* d = text_record(block)) return d->runs.is_empty() ? nullptr : d->runs.last().source.ptr();
  return block->children.is_empty() ? nullptr : block->children.last().ptr();
}

void text_block_data::ensure_text(view* v, element* block) {
  if (text_built && !text.is_empty()) return;
  build(v, block, run.as_slice());
  text_built = true;
}

void text_block_data::reset() {
  text_flow::reset();
  if (!in_layout && !busy) text_built = false;
}

void text_block_data::drop_intrinsics() {
  text_flow::drop_intrinsics();
  // The run's text or styles may have changed: measure it afresh.
  if (!in_layout && !busy) text_built = false;
}

// The flow places lines inside the inner border and padding; the caret
// queries answer in content coordinates, which start after them.
namespace {
gool::point flow_origin(const layout_data* d) {
  return gool::point(d->inner_border[side_left] + d->padding_inside[side_left],
                     d->inner_border[side_top] + d->padding_inside[side_top]);
}
}  // namespace

bool text_block_data::caret_rect(view* v, const element& block, const bookmark& bm, gool::rect& out) const {
  if (!text_built || busy || (block.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  const int32_t index = char_index_of(bm, true);
  if (index < 0) return false;
  tflow::flow_pos pos;
  locate(pos, index);
  tflow::caret_info c;
  auto* self = const_cast<text_block_data*>(this);  // the hit walk marks the flow busy
  if (!self->caret_metrics(v, glyph_index(pos), c)) return false;
  const gool::point o = flow_origin(this);
  const int32_t x = int32_t(std::floor(c.caret_x)) - o.x;
  out = gool::rect(x, c.glyph_top - o.y, x + 1, std::max(c.glyph_top + 1, c.glyph_bottom) - o.y);
  return true;
}

bool text_block_data::position_at(view* v, element& block, gool::point p, bookmark& out) const {
  if (!text_built || busy || (block.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  const gool::point o = flow_origin(this);
  bool after = false;
  auto* self = const_cast<text_block_data*>(this);
  gool::point local;
  if (element* box = self->box_at_point(v, float(p.x + o.x), p.y + o.y, local)) {
    // An atomic box or an inline-block is one caret stop: before it left
    // of its middle, after it right of it. Other boxes answer themselves.
    const style* bs = box->used_style_of(v);
    if (box->is_atomic() || (bs && bs->box.display == display_inline_block)) {
      out = local.x < layout_value(box->layout_record()->content_width) / 2 ? box->start_position()
                                                                             : box->end_position();
      return out.valid();
    }
    bookmark inner;
    if (box->layout_record()->position_at(v, *box, local, inner) && inner.valid()) {
      out = inner;
      return true;
    }
  }
  int32_t index = self->char_at_point(float(p.x + o.x), p.y + o.y, after);
  if (index < 0) return false;
  if (after) next_char_index(index);
  bookmark bm = bookmark_of_char(index, after);
  if (!bm.valid()) return false;
  out = bm;
  return true;
}

element* text_block_data::inline_element_at(view* v, element&, gool::point p) {
  if (!text_built || busy || in_layout) return nullptr;
  const gool::point o = flow_origin(this);
  return element_at_point(v, float(p.x + o.x), p.y + o.y);
}

bool text_block_data::contains_bookmark(const bookmark& bm) const {
  if (!text_built || text.is_empty()) return true;
  if (!text_flow::contains_bookmark(bm)) return false;
  if (bm.after) return true;
  const int32_t index = char_index_of(bm, false);
  return index <= 0 || cluster_of_char(index - 1) != cluster_of_char(index);
}

bool text_block_data::line_metrics(view*, const element& block, bool last, int32_t& top, int32_t& bottom,
                                   int32_t& baseline) const {
  if (lines.is_empty() || (block.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  const tflow::line_box& line = last ? lines[lines.length() - 1] : lines[0];
  const int32_t y = flow_origin(this).y;
  top = line.top - y;
  bottom = line.top + line.height - y;
  baseline = line.top + line.baseline - y;
  return true;
}

namespace {

void text_intrinsic_widths(view* v, element* el) {
  text_block_data* d = text_record(el);
  if (!d || (el->flags & EF_HIDDEN_FROM_LAYOUT)) return;
  d->ensure_text(v, el);
  int32_t min_width = 0, max_width = 0;
  d->intrinsic_widths(v, el, min_width, max_width);
  int32_t e = inner_width_extras(d);
  d->min_content_width = layout_add(layout_value(min_width), e);
  d->max_content_width = layout_add(layout_value(max_width), e);
}

// Where the lines of a text block may lie beside the floats of its
// formatting root. Lines work in the block's flow coordinates (its content
// origin); the float context in its owner's.
class float_line_spans : public tflow::line_spans {
 public:
  float_line_spans(view* v, element* block, element* owner, int32_t left, int32_t right)
      : v_(v), block_(block), owner_(owner), left_(left), right_(right) {
    if (owner_ != block_) position_in(block_, owner_, ox_, oy_);
    context_ = floats_ctx::of(owner_, false);
  }
  span free_span_at(int32_t y) override {
    if (!reaches(y)) return {left_, right_};
    const html::span s = context_->free_span(v_, layout_add(y, oy_), layout_add(y, oy_), block_);
    span out{std::max(left_, s.left - ox_), std::min(right_, s.right - ox_)};
    if (out.right < out.left) out.right = out.left;
    if (out.left != left_ || out.right != right_) touched_ = true;
    return out;
  }
  int32_t find_y_for_width(int32_t width, int32_t y) override {
    if (!reaches(y)) return y;
    // The context measures the block's whole content box.
    const int32_t box = layout_add(width, left_ + (layout_value(block_->layout_record()->content_width) - right_));
    const int32_t at = layout_add(y, oy_);
    const int32_t found = std::max(y, context_->find_y_for_width(v_, box, block_, at, at) - oy_);
    if (found != y) touched_ = true;
    return found;
  }
  void place_float(view* v, element* el, int32_t side, int32_t y) override {
    if (!context_) context_ = floats_ctx::of(owner_, true);
    if (!context_) return;
    placed_ = true;
    if (side == 1)
      context_->place_left(v, layout_add(y, oy_), el);
    else
      context_->place_right(v, layout_add(y, oy_), el);
  }
  // Floats shaped the lines: the height holds only at this position.
  bool beside_floats() const { return placed_ || touched_; }
  // Some float reaches down to the block's line at y.
  bool reaches(int32_t y) const {
    return context_ && !context_->is_empty() && layout_add(y, oy_) < context_->lowest_bottom();
  }

 private:
  view* v_;
  element* block_;
  element* owner_;
  floats_ctx* context_ = nullptr;
  int32_t left_, right_;
  int32_t ox_ = 0, oy_ = 0;
  bool placed_ = false;
  bool touched_ = false;
};

int32_t text_layout_at_width(view* v, element* el, int32_t width) {
  text_block_data* d = text_record(el);
  // Asked again while its lines are being laid out: the lines stay as they
  // are. A block hidden from layout keeps what it had.
  if (!d || d->in_layout || (el->flags & EF_HIDDEN_FROM_LAYOUT)) return 0;
  int32_t given = d->content_width;
  d->content_width = width;
  const int32_t given_cw = std::max(0, layout_value(width) - inner_width_extras(d));
  int32_t cw = text_block_line_room(v, el, given_cw);
  // A root of its own keeps the floats of its text; else they go to the
  // enclosing root's context.
  const bool own_root = is_formatting_root(v, el);
  element* owner = own_root ? el : current_float_owner();
  if (!owner) owner = float_context_owner(v, el);
  floats_ctx* context = floats_ctx::of(owner, false);
  bool floats_near = false;
  if (context && !context->is_empty() && !own_root) {
    int32_t ox = 0, oy = 0;
    position_in(el, owner, ox, oy);
    floats_near = oy < context->lowest_bottom();
  }
  if (d->min_content_width != unset && d->height_for_last_width != unset && d->last_size.width == cw &&
      given == width && d->text_built && !d->beside_floats && !floats_near)
    return value_or_zero(d->height_for_last_width);
  if (d->min_content_width == unset || d->max_content_width == unset || !d->text_built) {
    text_intrinsic_widths(v, el);
    cw = text_block_line_room(v, el, given_cw);
  }
  if (own_root && context) context->reset();
  float_owner_scope owner_scope(own_root ? el : nullptr);
  // Lines span the box inside its outer border and padding: the flow
  // places them between the inner border and padding itself.
  const int32_t flow_width = layout_add(cw, inner_width_extras(d));
  float_line_spans spans(v, el, owner, d->inner_border[side_left] + d->padding_inside[side_left],
                         flow_width - d->padding_inside[side_right] - d->inner_border[side_right]);
  int32_t h = layout_value(d->layout_lines(v, el, flow_width, &spans));
  d->beside_floats = spans.beside_floats();
  if (d->lines.is_empty()) h = layout_add(h, inner_height_extras(d));
  if (floats_ctx* own = own_root ? floats_ctx::of(el, false) : nullptr; own && !own->is_empty())
    h = std::max(h, own->clearance(v, el, true));
  d->baseline = d->lines.is_empty() ? unset : d->lines[0].top + d->lines[0].baseline;
  d->last_size = {cw, 0};
  d->height_for_last_width = h;
  d->laid_out_height = h;
  d->content_height = h;
  return h;
}

}  // namespace

// ---------------------------------------------------------------------------
// Intrinsic widths and sizes

namespace {
void horizontal_intrinsic_widths(view* v, element* el);
}  // namespace

void compute_intrinsic_widths(view* v, element* el) {
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return;
  if (!el->is_document() && el->layout_kind() == 2) {
    horizontal_intrinsic_widths(v, el);
    return;
  }
  if (d->min_content_width != unset && d->max_content_width != unset) return;
  if (!el->is_document() && el->layout_kind() == 12) {
    table_body_intrinsic_widths(v, el);
    return;
  }
  if (!el->is_document() && el->layout_kind() == 11) {
    d->min_content_width = d->max_content_width = 0;
    return;
  }
  if (!el->is_document() && el->layout_kind() == 15) {
    image_box_intrinsic_widths(v, el);
    if (d->min_content_width != unset) return;
  }
  if (el->get_layout_class() == element::layout_class::text_block && !el->is_document()) {
    text_intrinsic_widths(v, el);
    return;
  }
  depth_scope level;
  block_layout_data* b = block_record(el);
  if (!level.ok || !b) {
    d->min_content_width = d->max_content_width = 0;
    return;
  }
  d->height_for_last_width = d->laid_out_height = unset;
  float_owner_scope owner(is_formatting_root(v, el) ? el : nullptr);
  int32_t min = 0, max = 0;
  // Floats in a row stand side by side given room: their max-content widths
  // add up until a block in the flow or a float that clears starts a new row.
  int32_t float_row = 0;
  tool::array<tool::handle<element>> flow(b->flow);
  for (const auto& child : flow) {
    element* c = child.ptr();
    ensure_layout(v, c);
    if (is_display_none(v, c)) continue;
    box_metrics m;
    compute_h_metrics(v, c, m, 0, 0);
    if (is_out_of_flow(v, c)) continue;
    int32_t ow = outer_extra_width(c);
    min = std::max(min, layout_add(ow, used_width(v, c, 0)));
    int32_t preferred = specified_width(v, c, 0);
    if (preferred == unset) preferred = max_content_width(v, c);
    preferred = layout_add(ow, preferred);
    if (float_side(v, c)) {
      const style* cs = style_of(v, c);
      if (cs && effective(cs->box.clear) != 0) float_row = 0;
      float_row = layout_add(float_row, preferred);
      preferred = float_row;
    } else {
      float_row = 0;
    }
    max = std::max(max, preferred);
  }
  if (floats_ctx* fc = floats_ctx::of(el, false)) {
    min = std::max(min, fc->min_width(v));
    max = std::max(max, fc->max_width(v));
  }
  max = std::max(max, min);
  int32_t e = 0;
  if (style* s = style_of(v, el); s && (s->box.box_sizing_x() != box_sizing_content ||
                                        s->box.box_sizing_y() != box_sizing_content)) {
    e = inner_width_extras(d);
  }
  d->min_content_width = layout_add(min, e);
  d->max_content_width = layout_add(max, e);
  if (el->is_table()) table_intrinsic_widths(v, el);
}

int32_t min_content_width(view* v, element* el) {
  ensure_layout(v, el);
  compute_intrinsic_widths(v, el);
  return value_or_zero(el->layout_record()->min_content_width);
}

int32_t max_content_width(view* v, element* el) {
  ensure_layout(v, el);
  compute_intrinsic_widths(v, el);
  return value_or_zero(el->layout_record()->max_content_width);
}

int32_t specified_width(view* v, element* el, int32_t container_width) {
  if (const int32_t runtime = el->rare().runtime_width; runtime != unset) return runtime;
  style* s = style_of(v, el);
  if (!s || is_anonymous_text_block(el)) return unset;
  const length_spec& w = s->box.width;
  if (is_keyword(w, LK_MIN_CONTENT)) return min_content_width(v, el);
  if (is_keyword(w, LK_MAX_CONTENT)) return max_content_width(v, el);
  if (!is_plain_length(w)) return unset;
  // A border-box width never leaves less than its own borders and paddings.
  return std::max(length_pixels(v, el, w, container_width, 0), inner_width_extras(el->layout_record()));
}

int32_t specified_height(view* v, element* el, int32_t base_width, int32_t base_height) {
  if (const int32_t runtime = el->rare().runtime_height; runtime != unset) return runtime;
  style* s = style_of(v, el);
  if (!s || is_anonymous_text_block(el)) return unset;
  const length_spec& h = s->box.height;
  int32_t px = unset;
  if (is_auto_keyword(h)) {
    px = behavior_intrinsic_height(v, el, value_or_zero(el->layout_record()->content_width));
    if (px == unset) return unset;
  } else if (!is_plain_length(h)) {
    return unset;
  } else {
    px = length_pixels(v, el, h, base_width, base_height, false);
  }
  if (is_plain_length(s->box.max_height))
    px = std::min(px, length_pixels(v, el, s->box.max_height, base_width, base_height, false));
  return px;
}

int32_t used_width(view* v, element* el, int32_t container_width, auto_width_rule rule) {
  if (const int32_t runtime = el->rare().runtime_width; runtime != unset) return runtime;
  style* s = style_of(v, el);
  int32_t w = specified_width(v, el, container_width);
  if (w == unset && s && !is_anonymous_text_block(el) && is_auto_keyword(s->box.width))
    w = behavior_intrinsic_width(v, el);
  if (const int32_t laid = el->layout_record()->content_width;
      w == unset && rule == auto_width_rule::laid_out && laid != unset && laid != layout_data::unset_zero)
    w = laid;
  if (w == unset) w = min_content_width(v, el);
  if (s && !is_anonymous_text_block(el)) {
    if (is_plain_length(s->box.max_width))
      w = std::min(w, length_pixels(v, el, s->box.max_width, container_width, 0));
    if (is_plain_length(s->box.min_width))
      w = std::max(w, length_pixels(v, el, s->box.min_width, container_width, 0));
  }
  return w;
}

int32_t containing_width(view* v, element* el) {
  // Walks up while widths depend on the parent; percentages apply on the
  // way back down.
  tool::array<element*> chain;
  int32_t base = 0;
  for (element* e = el; e; e = e->layout_parent()) {
    layout_data* d = e->layout_record();
    element* parent = e->layout_parent();
    if (!parent) {
      base = value_or_zero(d->content_width);
      break;
    }
    e->flags2 |= EF2_WIDTH_BASE;
    style* s = style_of(v, e);
    const length_spec w = s && !is_anonymous_text_block(e) ? s->box.width : length_spec();
    if (w.is_empty() || w.unit == LU_FLEX || w.unit == LU_WIDTH_PERCENT || w.unit == LU_HEIGHT_PERCENT ||
        w.unit == LU_KEYWORD) {
      if (d->content_width != unset && d->min_content_width != unset && s && s->box.has_overflow_clip()) {
        base = value_or_zero(d->content_width);
        break;
      }
      chain.push(e);
      continue;
    }
    if (w.unit == LU_PERCENT) {
      chain.push(e);
      continue;
    }
    base = length_pixels(v, e, w, 0, 0);
    break;
  }
  for (int32_t i = chain.length() - 1; i >= 0; --i) {
    element* e = chain[i];
    style* s = style_of(v, e);
    if (!s || is_anonymous_text_block(e)) continue;
    if (s->box.width.unit == LU_PERCENT) base = length_pixels(v, e, s->box.width, base, 0);
    if (is_plain_length(s->box.min_width)) base = std::max(base, length_pixels(v, e, s->box.min_width, base, 0));
    if (is_plain_length(s->box.max_width)) base = std::min(base, length_pixels(v, e, s->box.max_width, base, 0));
  }
  return base;
}

int32_t shrink_width(view* v, element* el, int32_t base) {
  style* s = style_of(v, el);
  int32_t minc = min_content_width(v, el);
  int32_t maxc = max_content_width(v, el);
  element* parent = el->layout_parent();
  int32_t containing = parent ? containing_width(v, parent) : (v ? v->get_client_size().width : 0);
  int32_t avail = containing - outer_extra_width(el);
  int32_t fit = std::max(std::min(maxc, avail), minc);
  if (!s || is_anonymous_text_block(el)) return fit;
  const bool floated = float_side(v, el) != 0;
  const rect_style& b = s->box;
  int32_t w = fit;
  int32_t maximum = INT_MAX;
  if (const int32_t runtime = el->rare().runtime_width; runtime != unset)
    w = runtime;
  else if (is_keyword(b.width, LK_MIN_CONTENT))
    w = minc;
  else if (is_keyword(b.width, LK_MAX_CONTENT))
    w = maxc;
  else if (b.width.unit == LU_FLEX && floated)
    maximum = maxc;
  else if (is_plain_length(b.width))
    w = length_pixels(v, el, b.width, base, 0);
  int32_t minimum = 0;
  if (is_auto_keyword(b.min_width) || is_keyword(b.min_width, LK_MIN_CONTENT))
    minimum = minc;
  else if (is_keyword(b.min_width, LK_MAX_CONTENT))
    minimum = maxc;
  else if (is_plain_length(b.min_width))
    minimum = length_pixels(v, el, b.min_width, base, 0);
  if (is_auto_keyword(b.max_width))
    maximum = containing;
  else if (is_keyword(b.max_width, LK_MAX_CONTENT))
    maximum = maxc;
  else if (is_keyword(b.max_width, LK_MIN_CONTENT))
    maximum = minc;
  else if (is_plain_length(b.max_width))
    maximum = length_pixels(v, el, b.max_width, base, 0);
  if (b.overflow_x == overflow_none) w = std::max(w, minc);
  return std::max(std::min(maximum, w), minimum);
}

int32_t flow_height(view* v, element* el, int32_t base_width, int32_t base_height) {
  layout_data* d = el->layout_record();
  compute_intrinsic_widths(v, el);
  if (d->height_for_last_width == unset) layout_at_width(v, el, d->content_width);
  int32_t dh = value_or_zero(d->height_for_last_width);
  int32_t maxh = value_or_zero(d->laid_out_height);
  style* s = style_of(v, el);
  if (!s || is_anonymous_text_block(el)) return dh;
  const rect_style& b = s->box;
  int32_t h = dh;
  int32_t maximum = INT_MAX;
  if (const int32_t runtime = el->rare().runtime_height; runtime != unset) {
    h = runtime;
  } else if (is_keyword(b.height, LK_MAX_CONTENT)) {
    h = maxh;
  } else if (b.height.unit == LU_FLEX) {
    int32_t o = b.overflow_y;
    h = (o == style_unset || o == overflow_visible || o == overflow_none) ? dh : 0;
    if (float_side(v, el)) maximum = maxh;
  } else if (is_plain_length(b.height)) {
    h = length_pixels(v, el, b.height, base_width, base_height, false);
  } else if (is_auto_keyword(b.height)) {
    const int32_t wanted = behavior_intrinsic_height(v, el, value_or_zero(d->content_width));
    if (wanted != unset) h = wanted;
  }
  int32_t minimum = 0;
  if (is_auto_keyword(b.min_height) || is_keyword(b.min_height, LK_MIN_CONTENT))
    minimum = dh;
  else if (is_keyword(b.min_height, LK_MAX_CONTENT))
    minimum = maxh;
  else if (is_plain_length(b.min_height))
    minimum = length_pixels(v, el, b.min_height, base_width, base_height, false);
  if (is_auto_keyword(b.max_height) || is_keyword(b.max_height, LK_MAX_CONTENT))
    maximum = maxh;
  else if (is_keyword(b.max_height, LK_MIN_CONTENT))
    maximum = dh;
  else if (is_plain_length(b.max_height))
    maximum = length_pixels(v, el, b.max_height, base_width, base_height, false);
  if (b.overflow_y == overflow_none) h = std::max(h, dh);
  // A border-box height never leaves less than its own borders and paddings.
  h = minimum < maximum ? std::clamp(h, minimum, maximum) : minimum;
  return std::max(h, inner_height_extras(d));
}

int32_t behavior_intrinsic_width(view* v, element* el) {
  for (tool::handle<ctl> b = el->behaviors; b; b = b->next) {
    int32_t w = 0;
    if (b->intrinsic_width(v, el, w)) return layout_value(w);
  }
  // An SVG root is as large as its viewBox.
  if (el->get_layout_class() == element::layout_class::svg) return layout_value(svg::intrinsic_width(v, *el));
  if (el->get_layout_class() == element::layout_class::image) return image_box_width(v, el);
  return unset;
}

int32_t behavior_intrinsic_height(view* v, element* el, int32_t width) {
  for (tool::handle<ctl> b = el->behaviors; b; b = b->next) {
    int32_t h = 0;
    if (b->intrinsic_height(v, el, width, h)) return layout_value(h);
  }
  if (el->get_layout_class() == element::layout_class::svg) return layout_value(svg::intrinsic_height(v, *el));
  if (el->get_layout_class() == element::layout_class::image) return image_box_height(v, el, width);
  return unset;
}

int32_t child_width(view* v, element* child, style* s, int32_t cw, int32_t ch) {
  ensure_layout(v, child);
  tool::handle<layout_data> hold(child->layout_record());
  layout_data* d = hold.ptr();
  if (position_of(s) == 3)  // fixed: the document's content size
    if (document* doc = child->get_document()) {
      cw = value_or_zero(doc->layout_record()->content_width);
      ch = value_or_zero(doc->layout_record()->content_height);
    }
  box_metrics hm, vm;
  compute_h_metrics(v, child, hm, cw, ch);
  compute_v_metrics(v, child, vm, cw, ch);
  if (!s || is_anonymous_text_block(child)) {
    // Wrappers fill their container.
    return std::max(0, cw);
  }
  const rect_style& b = s->box;
  const int32_t display = b.display;
  const bool floated = float_side(v, child) != 0;
  const int32_t extras = outer_extra_width(child);
  int32_t flex = flex_of(b.width);
  int32_t min = 0, max = unset, w = 0;

  const int32_t runtime = child->rare().runtime_width;
  const int32_t wanted = runtime == unset && is_auto_keyword(b.width) ? behavior_intrinsic_width(v, child) : unset;
  if (runtime != unset) {
    // The runtime override wins: no spring stretches it.
    flex = 0;
    w = runtime;
  } else if (wanted != unset) {
    // A widget's own width: blocks may grow up to it, others take it.
    if (display == display_block || display == display_list_item) {
      flex = 1000;
      max = wanted;
      w = 0;
    } else {
      w = wanted;
    }
  } else if (b.width.is_empty() || is_auto_keyword(b.width)) {
    if (position_of(s) > position_relative || floated || display == display_inline ||
        display == display_inline_block) {
      w = max_content_width(v, child);
      max = std::max(cw - extras, w);
    } else if (display == display_block || display == display_list_item || child->is_table_body()) {
      flex = 1000;
      w = 0;
    } else if (display == display_table) {
      flex = 1000;
      max = max_content_width(v, child);
      min = min_content_width(v, child);
    } else if (display == display_table_cell) {
      flex = 1000;
      min = min_content_width(v, child);
      max = std::min(max_content_width(v, child), cw - outer_box_width(d));
    }
  } else if (is_keyword(b.width, LK_MIN_CONTENT)) {
    w = min_content_width(v, child);
  } else if (is_keyword(b.width, LK_MAX_CONTENT)) {
    w = max_content_width(v, child);
  } else if (b.width.unit == LU_FLEX) {
    if (floated) max = max_content_width(v, child) - extras;
    w = 0;
  } else if (b.width.unit != LU_KEYWORD) {
    w = length_pixels(v, child, b.width, cw, ch);
  }

  if (is_auto_keyword(b.min_width)) {
    min = behavior_intrinsic_width(v, child);
    if (min == unset) min = min_content_width(v, child);
  } else if (is_keyword(b.min_width, LK_MIN_CONTENT))
    min = min_content_width(v, child);
  else if (is_keyword(b.min_width, LK_MAX_CONTENT))
    min = max_content_width(v, child);
  else if (b.min_width.unit == LU_PERCENT) {
    if (cw) min = length_pixels(v, child, b.min_width, cw, ch);
  } else if (is_plain_length(b.min_width))
    min = length_pixels(v, child, b.min_width, cw, ch);
  else if (b.min_width.is_empty() && b.overflow_x == overflow_none)
    min = min_content_width(v, child);

  if (is_auto_keyword(b.max_width) && (max = behavior_intrinsic_width(v, child)) != unset) {
    // A widget's own width bounds it.
  } else if (is_auto_keyword(b.max_width)) {
    if (display == display_table)
      max = max_content_width(v, child);
    else if (!floated && b.margin[side_left].unit != LU_FLEX && b.margin[side_right].unit != LU_FLEX)
      max = cw - extras;
    else
      max = max_content_width(v, child);
  } else if (is_keyword(b.max_width, LK_MAX_CONTENT)) {
    max = max_content_width(v, child);
  } else if (is_keyword(b.max_width, LK_MIN_CONTENT)) {
    max = min_content_width(v, child);
  } else if (b.max_width.unit == LU_PERCENT) {
    if (cw) max = length_pixels(v, child, b.max_width, cw, ch);
  } else if (is_plain_length(b.max_width)) {
    max = length_pixels(v, child, b.max_width, cw, ch);
  } else if (b.max_width.is_empty() && floated) {
    max = std::min(std::max(max_content_width(v, child), w), cw - extras);
  }

  const int32_t limit = max == unset ? INT_MAX : max;
  w = min < limit ? std::clamp(w, min, limit) : min;

  element* parent = child->layout_parent();
  const int32_t parent_kind = parent ? parent->layout_kind() : 0;
  if (!((display == display_inline || display == display_inline_block) && parent_kind == 10)) {
    const bool flexible_sides = parent_kind == 0 || parent_kind == 1 || parent_kind == 9;
    const bool content_box = b.box_sizing_x() == box_sizing_content;
    // Auto margins centre only what is narrower than its room: a flexible
    // width takes the free space first, and the margins share what its
    // maximum leaves.
    const auto is_auto_margin = [&](int32_t side) {
      return b.margin[side].unit == LU_FLEX && b.margin[side].value == auto_margin_flex;
    };
    const bool width_first = flexible_sides && flex > 0 && (is_auto_margin(side_left) || is_auto_margin(side_right));
    spring_list springs;
    auto side = [&](int32_t px, int32_t maximum, const length_spec& l) {
      if (flexible_sides)
        springs.add(px, maximum, flex_of(l));
      else
        springs.add(px, unset, 0);
    };
    auto margin = [&](int32_t px, int32_t maximum, int32_t side_index) {
      if (width_first && is_auto_margin(side_index))
        springs.add(px, unset, 0);
      else
        side(px, maximum, b.margin[side_index]);
    };
    springs.init(7);
    margin(d->margin[side_left], hm.maximum[box_metrics::margin_first], side_left);
    side(d->border[side_left], hm.maximum[box_metrics::outer_border_first], b.border_width[side_left]);
    side(d->padding_outside[side_left], hm.maximum[box_metrics::outer_padding_first],
         content_box ? b.padding[side_left] : length_spec());
    springs.add(w, max == unset ? unset : std::max(max, w), flex);
    side(d->padding_outside[side_right], hm.maximum[box_metrics::outer_padding_second],
         content_box ? b.padding[side_right] : length_spec());
    side(d->border[side_right], hm.maximum[box_metrics::outer_border_second], b.border_width[side_right]);
    margin(d->margin[side_right], hm.maximum[box_metrics::margin_second], side_right);
    if (springs.flexibility_sum() != 0) {
      springs.distribute(cw, spring_list::star_mode::off);
      d->border[side_left] = int16_t(std::clamp(springs.value(1), -32768, 32767));
      d->padding_outside[side_left] = int16_t(std::clamp(springs.value(2), -32768, 32767));
      w = springs.value(3);
      d->padding_outside[side_right] = int16_t(std::clamp(springs.value(4), -32768, 32767));
      d->border[side_right] = int16_t(std::clamp(springs.value(5), -32768, 32767));
      int32_t margin_left = springs.value(0), margin_right = springs.value(6);
      if (width_first && springs.free() > 0) {
        // What the width left over goes to the auto margins alone, in halves
        // when both are auto.
        const int32_t rest = springs.free();
        const bool left_auto = is_auto_margin(side_left), right_auto = is_auto_margin(side_right);
        const int32_t to_left = left_auto ? (right_auto ? rest / 2 : rest) : 0;
        margin_left = layout_add(margin_left, to_left);
        if (right_auto) margin_right = layout_add(margin_right, rest - to_left);
      }
      d->margin[side_left] = margin_left;
      d->margin[side_right] = margin_right;
    }
  }
  // A transformed child's matrix restarts at the identity; one without a
  // transform keeps no context.
  if (s->transform) {
    if (trans_ctx* t = trans_ctx::of(child, true)) t->matrix = gool::affine_mtx();
  } else if (d->transform_context) {
    d->transform_context = nullptr;
  }
  return std::max(0, w);
}

// ---------------------------------------------------------------------------
// Vertical flow

namespace {

bool has_top_padding(const rect_style& b, int32_t side) { return !is_zero_length(b.padding[side]); }

// A height or min-height that sets the block's size apart from its content.
bool gives_height(const length_spec& l) {
  return !l.is_auto() && !l.is_keyword(LK_MIN_CONTENT) && !l.is_keyword(LK_MAX_CONTENT) && !is_zero_length(l);
}

bool passes_margin(view* v, element* block, int32_t side) {
  style* s = style_of(v, block);
  if (!s || is_anonymous_text_block(block)) return false;
  const rect_style& b = s->box;
  if (b.overflow_y != style_unset && b.overflow_y != overflow_visible) return false;
  if (float_side(v, block)) return false;
  if (b.display != display_block && b.display != display_list_item) return false;
  if (b.has_border(side) || has_top_padding(b, side)) return false;
  if (b.margin[side].unit == LU_FLEX) return false;
  if (position_of(s) != position_static) return false;
  if (effective(b.clear) != 0) return false;
  if (flow_of(s) != 0) return false;
  // A block whose height is given does not end at its last child, so that
  // child's bottom margin stays inside it.
  if (side == side_bottom && (gives_height(b.height) || gives_height(b.min_height))) return false;
  // The document and BODY collect no child margins: a margin passed up to
  // them would be lost, so their children keep theirs.
  element* parent = block->layout_parent();
  return parent && flow_of(style_of(v, parent)) == 0 && !parent->is_document();
}

bool child_joins_margin(view* v, element* child, int32_t side) {
  if (is_anonymous_text_block(child)) return true;
  style* s = style_of(v, child);
  if (!s) return false;
  const rect_style& b = s->box;
  if (b.overflow_y != style_unset && b.overflow_y > overflow_visible) return false;
  if (float_side(v, child) || b.has_border(side) || has_top_padding(b, side)) return false;
  if (position_of(s) > position_static || effective(b.clear) != 0) return false;
  int32_t f = flow_of(s);
  return f == 0 || f == 10;
}

element* first_rendered_flow_child(view* v, element* el, bool last) {
  block_layout_data* d = block_record(el);
  if (!d) return nullptr;
  int32_t n = d->flow.length();
  for (int32_t k = 0; k < n; ++k) {
    element* c = d->flow[last ? n - 1 - k : k].ptr();
    if (is_display_none(v, c) || float_side(v, c) || is_out_of_flow(v, c)) continue;
    return c;
  }
  return nullptr;
}

// Margins that meet in one place collapse together: the largest positive
// one less the largest magnitude of the negative ones. Collapsing them two at
// a time would not give that (10, -20 and 30 would give 20, not 10).
struct margin_set {
  int32_t positive = 0, negative = 0;
  void add(int32_t margin) {
    margin = layout_value(margin);
    positive = std::max(positive, margin);
    negative = std::min(negative, margin);
  }
  int32_t collapsed() const { return positive + negative; }
};

// Adds the element's margin on one side to `margins`, with the margins of
// first (last) children that pass through it.
void margin_of(view* v, element* el, int32_t side, int32_t& flex, margin_set& margins) {
  style* s = style_of(v, el);
  flex = s && !is_anonymous_text_block(el) ? flex_of(s->box.margin[side]) : 0;
  margins.add(el->layout_record()->margin[side]);
  // Bounded by the nesting limit of the passes that reach here.
  for (element* e = el; e && !e->is_document() && e->tag_id() != TAG_BODY;) {
    if (!passes_margin(v, e, side)) break;
    element* child = first_rendered_flow_child(v, e, side == side_bottom);
    if (!child || !child_joins_margin(v, child, side)) break;
    // The child's margins may not be measured yet: vertical ones need no
    // container size.
    ensure_layout(v, child);
    box_metrics vm;
    compute_v_metrics(v, child, vm, 0, 0);
    style* cs = style_of(v, child);
    if (cs && !is_anonymous_text_block(child) && effective(cs->box.clear) != 0) break;
    margins.add(child->layout_record()->margin[side]);
    e = child;
  }
}

}  // namespace

// The gap between two neighbours of a flow (either may be null); unset when
// neither is given.
int32_t vertical_gap(view* v, element* parent, element* above, element* below, int32_t& flex) {
  flex = 0;
  if (!above && !below) return unset;
  int32_t fa = 0, fb = 0;
  margin_set margins;
  if (above) margin_of(v, above, side_bottom, fa, margins);
  if (below) margin_of(v, below, side_top, fb, margins);
  flex = std::max(fa, fb);
  int32_t gap = margins.collapsed();
  if (flex == 0) {
    // A first (last) child's margin, negative ones too, goes through the
    // parent's edge: the parent's own margin already holds it, so it must
    // not count inside the parent as well.
    if (!above) {
      if (gap != 0 && passes_margin(v, parent, side_top) && child_joins_margin(v, below, side_top)) return unset;
    } else if (!below) {
      if (gap != 0 && passes_margin(v, parent, side_bottom) && child_joins_margin(v, above, side_bottom)) return unset;
    } else {
      // `auto` facing margins stand 12pt apart.
      const length_spec twelve_points(LU_PT, 12000);
      style* bs = style_of(v, below);
      if (bs && !is_anonymous_text_block(below) && is_auto_keyword(bs->box.margin[side_top]))
        margins.add(length_pixels(v, below, twelve_points, 0, 0, false));
      style* as = style_of(v, above);
      if (as && !is_anonymous_text_block(above) && is_auto_keyword(as->box.margin[side_bottom]))
        margins.add(length_pixels(v, above, twelve_points, 0, 0, false));
      gap = margins.collapsed();
    }
  }
  if (above && below) {
    style* ps = style_of(v, parent);
    if (ps && ps->box.border_spacing_y.is_set()) {
      int32_t spacing = length_pixels(v, parent, ps->box.border_spacing_y, 0,
                                      value_or_zero(parent->layout_record()->content_height), false);
      gap = collapse_margins(gap, spacing);
      flex = std::max(flex, flex_of(ps->box.border_spacing_y));
    }
  }
  return gap;
}

namespace {

int32_t block_layout_at_width(view* v, element* el, int32_t width) {
  style* s = style_of(v, el);
  tool::handle<layout_data> hold(el->layout_record());
  block_layout_data* d = block_record(el);
  if (!d) return 0;
  const int32_t given = d->content_width;
  d->content_width = width;
  int32_t cw = std::max(0, layout_value(width) - inner_width_extras(d));
  int32_t ch = std::max(0, layout_value(d->content_height) - inner_height_extras(d));
  if (d->min_content_width != unset && d->height_for_last_width != unset && d->last_size.width == cw) {
    // The box changed but its content area did not: the content keeps its
    // layout and is aligned as a whole.
    if (given != width) align_content_h(v, el);
    return value_or_zero(d->height_for_last_width);
  }
  d->last_size = {cw, 0};
  d->height_for_last_width = unset;
  d->laid_out_height = unset;

  depth_scope level;
  if (!level.ok) {
    d->min_content_width = d->max_content_width = 0;
    d->height_for_last_width = d->laid_out_height = 0;
    return 0;
  }
  if (el->tag_id() == TAG_BR) {
    // One empty line of the element's font.
    tflow::text_run styled;
    styled.source = el;
    int32_t ascent = 0, descent = 0, x_height = 0;
    if (gool::font* f = styled.font(v)) f->metrics(ascent, descent, x_height);
    const int32_t h = std::max(0, ascent + descent);
    d->content_height = d->last_size.height = h;
    d->laid_out_height = d->height_for_last_width = h;
    if (d->min_content_width == unset) d->min_content_width = d->max_content_width = 0;
    return h;
  }
  if (d->min_content_width == unset || (el->flags2 & EF2_WIDTH_BASE)) {
    d->max_content_width = unset;
    compute_intrinsic_widths(v, el);
  }
  if (s && s->box.overflow_x != style_unset && s->box.overflow_x >= overflow_scroll)
    cw = std::max(cw, value_or_zero(d->min_content_width));
  int32_t widest = value_or_zero(d->min_content_width);

  int32_t y = d->inner_border[side_top] + d->padding_inside[side_top];
  const int32_t x0 = d->inner_border[side_left] + d->padding_inside[side_left];
  int32_t overflow = 0, flex = 0;
  element* prev = nullptr;
  float_owner_scope owner_scope(is_formatting_root(v, el) ? el : nullptr);
  if (floats_ctx* own = floats_ctx::of(el, false)) own->reset();
  const int32_t align = s ? s->content_halign() : 1;
  d->children_unordered = 0;
  // The previous flow child's border-box bottom: a child starting above it
  // (negative margins) breaks the vertical order painting searches.
  int32_t previous_bottom = INT32_MIN;

  tool::array<tool::handle<element>> flow(d->flow);
  for (const auto& handle : flow) {
    element* c = handle.ptr();
    if (is_display_none(v, c)) continue;
    style* cs = style_of(v, c);
    layout_data* cd = c->layout_record();
    if (const int32_t side = float_side(v, c)) {
      ensure_layout(v, c);
      box_metrics m;
      compute_h_metrics(v, c, m, cw, ch);
      compute_v_metrics(v, c, m, cw, ch);
      // Percentage widths of a float are of this block's content width.
      set_width(v, c, shrink_width(v, c, cw));
      set_height(v, c, flow_height(v, c, 0, 0));
      widest = std::max(widest, used_width(v, c, 0));
      int32_t top = y;
      if (prev) {
        // Below the previous child's bottom margin, with the margins of its
        // last children that pass through it; the float's own margin does
        // not collapse with it.
        int32_t flex = 0;
        margin_set below_prev;
        margin_of(v, prev, side_bottom, flex, below_prev);
        top = layout_add(top, below_prev.collapsed());
      }
      element* owner = current_float_owner();
      if (!owner) owner = float_context_owner(v, el);
      if (floats_ctx* fc = floats_ctx::of(owner, true)) {
        int32_t ox = 0, oy = 0;
        if (el != owner) position_in(el, owner, ox, oy);
        if (side == 1)
          fc->place_left(v, layout_add(top, oy), c);
        else
          fc->place_right(v, layout_add(top, oy), c);
      }
      // A relative float moves from where it was placed, as a flow child does.
      if (!is_anonymous_text_block(c) && position_of(cs) == position_relative) register_positioned(v, c);
      continue;
    }
    int32_t w = child_width(v, c, cs, cw, ch);
    const int32_t position = is_anonymous_text_block(c) ? 0 : position_of(cs);
    if (position > position_relative || (!is_anonymous_text_block(c) && is_out_of_flow(v, c))) {
      // The static position, where the box would have stood in the flow.
      // A box lifted into a layer keeps it but is sized by its layer, not
      // by this flow; a positioned one is placed by its ancestor.
      cd->content_x = x0 + cd->padding_outside[side_left] + cd->border[side_left] + layout_value(cd->margin[side_left]);
      cd->content_y = layout_add(y, cd->border[side_top] + cd->padding_outside[side_top] +
                                        layout_value(cd->margin[side_top]));
      if (position > position_relative) register_positioned(v, c);
      continue;
    }
    if (position == position_relative) register_positioned(v, c);
    if (cs && !is_anonymous_text_block(c) && cs->box.visibility == visibility_collapse) {
      set_width(v, c, w);
      cd->content_height = 0;
      continue;
    }
    if (cs && !is_anonymous_text_block(c)) flex = layout_add(flex, cs->box.vertical_flex());
    box_metrics vm;
    compute_v_metrics(v, c, vm, 0, 0);
    int32_t gap_flex;
    y = layout_add(y, value_or_zero(vertical_gap(v, el, prev, c, gap_flex)));
    const int32_t clear = cs && !is_anonymous_text_block(c) ? effective(cs->box.clear) : 0;
    if (clear != 0) {
      // Right-only clearing clears like left: the float context answers for
      // both sides, and taking its 0 would lift the child over its siblings.
      element* owner = current_float_owner();
      if (floats_ctx* fc = owner ? floats_ctx::of(owner, false) : nullptr) y = std::max(y, fc->clearance(v, el, true));
    }
    if (y < previous_bottom || (cs && cs->transform && !is_anonymous_text_block(c))) d->children_unordered = 1;
    y = layout_add(y, cd->border[side_top] + cd->padding_outside[side_top]);
    cd->content_y = y;
    const int32_t lead = layout_value(cd->margin[side_left]) + cd->border[side_left] + cd->padding_outside[side_left];
    int32_t free = cw - cd->padding_outside[side_right] - cd->border[side_right] -
                   layout_value(cd->margin[side_right]) - lead - w;
    if (free < 0 && s && s->box.overflow_x == overflow_none) free = 0;
    int32_t x = x0 + lead;
    if (align == text_align_right)
      x += free;
    else if (align == text_align_center)
      x += free / 2;
    cd->content_x = x;
    set_width(v, c, w);
    widest = std::max(widest, used_width(v, c, width));
    int32_t h = flow_height(v, c, 0, 0);
    y = layout_add(y, h);
    int32_t sh = specified_height(v, c, 0, 0);
    overflow = layout_add(overflow, std::max(0, value_or_zero(sh) - h));
    y = layout_add(y, cd->padding_outside[side_bottom] + cd->border[side_bottom]);
    previous_bottom = y;
    prev = c;
    if (flex == 0)
      set_height(v, c, h);
    else
      cd->content_height = h;
  }
  if (prev) {
    int32_t gap_flex;
    y = layout_add(y, value_or_zero(vertical_gap(v, el, prev, nullptr, gap_flex)));
  }
  y = layout_add(y, d->inner_border[side_bottom] + d->padding_inside[side_bottom]);
  int32_t h = y;
  if (floats_ctx* own = floats_ctx::of(el, false); own && !own->is_empty())
    h = std::max(h, own->clearance(v, el, true));
  d->height_for_last_width = h;
  d->laid_out_height = layout_add(h, overflow);
  d->intrinsic_extra[1] = h;
  d->baseline = first_text_baseline(v, d->flow);
  d->vertical_springs = 0;
  if (flex != 0) {
    element* owner = current_float_owner();
    if (!owner) owner = float_context_owner(v, el);
    floats_ctx* fc = owner ? floats_ctx::of(owner, false) : nullptr;
    if (!fc || fc->is_empty()) d->vertical_springs = 1;
  }
  d->intrinsic_extra[0] = widest;
  return h;
}

// Whether a child takes part in the vertical distribution: shown, in flow,
// not floated and not a popup.
bool takes_part_in_column(view* v, element* c) {
  if (is_display_none(v, c) || float_side(v, c) || is_out_of_flow(v, c) || c->is_view_owned()) return false;
  style* cs = style_of(v, c);
  return !cs || is_anonymous_text_block(c) || cs->box.visibility != visibility_collapse;
}

int16_t side_value(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }

// Shares the height a block was given over its children's vertical parts
// (gaps, borders, paddings and heights, `*` lengths growing) and places
// the leftover by the content's vertical alignment: 6n+5 springs for n
// children, the block's inner top and bottom parts at the ends.
void vertical_layout_at_height(view* v, element* el, int32_t height) {
  block_layout_data* d = block_record(el);
  if (!d) return;
  style* s = style_of(v, el);
  const int32_t wx = std::max(0, value_or_zero(d->content_width) - inner_width_extras(d));
  const int32_t hx = std::max(0, layout_value(height) - inner_height_extras(d));
  if (d->flow.is_empty()) return;
  if (d->height_for_last_width != unset && d->laid_out_height != unset && d->last_size.height == hx &&
      d->given_size == d->last_size)
    return;  // laid out at this height already: nothing moves
  tool::array<element*> children;
  spring_list springs;
  springs.init(d->flow.length() * 6 + 5);
  springs.add(d->inner_border[side_top], unset, 0);
  springs.add(d->padding_inside[side_top], unset, 0);
  element* prev = nullptr;
  for (const auto& handle : d->flow) {
    element* c = handle.ptr();
    if (!takes_part_in_column(v, c)) continue;
    style* cs = style_of(v, c);
    const bool plain = !cs || is_anonymous_text_block(c);
    const rect_style* b = plain ? nullptr : &cs->box;
    layout_data* cd = c->layout_record();
    box_metrics m;
    compute_v_metrics(v, c, m, wx, hx);
    int32_t gap_flex;
    const int32_t gap = value_or_zero(vertical_gap(v, el, prev, c, gap_flex));
    springs.add(gap, unset, gap_flex);
    springs.add(cd->border[side_top], unset, plain ? 0 : flex_of(b->border_width[side_top]));
    springs.add(cd->padding_outside[side_top], unset, plain ? 0 : flex_of(b->padding[side_top]));
    const int32_t maximum = specified_height(v, c, wx, hx);
    springs.add(flow_height(v, c, wx, hx), maximum == unset ? unset : std::max(maximum, 0),
                plain || b->height.unit != LU_FLEX ? 0 : flex_of(b->height));
    const bool content_box = !plain && b->box_sizing_y() == box_sizing_content;
    springs.add(cd->padding_outside[side_bottom], unset, content_box ? flex_of(b->padding[side_bottom]) : 0);
    springs.add(cd->border[side_bottom], unset, plain ? 0 : flex_of(b->border_width[side_bottom]));
    children.push(c);
    prev = c;
  }
  if (children.is_empty()) return;
  int32_t gap_flex;
  const int32_t last_gap = value_or_zero(vertical_gap(v, el, prev, nullptr, gap_flex));
  springs.add(last_gap, unset, gap_flex);
  springs.add(d->padding_inside[side_bottom], unset, 0);
  springs.add(d->inner_border[side_bottom], unset, 0);

  const int32_t total = layout_value(height);
  const int32_t used = std::max(springs.distribute(total, spring_list::star_mode::at_least_one),
                                value_or_zero(d->height_for_last_width));
  int32_t leftover = std::min(springs.free(), total - used);
  const int32_t overflow_y = s ? s->box.overflow_y : style_unset;
  if (leftover < 0 && !(overflow_y == style_unset || overflow_y == overflow_visible || overflow_y == overflow_hidden))
    leftover = 0;
  int32_t offset = 0;
  const int32_t display = s ? s->box.display : style_unset;
  if (display != display_inline && display != display_inline_block) {
    const int32_t align = s ? s->content_valign(1) : 1;
    offset = align == vertical_align_middle ? leftover / 2 : align == vertical_align_bottom ? leftover : 0;
  }
  int32_t y = layout_add(offset, springs.value(0) + springs.value(1));
  int32_t k = 2;
  for (element* c : children) {
    layout_data* cd = c->layout_record();
    cd->margin[side_top] = springs.value(k);
    cd->border[side_top] = side_value(springs.value(k + 1));
    cd->padding_outside[side_top] = side_value(springs.value(k + 2));
    y = layout_add(y, springs.value(k) + springs.value(k + 1) + springs.value(k + 2));
    cd->content_y = y;
    set_height(v, c, springs.value(k + 3));
    y = layout_add(y, value_or_zero(cd->content_height));
    cd->padding_outside[side_bottom] = side_value(springs.value(k + 4));
    cd->border[side_bottom] = side_value(springs.value(k + 5));
    y = layout_add(y, springs.value(k + 4) + springs.value(k + 5));
    k += 6;
    cd->margin[side_bottom] = springs.value(k);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Horizontal flow

namespace {

// A row of children side by side: 6n+5 springs (the block's inner left
// border and padding, per child the gap before it, its outer left border and
// padding, its width, its outer right padding and border, then the last
// gap and the inner right padding and border). Neighbouring margins collapse
// into one gap spring.
bool takes_part_in_row(view* v, element* c) {
  if (is_display_none(v, c) || is_out_of_flow(v, c)) return false;
  style* cs = style_of(v, c);
  return !cs || is_anonymous_text_block(c) || cs->box.visibility != visibility_collapse;
}

// The gap spring between two neighbours of a row (either may be null). A
// margin never passes through the row's edges: the row's `flow` is set.
void add_row_gap(view* v, element* row, element* prev, element* next, spring_list& springs) {
  if (!prev && !next) {
    springs.add(0, unset, 0);
    return;
  }
  auto side_flex = [&](element* e, int32_t side) {
    style* es = style_of(v, e);
    return es && !is_anonymous_text_block(e) ? flex_of(es->box.margin[side]) : 0;
  };
  const int32_t mp = prev ? layout_value(prev->layout_record()->margin[side_right]) : 0;
  const int32_t mq = next ? layout_value(next->layout_record()->margin[side_left]) : 0;
  int32_t flex = std::max(prev ? side_flex(prev, side_right) : 0, next ? side_flex(next, side_left) : 0);
  int32_t minimum = collapse_margins(mp, mq);
  style* rs = style_of(v, row);
  if (prev && next && rs && rs->box.border_spacing_x.is_set()) {
    minimum = collapse_margins(minimum, length_pixels(v, row, rs->box.border_spacing_x, 0, 0));
    flex = std::max(flex, flex_of(rs->box.border_spacing_x));
  }
  springs.add(minimum, unset, flex);
}

int32_t horizontal_layout_at_width(view* v, element* el, int32_t width) {
  style* s = style_of(v, el);
  tool::handle<layout_data> hold(el->layout_record());
  block_layout_data* d = block_record(el);
  if (!d) return 0;
  d->content_width = width;
  const int32_t inner_w = inner_width_extras(d);
  const int32_t cw = std::max(0, layout_value(width) - inner_w);
  if (d->min_content_width != unset && d->height_for_last_width != unset && d->last_size.width == cw)
    return value_or_zero(d->height_for_last_width);
  d->last_size = {cw, 0};
  d->height_for_last_width = d->laid_out_height = unset;
  depth_scope level;
  if (!level.ok) {
    d->min_content_width = d->max_content_width = d->height_for_last_width = d->laid_out_height = 0;
    return 0;
  }
  compute_intrinsic_widths(v, el);
  tool::array<element*> order;
  for (const auto& handle : d->flow) order.push(handle.ptr());
  if (s && effective(s->character.direction) == direction_rtl) std::reverse(order.begin(), order.end());

  tool::array<element*> children;
  spring_list springs;
  springs.init(order.length() * 6 + 5);
  springs.add(d->inner_border[side_left], unset, 0);
  springs.add(d->padding_inside[side_left], unset, 0);
  element* prev = nullptr;
  for (element* c : order) {
    if (!takes_part_in_row(v, c)) continue;
    ensure_layout(v, c);
    style* cs = style_of(v, c);
    const bool plain = !cs || is_anonymous_text_block(c);
    box_metrics m;
    compute_h_metrics(v, c, m, cw, 0);
    layout_data* cd = c->layout_record();
    const rect_style* b = plain ? nullptr : &cs->box;
    add_row_gap(v, el, prev, c, springs);
    springs.add(cd->border[side_left], unset, plain ? 0 : flex_of(b->border_width[side_left]));
    springs.add(cd->padding_outside[side_left], unset, plain ? 0 : flex_of(b->padding[side_left]));
    const int32_t minimum = used_width(v, c, cw);
    const int32_t specified = plain ? unset : specified_width(v, c, cw);
    if (!plain && b->width.is_set()) {
      springs.add(minimum, specified, flex_of(b->width));
    } else if (plain || b->min_width.is_empty()) {
      // An auto width weighs ten stars up to its max-content width.
      springs.add(minimum, specified != unset ? specified : max_content_width(v, c), 10000);
    } else {
      springs.add(minimum, specified, 0);
    }
    const bool content_box = plain || b->box_sizing_x() == box_sizing_content;
    springs.add(cd->padding_outside[side_right], unset, content_box && !plain ? flex_of(b->padding[side_right]) : 0);
    springs.add(cd->border[side_right], unset, plain ? 0 : flex_of(b->border_width[side_right]));
    children.push(c);
    prev = c;
  }
  add_row_gap(v, el, prev, nullptr, springs);
  springs.add(d->padding_inside[side_right], unset, 0);
  springs.add(d->inner_border[side_right], unset, 0);

  const int32_t total = layout_add(cw, inner_w);
  const int32_t used = std::max(springs.distribute(total, spring_list::star_mode::at_least_one), springs.minimum_sum());
  int32_t leftover = std::min(springs.free(), total - used);
  const int32_t overflow_x = s ? s->box.overflow_x : style_unset;
  if (leftover < 0 && !(overflow_x == style_unset || overflow_x == overflow_visible || overflow_x == overflow_hidden))
    leftover = 0;
  const int32_t align = s ? s->content_halign() : text_align_left;
  int32_t x = align == text_align_center ? leftover / 2 : align == text_align_right ? leftover : 0;
  x = layout_add(x, springs.value(0) + springs.value(1));
  const int32_t y0 = d->inner_border[side_top] + d->padding_inside[side_top];

  int32_t tallest = 0, k = 2, next_child = 0;
  int32_t ascent = 0, descent = 0;  // of the baseline-aligned children
  for (element* c : order) {
    layout_data* cd = c->layout_record();
    if (next_child >= children.length() || children[next_child] != c) {
      if (is_out_of_flow(v, c) && !is_display_none(v, c)) {
        // Out-of-flow children keep their static place in the row.
        box_metrics m;
        compute_h_metrics(v, c, m, cw, 0);
        compute_v_metrics(v, c, m, cw, 0);
        cd->content_x = layout_add(x, layout_value(cd->margin[side_left]) + cd->border[side_left] +
                                          cd->padding_outside[side_left]);
        cd->content_y = layout_add(y0, layout_value(cd->margin[side_top]) + cd->border[side_top] +
                                           cd->padding_outside[side_top]);
        register_positioned(v, c);
      }
      continue;
    }
    ++next_child;
    if (is_anonymous_text_block(c) ? false : position_of(style_of(v, c)) == position_relative)
      register_positioned(v, c);
    cd->margin[side_left] = springs.value(k);
    x = layout_add(x, springs.value(k) + springs.value(k + 1) + springs.value(k + 2));
    cd->content_x = x;
    set_width(v, c, springs.value(k + 3));
    x = layout_add(x, springs.value(k + 3) + springs.value(k + 4) + springs.value(k + 5));
    cd->margin[side_right] = springs.value(k + 6);
    box_metrics vm;
    compute_v_metrics(v, c, vm, cw, 0);
    cd->content_y = layout_add(y0, layout_value(cd->margin[side_top]) + cd->border[side_top] +
                                       cd->padding_outside[side_top]);
    const int32_t outer_height = layout_add(flow_height(v, c, cw, 0), outer_extra_height(c));
    tallest = std::max(tallest, outer_height);
    style* cs = style_of(v, c);
    int32_t valign = cs && !is_anonymous_text_block(c) ? cs->box.vertical_align : style_unset;
    if (valign == style_unset || valign == style_inherit) valign = s ? s->content_valign(1) : 1;
    if (valign == vertical_align_baseline || valign == vertical_align_sub || valign == vertical_align_super) {
      // Sub and super boxes stand lower or higher by their shift: positive
      // shifts go down.
      const int32_t shift = valign == vertical_align_baseline ? 0 : c->valign_shift(v, el);
      const int32_t a = int32_t(baseline(v, c));
      ascent = std::max(ascent, layout_add(a, -shift));
      descent = std::max(descent, layout_add(outer_height - a, shift));
    }
    k += 6;
  }
  // The row's baseline: the tallest ascent, scaled into the row when the
  // baseline group is shorter than the tallest child.
  const int32_t group = layout_add(ascent, descent);
  d->row_baseline = unset;
  if (ascent != 0) {
    if (group > 0 && group < tallest) {
      d->row_baseline = int32_t(int64_t(ascent) * tallest / group);
    } else {
      d->row_baseline = ascent;
      tallest = std::max(tallest, group);
    }
  }
  const int32_t h = layout_add(tallest, inner_height_extras(d));
  d->height_for_last_width = d->laid_out_height = d->intrinsic_extra[1] = h;
  return h;
}

// Places the row's children in its height, each in a cell as high as the
// row: an `auto` height without an alignment fills it, others keep theirs,
// aligned top, middle, bottom or on the row's baseline.
void horizontal_layout_at_height(view* v, element* el, int32_t height) {
  block_layout_data* d = block_record(el);
  if (!d) return;
  style* s = style_of(v, el);
  vertical_cell cell;
  cell.height = std::max(0, layout_value(height) - inner_height_extras(d));
  cell.baseline = d->row_baseline;
  const int32_t y0 = d->inner_border[side_top] + d->padding_inside[side_top];
  for (const auto& handle : d->flow) {
    element* c = handle.ptr();
    if (!takes_part_in_row(v, c)) continue;
    style* cs = style_of(v, c);
    const bool plain = !cs || is_anonymous_text_block(c);
    cell.align = plain ? style_unset : cs->box.vertical_align;
    if (cell.align == style_unset || cell.align == style_inherit) cell.align = s ? s->content_valign(0) : 0;
    place_in_cell_y(c, v, cell, true);
    layout_data* cd = c->layout_record();
    cd->content_y = layout_add(cd->content_y, y0);
  }
}

void horizontal_intrinsic_widths(view* v, element* el) {
  layout_data* d = el->layout_record();
  block_layout_data* b = block_record(el);
  if (!b || (d->min_content_width != unset && d->max_content_width != unset)) return;
  depth_scope level;
  int32_t min = inner_width_extras(d), max = min;
  if (level.ok) {
    tool::array<tool::handle<element>> flow(b->flow);
    element* prev = nullptr;
    for (const auto& handle : flow) {
      element* c = handle.ptr();
      ensure_layout(v, c);
      if (!takes_part_in_row(v, c)) continue;
      box_metrics m;
      compute_h_metrics(v, c, m, 0, 0);
      compute_v_metrics(v, c, m, 0, 0);
      const layout_data* cd = c->layout_record();
      const int32_t gap = collapse_margins(prev ? prev->layout_record()->margin[side_right] : 0,
                                           cd->margin[side_left]);
      const int32_t sides = outer_box_width(cd);
      min = layout_add(min, layout_add(sides + gap, used_width(v, c, 0)));
      int32_t preferred = specified_width(v, c, 0);
      if (preferred == unset) preferred = max_content_width(v, c);
      max = layout_add(max, layout_add(sides + gap, preferred));
      prev = c;
    }
    if (prev) {
      min = layout_add(min, std::max(0, layout_value(prev->layout_record()->margin[side_right])));
      max = layout_add(max, std::max(0, layout_value(prev->layout_record()->margin[side_right])));
    }
  }
  d->min_content_width = min;
  d->max_content_width = std::max(min, max);
}

}  // namespace

namespace {

// A vertical flow always shares its height by springs, a plain block (or
// the document) only with the mark its width pass set; floats keep the
// flow's own placement (clearance).
bool uses_vertical_distribution(element* el, const block_layout_data* b) {
  const int32_t kind = el->is_document() ? 0 : el->layout_kind();
  if (kind != 0 && kind != 1) return false;
  if (b->vertical_springs) return true;
  if (kind != 1) return false;
  const floats_ctx* fc = floats_ctx::of(el, false);
  return !fc || fc->is_empty();
}

}  // namespace

bool align_content_h(view* v, element* el) {
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return false;
  style* s = style_of(v, el);
  const int32_t overflow_x = s ? s->box.overflow_x : style_unset;
  if (!(overflow_x == style_unset || overflow_x == overflow_visible)) {
    d->content_shift_x = 0;
    return false;
  }
  const int32_t area = std::max(0, value_or_zero(d->content_width) - inner_width_extras(d));
  const int32_t min = value_or_zero(d->min_content_width);
  if (min > area) {
    d->content_shift_x = 0;
    return false;
  }
  const int32_t align = s ? s->content_halign() : text_align_left;
  d->content_shift_x = align == text_align_center ? -(area - min) / 2 : align == text_align_right ? min - area : 0;
  return true;
}

void align_content_v(view* v, element* el) {
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return;
  style* s = style_of(v, el);
  const int32_t area = std::max(0, value_or_zero(d->content_height) - inner_height_extras(d));
  const int32_t laid = std::max(0, value_or_zero(d->height_for_last_width) - inner_height_extras(d));
  const int32_t free = area - laid;
  // A scrolling box whose content overflows keeps its scroll origin.
  if (free < 0 && s && s->box.is_scrollable_y()) return;
  const int32_t align = s ? s->content_valign(0) : 0;
  d->content_shift_y = align == vertical_align_middle ? -(free / 2) : align == vertical_align_bottom ? -free : 0;
}

// ---------------------------------------------------------------------------
// Entry points

int32_t layout_at_width(view* v, element* el, int32_t width) {
  if (!el) return 0;
  // A border-box size never leaves less than its own borders and paddings.
  width = std::max(layout_value(width), inner_width_extras(el->layout_record()));
  switch (el->is_document() ? 1 : el->layout_kind()) {
    case 10: return text_layout_at_width(v, el, width);
    case 14: {
      if (el->get_layout_class() == element::layout_class::plain) return 0;
      layout_data* d = el->layout_record();
      d->content_width = width;
      d->last_size = {width, 0};
      d->min_content_width = 0;
      d->height_for_last_width = d->laid_out_height = unset;
      return 0;
    }
    case 2: return horizontal_layout_at_width(v, el, width);
    case 7:
    case 8: distribute_table_columns(v, el, width); return block_layout_at_width(v, el, width);
    case 11: {
      layout_data* d = el->layout_record();
      d->content_width = width;
      return value_or_zero(d->content_height);
    }
    case 12: return table_body_layout_at_width(v, el, width);
    default: return block_layout_at_width(v, el, width);
  }
}

int32_t layout_at_height(view* v, element* el, int32_t height) {
  if (!el) return 0;
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return 0;
  height = std::max(layout_value(height), inner_height_extras(d));
  if (text_record(el) && !el->is_document()) return text_block_layout_at_height(v, el, height);
  if (!el->is_document() && el->layout_kind() == 12) return table_body_layout_at_height(v, el, height);
  if (!el->is_document() && el->layout_kind() == 11) {
    d->content_height = height;
    return value_or_zero(d->content_width);
  }
  d->content_height = height;
  block_layout_data* b = block_record(el);
  if (b && !el->is_document() && el->layout_kind() == 2) {
    depth_scope level;
    if (level.ok) horizontal_layout_at_height(v, el, height);
  } else if (b && uses_vertical_distribution(el, b)) {
    depth_scope level;
    if (level.ok) vertical_layout_at_height(v, el, height);
  } else if (b) {
    // A plain block: its content keeps its place and is aligned as a whole
    // when the area's height changes.
    const int32_t area = std::max(0, height - inner_height_extras(d));
    if (area != d->last_size.height) {
      d->last_size.height = area;
      align_content_v(v, el);
    }
  }
  d->last_size.height = std::max(0, height - inner_height_extras(d));
  return value_or_zero(d->content_width);
}

int32_t set_width(view* v, element* el, int32_t width) {
  if (!el) return 0;
  ensure_layout(v, el);
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return 0;
  const element_rare& r = el->rare();
  if (r.runtime_width != unset) width = r.runtime_width;
  int32_t height = layout_at_width(v, el, width);
  if (r.runtime_height != unset) {
    height = r.runtime_height;
    d->content_height = height;
  }
  return height;
}

int32_t set_height(view* v, element* el, int32_t height) {
  if (!el) return 0;
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return 0;
  int32_t r = layout_at_height(v, el, height);
  place_positioned(v, el);
  d->given_size = d->last_size;
  return r;
}

trans_ctx* trans_ctx::of(element* el, bool create) {
  layout_data* d = el ? el->layout_record() : nullptr;
  if (!d || d == layout_data::empty_instance()) return nullptr;
  if (auto* t = dynamic_cast<trans_ctx*>(d->transform_context.ptr())) return t;
  if (!create) return nullptr;
  trans_ctx* t = new trans_ctx();
  d->transform_context = t;
  return t;
}

}  // namespace html
