// Caret positions: the element's position tests, caret moves and stops,
// the position under a point, navigation steps (lines, words, stops) and
// the caret rectangles that text layout answers for text blocks.

#include <cstdint>

#include "html/dom/bookmark.h"
#include "html/dom/element.h"
#include "html/dom/element_iterator.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "tool/unicode.h"

namespace html {

namespace {

// Bounds every position walk: a walk visits each position of a subtree a
// bounded number of times, so this only stops a walk gone wrong.
constexpr int32_t max_walk_steps = 1 << 24;

// The element's direction: right to left exchanges visual moves.
bool is_rtl(view* v, const element* el) {
  if (!el) return false;
  int32_t d = el->used_style_of(v)->character.direction;
  return d != style_unset && d != style_inherit && d != 0;
}

// A bookmark a navigation step may land on: valid, its node inside the
// element, and not inside an atomic element unless at its start or end.
bool is_candidate(const element* el, const bookmark& bm) {
  if (!bm.valid() || !bm.is_inside(el)) return false;
  if (!bm.target->is_element()) return true;
  const auto* target = static_cast<const element*>(bm.target.ptr());
  return !target->is_atomic() || bm.at_element_start() || bm.at_element_end();
}

bool is_stop_inside(view* v, const element* el, const bookmark& bm) {
  return is_candidate(el, bm) && bm.is_caret_stop(v);
}

// One step of a walk: direction 2 forward, 3 backward.
bool step(view* v, bookmark& bm, int32_t direction) {
  if (!bm.valid()) return false;
  tool::handle<node> n = bm.target;
  return n->move_caret(v, bm, direction);
}

}  // namespace

// ---- node and element position tests ------------------------------------------------

bool node::move_caret(view* v, bookmark& bm, int32_t direction) const {
  switch (direction) {
    case 0:
    case 1: {
      bool forward = (direction == 0) != is_rtl(v, element_or_parent());
      return forward ? next_position(bm, nullptr) : prev_position(bm, nullptr);
    }
    case 2:
    case 8: return next_position(bm, nullptr);
    case 3:
    case 9: return prev_position(bm, nullptr);
    default: return true;
  }
}

bool element::move_caret(view* v, bookmark& bm, int32_t direction) const {
  switch (direction) {
    case 0:
    case 1: {
      bool forward = (direction == 0) != is_rtl(v, this);
      return forward ? next_position(bm, nullptr) : prev_position(bm, nullptr);
    }
    case 2: return next_position(bm, nullptr);
    case 3: return prev_position(bm, nullptr);
    default: return true;
  }
}

bool element::is_position_valid(view*, const bookmark& bm) const {
  if (!is_start_position(bm) && !is_end_position(bm)) return false;
  return is_atomic();
}

bool element::is_caret_stop(view* v, const bookmark& bm) const {
  // A table row stops the caret at its start, and at its end when it is
  // the last row.
  if (layout_class_ == layout_class::table_row) {
    if (bm.target != this) return false;
    if (is_start_position(bm)) return true;
    return is_end_position(bm) && !const_cast<element*>(this)->next_element_sibling();
  }
  if (!is_rendered(v)) return false;
  bool at_start = is_start_position(bm);
  bool at_end = !at_start && is_end_position(bm);
  if (!at_start && !at_end) return false;
  const node* neighbour = at_end ? next_sibling() : prev_sibling();
  if (is_br()) return !neighbour || !neighbour->is_text() || neighbour->is_blank();
  if (is_atomic()) return true;
  if (neighbour && neighbour->is_element() && static_cast<const element*>(neighbour)->is_text_block()) return false;
  if (is_block_box(v)) return const_cast<element*>(this)->needs_caret_gap(v, at_end);
  return true;
}

bookmark element::first_caret_position(view* v) const {
  bookmark start = start_position();
  if (is_atomic()) return start;
  bookmark bm = start;
  for (int32_t i = 0; i < max_walk_steps; ++i) {
    if (is_stop_inside(v, this, bm)) return bm;
    if (is_end_position(bm) || !step(v, bm, 2) || !bm.is_inside(this)) break;
  }
  return start;
}

bookmark element::last_caret_position(view* v) const {
  bookmark end = end_position();
  if (is_atomic()) return end;
  bookmark bm = end;
  for (int32_t i = 0; i < max_walk_steps; ++i) {
    if (is_stop_inside(v, this, bm)) return bm;
    if (is_start_position(bm) || !step(v, bm, 3) || !bm.is_inside(this)) break;
  }
  return end;
}

bookmark element::next_caret_stop(view* v, const bookmark& from) const {
  bookmark bm = from.is_inside(this) ? from : start_position();
  for (int32_t i = 0; i < max_walk_steps; ++i) {
    if (is_stop_inside(v, this, bm)) return bm;
    if ((bm.target == this && is_end_position(bm)) || !step(v, bm, 2) || !bm.is_inside(this)) break;
  }
  return start_position();
}

bookmark element::prev_caret_stop(view* v, const bookmark& from) const {
  bookmark bm = from.is_inside(this) ? from : end_position();
  for (int32_t i = 0; i < max_walk_steps; ++i) {
    if (is_stop_inside(v, this, bm)) return bm;
    if ((bm.target == this && is_start_position(bm)) || !step(v, bm, 3) || !bm.is_inside(this)) break;
  }
  return end_position();
}

// ---- rectangles ---------------------------------------------------------------------------

bool element::caret_rect(view* v, const bookmark& bm, gool::rect& out) const {
  settle_unreached(v, *this, reach::geometry);
  return layout_record()->caret_rect(v, *this, bm, out);
}

bool bookmark::caret_rect_local(view* v, gool::rect& out) const {
  if (!valid()) return false;
  settle_unreached(v, *target, reach::geometry);
  element* block = target->text_block_container();
  return block && block->caret_rect(v, *this, out);
}

namespace {

// The local caret moved into the view: by the text block's view position,
// less its scroll offset.
gool::rect caret_in_view(view* v, const bookmark& bm) {
  gool::rect local;
  if (!bm.caret_rect_local(v, local)) return gool::rect();
  element* block = bm.target->text_block_container();
  gool::point at = block->view_pos(v);
  gool::point scrolled = block->scroll_offset();
  return local.moved(at.x, at.y).moved(-scrolled.x, -scrolled.y);
}

}  // namespace

// Both corrections are translations, so their order changes nothing here.
gool::rect bookmark::caret_rect(view* v) const { return caret_in_view(v, *this); }
gool::rect bookmark::caret_rect_in_view(view* v) const { return caret_in_view(v, *this); }

bool bookmark::move(view* v, int32_t direction) {
  if (!valid()) return false;
  settle_unreached(v, *target, reach::record);
  if (element* block = target->text_block_container())
    if (v) v->ensure_size(block);
  tool::handle<node> n = target;
  return n->move_caret(v, *this, direction);
}

gool::rect range_rect(view* v, const bookmark& start, const bookmark& end) {
  gool::rect out;
  if (!start.valid() || !end.valid()) return out;
  bookmark_iterator walk(start, end);
  bookmark bm;
  char16_t passed = 0;
  while (walk.next(bm, passed))
    if (bm.is_position_valid(v)) out.unite(bm.caret_rect_in_view(v));
  return out;
}

namespace {

// The class of a character: 1 word characters (letters and digits), 0
// white space, 2 others.
int32_t char_class_of(char16_t c) {
  if (tool::is_space(c)) return 0;
  if (tool::uchar_is(c, tool::umask_word_char, 0)) return 1;
  return 2;
}

}  // namespace

int32_t char_class_at(const bookmark& bm) {
  if (!bm.valid()) return -1;
  return char_class_of(bm.target->char_at(bm));
}

// ---- positions at points and navigation -------------------------------------------------

bookmark element::bookmark_at(view* v, gool::point p) {
  // Descends one block per round, so deep trees keep a flat stack. `p` is
  // in the box space of `at` as it shows; its records and children's
  // positions are in content space, moved by what `at` has scrolled.
  element* at = this;
  for (;;) {
    bookmark out;
    const gool::point scrolled = at->scroll_offset();
    const gool::point in_content(p.x + scrolled.x, p.y + scrolled.y);
    if (at->layout_record()->position_at(v, *at, in_content, out)) return out;
    element* hit = at->element_at(v, p, 0);
    element* block = nullptr;
    for (element* e = hit; e && e != at && !block; e = e->parent_element())
      if (e->is_block_level(v)) block = e;
    if (!block) {
      // Above the first rendered child or below the last, that child
      // answers (it always answers a position: the walk goes on there).
      element* edge = nullptr;
      gool::point edge_pos;
      if (const auto* d = dynamic_cast<const block_layout_data*>(at->layout_record()); d && !d->flow.is_empty()) {
        element* first = d->flow.first().ptr();
        element* last = d->flow.last().ptr();
        for (element* c : {first, last}) {
          if (!c || !c->is_rendered(v) || edge) continue;
          const gool::point pos = c->layout_pos();
          const gool::rect box = c->hit_box(v).moved(pos.x, pos.y);
          if (c == first ? in_content.y < box.top : in_content.y >= box.bottom) edge = c, edge_pos = pos;
        }
      }
      if (edge) {
        p = gool::point(in_content.x - edge_pos.x, in_content.y - edge_pos.y);
        at = edge;
        continue;
      }
      gool::rect box = at->hit_box(v);
      gool::point middle = box.point_at(5);
      return bookmark(at, 0, p.x >= middle.x);
    }
    gool::point offset = block->pos_relative_to(v, at);
    p = gool::point(p.x - offset.x, p.y - offset.y);
    at = block;
  }
}

namespace {

// Lines above or below the caret, tried until a position other than the
// start is found; the element's edge ends the search.
bool line_step(element* el, view* v, bookmark& bm, bool down) {
  gool::rect caret = bm.caret_rect_in_view(v);
  if (caret.height() <= 0) return false;
  gool::point origin = el->view_pos(v);
  gool::rect box = el->border_box(v, element::space_self);
  int32_t x = caret.left - origin.x;
  int32_t y = (down ? caret.bottom : caret.top - 1) - origin.y;
  int32_t stride = caret.height() / 2 > 0 ? caret.height() / 2 : 1;
  for (; y >= box.top && y < box.bottom; y += down ? stride : -stride) {
    bookmark found = el->bookmark_at(v, gool::point(x, y));
    if (is_stop_inside(v, el, found) && !bookmark::same_place(found, bm)) {
      bm = found;
      return true;
    }
  }
  return false;
}

// One step in visual direction 0 or 1, as `step` takes it, answering the
// character it passes over (0 when it crosses no character: an element's
// edge, or from one side of a character to the same place on the next).
bool step_passing(view* v, bookmark& bm, int32_t direction, char16_t& passed) {
  passed = 0;
  if (!bm.valid()) return false;
  tool::handle<node> n = bm.target;
  const element* owner = n->is_element() ? static_cast<const element*>(n.ptr()) : n->element_or_parent();
  const bool forward = (direction == 0) != is_rtl(v, owner);
  return forward ? n->next_position(bm, &passed) : n->prev_position(bm, &passed);
}

// The text block a position lies in; a position between a text block's own
// children is in that block.
element* text_block_of(const bookmark& bm) {
  node* n = bm.target.ptr();
  if (n->is_element() && static_cast<element*>(n)->is_text_block()) return static_cast<element*>(n);
  return n->text_block_container();
}

// Moves in visual direction 0 or 1 over the characters of the class of the
// first one passed, stopping before the first character of another class,
// or at the block's edge. Inline element edges inside the block are no
// boundary: "some<b>bold</b>text" is one word.
bool word_step(element* el, view* v, bookmark& bm, int32_t direction) {
  bookmark at = bm;
  // The last caret stop the walk reached: a block's edge position itself
  // may take no caret.
  bookmark last_stop;
  // The edge of a text block ends a word too, once the walk has left the
  // starting place (a word first or last in its block).
  auto stop_at_edge = [&] {
    for (const bookmark* edge : {&at, &last_stop}) {
      if (!edge->valid() || bookmark::same_place(*edge, bm) || !edge->is_caret_stop(v)) continue;
      bm = *edge;
      return true;
    }
    return false;
  };
  int32_t word_class = -1;
  bool ended = false;  // a character of another class was met
  for (int32_t i = 0; i < max_walk_steps; ++i) {
    bookmark next = at;
    char16_t passed = 0;
    if (!step_passing(v, next, direction, passed) || !is_candidate(el, next)) return stop_at_edge();
    element* block_a = text_block_of(at);
    element* block_b = text_block_of(next);
    // A word never runs on into the next block; a walk that has passed no
    // character yet (from a block's edge) goes on to the next one.
    if (block_a != block_b) {
      if (stop_at_edge()) return true;
      if (word_class >= 0) return false;
    }
    if (!ended && passed && block_a && block_a == block_b) {
      const int32_t passed_class = char_class_of(passed);
      if (word_class < 0) {
        word_class = passed_class;
      } else if (passed_class != word_class) {
        if (at.is_caret_stop(v)) {
          bm = at;
          return true;
        }
        ended = true;
      }
    }
    at = next;
    if (!at.is_caret_stop(v)) continue;
    last_stop = at;
    // Where the place before the other character takes no caret, the next
    // one that does.
    if (ended) {
      bm = at;
      return true;
    }
  }
  return false;
}

// Repeated moves to a caret stop that is not the start's caret place;
// `edges` also stops at an element's own start or end.
bool stop_step(element* el, view* v, bookmark& bm, int32_t direction, bool edges) {
  bookmark at = bm;
  for (int32_t i = 0; i < max_walk_steps; ++i) {
    if (at.target == el && (direction == 2 ? el->is_end_position(at) : el->is_start_position(at))) return false;
    if (!step(v, at, direction) || !is_candidate(el, at)) return false;
    bool stop = at.is_caret_stop(v) || (edges && (at.at_element_start() || at.at_element_end()));
    if (stop && !bookmark::same_place(at, bm)) {
      bm = at;
      return true;
    }
  }
  return false;
}

bool accept(element* el, view* v, bookmark& bm, const bookmark& found) {
  if (!is_stop_inside(v, el, found)) return false;
  bm = found;
  return true;
}

}  // namespace

bool element::advance_bookmark(view* v, bookmark& bm, int32_t how) {
  switch (how) {
    case step_line_up:
    case step_line_down: return line_step(this, v, bm, how == step_line_down);
    case step_word_forward:
    case step_word_backward: return word_step(this, v, bm, how == step_word_forward ? 0 : 1);
    case step_char_forward:
    case step_char_backward: {
      bookmark moved = bm;
      if (!moved.valid()) return false;
      tool::handle<node> n = moved.target;
      if (!n->move_caret(v, moved, how)) return false;
      return accept(this, v, bm, moved);
    }
    case step_first: return accept(this, v, bm, first_caret_position(v));
    case step_last: {
      bookmark at = last_caret_position(v);
      for (int32_t i = 0; i < max_walk_steps && !is_stop_inside(v, this, at); ++i)
        if (!step(v, at, 3) || !at.is_inside(this)) return false;
      return accept(this, v, bm, at);
    }
    case step_block_first:
    case step_block_last: {
      element* block = bm.valid() ? bm.target->text_block_container() : nullptr;
      if (!block) return false;
      return accept(this, v, bm,
                    how == step_block_first ? block->first_caret_position(v) : block->last_caret_position(v));
    }
    case step_next_stop:
    case step_prev_stop: return stop_step(this, v, bm, how == step_next_stop ? 2 : 3, false);
    case step_next_stop_or_edge:
    case step_prev_stop_or_edge: return stop_step(this, v, bm, how == step_next_stop_or_edge ? 2 : 3, true);
    default: return false;
  }
}

bool element::advance_within(element* el, view* v, bookmark& bm, int32_t how) {
  if (!el) return false;
  if (v && !(el->flags & EF_LAYOUT_VALID)) (void)v->process_updates();
  bookmark saved = bm;
  if (el->advance_bookmark(v, bm, how) && bm.valid() && bm.target->is_descendant_of(el, true)) return true;
  bm = saved;
  return false;
}

}  // namespace html
