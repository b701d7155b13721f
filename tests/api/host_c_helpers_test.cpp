// The C host helpers: UTF-8 text in and out of values, and the handler
// table's dispatch.
#include "api/vorlix_host_c.h"

#include <gtest/gtest.h>

#include <string>

#include "api/engine_api.h"

namespace {

// Exercises the C helpers against the engine's own table: text goes in as UTF-8 and is read back
// either as UTF-16 units or as UTF-8 cut to a buffer, and a handler table is dispatched by hand
// with records built on the stack. The value checks use the same table that the helpers are given,
// so both sides work on one set of value functions. The dispatch test counts callbacks through the
// table's user pointer, which shows both what was called and what was answered.
const vorlix_engine_api* engine() { return vorlix_get_engine_api(); }

struct held {
  vorlix_value v = VORLIX_VALUE_INIT;
  ~held() { (void)engine()->value_clear(&v); }
};

// Copies the units out, so the result outlives the value. A value that is not a string gives a
// marker text that no case expects, and so fails the comparison.
std::u16string units_of(const vorlix_value& v) {
  const vorlix_wchar* chars = nullptr;
  uint32_t length = 0;
  if (engine()->value_string_data(&v, &chars, &length) != VORLIX_VALUE_OK) return u"<no string>";
  return std::u16string(chars, length);
}

// Malformed input never makes the call fail; it turns into U+FFFD. C0 cannot lead a sequence, so
// C0 AF gives two replacements, while E0 80 AF starts with a possible lead and gives one for all
// three bytes.
TEST(host_c_helpers, utf8_text_becomes_a_string_value) {
  const struct {
    const char* name;
    const char* text;
    std::u16string expected;
  } cases[] = {
      {"ascii", "abc", u"abc"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"beyond the first plane", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
      {"impossible lead byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"cut short at the end", "a\xE2\x82", u"a\uFFFD"},
      {"cut short before a letter", "\xE2\x82z", u"\uFFFDz"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"past the last code point", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    held v;
    ASSERT_EQ(vorlix_value_set_utf8(engine(), &v.v, c.text), VORLIX_VALUE_OK);
    EXPECT_EQ(units_of(v.v), c.expected);
  }
}

TEST(host_c_helpers, values_print_as_utf8_cut_at_whole_characters) {
  held text, number;
  ASSERT_EQ(vorlix_value_set_utf8(engine(), &text.v, "a\xC3\xA9\xF0\x9F\x98\x80"), VORLIX_VALUE_OK);
  char out[16];
  // The count leaves out the terminator: 1 + 2 + 4 bytes make 7.
  EXPECT_EQ(vorlix_value_utf8(engine(), &text.v, out, sizeof out), 7u);
  EXPECT_STREQ(out, "a\xC3\xA9\xF0\x9F\x98\x80");
  // Four bytes hold "a" and "é" and the terminator, not the emoji.
  EXPECT_EQ(vorlix_value_utf8(engine(), &text.v, out, 4), 3u);
  EXPECT_STREQ(out, "a\xC3\xA9");
  // One byte has room for the terminator alone, so the text is empty but still terminated.
  EXPECT_EQ(vorlix_value_utf8(engine(), &text.v, out, 1), 0u);
  EXPECT_STREQ(out, "");
  // Anything else prints as the engine prints it; the value itself stays.
  ASSERT_EQ(vorlix_value_set_int(engine(), &number.v, 42), VORLIX_VALUE_OK);
  EXPECT_EQ(vorlix_value_utf8(engine(), &number.v, out, sizeof out), 2u);
  EXPECT_STREQ(out, "42");
  EXPECT_EQ(vorlix_value_int(engine(), &number.v, -1), 42);
  // The last argument is the fallback, returned because a string holds no integer.
  EXPECT_EQ(vorlix_value_int(engine(), &text.v, -1), -1);
  EXPECT_EQ(vorlix_value_float(engine(), &number.v, -1), 42.0);
}

struct calls {
  int attached = 0, detached = 0, script = 0;
};

TEST(host_c_helpers, the_handler_table_gets_its_groups) {
  calls seen;
  vorlix_handler_table table{};
  table.user = &seen;
  table.attached = [](void* user, vorlix_element) { ++static_cast<calls*>(user)->attached; };
  table.detached = [](void* user, vorlix_element) { ++static_cast<calls*>(user)->detached; };
  table.script_call = [](void* user, vorlix_element, vorlix_script_call_params* p) -> int32_t {
    ++static_cast<calls*>(user)->script;
    return std::string(p->name) == "known" ? vorlix_value_set_int(engine(), &p->result, 7) == VORLIX_VALUE_OK : 0;
  };
  // Script calls arrive through the method-call group; nothing else was asked for.
  EXPECT_EQ(vorlix_handler_groups(&table), uint32_t(VORLIX_HANDLE_METHOD_CALL | VORLIX_HANDLE_SCRIPT_CALL));
  vorlix_subscriptions_params subscription{};
  EXPECT_EQ(vorlix_handler_proc(&table, nullptr, VORLIX_SUBSCRIPTIONS_REQUEST, &subscription), 1);
  EXPECT_EQ(subscription.mask, vorlix_handler_groups(&table));
  // One record type serves both callbacks: 1 reaches attached and 0 reaches detached.
  vorlix_initialization_params on{1}, off{0};
  EXPECT_EQ(vorlix_handler_proc(&table, nullptr, VORLIX_HANDLE_INITIALIZATION, &on), 1);
  EXPECT_EQ(vorlix_handler_proc(&table, nullptr, VORLIX_HANDLE_INITIALIZATION, &off), 1);
  vorlix_script_call_params known{"known", 0, nullptr, VORLIX_VALUE_INIT}, other{"other", 0, nullptr, VORLIX_VALUE_INIT};
  EXPECT_EQ(vorlix_handler_proc(&table, nullptr, VORLIX_HANDLE_SCRIPT_CALL, &known), 1);
  EXPECT_EQ(vorlix_value_int(engine(), &known.result, 0), 7);
  // The callback does run here, and its 0 is passed on as unhandled; that is why the script count
  // ends at 2.
  EXPECT_EQ(vorlix_handler_proc(&table, nullptr, VORLIX_HANDLE_SCRIPT_CALL, &other), 0);
  // A group without a callback is not handled.
  vorlix_mouse_params mouse{};
  EXPECT_EQ(vorlix_handler_proc(&table, nullptr, VORLIX_HANDLE_MOUSE, &mouse), 0);
  EXPECT_EQ(seen.attached, 1);
  EXPECT_EQ(seen.detached, 1);
  EXPECT_EQ(seen.script, 2);
  (void)engine()->value_clear(&known.result);
}

}  // namespace
