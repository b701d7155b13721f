/*
 * Turns the text of an event subscription into codes and names, then tests it against events and
 * other subscriptions. The fields parse fills are read by matches and same_as, where an empty name
 * or a reason of -1 in the subscription skips that test. Separately, on_subscribe marks elements
 * that listen for certain behavior events.
 */
#include "html/dom/subscription.h"

#include "html/dom/element.h"
#include "html/dom/event.h"

namespace html {

namespace {

// Codes -1 and -2 (none, any) compare as 0.
int32_t code_of(int32_t c) { return c == -1 || c == -2 ? 0 : c; }

bool is_click_like(int32_t group, int32_t cmd) {
  if (group == int32_t(EVENT_GROUP_MOUSE)) return cmd == int32_t(MOUSE_CLICK);
  if (group == int32_t(EVENT_GROUP_BEHAVIOR)) return cmd == 0 || cmd == 11 || cmd == 22 || cmd == 128;
  return false;
}

bool is_input_command(int32_t cmd) { return cmd == 2 || cmd == 4 || cmd == 6 || cmd == 13; }

// Whether `part` is one of the dot-separated parts of `list`.
bool has_part(tool::wchars list, tool::wchars part) {
  while (true) {
    int32_t dot = list.index_of(u'.');
    tool::wchars head = dot < 0 ? list : list.substr(0, dot);
    if (head.equals(part)) return true;
    if (dot < 0) return false;
    list = list.substr(dot + 1);
  }
}

// Every non-empty part of `parts` is one of the parts of `list`.
bool all_parts_in(tool::wchars parts, tool::wchars list) {
  // Empty parts are skipped, so an empty `parts` passes: `a..b` against `b.a` holds, while `a.c`
  // fails at `c`.
  while (true) {
    int32_t dot = parts.index_of(u'.');
    tool::wchars head = dot < 0 ? parts : parts.substr(0, dot);
    if (head.size() != 0 && !has_part(list, head)) return false;
    if (dot < 0) return true;
    parts = parts.substr(dot + 1);
  }
}

}  // namespace

// Resets only group and command, so the other fields must hold their defaults on entry. For
// `~click.a.b`, sinking becomes 1, the namespace is `a.b` and `click` is looked up.
void subscription::parse(tool::wchars text) {
  group = -1;
  command = -1;
  if (text.size() != 0 && (text[0] == u'~' || text[0] == u'^')) {
    sinking = 1;
    text = text.substr(1);
  }
  if (text.size() == 0) return;
  tool::wchars event_name = text;
  int32_t dot = text.index_of(u'.');
  if (dot >= 0) {
    name_space = text.substr(dot + 1);
    event_name = text.substr(0, dot);
  }
  // Text such as `.a` has a namespace but no event; command stays -1, so same_as skips the code
  // comparison when this is its pattern.
  if (event_name.size() == 0) return;
  if (event_table_lookup(event_name, group, command, reason)) return;
  static const tool::wchars exec_prefix(u"exec:"), query_prefix(u"query:"), check_prefix(u"check:");
  if (event_name.starts_with(exec_prefix)) {
    group = int32_t(EVENT_GROUP_COMMAND);
    command = 1;
    command_name = event_name.substr(exec_prefix.size());
    return;
  }
  if (event_name.starts_with(query_prefix) || event_name.starts_with(check_prefix)) {
    group = int32_t(EVENT_GROUP_COMMAND);
    command = 0;
    // Both prefixes are six characters long, so one offset serves either.
    command_name = event_name.substr(6);
    return;
  }
  group = int32_t(EVENT_GROUP_BEHAVIOR);
  command = int32_t(BEHAVIOR_CUSTOM);
  name = event_name;
}

bool subscription::matches(const event& evt) const {
  if (evt.is_handled()) return false;
  if (evt.is_sinking() != (sinking != 0)) return false;
  const int32_t event_group = int32_t(evt.event_group());
  const int32_t event_cmd = int32_t(evt.cmd());
  bool kind_passed = false;
  // Command 22 accepts behavior commands 0, 11, 22 and 128 besides a mouse click. Where no such
  // grouping applies, both codes must be equal, with -1 and -2 read as 0.
  if (command == 22) kind_passed = is_click_like(event_group, event_cmd);
  else if (command == 23) kind_passed = event_group == int32_t(EVENT_GROUP_BEHAVIOR) && event_cmd == 23;
  else if (command == 32) kind_passed = event_group == int32_t(EVENT_GROUP_BEHAVIOR) && is_input_command(event_cmd);
  if (!kind_passed && (code_of(group) != event_group || code_of(command) != event_cmd)) return false;
  if (!command_name.is_empty() && evt.command_name() != command_name) return false;
  if (reason != -1 && evt.reason() != reason) return false;
  if (!name.is_empty()) {
    // Only behavior events answer the behavior group; a custom one carries
    // its name, compared in place rather than through a copy.
    if (event_group == int32_t(EVENT_GROUP_BEHAVIOR) && event_cmd == int32_t(BEHAVIOR_CUSTOM)) {
      if (static_cast<const event_behavior&>(evt).name != name) return false;
    } else if (evt.type_name() != name) {
      return false;
    }
  }
  if (!name_space.is_empty()) {
    tool::ustring ns = evt.event_namespace();
    // The event's parts are sought in the subscription's list: `a.b` takes an event in `a` or in
    // no namespace, but not one in `a.c`.
    if (!all_parts_in(ns.chars(), name_space.chars())) return false;
  }
  return true;
}

// Here `p` is the pattern, and the test is not symmetric: a command name or reason held by this
// subscription must be repeated in `p`, while one held only by `p` is ignored.
bool subscription::same_as(const subscription& p) const {
  if (p.own_target_only && !own_target_only) return false;
  if (p.command != -1) {
    bool agree = false;
    if (command == 22) agree = is_click_like(p.group, p.command) ||
                               (p.group == int32_t(EVENT_GROUP_BEHAVIOR) && (p.command == -1 || p.command == -2));
    else if (command == 23) agree = p.group == int32_t(EVENT_GROUP_BEHAVIOR) && p.command == 23;
    else if (command == 32) agree = p.group == int32_t(EVENT_GROUP_BEHAVIOR) && is_input_command(p.command);
    if (!agree && (code_of(group) != code_of(p.group) || code_of(command) != code_of(p.command))) return false;
  }
  if (!command_name.is_empty() && p.command_name != command_name) return false;
  if (reason != -1 && p.reason != reason) return false;
  if (!name.is_empty() && !p.name.is_empty() && name != p.name) return false;
  if (p.name_space.is_empty()) return true;
  if (name_space.is_empty()) return false;
  // The lookup runs opposite to the one in matches: pattern `a` finds a subscription in `a.b`, but
  // pattern `a.c` does not.
  return all_parts_in(p.name_space.chars(), name_space.chars());
}

bool is_event_name(tool::wchars name) {
  int32_t group = 0, cmd = 0, reason = 0;
  return event_table_lookup(name, group, cmd, reason);
}

void on_subscribe(element* el, int32_t group, int32_t command) {
  if (!el || group != int32_t(EVENT_GROUP_BEHAVIOR)) return;
  // The paired codes differ only in bit 0x8000 (33 is 0x21, 17 is 0x11) and share one flag, which
  // is never cleared here.
  if (command == 33 || command == 0x8021) el->flags |= EF_SIZE_LISTENER;
  else if (command == 17 || command == 0x8011) el->flags |= EF_VISUAL_STATE_LISTENER;
}

}  // namespace html
