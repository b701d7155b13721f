#include "html/layout/block_layout.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "html/dom/block.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_script_hooks.h"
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
#include "html/layout/relayout.h"
#include "html/layout/spring_list.h"
#include "html/layout/table_layout.h"
#include "html/layout/text_block_ops.h"
#include "html/layout/trans_ctx.h"
#include "tool/format.h"
#include "html/layout/block_layout_internal.h"
#include "html/layout/flow_kinds.h"
#include "html/layout/prefetch_ahead.h"

namespace html {

using namespace layout_detail;

namespace layout_detail {

std::atomic<int32_t> depth_limit{default_layout_depth_limit};
thread_local element* float_owner = nullptr;
thread_local int32_t depth = 0;
thread_local bool depth_reported = false;

depth_scope::depth_scope() : ok(++depth <= depth_limit.load(std::memory_order_relaxed)) {
  if (!ok && !depth_reported) {
    depth_reported = true;
    tool::debug_printf(1, 1, "layout: elements nested deeper than %d are not laid out\n",
                       depth_limit.load(std::memory_order_relaxed));
  }
}

}  // namespace layout_detail

void set_layout_depth_limit(int32_t limit) { depth_limit.store(std::max(limit, 1), std::memory_order_relaxed); }
int32_t layout_depth_limit() { return depth_limit.load(std::memory_order_relaxed); }

element* current_float_owner() { return float_owner; }

int32_t float_side(view* v, element* el) {
  style* s = style_of(v, el);
  return s && !is_anonymous_text_block(el) ? s->float_value() : 0;
}

int32_t collapse_margins(int32_t a, int32_t b) {
  a = layout_value(a);
  b = layout_value(b);
  int32_t positive = std::max({a, b, 0});
  int32_t negative = std::min({a, b, 0});
  return positive + negative;
}

// ---------------------------------------------------------------------------
// Set-up

void layout_detail::make_text_block(element* el, tool::array<tool::handle<node>> run) {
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
  auto* d = new text_block_data();
  d->run = std::move(run);
  el->set_new_layout_record(d);
}

namespace {

bool is_inline_level_display(int32_t d) {
  return d == display_inline || d == display_inline_block || d == display_inline_table;
}

// Turns the element into the class of `flow` with a fresh, empty record.
block_layout_data* make_layout(element* el, int32_t flow) {
  using lc = element::layout_class;
  // An element without a record gets a plain block record from retype.
  const bool fresh = el->layout_record() == layout_data::empty_instance();
  const bool document = el->is_document();
  if (!document) {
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
  block_layout_data* d = nullptr;
  if (fresh && flow == 0 && !document && el->layout_record() != layout_data::empty_instance()) {
    // Known to be the plain block record retype just made: no type walk,
    // and nothing for a reset to clear.
    d = static_cast<block_layout_data*>(el->layout_record());
    d->flags |= known_block_record;
    layout_data::geometry_changed();
    el->flags |= EF_LAYOUT_VALID;
    return d;
  }
  d = block_record(el);
  if (!d || !flow_kinds::record_fits(d, flow)) {
    d = flow_kinds::new_record(flow);
    if (!d) d = new block_layout_data;  // default-initialised: see element::retype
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

// Whether a child element of `el` is `display: contents` (its children
// then stand in its place in the layout list). Resolves every child's
// style, as collecting the list would. Indexed: a resolution may run code
// that changes the list.
bool has_contents_child(view* v, element* el) {
  for (int32_t i = 0; i < el->children.length(); ++i) {
    // The first look at each child's style in a layout: asked for ahead
    // (the node, then its style's display), as a large flow's set-up
    // would otherwise wait for every child in turn.
    const int32_t n = el->children.length();
    if (i + 2 * cell_fetch_distance < n) prefetch_lines(el->children[i + 2 * cell_fetch_distance].ptr(), 4);
    if (i + cell_fetch_distance < n) {
      const node* ahead = el->children[i + cell_fetch_distance].ptr();
      if (ahead->is_element())
        if (const style* s = fetched_style(static_cast<const element*>(ahead)))
          prefetch_range(&s->box.display, &s->box.display + 1);
    }
    node* c = el->children[i].ptr();
    if (!c->is_element()) continue;
    const style* s = static_cast<element*>(c)->used_style_of(v);
    if (s && s->box.display == display_contents) return true;
  }
  return false;
}

// Laid out by a table or a row group that took it in: a table part in a
// table the layout made, or a row of an anonymous row group.
bool owned_by_table(const element* el) {
  const element* owner = el->layout_parent();
  return owner && owner != el->parent_element() && (owner->is_table() || owner->is_table_body());
}

// A row group, row or cell: outside a table it needs one around it.
bool is_table_part(view* v, element* el) {
  const int32_t d = display_of(v, el);
  return is_row_group_display(d) || d == display_table_row || d == display_table_cell;
}

// Table parts standing outside a table go, with the parts that follow them
// among their siblings (white space and hidden elements between them left
// out), into one table the layout makes around them (CSS 2.1 17.2.1).
// Returns the index of the first node after them.
int32_t wrap_table_parts(view* v, element* parent, block_layout_data* d, const tool::array<tool::handle<node>>& nodes,
                         int32_t at) {
  tool::handle<element> table = element::create_synthetic(TAG_TABLE);
  d->append_flow_child(v, parent, table.ptr());
  setup_table(table.ptr(), false);
  auto* t = dynamic_cast<block_layout_data*>(table->layout_record());
  if (!t) return at + 1;
  t->flags |= layout_data::flow_built;
  int32_t end = at;
  for (; end < nodes.length(); ++end) {
    node* n = nodes[end].ptr();
    if (!n->is_element()) {
      if (n->is_blank() || n->is_comment()) continue;
      break;
    }
    auto* e = static_cast<element*>(n);
    if (is_display_none(v, e)) continue;
    if (!is_table_part(v, e)) break;
    t->append_flow_child(v, table.ptr(), e);
  }
  return end;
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

namespace {

// Whether take_inline_run answers an empty run at once for a run starting
// at `n`: a shown element under a flow that takes no inline runs, or a
// shown block-level element that does not float. The set-up loop then
// skips the call (most children of a large block are such boxes).
bool ends_inline_run(view* v, node* n, int32_t flow) {
  if (!n->is_element()) return false;
  auto* e = static_cast<element*>(n);
  const int32_t d = display_of(v, e);
  if (d == display_none) return false;
  if (flow != 0 && flow != 10) return true;
  return !is_inline_level_display(d) && !float_side(v, e);
}

}  // namespace

bool run_is_ignorable(view* v, const tool::array<tool::handle<node>>& run, bool text_hidden) {
  for (const auto& n : run) {
    if (n->is_element()) {
      if (!is_display_none(v, static_cast<element*>(n.ptr()))) return false;
    } else if (!text_hidden && !n->is_blank() && !n->is_comment()) {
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
  const bool document = el->is_document();
  int32_t display = document ? display_block : s->box.display;
  if (!document && s->box.is_display_none()) {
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

  // Without generated content or an editing caret anchor, the two commonest
  // boxes are set up at once: one without children gets its empty block
  // record (most items of a large grid or wrap), one whose only child is
  // text becomes a text block of that run (most cells and paragraphs),
  // unless it is a block object, which wraps the run. Table displays pick
  // other classes below. Making the record runs no other code and releases
  // at most a former record, which holds only descendants, so neither the
  // hold nor the re-entry guard is needed here.
  if (f == 0 && display != display_table && display != display_inline_table && !is_row_group_display(display) &&
      display != display_table_row && !el->content && !el->state.is_content_editable() && !document) {
    if (el->children.is_empty()) {
      block_layout_data* d;
      if (el->layout_record() == layout_data::empty_instance()) {
        // A first set-up: retype makes the plain block record, fresh and
        // empty, so nothing is left to reset.
        el->retype(element::layout_class::block);
        d = static_cast<block_layout_data*>(el->layout_record());
        d->flags |= known_block_record;
        layout_data::geometry_changed();
      } else {
        d = make_layout(el, 0);
      }
      d->measured = 1;
      d->flags |= layout_data::flow_built;
      el->flags |= EF_LAYOUT_VALID;
      el->flags |= EF_LAYOUT_FOR_VIEW;
      return 0;
    }
    const tool::handle<node>* only = el->children.length() == 1 ? el->children.begin() : nullptr;
    if (only && (*only)->is_text() && !(el->is_block() && dynamic_cast<block*>(el) != nullptr)) {
      tool::array<tool::handle<node>> run;
      (void)run.reserve(1);
      run.push(*only);
      make_text_block(el, std::move(run));
      el->layout_record()->measured = 1;
      el->flags |= EF_LAYOUT_VALID;
      el->flags |= EF_LAYOUT_FOR_VIEW;
      return 0;
    }
  }

  tool::handle<element> keep(el);
  el->flags |= EF_IN_LAYOUT_SETUP;
  struct guard {
    element* el;
    // The record is set up for this view: a later ensure_layout (a script
    // reading or changing the element) keeps it and what the parent measured.
    ~guard() { el->flags = (el->flags & ~EF_IN_LAYOUT_SETUP) | EF_LAYOUT_VALID | EF_LAYOUT_FOR_VIEW; }
  } clear_guard{el};

  // The display picks table classes under a default flow.
  if (f == 0) {
    if (display == display_table || display == display_inline_table) {
      f = el->attributes.contains(attribute_id("fixedlayout")) ? 8 : 7;
    } else if (is_row_group_display(display)) {
      f = parent_is_table(v, el) || owned_by_table(el) ? 12 : 1;
    } else if (display == display_table_row) {
      element* p = el->parent_element();
      f = (p && (parent_is_table(v, el) || is_row_group_display(display_of(v, p)))) || owned_by_table(el) ? 11 : 1;
    }
  } else if (f == 11 && !parent_is_table(v, el) && !owned_by_table(el) &&
             !(el->parent_element() && is_row_group_display(display_of(v, el->parent_element())))) {
    f = 1;
  }
  // A table the layout made around table parts has no children of its
  // own: it keeps the flow it was given.
  if ((f == 7 || f == 8) && (el->flags & EF_MANAGED_CHILDREN) && el->children.is_empty() && el->is_table()) return f;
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

  tool::array<tool::handle<node>> collected;
  // The nodes laid out: the children themselves unless generated content,
  // an editing caret anchor or a `display: contents` child makes a list.
  const tool::array<tool::handle<node>>* list = &collected;
  int32_t pos = 0;
  inline_run_scan scan;
  tool::array<tool::handle<node>> run;
  const bool own_children = !el->content && !el->state.is_content_editable();
  if (own_children && el->children.length() == 1 && el->children[0]->is_text()) {
    // One text child is the whole inline run (most cells and paragraphs):
    // nothing to collect or scan.
    (void)run.reserve(1);
    run.push(el->children[0]);
  } else {
    if (own_children && !has_contents_child(v, el))
      list = &el->children;  // set-up changes no child list: no copy to hold
    else
      el->collect_layout_children(v, collected);
    run = take_inline_run(v, el, *list, pos, f, &scan);
  }
  const tool::array<tool::handle<node>>& nodes = *list;
  const int32_t run_flow = f;
  const bool text_hidden = (el->flags & EF_TEXT_WHEN_EXPANDED) && !el->state.has_low(STATE_EXPANDED);
  // Elements made as blocks (documents among them) keep a block record: a
  // document always stacks its children.
  // Every block answers is_block(): most other elements (cells, paragraphs)
  // are told apart by that virtual call without the cast's hierarchy walk.
  const bool block_object = el->is_block() && dynamic_cast<block*>(el) != nullptr;
  if (block_object && (f == 0 || f == 10)) f = document ? 1 : 0;
  if (block_object && pos >= nodes.length() && !run.is_empty() && f == 0) {
    block_layout_data* d = make_layout(el, 0);
    if (!run_is_ignorable(v, run, text_hidden)) append_wrapped_run(v, el, d, std::move(run));
    el->layout_record()->measured = 1;
    d->flags |= layout_data::flow_built;
    return f;
  }

  if (f == 10) {
    while (pos < nodes.length()) run.push(nodes[pos++]);
    make_text_block(el, std::move(run));
  } else if (pos < nodes.length()) {
    block_layout_data* d = make_layout(el, f);
    const bool wraps_table_parts = f == 0 || f == 1;
    // A long child list takes its flow's room at once: growing the array
    // step by step copies it and asks the heap for more each time (kernel
    // time on a large flow). Every flow child takes at least one node.
    if (const int32_t most = nodes.length() - pos + 1; most >= 64) (void)d->flow.reserve(d->flow.length() + most);
    bool first = true;
    while (pos < nodes.length() || !run.is_empty()) {
      if (!first || run.is_empty()) {
        if (run.is_empty()) {
          node* n = nodes[pos++].ptr();
          if (n->is_element() && !is_display_none(v, static_cast<element*>(n))) {
            if (wraps_table_parts && is_table_part(v, static_cast<element*>(n)))
              pos = wrap_table_parts(v, el, d, nodes, pos - 1);
            else
              d->append_flow_child(v, el, static_cast<element*>(n));
          }
        }
      }
      first = false;
      if (!run.is_empty()) {
        if (run_is_ignorable(v, run, text_hidden)) {
        } else if (run.length() == 1 && run[0]->is_element() &&
                   display_of(v, static_cast<element*>(run[0].ptr())) == display_inline_block) {
          d->append_flow_child(v, el, static_cast<element*>(run[0].ptr()));
        } else {
          append_wrapped_run(v, el, d, std::move(run));
        }
        run = tool::array<tool::handle<node>>();
      }
      if (pos < nodes.length() && !ends_inline_run(v, nodes.begin()[pos].ptr(), run_flow))
        run = take_inline_run(v, el, nodes, pos, run_flow, &scan);
      if (run.is_empty() && pos >= nodes.length()) break;
    }
  } else if (f == 0) {
    if (!run.is_empty() && !(text_hidden && run_is_ignorable(v, run, true)))
      make_text_block(el, std::move(run));
    else
      make_layout(el, 0);
  } else {
    block_layout_data* d = make_layout(el, f);
    if (!run_is_ignorable(v, run, text_hidden)) append_wrapped_run(v, el, d, std::move(run));
  }
  el->layout_record()->measured = 1;
  if (block_layout_data* d = block_record(el)) d->flags |= layout_data::flow_built;
  if (f == 15) load_image_box(v, el);
  return f;
}

bool is_style_pseudo(const element* el) {
  const int32_t tag = el->tag_id();
  return (tag == TAG_MARKER && !(el->flags & EF_MADE_MARKER)) || tag == TAG_SHADE;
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

void ensure_layout_slow(view* v, element* el) {
  if (!el) return;
  if (is_style_pseudo(el)) {
    if (el->layout_record() == layout_data::empty_instance()) update_layout(v, el);
    layout_pseudo_element(v, el);
    return;
  }
  // A box already set up is the common case: asked before the text wrapper test.
  if ((el->flags & EF_LAYOUT_VALID) && el->layout_record() != layout_data::empty_instance()) return;
  if (is_anonymous_text_block(el)) return;
  update_layout(v, el);
}

// ---------------------------------------------------------------------------
// Box queries

bool is_formatting_root(view* v, element* el) {
  if (el->is_document() || el->tag_id() == TAG_BODY) return true;
  // The style's answers first: cells, inline blocks and positioned boxes
  // (most asked) need no walk up nor the float side.
  style* s = style_of(v, el);
  if (s && (position_of(s) > position_relative || s->box.display == display_table_cell ||
            s->box.display == display_inline_block))
    return true;
  if (!el->layout_parent()) return true;
  if (el->state.has_low(view_owned_state)) return true;
  if (float_side(v, el)) return true;
  if (!s) return false;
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
  if (d->baseline != unset) return float(layout_add(layout_value(d->baseline), lead));
  // Without a stored baseline: the last line's, or, for a box without
  // lines, its bottom border edge (the margin below hangs under the
  // baseline). This is the ascent the box's baseline metrics give, so
  // rows that align by it and place by it agree.
  int32_t top = 0, bottom = 0, line = 0;
  if (el->last_line_metrics(v, top, bottom, line)) return float(layout_add(lead, line));
  return float(layout_add(layout_add(el->used_height(v, 0, 0), el->inner_extra_height(v)),
                          layout_value(d->margin[side_top])));
}


// ---------------------------------------------------------------------------
// Intrinsic widths and sizes


namespace {

// compute_intrinsic_widths past its quick answers, out of line: most calls
// find the widths known, and this part's frame would cost them all.
[[gnu::noinline]] void find_intrinsic_widths(view* v, element* el, layout_data* d) {
  // The document dispatches as a plain block.
  const int32_t kind = el->is_document() ? 0 : el->layout_kind();
  if (kind == 2) {
    horizontal_intrinsic_widths(v, el);
    return;
  }
  const bool known = d->min_content_width != unset && d->max_content_width != unset;
  // Text blocks first: the commonest kind here (table cells, paragraphs).
  if (kind == int32_t(element::layout_class::text_block)) {
    if (!known) text_intrinsic_widths(v, el);
    return;
  }
  if (flow_kinds::handles(kind)) {
    if (known) return;
    depth_scope level;
    if (level.ok)
      flow_kinds::compute_intrinsic_widths(v, el, kind);
    else
      d->min_content_width = d->max_content_width = 0;
    return;
  }
  if (known) return;
  if (kind == 12) {
    table_body_intrinsic_widths(v, el);
    return;
  }
  if (kind == 11) {
    d->min_content_width = d->max_content_width = 0;
    return;
  }
  if (kind == 15) {
    image_box_intrinsic_widths(v, el);
    if (d->min_content_width != unset) return;
  }
  depth_scope level;
  block_layout_data* b = block_record(el);
  if (!level.ok || !b) {
    d->min_content_width = d->max_content_width = 0;
    return;
  }
  d->height_for_last_width = d->laid_out_height = unset;
  if (b->flow.is_empty() && !b->float_context && !el->is_table()) {
    // Nothing in the flow and no floats (most cells and items of a large
    // grid or wrap): the box is its own extras, as the walk would find.
    const int32_t e = intrinsic_extras_of(v, el);
    d->min_content_width = d->max_content_width = layout_add(0, e);
    return;
  }
  // Only children can meet the float owner: a box without any skips asking.
  float_owner_scope owner(!b->flow.is_empty() && is_formatting_root(v, el) ? el : nullptr);
  int32_t min = 0, max = 0;
  // Floats in a row stand side by side given room: their max-content widths
  // add up until a block in the flow or a float that clears starts a new row.
  int32_t float_row = 0;
  tool::array<tool::handle<element>> flow(b->flow);
  for (const auto& child : flow) {
    element* c = child.ptr();
    ensure_layout(v, c);
    if (is_display_none(v, c) || is_shown_as_popup(c)) continue;
    box_metrics m;
    compute_h_metrics(v, c, m, 0, 0);
    if (is_out_of_flow(v, c)) continue;
    int32_t share = 0, preferred = 0;
    flow_child_intrinsic_share(v, c, share, preferred);
    min = std::max(min, share);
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
  const int32_t e = intrinsic_extras_of(v, el);
  d->min_content_width = layout_add(min, e);
  d->max_content_width = layout_add(max, e);
  if (el->is_table()) table_intrinsic_widths(v, el);
}

}  // namespace

void compute_intrinsic_widths(view* v, element* el) {
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return;
  // Widths already known are kept by every kind but the horizontal flow
  // (kind 2, which only that layout class answers): asked again for most
  // boxes, this answers before the kind's virtual calls.
  if (d->min_content_width != unset && d->max_content_width != unset &&
      el->get_layout_class() != element::layout_class::horizontal)
    return;
  find_intrinsic_widths(v, el, d);
}

void layout_detail::flow_child_intrinsic_share(view* v, element* c, int32_t& min, int32_t& preferred) {
  const int32_t ow = outer_extra_width(c);
  preferred = specified_width(v, c, 0);
  min = layout_add(ow, used_width_from_specified(v, c, 0, preferred));
  if (preferred == unset) preferred = max_content_width(v, c);
  preferred = layout_add(ow, preferred);
}

int32_t layout_detail::intrinsic_extras_of(view* v, element* el) {
  style* s = style_of(v, el);
  if (s && (s->box.box_sizing_x() != box_sizing_content || s->box.box_sizing_y() != box_sizing_content))
    return inner_width_extras(el->layout_record());
  return 0;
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
  return used_width_from_specified(v, el, container_width, specified_width(v, el, container_width), rule);
}

int32_t used_width_from_specified(view* v, element* el, int32_t container_width, int32_t specified,
                                  auto_width_rule rule) {
  if (const int32_t runtime = el->rare().runtime_width; runtime != unset) return runtime;
  style* s = style_of(v, el);
  int32_t w = specified;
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
  element* parent = el->layout_parent();
  return shrink_width(v, el, base, parent ? containing_width(v, parent) : (v ? v->get_client_size().width : 0));
}

int32_t shrink_width(view* v, element* el, int32_t base, int32_t containing) {
  style* s = style_of(v, el);
  if (s && !is_anonymous_text_block(el) && el->rare().runtime_width == unset && is_plain_length(s->box.width) &&
      s->box.min_width.is_empty() && s->box.max_width.is_empty() && s->box.overflow_x != overflow_none) {
    // A plain width with no bounds is the answer whatever the content
    // measures: no intrinsic widths to ask for.
    return std::max(length_pixels(v, el, s->box.width, base, 0), 0);
  }
  int32_t minc = min_content_width(v, el);
  int32_t maxc = max_content_width(v, el);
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
  // A table cell's min-height counts as auto (left undefined for cells;
  // browsers ignore it): its content and its row decide its height.
  if (b.display == display_table_cell || is_auto_keyword(b.min_height) || is_keyword(b.min_height, LK_MIN_CONTENT))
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
  return std::max({h, inner_height_extras(d), least_content_height(d)});
}

// Behaviors, SVG roots and pictures measure their content; when the page
// asks for border-box or padding-box sizing, the size the layout works with
// also holds the inner borders and paddings (an input or a picture with
// `box-sizing: border-box` and padding keeps its content's size). A
// scroller's padding-box sizing by default keeps the built-in size as its
// padding box.
namespace {

bool sizes_inner_box(view* v, element* el) {
  const style* s = style_of(v, el);
  return s && s->box.box_sizing != style_unset;
}

}  // namespace

int32_t behavior_intrinsic_width(view* v, element* el) {
  const int32_t extras = sizes_inner_box(v, el) ? inner_width_extras(el->layout_record()) : 0;
  // The next behavior is held before the call: a call may detach either.
  for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b)) {
    int32_t w = 0;
    if (b->intrinsic_width(v, el, w)) return layout_add(layout_value(w), extras);
  }
  // An SVG root is as large as its viewBox.
  if (el->get_layout_class() == element::layout_class::svg)
    return layout_add(layout_value(svg::intrinsic_width(v, *el)), extras);
  if (el->get_layout_class() == element::layout_class::image) return layout_add(image_box_width(v, el), extras);
  return unset;
}

int32_t behavior_intrinsic_height(view* v, element* el, int32_t width) {
  const layout_data* d = el->layout_record();
  const bool inner = sizes_inner_box(v, el);
  const int32_t extras = inner ? inner_height_extras(d) : 0;
  const int32_t content_width = inner ? std::max(0, width - inner_width_extras(d)) : width;
  for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b)) {
    int32_t h = 0;
    if (b->intrinsic_height(v, el, content_width, h)) return layout_add(layout_value(h), extras);
  }
  if (el->get_layout_class() == element::layout_class::svg)
    return layout_add(layout_value(svg::intrinsic_height(v, *el)), extras);
  if (el->get_layout_class() == element::layout_class::image)
    return layout_add(image_box_height(v, el, content_width), extras);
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
    } else if (child->layout_kind() == 4) {
      // A vertical wrap is as wide as its columns.
      w = min_content_width(v, child);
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
    // An absolute box stands out of its parent's flow: its auto margins take
    // nothing of the parent's width (its offsets place it, and only a box
    // given both offsets and a width centres in what they leave).
    const bool out_of_flow = position_of(s) > position_relative;
    const bool width_first = flexible_sides && flex > 0 && (is_auto_margin(side_left) || is_auto_margin(side_right));
    spring_list springs;
    auto side = [&](int32_t px, int32_t maximum, const length_spec& l) {
      if (flexible_sides)
        springs.add(px, maximum, flex_of(l));
      else
        springs.add(px, unset, 0);
    };
    auto margin = [&](int32_t px, int32_t maximum, int32_t side_index) {
      if ((width_first || out_of_flow) && is_auto_margin(side_index))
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
  return std::max(w, least_content_width(d));
}

namespace {

// A vertical flow always shares its height by springs, a plain block (or
// the document) only with the mark its width pass set; floats keep the
// flow's own placement (clearance). `kind` is the element's layout kind,
// 0 for the document.
bool uses_vertical_distribution(element* el, const block_layout_data* b, int32_t kind) {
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
  // Laid out now: no longer a flow's estimate.
  if (layout_data* d = el->layout_record(); d->flags & layout_data::layout_pending) d->flags &= ~layout_data::layout_pending;
  // A border-box size never leaves less than its own borders and paddings.
  width = std::max(layout_value(width), inner_width_extras(el->layout_record()));
  // The class is asked once (two virtual calls): the document lays out as
  // a vertical block. An `svg` box or an SVG document: its drawing fits
  // whatever box it gets, its children have no boxes of their own.
  const bool document = el->is_document();
  const int32_t kind = document ? 1 : el->layout_kind();
  if (document ? svg::is_root(*el) : kind == 16) return svg::root_layout_at_width(v, *el, width);
  switch (kind) {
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
    default:
      if (!document && flow_kinds::handles(kind)) {
        depth_scope level;
        return level.ok ? flow_kinds::layout_at_width(v, el, kind, width) : 0;
      }
      return block_layout_at_width(v, el, width);
  }
}

int32_t layout_at_height(view* v, element* el, int32_t height) {
  if (!el) return 0;
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return 0;
  height = std::max(layout_value(height), inner_height_extras(d));
  const bool is_document = el->is_document();
  // The document dispatches as a plain block.
  const int32_t kind = is_document ? 0 : el->layout_kind();
  if (is_document ? svg::is_root(*el) : kind == 16) return svg::root_layout_at_height(v, *el, height);
  if (text_record(el) && !is_document) return text_block_layout_at_height(v, el, height);
  if (kind == 12) return table_body_layout_at_height(v, el, height);
  if (kind == 11) {
    d->content_height = height;
    return value_or_zero(d->content_width);
  }
  d->content_height = height;
  block_layout_data* b = block_record(el);
  if (b && kind == 2) {
    depth_scope level;
    if (level.ok) horizontal_layout_at_height(v, el, height);
  } else if (b && flow_kinds::handles(kind)) {
    depth_scope level;
    if (level.ok) flow_kinds::layout_at_height(v, el, kind, height);
  } else if (b && uses_vertical_distribution(el, b, kind)) {
    depth_scope level;
    if (level.ok) vertical_layout_at_height(v, el, height);
  } else if (b) {
    // A plain block: its content keeps its place and is aligned as a whole
    // when the area's height changes.
    const int32_t area = std::max(0, height - inner_height_extras(d));
    if (kind == 7 || kind == 8) share_table_height(v, el, area);
    if (area != d->last_size.height) {
      d->last_size.height = area;
      align_content_v(v, el);
    }
  }
  d->last_size.height = std::max(0, height - inner_height_extras(d));
  return value_or_zero(d->content_width);
}

namespace {
// set_width's parts, inlined there: every box laid out passes through it.
[[gnu::always_inline]] inline layout_data* announce_width(view* v, element* el, int32_t& width) {
  if (!el) return nullptr;
  ensure_layout(v, el);
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return nullptr;
  if (el->rare().runtime_width != unset) width = el->rare().runtime_width;
  width = std::max(width, least_content_width(d));
  // Only a listening element is told (a bit test, here where every box passes).
  if (width != d->content_width && (el->flags2 & EF2_SIZE_CHANGING_LISTENER)) {
    // The element's script object may restyle it: read the record again.
    tell_size_changing(v, el, true, width);
    d = el->layout_record();
    if (d == layout_data::empty_instance()) return nullptr;
  }
  return d;
}
[[gnu::always_inline]] inline int32_t apply_runtime_height(element* el, layout_data* d, int32_t height) {
  const element_rare& r = el->rare();
  if (r.runtime_height != unset) {
    height = r.runtime_height;
    d->content_height = height;
  }
  return height;
}
}  // namespace

layout_data* begin_set_width(view* v, element* el, int32_t& width) { return announce_width(v, el, width); }
int32_t end_set_width(element* el, layout_data* d, int32_t height) { return apply_runtime_height(el, d, height); }

int32_t set_width(view* v, element* el, int32_t width) {
  layout_data* d = announce_width(v, el, width);
  return d ? apply_runtime_height(el, d, layout_at_width(v, el, width)) : 0;
}

layout_data* begin_set_height(view* v, element* el, int32_t height) {
  if (!el) return nullptr;
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return nullptr;
  // Only a listening element is told, as in announce_width.
  if (height != d->content_height && (el->flags2 & EF2_SIZE_CHANGING_LISTENER)) {
    tell_size_changing(v, el, false, height);
    d = el->layout_record();
    if (d == layout_data::empty_instance()) return nullptr;
  }
  return d;
}

int32_t set_height(view* v, element* el, int32_t height) {
  if (el) height = std::max(height, least_content_height(el->layout_record()));
  layout_data* d = begin_set_height(v, el, height);
  return d ? end_set_height(v, el, d, layout_at_height(v, el, height)) : 0;
}

int32_t end_set_height(view* v, element* el, layout_data* d, int32_t r) {
  // Most boxes hold no positioned boxes: placing them only marks them placed.
  if (d->positioned.is_empty() && d == el->layout_record())
    d->positioned_state = layout_data::positioned_placed;
  else
    place_positioned(v, el);
  // A box whose style scrolls, or that has bars, brings them in line with
  // the content it now holds; the document's bars are the view's. Every
  // box passes here: the bar state is read off the record in place, and
  // the class asked only of a box that has bars.
  // Only overflow codes past `hidden` (scroll, auto, the indicator) have
  // bar modes: the usual visible box is answered without asking.
  const layout_data::scroll_state& bars = el->layout_record()->scroll;
  const style* s = style_of(v, el);
  const auto has_bar_mode = [](int32_t overflow) {
    overflow = effective(overflow);
    return overflow > overflow_hidden && scrollbar_mode(overflow) != 0;
  };
  if (((bars.exists && (bars.has_hscrollbar || bars.has_vscrollbar)) ||
       (s && (has_bar_mode(s->box.overflow_x) || has_bar_mode(s->box.overflow_y)))) &&
      !el->is_document())
    update_scrollbars(v, *el);
  // A size other than the one last reported is reported (and becomes it).
  if (!(d->given_size == d->last_size)) el->notify_size_change(v);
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
