/*
 * Checks how an event name such as "~click.ns" becomes a subscription, and how that subscription
 * is then compared. Parsing fills in a group, a command, a reason, a sinking flag and names;
 * matches() holds these against a fired event, and same_as() against another subscription used as
 * a pattern. The tests are tables of texts with the expected fields or answer. The last ones cover
 * events built from names and the element flags that subscribing sets.
 */
#include "html/dom/subscription.h"

#include <gtest/gtest.h>

#include <string>

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"

namespace {

using tool::handle;

// Cuts each UTF-16 unit down to one char, so it suits only the ASCII names used here.
std::string narrow(const tool::ustring& s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

html::subscription parsed(const char16_t* name) {
  html::subscription s;
  s.parse(tool::wchars(name));
  return s;
}

TEST(subscription, parse_names) {
  struct parse_case {
    const char16_t* text;
    int32_t group, command, reason;
    bool sinking;
    const char* name;
    const char* name_space;
    const char* command_name;
  };
  // Known names are found in any letter case, but the "exec:", "check:" and "query:" prefixes must
  // be lower case: "Exec:save" ends up as a custom event, command 240, with the whole text as its
  // name. Either "~" or "^" at the front sets sinking. Everything after the first dot is the
  // namespace, so "~keydown.a.b" gives "a.b", and a dot with nothing behind it gives none. Text
  // without a name leaves group, command and reason at -1.
  const parse_case cases[] = {
      {u"click", 0x100, 22, -1, false, "", "", ""},
      {u"CliCK", 0x100, 22, -1, false, "", "", ""},
      {u"~keydown.a.b", 2, 0, -1, true, "", "a.b", ""},
      {u"^mouseup", 1, 3, -1, true, "", "", ""},
      {u"animationstart", 0x100, 160, 1, false, "", "", ""},
      {u"exec:save", 0x8000, 1, -1, false, "", "", "save"},
      {u"check:bold", 0x8000, 0, -1, false, "", "", "bold"},
      {u"query:bold", 0x8000, 0, -1, false, "", "", "bold"},
      {u"Exec:save", 0x100, 240, -1, false, "Exec:save", "", ""},
      {u"my-event.ns", 0x100, 240, -1, false, "my-event", "ns", ""},
      {u"click.", 0x100, 22, -1, false, "", "", ""},
      {u".ns", -1, -1, -1, false, "", "ns", ""},
      {u"~", -1, -1, -1, true, "", "", ""},
      {u"", -1, -1, -1, false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(tool::ustring(c.text)));
    html::subscription s = parsed(c.text);
    EXPECT_EQ(s.group, c.group);
    EXPECT_EQ(s.command, c.command);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.sinking != 0, c.sinking);
    EXPECT_EQ(narrow(s.name), c.name);
    EXPECT_EQ(narrow(s.name_space), c.name_space);
    EXPECT_EQ(narrow(s.command_name), c.command_name);
  }
}

// Flags such as event_sinking are passed in as part of type, combined with the command number.
handle<html::event> behavior(uint32_t type, int32_t reason = 0, const char16_t* ns = u"") {
  handle<html::event_behavior> e(new html::event_behavior(nullptr, nullptr, type, reason));
  e->name_space = ns;
  return handle<html::event>(e.ptr());
}

TEST(subscription, matching_events) {
  // Custom events share one type, so the name is what tells them apart.
  handle<html::event_behavior> custom(new html::event_behavior(nullptr, nullptr, html::BEHAVIOR_CUSTOM, 0));
  custom->name = u"my-event";
  handle<html::event_command> save(new html::event_command(nullptr, nullptr));
  save->name = u"save";
  struct match_case {
    const char* name;
    const char16_t* sub;
    handle<html::event> evt;
    bool matches;
  };
  // One name can stand for several events: "click" takes a mouse 255 and behaviors 0, 11, 22 and
  // 128. The group counts as well as the number, so "mouseup" takes mouse 3 but not behavior 3.
  // Each part of the event's namespace must occur in the subscription's: for "click.a.b" the event
  // "a" passes, while "a.c" fails on c. An event with no namespace passes.
  const match_case cases[] = {
      {"click takes a mouse click", u"click", handle<html::event>(new html::event_mouse(nullptr, 255)), true},
      {"click takes behavior click 0", u"click", behavior(0), true},
      {"click takes behavior click 11", u"click", behavior(11), true},
      {"click takes behavior click 22", u"click", behavior(22), true},
      {"click takes behavior click 128", u"click", behavior(128), true},
      {"click refuses a mouse up", u"click", handle<html::event>(new html::event_mouse(nullptr, 3)), false},
      {"mouseup takes mouse 3", u"mouseup", handle<html::event>(new html::event_mouse(nullptr, 3)), true},
      {"mouseup refuses behavior 3", u"mouseup", behavior(3), false},
      {"input takes 2", u"input", behavior(2), true},
      {"input takes 13", u"input", behavior(13), true},
      {"input takes 32", u"input", behavior(32), true},
      {"input refuses 5", u"input", behavior(5), false},
      {"sinking must agree", u"~click", behavior(0), false},
      {"sinking agrees", u"~click", behavior(0 | html::event_sinking), true},
      {"handled never matches", u"click", behavior(0 | html::event_handled), false},
      {"reason must equal", u"animationstart", behavior(160, 1), true},
      {"reason differs", u"animationstart", behavior(160, 0), false},
      {"event namespace within", u"click.a.b", behavior(0, 0, u"a"), true},
      {"event namespace outside", u"click.a.b", behavior(0, 0, u"a.c"), false},
      {"event without namespace", u"click.a", behavior(0), true},
      {"custom name", u"my-event", handle<html::event>(custom.ptr()), true},
      {"custom name is case-sensitive", u"My-Event", handle<html::event>(custom.ptr()), false},
      {"exec command", u"exec:save", handle<html::event>(save.ptr()), true},
      {"exec other command", u"exec:load", handle<html::event>(save.ptr()), false},
      {"no kind accepts nothing", u".a", behavior(0, 0, u"a"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.sub).matches(*c.evt), c.matches);
  }
}

TEST(subscription, sameness_of_a_pattern) {
  struct same_case {
    const char* name;
    const char16_t* registered;
    const char16_t* pattern;
    bool same;
  };
  // The pattern may be looser than the registered subscription, not stricter. A bare ".ns" fits
  // any kind within that namespace, and "click" fits "click.ns", but the pattern "click.ns" does
  // not fit a plain "click". Parts of a namespace may be left out, so "click.b" finds "click.a.b".
  const same_case cases[] = {
      {"equal names", u"keydown", u"keydown", true},
      {"click and a mouse click", u"click", u"click", true},
      {"input pattern of command 4 is not parsed that way", u"input", u"change", false},
      {"namespace only", u"click.ns", u".ns", true},
      {"namespace only, another one", u"click.ns", u".other", false},
      {"pattern namespace, registered none", u"click", u"click.ns", false},
      {"pattern without namespace", u"click.ns", u"click", true},
      {"pattern parts within", u"click.a.b", u"click.b", true},
      {"custom names differ", u"one", u"two", false},
      {"commands differ", u"exec:a", u"exec:b", false},
      {"kinds differ", u"keydown", u"keyup", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.registered).same_as(parsed(c.pattern)), c.same);
  }
  html::subscription any = parsed(u"click");
  html::subscription own = any;
  own.own_target_only = 1;
  // The comparison is not symmetric: a pattern limited to its own target misses a general
  // subscription, while a general pattern finds a limited one. Swapping receiver and argument
  // changes the answer.
  EXPECT_FALSE(any.same_as(own));
  EXPECT_TRUE(own.same_as(any));
  // An input pattern of one of the input commands denotes "input".
  html::subscription pattern;
  // Filled in by hand because parsing a name does not lead here: the table above shows that
  // "change" does not stand for "input".
  pattern.group = 0x100;
  pattern.command = 4;
  EXPECT_TRUE(parsed(u"input").same_as(pattern));
}

TEST(subscription, event_names_and_named_events) {
  EXPECT_TRUE(html::is_event_name(tool::wchars(u"DOMContentLoaded")));
  EXPECT_TRUE(html::is_event_name(tool::wchars(u"domcontentloaded")));
  EXPECT_FALSE(html::is_event_name(tool::wchars(u"exec:save")));

  html::event_behavior change(tool::wchars(u"change.form"));
  // The name is split as for a subscription: "change" picks the type and "form" becomes the
  // namespace.
  EXPECT_EQ(change.type, 23u);
  EXPECT_EQ(narrow(change.name_space), "form");
  EXPECT_EQ(change.event_group(), uint32_t(html::EVENT_GROUP_BEHAVIOR));
  html::event_behavior custom(tool::wchars(u"my-event"));
  EXPECT_EQ(custom.type, uint32_t(html::BEHAVIOR_CUSTOM));
  EXPECT_EQ(narrow(custom.type_name()), "my-event");
  // Without a name the type is 0 and not BEHAVIOR_CUSTOM, so a lone namespace does not create a
  // custom event.
  html::event_behavior nothing(tool::wchars(u".ns"));
  EXPECT_EQ(nothing.type, 0u);
}

TEST(subscription, listener_flags) {
  handle<html::element> el = html::element::create(html::TAG_DIV);
  // The flags pile up on one element through the test, so the checks that a flag is still unset
  // have to come before the call that sets it.
  html::on_subscribe(el.ptr(), 0x100, 0x8021);
  EXPECT_TRUE(el->flags & html::EF_SIZE_LISTENER);
  EXPECT_FALSE(el->flags & html::EF_VISUAL_STATE_LISTENER);
  // The same command number in group 1 sets nothing; only the call with group 0x100 below turns
  // the flag on.
  html::on_subscribe(el.ptr(), 1, 17);
  EXPECT_FALSE(el->flags & html::EF_VISUAL_STATE_LISTENER);
  html::on_subscribe(el.ptr(), 0x100, 17);
  EXPECT_TRUE(el->flags & html::EF_VISUAL_STATE_LISTENER);
}

}  // namespace
