/*
 * Turns mouse, key, focus, default-action and method-call input on buttons, check boxes, toggles,
 * radios, switches, labels and links into behavior events. A press is remembered in STATE_PRESSED,
 * and a release becomes a click only while that bit is set; keyboard clicks also need pressed_key
 * to match. The button family routes its input through notify_press and notify_click, which the
 * check, radio and switch classes replace to change the element's state as well. Checked,
 * unchecked and empty live in the element's state bits, not in the behavior. A label has no value
 * and forwards its click to the control it names.
 */
#include "html/behavior/buttons.h"

#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/known_names.h"
#include "html/dom/names.h"
#include "html/values/eval_vm.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// The main mouse button in a buttons word.
constexpr uint32_t main_button = 1;

bool is_main(const event& evt) { return (evt.buttons() & main_button) != 0; }

// The point under the pointer is the element or inside it.
bool pointer_over(view* v, element* el, const event& evt) {
  // Hit-tests the position again instead of using the event's target, which may be el while the
  // pointer is elsewhere. Nothing under the pointer counts as not over.
  element* at = v->element_at(evt.view_position());
  return at && is_within(at, el);
}

bool is_focus_lost(const event& evt) { return evt.cmd() == 3; }

// Key events aimed at the element itself, with no modifier but the
// extended-key flag.
bool plain_key_for(const element* el, const event& evt) { return !evt.is_sinking() && evt.get_target() == el && no_modifiers(evt); }

bool is_enter(int32_t key) { return key == KEY_ENTER || key == KEY_NUMPAD_ENTER; }

// The next (or previous) focusable enabled element child of the element's
// parent, wrapping at both ends; null when there is no other.
element* sibling_to_focus(view* v, element* el, bool forward) {
  element* parent = el->parent_element();
  if (!parent) return nullptr;
  const int32_t n = parent->element_child_count();
  int32_t at = -1;
  for (int32_t i = 0; i < n; ++i)
    if (parent->nth_element_child(i) == el) at = i;
  if (at < 0) return nullptr;
  for (int32_t step = 1; step < n; ++step) {
    // With three children and el at 2, forward gives (2 + 1) % 3 = 0; from 0, backward gives (0 -
    // 1 + 3) % 3 = 2. Adding n keeps the left side from going negative, and step stops short of n,
    // so el is never its own answer.
    const int32_t i = forward ? (at + step) % n : (at - step + n) % n;
    element* candidate = parent->nth_element_child(i);
    if (candidate && !is_disabled_element(candidate) && candidate->focus_tab_index(v)) return candidate;
  }
  return nullptr;
}

void set_bits(view* v, element* el, uint32_t bits) { (void)el->set_state(v, bits); }
void clear_bits(view* v, element* el, uint32_t bits) { (void)el->clear_state(v, bits); }

// The element's option children.
void option_children(element* el, tool::array<element*>& out) {
  const int32_t n = el->element_child_count();
  for (int32_t i = 0; i < n; ++i) {
    element* c = el->nth_element_child(i);
    if (c && c->tag_id() == TAG_OPTION) out.push(c);
  }
}

tool::value option_value(view* v, element* option) {
  tool::ustring text;
  // A "value" attribute wins even when its text is empty; the visible text is used only when the
  // attribute is absent.
  if (option->attributes.try_get(ATTR_VALUE, text)) return tool::value::from_string(text);
  return tool::value::from_string(trimmed_text(v, option));
}

}  // namespace

// ---- clickable ----

bool clickable::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking() || inside_own_popup(el, evt.get_target()) || !is_main(evt)) return false;
  switch (evt.cmd()) {
    case MOUSE_DOWN:
      set_bits(v, el, STATE_PRESSED);
      (void)send_event(v, el, el, EVT_BUTTON_PRESS, 0);
      // The press has been sent, but the mouse down is not consumed, so other handlers can still
      // act on it.
      return false;
    case MOUSE_UP: {
      // Read before it is cleared: a release whose press began elsewhere finds no bit and makes no
      // click.
      const bool was = el->state.has_low(STATE_PRESSED);
      clear_bits(v, el, STATE_PRESSED);
      if (!was) return false;
      post_event(v, el, el, EVT_BUTTON_CLICK, 0);
      return true;
    }
    case MOUSE_DCLICK: post_event(v, el, el, EVT_BUTTON_PRESS, 0); return false;
    case MOUSE_TICK:
      if (el->state.has_low(STATE_PRESSED) && pointer_over(v, el, evt)) post_event(v, el, el, EVT_BUTTON_PRESS, 0);
      return false;
    default: return false;
  }
}

// The default action arrives in both phases: it acts once, bubbling.
bool clickable::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.cmd() != EVT_DEFAULT_ACTION || evt.get_target() != el || evt.is_sinking()) return false;
  // Reason 2 marks the default action, against 0 for the mouse and for a method call.
  post_event(v, el, el, EVT_BUTTON_CLICK, 2);
  return true;
}

bool clickable::on_method_call(view* v, element* el, method_params& params) {
  if (params.id != 0) return false;
  post_event(v, el, el, EVT_BUTTON_CLICK, 0);
  return true;
}

// ---- the button family ----

bool abutton::notify_press(view* v, element* el, element* target, bool notify, bool by_mouse) {
  // A caller that passes notify as false posts nothing, yet a class that replaces this method
  // still hears of the mouse release. The reason is 0 for the mouse and 1 for a key.
  if (notify) post_event(v, target ? target : el, el, EVT_BUTTON_PRESS, by_mouse ? 0 : 1);
  return true;
}

bool abutton::notify_click(view* v, element* source, element* target, int32_t flag) {
  // The lowest bit of the flag is flipped to make the reason: the usual flag 0 posts reason 1, and
  // flag 3 from the default action posts 3 ^ 1 = 2.
  post_event(v, target, source, EVT_BUTTON_CLICK, flag ^ 1);
  return true;
}

bool abutton::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  const bool in_popup = inside_own_popup(el, evt.get_target());
  if (evt.cmd() == MOUSE_DCLICK) {
    if (!in_popup) (void)notify_press(v, el, el, true, true);
    return true;
  }
  if (in_popup) return false;
  switch (evt.cmd()) {
    // Leaving cancels the press, whatever the buttons are, so letting go elsewhere gives no click.
    case MOUSE_LEAVE: clear_bits(v, el, STATE_PRESSED); return false;
    case MOUSE_MOVE:
      if (!is_main(evt)) return false;
      if (pointer_over(v, el, evt))
        set_bits(v, el, STATE_HOVER | STATE_ACTIVE);
      else
        clear_bits(v, el, STATE_HOVER | STATE_ACTIVE);
      return false;
    case MOUSE_DOWN: {
      if (!is_main(evt)) return false;
      // Moving the focus can run handlers that remove the element; the handle keeps it alive for
      // the lines below.
      tool::handle<element> hold(el);
      (void)v->set_focus(el, 1, false);
      set_bits(v, el, STATE_PRESSED);
      (void)notify_press(v, el, el, true, true);
      return true;
    }
    case MOUSE_UP: {
      if (!is_main(evt)) return false;
      // Saved first because the next line clears it. The release is reported with notify false
      // either way, the click only after a press here.
      const bool was = el->state.has_low(STATE_PRESSED);
      clear_bits(v, el, STATE_PRESSED);
      (void)notify_press(v, el, el, false, true);
      if (!was) return false;
      (void)notify_click(v, el, el, 0);
      return true;
    }
    case MOUSE_TICK:
      if (is_main(evt) && pointer_over(v, el, evt)) (void)notify_press(v, el, el, true, true);
      return false;
    default: return false;
  }
}

bool abutton::on_key(view* v, element* el, event& evt) {
  if (!plain_key_for(el, evt)) return false;
  const int32_t key = evt.key_code();
  if (evt.cmd() == 0) {  // keydown
    if (key == KEY_SPACE || is_enter(key)) {
      // Space needs no permission, while Enter depends on accepts_enter. The key is stored before
      // that answer is used, but the release asks accepts_enter again, so a refused Enter makes no
      // click.
      const bool accepted = key == KEY_SPACE || accepts_enter(v, el);
      pressed_key = key;
      if (!accepted) return false;
      set_bits(v, el, STATE_ACTIVE | STATE_PRESSED);
      (void)notify_press(v, el, el, true, false);
      return true;
    }
    if ((key == KEY_RIGHT || key == KEY_LEFT) && (el->tag_id() == TAG_INPUT || el->tag_id() == TAG_BUTTON)) {
      const bool forward = key == KEY_RIGHT;
      element* next = sibling_to_focus(v, el, forward);
      return next && v->set_focus(next, forward ? 2 : 3, false);
    }
    return false;
  }
  // The release has to match both the pressed bit and the key that went down last: after Space
  // goes down, an Enter up does nothing and the Space up still clicks.
  if (evt.cmd() == 1 && el->state.has_low(STATE_PRESSED) && key == pressed_key &&
      (key == KEY_SPACE || (is_enter(key) && accepts_enter(v, el)))) {
    clear_bits(v, el, STATE_ACTIVE | STATE_PRESSED);
    pressed_key = 0;
    (void)notify_click(v, el, evt.get_target(), 0);
    return true;
  }
  return false;
}

bool abutton::on_focus(view* v, element* el, event& evt) {
  // A press held while the focus goes away is dropped, so the later key-up finds no pressed bit
  // and does not click.
  if (is_focus_lost(evt)) clear_bits(v, el, STATE_PRESSED);
  return false;
}

bool abutton::on_behavior_event(view* v, element* el, event& evt) {
  // Clicked as by a script's "click" (check boxes and radios change state),
  // with reason 2.
  if (evt.cmd() == EVT_DEFAULT_ACTION && evt.get_target() == el) {
    if (!evt.is_sinking()) (void)notify_click(v, el, el, 3);
    return true;
  }
  // A click from a descendant stops here.
  return evt.cmd() == EVT_BUTTON_CLICK && !evt.is_sinking() && evt.get_target() && evt.get_target() != el;
}

bool abutton::on_method_call(view* v, element* el, method_params& params) {
  if (params.id != 0) return false;
  // Goes through notify_click so that a scripted click also flips a check box or selects a radio.
  return notify_click(v, el, el, 0);
}

void abutton::detach(view*, element* el) {
  if (el) el->flags &= ~EF_BUTTON_LIKE;
}

// ---- button ----

bool button::attach(view* v, element* el) {
  tool::ustring text;
  // The value of an input becomes a text child, which serves as its caption. The test for no
  // children also stops a second attach from adding another one.
  if (el->tag_id() == TAG_INPUT && el->children.is_empty() && el->attributes.try_get(ATTR_VALUE, text) &&
      !text.is_empty()) {
    tool::handle<element> caption = element::create(TAG_TEXT);
    caption->append_child(tool::handle<node>(html::text::create(text.chars())), v);
    el->append_child(caption.ptr(), v);
  }
  el->flags |= EF_BUTTON_LIKE;
  return true;
}

bool button::get_value(view*, element* el, tool::value& out) {
  out = tool::value::from_bool(el->state.has_low(STATE_PRESSED));
  return true;
}

// ---- check ----

bool checkbox::is_tristate(const element* el) { return el->attributes.contains(attr("mixed")); }

bool checkbox::attach(view* v, element* el) {
  el->flags |= EF_BUTTON_LIKE;
  // State bits already present win over the "checked" attribute, so attaching again does not undo
  // what the user chose.
  if (el->state.has_low(STATE_CHECKED | STATE_UNCHECKED)) return true;
  static const int32_t checked_id = attr("checked");
  tool::ustring text;
  if (!el->attributes.try_get(checked_id, text)) return true;
  uint32_t bits = 0;
  if (text.is_empty() || text == u"true")
    bits = STATE_CHECKED;
  else if (text == u"false")
    bits = STATE_UNCHECKED;
  else if (is_tristate(el) && (text == u"undefined" || text == u"null"))
    bits = STATE_EMPTY;
  // Other text, such as "yes", gives no bits and leaves the box neither checked nor unchecked;
  // get_value then answers undefined.
  if (!bits) return true;
  el->state.add(bits, 0);
  restyle(v, el);
  return true;
}

bool checkbox::get_value(view*, element* el, tool::value& out) {
  tool::ustring value_text;
  const bool has_value = el->attributes.try_get(ATTR_VALUE, value_text);
  // With the value "a", a checked box gives "a" and an unchecked one undefined; without the
  // attribute they give true and false. Null is kept for the third state, which needs the "mixed"
  // attribute.
  if (is_tristate(el) && el->state.has_low(STATE_EMPTY))
    out = tool::value::make_null();
  else if (el->state.has_low(STATE_CHECKED))
    out = has_value ? tool::value::from_string(value_text) : tool::value::from_bool(true);
  else if (el->state.has_low(STATE_UNCHECKED))
    out = has_value ? tool::value() : tool::value::from_bool(false);
  else
    out = tool::value();
  return true;
}

bool checkbox::set_value(view* v, element* el, const tool::value& val) {
  // A string replaces the box's value and does not touch the check state, so even "false" leaves a
  // checked box checked.
  if (val.is_string()) {
    // The attribute echoes back through on_attribute_change: set it only
    // when it differs.
    if (el->attributes.get(ATTR_VALUE) != val.get_string())
      (void)el->set_attribute(ATTR_VALUE, val.get_string().chars(), v);
    return true;
  }
  if (is_tristate(el) && (val.is_undefined() || val.is_null())) {
    set_bits(v, el, STATE_EMPTY);
    clear_bits(v, el, STATE_CHECKED | STATE_UNCHECKED);
    return true;
  }
  clear_bits(v, el, STATE_EMPTY);
  set_bits(v, el, tool::eval::is_true(val) ? STATE_CHECKED : STATE_UNCHECKED);
  return true;
}

bool checkbox::is_empty(const element* el, bool& answer) const {
  answer = is_tristate(el) && el->state.has_low(STATE_EMPTY);
  return true;
}

bool checkbox::notify_click(view* v, element* source, element* target, int32_t flag) {
  element* el = target;
  // Three states go round from empty to checked to unchecked and back to empty; a box with no bit
  // set yet goes to empty first.
  if (is_tristate(el)) {
    if (el->state.has_low(STATE_EMPTY)) {
      clear_bits(v, el, STATE_EMPTY);
      set_bits(v, el, STATE_CHECKED);
    } else if (el->state.has_low(STATE_CHECKED)) {
      clear_bits(v, el, STATE_EMPTY);
      set_bits(v, el, STATE_UNCHECKED);
    } else {
      set_bits(v, el, STATE_EMPTY);
      clear_bits(v, el, STATE_CHECKED | STATE_UNCHECKED);
    }
  } else {
    clear_bits(v, el, STATE_EMPTY);
    set_bits(v, el, el->state.has_low(STATE_CHECKED) ? STATE_UNCHECKED : STATE_CHECKED);
  }
  v->refresh_element(el);
  // The state is changed before either event is posted, so handlers of both can read the new
  // value, and the state change is queued ahead of the click.
  post_event(v, el, source, EVT_BUTTON_STATE_CHANGED, flag ^ 1);
  return abutton::notify_click(v, source, target, flag);
}

// ---- toggle ----

bool toggle::attach(view* v, element* el) {
  el->flags |= EF_BUTTON_LIKE;
  tool::ustring text;
  // The value picks the starting side by its option. Text that matches no option reaches
  // checkbox::set_value, which finds the attribute already equal and changes nothing.
  if (!el->state.has_low(STATE_CHECKED | STATE_UNCHECKED) && el->attributes.try_get(ATTR_VALUE, text))
    (void)set_value(v, el, tool::value::from_string(text));
  return true;
}

bool toggle::get_value(view* v, element* el, tool::value& out) {
  tool::array<element*> options;
  option_children(el, options);
  // The first option stands for the unchecked side and the second for the checked one; with fewer
  // than two the toggle answers as a check box.
  if (options.length() < 2) return checkbox::get_value(v, el, out);
  out = option_value(v, options[el->state.has_low(STATE_CHECKED) ? 1 : 0]);
  return true;
}

bool toggle::set_value(view* v, element* el, const tool::value& val) {
  tool::array<element*> options;
  option_children(el, options);
  if (options.length() >= 2) {
    const tool::ustring text = val.to_string();
    // Only the first two options take part, and when both have the same value the first wins,
    // which means unchecked.
    for (int32_t i = 0; i < 2; ++i)
      if (option_value(v, options[i]).to_string() == text) {
        clear_bits(v, el, STATE_EMPTY);
        set_bits(v, el, i == 0 ? STATE_UNCHECKED : STATE_CHECKED);
        return true;
      }
  }
  return checkbox::set_value(v, el, val);
}

bool toggle::intrinsic_width(view* v, element* el, int32_t& out) {
  int32_t widest = 0;
  const int32_t n = el->element_child_count();
  for (int32_t i = 0; i < n; ++i)
    if (element* c = el->nth_element_child(i)) widest = std::max(widest, c->margin_box(v, 0).width());
  out = widest ? widest : 150;
  return true;
}

// ---- radio and switch ----

bool radio::attach(view* v, element* el) {
  el->flags |= EF_BUTTON_LIKE;
  if (el->state.has_low(STATE_CHECKED | STATE_UNCHECKED)) return true;
  if (el->attributes.contains(attr("checked"))) {
    el->state.add(STATE_CHECKED, 0);
    restyle(v, el);
  }
  return true;
}

bool radio::get_value(view*, element* el, tool::value& out) {
  tool::ustring text;
  if (!el->state.has_low(STATE_CHECKED))
    out = tool::value();
  else
    out = el->attributes.try_get(ATTR_VALUE, text) ? tool::value::from_string(text) : tool::value::from_bool(true);
  return true;
}

bool radio::set_value(view* v, element* el, const tool::value& val) {
  // A bool acts on the state, and true also unchecks the rest of the group; no behavior event is
  // posted here. Other values are stored as text in the "value" attribute, written only when
  // different.
  if (val.is_bool()) {
    if (tool::eval::is_true(val))
      switch_on(v, el);
    else
      set_bits(v, el, STATE_UNCHECKED);
    return true;
  }
  const tool::ustring text = val.to_string();
  if (el->attributes.get(ATTR_VALUE) != text) (void)el->set_attribute(ATTR_VALUE, text.chars(), v);
  return true;
}

void radio::switch_on(view* v, element* el) {
  tool::handle<element> hold(el);
  // Only elements that carry a behavior of this same name belong to the group, so other widgets
  // that share the "name" attribute are left alone.
  const tool::string own_name = name();
  static const int32_t name_id = ATTR_NAME;
  tool::ustring group_name;
  auto uncheck_if = [&](element* other, bool same_tag) {
    if (other == el || !other->state.has_low(STATE_CHECKED) || !other->find_behavior(own_name.chars())) return;
    if (same_tag ? other->tag_id() != el->tag_id() : other->attributes.get(name_id) != group_name) return;
    set_bits(v, other, STATE_UNCHECKED);
  };
  // A non-empty name makes a group by scope: the nearest form, fieldset, popup or body above, or
  // the document when none is found. Without a name the group is the siblings with the same tag.
  if (el->attributes.try_get(name_id, group_name) && !group_name.is_empty()) {
    static const int32_t form_tag = tag("form");
    element* root = nullptr;
    for (element* e = el->parent_element(); e && !root; e = e->parent_element())
      if (e->tag_id() == form_tag || e->tag_id() == html::known::tag_fieldset || e->state.has_low(STATE_POPUP) ||
          e->tag_id() == TAG_BODY)
        root = e;
    if (!root) root = el->get_document();
    tool::array<tool::handle<element>> stack;
    if (root) stack.push(tool::handle<element>(root));
    while (!stack.is_empty()) {
      // An explicit stack visits the descendants of the root, and handles keep the pending
      // elements alive while states change around them.
      tool::handle<element> e = stack.pop();
      const int32_t n = e->element_child_count();
      for (int32_t i = 0; i < n; ++i)
        if (element* c = e->nth_element_child(i)) {
          uncheck_if(c, false);
          stack.push(tool::handle<element>(c));
        }
    }
  } else if (element* parent = el->parent_element()) {
    const int32_t n = parent->element_child_count();
    for (int32_t i = 0; i < n; ++i)
      if (element* c = parent->nth_element_child(i)) uncheck_if(c, true);
  }
  set_bits(v, el, STATE_CHECKED);
}

bool radio::notify_click(view* v, element* source, element* target, int32_t flag) {
  if (!target->state.has_low(STATE_CHECKED)) {
    switch_on(v, target);
    post_event(v, target, source, EVT_BUTTON_STATE_CHANGED, flag ^ 1);
  }
  return abutton::notify_click(v, source, target, flag);
}

bool Switch::notify_press(view* v, element* el, element* target, bool notify, bool by_mouse) {
  (void)abutton::notify_press(v, el, target, notify, by_mouse);
  // A switch changes on the press, not on the release; the call with notify false, made on mouse
  // up, skips this.
  if (notify && !el->state.has_low(STATE_CHECKED)) {
    switch_on(v, el);
    post_event(v, el, el, EVT_BUTTON_STATE_CHANGED, by_mouse ? 0 : 1);
  }
  return true;
}

bool Switch::notify_click(view* v, element* source, element* target, int32_t flag) {
  // Posts the click alone, passing over radio's version, because the change of state belongs to
  // the press.
  return abutton::notify_click(v, source, target, flag);
}

// ---- label ----

element* label::labelled(element* el) {
  static const int32_t for_id = attr("for");
  tool::ustring target;
  // A non-empty "for" settles the answer even if nothing is found; the children are tried only
  // without it.
  if (el->attributes.try_get(for_id, target) && !target.is_empty())
    return el->find_by_id_or_name(target.chars(), nullptr, true);
  const int32_t n = el->element_child_count();
  for (int32_t i = 0; i < n; ++i)
    if (element* c = el->nth_element_child(i)) {
      const int32_t kind = c->control_type();
      if (kind != 0 && kind != 1 && kind != 38) return c;
    }
  return nullptr;
}

bool label::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  tool::handle<element> target(labelled(el));
  switch (evt.cmd()) {
    case MOUSE_ENTER:
      if (target) set_bits(v, target.ptr(), STATE_HOVER);
      return false;
    case MOUSE_LEAVE:
      if (target) clear_bits(v, target.ptr(), STATE_HOVER);
      return false;
    case MOUSE_DOWN:
      if (!is_main(evt)) return false;
      if (target) {
        set_bits(v, el, STATE_PRESSED);
        set_bits(v, target.ptr(), STATE_ACTIVE);
      }
      return true;
    case MOUSE_UP: {
      if (!is_main(evt) || !el->state.has_low(STATE_PRESSED)) return false;
      clear_bits(v, el, STATE_PRESSED);
      // The label's own listeners hear the click first; one that prevents
      // its default keeps the control as it is.
      if (v && evt.event_group() == EVENT_GROUP_MOUSE) {
        tool::handle<element> hold(el);
        // This click is sent, not posted, because its cancelled bit is read right after. It
        // carries the positions and buttons of the release.
        event_mouse click(el, MOUSE_CLICK);
        const auto& up = static_cast<const event_mouse&>(evt);
        click.pos = up.pos;
        click.view_pos = up.view_pos;
        click.buttons_word = up.buttons_word;
        (void)v->send_mouse_event(el, click);
        if (click.type & event_cancelled) {
          if (target) clear_bits(v, target.ptr(), STATE_ACTIVE);
          return true;
        }
      }
      if (target && !is_disabled_element(target.ptr())) {
        clear_bits(v, target.ptr(), STATE_ACTIVE);
        method_params click;
        // A control whose behaviors do not take the click gets the focus instead.
        if (!target->call_behavior_method(v, click)) (void)v->set_focus(target.ptr(), 1, false);
      }
      return true;
    }
    default: return false;
  }
}

// ---- hyperlink ----

bool hyperlink_ctl::is_focusable(const element* el) const { return !el->attributes.contains(attr("disabled")); }

void hyperlink_ctl::refresh(view* v, element* el, bool) { v->refresh_now(el); }

void hyperlink_ctl::notify_click(view* v, element* source, element* target, int32_t reason) {
  post_event(v, target, source, EVT_HYPERLINK_CLICK, reason);
}

bool hyperlink_ctl::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  if (!is_main(evt) && evt.cmd() != MOUSE_LEAVE) return false;
  switch (evt.cmd()) {
    case MOUSE_LEAVE: clear_bits(v, el, STATE_PRESSED); return false;
    case MOUSE_MOVE:
      // While the button is held, hover follows the pointer, and the release below reads it to
      // tell whether it happened over the link.
      if (pointer_over(v, el, evt))
        set_bits(v, el, STATE_HOVER);
      else
        clear_bits(v, el, STATE_HOVER);
      return false;
    case MOUSE_DOWN:
    case MOUSE_DCLICK:
      v->refresh_element(el);
      (void)v->set_focus(el, 1, false);
      v->set_capture(el);
      refresh(v, el, true);
      return true;
    case MOUSE_UP:
      v->release_capture(el);
      // Both bits are needed: dragging off the link clears hover, so letting go there clears the
      // press without following the link.
      if (el->state.has_low(STATE_PRESSED) && el->state.has_low(STATE_HOVER)) {
        clear_bits(v, el, STATE_PRESSED);
        refresh(v, el, false);
        notify_click(v, el, el, 0);
        return true;
      }
      clear_bits(v, el, STATE_PRESSED);
      return false;
    default: return false;
  }
}

bool hyperlink_ctl::on_key(view* v, element* el, event& evt) {
  if (!plain_key_for(el, evt)) return false;
  const int32_t key = evt.key_code();
  if (evt.cmd() == 0 && (key == KEY_SPACE || is_enter(key))) {
    set_bits(v, el, STATE_ACTIVE | STATE_PRESSED);
    pressed_key = key;
    refresh(v, el, true);
    return true;
  }
  if (evt.cmd() != 1) return false;
  if (key == pressed_key && el->state.has_low(STATE_PRESSED)) {
    clear_bits(v, el, STATE_ACTIVE | STATE_PRESSED);
    pressed_key = 0;
    refresh(v, el, false);
    // The reason tells the source apart: 0 for the mouse and method calls, 1 for keys, 2 for the
    // default action.
    notify_click(v, el, el, 1);
    return true;
  }
  // A release that does not match forgets the held key: Space down, Home up, Space up gives no
  // click.
  pressed_key = 0;
  return false;
}

bool hyperlink_ctl::on_focus(view* v, element* el, event&) {
  v->refresh_element(el);
  return false;
}

bool hyperlink_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.cmd() != EVT_DEFAULT_ACTION || evt.get_target() != el || evt.is_sinking()) return false;
  notify_click(v, el, el, 2);
  return true;
}

bool hyperlink_ctl::on_method_call(view* v, element* el, method_params& params) {
  if (params.id != 0) return false;
  notify_click(v, el, el, 0);
  return true;
}

bool hyperlink_ctl::get_value(view*, element* el, tool::value& out) {
  static const int32_t href_id = attr("href");
  tool::ustring href = el->attributes.get(href_id);
  // An empty href, or one within the page such as "#top", is returned as written. The empty test
  // has to come first, as the second test reads the first character.
  if (href.is_empty() || href.chars().start[0] == '#') {
    out = tool::value::from_string(href);
    return true;
  }
  document* doc = el->get_document();
  if (doc) {
    tool::string resolved = doc->resolve_url(tool::to_utf8(href.chars()).chars());
    out = tool::value::from_string(tool::from_utf8(resolved.chars()), tool::value::string_url);
  } else {
    out = tool::value::from_string(href);
  }
  return true;
}

bool hyperlink_ctl::set_value(view* v, element* el, const tool::value& val) {
  static const int32_t href_id = attr("href");
  // Undefined removes the attribute instead of storing a text for it.
  if (val.is_undefined())
    (void)el->remove_attribute(href_id, v);
  else
    (void)el->set_attribute(href_id, val.to_string().chars(), v);
  return true;
}

void register_button_behaviors() {
  register_one<clickable>("clickable");
  register_one<button>("button");
  register_one<checkbox>("check");
  register_one<toggle>("toggle");
  register_one<radio>("radio");
  register_one<Switch>("switch");
  register_one<label>("label");
}

void register_hyperlink_behavior() { register_one<hyperlink_ctl>("hyperlink"); }

}  // namespace html::behavior
