/*
 * Checks the event records on their own, without dispatching them: how the type word splits into
 * command and flags, which names, buttons and deltas follow from the fields, what bubbles, and
 * what a clone carries over. Tests build a record, set fields and compare what the accessors
 * return. The current modifiers are shared state outside the records, and a mouse event takes them
 * at construction, so tests that change them put them back to 0. The proxy test depends on the
 * moment an event is destroyed.
 */
#include "html/dom/event.h"

#include <gtest/gtest.h>

#include <string>

#include "html/dom/clipboard_data.h"
#include "html/dom/element.h"
#include "html/dom/names.h"

namespace {

using tool::handle;

// Casting each unit to char is enough for the ASCII text used here; nothing is encoded as UTF-8.
std::string narrow(const tool::ustring& s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

TEST(event_records, command_and_flags_of_the_type_word) {
  html::event_mouse down(nullptr, html::MOUSE_DOWN | html::event_sinking | html::event_handled | html::event_cancelled);
  EXPECT_EQ(down.cmd(), 4u);
  // cmd() strips all three flags and leaves 4, while cmd_flags() keeps sinking and handled and
  // drops only cancelled.
  EXPECT_EQ(down.cmd_flags(), 4u | html::event_sinking | html::event_handled);
}

TEST(event_records, names_from_the_table_and_the_kinds) {
  struct name_case {
    const char* name;
    handle<html::event> evt;
    const char* expected;
  };
  handle<html::event_behavior> click(new html::event_behavior(nullptr, nullptr, html::BEHAVIOR_BUTTON_CLICK, 0));
  // The sinking flag accounts for the leading "~" in the expected name, and the namespace is
  // appended after a dot.
  click->type |= html::event_sinking;
  click->name_space = u"a.b";
  // The last argument is the reason. Together with the animation command, reason 1 selects the
  // name "animationstart".
  handle<html::event_behavior> anim_start(new html::event_behavior(nullptr, nullptr, html::BEHAVIOR_ANIMATION, 1));
  handle<html::event_behavior> custom(new html::event_behavior(nullptr, nullptr, html::BEHAVIOR_CUSTOM, 0));
  custom->name = u"my-event";
  handle<html::event_command> exec(new html::event_command(nullptr, nullptr));
  exec->name = u"save";
  handle<html::event_command> check(new html::event_command(nullptr, nullptr));
  // The type decides the prefix: the type set by the constructor gives "exec:", and 0 gives
  // "check:".
  check->type = 0;
  check->name = u"bold";
  handle<html::event_command> other(new html::event_command(nullptr, nullptr));
  other->type = 7;
  const name_case cases[] = {
      {"sinking click in a namespace", click, "~click.a.b"},
      {"wheel", handle<html::event>(new html::event_mouse(nullptr, html::MOUSE_WHEEL)), "wheel"},
      {"animation start by reason", anim_start, "animationstart"},
      {"custom name", custom, "my-event"},
      {"exec command", exec, "exec:save"},
      {"check command", check, "check:bold"},
      {"other command", other, ""},
      {"unnamed scroll step", handle<html::event>(new html::event_scroll(nullptr, 2)), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(narrow(c.evt->full_name()), c.expected);
  }
}

TEST(event_records, button_only_for_press_like_mouse_commands) {
  struct button_case {
    uint32_t cmd;
    uint32_t buttons;
    uint32_t expected;
  };
  // The mask becomes a button number, the bit position plus one, and the lowest set bit wins: 0x4
  // gives 3, 0x2 gives 2, 0x3 gives 1, and an empty mask gives 0. Commands that carry no button
  // answer 0x80000000, which differs from "no button pressed".
  const button_case cases[] = {
      {html::MOUSE_DOWN, 0x4, 3},          {html::MOUSE_DOWN, 0, 0},
      {html::MOUSE_CLICK, 0x3, 1},         {html::MOUSE_TCLICK, 0x2, 2},
      {html::MOUSE_WHEEL, 0x1, 0x80000000u}, {html::MOUSE_IDLE, 0x1, 0x80000000u},
      {html::MOUSE_DRAG_REQUEST, 0x1, 0x80000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    html::event_mouse m(nullptr, c.cmd);
    m.buttons_word = c.buttons;
    EXPECT_EQ(m.button(), c.expected);
  }
}

TEST(event_records, wheel_deltas_swap_with_shift) {
  html::event_mouse m(nullptr, html::MOUSE_WHEEL);
  // uint16_t(-120) is 0xFF88, so the word becomes 0xFF880000: -120 in the high half and 0 in the
  // low half. The high half comes out as the first coordinate, or as the second with shift.
  m.buttons_word = uint32_t(uint16_t(-120)) << 16;
  EXPECT_EQ(m.wheel_delta(), 0.0);
  EXPECT_EQ(m.wheel_deltas(), gool::point(-120, 0));
  EXPECT_TRUE(m.is_wheel_notch());
  html::set_current_modifiers(html::MOD_SHIFT);
  html::event_mouse shifted(nullptr, html::MOUSE_WHEEL);
  // Reset before the deltas are read, so the swap below can only come from modifiers the event
  // stored when it was built.
  html::set_current_modifiers(0);
  shifted.buttons_word = m.buttons_word;
  EXPECT_EQ(shifted.wheel_deltas(), gool::point(0, -120));
  // Now the low half holds 240, twice the 120 that passed as a notch above.
  m.buttons_word = 240;
  EXPECT_FALSE(m.is_wheel_notch());
}

TEST(event_records, bubbling_of_behavior_and_scroll_events) {
  html::event_behavior load(nullptr, nullptr, html::BEHAVIOR_LOAD, 0);
  EXPECT_FALSE(load.bubbles());
  // A load event does not bubble by default, but the setter overrides that for the single record.
  load.set_bubbles(true);
  EXPECT_TRUE(load.bubbles());
  html::event_behavior error(nullptr, nullptr, html::BEHAVIOR_ERROR, 0);
  EXPECT_FALSE(error.bubbles());
  html::event_behavior change(nullptr, nullptr, html::BEHAVIOR_CHANGE, 0);
  EXPECT_TRUE(change.bubbles());
  EXPECT_FALSE(html::event_scroll(nullptr, 13).bubbles());
}

TEST(event_records, input_changes_are_exact_type_words) {
  // The handled flag does not spoil the match, but the sinking flag does: 4 with event_handled is
  // an input change, 4 with event_sinking is not.
  for (uint32_t t : {2u, 4u, 6u, 13u, 4u | html::event_handled}) {
    html::event_behavior e(nullptr, nullptr, t, 0);
    EXPECT_TRUE(e.is_input_change()) << t;
  }
  for (uint32_t t : {5u, 23u, 4u | html::event_sinking}) {
    html::event_behavior e(nullptr, nullptr, t, 0);
    EXPECT_FALSE(e.is_input_change()) << t;
  }
}

TEST(event_records, clone_keeps_owned_handles_but_not_current_target_or_proxy) {
  handle<html::element> target = html::element::create(html::TAG_DIV);
  handle<html::element> other = html::element::create(html::TAG_P);
  handle<html::event_mouse> m(new html::event_mouse(target.ptr(), html::MOUSE_MOVE));
  // Only the identity of this resource matters, so an event record serves as the cursor. The clone
  // must hold the same object, not a copy of it.
  handle<tool::resource> cursor(new html::event_behavior(nullptr, nullptr, 0, 0));
  m->cursor = cursor;
  m->drag_payload = cursor;
  m->current_target = other;
  m->device_kind = 3;
  m->data = tool::value::from_bool(true);
  handle<html::event> copy = m->clone();
  // clone() returns a handle to the base type; the cast is valid because the source is an
  // event_mouse and its clone is one too.
  auto* mc = static_cast<html::event_mouse*>(copy.ptr());
  EXPECT_EQ(mc->target.ptr(), target.ptr());
  EXPECT_EQ(mc->cursor.ptr(), cursor.ptr());
  EXPECT_EQ(mc->drag_payload.ptr(), cursor.ptr());
  EXPECT_EQ(mc->current_target.ptr(), nullptr);
  EXPECT_EQ(mc->proxy, nullptr);
  EXPECT_EQ(mc->device_kind, 3);  // the copy keeps the device kind
  EXPECT_EQ(mc->get_data(), tool::value::from_bool(true));

  html::event_focus f(target.ptr(), other.ptr(), 2, 5, 9);
  handle<html::event> fc = f.clone();
  // The clone reports no related element although the original was built with one, while the
  // reason, 5, is carried over.
  EXPECT_EQ(fc->related(), nullptr);
  EXPECT_EQ(fc->reason(), 5);
}

TEST(event_records, exchange_result_false_rejects) {
  html::event_exchange x(nullptr, 3, 0, nullptr, gool::point(1, 2), nullptr);
  // With nothing set, the result is true, so an exchange is rejected only by an explicit false.
  EXPECT_EQ(x.result(), tool::value::from_bool(true));
  x.set_result(tool::value::from_bool(false));
  EXPECT_EQ(x.result(), tool::value::from_bool(false));
  EXPECT_EQ(x.cmd_flags(), 3u);
}

TEST(event_records, exchange_script_data_reads_the_first_item) {
  using html::clipboard::item;
  auto one = [](int32_t kind, const char* type_name) {
    item it;
    it.kind = kind;
    it.type_name = type_name;
    return it;
  };
  struct data_case {
    const char* name;
    item it;
    const char* json;  // of {dataType, data}
  };
  item text = one(html::clipboard::ITEM_TEXT, "text");
  text.text = u"hi";
  item link = one(html::clipboard::ITEM_LINK, "url");
  link.caption = u"home";
  link.text = u"http://x/";
  item json = one(html::clipboard::ITEM_JSON, "json");
  json.text = u"{\"a\":[1,2]}";
  item one_file = one(html::clipboard::ITEM_FILES, "file");
  one_file.files.push(tool::ustring(u"/a"));
  // The copy needs a file list of its own: after "/b" is pushed here, one_file must still give the
  // plain string "/a".
  item two_files = one_file;
  two_files.files.push(tool::ustring(u"/b"));
  const data_case cases[] = {
      {"text", text, R"({"dataType":"text","data":"hi"})"},
      {"link", link, R"({"dataType":"url","data":{"caption":"home","url":"http://x/"}})"},
      {"json is parsed", json, R"({"dataType":"json","data":{"a":[1,2]}})"},
      {"one file is a string", one_file, R"({"dataType":"file","data":"/a"})"},
      {"files are an array", two_files, R"({"dataType":"file","data":["/a","/b"]})"},
      {"html is null", one(html::clipboard::ITEM_HTML, "html"), R"({"dataType":"html","data":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::clipboard::data> d(new html::clipboard::data());
    d->items.push(c.it);
    html::event_exchange x(nullptr, 3, 0, d.ptr(), gool::point(), nullptr);
    std::string json;
    // Line breaks and tabs are dropped so that the serializer's layout does not matter. Spaces are
    // kept, so one after a colon would fail the comparison.
    for (char ch : narrow(x.script_data().to_json()))
      if (ch != '\r' && ch != '\n' && ch != '\t') json += ch;
    EXPECT_EQ(json, c.json);
  }
  // No data object at all reads as undefined, while a data object without items reads as null.
  html::event_exchange none(nullptr, 3, 0, nullptr, gool::point(), nullptr);
  EXPECT_TRUE(none.script_data().is_undefined());
  handle<html::clipboard::data> empty(new html::clipboard::data());
  html::event_exchange no_items(nullptr, 3, 0, empty.ptr(), gool::point(), nullptr);
  EXPECT_TRUE(no_items.script_data().is_null());
}

TEST(event_records, scroll_reason_packs_source_axis_and_extra) {
  html::event_scroll s(nullptr, 13);
  s.source_kind = 4;
  s.vertical = true;
  s.extra = 7;
  // The vertical flag is the top bit 0x80000000, source kind 4 sits at bit 16 as 0x00040000, and
  // extra 7 fills the low bits. The command 13 is not part of it.
  EXPECT_EQ(uint32_t(s.reason()), 0x80040007u);
}

// A proxy that records the copy a dying event hands it.
class keeping_proxy : public html::event_proxy {
 public:
  handle<html::event> kept;
  void take_copy(handle<html::event> copy) override { kept = copy; }
};

TEST(event_records, a_dying_event_hands_its_proxy_a_clone) {
  handle<keeping_proxy> p(new keeping_proxy);
  {
    handle<html::event_behavior> e(new html::event_behavior(nullptr, nullptr, html::BEHAVIOR_CUSTOM, 3));
    e->name = u"gone";
    e->proxy = p.ptr();
    // The link from proxy to event must not keep the event alive, because the test needs e to be
    // destroyed at the closing brace.
    p->live = e;
  }
  ASSERT_TRUE(p->kept);
  EXPECT_EQ(narrow(p->kept->type_name()), "gone");
  EXPECT_EQ(p->kept->reason(), 3);
  // With a null proxy, the kept copy has nobody to hand a further clone to when it dies in turn.
  EXPECT_EQ(p->kept->proxy, nullptr);
}

TEST(event_records, alt_only) {
  struct alt_case { int32_t mods; bool expected; };
  // 4 is alt alone. 36 is 32 + 4 and still counts, so the 32 bit is ignored, whereas the extra 1
  // in 5 defeats the match.
  const alt_case cases[] = {{4, true}, {36, true}, {5, false}, {0, false}};
  for (const auto& c : cases) {
    // The shared modifiers and the constructor argument get the same value, so the expectation
    // holds whichever one the event reads.
    html::set_current_modifiers(c.mods);
    html::event_key k(nullptr, 0, 65, c.mods);
    EXPECT_EQ(k.is_alt_only(), c.expected) << c.mods;
  }
  html::set_current_modifiers(0);
}

}  // namespace
