#include "html/view/edit_commit.h"

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/view/posted_event.h"

namespace html {

namespace {

bool is_tag(const element* el, const char* name) {
  static thread_local int32_t ids[2] = {0, 0};
  const int32_t slot = name[0] == 't' ? 1 : 0;
  if (!ids[slot]) ids[slot] = tag_id(tool::string(name), false);
  return ids[slot] && el->tag_id() == ids[slot];
}

// ASCII case-insensitive equality with a lower-case name.
bool is_name(tool::wchars text, const char* lower) {
  int32_t i = 0;
  for (; lower[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != char16_t(lower[i])) return false;
  }
  return i == text.size();
}

// Input types that are toggles, buttons or pickers: they report every
// change as it happens. Date and time inputs are pickers too: their
// caption follows the change a popup pick sends.
bool is_immediate_type(const tool::ustring& type) {
  for (const char* t : {"checkbox", "radio", "button", "submit", "reset", "image", "file", "hidden", "range", "color",
                        "date", "time", "datetime-local", "month", "week"})
    if (is_name(type.chars(), t)) return true;
  return false;
}

// The elements edited since their value was last committed, one at most
// per view: a view's focus is in one of them at a time.
thread_local tool::array<tool::weak_handle<element>> uncommitted;

}  // namespace

bool commits_edits(const element* el) {
  if (!el) return false;
  if (is_tag(el, "textarea")) return true;
  if (!is_tag(el, "input")) return false;
  tool::ustring type;
  (void)el->attributes.try_get(ATTR_TYPE, type);
  return !is_immediate_type(type);
}

element* committing_element(element* el) {
  // A widget's parts lie a few levels inside it.
  constexpr int32_t max_part_depth = 4;
  for (int32_t depth = 0; el && depth <= max_part_depth; ++depth, el = el->parent_element())
    if (commits_edits(el)) return el;
  return nullptr;
}

bool commits_on_enter(const element* el) { return el && is_tag(el, "input") && commits_edits(el); }

void note_uncommitted_edit(view* v, element* el) {
  if (!v || !el) return;
  for (int32_t i = uncommitted.length() - 1; i >= 0; --i) {
    element* other = uncommitted[i].ptr();
    if (other == el) return;
    if (!other || other->get_view() == v) (void)uncommitted.remove(i);
  }
  uncommitted.push(tool::weak_handle<element>(el));
}

void commit_edit(view* v, element* el, bool inside) {
  if (!v || !el) return;
  for (int32_t i = uncommitted.length() - 1; i >= 0; --i) {
    tool::handle<element> edited(uncommitted[i].ptr());
    if (edited && edited.ptr() != el && !(inside && edited->is_descendant_of(el, false))) continue;
    (void)uncommitted.remove(i);
    if (!edited || edited->get_view() != v) continue;
    event_behavior change(edited.ptr(), edited.ptr(), BEHAVIOR_CHANGE, 0);
    (void)v->send_event(change);
    return;
  }
}

void deliver_queued_edits(view* v) {
  tool::array<tool::handle<posted_event>> edits;
  {
    tool::cs_guard g(v->lock);
    tool::array<tool::handle<posted_event>>& queue = v->posted_events;
    for (int32_t i = 0; i < queue.length();) {
      posted_event& e = *queue[i];
      if (e.target_only || e.cmd() != BEHAVIOR_EDIT_VALUE_CHANGED || !commits_edits(e.target.ptr())) {
        ++i;
        continue;
      }
      // An edit that replaced a selection queued two: the value is one.
      bool seen = false;
      for (const auto& taken : edits) seen = seen || taken->target.ptr() == e.target.ptr();
      if (!seen) edits.push(queue[i]);
      (void)queue.remove(i);
    }
  }
  for (const auto& e : edits) v->deliver_posted_event(e);
}

}  // namespace html
