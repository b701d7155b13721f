/*
 * Pins down the packed form of a colour: a word with the channels and a flags field that tells
 * plain colours from undefined and system ones. Text is parsed into that form, printed back as CSS
 * and converted to argb, and the tests compare the exact bits at each stage. The high byte of a
 * plain word holds 255 minus alpha, so an opaque colour has 0 there. The last two tests check that
 * printing and reading agree with each other, and that wide text reads as byte text does.
 */
#include "html/values/color_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "html/values/named_colors.h"

using html::color_value;

namespace {

color_value parse(const char* text) { return color_value::parse(text, int(std::strlen(text))); }

// The buffer has room for the longest form printed here; print_css cuts its output to the size it
// is given.
std::string css(color_value c) {
  char buffer[64];
  c.print_css(buffer, sizeof buffer);
  return buffer;
}

}  // namespace

TEST(color_value, parse_cases) {
  struct row {
    const char* name;
    const char* text;
    uint32_t word;
    uint32_t flags;
  };
  // The system pattern contains the unset bit as well, so that bit alone does not tell an
  // undefined colour from a system one.
  const uint32_t unset = 0x80000000u;
  const uint32_t system = 0xC0000000u;
  // Alpha is stored inverted: in #abcd the d widens to 0xDD, 221, and 255 - 221 is 0x22. An rgba
  // alpha of 0.5 becomes 127 and is stored as 128, 0x80. A bad hex digit ends the scan but is no
  // error: #1z2 keeps red 0x11 and leaves the rest 0. An empty piece between commas counts as a 0
  // channel.
  const row rows[] = {
      {"short hex", "#abc", 0x00CCBBAA, 0},
      {"short hex alpha", "#abcd", 0x22CCBBAA, 0},
      {"long hex", "#102030", 0x00302010, 0},
      {"long hex alpha", "#10203080", 0x7F302010, 0},
      {"five digits", "#abcde", 0, unset},
      {"two digits", "#ab", 0, unset},
      {"scan stops at a bad digit", "#1z2", 0x00000011, 0},
      {"pair reads its first digit", "#1z0000", 0x00000001, 0},
      {"rgba half", "rgba(255,0,0,0.5)", 0x800000FF, 0},
      {"rgba percentages", "rgba(100%, 0, 0, 50%)", 0x800000FF, 0},
      {"rgba bad alpha is opaque", "rgba(1,2,3,x)", 0x00030201, 0},
      {"rgba missing piece", "rgba(1,2,3)", 0, unset},
      {"rgb", "rgb(1, 2, 300)", 0x00FF0201, 0},
      {"rgb spaces and empties", "rgb( 7 ,, -4)", 0x00000007, 0},
      {"rgb two pieces", "rgb(1,2)", 0, unset},
      {"rgb without close", "rgb(1,2,3", 0, unset},
      {"hsl red", "hsl(0,100,50)", 0x000000FF, 0},
      {"hsl clamps", "hsl(999,100,200)", 0x00FFFFFF, 0},
      {"hsv blue", "hsv(240,100,100)", 0x00FF0000, 0},
      {"hsv 360 is just below", "hsv(360,100,100)", 0x000000FF, 0},
      {"named", "red", 0x000000FF, 0},
      {"named is case-sensitive", "Red", 0, unset},
      {"mediumpurple", "mediumpurple", 0x00D87093, 0},
      {"lightgrey only", "lightgray", 0, unset},
      {"transparent", "transparent", 0xFFFFFFFF, 0},
      {"system colour", "window", 5, system},
      {"currentcolor", "currentcolor", 3, system},
      {"accent text", "window-accent-text-color", 39, system},
      {"empty", "", 0, unset},
      {"unknown", "bluish", 0, unset},
      {"name with a longer tail", "redd", 0, unset},
      {"prefix of a name", "whit", 0, unset},
      {"name then a close", "red)", 0, unset},
      {"last name of its letter", "yellowgreen", 0x0032CD9A, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    color_value c = parse(r.text);
    EXPECT_EQ(c.word, r.word);
    EXPECT_EQ(c.flags, r.flags);
  }
}

// The lookup has to reach every entry, so the test walks the whole table and searches for each
// name in it. Adding or removing a name means changing both totals.
TEST(color_value, named_table) {
  html::named_color_list all = html::named_colors();
  EXPECT_EQ(all.count, 174);
  int systems = 0;
  for (int i = 0; i < all.count; ++i) {
    systems += all.entries[i].is_system;
    // Every name finds itself.
    color_value c;
    ASSERT_TRUE(color_value::find_named(all.entries[i].name, int(std::strlen(all.entries[i].name)), c))
        << all.entries[i].name;
  }
  EXPECT_EQ(systems, 29);
}

TEST(color_value, print_forms) {
  EXPECT_EQ(css(parse("red")), "rgb(255,0,0)");
  // The stored 0x80 is alpha 255 - 128 = 127, which is 49.8% and prints as 50%.
  EXPECT_EQ(css(color_value::literal(0x800000FFu)), "rgba(255,0,0,50%)");
  EXPECT_EQ(css(color_value::undefined()), "");
  EXPECT_EQ(css(parse("transparent")), "transparent");
  // An inverted alpha of 0xFF means alpha 0, and the channels below it no longer matter.
  EXPECT_EQ(css(color_value::literal(0xFF123456u)), "transparent");
  EXPECT_EQ(css(parse("threedface")), "threedface");
  EXPECT_EQ(css(color_value::inherit()), "inherit");
  char tiny[4];
  // The result counts the characters written, not the length of the full text. Four bytes hold
  // "rgb" and the terminator.
  EXPECT_EQ(parse("red").print_css(tiny, sizeof tiny), 3);
  EXPECT_STREQ(tiny, "rgb");
}

TEST(color_value, to_argb) {
  EXPECT_EQ(color_value::undefined().to_argb().word(), 0x00FFFFFFu);
  EXPECT_EQ(parse("#10203080").to_argb(), gool::argb(0x10, 0x20, 0x30, 0x80));
  EXPECT_EQ(parse("window").to_argb(), gool::argb(255, 255, 255));
  EXPECT_EQ(parse("red").to_argb_with_alpha(7), gool::argb(255, 0, 0, 7));
  // Opaque alpha 255 inverts to 0, which leaves only the channel bytes in the word.
  EXPECT_EQ(color_value(gool::argb(1, 2, 3, 255)), color_value::literal(0x00030201u));
  EXPECT_TRUE(color_value::undefined().is_transparent());
  EXPECT_FALSE(parse("window").is_transparent());
  EXPECT_TRUE(parse("transparent").is_transparent());
}

// Reading truncates the alpha and printing rounds the percentage, so text
// read and printed again is stable for every percentage.
TEST(color_value, translucent_text_round_trip_is_stable) {
  for (int percent = 1; percent < 100; ++percent) {  // 0% prints "transparent"
    SCOPED_TRACE(percent);
    const std::string text = "rgba(1,2,3," + std::to_string(percent) + "%)";
    color_value c = color_value::parse(text.c_str(), int(text.size()));
    EXPECT_EQ(css(c), text);
    // The second pass starts from printed text. For 1%, 2.55 is cut to alpha 2, which is 0.78% and
    // prints as 1% again.
    const std::string again = css(c);
    EXPECT_EQ(css(color_value::parse(again.c_str(), int(again.size()))), text);
  }
}

// Wide "#" text is decoded directly when it is plain hex; it must read as
// the byte text does, invalid digits and odd lengths included.
TEST(color_value, wide_hex_reads_as_bytes) {
  const char16_t* const texts[] = {u"#abc", u"#ABCD", u"#A0b1C2", u"#10203080", u"#1z2",  u"#1z0000",
                                   u"#abcde", u"#ab", u"#123456789", u"#", u"#12\u00e9", u"#ffFFffFF"};
  for (const char16_t* text : texts) {
    const tool::wchars wide = tool::wchars::from_cstr(text);
    std::string narrow;
    // Builds the byte text to compare with: capitals are lowered and anything outside ASCII
    // becomes 0x7F. That is no hex digit either, so both readers meet an invalid digit at the same
    // place.
    for (char16_t c : wide) narrow += c >= u'A' && c <= u'Z' ? char(c + 32) : c < 128 ? char(c) : '\x7F';
    SCOPED_TRACE(narrow);
    color_value from_wide, from_bytes = parse(narrow.c_str());
    // The wide reader reports failure through its return value and the byte parser through an
    // undefined colour, so the two signals are matched before the bits.
    ASSERT_EQ(color_value::parse_text(wide, from_wide), !from_bytes.is_undefined());
    if (!from_bytes.is_undefined()) {
      EXPECT_EQ(from_wide.word, from_bytes.word);
      EXPECT_EQ(from_wide.flags, from_bytes.flags);
    }
  }
}
