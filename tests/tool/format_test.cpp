/*
 * Tests a printf-style formatter that has its own rules for rounding, text encodings and odd
 * conversions, and the debug output built on it. The small variadic helpers forward their
 * arguments to the engine, which can write to a narrow or wide buffer or to a stream callback.
 * Many expected strings differ from what the C library prints, so they define the behaviour
 * callers get.
 */
#include "tool/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// format_to_buffer receives no size, so the output must fit in 1024 characters; the longest number
// in the tests has 309 digits. The returned count is checked against the terminator's position for
// each use.
std::string fmt(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = tool::format_to_buffer(buffer, format, args);
  va_end(args);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));
  return buffer;
}

std::u16string wfmt(const char16_t* format, ...) {
  char16_t buffer[256];
  va_list args;
  va_start(args, format);
  tool::format_engine(buffer, 256, format, args);
  va_end(args);
  return buffer;
}

TEST(format, strings) {
  EXPECT_EQ(fmt("%5s|%-5s|", "ab", "cd"), "   ab|cd   |");
  EXPECT_EQ(fmt("%10.3s", "abcdef"), "       abc");
  EXPECT_EQ(fmt("%s", static_cast<const char*>(nullptr)), "<NULL>");
  EXPECT_EQ(fmt("%S", u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9");
  // U+00E9 takes two bytes in UTF-8, so a width of 6 leaves four spaces.
  EXPECT_EQ(fmt("%6S|", u"\u00E9"), "    \xC3\xA9|");  // width counts the bytes written
  EXPECT_EQ(fmt("%S", static_cast<const char16_t*>(nullptr)), "<NULL>");
  EXPECT_EQ(fmt("%c%C%C", 'a', 0x41, 0xE9), "aA\xC3\xA9");
  // In a wide format the roles swap: %s takes a wide string and %S a UTF-8 one. %C writes a
  // question mark for 0xE9 here, while the narrow format above encodes it.
  EXPECT_EQ(wfmt(u"%s|%S|%C", u"wide", "\xC3\xA9", 0xE9), u"wide|\u00E9|?");
}

TEST(format, integers) {
  // The sign counts towards the width, so three zeros fill the five places.
  EXPECT_EQ(fmt("%+05d", 42), "+0042");
  EXPECT_EQ(fmt("%x", -1), "ffffffff");
  EXPECT_EQ(fmt("%lld", -1LL), "-1");
  // The h modifier keeps the low 16 bits, so 0x12345 prints as 2345.
  EXPECT_EQ(fmt("%hx", 0x12345), "2345");
  EXPECT_EQ(fmt("%X %o %u", 255, 8, 3000000000u), "FF 10 3000000000");
  // A zero with precision 0 prints as 0, where the C library prints nothing.
  EXPECT_EQ(fmt("%.0d|%.3d|%5d|%-5d|% d", 0, 7, -42, 42, 5), "0|007|  -42|42   | 5");
  EXPECT_EQ(fmt("%lld", std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_EQ(fmt("%llu", ~0ULL), "18446744073709551615");
  EXPECT_EQ(fmt("%ld", 1L << 40), "1099511627776");
  EXPECT_EQ(fmt("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |");
  EXPECT_EQ(fmt("%p", reinterpret_cast<void*>(0xbeef)), "beef");
  EXPECT_EQ(fmt("%04d-%02d-%02d", 2024, 3, 9), "2024-03-09");
}

struct double_case {
  const char* format;
  double value;
  const char* text;
};
const double_case double_cases[] = {
    {"%.0f", 2.5, "3"},
    {"%.1f", 0.05, "0.1"},
    {"%5.1f", -1.25, " -1.3"},
    {"%4.0f", 12.0, "  12"},
    {"%g", 100.0, "100"},
    {"%.2g", 45.0, "45"},
    {"%.2g", 0.5, "0.5"},
    {"%.2g", 1.234, "1.23"},
    {"%.2g", 180.0, "180"},
    {"%f", 1.5, "1.500000"},
    {"%e", 1.5, "1.500000"},
    {"%E", 1234.5, "1234.500000"},
    {"%.20f", 0.5, "0.5000000000000000"},
    {"%.2f", 9.999, "10.00"},
    {"%+.1f", 3.0, "+3.0"},
    {"%08.2f", -3.14159, "-0003.14"},
    {"%-7.1f|", 2.0, "2.0    |"},
    {"%f", -0.0, "0.000000"},
    {"%.0f", 1e20, "100000000000000000000"},
    // Exact digits for values the old 32-bit split could not reach.
    {"%.0f", 2.5e108,
     "249999999999999995462717679709995196617941274108204281198959"
     "9592474768138595013324551450856098284419065839616"},
    {"%.0f", 1.7976931348623157e308,
     "17976931348623157081452742373170435679807056752584499659891747680315726078002853"
     "87605895586327668781715404589535143824642343213268894641827684675467035375169860"
     "49910576551282076245490090389328944075868508455133942304583236903222948165808559"
     "332123348274797826204144723168738177180919299881250404026184124858368"},
    {"%f", std::numeric_limits<double>::infinity(), "inf"},
    {"%6.1f", -std::numeric_limits<double>::infinity(), "  -inf"},
    {"%f", std::nan(""), "#NAN"},
    {"%10f", std::nan(""), "#NAN"},
};

TEST(format, doubles) {
  for (const auto& c : double_cases) {
    SCOPED_TRACE(c.format);
    // Several rows share a format, so the expected text is traced too, to tell them apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt(c.format, c.value), c.text);
  }
}

TEST(format, conversions_without_arguments) {
  EXPECT_EQ(fmt("%y%d", 5), "5");  // unknown: nothing printed, no argument taken
  EXPECT_EQ(fmt("100%%"), "100%");
  // The unknown pair wz is swallowed without taking an argument, so 1 is still there for %d.
  EXPECT_EQ(fmt("a%wzb%d", 1), "ab1");
  int count = 0;
  // %n stores the count written so far, 3 for abc, and prints nothing.
  EXPECT_EQ(fmt("abc%n%d", &count, 7), "abc7");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(fmt("trailing %"), "trailing ");
}

int into(char* buffer, int limit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = tool::format_engine(buffer, limit, format, args);
  va_end(args);
  return n;
}

TEST(format, bounded_buffer_truncates_and_counts) {
  char small[8] = "xxxxxxx";
  // The limit includes the terminator, so three characters fit. The result is still 6, the full
  // length, which lets a caller detect the cut.
  EXPECT_EQ(into(small, 4, "abcdef"), 6);
  EXPECT_STREQ(small, "abc");
  char16_t wide[4];
  EXPECT_EQ(tool::format_to_wbuffer(wide, 4, u"%d", 123456), 6);
  EXPECT_EQ(std::u16string(wide), u"123");
}

TEST(format, into_strings) {
  EXPECT_EQ(tool::format("rgb(%d,%d,%d)", 1, 22, 255), "rgb(1,22,255)");
  EXPECT_EQ(tool::format(u"%.2g%s", 1.5, u"px"), u"1.5px");
  std::string big(5000, 'w');
  // 5000 characters and the exclamation mark arrive uncut.
  EXPECT_EQ(tool::format("%s!", big.c_str()).length(), 5001);
}

TEST(format, stream_counts_accepted_characters) {
  std::string text;
  tool::format_stream<char> out;
  // The stream passes data back to write on each call, which gives the captureless function its
  // target. The total is made of the counts that write answers.
  out.data = &text;
  out.write = [](void* data, const char* chunk, int32_t n) {
    static_cast<std::string*>(data)->append(chunk, size_t(n));
    return n;
  };
  std::string long_arg(1000, 'q');
  auto run = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = tool::format_engine(out, format, args);
    va_end(args);
    return n;
  };
  // The 1000 characters and the two brackets.
  EXPECT_EQ(run("<%s>", long_arg.c_str()), 1002);
  EXPECT_EQ(text, "<" + long_arg + ">");
}

struct captured {
  int subsystem = -1, severity = -1;
  std::u16string text;
};

TEST(debug_output, handler_receives_formatted_text) {
  captured got;
  tool::debug_output_handler mine{[](void* p, int subsystem, int severity, const char16_t* text, int32_t n) {
                                    auto* c = static_cast<captured*>(p);
                                    c->subsystem = subsystem;
                                    c->severity = severity;
                                    c->text.assign(text, size_t(n));
                                  },
                                  &got};
  // Setting a handler answers the one it replaces. The next check expects the default, so tests
  // that change the handler must put it back.
  tool::debug_output_handler old = tool::set_debug_output(mine);
  EXPECT_EQ(old.function, &tool::debugger_output);
  tool::debug_printf(2, 1, "bad value %s at (%s(%d))", "\xC3\xA9", "a.css", 3);
  EXPECT_EQ(got.subsystem, 2);
  EXPECT_EQ(got.severity, 1);
  EXPECT_EQ(got.text, u"bad value \u00E9 at (a.css(3))");
  // The handler points at a local variable, so it must be removed before this function returns.
  tool::set_debug_output({});
  tool::debug_output(0, 0, u"dropped", 7);  // no handler: nothing happens
  tool::set_debug_output(old);
}

}  // namespace
