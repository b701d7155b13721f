// How the text boxes answer input: keys and compositions, the mouse,
// focus, drops, editing commands, behavior events and script calls.

#include <algorithm>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "html/behavior/behavior.h"
#include "html/behavior/edit/textarea.h"
#include "html/behavior/named_calls.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/command_routes.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/edit_commands.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/node.h"
#include "html/dom/view.h"
#include "tool/engine_api.h"
#include "tool/unicode.h"
#include "tool/vom.h"

namespace html::behavior {

namespace {

// These codes are compared with evt.cmd(), and their numbers overlap between groups: 0 is a key
// going down, focus going out, a drag entering and a command query. Each handler therefore has to
// know the event's group before it switches on the code.
constexpr uint32_t key_down = 0, key_up = 1, key_press = 2, key_composition_start = 3, key_composition_end = 4;
constexpr int32_t key_left_shift = 340, key_right_shift = 344;
constexpr uint32_t pressed_bit = 0x4000000;
constexpr uint32_t focus_out = 0, focus_gained = 2, focus_blur = 3;
// Focus reasons matter in on_focus, where a single-line box selects its whole text for either tab
// reason but keeps its caret for the mouse.
constexpr int32_t reason_mouse = 1, reason_tab_next = 2, reason_tab_previous = 3;
constexpr uint32_t exchange_enter = 0, exchange_leave = 1, exchange_over = 2, exchange_drop = 3;
// The view's question before a drag enters: who would take it.
constexpr uint32_t exchange_will_accept = 7;
// Matches bit 2 of the effects mask that drag_selection offers, and the value it expects back from
// last_drag_effect() after a move.
constexpr int32_t effect_move = 2;
constexpr uint32_t evt_context_menu_setup = 15;
constexpr uint32_t evt_input_lang_change = 25;
constexpr uint32_t evt_content_changed = 21;
constexpr uint32_t cmd_query = 0, cmd_execute = 1;
// Answers to a command query, set as the event's result; the handler still returns true for a
// disabled command, since the query itself was answered.
constexpr int32_t state_available = 0, state_disabled = 2;

bool inside(const html::element* target, const html::element* el) { return is_within(target, el); }
bool is_mouse(const event& evt) { return evt.event_group() == EVENT_GROUP_MOUSE; }

}  // namespace

// The offset under a view point.
static int32_t offset_at_point(textarea_ctl& box, view* v, gool::point at) {
  // Layout is brought up to date first because the hit test depends on it. The point is then made
  // relative to the element: a press at (120, 45) on an element whose origin is (100, 40) is
  // looked up at (20, 5). Without an element or a view the answer is offset 0.
  html::element* el = box.owner;
  if (!el || !v) return 0;
  v->ensure_size(el);
  const gool::point origin = el->view_pos(v);
  const bookmark found = el->bookmark_at(v, gool::point(at.x - origin.x, at.y - origin.y));
  return box.offset_of(found);
}

// ---- keys ---------------------------------------------------------------------------

bool textarea_ctl::on_key(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !owner || el != owner) return false;
  html::element* target = evt.get_target();
  // A key is taken when its target lies inside this element, or when the element carries the
  // current state although the target is elsewhere.
  if (!(target && inside(target, el)) && !el->state.has_low(STATE_CURRENT)) return false;
  // The extended-key flag is masked out so that the exact comparison with MOD_ALT in the key_press
  // case is not upset by it.
  const int32_t mods = evt.modifiers() & ~MOD_EXTENDED;
  const bool shift = (mods & MOD_SHIFT) != 0;
  const bool ctrl = (mods & MOD_CTRL) != 0;
  switch (evt.cmd()) {
    case key_down: {
      if (mods & MOD_ALT) return false;
      const int32_t key = evt.key_code();
      bool moved = false;
      bool line_move = false;
      switch (key) {
        case KEY_ENTER:
        case KEY_NUMPAD_ENTER:
          // The filter is asked about the carriage return, 13, but the text receives a line feed,
          // 10. A refused or failed insertion leaves the key unclaimed for other handlers.
          if (editable(v) && accepts_char(v, 13, false)) return insert_text(v, tool::wchars(u"\n", 1), -1, true);
          return false;
        case KEY_RIGHT:
        case KEY_LEFT: {
          const bool right = key == KEY_RIGHT;
          // Without Shift, an existing selection collapses to the edge in the arrow's direction
          // and the caret takes no further step. With 3 to 8 selected, Left goes to 3 and Right to
          // 8, whichever end holds the caret; Ctrl makes no difference here.
          if (!shift && !is_collapsed()) {
            const int32_t a = anchor_offset(), c = caret_offset();
            moved = place_caret_at(v, right ? std::max(a, c) : std::min(a, c), false);
          } else {
            moved = move_caret(v, right ? (ctrl ? STEP_WORD_END : STEP_FORWARD) : (ctrl ? STEP_WORD_START : STEP_BACK),
                               shift);
          }
          break;
        }
        case KEY_DOWN:
        case KEY_UP:
          line_move = true;
          moved = move_caret(v, key == KEY_DOWN ? STEP_LINE_DOWN : STEP_LINE_UP, shift);
          break;
        case KEY_HOME: moved = move_caret(v, ctrl ? STEP_TEXT_START : STEP_LINE_START, shift); break;
        case KEY_END: moved = move_caret(v, ctrl ? STEP_TEXT_END : STEP_LINE_END, shift); break;
        case key_left_shift:
        case key_right_shift: {
          // Ctrl together with a Shift key sets the writing direction, left Shift for "ltr" and
          // right Shift for "rtl". An element whose style has no direction is left alone and the
          // key goes on.
          if (!ctrl) return false;
          style* s = el->used_style_of(v);
          if (!s || s->character.direction == style_unset) return false;
          (void)el->set_attribute(attr("dir"), key == key_left_shift ? tool::wchars(u"ltr", 3) : tool::wchars(u"rtl", 3), v);
          return true;
        }
        default: return false;
      }
      (void)line_move;
      // When the caret could not move, for example at the end of the text, the answer depends on
      // is_standalone(). A textarea always claims the key; an edit that is not standalone lets it
      // through, so a surrounding element can use the arrow.
      if (moved && caret.valid() && caret.is_inside(el)) return true;
      return is_standalone();
    }
    // A key's release edits nothing: left unclaimed, it goes on to the
    // ancestors (a page's listener delegated to the list holding the input).
    case key_up: return false;
    case key_press: {
      const char16_t c = char16_t(evt.key_code());
      // The delete control character is swallowed before the editable test, so it never becomes
      // text and is claimed in a read-only box too.
      if (c == 127) return true;
      // Alt alone disqualifies a character, but Alt combined with Ctrl passes, because some
      // keyboard layouts produce ordinary characters with that pair (AltGr).
      if (!editable(v) || mods == MOD_ALT) return false;
      // A character that is not part of a word ends the word before it, which makes this the
      // moment to queue a spelling check.
      if (!tool::uchar_is(c, tool::umask_word_char, 0)) schedule_spellcheck(v);
      if (c > 31) {
        // A refused character is still claimed: accepts_char has been asked to beep, and the key
        // must not trigger something else as well.
        if (!accepts_char(v, c, true)) return true;
        (void)insert_typed_char(v, c);
        if (v) v->refresh_element(el);
        return true;
      }
      return false;
    }
    case key_composition_start:
    case key_composition_end: {
      // Compositions are ignored where the text cannot change or input methods are not allowed,
      // the same ime_allowed answer that on_focus gives the view.
      if (!editable(v) || !ime_allowed(v, el)) return false;
      auto& key = static_cast<event_key&>(evt);
      if (evt.cmd() == key_composition_start) {
        // An empty composition string leaves the selection standing; one with text replaces it.
        // The previous composition is then taken out before the new one is set, so successive
        // updates do not pile up in the text.
        if (!key.composition_text.is_empty()) (void)delete_selection_or_char(v, 0);
        (void)remove_composition(v);
        (void)set_composition(v, key.composition_text.chars(), key.composition_cursor);
      } else {
        (void)delete_selection_or_char(v, 0);
        (void)remove_composition(v);
        (void)send_changing(v, REASON_IME);
        // The final text goes in as an ordinary insertion, after the provisional composition has
        // been removed and "changing" has been sent. A cancelled composition arrives with empty
        // text and inserts nothing, yet notify_input still runs because the shown text may have
        // changed.
        if (!key.composition_text.is_empty()) (void)insert_text(v, key.composition_text.chars(), -1, true);
        notify_input(v, REASON_IME);
      }
      if (v) v->refresh_element(el);
      return true;
    }
    default: return false;
  }
}

// ---- the mouse ----------------------------------------------------------------------

bool textarea_ctl::on_mouse(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !owner || el != owner || !is_mouse(evt)) return false;
  auto& m = static_cast<event_mouse&>(evt);
  // An exact comparison: with a second button held as well, the press does not count as a
  // main-button one.
  const bool main_button = m.buttons_word == 1;
  const bool shift = (evt.modifiers() & MOD_SHIFT) != 0;
  switch (evt.cmd()) {
    case MOUSE_LEAVE:
      if (el->state.has_low(pressed_bit)) (void)el->clear_state(v, pressed_bit);
      return false;
    case MOUSE_MOVE:
      if (!main_button) return false;
      // State 1 means the press landed inside the selection and may become a drag, so moving must
      // not change the selection then. In the other states the caret follows the pointer with the
      // anchor kept, provided this element holds the mouse capture.
      if (mouse_state == 0 || mouse_state == 255 || mouse_state == -1) {
        if (v && v->get_capture() != el) return false;
        (void)place_caret_at(v, offset_at_point(*this, v, m.view_pos), true);
      }
      return true;
    case MOUSE_DOWN: {
      const int32_t at = offset_at_point(*this, v, m.view_pos);
      if (main_button) {
        if (v) {
          v->refresh_element(el);
          (void)v->set_focus(el, reason_mouse, false);
          v->set_capture(el);
        }
        const int32_t start = std::min(anchor_offset(), caret_offset());
        const int32_t end = std::max(anchor_offset(), caret_offset());
        // The selection is half open. With 3 to 8 selected, a press at 3 or 7 keeps it and arms a
        // drag, while a press at 8 places the caret.
        if (!is_collapsed() && at >= start && at < end) {
          mouse_state = 1;
        } else {
          // State 0 starts a selection by mouse. Shift extends from the existing anchor, which
          // needs a valid one; otherwise the press sets both ends.
          mouse_state = 0;
          (void)place_caret_at(v, at, shift && anchor.valid());
        }
        return true;
      }
      const int32_t start = std::min(anchor_offset(), caret_offset());
      const int32_t end = std::max(anchor_offset(), caret_offset());
      // Another button moves the caret to the press unless it hit the selection, so a context menu
      // acts either on the selected text or on the place clicked. The event stays unclaimed for
      // that menu.
      if (is_collapsed() || at < start || at >= end) (void)place_caret_at(v, at, false);
      return false;
    }
    case MOUSE_UP: {
      if (!main_button || !v) return false;
      html::element* captured = v->get_capture();
      if (!captured || !inside(captured, el)) return false;
      v->refresh_element(el);
      v->release_capture(el);
      // A press inside the selection that never became a drag turns out to be a plain click, so
      // the collapse put off at MOUSE_DOWN happens now.
      if (mouse_state == 1) (void)place_caret_at(v, offset_at_point(*this, v, m.view_pos), false);
      // Both state bits have to be read before the next line clears the pressed one.
      const bool both = el->state.has_low(pressed_bit) && el->state.has_low(0x2);
      if (el->state.has_low(pressed_bit)) (void)el->clear_state(v, pressed_bit);
      if (!both) mouse_state = 255;
      return true;
    }
    case MOUSE_DCLICK:
      if (!main_button) return false;
      if (v) (void)v->set_focus(el, reason_mouse, false);
      if (evt.modifiers() & MOD_CTRL) {
        (void)move_caret(v, STEP_LINE_START, false);
        (void)move_caret(v, STEP_LINE_END, true);
      } else {
        // The word under the caret: back to its start, on to its end.
        const tool::wchars text = text_chars();
        int32_t from = caret_offset(), to = from;
        // Sorts a character into white space (0), word character (1) or anything else (2). The
        // index is not checked here, so callers must keep it within the text.
        auto cls = [&](int32_t i) {
          const char16_t c = text[i];
          return tool::is_space(c) ? 0 : tool::uchar_is(c, tool::umask_word_char, 0) ? 1 : 2;
        };
        // At the end of the text the character before the caret decides, and an empty text counts
        // as white space. In "foo, bar" a caret at 1 selects 0 to 3, at 3 just the comma, and at
        // 8, the end, 5 to 8.
        const int32_t kind_here = to < text.size() ? cls(to) : (from > 0 ? cls(from - 1) : 0);
        while (from > 0 && cls(from - 1) == kind_here) --from;
        while (to < text.size() && cls(to) == kind_here) ++to;
        (void)place_caret_at(v, from, false);
        (void)place_caret_at(v, to, true);
      }
      return true;
    case MOUSE_TCLICK:
      if (!main_button) return false;
      if (v) (void)v->set_focus(el, reason_mouse, false);
      (void)move_caret(v, STEP_LINE_START, false);
      (void)move_caret(v, STEP_LINE_END, true);
      return true;
    case MOUSE_DRAG_REQUEST:
      // A drag starts only from a press inside the selection; in other states the movement is a
      // selection being made.
      if (mouse_state != 1) return false;
      drag_selection(v);
      return true;
    default: return false;
  }
}

bool edit_ctl::on_mouse(view* v, html::element* el, event& evt) {
  if (!evt.is_sinking() && is_mouse(evt) && evt.cmd() == MOUSE_DOWN &&
      static_cast<event_mouse&>(evt).buttons_word == 1 && evt.icon_element() == el) {
    // The icon clears the text.
    if (!execute_command(v, el, commands::edit_selectall().chars(), tool::value())) return false;
    return execute_command(v, el, commands::edit_delete_next().chars(), tool::value());
  }
  return textarea_ctl::on_mouse(v, el, evt);
}

gool::rect selection_area(view* v, html::element* el, const gool::rect& first, const gool::rect& last) {
  // A rectangle without height stands for a caret that could not be placed. The empty result makes
  // drag_selection give up.
  if (first.height() <= 0 || last.height() <= 0) return gool::rect();
  gool::rect area(std::min(first.left, last.left), std::min(first.top, last.top), std::max(first.right, last.right),
                  std::max(first.bottom, last.bottom));
  // The two carets alone would miss the text between them on wrapped lines. With carets at x 50 on
  // one line and x 20 on a lower one, their union covers little more than 20 to 50, so it is
  // widened to the content box. Differing tops are what tells the lines apart.
  if (first.top != last.top) {
    const gool::rect content = el->content_box(v, element::space_view);
    area.left = std::min(area.left, content.left);
    area.right = std::max(area.right, content.right);
  }
  return area;
}

tool::handle<gool::bitmap> selection_drag_image(view* v, html::element* el, const gool::rect& area) {
  gool::application* app = gool::process_application();
  // The size is checked against the image limits before anything is allocated, since a selection
  // in a long text can be very tall.
  if (!app || !gool::image_limits::current().allows(area.width(), area.height())) return nullptr;
  tool::handle<gool::bitmap> image = app->create_bitmap(area.width(), area.height());
  tool::handle<gool::graphics> g = image ? app->create_graphics_for(image.ptr(), gool::argb(0, 0, 0, 0)) : nullptr;
  if (!g) return nullptr;
  // The view's switch changes what every paint draws, so it is set just around this one and put
  // back afterwards. The early returns all come before it is set; a new return below would have to
  // restore it.
  const int32_t switch_before = v->switch_word;
  v->switch_word = 1;
  {
    gool::state_depth_guard restore(g.ptr());
    g->save_state();
    // Shifts the drawing so that the area's corner falls on the bitmap's origin: with an area
    // starting at (40, 60), that view point is painted at (0, 0).
    g->translate(float(-area.left), float(-area.top));
    paint_element(v, g.ptr(), *el, el->view_pos(v));
  }
  v->switch_word = switch_before;
  return image;
}

void textarea_ctl::drag_selection(view* v) {
  // A password box stops here, since can_copy_text() is false for it and the payload would carry
  // the text out of the box.
  if (!v || !owner || is_collapsed() || !can_copy_text()) return;
  const int32_t start = std::min(anchor_offset(), caret_offset());
  const int32_t end = std::max(anchor_offset(), caret_offset());
  tool::handle<clipboard::data> payload(new clipboard::data());
  clipboard::item text_item;
  text_item.kind = clipboard::ITEM_TEXT;
  text_item.text = tool::ustring(text_chars().substr(start, end - start));
  payload->items.push(text_item);
  // A read-only box offers effect 1 alone; an editable one offers 3, which adds the move bit 2,
  // because moving requires deleting the text here afterwards.
  const int32_t effects = is_readonly(v, owner) ? 1 : 3;
  v->ensure_size(owner);
  const gool::rect area =
      selection_area(v, owner, position_at(start).caret_rect(v), position_at(end).caret_rect(v));
  if (area.width() <= 0 || area.height() <= 0) return;
  // The drop may remove the element and with it this behavior.
  tool::handle<textarea_ctl> self(this);
  tool::handle<view> hold_view(v);
  // Keeps the element alive during the drag and lets the code below compare it with owner, which
  // detach clears.
  tool::handle<html::element> source(owner);
  const tool::handle<gool::bitmap> image = selection_drag_image(v, source.ptr(), area);
  // Where the press lies within the image, so the picture stays under the pointer as it was
  // grabbed: a press at (130, 75) with the area at (100, 60) gives (30, 15).
  const gool::point offset(v->last_press_pos.x - area.left, v->last_press_pos.y - area.top);
  // Cleared before the drag begins because on_exchange sets it while the drag is still running.
  moved_by_own_drop = false;
  if (!v->start_drag_guarded(payload.ptr(), effects, source.ptr(), image.ptr(), offset) || v->last_drag_effect() != 2)
    return;
  // Moved elsewhere: the dragged text goes (a drop into this element moved
  // it itself).
  if (moved_by_own_drop || owner != source.ptr() || is_collapsed()) return;
  (void)delete_selection_or_char(v, 0);
}

// ---- focus --------------------------------------------------------------------------

bool textarea_ctl::on_focus(view* v, html::element* el, event& evt) {
  // Focus events of descendants are ignored; the target has to be the element itself.
  if (evt.is_sinking() || !owner || el != owner || evt.get_target() != el) return false;
  const int32_t reason = evt.reason();
  switch (evt.cmd()) {
    case focus_gained:
      if (v) v->ensure_size(el);
      // A single-line box reached by Tab selects its whole text, by placing the caret at 0 and
      // extending to the end. In all other cases the caret stays where it was, and offset 0 is
      // used if there is none yet.
      if (is_multiline() || (reason != reason_tab_next && reason != reason_tab_previous)) {
        if (!caret.valid()) (void)place_caret_at(v, 0, false);
        show_caret(v, true);
      } else {
        (void)place_caret_at(v, 0, false);
        (void)place_caret_at(v, text_chars().size(), true);
      }
      // Tells the view whether input-method composition may start here.
      if (evt.event_group() == EVENT_GROUP_FOCUS) static_cast<event_focus&>(evt).answer = ime_allowed(v, el) ? 1 : 0;
      break;
    case focus_blur: show_caret(v, false); break;
    default: break;
  }
  if (v) v->refresh_element(el);
  return false;
}

bool edit_ctl::on_focus(view* v, html::element* el, event& evt) {
  const bool answer = textarea_ctl::on_focus(v, el, evt);
  // Leaving an edit also resets its selection, a step the base class does not take. The conditions
  // repeat those of the base method, whose answer is returned unchanged.
  if (!evt.is_sinking() && owner && el == owner && evt.get_target() == el && evt.cmd() == focus_out)
    (void)select_chars(v, -1, -1);
  return answer;
}

// ---- drops --------------------------------------------------------------------------

bool textarea_ctl::on_exchange(view* v, html::element* el, event& evt) {
  // A box that cannot be edited declines every phase, so it is not offered as a drop target.
  if (evt.is_sinking() || !owner || el != owner || !editable(v)) return false;
  auto& x = static_cast<event_exchange&>(evt);
  const gool::point at = x.view_position();
  switch (evt.cmd()) {
    case exchange_enter:
    case exchange_will_accept: return true;
    case exchange_leave:
      drop_caret = bookmark();
      if (v) v->refresh_element(el);
      return true;
    case exchange_over: {
      const int32_t pos = offset_at_point(*this, v, at);
      const int32_t start = std::min(anchor_offset(), caret_offset());
      const int32_t end = std::max(anchor_offset(), caret_offset());
      // Dragged text cannot land on itself: over its own selection the drop mark is removed and
      // the position refused.
      if (x.source_element.ptr() == el && !is_collapsed() && pos >= start && pos < end) {
        drop_caret = bookmark();
        return false;
      }
      // The drop position is kept apart from caret and anchor. Those must survive the hover,
      // because exchange_drop still needs the original selection to recognise and replace the
      // moved text.
      drop_caret = position_at(pos);
      kind = selection_unset;
      if (v) v->refresh_element(el);
      return true;
    }
    case exchange_drop: {
      drop_caret = bookmark();
      kind = selection_unset;
      tool::ustring text;
      // The first text item wins and other kinds are skipped; without one the text stays empty and
      // nothing is inserted.
      if (x.data_object)
        for (const auto& item : x.data_object->items)
          if (item.kind == clipboard::ITEM_TEXT) {
            text = item.text;
            break;
          }
      const int32_t pos = offset_at_point(*this, v, at);
      const int32_t start = std::min(anchor_offset(), caret_offset());
      const int32_t end = std::max(anchor_offset(), caret_offset());
      const bool same = x.source_element.ptr() == el;
      // With 3 to 8 selected, dropping that text at 5 changes nothing, though the drop is still
      // claimed and the element focused.
      if (!text.is_empty() && !(same && !is_collapsed() && pos >= start && pos < end)) {
        int32_t effect = 0;
        (void)x.get_extra(effect);
        if (same && effect == effect_move && !is_collapsed()) {
          // Tells drag_selection, waiting in its drag call, that the insertion below already
          // replaces the selection. Without the flag it would go on to delete whatever is selected
          // after the drop.
          moved_by_own_drop = true;
          (void)insert_text(v, text.chars(), pos, true);
        } else {
          (void)insert_text(v, text.chars(), pos, false);
        }
      }
      // Reason 0 is neither of the tab reasons, so on_focus keeps the caret where the insertion
      // left it instead of selecting the whole text.
      if (v) (void)v->set_focus(el, 0, false);
      if (v) v->refresh_element(el);
      return true;
    }
    default: return false;
  }
}

// ---- commands -----------------------------------------------------------------------

bool textarea_ctl::on_command(view* v, html::element* el, event& evt) {
  // The target hears commands in the sinking pass of the command route.
  if (!owner || el != owner || evt.event_group() != EVENT_GROUP_COMMAND) return false;
  const uint32_t phase = evt.cmd();
  if (phase != cmd_query && phase != cmd_execute) return false;
  const tool::ustring name = evt.command_name();
  const bool query = phase == cmd_query;
  // Claims the query in both cases and reports availability through the result, not the return
  // value.
  auto answer = [&](bool available) {
    evt.set_result(tool::value::from_int(available ? state_available : state_disabled));
    return true;
  };
  if (name == commands::edit_cut()) return query ? answer(can_cut(v)) : cut(v);
  if (name == commands::edit_copy()) return query ? answer(can_copy(v)) : copy(v);
  if (name == commands::edit_paste()) {
    // Availability needs both a box that accepts a paste and text on the clipboard.
    if (query) return answer(can_paste(v) && clipboard::has_formats(clipboard::FORMAT_TEXT));
    const tool::value given = evt.get_data();
    // A command that carries a string inserts that string and leaves the clipboard unread.
    if (given.is_string()) return insert_string(v, given.get_string().chars());
    return paste(v);
  }
  if (name == commands::edit_selectall()) return query ? answer(!text_chars().empty()) : select_all(v);
  if (name == commands::edit_undo()) return query ? answer(editable(v) && can_undo()) : undo(v);
  if (name == commands::edit_redo()) return query ? answer(editable(v) && can_redo()) : redo(v);
  // Deleting a word is a caret step with the anchor kept, which selects up to the word's edge,
  // followed by deleting that selection. The query is claimed without setting a result.
  if (name == commands::edit_delete_word_prev() || name == commands::edit_delete_word_next()) {
    if (query) return true;
    (void)move_caret(v, name == commands::edit_delete_word_prev() ? STEP_WORD_START : STEP_WORD_END, true);
    return editable(v) && delete_selection_or_char(v, 0);
  }
  if (name == commands::edit_delete_prev()) return query ? true : editable(v) && delete_selection_or_char(v, -1);
  if (name == commands::edit_delete_next()) return query ? true : editable(v) && delete_selection_or_char(v, 1);
  return false;
}

// ---- behavior events ----------------------------------------------------------------

bool textarea_ctl::on_behavior_event(view* v, html::element* el, event& evt) {
  if (evt.is_sinking() || !owner || el != owner) return false;
  const uint32_t code = evt.cmd();
  if (code == evt_content_changed) {
    // A content change may have removed the nodes these positions point into. Each end is tested
    // by itself, and a dropped end makes is_collapsed() true.
    if (caret.valid() && !caret.is_inside(el)) caret = bookmark();
    if (anchor.valid() && !anchor.is_inside(el)) anchor = bookmark();
    return false;
  }
  if (code == evt_input_lang_change) {
    // FIXME: the checker of the new language comes with the platform's
    // spell checker hook; the provider is asked again here.
    spell_checker = nullptr;
    (void)run_spellcheck(v);
    return false;
  }
  if (code == evt_context_menu_setup) {
    gool::rect box;
    tool::value data = evt.get_data();
    if (!data.is_map()) data = tool::value::from_map();
    // An event that already has an "x" keeps its position. Otherwise the menu goes to the caret's
    // lower right corner in view coordinates: a caret box ending at (12, 30) in an element at
    // (100, 200) gives (112, 230).
    if (data.get_item(tool::chars("x", 1)).is_undefined() && caret_box(v, el, box)) {
      const gool::point origin = el->view_pos(v);
      data.set_item_by_name(tool::chars("x", 1), tool::value::from_int(box.right + origin.x));
      data.set_item_by_name(tool::chars("y", 1), tool::value::from_int(box.bottom + origin.y));
      evt.set_data(data);
    }
    add_suggestions(v, evt.source());
    return false;
  }
  if (code == EVT_MENU_ITEM_CLICK) {
    html::element* item = evt.source() ? evt.source() : evt.get_target();
    // Recognises the items add_suggestions makes by their exact class text; any other menu item is
    // left to other handlers. The word is read from the item's first child.
    if (!item || !attribute_text(item, "class").equals(tool::wchars(u"replacement", 11)) || !can_paste(v)) return false;
    const tool::ustring word = item->children.is_empty() ? tool::ustring() : item->children[0]->text_content();
    (void)insert_string(v, word.chars());
    return true;
  }
  return false;
}

void textarea_ctl::add_suggestions(view* v, html::element* menu) {
  if (!menu || !spell_checker || !caret.valid()) return;
  const range word = extend_to_mark(caret, tool::chars("misspell", 8));
  const int32_t from = offset_of(word.start), to = offset_of(word.end);
  // An empty range means the caret is not on a marked word. Otherwise the word is selected, anchor
  // at its start and caret at its end, before suggestions are asked for, so a chosen one has the
  // word to replace.
  if (to <= from) return;
  (void)select_range(v, position_at(to), position_at(from));
  const tool::array<tool::ustring> suggestions = spell_checker->suggest(text_chars().substr(from, to - from));
  if (suggestions.is_empty()) return;
  int32_t at = 0;
  for (const tool::ustring& s : suggestions) {
    tool::handle<html::element> li = html::element::create(tag("li"));
    (void)li->set_attribute(attr("class"), tool::wchars(u"replacement", 11), v);
    li->append_child(text::create(s.chars()).ptr(), v);
    // Counting the index up keeps the checker's order: three suggestions take places 0 to 2, the
    // separator takes 3, and the menu's own items move down.
    menu->insert_child(at++, li.ptr(), v);
  }
  menu->insert_child(at, html::element::create(tag("hr")).ptr(), v);
}

// ---- script calls -------------------------------------------------------------------

bool textarea_ctl::on_script_call(view* v, html::element* el, method_params& params) {
  if (!owner || el != owner) return false;
  const tool::string& name = params.name;
  const int32_t argc = params.arguments.length();
  auto is = [&](const char* n) { return name == tool::string(n); };
  // Anything but an integer becomes -1. The index is not checked, so the argument count has to be
  // tested before this is called.
  auto arg_int = [&](int32_t i) {
    const tool::value& a = params.arguments[i];
    return a.is_int() ? a.get_int() : -1;
  };
  auto arg_text = [&](int32_t i) { return params.arguments[i].to_string(); };
  auto result = [&](bool b) {
    params.result = tool::value::from_bool(b);
    return true;
  };
  // The action has already run when this is entered, as its result is the argument; focus moves
  // afterwards and the result passes through unchanged.
  auto focus_after = [&](bool b) {
    if (v) (void)v->set_focus(el, 0, false);
    return b;
  };
  // Read once, before any action below can change the selection.
  const bool collapsed = is_collapsed();
  if (argc == 1 && (is("undo") || is("redo") || is("cut") || is("copy") || is("paste") || is("selectAll"))) {
    // With one argument these names do double duty: a nonzero value performs the action, while
    // zero just reports whether it is possible.
    const bool run = params.arguments[0].to_int() != 0;
    if (is("undo")) return result(run ? focus_after(undo(v)) : editable(v) && can_undo());
    if (is("redo")) return result(run ? focus_after(redo(v)) : editable(v) && can_redo());
    if (is("cut")) return result(run ? focus_after(cut(v)) : editable(v) && !collapsed && can_cut(v));
    if (is("copy")) return result(run ? focus_after(copy(v)) : !collapsed && can_copy_text());
    if (is("paste"))
      return result(run ? focus_after(paste(v)) : editable(v) && clipboard::has_formats(clipboard::FORMAT_TEXT));
    return result(run ? select_all(v) : !text_chars().empty());
  }
  // The script class's methods.
  if (argc == 0 && is("selectAll")) return result(select_all(v));
  if (argc == 2 && is("selectRange")) return result(select_chars(v, arg_int(0), arg_int(1)));
  // The collapsed test limits this to an existing selection; without one the call answers false
  // and the text is untouched.
  if (argc == 0 && is("removeText")) return result(!collapsed && delete_selection_or_char(v, 0));
  if (argc == 1 && is("insertText")) return result(insert_string(v, arg_text(0).chars()));
  if (argc == 1 && is("appendText")) {
    (void)place_caret_at(v, text_chars().size(), false);
    // The caret has just been moved to the end without its anchor, so no selection is left for the
    // insertion to replace.
    return result(insert_string(v, arg_text(0).chars()));
  }
  if (argc == 2 && is("setSelection")) return result(select_chars(v, arg_int(0), arg_int(1)));
  if (argc == 0) {
    if (is("canUndo")) return result(editable(v) && can_undo());
    if (is("canRedo")) return result(editable(v) && can_redo());
    if (is("canCut")) return result(editable(v) && !collapsed && can_cut(v));
    if (is("canCopy")) return result(!collapsed && can_copy_text());
    if (is("canPaste")) return result(editable(v) && clipboard::has_formats(clipboard::FORMAT_TEXT));
    if (is("canSelectAll")) return result(!text_chars().empty());
    if (is("doUndo")) return result(focus_after(undo(v)));
    if (is("doRedo")) return result(redo(v));
    if (is("doCut")) return result(cut(v));
    if (is("doCopy")) return result(copy(v));
    if (is("doPaste")) return result(paste(v));
    if (is("doSelectAll")) return result(select_all(v));
    if (is("selectionStart") || is("selectionEnd")) {
      const int32_t a = anchor_offset(), c = caret_offset();
      // Start and end are ordered whichever way the selection was made: with the anchor at 8 and
      // the caret at 3, they are 3 and 8.
      params.result = tool::value::from_int(is("selectionStart") ? std::min(a, c) : std::max(a, c));
      return true;
    }
    if (is("selectionText")) {
      params.result = tool::value::from_string(selected_text());
      return true;
    }
    if (is("clearSelection")) {
      // Both ends become invalid, so there is no caret either until something places one, such as
      // on_focus, which then starts at offset 0.
      caret = anchor = bookmark();
      kind = selection_unset;
      if (v) v->refresh_element(el);
      return result(true);
    }
  }
  // Unknown names and known names with a different number of arguments both end up here,
  // unclaimed.
  return false;
}

namespace {

// "textarea" for a textarea; "edit" for edits and password boxes.
const vom_passport_t* text_box_passport(bool multi_line) {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("selectAll", 0),  VX_NAMED_METHOD("selectRange", 2), VX_NAMED_METHOD("removeText", 0),
      VX_NAMED_METHOD("insertText", 1), VX_NAMED_METHOD("appendText", 1),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_PROPERTY("selectionStart"),
      VX_NAMED_PROPERTY("selectionEnd"),
      VX_NAMED_PROPERTY("selectionText"),
  };
  // The 5 and 3 are the lengths of the two tables above and must change along with them. The
  // passports point into those tables, which is why all of them live as long as the thread.
  thread_local const vom_passport_t textarea{vorlix::name_atom("textarea"), methods, 5, properties, 3,
                                             nullptr, nullptr, nullptr};
  thread_local const vom_passport_t edit{vorlix::name_atom("edit"), methods, 5, properties, 3,
                                         nullptr, nullptr, nullptr};
  return multi_line ? &textarea : &edit;
}

}  // namespace

const vom_passport_t* textarea_ctl::om_describe() const { return text_box_passport(true); }
const vom_passport_t* edit_ctl::om_describe() const { return text_box_passport(false); }

bool edit_ctl::on_script_call(view* v, html::element* el, method_params& params) {
  if (params.name == tool::string("isStandalone")) {
    // One argument sets the flag, and any call returns its current value. The flag decides in
    // on_key whether an arrow key that cannot move the caret is claimed.
    if (params.arguments.length() == 1) standalone = params.arguments[0].to_int() != 0;
    params.result = tool::value::from_bool(standalone);
    return true;
  }
  return textarea_ctl::on_script_call(v, el, params);
}

}  // namespace html::behavior
