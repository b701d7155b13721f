// Keyboard input: key events to the focus element (or the document), and
// the view's defaults for an unhandled press: default and cancel buttons,
// Tab navigation and access keys.

#include <cstdio>

#include "html/css/selector_query.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "html/view/edit_commit.h"
#include "html/view/event_routes.h"
#include "html/view/key_names.h"

namespace html {

namespace {

enum : uint32_t { key_down = 0, key_up = 1, key_press = 2 };
enum : int32_t { key_escape = 256, key_enter = 257, key_tab = 258, key_numpad_enter = 335 };
// Sent to an access-key element before it is clicked.
constexpr uint32_t access_key_notice = 146;
constexpr int32_t focus_by_access_key = 4;

bool click(view* v, element* el) {
  method_params params;
  params.id = 0;
  return el->call_behavior_method(v, params);
}

}  // namespace

tool::ustring accesskey_text(uint32_t key_state, int32_t key_code) {
  tool::ustring out;
  if (key_state == MOD_SHIFT) return out;
  const char* name = key_name_of(key_code);
  if (!name) return out;
  if (key_state & MOD_CTRL) out += u'^';
  else if (!(key_state & MOD_ALT)) out += u'!';
  if (key_state & MOD_SHIFT) out += u'_';
  for (const char* c = name; *c; ++c) out += char16_t(*c);
  return out;
}

tool::ustring accesskey_display(tool::wchars text) {
  tool::ustring out;
  const char16_t* prefix = u"Alt+";
  tool::wchars rest = text;
  if (text.length > 0) {
    switch (text[0]) {
      case u'^': prefix = u"Ctrl+"; rest = tool::wchars(text.start + 1, text.length - 1); break;
      case u'_': prefix = u"Shift+"; rest = tool::wchars(text.start + 1, text.length - 1); break;
      case u'!': prefix = u""; rest = tool::wchars(text.start + 1, text.length - 1); break;
      default: break;
    }
  }
  for (const char16_t* p = prefix; *p; ++p) out += *p;
  // A leading "Key" or "Digit" goes; a further prefix character stays.
  for (const char16_t* word : {u"Key", u"Digit"}) {
    const tool::wchars w(word, int32_t(std::char_traits<char16_t>::length(word)));
    if (rest.length > w.length && tool::wchars(rest.start, w.length) == w) {
      rest = tool::wchars(rest.start + w.length, rest.length - w.length);
      break;
    }
  }
  out += rest;
  return out;
}

bool view::on_key(uint32_t cmd, int32_t code, uint32_t key_state, int32_t native_code) {
  set_current_modifiers(int32_t(key_state));
  const bool alt = (key_state & MOD_ALT) != 0;
  if (alt && cmd == key_down) alt_press_result = false;
  if (!root || !is_window_enabled()) return false;
  if (cmd == key_press && code < 32) return false;
  tool::handle<view> hold(this);
  update_queue::batch batch(this, nullptr, false, true);
  tool::handle<element> candidate(focus.ptr());
  if (candidate && candidate->get_view() != this) {
    focus = nullptr;
    candidate = nullptr;
  } else if (!candidate) {
    candidate = root.ptr();
  }
  bool result = false;
  if (candidate) {
    element* target = focusable_for(candidate.ptr());
    if (target) target = element::first_enabled_in_chain(this, target);
    if (!target) target = candidate.ptr();
    tool::handle<element> hold_target(target);
    event_key evt(target, cmd, code, int32_t(key_state));
    evt.platform_key = native_code;
    key_route route(*this);
    result = route.send_with_event_root(target, evt);
    if (cmd == key_down && (code == key_enter || code == key_numpad_enter) && !(evt.type & event_cancelled)) {
      // To pages Enter types a character, 13, and it commits the edit of a
      // one-line input before any default button reacts.
      event_key press(target, key_press, 13, int32_t(key_state));
      key_route press_route(*this);
      if (press_route.send_with_event_root(target, press)) result = true;
      if (!(press.type & event_cancelled) && commits_on_enter(target)) commit_edit(this, target, false);
    }
    // The web's order: keydown, keypress, input, keyup.
    deliver_queued_edits(this);
    result = result || on_key_default(cmd, code, key_state);
  } else {
    result = on_key_default(cmd, code, key_state);
  }
  if (alt) {
    if (cmd == key_down) alt_press_result = result;
    else if (cmd == key_press) result = result || alt_press_result;
  }
  return result;
}

bool view::on_key_default(uint32_t cmd, int32_t code, uint32_t key_state) {
  document* doc = root.ptr();
  if (!doc || cmd != key_down) return false;
  tool::handle<view> hold(this);
  const char16_t* button = nullptr;
  if (code == key_escape) button = u"[role='cancel-button']";
  else if (code == key_enter || code == key_numpad_enter) button = u"[role='default-button']";
  if (button) {
    const tool::wchars selector(button, int32_t(std::char_traits<char16_t>::length(button)));
    if (tool::handle<element> found = find_first_element(this, doc, false, false, selector)) return click(this, found.ptr());
  }
  if (code == key_tab) {
    if (key_state & (MOD_CTRL | MOD_ALT)) return false;
    return focus_navigate((key_state & MOD_SHIFT) ? 1 : 0);
  }
  const tool::ustring text = accesskey_text(key_state, code);
  if (text.is_empty()) return false;
  tool::ustring selector(u"[accesskey~='");
  selector += text;
  selector += tool::wchars(u"']:not(:disabled)");
  tool::handle<element> r(find_first_element(this, doc, false, false, selector.chars()));
  if (!r) return false;
  if (r->layout_parent()) {
    // The notice is the element's own: the document's default answers
    // every activation it sees, which would leave access keys unclickable.
    event_behavior notice(r.ptr(), r.ptr(), access_key_notice, 0);
    notice.set_bubbles(false);
    if (send_event(notice)) return true;
  }
  if (!r->is_visible_chain(this, nullptr)) return false;
  if (!click(this, r.ptr())) {
    (void)set_focus(r.ptr(), focus_by_access_key, false);
    if (focus.ptr() != r.ptr()) queue_update(r.ptr(), 0, 0);
  }
  return true;
}

}  // namespace html
