/*
 * Lets the user place a caret in an element, extend a selection from it and copy or drag that
 * selection out, without changing the content. Keys are turned into named commands, commands into
 * caret steps, and mouse points into positions by hit testing; these routes meet in select_range,
 * which moves the caret and anchor, scrolls, repaints, restarts the caret's fade and posts a state
 * change. The root element is set by attach and cleared by detach, and the methods rely on it to
 * bound positions and to convert coordinates. Caret and anchor are the two ends of the selection,
 * equal when it is collapsed, and the anchor may lie after the caret.
 */
#include "html/behavior/edit/htmlarea.h"

#include <algorithm>
#include <cmath>

#include "gool/graphics.h"
#include "html/behavior/behavior.h"
#include "html/behavior/edit/textarea.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/command_routes.h"
#include "html/dom/document.h"
#include "html/dom/edit_commands.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr uint64_t fade_timer = 0;
// The caret starts at 255 and loses 5 per tick: 49 ticks bring it to 10, which is below the floor
// of 11, so the 50th sets it to 0. At 20 ms a tick the fade lasts about one second.
constexpr int32_t fade_period_ms = 20;
constexpr int32_t fade_step = 5;
constexpr int32_t fade_floor = 11;
constexpr int32_t timer_kind = 1;
// Out of 255, so an inactive selection is painted at about 85 percent opacity.
constexpr uint8_t inactive_alpha = 216;
constexpr uint32_t evt_state_change = 149;
constexpr uint32_t evt_content_changed = 21;
constexpr uint32_t key_down = 0, key_press = 2, key_composition_start = 3, key_composition_end = 4;
constexpr uint32_t focus_out = 0, focus_in = 1, focus_gained = 2;
constexpr int32_t reason_mouse = 1;
constexpr uint32_t pressed_bit = 0x4000000;
constexpr uint32_t cmd_query = 0, cmd_execute = 1;
// How far a caret's refresh reaches beyond its caret rectangle.
constexpr int32_t caret_box_margin = 3;
// How far left or right of a line its edges are looked for.
constexpr int32_t far_away = 1000000;

// Elements that a click selects as a whole, since on_mouse puts the anchor before them and the
// caret after them. Null answers false, so callers may pass a failed hit directly.
bool is_atomic_tag(const html::element* el) {
  if (!el) return false;
  const int32_t t = el->tag_id();
  return t == tag("input") || t == tag("select") || t == tag("textarea") || t == tag("img");
}

// The colour is taken by value, so the caller's own colour keeps its alpha.
gool::argb with_alpha(gool::argb c, uint8_t alpha) {
  c.a = alpha;
  return c;
}

}  // namespace

// ---- the editing context ------------------------------------------------------------

html::element* editing_ctx::container_of_node(view*, node* n) {
  // A null node gives null, while a node outside the root gives the root. Otherwise the climb
  // stops at the nearest block or text block, and at the root at the latest.
  if (!n) return nullptr;
  if (!root || !n->is_descendant_of(root, true)) return root;
  for (node* at = n; at; at = at->parent_element()) {
    if (!at->is_element()) continue;
    auto* el = static_cast<html::element*>(at);
    if (el == root || el->is_text_block() || el->is_block()) return el;
  }
  return root;
}

html::element* editing_ctx::container_of(view* v, const bookmark& pos) {
  if (!pos.valid()) return root;
  node* n = pos.target.ptr();
  // A position inside text targets a text node, so the search starts from its parent element.
  if (!n->is_element()) n = n->parent_element();
  return container_of_node(v, n);
}

bool editing_ctx::advance(view* v, bookmark& pos, int32_t step) { return html::element::advance_within(root, v, pos, step); }

// ---- attach -------------------------------------------------------------------------

bool htmlarea_ctl::attach(view*, html::element* el) {
  root = el;
  return true;
}

bool htmlarea_ctl::is_focusable(const html::element* el) const {
  // A disabled element refuses the focus, and so does null.
  return el && !el->attributes.contains(ATTR_DISABLED);
}

void htmlarea_ctl::detach(view* v, html::element* el) {
  // The timer must be stopped while the element is still at hand: show_caret does nothing once
  // root is null.
  if (v && el) v->stop_timer(el, fade_timer, timer_kind);
  root = nullptr;
  // Both ends and the cached kind are dropped together, so no position into the old content
  // outlives the attachment.
  caret = anchor = bookmark();
  kind = selection_unset;
}

// ---- colours and the caret ---------------------------------------------------------

gool::argb htmlarea_ctl::selection_back_color(view* v) {
  return style_selection_color(v, root, selection_color::back, selection_ctx::selection_back_color(v));
}

gool::argb htmlarea_ctl::selection_back_color_inactive(view* v) {
  // Same hue as the active selection; only the alpha is replaced.
  return with_alpha(selection_back_color(v), inactive_alpha);
}

gool::argb htmlarea_ctl::selection_text_color(view* v) {
  return style_selection_color(v, root, selection_color::text, selection_ctx::selection_text_color(v));
}

gool::argb htmlarea_ctl::caret_color(view* v) {
  style* s = root ? root->used_style_of(v) : nullptr;
  // Without a used style the general caret colour serves. With one, the style's caret colour wins,
  // and if that is undefined the selection background colour stands in.
  if (!s) return with_alpha(selection_ctx::caret_color(v), uint8_t(std::clamp(fade_level, 0, 255)));
  const color_value& own = s->character.text_selection_caret_color;
  const gool::argb base = own.is_undefined() ? s->character.text_selection_background_color.to_argb() : own.to_argb();
  // The fade level replaces whatever alpha the style's colour had. The clamp keeps a level outside
  // 0 to 255 from wrapping in the cast to eight bits.
  return with_alpha(base, uint8_t(std::clamp(fade_level, 0, 255)));
}

bool htmlarea_ctl::editable_root_test(node* n) {
  for (node* at = n; at; at = at->parent_element()) {
    // Tested before the root check, so a button-like root also answers false. A null node, or one
    // whose ancestors never reach the root, falls out of the loop and answers true.
    if (at->is_element() && (static_cast<html::element*>(at)->flags & html::EF_BUTTON_LIKE)) return false;
    if (at == root) return true;
  }
  return true;
}

bool htmlarea_ctl::draw_caret(view* v, gool::graphics* g, const gool::rect& r) {
  const gool::argb c = caret_color(v);
  // A fully faded caret is not filled at all, yet the call still reports the drawing as done.
  if (c.a != 0 && g) g->fill_rect_color(c, r);
  return true;
}

bool htmlarea_ctl::draw_content(view* v, gool::graphics* g, html::element* el, const gool::rect& clip,
                                gool::point at) {
  return paint_with_selection(v, g, el, clip, at, this);
}

// Gives the caret's box in the element's own coordinates, two pixels larger on each side and at
// least one pixel wide before that. A caret at view x 100 with no width, in an element at x 40,
// spans 98 to 103 in the view and so 58 to 63 in the result.
bool htmlarea_ctl::caret_box(view* v, html::element* el, gool::rect& out) {
  if (!caret.valid() || !el) return false;
  const gool::rect r = caret.caret_rect(v);
  // A rectangle without height means the position has no caret to show; out is then left
  // untouched.
  if (r.height() <= 0) return false;
  const gool::point origin = el->view_pos(v);
  out = gool::rect(r.left - 2, r.top - 2, std::max(r.right, r.left + 1) + 2, r.bottom + 2).moved(-origin.x, -origin.y);
  // The box reaches two pixels past the caret and refresh_selection adds one more. Raising either
  // number means raising caret_box_margin too, or an old caret would leave traces after
  // select_range.
  static_assert(caret_box_margin >= 2 + 1, "a caret box and its refresh fit in the margin");
  return true;
}

void htmlarea_ctl::show_caret(view* v, bool on) {
  if (!root || !v) return;
  if (!on) {
    // Level 0 makes caret_color fully transparent, so the next paint leaves the caret out.
    fade_level = 0;
    v->stop_timer(root, fade_timer, timer_kind);
    return;
  }
  // A caret already at 255 is left alone, so repeated calls do not restart the timer. A caller
  // that wants a fresh fade sets the level to 0 first, as select_range does.
  if (caret.valid() && fade_level != 255) {
    fade_level = 255;
    (void)v->start_timer(root, fade_period_ms, fade_timer, timer_kind);
  }
}

bool htmlarea_ctl::on_timer(view* v, html::element*, uint64_t key, int32_t) {
  // Level 15 still passes the floor and drops to 10; the next tick finds 10, goes to 0 and returns
  // false. The repaint follows the change of level so that it draws the new opacity.
  if (key == fade_timer && fade_level >= fade_floor) {
    fade_level -= fade_step;
    refresh_selection(v);
    return true;
  }
  fade_level = 0;
  refresh_selection(v);
  return false;
}

// The block that holds both ends of a selection: the nearest block or text
// block above their common ancestor, the root at the latest.
html::element* htmlarea_ctl::selection_block(const bookmark& a, const bookmark& b) const {
  // The common ancestor may be a text node or an inline element, so the climb goes on to a block.
  // If it lies outside the root, the root is the answer; null comes back only when the climb meets
  // no suitable element.
  node* common = common_ancestor_element(a.target.ptr(), b.target.ptr());
  for (node* at = common; at; at = at->parent_element()) {
    if (!at->is_element()) continue;
    auto* el = static_cast<html::element*>(at);
    if (el == root || !el->is_descendant_of(root, true)) return root;
    if (el->is_text_block() || el->is_block()) return el;
  }
  return nullptr;
}

// Repaints only what the selection covers: the ink box of the block that
// holds both ends, or the caret box; the caret's fade ticks repaint little.
// `margin` widens the area on every side.
void htmlarea_ctl::refresh_selection(view* v, int32_t margin) {
  if (!root || !v) return;
  gool::rect area;
  // A real selection repaints its block, a collapsed one just the caret box. If neither yields an
  // area it stays empty, and the margin below is not applied to it.
  if (caret.valid() && anchor.valid() && !caret.equals_exact(anchor)) {
    if (html::element* block = selection_block(caret, anchor)) {
      area = block->ink_box(v);
      // The union takes in the block's own box as well as content drawn beyond it.
      area.unite(block->border_box(v, html::element::space_self));
      if (block != root) {
        // The block's boxes are relative to the block, while the refresh below wants them relative
        // to the root.
        const gool::point at = block->pos_relative_to(v, root);
        area = area.moved(at.x, at.y);
      }
    }
  } else if (caret_box(v, root, area)) {
    area = gool::rect(area.left - 1, area.top - 1, area.right + 1, area.bottom + 1);
  }
  // Without a caret (or a block) the whole root repaints.
  if (!area.is_empty() && margin > 0)
    area = gool::rect(area.left - margin, area.top - margin, area.right + margin, area.bottom + margin);
  v->refresh_element_area(root, area);
}

bool htmlarea_ctl::caret_into_view(view* v, const bookmark& pos, int32_t mode) {
  if (!root || !v || !pos.valid()) return false;
  return caret_rect_into_view(v, pos.caret_rect(v), mode);
}

bool htmlarea_ctl::caret_rect_into_view(view* v, const gool::rect& r, int32_t mode) {
  if (!root || !v || r.height() <= 0) return false;
  // Three pixels of space are kept around the caret, and a caret without width counts as one pixel
  // wide, so it does not end up flush against the edge.
  const gool::rect wide(r.left - 3, r.top - 3, std::max(r.right, r.left + 1) + 3, r.bottom + 3);
  if (!root->is_visible(v)) return false;
  // The caret rectangle is in view coordinates, as the scroll expects.
  return v->scroll_to_view(root, wide, false, mode, false);
}

// ---- the selection -----------------------------------------------------------------

bool htmlarea_ctl::select_range(view* v, const bookmark& caret_pos, const bookmark& anchor_pos) {
  // Sets both ends of the selection. An invalid or equal anchor collapses it at the caret, an
  // invalid caret with a valid anchor collapses it at the anchor, and two invalid positions clear
  // it.
  if (!root) return false;
  // The old selection repaints now, unless the new one's block holds both
  // its ends: that block repaints below, widened by the caret box's
  // margin, which covers an old caret inside it.
  bool old_covered = false;
  if (caret.valid() && anchor.valid() && caret_pos.valid() && anchor_pos.valid() &&
      !anchor_pos.equals_exact(caret_pos)) {
    html::element* block = selection_block(caret_pos, anchor_pos);
    // Both old ends must lie in the new block; with just one inside, part of the old highlight
    // could remain on screen outside the area repainted later.
    old_covered = block && caret.target->is_descendant_of(block, true) && anchor.target->is_descendant_of(block, true);
  }
  // Has to run before the ends change, because refresh_selection works out its area from the
  // current caret and anchor.
  if (!old_covered) refresh_selection(v);
  if (anchor_pos.valid() && !anchor_pos.equals_exact(caret_pos)) {
    if (caret_pos.valid()) {
      // The caret moves on at once: the anchor is placed without measuring
      // a caret rectangle of its own.
      caret = anchor = anchor_pos;
      (void)set_caret(v, caret_pos, true);
    } else {
      (void)set_caret(v, anchor_pos, false);
    }
  } else {
    (void)set_caret(v, caret_pos.valid() ? caret_pos : bookmark(), false);
  }
  if (caret.valid()) {
    // FIXME: the root's style picks mode 2 or 3; 2 serves. set_caret has
    // just measured the caret; nothing moved since.
    (void)caret_rect_into_view(v, caret_rect_at_set, 2);
    // Every placement shows the caret at full opacity and fades it again.
    fade_level = 0;
    // The level was set to 0 just above because show_caret skips a caret that is already at 255.
    show_caret(v, true);
  }
  // Second repaint, now for the new ends. The margin is needed only when the first one was
  // skipped, to cover an old caret at the block's very edge.
  refresh_selection(v, old_covered ? caret_box_margin : 0);
  // Posted on each call that gets this far, even when the new ends equal the old ones.
  post_event(v, root, root, evt_state_change, 0);
  return true;
}

bool htmlarea_ctl::select_all(view* v) {
  if (!root) return false;
  if (v) v->ensure_size(root);
  // The caret goes to the end and the anchor to the start, so extending afterwards moves the end
  // of the selection.
  return select_range(v, root->last_caret_position(v), root->first_caret_position(v));
}

// A collapsed selection has nothing to copy, so the command is reported as unavailable.
bool htmlarea_ctl::can_copy(view*) { return has_caret() && caret.valid() && anchor.valid() && !caret.equals_exact(anchor); }

tool::ustring htmlarea_ctl::selection_as_text(view* v) {
  ostream_w out;
  // Selected table cells are written from the list of elements; anything else is one run of
  // content between two positions.
  if (selection_kind(v) == selection_cells) {
    write_cells_text(selected_elements.as_slice(), v, out);
  } else {
    // The anchor may follow the caret after a backward selection, so the ends are put in document
    // order before writing.
    const range r = ordered_range();
    write_range_text(v, out, r.start, r.end);
  }
  return out.data;
}

tool::string htmlarea_ctl::selection_as_html(view* v) {
  ostream_8 out;
  if (selection_kind(v) == selection_cells) {
    write_cells_fragment(selected_elements.as_slice(), out);
  } else {
    const range r = ordered_range();
    write_range_fragment(out, r.start, r.end, nullptr);
  }
  return out.text();
}

// Shared by copy and by dragging, so both deliver the same data. The text item goes first and is
// present even when empty; the markup item is added only when there is markup, along with the
// document's address as its source.
tool::handle<clipboard::data> htmlarea_ctl::selection_payload(view* v) {
  tool::handle<clipboard::data> payload(new clipboard::data());
  clipboard::item text_item;
  text_item.kind = clipboard::ITEM_TEXT;
  text_item.text = selection_as_text(v);
  payload->items.push(text_item);
  clipboard::item html_item;
  html_item.kind = clipboard::ITEM_HTML;
  html_item.narrow = selection_as_html(v);
  if (html::document* d = root ? root->get_document() : nullptr) html_item.source_url = tool::to_utf8(d->url().chars());
  if (!html_item.narrow.is_empty()) payload->items.push(html_item);
  return payload;
}

// The selection goes on the clipboard as text and as markup at once (the
// system clipboard makes its HTML format of the markup).
bool htmlarea_ctl::copy(view* v) {
  // Relies on the order of the selection kinds: those below selection_text carry nothing to copy.
  if (selection_kind(v) < selection_text) return false;
  (void)clipboard::put_data(*selection_payload(v));
  return true;
}

// ---- navigation -----------------------------------------------------------------------

bool htmlarea_ctl::step_position(view* v, bookmark& pos, int32_t step) {
  // An invalid position can still be moved to the first or last place in the root, as on_focus
  // does to get its initial caret. Other steps need a valid start.
  if (!root || !pos.valid()) {
    if (!root || (step != html::element::step_first && step != html::element::step_last)) return false;
  }
  if (step == STEP_LINE_START || step == STEP_LINE_END) {
    element* block = pos.target->text_block_container();
    if (!block || !v) return false;
    v->ensure_size(block);
    // A text block finds the edge from the caret's line, without measuring
    // the caret and hit testing at its height.
    if (const auto* flow = dynamic_cast<const text_block_data*>(block->layout_record())) {
      // The result goes into a separate bookmark, so a failed search or an edge outside the root
      // leaves the caller's position as it was.
      bookmark found;
      if (!flow->line_edge_position(*block, pos, step == STEP_LINE_END, found)) return false;
      if (!found.target->is_descendant_of(root, true)) return false;
      pos = found;
      return true;
    }
    const gool::rect r = pos.caret_rect(v);
    if (r.height() <= 0) return false;
    const gool::point origin = block->view_pos(v);
    // The middle of the caret's height, relative to the block, picks the line. A caret from 120 to
    // 140 in a block at 100 gives 30; hit testing there far to the left or right then lands on the
    // line's edge.
    const int32_t y = (r.top + r.bottom) / 2 - origin.y;
    bookmark found = block->bookmark_at(v, gool::point(step == STEP_LINE_END ? far_away : -far_away, y));
    if (!found.valid() || !found.target->is_descendant_of(root, true)) return false;
    pos = found;
    return true;
  }
  return advance(v, pos, step);
}

bool htmlarea_ctl::move_by_step(view* v, int32_t step, bool keep_anchor) {
  // The step works on a copy, so a step that fails leaves the selection alone.
  bookmark pos = caret;
  if (!step_position(v, pos, step)) return false;
  return select_range(v, pos, keep_anchor ? anchor : bookmark());
}

bool htmlarea_ctl::run_navigation(view* v, commands::navigation command, bool extend) {
  using html::commands::navigation;
  if (command == navigation::none) return false;
  const bool collapsed = !caret.valid() || !anchor.valid() || caret.equals_exact(anchor);
  bookmark pos = caret;
  // Without a caret, navigation starts from the first position in the root; an element that has
  // none fails here.
  if (!pos.valid()) {
    pos = root->first_caret_position(v);
    if (!pos.valid()) return false;
  }
  // An invalid anchor passed to select_range collapses the selection, which is how plain movement
  // differs from extending.
  auto finish = [&](const bookmark& to) { return select_range(v, to, extend ? anchor : bookmark()); };
  // The first step moves one character over, so a caret already at the start of a word or
  // paragraph gets on to the previous one instead of staying put. If the second step fails, the
  // result of the first still counts.
  auto two_steps = [&](int32_t first, int32_t second) {
    if (!step_position(v, pos, first)) return false;
    (void)step_position(v, pos, second);
    return finish(pos);
  };
  if (command == navigation::backward || command == navigation::forward) {
    const bool forward = command == navigation::forward;
    // A plain left or right key on a selection collapses it to that side without a further step.
    // With characters 1 to 3 selected, forward ends at 3 and backward at 1.
    if (!collapsed && !extend) {
      const range r = ordered_range();
      return select_range(v, forward ? r.end : r.start, bookmark());
    }
    if (!step_position(v, pos, forward ? html::element::step_char_forward : html::element::step_char_backward))
      return false;
    return finish(pos);
  }
  if (command == navigation::up || command == navigation::down) {
    const bool down = command == navigation::down;
    // Saved before the move, because placing the caret below can change caret_x.
    const int32_t keep_x = caret_x;
    element* block = pos.target->text_block_container();
    if (!block) block = root;
    v->ensure_size(root);
    const gool::rect r = pos.caret_rect(v);
    if (r.height() <= 0) return false;
    const gool::point origin = root->view_pos(v);
    const gool::rect box = root->border_box(v, html::element::space_self);
    // Probing by half the caret's height keeps the search from jumping over a line of similar
    // height; at least 1 keeps the loop moving.
    const int32_t stride = std::max(1, r.height() / 2);
    // The search starts just past the caret and runs to the root's edge. With a caret from 100 to
    // 120 and the root at y 20, down probes 100, 110, 120 and so on, while up probes 79, 69, 59.
    for (int32_t y = (down ? r.bottom : r.top - 1) - origin.y; y >= box.top && y < box.bottom;
         y += down ? stride : -stride) {
      bookmark found = root->bookmark_at(v, gool::point(keep_x - origin.x, y));
      if (!found.valid() || bookmark::same_place(found, pos)) continue;
      const gool::rect fr = found.caret_rect(v);
      // Hit testing may answer with another place on the same line. Going down, the found caret
      // must begin no higher than one pixel above the old bottom; going up, it must end no lower
      // than one pixel below the old top.
      if (down ? fr.top < r.bottom - 1 : fr.bottom > r.top + 1) continue;
      (void)finish(found);
      // Keeps the original column, so passing through a short line does not pull later up and down
      // moves to the left.
      caret_x = keep_x;
      return true;
    }
    return false;
  }
  if (command == navigation::word_start) return two_steps(html::element::step_char_backward, html::element::step_word_backward);
  if (command == navigation::word_end) return two_steps(html::element::step_char_forward, html::element::step_word_forward);
  if (command == navigation::para_start) return two_steps(html::element::step_char_backward, html::element::step_block_first);
  if (command == navigation::para_end) return two_steps(html::element::step_char_forward, html::element::step_block_last);
  int32_t step = 0;
  switch (command) {
    case navigation::line_start: step = STEP_LINE_START; break;
    case navigation::line_end: step = STEP_LINE_END; break;
    case navigation::start: step = html::element::step_first; break;
    case navigation::end: step = html::element::step_last; break;
    default: return false;
  }
  if (!step_position(v, pos, step)) return false;
  return finish(pos);
}

// ---- keys ---------------------------------------------------------------------------

bool htmlarea_ctl::on_key(view* v, html::element* el, event& evt) {
  // Acts only after the sinking pass, and only for targets inside the root.
  if (evt.is_sinking() || !root || el != root) return false;
  html::element* target = evt.get_target();
  if (!target || !is_within(target, root)) return false;
  switch (evt.cmd()) {
    case key_down: return on_keydown(v, el, evt);
    case key_press: return on_keypress(v, el, evt);
    case key_composition_start: return on_composition(v, el, evt);
    case key_composition_end: return on_composition_end(v, el, evt);
    default: return false;
  }
}

bool htmlarea_ctl::on_keydown(view* v, html::element* el, event& evt) {
  if (!caret.valid()) return false;
  const commands::accessor command = commands::navigation_command_for_key(evt.key_code(), evt.modifiers());
  if (!command) return false;
  const bool shift = (evt.modifiers() & MOD_SHIFT) != 0;
  // Shift travels as the command's value, and on_command reads that value back as the extend flag.
  return execute_command(v, el, command().chars(), tool::value::from_bool(shift));
}

// ---- commands ---------------------------------------------------------------------

bool htmlarea_ctl::on_command(view* v, html::element* el, event& evt) {
  // The target hears commands in the sinking pass of the command route.
  if (!root || el != root || evt.event_group() != EVENT_GROUP_COMMAND) return false;
  const uint32_t phase = evt.cmd();
  if (phase != cmd_query && phase != cmd_execute) return false;
  const tool::ustring name = evt.command_name();
  const bool query = phase == cmd_query;
  // Navigation first: it is what keys send most.
  const commands::navigation navigation = commands::navigation_of(name.chars());
  if (navigation == commands::navigation::none) {
    if (name == commands::edit_copy()) return query ? can_copy(v) : copy(v);
    if (name == commands::edit_selectall()) {
      // Select all is available as soon as the root has any child, whether or not a caret has been
      // placed.
      if (query) return !root->children.is_empty();
      return select_all(v);
    }
    if (query) return caret.valid() || root->first_caret_position(v).valid();
    return false;
  }
  if (query) return caret.valid() || root->first_caret_position(v).valid();
  return run_navigation(v, navigation, evt.get_data().to_int() != 0);
}

// ---- the mouse ----------------------------------------------------------------------

bookmark htmlarea_ctl::position_at_point(view* v, gool::point at) {
  if (!root || !v) return bookmark();
  // Layout has to be current before the hit test, and the point is moved from view to root
  // coordinates.
  v->ensure_size(root);
  const gool::point origin = root->view_pos(v);
  return root->bookmark_at(v, gool::point(at.x - origin.x, at.y - origin.y));
}

bool htmlarea_ctl::on_mouse(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !root || el != root || evt.event_group() != EVENT_GROUP_MOUSE || !v) return false;
  auto& m = static_cast<event_mouse&>(evt);
  const bool main_button = m.buttons_word == 1;
  const bool shift = (evt.modifiers() & MOD_SHIFT) != 0;
  switch (evt.cmd()) {
    case MOUSE_LEAVE:
      if (root->state.has_low(pressed_bit)) (void)root->clear_state(v, pressed_bit);
      return false;
    case MOUSE_MOVE:
      // Moves count only while this element holds the capture taken on the press.
      if (!main_button || v->get_capture() != root) return false;
      // State 0 is a press that draws out a selection, 1 a press on the existing selection, and
      // 255 no press in progress. In state 1 moves leave the selection alone, so that it can be
      // dragged.
      if (mouse_state == 0 || mouse_state == 255 || mouse_state == -1) {
        bookmark pos = position_at_point(v, m.view_pos);
        if (pos.valid()) (void)select_range(v, pos, anchor);
      }
      return true;
    case MOUSE_DOWN: {
      bookmark pos = position_at_point(v, m.view_pos);
      v->refresh_element(root);
      (void)v->set_focus(root, reason_mouse, false);
      if (main_button) {
        v->set_capture(root);
        // Pressing on the selection keeps it for a possible drag; a plain release later collapses
        // it at the release point.
        if (is_selected(v, pos)) {
          mouse_state = 1;
        } else {
          mouse_state = 0;
          (void)select_range(v, pos, shift ? anchor : bookmark());
        }
        return true;
      }
      // Another button keeps a selection it was pressed on. Elsewhere it moves the caret, or
      // selects an input, select, textarea or image as a whole.
      if (!is_selected(v, pos)) {
        html::element* hit = pos.valid() && pos.target->is_element() ? static_cast<html::element*>(pos.target.ptr()) : nullptr;
        if (is_atomic_tag(hit)) (void)select_range(v, hit->end_position(), hit->start_position());
        else (void)select_range(v, pos, shift ? anchor : bookmark());
      }
      return false;
    }
    case MOUSE_UP: {
      if (!main_button) return false;
      v->refresh_element(root);
      // Read before the release, which gives up the capture that the next test depends on.
      html::element* captured = v->get_capture();
      v->release_capture(root);
      if (captured && is_within(captured, root)) {
        bookmark pos = position_at_point(v, m.view_pos);
        html::element* hit = pos.valid() && pos.target->is_element() ? static_cast<html::element*>(pos.target.ptr()) : nullptr;
        if ((mouse_state == 0 || mouse_state == 255 || mouse_state == -1) && is_atomic_tag(hit))
          (void)select_range(v, hit->end_position(), hit->start_position());
        else if (mouse_state == 1)
          (void)select_range(v, pos, bookmark());
        // Clearing the cached kind makes the call below work it out again; the drag request case
        // reads the field directly.
        kind = selection_unset;
        (void)selection_kind(v);
      }
      mouse_state = 255;
      return true;
    }
    case MOUSE_DCLICK: {
      if (!main_button) return false;
      bookmark start = position_at_point(v, m.view_pos);
      if (!start.valid()) return false;
      // Both ends start at the clicked place and move apart: to the line's edges with Ctrl,
      // otherwise to the word's. If one step fails, that end remains where it was.
      bookmark end = start;
      if (evt.modifiers() & MOD_CTRL) {
        (void)step_position(v, start, STEP_LINE_START);
        (void)step_position(v, end, STEP_LINE_END);
      } else {
        (void)step_position(v, start, html::element::step_word_backward);
        (void)step_position(v, end, html::element::step_word_forward);
      }
      return select_range(v, end, start);
    }
    case MOUSE_TCLICK: {
      if (!main_button) return false;
      bookmark start = position_at_point(v, m.view_pos);
      if (!start.valid()) return false;
      bookmark end = start;
      (void)step_position(v, start, html::element::step_block_first);
      (void)step_position(v, end, html::element::step_block_last);
      return select_range(v, end, start);
    }
    case MOUSE_DRAG_REQUEST:
      if (mouse_state == 1 && kind == selection_text) return drag_selection(v, el, evt);
      return false;
    default: return false;
  }
}

bool htmlarea_ctl::drag_selection(view* v, html::element* el, event&) {
  if (!v || selection_kind(v) < selection_text) return false;
  tool::handle<clipboard::data> payload = selection_payload(v);
  // The value 2 stands for a move, as the final test shows, so 3 offers it in addition to 1 and
  // content that is not editable offers 1 alone.
  const int32_t effects = is_editable(v, el) ? 3 : 1;
  v->ensure_size(el);
  // An end written as "before" the character past the text has no caret of
  // its own: the one after the last character stands for it.
  auto caret_box = [v](const bookmark& b) {
    // A caret with height is used as it is. A flat one before character 5 is measured again as the
    // one after character 4; at position 0 there is no earlier character, so the flat rectangle
    // stands.
    const gool::rect r = b.caret_rect(v);
    if (r.height() > 0 || b.after || b.pos <= 0 || !b.target) return r;
    return bookmark(b.target.ptr(), b.pos - 1, true).caret_rect(v);
  };
  const gool::rect area = selection_area(v, el, caret_box(anchor), caret_box(caret));
  if (area.width() <= 0 || area.height() <= 0) return false;
  // Keeps the element alive until the drag call has returned.
  tool::handle<html::element> hold(el);
  const tool::handle<gool::bitmap> image = selection_drag_image(v, el, area);
  // Where the press lies within the image, so the image stays under the pointer as it was grabbed:
  // a press at x 150 on an area starting at 120 gives 30.
  const gool::point offset(v->last_press_pos.x - area.left, v->last_press_pos.y - area.top);
  // True for a move: an editing subclass removes the moved selection.
  return v->start_drag_guarded(payload.ptr(), effects, el, image.ptr(), offset) && v->last_drag_effect() == 2;
}

// ---- focus and content changes -------------------------------------------------------

bool htmlarea_ctl::on_focus(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !root || el != root || evt.get_target() != root) return false;
  switch (evt.cmd()) {
    case focus_out: show_caret(v, false); break;
    case focus_in:
    case focus_gained:
      // Focus that comes without the mouse needs a caret to show, so one is placed at the start. A
      // mouse press sets its own right after taking the focus, and placing one here would scroll
      // to the start first.
      if (!caret.valid() && evt.reason() != reason_mouse) {
        bookmark pos;
        if (step_position(v, pos, html::element::step_first)) (void)select_range(v, pos, bookmark());
      }
      show_caret(v, true);
      break;
    default: break;
  }
  if (v) v->refresh_element(root);
  return false;
}

bool htmlarea_ctl::on_behavior_event(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !root || el != root || evt.cmd() != evt_content_changed) return false;
  bool cleared = false;
  // A valid end is lost when its node has left the root. An invalid one counts only if it still
  // names a node, so an end that was never placed triggers nothing.
  if (caret.valid() ? !caret.target->is_descendant_of(root, true) : bool(caret.target)) cleared = true;
  if (anchor.valid() ? !anchor.target->is_descendant_of(root, true) : bool(anchor.target)) cleared = true;
  if (cleared) {
    // Losing one end drops both, since a selection with a single remaining end has no meaning for
    // copying or painting.
    caret = anchor = bookmark();
    kind = selection_unset;
    if (v) v->refresh_element(root);
  }
  return false;
}

void register_htmlarea_behavior() { register_one<htmlarea_ctl>("selectable"); }

}  // namespace html::behavior
