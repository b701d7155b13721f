/*
 * Checks how a value becomes text and is read back: the display form from print, the two notations
 * of to_json, and parse_json in the other direction. Helpers in the unnamed namespace carry
 * std::string text in and results out as UTF-8, so expectations can be compared as plain byte
 * strings. Many tests walk a table of rows and put the row's name or text in the failure trace.
 * Later ones look at what the reader keeps across a whole document, such as repeated keys, line
 * counts, nesting depth and error positions, and one feeds the writer's output back to the reader.
 * The tests share no state and can run in any order.
 */
#include "tool/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tool/date_time.h"
#include "tool/utf8.h"

using tool::value;

namespace {

// The converted text stays in a local so that its pointer is still valid while it is copied. The
// length is passed on explicitly, so a zero character inside the text does not cut the result
// short.
std::string narrow(const tool::ustring& s) {
  tool::string u = tool::to_utf8(s.chars());
  return std::string(u.c_str(), static_cast<size_t>(u.length()));
}
// Takes text that is UTF-8 already, such as the result of value::to_utf8, and copies it without
// another conversion.
std::string narrow(const tool::string& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }

tool::ustring wide(const std::string& s) { return tool::from_utf8(tool::chars(s.data(), static_cast<int32_t>(s.size()))); }

// With body set, the text is read as the members of a map without the outer braces, so "a:1; b:2"
// gives a map of two. The temporary wide string lives until the end of the full expression, which
// keeps the view passed to parse_json valid for the whole call.
value parse(const std::string& text, bool body = false) { return value::parse_json(wide(text).chars(), body); }

std::string json(const value& v) { return narrow(v.to_json(value::json_notation)); }
std::string notation(const value& v) { return narrow(v.to_json(value::value_notation)); }

// A failed parse comes back as a string holding the message, so is_string alone cannot tell it
// from a document that is a string; the units mark the difference.
bool is_error(const value& v) { return v.is_string() && v.units() == value::string_error; }

}  // namespace

TEST(value_text, print_cases) {
  struct row {
    const char* name;
    value v;
    const char* expected;
  };
  // Colours hold red in the lowest byte and transparency, not opacity, in the top byte of the 32
  // bits: 0x800000FF is red at 0x80 of 0xFF, printed as 50%, and a top byte of 0xFF prints as
  // transparent. The second argument of from_date selects the parts to print: 7 gives date and
  // time with seconds, 2 gives hours and minutes without the date.
  const row rows[] = {
      {"null", value::make_null(), "null"},
      {"true", value::from_bool(true), "true"},
      {"int", value::from_int(-42), "-42"},
      {"tenth", value::from_float(0.1), "0.1"},
      {"hundred", value::from_float(100.0), "100.0"},
      {"one and a half", value::from_float(1.5), "1.5"},
      {"tiny keeps its value", value::from_float(1e-7), "1e-07"},
      {"seven digits keep their value", value::from_float(0.1234567), "0.1234567"},
      {"big integer prints the default", value::from_big_int(5), ""},
      {"url", value::from_chars(tool::wchars(u"a.png"), value::string_url), "url(a.png)"},
      {"selector", value::from_chars(tool::wchars(u"p > a"), value::string_selector), "selector(p > a)"},
      {"length", value::from_length(1.5, value::unit_px), "1.5px"},
      {"duration", value::from_duration(1.5, value::duration_ms), "1500ms"},
      {"quarter second", value::from_duration(0.25, value::duration_s), "0.25s"},
      {"angle", value::from_angle(45, value::angle_deg), "45deg"},
      {"red", value::from_color(0x000000FF), "rgb(255,0,0)"},
      {"half transparent", value::from_color(0x800000FF), "rgba(255,0,0,50%)"},
      {"transparent", value::from_color(0xFFFFFFFF), "transparent"},
      {"unset colour", value::from_color(0x8000000000000000ull), ""},
      {"date", value::from_date(tool::date_time(2021, 3, 4, 10, 20, 30).ticks, 7), "2021-03-04T10:20:30"},
      {"time only", value::from_date(tool::date_time(2021, 3, 4, 10, 20, 30).ticks, 2), "10:20"},
      {"array", parse("[1,'a']"), "[1,\"a\"]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(narrow(r.v.print()), r.expected);
  }
  // The argument of print is the text to use when a value has no printed form, as with big
  // integers and undefined; left out, the result is empty.
  EXPECT_EQ(narrow(value::from_big_int(5).print(tool::wchars(u"?"))), "?");
  EXPECT_EQ(narrow(value().print(tool::wchars(u"none"))), "none");
}

TEST(value_text, length_texts) {
  struct row {
    int32_t number, unit;
    const char* expected;
  };
  // Numbers are in thousandths of the unit, so 1500 prints as 1.5 and 50000 as 50. With unit 6 the
  // number picks a keyword instead, 11 for auto and -1 for smaller, and a number without a keyword
  // gives the "not a length unit" text. Zero in unit 14 drops the suffix.
  const row rows[] = {{1500, 7, "1.5px"},        {-250, 3, "-0.25%"},          {2000, 1, "2em"},
                      {50000, 16, "width(50%)"}, {12500, 17, "height(12.5%)"}, {0, 14, "0"},
                      {5, 14, "0.005#"}, {11, 6, "auto"},         {-1, 6, "smaller"},
                      {15, 6, "{not a length unit}"}, {3, 5, "{not a length unit}"}, {1, 24, "0.001ch"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(narrow(value::print_length(r.number, r.unit)), r.expected);
  }
  // print_angle takes radians whatever the unit, so each expected figure is first converted: 180
  // degrees in radians must come back as half a turn. The last case shows the rounding, 1.23456 to
  // 1.23.
  EXPECT_EQ(narrow(value::print_angle(value::angle_grad, 100 * value::radians_per_grad)), "100grad");
  EXPECT_EQ(narrow(value::print_angle(value::angle_turn, 180 / value::degrees_per_radian)), "0.5turn");
  EXPECT_EQ(narrow(value::print_angle(value::angle_rad, 1.23456)), "1.23rad");
}

TEST(value_text, json_writer_layout) {
  value m = value::from_map();
  // This member is undefined on purpose: JSON leaves it out entirely, without a stray comma, while
  // the engine's notation writes it as undefined.
  m.set_member(value::from_symbol(tool::chars("a")), value());
  m.set_member(value::from_symbol(tool::chars("b")), value::from_int(1));
  EXPECT_EQ(json(m), "{\r\n\t\"b\"\t:1}");
  EXPECT_EQ(notation(m), "{\r\n\ta\t:undefined,\r\n\tb\t:1}");
  // The second argument drops the outer braces but keeps the line break and tab before the member.
  EXPECT_EQ(narrow(m.to_json(value::json_notation, true)), "\r\n\t\"b\"\t:1");

  value nested = parse("{a:[1,{b:2}]}");
  // Arrays raise the nesting level too: the inner map's members get three tabs.
  EXPECT_EQ(json(nested), "{\r\n\t\"a\"\t:[1,{\r\n\t\t\t\"b\"\t:2}]}");

  // Quote, tab, control character and backslash must be escaped, while the slash and the accented
  // letter pass through; the letter shows up as its two UTF-8 bytes.
  value s = value::from_chars(tool::wchars(u"\"\t\u0001\\/\u00e9"));
  EXPECT_EQ(json(s), "\"\\\"\\t\\u0001\\\\/\xc3\xa9\"");
}

TEST(value_text, notation_specifics) {
  struct row {
    const char* name;
    value v;
    const char* json;
    const char* notation;
  };
  // The same value goes through both notations. The engine's form keeps types apart: a symbol is
  // bare and a string quoted, so "solid" can be read back as what it was. "1st" starts with a
  // digit and could not be read as a name, so it is quoted even as a symbol. JSON has no NaN or
  // infinity, and both become null there.
  const row rows[] = {
      {"undefined", value(), "null", "undefined"},
      {"symbol", value::from_symbol(tool::chars("solid")), "\"solid\"", "solid"},
      {"symbol that is no name", value::from_symbol(tool::chars("1st")), "\"1st\"", "\"1st\""},
      {"plain string", value::from_chars(tool::wchars(u"solid")), "\"solid\"", "\"solid\""},
      {"big integer", value::from_big_int(12345678901234LL), "12345678901234", "12345678901234n"},
      {"date", value::from_date(tool::date_time(2021, 3, 4).ticks, 1), "\"2021-03-04\"", "0d2021-03-04"},
      {"not a number", value::from_float(std::nan("")), "null", "NaN"},
      {"infinity", value::from_float(-HUGE_VAL), "null", "-Infinity"},
      {"length", value::from_length(12, value::unit_px), "12px", "12px"},
      {"colour", value::from_color(0x000000FF), "rgb(255,0,0)", "#ff0000"},
      {"colour with transparency", value::from_color(0x800000FF), "rgba(255,0,0,50%)", "#ff000080"},
      {"bytes write nothing", value::from_bytes(tool::bytes()), "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(json(r.v), r.json);
    EXPECT_EQ(notation(r.v), r.notation);
  }
  value f = value::from_function(new tool::function_value(tool::ustring(u"rgb")));
  // An undefined key adds a positional argument, which prints without a name; the symbol key on
  // the next line gives the x:auto form.
  f.set_item(value(), value::from_int(1));
  f.set_item(value::from_symbol(tool::chars("x")), value::from_symbol(tool::chars("auto")));
  EXPECT_EQ(narrow(f.print()), "rgb(1,x:auto)");
}

TEST(value_text, self_containing_values_are_written_once) {
  value m = value::from_map();
  // The map becomes its own member, so a writer that followed it blindly would never finish. The
  // inner occurrence is written as null instead.
  m.set_member(value::from_symbol(tool::chars("self")), m);
  EXPECT_EQ(json(m), "{\r\n\t\"self\"\t:null}");
  m.get_function()->params.clear();  // break the cycle
}

TEST(value_text, parse_the_engine_notation) {
  // The comma after 'x' and the one between 1 and 2 are left out on purpose: white space is enough
  // to separate members and elements.
  value v = parse("{a:1, b:'x' c:[1 2,3], d:#f00}");
  ASSERT_TRUE(v.is_map());
  EXPECT_EQ(v.size(), 4);
  EXPECT_TRUE(v.get_item(tool::chars("a")).equals(value::from_int(1)));
  EXPECT_TRUE(v.get_item(tool::chars("b")).equals(value::from_chars(tool::wchars(u"x"))));
  EXPECT_EQ(json(v.get_item(tool::chars("c"))), "[1,2,3]");
  EXPECT_TRUE(v.get_item(tool::chars("d")).equals(value::from_color(0x000000FF)));
  auto keys = v.get_function()->params.items();
  // A key written without quotes is stored as a symbol, not as a plain string.
  EXPECT_TRUE(keys[0].key.is_symbol());

  // Several values before a semicolon are gathered into an array, so b has three elements. The
  // word red stays a symbol: as a colour it would be written #ff0000.
  value seq = parse("{b: 1px solid red; c: 2}");
  value b = seq.get_item(tool::chars("b"));
  ASSERT_TRUE(b.is_array());
  EXPECT_EQ(b.size(), 3);
  EXPECT_EQ(notation(b), "[1px,solid,red]");
  EXPECT_TRUE(seq.get_item(tool::chars("c")).equals(value::from_int(2)));
}

TEST(value_text, parse_scalars) {
  struct row {
    const char* text;
    int32_t tag;
    const char* printed;
  };
  const row rows[] = {
      {"2147483647", value::t_int, "2147483647"},
      {"-2147483648", value::t_int, "-2147483648"},
      {"2147483648", value::t_float, "2147483648.0"},
      {"12345678901", value::t_float, "12345678901.0"},
      {"99999999999999999999", value::t_float, "100000000000000000000.0"},
      {"1.5e3", value::t_float, "1500.0"},
      {"12px", value::t_length, "12px"},
      {"5deg", value::t_angle, "5deg"},
      {"2021-03-04T10:20", value::t_date, "2021-03-04T10:20"},
      {"0d2021-03-04", value::t_date, "2021-03-04"},
      {"#ff000080", value::t_color, "rgba(255,0,0,50%)"},
      {"#abc", value::t_color, "rgb(170,187,204)"},
      {"#abcde", value::t_undefined, ""},
      {"0x1F", value::t_float, "0.0"},
      {"true", value::t_bool, "true"},
      {"null", value::t_null, "null"},
      {"undefined", value::t_undefined, ""},
      {"auto", value::t_string, "auto"},
      {"'it''s'", value::t_string, "it"},
      {"(a (b) c\\) )", value::t_string, "a (b) c)"},
      {"\"\\u00e9\\uD83D\\uDE00\\q\"", value::t_string, "\xc3\xa9\xf0\x9f\x98\x80q"},
      {"\"cut \\u12\"", value::t_string, "cut 12"},
      {"// note\n/* block */ 7", value::t_int, "7"},
      {"1 trailing text", value::t_int, "1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    value v = parse(r.text);
    EXPECT_EQ(v.tag(), r.tag);
    EXPECT_EQ(narrow(v.print()), r.printed);
  }
  // The payload is in thousandths, so 12px is stored as 12000.
  EXPECT_EQ(parse("12px").payload_int64(), 12000);
  // The units record which parts the text had: 3 for a date with hours and minutes, 1 for a date
  // alone.
  EXPECT_EQ(parse("2021-03-04T10:20").units(), 3);
  EXPECT_EQ(parse("0d2021-03-04").units(), 1);
  // The second quote ends the string, and what follows counts as ignored trailing text, which
  // leaves the two characters of "it".
  EXPECT_EQ(parse("'it''s'").size(), 2);
}

TEST(value_text, parse_arrays_maps_and_errors) {
  struct row {
    const char* text;
    bool body;
    const char* result;  // JSON text, or "error"
  };
  // Text after a finished value is ignored at the top level but not inside a container, which is
  // why 50% passes alone and fails in a map or an array. Empty text is an error as a document but
  // an empty map as a body, and a closing brace ends a body early. An array cut off right after a
  // separator is accepted; one cut off after an element is not.
  const row rows[] = {
      {"[1,2,", false, "[1,2]"},
      {"[1,2", false, "error"},
      {"[1;2]", false, "[1,2]"},
      {"[]", false, "[]"},
      {"{a:1", false, "error"},
      {"{}", false, "{}"},
      {"a:1; b:2", true, "{\r\n\t\"a\"\t:1,\r\n\t\"b\"\t:2}"},
      {"", true, "{}"},
      {"a:1 }", true, "{\r\n\t\"a\"\t:1}"},
      {"50%", false, "50"},  // text after a complete top-level value is ignored
      {"{a:50%}", false, "error"},
      {"[50%]", false, "error"},
      {"+/x", false, "error"},
      {"{a 1}", false, "error"},
      {"{a:}", false, "{}"},  // an empty member value is undefined, which JSON skips
      {"]", false, "error"},
      {"", false, "error"},
      {"{\"k\":[true,false,null],\"n\":{\"m\":-1.5}}", false,
       "{\r\n\t\"k\"\t:[true,false,null],\r\n\t\"n\"\t:{\r\n\t\t\"m\"\t:-1.5}}"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    value v = parse(r.text, r.body);
    // The bare word cannot clash with a real expectation, because a string value would appear in
    // JSON text with its quotes.
    if (std::string(r.result) == "error") {
      EXPECT_TRUE(is_error(v)) << json(v);
    } else {
      EXPECT_FALSE(is_error(v)) << narrow(v.get_string());
      EXPECT_EQ(json(v), r.result);
    }
  }
}

// A repeated key keeps one member even when many short strings between the
// two occurrences pass through the reader's shared-string cache.
TEST(value_text, repeated_key_after_many_short_strings) {
  std::string text = "{\"a\":[";
  // Writes "s0" to "s4999", all different, so that the second "a" is read long after the first one
  // was.
  for (int i = 0; i < 5000; ++i) text += (i ? ",\"s" : "\"s") + std::to_string(i) + "\"";
  text += "],\"b\":1,\"a\":2}";
  value v = parse(text.c_str(), false);
  ASSERT_TRUE(v.is_map());
  EXPECT_EQ(v.size(), 2);
  // The later value replaces the array first stored under the key.
  EXPECT_EQ(v.get_item(tool::chars("a")).get_int(), 2);
}

// Records of many members, as a data file holds them: each record's keys
// come from the reader's shared strings, with the hashes its index uses, so
// every member must be found by lookup, in the order written; a repeated
// key keeps one member, at its first place, with the last value.
TEST(value_text, records_find_every_member_in_order) {
  const char* keys[] = {"id", "name", "price", "active", "tags", "owner", "size", "ratio"};
  std::string text = "[";
  for (int r = 0; r < 40; ++r) {
    text += r ? ",{" : "{";
    // Every number encodes its place, record times ten plus member, so a value found under the
    // wrong key or in the wrong record shows up at once.
    for (int k = 0; k < 8; ++k) text += (k ? ",\"" : "\"") + std::string(keys[k]) + "\":" + std::to_string(r * 10 + k);
    // Record 20 gets a ninth member that repeats "price". Its size must still be 8, with -1 in
    // place of 202 at index 2.
    if (r == 20) text += ",\"price\":-1";
    text += "}";
  }
  text += "]";
  value v = parse(text);
  ASSERT_EQ(v.size(), 40);
  for (int r = 0; r < 40; ++r) {
    SCOPED_TRACE(r);
    const value& record = v.elements()[r];
    ASSERT_EQ(record.size(), 8);
    const auto items = record.get_function()->params.items();
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(narrow(items[k].key.get_string()), keys[k]);
      // The line above checks the written order by position; this one goes through lookup by key,
      // so a member that is stored but cannot be found fails here.
      EXPECT_EQ(record.get_item(tool::chars::from_cstr(keys[k])).get_int(), r == 20 && k == 2 ? -1 : r * 10 + k);
    }
  }
  // Few members, the same key three times.
  EXPECT_EQ(json(parse("{\"a\":1,\"b\":2,\"a\":3,\"a\":4}")), "{\r\n\t\"a\"\t:4,\r\n\t\"b\"\t:2}");
}

// Strings whose plain runs, escapes and line feeds fall anywhere in the
// reader's eight-character steps.
TEST(value_text, strings_with_escapes_and_line_feeds) {
  struct row {
    const char* text;
    const char16_t* result;
  };
  // Sixteen plain characters fill two whole steps, so the escape behind them comes right after
  // full runs, while the other rows put escapes and line feeds inside a step. A string without its
  // closing quote runs to the end of the text and is no error.
  const row rows[] = {
      {"\"0123456789abcdef\"", u"0123456789abcdef"},
      {"\"0123456789abcdef\\\"0123456789\\n\"", u"0123456789abcdef\"0123456789\n"},
      {"\"\\u00e9t\\u00e9 0123456789 \\\\\"", u"\u00e9t\u00e9 0123456789 \\"},
      {"'one\ntwo\n0123456789abcdef'", u"one\ntwo\n0123456789abcdef"},
      {"\"a\nb\\tc\"", u"a\nb\tc"},
      {"\"unterminated 0123456789", u"unterminated 0123456789"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    value v = parse(r.text);
    ASSERT_TRUE(v.is_string());
    // Compares the UTF-16 units directly, so a conversion to UTF-8 cannot hide a difference.
    EXPECT_EQ(std::u16string(v.get_string().chars().start, size_t(v.get_string().length())), r.result);
  }
  EXPECT_EQ(narrow(parse("[\"first\nsecond 0123456789\nthird\", 1 2 :]").get_string()),
            "JSON parsing error in line 2 at 13 position");
}

TEST(value_text, error_messages_and_callback) {
  // The reader accepts x as an element and stops at the colon after it, the fifth character of the
  // third line.
  value v = parse("{a:1,\n  b:[1 2,\n 3 x: }");
  ASSERT_TRUE(is_error(v));
  EXPECT_EQ(narrow(v.get_string()), "JSON parsing error in line 2 at 5 position");
  v = parse("[1,2");
  EXPECT_EQ(narrow(v.get_string()), "JSON parsing error in line 0 at 4 position");

  struct seen {
    int calls = 0;
    std::string message;
  } got;
  // The lambda captures nothing, so its results travel through the void pointer that parse_json
  // hands back, here the address of got.
  auto cb = [](void* param, const tool::ustring& message) {
    auto* s = static_cast<seen*>(param);
    ++s->calls;
    s->message = narrow(message);
  };
  value r = value::parse_json(wide("{a:1").chars(), false, cb, &got);
  // With a callback the message goes there, exactly once, and the result is undefined instead of
  // an error string.
  EXPECT_TRUE(r.is_undefined());
  EXPECT_EQ(got.calls, 1);
  EXPECT_EQ(got.message, "JSON parsing error in line 0 at 4 position");
}

// Standard JSON is read by a quicker path that hands over to the general
// reader at the first thing outside it: a document that turns to the
// engine's notation part way reads as a whole, with the same errors.
TEST(value_text, notation_after_a_plain_start) {
  // Each pair holds a mixed text and its strict JSON equivalent. Both are parsed and written again
  // before they are compared, so the layout of the output does not matter. The rows leave strict
  // JSON at different depths, since the containers open at that moment must keep what they already
  // hold.
  const std::pair<const char*, const char*> same[] = {
      {"[1,[2,3 4],5]", "[1,[2,3,4],5]"},
      {R"({"a":{"b":1},"c":2;"d":3})", R"({"a":{"b":1},"c":2,"d":3})"},
      {R"({"a":[1,2,],"b":true})", R"({"a":[1,2],"b":true})"},
      {R"({"a":{"x":1 2},"b":3})", R"({"a":{"x":[1,2]},"b":3})"},
      {R"({"a":1,"b":2 c:3})", R"({"a":1,"b":2,"c":3})"},
      {R"({"a":[{"b":1},{"b":2}],"c":{}})", R"({"a":[{"b":1},{"b":2}],"c":{}})"},
      {R"({"a":1, /* note */ "b":[2] // end
})", R"({"a":1,"b":[2]})"},
  };
  for (const auto& [text, strict] : same) {
    SCOPED_TRACE(text);
    value v = parse(text);
    EXPECT_FALSE(is_error(v)) << narrow(v.get_string());
    EXPECT_EQ(json(v), json(parse(strict)));
  }
  EXPECT_EQ(notation(parse(R"({"a":[1,2],"b":10px})")), "{\r\n\t\"a\"\t:[1,2],\r\n\t\"b\"\t:10px}");
  // The inner array never closes. Position 19 is the length of the whole text, so the count must
  // not start again where the general reader takes over.
  value v = parse(R"({"a":[1,2],"b":[1,2)");
  EXPECT_EQ(narrow(v.get_string()), "JSON parsing error in line 0 at 19 position");
}

TEST(value_text, nesting_is_limited) {
  std::string deep(999, '[');
  deep += std::string(999, ']');
  EXPECT_FALSE(is_error(parse(deep)));
  // A thousand open containers are the most a document may nest.
  EXPECT_FALSE(is_error(parse(std::string(1000, '[') + std::string(1000, ']'))));
  EXPECT_TRUE(is_error(parse(std::string(1001, '[') + std::string(1001, ']'))));
  std::string too_deep(1001, '[');
  // This text and the maps below are never closed, so they are errors at any depth. What matters
  // is that the reader returns an error instead of running out of stack.
  EXPECT_TRUE(is_error(parse(too_deep)));
  std::string maps;
  for (int i = 0; i < 5000; ++i) maps += "{a:";
  EXPECT_TRUE(is_error(parse(maps)));
}

TEST(value_text, round_trips_in_both_notations) {
  value v = parse(
      "{name: 'x', n: [1, -2.5, 3000000000, 1e-9, true, null], when: 0d2021-03-04T10:20:30, "
      "size: 12px, col: #11223344, red: #f00, nested: {deep: [[], {}]}, sym: auto, 'quoted key': \"\\\"q\\\"\"}");
  ASSERT_TRUE(v.is_map());
  // Reading back the engine's notation must give an equal value, types included, so the date,
  // length, colours and symbol all have to survive the trip.
  value back = value::parse_json(v.to_json(value::value_notation).chars());
  EXPECT_TRUE(back.equals(v)) << notation(back);
  // JSON loses the engine's types (dates become strings) but keeps the shape.
  value from_json = value::parse_json(v.to_json(value::json_notation).chars());
  EXPECT_EQ(from_json.size(), v.size());
  EXPECT_EQ(json(from_json.get_item(tool::chars("n"))), json(v.get_item(tool::chars("n"))));
}

TEST(value_text, accessors) {
  value a;
  // Pushing onto an undefined value turns it into an array.
  a.push(value::from_int(1));
  a.push(value::from_int(2));
  EXPECT_EQ(json(a), "[1,2]");
  value s = value::from_int(3);
  // A value that is not an array is replaced, not wrapped: the 3 is gone and the array starts with
  // the 4.
  s.push(value::from_int(4));
  EXPECT_EQ(json(s), "[4]");

  value m = value::from_int(1);
  // In the same way, setting a member on an int drops the number and makes a map.
  m.set_member(value::from_symbol(tool::chars("k")), value::from_int(9));
  EXPECT_TRUE(m.is_map());
  EXPECT_TRUE(m.get_item(tool::chars("k")).equals(value::from_int(9)));
  EXPECT_TRUE(m.get_item(tool::chars("missing")).is_undefined());
  // Looking up a key in something that is no map gives undefined, just as a missing key does.
  EXPECT_TRUE(value::from_int(1).get_item(tool::chars("k")).is_undefined());

  EXPECT_EQ(value::from_bool(true).as_double(), 1);
  EXPECT_EQ(value::from_int(7).as_double(), 7);
  EXPECT_EQ(value::from_chars(tool::wchars(u"2.5")).as_double(), 2.5);
  EXPECT_EQ(value::from_length(1.5, value::unit_em).as_double(), 1.5);
  // The argument of as_double is returned when the value has no number to offer, as with null.
  EXPECT_EQ(value::make_null().as_double(-1), -1);

  tool::date_time d(2021, 3, 4);
  EXPECT_EQ(value::from_date(d.ticks, 1).get_date().ticks, d.ticks);
  // Anything that is not a date gives a date with zero ticks.
  EXPECT_EQ(value::from_int(5).get_date().ticks, 0);
}

TEST(value_text, keyword_from_wide_text_and_utf8_print) {
  // Built straight from wide text, a value is a symbol; from_chars makes a plain string of the
  // same text.
  value keyword(tool::wchars(u"caf\u00e9"));
  EXPECT_TRUE(keyword.is_symbol());
  EXPECT_EQ(narrow(keyword.to_utf8()), "caf\xc3\xa9");  // two bytes for e-acute, no byte-order mark
  EXPECT_EQ(narrow(value::from_int(12).to_utf8()), "12");
  EXPECT_EQ(narrow(value::from_length(12, value::unit_px).to_utf8()), "12px");
}
