// Dropdown selects: a caption showing the chosen option, a button, and the
// option list shown in a popup below the element. "dropdown-multi-select"
// adds a counter of the further checked options.

#include "html/behavior/dropdown.h"

#include "html/behavior/select.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/known_names.h"
#include "html/dom/names.h"
#include "html/dom/state_generation.h"
#include "html/dom/view.h"
#include "html/view/behavior_calls.h"
#include "html/values/eval_vm.h"
#include "tool/engine_api.h"
#include "tool/format.h"
#include "tool/vom.h"

namespace html::behavior {

namespace {

// A press within this time of the popup's dismissal does not reopen it.
constexpr int64_t reopen_guard_ms = 402;
// Popup window type and placement below the element.
constexpr int32_t popup_window_type = 2;
constexpr uint32_t placement_below = 18;

element* first_match(view* v, element* root, const char16_t* selector) {
  return find_first_element(v, root, false, false, tool::wchars::from_cstr(selector));
}

bool is_list_option(element* el) { return el->tag_id() == TAG_OPTION || has_role(el, tool::wchars(u"option", 6)); }

// Collects options at any depth in document order, nested ones included; the list itself is not
// tested. Children are pushed in reverse so that the first is popped first, and the explicit stack
// keeps deep markup from deepening the call stack.
void list_options(element* list, tool::array<element*>& out) {
  tool::array<element*> stack;
  for (int32_t i = list->element_child_count() - 1; i >= 0; --i) stack.push(list->nth_element_child(i));
  while (!stack.is_empty()) {
    element* e = stack.pop();
    if (!e) continue;
    if (is_list_option(e)) out.push(e);
    for (int32_t i = e->element_child_count() - 1; i >= 0; --i) stack.push(e->nth_element_child(i));
  }
}

tool::handle<element> make_part(int32_t tag_id) {
  tool::handle<element> part = element::create(tag_id);
  part->state.add(STATE_SYNTHETIC, 0);
  return part;
}

}  // namespace

// Finds the caption, button and list in the markup, or builds them. Anything built is marked
// synthetic, and the caption is filled at once and again after the list's behavior had its turn.
bool dd_select_ctl::attach(view* v, element* el) {
  element_ = el;
  placeholder = !attribute_text(el, "novalue").is_empty() || !attribute_text(el, "placeholder").is_empty();
  converter = value_kind_of(el);
  caption = first_match(v, el, u"caption");
  button = first_match(v, el, u"[role='dropdown']");
  list = nullptr;
  // "popup" may name a list elsewhere in the document. If it is missing or finds nothing, the list
  // is looked for inside the element.
  tool::ustring popup_id = attribute_text(el, "popup");
  if (!popup_id.is_empty())
    if (document* doc = el->get_document()) list = doc->find_by_id(popup_id.chars(), false, true);
  if (!list) list = first_match(v, el, u"popup.list,[type='select']");
  // With all three parts present the markup is used as it stands, and none of the steps below run.
  if (caption && button && list) return true;
  restyle(v, el);
  el->drop_layout(v);
  if (!list) {
    tool::handle<element> popup = make_part(known::tag_popup);
    // Appending moves a child out of the element, so the loop walks a copy of the child list. This
    // runs before the caption and button are added, so they do not end up inside the popup.
    tool::array<tool::handle<node>> moved(el->children);
    for (const tool::handle<node>& child : moved) popup->append_child(child.ptr(), v);
    (void)popup->set_attribute(ATTR_CLASS, tool::wchars(u"list", 4), v);
    el->append_child(popup.ptr(), v);
    list = popup.ptr();
  }
  tool::handle<element> new_caption = make_part(tag("caption"));
  tool::handle<element> new_button = make_part(TAG_BUTTON);
  (void)new_button->set_attribute(attr("role"), tool::wchars(u"dropdown", 8), v);
  el->append_child(new_caption.ptr(), v);
  el->append_child(new_button.ptr(), v);
  caption = new_caption;
  button = new_button;
  // Needs the caption in place, because the multi-select inserts its counter right after it, and
  // has to precede update_caption, which fills that counter.
  make_parts(v, el);
  (void)update_caption(v, el);
  // The list's own behavior attaches after this one: show its selection
  // once it did.
  tool::handle<dd_select_ctl> self(this);
  // The call may run after the element or view is gone or the behavior was detached. The strong
  // handle keeps this object alive, the weak ones notice the loss, and the element_ test rejects a
  // detached controller.
  tool::weak_handle<element> weak_el(el);
  tool::weak_handle<view> weak_view(v);
  v->post_call([self, weak_el, weak_view] {
    if (element* e = weak_el.ptr(); e && weak_view.ptr() && self->element_.ptr() == e)
      (void)self->update_caption(weak_view.ptr(), e);
  });
  (void)v->add_to_update(el, 5);
  // The element's box changed shape: the line or block holding it measures
  // it again.
  if (element* holder = el->layout_parent()) holder->request_update(v, UPDATE_REMEASURE);
  return true;
}

void dd_select_ctl::detach(view*, element*) {
  // Clearing element_ also turns calls that are still posted, and the script members, into no-ops.
  element_ = nullptr;
  selected = nullptr;
  selected_at_open = nullptr;
  last_selected = nullptr;
  last_reported = nullptr;
}

// The list is deliberately not a part here: presses in it pick options, while presses on these
// parts ask for the popup.
bool dd_select_ctl::is_own_part(view*, element*, element* target) {
  return target && ((caption && is_within(target, caption.ptr())) || (button && is_within(target, button.ptr())));
}

bool dd_select_ctl::is_shown(element*) {
  element* l = list.ptr();
  // The open state is read from the list itself, so a popup closed by the view needs no second
  // flag kept in step.
  return l && l->state.has_low(STATE_POPUP);
}

// Chooses the option to show, copies it into the caption and returns whether the choice differs
// from the last one. The first checked option wins; failing that come the "selected" attribute and
// then, for a plain single select, the current or first option.
bool dd_select_ctl::update_caption(view* v, element* el) {
  element* l = list.ptr();
  element* option = nullptr;
  if (l) {
    tool::array<element*> options;
    list_options(l, options);
    for (element* o : options)
      if (o->state.has_low(STATE_CHECKED)) {
        option = o;
        break;
      }
    // Before the list's own behavior marked its selection (it attaches
    // after this one), its "selected" option stands for the checked one.
    static const int32_t selected_id = attr("selected");
    if (!option && !l->find_behavior(tool::chars("select", 6)) && !is_multiple())
      for (element* o : options)
        if (o->attributes.contains(selected_id)) {
          option = o;
          break;
        }
    // A placeholder, a multiple choice or an editor may stand with nothing chosen, so only the
    // remaining case falls back to an option.
    if (!option && !is_multiple() && !has_placeholder() && !editable() && options.length()) {
      for (element* o : options)
        if (o->state.has_low(STATE_CURRENT)) {
          option = o;
          break;
        }
      if (!option) option = options[0];
    }
  }
  element* cap = caption.ptr();
  if (cap && editable()) {
    // The editor shows the option's text, all of it selected.
    if (!cap->state.has_low(STATE_CURRENT)) {
      cap->state.add(STATE_CURRENT, 0);
      restyle(v, cap);
    }
    const tool::ustring text = option ? trimmed_text(v, option) : tool::ustring();
    (void)cap->set_value_via_view(v, tool::value::from_string(text), true);
    tool::value ignored;
    (void)call_behavior_method(v, cap, tool::chars("doSelectAll", 11), tool::slice<tool::value>(), ignored);
    // Compared before selected is overwritten, or the result would always be false.
    const bool changed = selected.ptr() != option;
    selected = option;
    if (v) v->refresh_element(el);
    return changed;
  }
  // An option that is a node with child elements shows only its first child, so its other children
  // are not copied into the caption.
  element* source = option;
  if (option && (option->effective_state().high & STATE2_NODE) && option->first_element_child())
    source = option->first_element_child();
  // A caption already showing this option's text keeps its content:
  // rebuilding it would drop its laid-out text for nothing.
  if (cap && (!option || option != selected.ptr() || cap->text_content() != source->text_content())) {
    if (option) {
      // The option's attributes are copied too, so that the caption can be styled like it. Name
      // and id are then removed, also from the first child, because a second element with the same
      // id would confuse lookups.
      cap->copy_children_from(v, source);
      (void)cap->set_attributes(option->attributes, v);
      (void)cap->remove_attribute(ATTR_NAME, v);
      (void)cap->remove_attribute(ATTR_ID, v);
      if (element* first = cap->first_element_child()) {
        (void)first->remove_attribute(ATTR_NAME, v);
        (void)first->remove_attribute(ATTR_ID, v);
      }
    } else {
      cap->set_text(v, tool::wchars(u" ", 1));
    }
    restyle(v, cap);
  }
  const bool changed = selected.ptr() != option;
  selected = option;
  // The mark is added directly to the state, so the change of current state has to be announced by
  // hand.
  if (option && !is_multiple() && !option->state.has_low(STATE_CURRENT)) {
    option->state.add(STATE_CURRENT, 0);
    note_current_state_change();
  }
  if (v) {
    v->refresh_element(el);
    el->request_update(v, UPDATE_REMEASURE);
  }
  return changed;
}

// Asked anew each time, since it depends on whether the caption carries the "edit" behavior at
// that moment.
bool dd_select_ctl::editable() const { return caption && caption->find_behavior(tool::chars("edit", 4)); }

// An editor's text comes first, then the chosen option, then whatever the list reports. Of an
// option's sources only "value" goes through the converter; "key" and the trimmed text are
// returned as strings.
bool dd_select_ctl::get_value(view* v, element*, tool::value& out) {
  if (editable()) return caption->get_value_via_view(v, out, true);
  if (element* option = selected.ptr()) {
    tool::ustring text;
    if (option->attributes.try_get(ATTR_VALUE, text))
      out = convert_value(converter, text);
    else if (option->attributes.try_get(attr("key"), text))
      out = tool::value::from_string(text);
    else
      out = tool::value::from_string(trimmed_text(v, option));
    return true;
  }
  if (element* l = list.ptr()) return l->get_value_via_view(v, out, true);
  out = tool::value();
  return true;
}

bool dd_select_ctl::set_value(view* v, element* el, const tool::value& val) {
  // The list has to take the value first, because update_caption derives the chosen option from
  // the list's state.
  if (element* l = list.ptr()) (void)l->set_value_via_view(v, val, true);
  (void)update_caption(v, el);
  // A value no option has is still the editor's text.
  if (editable() && !selected) (void)caption->set_value_via_view(v, val, true);
  return true;
}

bool dd_select_ctl::is_empty(const element*, bool& answer) const {
  if (editable()) {
    tool::value text;
    // A failed read, an undefined value and an empty string all count as empty.
    answer = !caption->get_value_via_view(caption->get_view(), text, true) || text.is_undefined() ||
             text.to_string().is_empty();
    return true;
  }
  answer = !selected;
  return true;
}

bool dd_select_ctl::value_as_text(view* v, element*, tool::ustring& out) {
  if (!caption) return false;
  out = caption->get_text_via_behaviors(v);
  return true;
}

bool dd_select_ctl::accessible_children(element* el, tool::array<tool::handle<node>>& out) {
  // The list is reported only while the element owns an open popup.
  if (!el->state.has_low(STATE_OWNS_POPUP) || !list) return false;
  out.push(tool::handle<node>(list.ptr()));
  return true;
}

bool dd_select_ctl::accessible_state(view*, element* el, uint64_t& state) {
  // The platform's expanded and collapsed flags.
  constexpr uint64_t expanded = 0x200, collapsed = 0x400;
  // Both bits are cleared before one is set, so exactly one of them is present in the result.
  state = (state & ~(expanded | collapsed)) | (el->state.has_low(STATE_OWNS_POPUP) ? expanded : collapsed);
  return true;
}

element* dd_select_ctl::popup_element(element* el) { return list ? list.ptr() : el; }

// Acts as a toggle: called while the list is open, it closes the list and takes the focus back.
// Callers that only want to open have to test is_shown first.
void dd_select_ctl::open_popup(view* v, element* el, bool focus_list) {
  element* l = list.ptr();
  if (!l) return;
  if (is_shown(el)) {
    close_popup(v, el, true);
    return;
  }
  // Showing the popup can run other handlers, so the list is held until the end.
  tool::handle<element> hold(l);
  // Zero switches the reopen guard off until the next dismissal.
  dismissed_at = 0;
  (void)el->set_state(v, STATE_EXPANDED);
  (void)v->show_popup(l, el, popup_window_type, placement_below, 0, 0, 0);
  // Three marks start out equal. selected_at_open is what Escape returns to, last_selected follows
  // the picks, and last_reported stops a pick from being announced twice. Closing without a pick
  // therefore reports nothing.
  selected_at_open = selected;
  last_selected = selected;
  last_reported = selected;
  // The list is told which option is current once it is shown, so that it starts from the
  // caption's choice.
  if (element* option = selected.ptr()) {
    event_command set_current(option, el);
    set_current.name = tool::ustring(u"set-current");
    (void)v->on_command_event(l, set_current);
  }
  if (focus_list) (void)v->set_focus(l, 0, false);
}

void dd_select_ctl::close_popup(view* v, element* el, bool restore_focus) {
  element* l = list.ptr();
  if (l && l->state.has_low(STATE_POPUP)) (void)v->close_popup_of(l, false);
  // With an editor the focus goes back to the caption, where the typing happens, not to the
  // element. This happens even when no popup was open.
  if (restore_focus) (void)v->set_focus(editable() ? caption.ptr() : el, 0, false);
}

bool dd_select_ctl::on_script_call(view* v, element* el, method_params& params) {
  if (params.name == tool::string("showPopup")) {
    // Here a falsy argument closes the list, whereas the showPopup member below only withholds the
    // focus.
    if (params.arguments.is_empty() || tool::eval::is_true(params.arguments[0]))
      open_popup(v, el, true);
    else
      close_popup(v, el, false);
    params.result = tool::value::from_bool(el->get_view() != nullptr);
    return true;
  }
  if (params.name == tool::string("hidePopup")) {
    close_popup(v, el, false);
    params.result = tool::value::from_bool(el->get_view() != nullptr);
    return true;
  }
  return false;
}

namespace {

// Gives null when the asset belongs to another kind of controller; the callers below check for
// that.
dd_select_ctl* dropdown_of(vom_asset_t* self) { return dynamic_cast<dd_select_ctl*>(ctl::from_vom_asset(self)); }

// "showPopup([focus])": opens the list, giving it the focus unless the
// argument is falsy; true when the element is in a view.
int32_t show_popup_member(vom_asset_t* self, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {
  // Both handles keep their objects alive while opening the popup runs event handlers.
  tool::handle<dd_select_ctl> d(dropdown_of(self));
  tool::handle<element> el(d ? d->element_.ptr() : nullptr);
  view* v = el ? el->get_view() : nullptr;
  const tool::value* args = reinterpret_cast<const tool::value*>(argv);
  // The is_shown test matters because open_popup would close a list that is already open. args[0]
  // is read only when an argument was passed.
  if (v && !d->is_shown(el.ptr())) d->open_popup(v, el.ptr(), argc == 0 || tool::eval::is_true(args[0]));
  *reinterpret_cast<tool::value*>(result) = tool::value::from_bool(v != nullptr);
  return 1;
}

// "hidePopup()": closes the list, leaving the focus where it is.
int32_t hide_popup_member(vom_asset_t* self, uint32_t, const vorlix_value*, vorlix_value* result) {
  tool::handle<dd_select_ctl> d(dropdown_of(self));
  tool::handle<element> el(d ? d->element_.ptr() : nullptr);
  view* v = el ? el->get_view() : nullptr;
  if (v) d->close_popup(v, el.ptr(), false);
  *reinterpret_cast<tool::value*>(result) = tool::value::from_bool(v != nullptr);
  return 1;
}

// "options": the list element.
int32_t get_dropdown_options(vom_asset_t* self, vorlix_value* result) {
  dd_select_ctl* d = dropdown_of(self);
  element* l = d ? d->list.ptr() : nullptr;
  // Without a list the result is left unset and 0 is returned.
  if (!l) return 0;
  reinterpret_cast<tool::value*>(result)->set_object(l, 0);
  return 1;
}

}  // namespace

const vom_passport_t* dd_select_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      {0, vorlix::name_atom("showPopup"), 1, &show_popup_member},
      {0, vorlix::name_atom("hidePopup"), 0, &hide_popup_member},
  };
  thread_local const vom_property_def_t properties[] = {
      {0, vorlix::name_atom("options"), &get_dropdown_options, nullptr},
  };
  // The counts 2 and 1 are the lengths of the tables above and have to change with them. The
  // tables are thread_local statics, so the returned pointer stays valid after the call.
  thread_local const vom_passport_t passport{vorlix::name_atom("select"), methods, 2, properties, 1, nullptr, nullptr, nullptr};
  return &passport;
}

bool dd_select_ctl::on_command(view* v, element* el, event& evt) {
  // Refreshes the caption only for a command aimed at the element itself, then lets the command go
  // on.
  if (evt.get_target() == el && evt.command_name() == u"set-current" && evt.cmd() == 1) (void)update_caption(v, el);
  return false;
}

// A press on the caption or button is turned into EVT_DROPDOWN_PRESS, which opens the list. The
// list's own notices refresh the caption and are passed on as EVT_SELECT_STATE_CHANGED, with
// last_reported shared between the cases so that one pick gives one event.
bool dd_select_ctl::on_behavior_event(view* v, element* el, event& evt) {
  const uint32_t cmd = evt.cmd();
  element* l = list.ptr();
  element* source = evt.source();
  switch (cmd) {
    case EVT_BUTTON_PRESS:
      if (!evt.is_sinking() && is_own_part(v, el, source)) post_event(v, el, el, EVT_DROPDOWN_PRESS, 0, true);
      return false;
    case EVT_DROPDOWN_PRESS:
      // A press on the button of an open list first closes it in on_mouse, and the guard then
      // keeps the same click from reopening it. Dismissed at tick 1000, presses are ignored up to
      // 1402 and open the list from 1403.
      if (evt.get_target() != el || evt.is_sinking()) return false;
      // 0: never dismissed since the last opening.
      if (!is_shown(el) && (dismissed_at == 0 || v->tick_count() - dismissed_at > reopen_guard_ms))
        open_popup(v, el, true);
      return true;
    case EVT_DEFAULT_ACTION:
      if (evt.get_target() != el || evt.is_sinking()) return false;
      // An open list closes at once; a closed one goes through the posted press, so the reopen
      // guard applies here too.
      if (is_shown(el))
        close_popup(v, el, true);
      else
        post_event(v, el, el, EVT_DROPDOWN_PRESS, 0, true);
      return true;
    case EVT_POPUP_READY:
      if (evt.get_target() == l && selected) v->queue_update(selected.ptr(), 0, 0);
      return false;
    case EVT_POPUP_DISMISSED:
      if (!l || evt.get_target() != l) return false;
      dismissed_at = v->tick_count();
      (void)el->set_state(v, STATE_COLLAPSED);
      // The event comes in both phases, and a selection change while open
      // was already reported: each pick raises one "input".
      if (last_selected != selected_at_open && last_selected && last_selected != last_reported) {
        // Set before posting, so the event's second phase finds the pick reported. Opened on A
        // with B picked, the marks are A, B and A, which gives one event; afterwards last_reported
        // is B.
        last_reported = last_selected;
        post_event(v, el, last_selected.ptr(), EVT_SELECT_STATE_CHANGED, evt.reason(), true);
      }
      return false;
    case EVT_CONTENT_CHANGED:
      if (evt.is_sinking()) return false;
      if (l && evt.get_target() != el && is_within(evt.get_target(), l))
        (void)v->add_to_update(el, 4);
      else if (evt.get_target() == el)
        (void)v->add_to_update(el, 5);
      return false;
    case EVT_ITEM_CHECKED: {
      // Taking only the sinking phase handles each notice once.
      if (!evt.is_sinking() || !l || !is_within(evt.get_target(), l)) return false;
      (void)update_caption(v, el);
      // The source is used when it lies inside the list; otherwise the option comes from selected,
      // which update_caption has just renewed.
      element* option = source && source != l && is_within(source, l) ? source : selected.ptr();
      if (!option) return false;
      last_selected = option;
      // One change of a closed list unchecks and checks several options:
      // only the newly checked one is reported, once.
      if (!is_shown(el) && option->state.has_low(STATE_CHECKED) && option != last_reported.ptr()) {
        last_reported = option;
        post_event(v, el, option, EVT_SELECT_STATE_CHANGED, evt.reason(), true);
      }
      // Posted for each check notice that names an option, even when no state change was reported
      // above.
      post_event(v, el, option, EVT_ACTIVATE_ITEM, 0);
      return false;
    }
    case EVT_EDIT_VALUE_CHANGED: {
      // Typing in the editor: no option is chosen any more, the list
      // follows the text.
      if (!evt.is_sinking() || !editable() || source != caption.ptr()) return false;
      // The caption is not refreshed here: update_caption would replace the text being typed and
      // select all of it.
      selected = nullptr;
      last_selected = nullptr;
      tool::value text;
      if (l && caption->get_value_via_view(v, text, true)) (void)l->set_value_via_view(v, text, true);
      return false;
    }
    case EVT_SELECT_VALUE_CHANGED:
      if (!evt.is_sinking() || !l || !is_within(evt.get_target(), l)) return false;
      (void)update_caption(v, el);
      last_selected = selected;
      // A dismissal may have reported this selection already (the list's
      // notice is posted and can arrive after the popup closed).
      if (selected && selected == last_reported) return false;
      last_reported = selected;
      post_event(v, el, evt.get_target(), EVT_SELECT_STATE_CHANGED, evt.reason(), true);
      return false;
    default: return false;
  }
}

bool dd_select_ctl::on_mouse(view* v, element* el, event& evt) {
  element* l = list.ptr();
  if (!l || !is_shown(el)) return false;
  element* target = evt.get_target();
  // Taken while sinking, so a press outside the list closes it before the pressed element sees the
  // event. The dropdown's own button counts as outside.
  if (evt.cmd() == MOUSE_DOWN && evt.is_sinking() && !is_within(target, l)) {
    close_popup(v, el, true);
    return true;
  }
  if (evt.cmd() == MOUSE_UP && !evt.is_sinking()) {
    element* pressed = v->pressed_element.ptr();
    // Both press and release have to fall inside the list. The release of the click that opened
    // the popup, or a drag begun elsewhere, therefore leaves it open.
    if (pressed && is_within(pressed, l) && is_within(target, l) && !keeps_open_on_release(evt)) {
      close_popup(v, el, true);
      return true;
    }
  }
  return false;
}

bool dd_select_ctl::on_key(view* v, element* el, event& evt) {
  element* l = list.ptr();
  if (!caption || !button || !l) return false;
  const int32_t key = evt.key_code();
  const bool plain = no_modifiers(evt);
  // Comes before the sinking test so that Tab closes the list in either phase. It returns false to
  // let the focus move on.
  if (evt.cmd() == 0 && key == KEY_TAB) {
    if (is_shown(el)) close_popup(v, el, true);
    return false;
  }
  if (evt.is_sinking()) return false;
  if (is_shown(el)) {
    if (evt.cmd() == 0 && plain && (key == KEY_ENTER || key == KEY_NUMPAD_ENTER)) {
      // The pick needs no handling here; the dismissal that follows reports it if it is still
      // unreported.
      close_popup(v, el, true);
      return true;
    }
    if (evt.cmd() == 0 && plain && key == KEY_ESCAPE) {
      if (auto* sel = dynamic_cast<select_ctl*>(l->find_behavior(tool::chars("select", 6)))) {
        if (element* at_open = selected_at_open.ptr()) {
          // The former flag is restored instead of plain false, so a change already under way
          // stays marked.
          const bool was = sel->in_change;
          sel->in_change = true;
          (void)sel->set_current(v, l, at_open, 0, true);
          sel->in_change = was;
        }
      }
      (void)update_caption(v, el);
      // Has to precede close_popup: the dismissal handler reports a differing last_selected, and
      // clearing it makes Escape cancel without an event.
      last_selected = nullptr;
      selected_at_open = nullptr;
      close_popup(v, el, true);
      return true;
    }
    if (evt.cmd() != 0) return false;
    // Other keys belong to the open list, which decides whether they are used.
    return v->on_key_event(l, evt);
  }
  if (evt.cmd() == 0) {
    // Down with any modifier opens the list, while plain Down moves the choice in the closed list
    // below.
    if (key == KEY_DOWN && !plain) {
      open_popup(v, el, true);
      return true;
    }
    // The list handles these keys though it is not shown; its notices then bring the caption up to
    // date.
    if (plain && (key == KEY_DOWN || key == KEY_UP || key == KEY_PAGE_UP || key == KEY_PAGE_DOWN ||
                  key == KEY_HOME || key == KEY_END))
      return v->on_key_event(l, evt);
    return false;
  }
  if (evt.cmd() == 2 && plain) {
    const bool taken = v->on_key_event(l, evt);
    // The caption is refreshed only if the list used the event, since otherwise its choice has not
    // moved.
    if (taken) (void)update_caption(v, el);
    return taken;
  }
  return false;
}

bool dd_select_ctl::on_focus(view* v, element* el, event& evt) {
  if (!caption || !button) return false;
  const uint32_t cmd = evt.cmd();
  const bool gained = cmd == 1 || cmd == 2, lost = cmd == 0 || cmd == 3;
  // The editor inside the caption holds the real focus, so its focus state is mirrored on the
  // dropdown, which can then be styled as focused.
  if (editable() && evt.get_target() == caption.ptr()) {
    if (gained) {
      // Next (2) and previous (3) are keyboard moves.
      const bool by_keyboard = evt.reason() == 2 || evt.reason() == 3 || caption->state.has_low(STATE_TAB_FOCUS);
      el->state.add(STATE_FOCUS | (by_keyboard ? uint32_t(STATE_TAB_FOCUS) : 0u), 0);
      restyle(v, el);
    } else if (lost) {
      // Both marks go together, or a keyboard focus look would outlast the focus.
      el->state.remove(STATE_FOCUS | STATE_TAB_FOCUS, 0);
      restyle(v, el);
    }
  }
  // The focus leaving the dropdown closes its list where it stands, once
  // the focus change is done (closing a popup that holds the focus would
  // move it).
  if (cmd == 0 && is_shown(el)) {
    element* to = evt.related();
    // No related element means that the focus went nowhere in particular, which also closes the
    // list.
    if (!to || !to->is_logical_descendant_of(v, el, true)) {
      tool::handle<dd_select_ctl> self(this);
      tool::weak_handle<element> weak_el(el);
      tool::weak_handle<view> weak_view(v);
      v->post_call([self, weak_el, weak_view] {
        // The list may have closed or the behavior been detached before this runs, so both are
        // tested again. The focus is not restored, because it has already moved elsewhere.
        if (element* e = weak_el.ptr(); e && weak_view.ptr() && self->element_.ptr() == e && self->is_shown(e))
          self->close_popup(weak_view.ptr(), e, false);
      });
    }
  }
  v->refresh_element(el);
  return false;
}

bool dd_select_ctl::intrinsic_width(view* v, element* el, int32_t& out) {
  element* l = list.ptr();
  if (!l) return false;
  // The list's max-content width (its behavior adds the scrollbar), the
  // button's, and the wider of the caption's horizontal insets.
  int32_t width = 0;
  // Either list behavior may be attached; if neither gives a width, the list's max-content width
  // is used.
  auto* list_behavior = dynamic_cast<select_ctl*>(l->find_behavior(tool::chars("select", 6)));
  if (!list_behavior) list_behavior = dynamic_cast<select_ctl*>(l->find_behavior(tool::chars("select-checkmarks", 17)));
  if (!list_behavior || !list_behavior->intrinsic_width(v, l, width)) width = l->max_content_width(v);
  if (button) width += button->margin_box(v, 0).width();
  if (caption) {
    const gool::rect outer = caption->border_box(v, 0), inner = caption->content_box(v, 0);
    // Only the larger inset is added: an outer box from 0 to 100 with content from 5 to 92 has
    // insets 5 and 8 and adds 8.
    width += std::max(inner.left - outer.left, outer.right - inner.right);
  }
  // The result is at least as wide as the element's present content box, and a zero width counts
  // as no answer.
  out = std::max(width, el->content_box(v, 0).width());
  return out > 0;
}

// ---- dropdown-multi-select ----

void dd_multi_select_ctl::make_parts(view* v, element* el) {
  // Makes the counter at most once, and only when there is a caption to place it after.
  if (counter || !caption) return;
  tool::handle<element> made = element::create(tag("var"));
  made->state.add(STATE_SYNTHETIC, 0);
  el->insert_child(caption->node_index() + 1, made.ptr(), v);
  counter = made;
}

bool dd_multi_select_ctl::intrinsic_width(view* v, element* el, int32_t& out) {
  if (!dd_select_ctl::intrinsic_width(v, el, out)) return false;
  if (counter) out += counter->margin_box(v, 0).width();
  return true;
}

bool dd_multi_select_ctl::is_own_part(view* v, element* el, element* target) {
  // A press on the counter asks for the popup just like one on the caption.
  return dd_select_ctl::is_own_part(v, el, target) || (counter && target && is_within(target, counter.ptr()));
}

bool dd_multi_select_ctl::update_caption(view* v, element* el) {
  const bool changed = dd_select_ctl::update_caption(v, el);
  if (element* l = list.ptr(); l && counter) {
    tool::array<element*> options;
    list_options(l, options);
    int32_t checked = 0;
    for (element* o : options)
      if (o->state.has_low(STATE_CHECKED)) ++checked;
    // The caption already shows one checked option, so the counter gives the rest: three checked
    // options read "+2", while one or none leaves it blank.
    if (checked < 2) {
      counter->set_text(v, tool::wchars(u" ", 1));
    } else {
      tool::string text = tool::format("+%d", int(checked - 1));
      tool::ustring wide(text.c_str(), text.length());
      counter->set_text(v, wide.chars());
    }
  }
  return changed;
}

bool dd_multi_select_ctl::get_value(view* v, element* el, tool::value& out) {
  // Several options may be checked, so the list's whole value is returned; the single-option
  // reading serves only when there is no list.
  if (element* l = list.ptr()) return l->get_value_via_view(v, out, true);
  return dd_select_ctl::get_value(v, el, out);
}

// A release that carries an icon element leaves the popup open, so several options can be checked
// in a row.
bool dd_multi_select_ctl::keeps_open_on_release(const event& evt) { return evt.icon_element() != nullptr; }

void register_dropdown_behaviors() {
  register_one<dd_select_ctl>("dropdown-select");
  register_one<dd_multi_select_ctl>("dropdown-multi-select");
}

}  // namespace html::behavior
