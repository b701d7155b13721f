#include "html/layout/text_paint.h"

#include <algorithm>

#include "gool/graphics.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/element_iterator.h"
#include "html/dom/layout_engine.h"
#include "html/dom/mark_set.h"
#include "html/dom/node.h"
#include "html/dom/selection_ctx.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_painter.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/positioned_table.h"
#include "html/layout/text_flow.h"
#include "tool/spell_checker.h"

namespace html {

namespace {

text_flow_painter* flow_painter_ = nullptr;

constexpr tool::chars misspell_mark("misspell", 8);

tflow::text_flow* flow_of(element& el) { return dynamic_cast<tflow::text_flow*>(el.layout_record()); }

// The block's flow with its glyphs, its layout set up first when it has
// none: what painting, the caret and the selection read.
tflow::text_flow* ensure_flow(view* v, element& el) {
  tflow::text_flow* flow = flow_of(el);
  if (!flow) {
    if (layout_engine* engine = installed_layout_engine()) engine->ensure_layout(v, el);
    flow = flow_of(el);
  }
  if (flow) flow->ensure_glyphs();
  return flow;
}

bool is_hidden(view* v, element& el) {
  if (el.flags & EF_HIDDEN_FROM_LAYOUT) return true;
  // A popup the view shows is laid out and painted whatever its display
  // (a popup element's own style hides it in its parent's flow).
  if (el.is_view_owned()) return false;
  if (is_display_none(v, &el)) return true;
  const style* s = el.used_style_of(v);
  return s && !s->is_null() && !s->box.is_visible();
}

// Where the flow's origin lands: content scrolling moves it.
gool::point flow_at(const element& el, gool::point at) {
  const layout_data* d = el.layout_record();
  return gool::point(at.x - d->content_shift_x, at.y - d->content_shift_y);
}

void paint_layer(view* v, element& el, const text_paint_context& context, bool above, gool::point at) {
  if (!context.boxes) return;
  positioned_table table(&el);
  if (table.is_valid() && !table.entries().is_empty()) table.paint(v, *context.boxes, above, at);
}

bool selection_paints_here(view* v, element& el, selection_ctx* selection) {
  return selection && selection->has_caret() && selection->selection_kind(v) <= 2 && selection->paints_in(&el);
}

// Step 4 of the painting: the selection's text, or the plain glyph runs.
void paint_content(view* v, gool::graphics* g, element& el, tflow::text_flow& flow, gool::point at,
                   const text_paint_context& context) {
  if (selection_paints_here(v, el, context.selection)) {
    draw_text_block_caret(v, g, el, at, *context.selection, context);
    return;
  }
  if (flow.glyph_runs.is_empty()) return;
  if (first_text_block_probe* probe = context.probe)
    if (probe->collecting && !probe->block && at.y >= probe->band_top && at.y < probe->band_bottom)
      probe->block = &el;
  paint_text_flow(v, g, el, flow, flow_at(el, at), nullptr);
}

// A text block that starts its own formatting context holds the floats of
// its inline content: they paint over its lines, as a block's floats paint
// after its flow children. A positioned one paints the floats placed from
// inside it in an outer context too.
void paint_own_floats(view* v, element& el, const text_paint_context& context, gool::point at) {
  if (!context.boxes) return;
  if (floats_ctx* fc = floats_ctx::of(&el, false); fc && !fc->is_empty()) fc->draw(v, *context.boxes, flow_at(el, at));
  floats_ctx::draw_held(v, el, *context.boxes, flow_at(el, at));
}

// The position lies in the block: under it, or in a node of its flow (an
// engine-made block does not parent its nodes).
bool lies_in(const tflow::text_flow& flow, const element& block, const bookmark& bm) {
  if (!bm.valid()) return false;
  if (bm.is_inside(&block)) return true;
  for (const auto& r : flow.runs)
    if (r.source.ptr() == bm.target.ptr()) return true;
  return false;
}

// The caret rectangle of a bookmark in the painter's coordinates.
bool caret_box(view* v, element& el, const bookmark& bm, gool::point at, gool::rect& out) {
  if (!lies_in(*flow_of(el), el, bm)) return false;
  gool::rect r;
  const layout_data* d = el.layout_record();
  if (!d->caret_rect(v, el, bm, r)) return false;
  // The record answers in content coordinates, inside its inner border and
  // padding; the flow's origin lies outside them.
  const gool::point o = flow_at(el, at);
  const int32_t dx = o.x + d->inner_border[side_left] + d->padding_inside[side_left];
  const int32_t dy = o.y + d->inner_border[side_top] + d->padding_inside[side_top];
  out = gool::rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
  return true;
}


// One text node's piece of a checked range: its text from `first` up to
// `last` when both lie in the node, else to the node's end, goes to the
// checker; each reported range gets the "misspell" mark.
void check_text_node(view* v, tool::spell_checker& checker, const bookmark& first, const bookmark& last) {
  node* n = first.target.ptr();
  if (!n || !n->is_text()) return;
  const tool::wchars text = n->text_chars();
  const int32_t from = std::clamp(first.linear_pos(), 0, text.size());
  int32_t to = text.size();
  if (last.target.ptr() == n) to = std::clamp(last.linear_pos(), from, text.size());
  if (to <= from) return;
  // The node's text may change while marks are written: check a copy.
  const tool::ustring piece(text.start + from, to - from);
  tool::handle<node> hold(n);
  (void)checker.check(piece.chars(), [&](tool::SPELL_CORRECTIVE_ACTION, int32_t start, int32_t length,
                                         tool::wchars) {
    if (length <= 0 || start < 0 || start > piece.length() - length) return;
    const int32_t at = from + start;
    (void)set_char_mark_range(bookmark(n, at, false), bookmark(n, at + length - 1, true), misspell_mark, v);
  });
}

// The flow's text lies between these two: its first and last text runs.
bool flow_ends(const tflow::text_flow& flow, bookmark& start, bookmark& end) {
  const tflow::text_run* first = nullptr;
  const tflow::text_run* last = nullptr;
  for (const auto& r : flow.runs) {
    if (!r.source || !r.source->is_text()) continue;
    if (!first) first = &r;
    last = &r;
  }
  if (!first) return false;
  start = bookmark(first->source.ptr(), first->node_offset, false);
  end = bookmark(last->source.ptr(), last->node_offset + int32_t(last->length), false);
  return true;
}

}  // namespace

void draw_element_caret(view* v, gool::graphics* g, element& block, gool::point at, selection_ctx& selection) {
  const bookmark& caret = selection.caret;
  if (caret.target.ptr() != &block || selection.selection_kind(v) != selection_element) return;
  const gool::rect box = block.border_box(v, element::space_self);
  const int32_t side = element_caret_width;
  const int32_t top = caret.after ? box.bottom - side : box.top;
  (void)selection.draw_caret(v, g, gool::rect(box.left + at.x, top + at.y, box.left + side + at.x, top + side + at.y));
}

void set_text_flow_painter(text_flow_painter* painter) { flow_painter_ = painter; }
text_flow_painter* installed_text_flow_painter() { return flow_painter_; }

void paint_text_flow(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                     const text_highlight* highlight) {
  if (flow_painter_ && g) flow_painter_->paint_text_flow(v, g, block, flow, at, highlight);
}

void draw_text_block(view* v, gool::graphics* g, element& block, gool::point at, clip_overflow clip,
                     const text_paint_context& context) {
  if (!g) return;
  tool::handle<element> hold(&block);
  if (is_hidden(v, block)) return;
  tflow::text_flow* flow = ensure_flow(v, block);
  if (!flow) return;
  tool::handle<tflow::text_flow> hold_flow(flow);
  const style* s = block.used_style_of(v);
  if (s && !s->is_null() && s->box.has_overflow_clip()) {
    // Clipped to the padding box; nothing is painted when that box is empty
    // and clipping was asked for.
    gool::rect box = layer_padding_box(block);
    if (box.is_empty() && clip == clip_overflow::yes) return;
    box = gool::rect(box.left + at.x, box.top + at.y, box.right + at.x, box.bottom + at.y);
    // A background that is not opaque cannot stand for the clipped pixels:
    // the clipped drawing goes into a layer, the element's own content
    // layer included.
    const bool clipping = clip == clip_overflow::yes;
    const bool clipped = clipping && g->push_clip_rect(box);
    const bool layered = clipping && !s->is_background_opaque() && g->push_layer(box, 255, nullptr);
    paint_layer(v, block, context, false, at);
    paint_content(v, g, block, *flow, at, context);
    paint_own_floats(v, block, context, at);
    if (layered && context.boxes) context.boxes->paint(v, &block, at, box_painter::op::draw_content);
    paint_layer(v, block, context, true, at);
    if (layered) g->pop_layer();
    if (clipped) g->pop_clip();
    return;
  }
  paint_layer(v, block, context, false, at);
  paint_content(v, g, block, *flow, at, context);
  paint_own_floats(v, block, context, at);
  paint_layer(v, block, context, true, at);
}

void draw_text_block_caret(view* v, gool::graphics* g, element& block, gool::point at,
                           selection_ctx& selection, const text_paint_context&) {
  if (!g || is_hidden(v, block)) return;
  tflow::text_flow* flow = ensure_flow(v, block);
  if (!flow) return;
  tool::handle<tflow::text_flow> hold_flow(flow);
  text_highlight highlight;
  bool found = false;
  // The composition is the second highlighted range.
  const bookmark& second_start = selection.composition_start;
  const bookmark& second_end = selection.composition_end;
  int32_t start = 0, end = 0;
  if (second_start.valid() && second_end.valid() &&
      selection_range(v, *flow, block, second_start, second_end, start, end)) {
    highlight.ranges[1] = {start, end};
    found = true;
  }
  if (selection_range(v, *flow, block, selection.anchor, selection.caret, start, end)) {
    highlight.ranges[0] = {start, end};
    found = true;
  }
  const bookmark& keeper = selection.drop_caret;
  if (!found && !keeper.valid()) {
    paint_text_flow(v, g, block, *flow, flow_at(block, at), nullptr);
    return;
  }
  highlight.back_color = selection.selection_back_color(v);
  highlight.back_color_inactive = selection.selection_back_color_inactive(v);
  highlight.text_color = selection.selection_text_color(v);
  paint_text_flow(v, g, block, *flow, flow_at(block, at), &highlight);
  // The caret: the drop caret when it lies in the block, else the caret.
  const bookmark* caret = nullptr;
  if (lies_in(*flow, block, keeper)) caret = &keeper;
  else if (lies_in(*flow, block, selection.caret)) caret = &selection.caret;
  gool::rect box;
  if (caret && caret_box(v, block, *caret, at, box))
    (void)selection.draw_caret(v, g, box);
  else
    draw_element_caret(v, g, block, at, selection);
}

bool selection_range(view*, tflow::text_flow& flow, element& block, const bookmark& a, const bookmark& b,
                     int32_t& start, int32_t& end) {
  if (!a.valid() || !b.valid()) return false;
  bookmark first = a, last = b;
  if (last.is_before(first)) std::swap(first, last);
  const int32_t length = flow.text.length();
  const bool first_inside = lies_in(flow, block, first);
  const bool last_inside = lies_in(flow, block, last);
  // An end index that is not found (or 0 past a start) means the flow's end.
  auto end_index = [&](const bookmark& bm) {
    int32_t i = flow.char_index_of(bm, true);
    return i <= 0 ? length : i;
  };
  int32_t from = 0, to = 0;
  if (first_inside && last_inside) {
    if (first.equals_exact(last)) {
      from = to = std::max(0, flow.char_index_of(first, true));
    } else {
      from = std::max(0, flow.char_index_of(first, true));
      to = end_index(last);
    }
  } else if (last_inside) {
    from = 0;
    to = end_index(last);
  } else if (first_inside) {
    from = flow.char_index_of(first, true);
    to = length;
  } else {
    // Neither end inside: the block lies wholly in the range or not at all.
    bookmark flow_start, flow_end;
    if (!flow_ends(flow, flow_start, flow_end)) return false;
    if (!(flow_start.is_at_or_after(first) && flow_end.is_not_after(last))) return false;
    from = 0;
    to = length;
  }
  start = flow.cluster_of_char(std::clamp(from, 0, length));
  end = flow.cluster_of_char(std::clamp(to, 0, length));
  return true;
}

bool is_spell_checked(const element& block) {
  const auto* flow = dynamic_cast<const tflow::text_flow*>(block.layout_record());
  return flow && flow->spell_checked;
}

void spell_check(view* v, element& el, tool::spell_checker& checker) {
  // Post-order over the element's nodes in painting order (an explicit
  // stack: trees may be deep), then each text block checks itself; an
  // engine-made text block is reached through its parent's flow list.
  struct frame {
    tool::handle<element> el;
    tool::array<tool::handle<node>> nodes;
    int32_t next = 0;
  };
  tool::array<frame> stack;
  auto push = [&](element* e) {
    frame f;
    f.el = e;
    e->nodes_with_generated(f.nodes);
    if (auto* block = dynamic_cast<block_layout_data*>(e->layout_record()))
      for (const auto& child : block->flow)
        if (is_anonymous_text_block(child.ptr())) f.nodes.push(child.ptr());
    stack.push(std::move(f));
  };
  push(&el);
  while (!stack.is_empty()) {
    frame& top = stack[stack.length() - 1];
    if (top.next < top.nodes.length()) {
      node* n = top.nodes[top.next++].ptr();
      if (n && n->is_element()) push(static_cast<element*>(n));
      continue;
    }
    tool::handle<element> done = top.el;
    stack.size(stack.length() - 1);
    tflow::text_flow* flow = flow_of(*done);
    if (!flow || flow->spell_checked) continue;
    bookmark start, end;
    if (!flow_ends(*flow, start, end)) continue;
    flow->spell_checked = 1;
    spell_check_range(v, *done, checker, start, end);
  }
}

void spell_check_range(view* v, element& block, tool::spell_checker& checker, const bookmark& start,
                       const bookmark& end) {
  tool::handle<element> hold(&block);
  (void)clear_char_mark_range(start, end, misspell_mark, v);
  bookmark_iterator walk(start, end);
  bookmark at, piece;
  char16_t passed = 0;
  while (walk.next(at, passed)) {
    node* n = at.target.ptr();
    if (!n || !n->is_text()) continue;
    element* owner = n->parent_element();
    if (!owner || !owner->is_visible_chain(v, &block)) continue;
    if (piece.target.ptr() == n) continue;
    if (piece.target) check_text_node(v, checker, piece, piece.target->end_position());
    piece = at;
  }
  if (piece.target && piece.target->is_attached()) {
    bookmark last = end;
    if (last.is_before(start)) last = start;
    check_text_node(v, checker, piece, last);
  }
}

int32_t set_char_mark_range(const bookmark& start, const bookmark& end, tool::chars mark, view* v) {
  return set_char_marks(v, start, end, tool::slice<tool::chars>(&mark, 1));
}

int32_t clear_char_mark_range(const bookmark& start, const bookmark& end, tool::chars mark, view* v) {
  return clear_char_marks(v, start, end, tool::slice<tool::chars>(&mark, 1));
}

bool visit_nodes(const element& el, const std::function<bool(node*)>& callback) {
  tool::array<tool::handle<node>> nodes;
  el.nodes_with_generated(nodes);
  for (const auto& n : nodes)
    if (callback(n.ptr())) return true;
  return false;
}

namespace tflow {

bool visit_flow_nodes(const text_flow& flow, const std::function<bool(node*)>& callback) {
  // A text block's flow is built from the run its record keeps.
  const bool block = (flow.flags & text_block_data::text_block_record) != 0;
  for (const auto& n : block ? static_cast<const text_block_data&>(flow).run : flow.nodes)
    if (callback(n.ptr())) return true;
  return false;
}

}  // namespace tflow

}  // namespace html
