// The rich editors' caret (blinking, colour, markers at elements), the box
// and the walks of the selection, and drag and drop into the editor.

#include <algorithm>

#include "gool/graphics.h"
#include "gool/path_data_parser.h"
#include "html/behavior/behavior.h"
#include "html/behavior/richtext/richtext.h"
#include "html/css/selector_query.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/style.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "tool/exception.h"

namespace html::behavior {

namespace {

// Keys tell timers of the same kind apart on one element: on_timer toggles the caret for one key
// and runs the spelling check for the other.
constexpr uint64_t blink_timer = 0, spellcheck_timer = 6;
constexpr int32_t blink_period_ms = 500;
constexpr int32_t engine_timer = 1;
// A state beside on and off: on_timer sets it while the root owns the focus without having the
// focus state itself, so the caret shows without blinking.
constexpr int32_t caret_steady = 3;
constexpr uint32_t exchange_enter = 0, exchange_leave = 1, exchange_over = 2, exchange_drop = 3,
                   exchange_will_accept = 7;
constexpr int32_t effect_move = 2;

bool has_focus_state(const html::element* el) { return (el->state.low & STATE_FOCUS) != 0; }
bool owns_focus(const html::element* el) { return (el->state.high & STATE2_OWNS_FOCUS) != 0; }

// Shapes in device-independent pixels and the point of each that lies on
// the caret's reference point.
struct marker_shape {
  const char* data;
  int32_t ref_x, ref_y;
};
// Indexed by the same marker number as the controller's `markers`, so the order of the rows must
// follow that numbering. A reference point may lie outside its shape, as the last row's -5 does.
const marker_shape marker_shapes[] = {
    {"M 0 0 H 1 V 5 H 9 V 6 H 1 V 11 H 0 Z", 1, 5},  // a bar with an arm into the element, before it
    {"M 0 0 H 1 V 5 H 9 V 6 H 1 V 11 H 0 Z", 1, 5},  // the same after it
    {"M 0 0 H 9 V 1 H 1 V 9 H 0 Z", 1, 1},            // a top-left corner
    {"M 0 8 H 8 V 0 H 9 V 9 H 0 Z", -5, 8},           // a bottom-right corner
};

}  // namespace

// ---- the caret ---------------------------------------------------------------------

void richtext_ctl::show_caret(view* v, bool on) {
  // Turning the caret on starts the blink timer only for an editable root that has or owns the
  // focus; otherwise the state is merely set to off. The new state is on, so the caret shows at
  // once and not after the first period.
  if (!root || !v) return;
  if (!on) {
    caret_state = caret_unset;
    v->stop_timer(root, blink_timer, engine_timer);
  } else if (!has_focus_state(root) && !owns_focus(root)) {
    caret_state = caret_off;
  } else if (is_editable(v, root)) {
    caret_state = caret_on;
    (void)v->start_timer(root, blink_period_ms, blink_timer, engine_timer);
  } else {
    caret_state = caret_off;
  }
  refresh_selection(v);
}

bool richtext_ctl::on_timer(view* v, html::element*, uint64_t key, int32_t timer_kind) {
  if (!root || !v || timer_kind != engine_timer) return false;
  // The spelling check shares the engine's timer kind, so it must be told apart by key before the
  // blink logic runs.
  if (key == spellcheck_timer) {
    (void)run_spellcheck(v);
    return false;
  }
  if (key != blink_timer) return false;
  // A missing anchor counts as a collapsed selection: the caret is then compared with itself.
  const bool collapsed = caret.valid() && caret.equals_exact(anchor.valid() ? anchor : caret);
  if ((has_focus_state(root) || owns_focus(root)) && collapsed && is_editable(v, root)) {
    // Only on and off swap, one change per 500 ms tick, which makes a full cycle one second. Any
    // other state is left alone here.
    if (has_focus_state(root)) {
      if (caret_state == caret_on) caret_state = caret_off;
      else if (caret_state == caret_off) caret_state = caret_on;
    } else {
      caret_state = caret_steady;
    }
    refresh_selection(v);
    return true;
  }
  // Reached when the focus is gone, the root is not editable or the selection has an extent;
  // draw_caret paints no text caret in the unset state unless a drop caret is valid.
  caret_state = caret_unset;
  refresh_selection(v);
  return false;
}

// An explicit caret colour from the style wins; otherwise the colour is chosen to contrast with
// the background. A caret in a text node takes its parent element's style, and white stands in
// when no background shows.
gool::argb richtext_ctl::caret_color(view* v) {
  const gool::argb white = gool::argb::from_word(0xFFFFFFFFu);
  if (caret.valid()) {
    html::element* at = caret.target->is_element() ? static_cast<html::element*>(caret.target.ptr())
                                                   : caret.target->parent_element();
    if (style* s = at ? at->used_style_of(v) : nullptr;
        s && !s->character.text_selection_caret_color.is_undefined())
      return s->character.text_selection_caret_color.to_argb();
    // The first background that shows, from the caret's element up.
    for (html::element* e = at; e; e = e->parent_element()) {
      style* s = e->used_style_of(v);
      if (!s || s->box.background_color.is_undefined()) continue;
      const gool::argb back = s->box.background_color.to_argb();
      // Only a fully transparent background is passed over; a half-transparent one ends the climb
      // and is used as it is.
      if (back.a != 0) return contrast_caret_color(back, true);
    }
    return contrast_caret_color(white, true);
  }
  style* s = root ? root->used_style_of(v) : nullptr;
  if (!s) return contrast_caret_color(white, true);
  if (!s->character.text_selection_caret_color.is_undefined()) return s->character.text_selection_caret_color.to_argb();
  if (s->box.background_color.is_undefined()) return contrast_caret_color(white, true);
  gool::argb back = s->box.background_color.to_argb();
  if (back.a == 0) return gool::argb::from_word(0xFF000000u);
  // Contrast is measured against the solid colour, so a background with alpha 128 counts as if it
  // had 255. A fully transparent one has already returned black.
  back.a = 255;
  return contrast_caret_color(back, true);
}

// `which` must be a valid index of both marker tables. The path is built on first use and kept in
// unscaled units, so a change of resolution needs no new path.
void richtext_ctl::draw_marker(view* v, gool::graphics* g, int32_t which, int32_t x, int32_t y) {
  caret_marker& m = markers[which];
  if (!m.shape) {
    tool::handle<gool::path> shape = g->create_path();
    if (!shape) return;
    const marker_shape& def = marker_shapes[which];
    gool::path_data_parser parser(shape.ptr(), gool::sizef(0, 0), gool::pointf(0, 0));
    (void)parser.parse(tool::chars::from_cstr(def.data));
    m.shape = shape;
    m.ref_x = def.ref_x;
    m.ref_y = def.ref_y;
  }
  // Whole device pixels per unit, so the one-unit strokes stay crisp.
  const gool::sizef per_dip = v ? v->dips_to_pixels_f(1.0f, 1.0f) : gool::sizef(1.0f, 1.0f);
  // The fraction is cut off and the scale never falls below one: 1.5 gives 1, 2.75 gives 2 and
  // 0.75 gives 1.
  const float sx = std::max(1.0f, float(int32_t(per_dip.width)));
  const float sy = std::max(1.0f, float(int32_t(per_dip.height)));
  g->save_state();
  g->set_fill_color(caret_color(v));
  // The reference point is scaled before it is subtracted, as the path will be. With x 100, y 50,
  // scale 2 and reference (1, 5) the origin moves to (98, 40), and the path's point (1, 5) lands
  // on (100, 50).
  g->translate(float(x) - float(m.ref_x) * sx, float(y) - float(m.ref_y) * sy);
  g->scale(sx, sy);
  g->draw_path(m.shape.ptr(), true, false);
  g->restore_state();
}

bool richtext_ctl::draw_caret(view* v, gool::graphics* g, const gool::rect& r) {
  if (!root || !is_editable(v, root)) {
    // show_caret leaves the state unset, so the next paint skips this call and does not ask for
    // another refresh.
    if (caret_state != caret_hidden && caret_state != caret_unset) show_caret(v, false);
    return false;
  }
  // Without graphics the call just answers that the editor is editable and handles its caret.
  if (!g) return true;
  // The painter hands a selected element's caret as a square at the
  // element's top-left corner (bottom-left when the caret is after it).
  const bool at_element = !drop_caret.valid() && caret.valid() && caret.target->is_element() && kind == selection_element;
  // A valid drop caret turns the marker off and is painted as a plain bar whatever the blink
  // state.
  if (!at_element) {
    if (caret_state == caret_on || caret_state == caret_steady || drop_caret.valid())
      g->fill_rect_color(caret_color(v), r);
    return true;
  }
  if (caret_state != caret_on) return true;
  const int32_t y = caret.after ? r.top + element_caret_width : r.top;
  draw_marker(v, g, caret.after ? marker_element_after : marker_element_before, r.left, y);
  return true;
}

// ---- the selection's box and walks -------------------------------------------------

bool richtext_ctl::selection_box(view* v, html::element* el, gool::rect& out) {
  // For elements and cells the boxes are united into what `out` already holds, so callers should
  // pass an empty rectangle. For a caret or text it is overwritten, and the box spans just the
  // carets at the two ends.
  if (!el) return false;
  switch (selection_kind(v)) {
    case selection_caret:
    case selection_text:
      out = caret.caret_rect(v);
      if (anchor.valid()) out.unite(anchor.caret_rect(v));
      break;
    case selection_element:
    case selection_cells:
      for (const auto& selected : selected_elements) out.unite(selected->border_box(v, html::element::space_view));
      break;
    default: return false;
  }
  // The boxes are in view coordinates and the result is relative to `el`: a box at (120, 80) with
  // `el` at (100, 50) comes out at (20, 30).
  const gool::point origin = el->view_pos(v);
  out = out.moved(-origin.x, -origin.y);
  return true;
}

// The value of `fn` is handed to the walk and also remembered, so the result is what the last call
// returned, or false when nothing was visited.
bool richtext_ctl::each_selected(view* v, const std::function<bool(element*)>& fn) {
  bool stopped = false;
  each_selected_element(v, [&](element* el, bool&) { return stopped = fn(el); });
  return stopped;
}

html::element* richtext_ctl::find_matching(view* v, tool::wchars selector) {
  html::element* found = nullptr;
  (void)each_selected(v, [&](element* el) {
    found = closest_matching(root, el, selector, 0);
    return found != nullptr;
  });
  return found;
}

bool richtext_ctl::collect_matching(view* v, tool::wchars selector, tool::array<tool::handle<html::element>>& out) {
  (void)each_selected(v, [&](element* el) {
    // Several selected elements can share one matching ancestor, such as two spans in a paragraph,
    // so a match already listed is not added again. `out` is not cleared: earlier entries count in
    // this test and in the result.
    html::element* match = closest_matching(root, el, selector, 0);
    if (match && !std::any_of(out.begin(), out.end(), [&](const auto& h) { return h.ptr() == match; }))
      out.push(tool::handle<html::element>(match));
    return false;
  });
  return !out.is_empty();
}

// ---- drag and drop -----------------------------------------------------------------

bool richtext_ctl::set_drop_caret(view* v, const bookmark& pos) {
  // Refreshed before and after the change, so that the old drop caret is erased and the new one
  // painted. An invalid `pos` removes the drop caret.
  refresh_selection(v);
  bookmark at = pos;
  if (at.valid() && at.target->is_attached() && at.target->parent_element()) (void)at.target->clamp_position(at);
  drop_caret = at;
  kind = selection_unset;
  refresh_selection(v);
  return true;
}

bool richtext_ctl::on_exchange(view* v, html::element* el, event& evt) {
  // Handled only in the bubbling phase, at the root itself, and not while it is read-only.
  if (evt.is_sinking() || !root || el != root || !v || root->state_readonly()) return false;
  auto& x = static_cast<event_exchange&>(evt);
  const bool from_here = x.source_element.ptr() == root;
  switch (evt.cmd()) {
    case exchange_enter: return true;
    case exchange_leave: return set_drop_caret(v, bookmark());
    case exchange_over: {
      const bookmark pos = position_at_point(v, x.view_position());
      // A selection cannot be dropped onto itself; the drop case below makes the same test.
      if (from_here && is_selected(v, pos)) return false;
      (void)set_drop_caret(v, pos);
      v->refresh_element(root);
      return true;
    }
    case exchange_drop: {
      const bookmark pos = position_at_point(v, x.view_position());
      if (from_here && is_selected(v, pos)) return false;
      // Stays 0 when the event carries no effect, and the drop then inserts without removing the
      // source.
      int32_t effect = 0;
      (void)x.get_extra(effect);
      (void)set_drop_caret(v, bookmark());
      // The selection is kept for a move because move_selection reads the dragged range from it;
      // in the other cases it is cleared first. When move_selection returns false it has left the
      // content as it was, and the data is inserted at the drop point instead.
      const bool moving = from_here && effect == effect_move && selection_kind(v) == selection_text;
      if (!moving) (void)select_range(v, bookmark(), bookmark());
      if (x.data_object && !(moving && move_selection(v, pos, *x.data_object)))
        (void)insert_clipboard_data(v, *x.data_object, pos);
      (void)v->set_focus(root, 0, false);
      return true;
    }
    case exchange_will_accept: {
      const int32_t accepted =
          is_plain_text() ? clipboard::ITEM_TEXT : clipboard::ITEM_TEXT | clipboard::ITEM_HTML | clipboard::ITEM_IMAGE;
      // One item with no kind, or with a kind outside the accepted set, refuses the whole drag: a
      // plain-text editor turns down text that comes with an HTML item. If all fit, the event's
      // result is left untouched.
      if (x.data_object)
        for (const auto& item : x.data_object->items)
          if ((item.kind & ~accepted) != 0 || item.kind == 0) evt.set_result(tool::value::from_bool(false));
      return true;
    }
    default: return false;
  }
}

}  // namespace html::behavior

// ---- moving the selection -----------------------------------------------------------

namespace html::behavior {

// Deletes the dragged range and inserts the data at `to` as one undoable step. Returns false, with
// any change undone, when a position is invalid, the range is empty, the drop point is lost or the
// insertion fails.
bool richtext_ctl::move_selection(view* v, const bookmark& to, const clipboard::data& data) {
  const range dragged = ordered_range();
  if (!to.valid() || !dragged.start.valid() || dragged.start.equals_exact(dragged.end)) return false;
  tool::handle<range_action> step(new range_action(this, tool::wchars(u"move", 4)));
  // The insertion joins the step as a script transaction's operations do.
  open_transaction = step;
  bool done = false;
  try {
    bookmark at = to;
    // Deleting first shifts later positions in the same text: with 2 to 5 dragged and dropped at
    // 9, the drop point becomes 9 - (5 - 2) = 6.
    const bookmark left = perform_delete_range(v, *step, dragged.start, dragged.end, false);
    // A drop point behind the range in the same text moves back with it.
    if (dragged.start.target == dragged.end.target && to.target == dragged.end.target &&
        to.is_at_or_after(dragged.end))
      at = bookmark(to.target.ptr(), to.pos - (dragged.end.linear_pos() - dragged.start.linear_pos()), to.after);
    html::element* r = root_of();
    // A drop point whose node the deletion took along cannot be followed.
    if (left.valid() && at.target->is_attached() && r && at.target->is_descendant_of(r, false)) {
      (void)select_range(v, at, bookmark());
      // The empty bookmark leaves the place to the selection set just above.
      done = insert_clipboard_data(v, data, bookmark());
    }
  } catch (const tool::exception&) {
    done = false;
  }
  // Cleared on success and failure alike, before the undo or commit, so that later operations do
  // not join a finished step.
  open_transaction = nullptr;
  if (!done) {
    step->undo(v, this);
    return false;
  }
  commit_action(v, step.ptr());
  if (v) v->update(false);
  return true;
}

}  // namespace html::behavior

// ---- caret stops -------------------------------------------------------------------

namespace html::behavior {

namespace {

// Stepping over the edge of an element between a block's children onto
// a text block lands where no caret shows: such a stop is passed.
bool accepts_stop(view* v, html::element* root, const bookmark& at, bool forward) {
  // Only a stop at the element's far edge in the direction of travel can be refused, and only
  // under a block-level parent. Going forward, the end of one paragraph followed by another is
  // passed, since the next sibling is a text block; with no sibling there, the element itself is
  // tested.
  if (!at.target->is_descendant_of(root, true)) return false;
  if (!at.target->is_element()) return true;
  auto* el = static_cast<html::element*>(at.target.ptr());
  if (forward ? !at.at_element_end() : !at.at_element_start()) return true;
  html::element* owner = el->layout_parent();
  if (!owner || !owner->is_block_level(v)) return true;
  html::element* beside = forward ? el->next_element_sibling() : el->prev_element_sibling();
  if (!beside) beside = el;
  return !beside->is_text_block();
}

}  // namespace

// Moves `pos` to the next stop inside the root; on failure `pos` keeps its value. Layout is
// brought up to date first because the stops depend on it.
bool richtext_ctl::move_to_caret_stop(view* v, bookmark& pos, bool forward) {
  html::element* r = root_of();
  if (!r || !pos.valid()) return false;
  if (v && !(r->flags & EF_LAYOUT_VALID)) v->update(false);
  if (!pos.target->is_descendant_of(r, true)) return false;
  const bookmark start = pos;
  bookmark at = pos;
  for (;;) {
    const bookmark before = at;
    if (!at.move(v, forward ? 2 : 3)) return false;
    // Leaving the root or coming back to the exact start ends the search, so a cycle cannot loop
    // forever.
    if (!at.valid() || !at.target->is_descendant_of(r, true) || at.equals_exact(start)) return false;
    // A stop that is the same place as the start under another bookmark is passed, or a key press
    // would seem to do nothing.
    if (at.is_caret_stop(v) && !bookmark::same_place(at, start)) {
      if (accepts_stop(v, r, at, forward)) {
        pos = at;
        return true;
      }
      continue;
    }
    // A step that changes nothing would repeat without end.
    if (at.equals_exact(before)) return false;
  }
}

bool richtext_ctl::step_caret(view* v, bool forward, bool extend) {
  const bool collapsed = !anchor.valid() || caret.equals_exact(anchor);
  // Without extending, a selection collapses to its edge on that side and the caret goes no
  // further: 3 to 7 gives 7 forward and 3 backward.
  if (!collapsed && !extend) {
    const range r = ordered_range();
    return select_range(v, forward ? r.end : r.start, bookmark());
  }
  bookmark pos = caret;
  if (!move_to_caret_stop(v, pos, forward)) return false;
  // Extending keeps the anchor, or makes the old caret the anchor when there is none.
  return select_range(v, pos, extend ? (anchor.valid() ? anchor : caret) : bookmark());
}

}  // namespace html::behavior

// ---- focus -------------------------------------------------------------------------

namespace html::behavior {

bool richtext_ctl::on_focus(view* v, html::element* el, event& evt) {
  constexpr uint32_t focus_in = 1, focus_gained = 2, focus_request = 4;
  if (!root) return false;
  if (evt.event_group() == EVENT_GROUP_FOCUS && evt.cmd() == focus_request && el == root && !evt.is_sinking()) {
    // An editor that never had a caret gets a collapsed one at its first position before the focus
    // arrives.
    if (!caret.valid()) {
      bookmark start;
      if (step_position(v, start, html::element::step_first)) {
        caret = anchor = start;
        kind = selection_unset;
      }
    }
    // Content inside the editor is edited through the editor: it takes the
    // focus in its place.
    html::element* proposed = evt.get_target();
    if (proposed && proposed != root && proposed->is_descendant_of(root, false)) {
      // Returning here keeps the redirected request from the base class, which receives the other
      // events.
      static_cast<event_focus&>(evt).target = root;
      return true;
    }
  }
  if (el == root && evt.get_target() == root && (evt.cmd() == focus_in || evt.cmd() == focus_gained)) {
    show_caret(v, true);
    // Tells the view whether input-method composition may start here.
    static_cast<event_focus&>(evt).answer = ime_allowed(root) ? 1 : 0;
  }
  return htmlarea_ctl::on_focus(v, el, evt);
}

void richtext_ctl::on_selection_update(view* v, html::element* el) {
  if (!el) return;
  el->invalidate_layout(v, true);
  if (v) v->refresh_element(el);
  // Selecting again with no second bookmark collapses the selection onto the caret.
  if (caret.valid()) (void)select_range(v, caret, bookmark());
}

}  // namespace html::behavior
