/*
 * Keeps an element's linked list of behaviors: attaches and detaches them, looks them up, and
 * passes caret, editing and method calls to them. update_behaviors compares a new name list with
 * the behaviors present and drives attach_behavior and detach_behavior_named. Every detach path
 * takes a behavior out of the list before calling its detach, then clears attached_to and hands it
 * to behavior_walk::park. Walks that may run a behavior's own code hold handles to the current and
 * the following behavior, while the simple lookups use raw pointers.
 */
#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/event_walk.h"
#include "html/dom/view.h"
#include "tool/format.h"

namespace html {

namespace {

bool name_is(const ctl* b, tool::chars name) { return b->name().chars() == name; }

// An internal behavior (empty name or a leading blank) is not listed.
bool is_internal(const tool::string& name) { return name.is_empty() || name.chars().start[0] == ' '; }

// Splits a behavior list at blanks; empty tokens are skipped.
void split_names(tool::chars list, tool::array<tool::string>& out) {
  int32_t i = 0;
  const int32_t n = list.size();
  while (i < n) {
    while (i < n && list.start[i] == ' ') ++i;
    int32_t start = i;
    while (i < n && list.start[i] != ' ') ++i;
    // Trailing blanks leave start equal to i, so nothing is pushed: "a  b " gives "a" and "b".
    // Only the space character separates names.
    if (i > start) out.push(tool::string(list.start + start, i - start));
  }
}

bool contains(const tool::array<tool::string>& names, const tool::string& name) {
  for (const tool::string& n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

void element::attach_behavior(view* v, tool::chars name) {
  if (!v) return;
  tool::handle<ctl> b = v->behavior_for(this, name);
  if (!b) return;
  // A trailing behavior does not displace a non-trailing head: T added to A, B gives A, T, B. In
  // other cases the newcomer becomes the head, so lookups meet it first.
  if (b->is_trailing() && behaviors && !behaviors->is_trailing()) {
    b->next = behaviors->next;
    behaviors->next = b;
  } else {
    b->next = behaviors;
    behaviors = b;
  }
  // The link and attached_to are set before attach runs, so a refusal has to be undone through
  // detach_behavior. The handle b keeps the behavior alive for the message below.
  b->attached_to = this;
  if (b->attach(v, this)) return;
  detach_behavior(v, b.ptr());
  if (is_visible_in(v)) {
    tool::string text = tool::format("Creation of behavior %s was rejected by <%S> element. Wrong DOM model.\n",
                                     b->name().c_str(), selector_text().c_str());
    tool::ustring wide(text.c_str(), text.length());
    v->output_debug(0, 2, wide.c_str(), wide.length());
  }
}

bool element::append_behavior(view* v, ctl* behavior) {
  if (!behavior) return false;
  // link addresses the handle that leads to the next behavior, so an empty list needs no special
  // case; after the loop it is the empty slot at the tail.
  tool::handle<ctl>* link = &behaviors;
  while (*link) {
    if (link->ptr() == behavior) return false;
    link = &(*link)->next;
  }
  tool::handle<ctl> held(behavior);
  held->next = nullptr;
  *link = held;
  held->attached_to = this;
  return held->attach(v, this);
}

// Detaches the first match only. A behavior that answers keep() is passed over and the search goes
// on behind it.
bool element::detach_behavior_named(view* v, tool::chars name) {
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (!b->keep() && name_is(b.ptr(), name)) return detach_behavior(v, b.ptr());
  return false;
}

bool element::detach_behavior(view* v, ctl* behavior) {
  tool::handle<ctl>* link = &behaviors;
  while (*link && link->ptr() != behavior) link = &(*link)->next;
  if (!*link) return false;
  // This handle keeps the behavior alive once its link is overwritten; detach still finds
  // attached_to set.
  tool::handle<ctl> held = *link;
  *link = held->next;
  held->next = nullptr;
  held->detach(v, this);
  held->attached_to = nullptr;
  behavior_walk::park(held);
  return true;
}

void element::detach_all_behaviors(view* v) {
  // The list is taken off the element first, so code run by a detach call sees it empty. keep() is
  // not asked here.
  tool::handle<ctl> b = std::move(behaviors);
  behaviors = nullptr;
  while (b) {
    tool::handle<ctl> next = std::move(b->next);
    b->next = nullptr;
    b->detach(v, this);
    b->attached_to = nullptr;
    behavior_walk::park(b);
    b = std::move(next);
  }
}

void element::behavior_names(tool::array<tool::string>& out) const {
  for (const ctl* b = behaviors.ptr(); b; b = b->next.ptr()) {
    tool::string n = b->name();
    if (!is_internal(n)) out.push(n);
  }
}

ctl* element::find_behavior(tool::chars name) const {
  for (ctl* b = behaviors.ptr(); b; b = b->next.ptr())
    if (name_is(b, name)) return b;
  return nullptr;
}

ctl* element::find_behavior_of_type(int32_t type) const {
  for (ctl* b = behaviors.ptr(); b; b = b->next.ptr())
    if (b->control_type() == type) return b;
  return nullptr;
}

selection_ctx* element::nearest_selection_context() const {
  for (const element* e = this; e; e = e->parent_element())
    for (ctl* b = e->behaviors.ptr(); b; b = b->next.ptr())
      if (selection_ctx* r = b->as_selection_ctx()) return r;
  return nullptr;
}

bool element::behaviors_caret_box(view* v, gool::rect& out) {
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->caret_box(v, this, out)) return true;
  return false;
}

bool element::has_editing_behavior(int32_t argument) {
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if (b->edit_kind(this, argument) != 0) return true;
  return false;
}

bool element::call_behavior_method(view* v, method_params& params) {
  // A call by name also reaches the widgets that take only script calls
  // (the calendar, the date and time inputs, the video).
  const uint32_t groups = params.id == method_params::script_call
                              ? uint32_t(ctl::HANDLE_METHOD_CALL | ctl::HANDLE_SCRIPT_CALL)
                              : uint32_t(ctl::HANDLE_METHOD_CALL);
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if ((b->subscription & groups) && b->dispatch_method(v, this, params)) return true;
  // An unclaimed call with id 0 moves the focus here, yet still reports false.
  if (params.id == 0 && v && can_take_focus(v)) v->set_focus(this, 0, false);
  return false;
}

void element::update_behaviors(view* v, tool::chars old_list, tool::chars new_list) {
  // The previous bit is saved so that a nested update does not clear the mark of the outer one.
  const uint32_t updating_before = flags & EF_BEHAVIORS_UPDATING;
  flags |= EF_BEHAVIORS_UPDATING;
  tool::array<tool::string> wanted;
  split_names(new_list, wanted);
  tool::array<tool::string> current;
  behavior_names(current);
  // "none" counts only when it stands alone; among other names it is a name like them.
  const bool none = (flags & EF_UNLOADING) || wanted.length() == 0 ||
                    (wanted.length() == 1 && wanted[0] == tool::string("none"));
  if (none) {
    for (const tool::string& n : current) detach_behavior_named(v, n.chars());
  } else if (find_behavior(tool::chars::from_cstr("video"))) {
    // A video behavior cannot follow a list change in place: all go and
    // come again.
    for (const tool::string& n : current) detach_behavior_named(v, n.chars());
    for (const tool::string& n : wanted) attach_behavior(v, n.chars());
  } else {
    // Names in both lists keep their running behavior: from a, b to b, c, a is detached, b is
    // untouched and c is attached.
    for (const tool::string& n : current)
      if (!contains(wanted, n)) detach_behavior_named(v, n.chars());
    for (const tool::string& n : wanted)
      if (!contains(current, n)) attach_behavior(v, n.chars());
  }
  if (v) v->behaviors_updated(this, old_list, new_list);
  flags = (flags & ~EF_BEHAVIORS_UPDATING) | updating_before;
}

}  // namespace html
