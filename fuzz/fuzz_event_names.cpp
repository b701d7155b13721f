// Fuzz target of event-name texts: the bytes (UTF-8) are a listener's name
// list as addEventListener takes it, split at spaces. Each name becomes a
// subscription, a named event and a class method's "on <name>" key; every
// subscription is tried against every event (and a click, a key, a command
// and a focus event) and against every other as a removal pattern. A
// subscription is its own removal pattern, and a plain custom name accepts
// the event of the same name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "html/dom/event.h"
#include "html/dom/subscription.h"
#include "tool/utf8.h"
#include "xdomjs/listeners.h"

namespace {

// Longer lists only repeat the same names.
constexpr size_t max_input = 1024;
constexpr int32_t max_names = 12;

void fail(const char* what, tool::wchars name) {
  const tool::string text = tool::to_utf8(name);
  std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const tool::ustring text = tool::from_utf8(tool::chars(reinterpret_cast<const char*>(data), int32_t(size)));
  tool::array<tool::handle<html::subscription>> subscriptions;
  tool::array<tool::handle<html::event>> events;
  events.push(new html::event_mouse(nullptr, 2));
  events.push(new html::event_key(nullptr, 0, 'A', html::MOD_CTRL));
  events.push(new html::event_focus(nullptr, nullptr, 0, 0, 0));
  tool::handle<html::event_command> command(new html::event_command(nullptr, nullptr));
  events.push(command.ptr());
  vjs::each_event_name(text.chars(), [&](tool::wchars name) {
    if (subscriptions.length() >= max_names) return;
    tool::handle<html::subscription> s(new html::subscription());
    s->parse(name);
    if (!s->same_as(*s)) fail("not its own removal pattern", name);
    tool::handle<html::event_behavior> named(new html::event_behavior(name));
    const bool plain_custom = !s->sinking && s->group == int32_t(html::EVENT_GROUP_BEHAVIOR) &&
                              s->command == int32_t(html::BEHAVIOR_CUSTOM);
    if (plain_custom && !s->matches(*named)) fail("custom name misses its own event", name);
    (void)named->full_name();
    (void)named->type_name();
    (void)html::is_event_name(name);
    if (s->group >= 0 && s->command >= 0) (void)html::event_table_name(uint32_t(s->group), uint32_t(s->command), s->reason);
    if (command->name.is_empty()) command->name = s->command_name;
    const std::string key = "on " + std::string(tool::to_utf8(name).c_str());
    html::subscription method;
    (void)vjs::parse_method_name(key.c_str(), method);
    subscriptions.push(s);
    events.push(named.ptr());
  });
  for (const auto& s : subscriptions) {
    for (const auto& e : events) (void)s->matches(*e);
    for (const auto& p : subscriptions) (void)s->same_as(*p);
  }
  return 0;
}
