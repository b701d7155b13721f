// What every element does with an event when no behavior does more: hover,
// active and held-down states, cursors, edit shortcuts, context menus,
// popups, the empty state, focus states and the scroll bars' timers.

#include "gool/cursor.h"
#include "html/css/selector_query.h"
#include "html/dom/command_routes.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/edit_commands.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/event_walk.h"
#include "html/dom/request.h"
#include "html/dom/scroll_context.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/view/scroll_animator.h"
#include "tool/utf8.h"

namespace html {

namespace {

// The element's cached emptiness (flags2): 1 not empty, 2 empty, 0 unknown.
constexpr uint32_t empty_cache_shift = 20;
constexpr uint32_t empty_cache_mask = 0x3u << empty_cache_shift;
// The behavior event that closes a popup shown for its target.
constexpr uint32_t close_popup_request = 158;
constexpr uint32_t popup_owner_press = 185;
constexpr uint32_t context_menu_event = 16;
constexpr uint32_t popup_dismissed = 9;
constexpr uint32_t touch_bit = 0x40;

// Sets the bits the element lacks (set_state stops at a bit already set).
void add_states(view* v, element* el, uint32_t bits) {
  const uint32_t missing = bits & ~el->state.low;
  if (missing) (void)el->set_state(v, missing, 0);
}

void remove_states(view* v, element* el, uint32_t bits) {
  if (el->state.low & bits) (void)el->clear_state(v, bits, 0);
}

bool takes_cursor(uint32_t cmd) {
  switch (cmd) {
    case 0: case 2: case 3: case 4: case 5: case 7: case 8: case 10: case 4095: return true;
    default: return false;
  }
}

bool is_own_cursor(const gool::cursor* c) { return c && c != gool::cursor::default_cursor(); }

// A style cursor from a URL has no platform cursor until its document loads
// the file (cached there); a file that does not load leaves the arrow.
tool::handle<gool::cursor> loaded_cursor(element* el, gool::cursor* c) {
  if (c->number >= 0 || c->url.is_empty() || c->handle()) return tool::handle<gool::cursor>(c);
  document* doc = el->get_document();
  if (!doc) return tool::handle<gool::cursor>(gool::cursor::stock(0));
  const tool::ustring url = tool::from_utf8(c->url.chars());
  const gool::point hot(c->hot_x, c->hot_y);
  tool::handle<gool::cursor> loaded = doc->load_cursor(url.chars(), c->hot_x >= 0 ? &hot : nullptr);
  return loaded ? loaded : tool::handle<gool::cursor>(gool::cursor::stock(0));
}

}  // namespace

bool view::element_mouse_default(element* el, event_mouse& evt) {
  if (!el) return false;
  tool::handle<element> hold(held_element::is_held(el) ? nullptr : el);
  const bool at_target = evt.target.ptr() == el;
  // A plain press at the target focuses it unless a handler moved the focus.
  tool::handle<element> focus_before(evt.type == MOUSE_DOWN && at_target ? focus.ptr() : nullptr);
  // The element's scrollbars see the event first (they set the arrow). A
  // press they take on its way down to this element focuses it and keeps
  // the mouse with it.
  if (scroll_context* sc = scroll_context::of(*el); sc && sc->on_mouse(this, *el, evt)) {
    if (at_target && (evt.type & ~event_sinking) == MOUSE_DOWN) {
      (void)set_focus(el, 1, false);
      set_capture_strict(el);
    }
    return true;
  }
  if ((evt.is_sinking() || at_target) && takes_cursor(evt.cmd())) {
    const style* s = el->used_style_of(this);
    // (The bars' handling may have laid the element out: asked again.)
    if (const scroll_context* bars = scroll_context::of(*el); bars && bars->scrollbar_hit(evt.pos)) {
      evt.cursor = gool::cursor::stock(0);
    } else if (s && !s->is_null()) {
      if (is_own_cursor(s->character.cursor.ptr())) evt.cursor = loaded_cursor(el, s->character.cursor.ptr()).ptr();
      if (s->box.foreground_image_cursor && el->hit_marker_area(this, evt.pos)) {
        evt.cursor = loaded_cursor(el, s->box.foreground_image_cursor.ptr()).ptr();
        evt.icon = el;
      }
    }
  }
  const bool main_button = evt.buttons_word == 1;
  switch (evt.type) {
    case MOUSE_ENTER:
    case MOUSE_ENTER | event_handled:
      add_states(this, el, (evt.modifiers() & touch_bit) ? STATE_HOVER | STATE_ACTIVE : STATE_HOVER);
      break;
    case MOUSE_LEAVE:
    case MOUSE_LEAVE | event_handled: remove_states(this, el, STATE_HOVER | STATE_ACTIVE | STATE_PRESSED); break;
    case MOUSE_DOWN:
    case MOUSE_DCLICK:
      if (!main_button) break;
      add_states(this, el, STATE_ACTIVE | STATE_PRESSED);
      if (el->state.has_low(STATE_POPUP)) close_popups_anchored_in(el);
      break;
    case MOUSE_UP:
      if (main_button) {
        remove_states(this, el, STATE_ACTIVE);
        const bool answer = on_mouse_event(el, evt);
        if (el->get_document()) remove_states(this, el, STATE_PRESSED);
        return answer;
      }
      break;
    case MOUSE_DOWN | event_handled:
      if (main_button) add_states(this, el, STATE_PRESSED);
      break;
    case MOUSE_UP | event_handled:
      if (main_button) remove_states(this, el, STATE_PRESSED);
      break;
    case 10:
      if (at_target) add_states(this, el, STATE_DRAG_OVER);
      break;
    case 11:
      if (at_target) remove_states(this, el, STATE_DRAG_OVER);
      break;
    case MOUSE_WHEEL: return element_wheel_default(this, el, evt);
    default: break;
  }
  const bool answer = on_mouse_event(el, evt);
  if (!answer && evt.type == MOUSE_DOWN && at_target && focus.ptr() == focus_before.ptr()) (void)set_focus(el, 1, false);
  return answer;
}

bool view::element_key_default(element* el, event_key& evt) {
  if (!el) return false;
  tool::handle<element> hold(el);
  const bool answer = on_key_event(el, evt);
  if (answer || evt.type != 0 || evt.target.ptr() != el) return answer;
  const commands::accessor command = commands::edit_command_for_key(evt.key_code(), evt.modifiers());
  if (!command) return answer;
  return execute_command(this, el, command().chars(), tool::value());
}

bool view::on_behavior_event_default(element* el, event_behavior& evt) {
  if (!el) return false;
  // Away from its target only a context menu request and a press that
  // closes popups have a default here: the ancestors a bubbling event
  // passes return at once.
  if (evt.target.ptr() != el && evt.type != context_menu_event && evt.type != popup_owner_press) return false;
  tool::handle<element> hold(held_element::is_held(el) ? nullptr : el);
  // The element's behaviors had the event just before this default (the
  // view's element_behavior_event); its handled bit is their answer.
  const bool answer = evt.is_handled();
  bool menu_found = false;
  if (evt.type == context_menu_event) {
    const style* s = el->used_style_of(this);
    // The request starts with its target as the source: a menu found on the
    // way up replaces it, the nearest one first.
    const bool no_menu_yet = !evt.source() || evt.source() == evt.get_target();
    // "none" is stored in both fields.
    const bool is_url = s && !s->is_null() && !s->box.context_menu_url.is_empty() &&
                        s->box.context_menu_url != tool::string("none");
    if (is_url) {
      if (el->state.has_low(STATE_OWNS_POPUP)) return true;
      tool::handle<request> rq;
      const tool::ustring url = tool::from_utf8(s->box.context_menu_url.chars());
      if (element* menu = el->load_data(this, url.chars(), rq)) {
        if (no_menu_yet) evt.set_source(menu);
        menu_found = true;
      }
    } else if (s && !s->is_null() && !s->box.context_menu_selector.is_empty()) {
      if (el->state.has_low(STATE_OWNS_POPUP)) return true;
      const tool::ustring text = tool::from_utf8(s->box.context_menu_selector.chars());
      if (text == u"none") {
        evt.type |= event_handled;
      } else {
        if (no_menu_yet)
          if (element* menu = find_first_element(this, nullptr, false, false, text.chars())) evt.set_source(menu);
        evt.type |= event_handled;
        menu_found = true;
      }
    }
  } else if (evt.type == close_popup_request && evt.target.ptr() == el && el->state.has_low(STATE_POPUP)) {
    close_popup(el);
    return true;
  } else if (evt.is_input_change() && evt.target.ptr() == el) {
    const uint32_t now = el->is_empty() ? 2u : 1u;
    if (((el->flags2 & empty_cache_mask) >> empty_cache_shift) != now) {
      el->flags2 = (el->flags2 & ~empty_cache_mask) | (now << empty_cache_shift);
      if (element* block = nearest_sized_block(el)) add_to_update(block, 1);
    }
  }
  if ((evt.type == popup_dismissed || evt.type == (popup_dismissed | event_handled)) && evt.target.ptr() == el)
    remove_states(this, el, STATE_OWNS_POPUP);
  if (answer) return menu_found;
  if (evt.type == popup_owner_press) {
    close_popups_anchored_in(evt.target.ptr());
    return true;
  }
  return menu_found;
}

bool view::element_focus_default(element* el, event_focus& evt) {
  if (!el) return false;
  tool::handle<element> hold(el);
  if (!evt.is_sinking()) {
    switch (evt.cmd()) {
      case 0:
        if (el->state.has_high(STATE2_OWNS_FOCUS)) (void)el->clear_state(this, 0, STATE2_OWNS_FOCUS);
        break;
      case 1:
        if (!el->state.has_high(STATE2_OWNS_FOCUS)) (void)el->set_state(this, 0, STATE2_OWNS_FOCUS);
        break;
      case 2:
        if (el == focus.ptr()) (void)el->set_focus_state(this, evt.cause == 2 || evt.cause == 3);
        break;
      case 3:
        if (el == focus.ptr()) (void)el->clear_focus_state(this);
        break;
      default: break;
    }
  }
  return on_focus_event(el, evt);
}

bool view::focus_on_event(element* el, event_behavior& evt) {
  if (!el || evt.cmd() != 2 || !el->focus_tab_index(this)) return false;
  (void)set_focus(el, 0, false);
  return true;
}

bool view::element_timer_default(element* el, const timer_record& t) {
  // Keys 3, 8 and 9 are the scrollbars' (an indicator's fade, hide, show).
  if (t.kind == TIMER_ENGINE && (t.key == 3 || t.key == 8 || t.key == 9))
    if (scroll_context* sc = scroll_context::of(*el)) return sc->on_timer(this, *el, t.key);
  if (t.key == element::deferred_layout_timer && t.kind == TIMER_ENGINE && (el->flags & EF_DEFERRED_LAYOUT)) {
    (void)el->relayout_at_current_size(this);
    return false;
  }
  for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if ((b->subscription & ctl::HANDLE_TIMER) && b->on_timer(this, el, t.key, t.kind)) return true;
  return false;
}

}  // namespace html
