/*
 * Checks the character tables through their lookups: case mapping, property bits, script classes
 * and the letter and space tests built for callers. Property questions come in two forms, by
 * single property number and by a pair of masks, and the mask form is asked twice per row because
 * its answer is cached. One test has several threads fill that cache together.
 */
#include "tool/unicode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One code point with both of its mappings; a character without a counterpart maps to itself.
struct case_map_case {
  const char* name;
  uint32_t in, upper, lower;
};
// Title case letters have three forms, so both mappings change them: 0x01C5 goes up to 0x01C4 and
// down to 0x01C6. Going up and back need not return to the start either: final sigma 0x03C2 goes
// up to 0x03A3, yet is its own lower case.
const case_map_case case_map_cases[] = {
    {"ascii upper", 'A', 'A', 'a'},
    {"ascii lower", 'a', 'A', 'a'},
    {"digit unchanged", '1', '1', '1'},
    {"title case dz", 0x01C5, 0x01C4, 0x01C6},
    {"title case lj", 0x01C8, 0x01C7, 0x01C9},
    {"title case nj", 0x01CB, 0x01CA, 0x01CC},
    {"title case dz second", 0x01F2, 0x01F1, 0x01F3},
    {"cyrillic", 0x0416, 0x0416, 0x0436},
    {"greek final sigma", 0x03C2, 0x03A3, 0x03C2},
    {"deseret beyond the bmp", 0x10400, 0x10400, 0x10428},
    {"han unchanged", 0x4E00, 0x4E00, 0x4E00},
    {"dotless i", 0x0131, 0x0049, 0x0131},
};

TEST(unicode, case_mapping) {
  for (const auto& c : case_map_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool::uchar_to_upper(c.in), c.upper);
    EXPECT_EQ(tool::uchar_to_lower(c.in), c.lower);
  }
}

// The first mask holds properties 0 to 31, the second those from 32 on, shifted down by 32. A code
// point matches if it has a property named in either mask.
struct is_case {
  const char* name;
  uint32_t cp, first, second;
  bool expected;
};
const is_case is_cases[] = {
    {"letter is a word char", 'x', tool::umask_word_char, 0, true},
    {"digit is a word char", '7', tool::umask_word_char, 0, true},
    {"cjk is a word char", 0x4E2D, tool::umask_word_char, 0, true},
    {"space", ' ', tool::umask_space_or_unassigned, 0, true},
    {"no-break space", 0xA0, tool::umask_space_or_unassigned, 0, true},
    {"comma is not a word char", ',', tool::umask_word_char, 0, false},
    {"comma is not space", ',', tool::umask_space_or_unassigned, 0, false},
    {"unassigned is not caught by the Cn bit", 0x0378, tool::umask_space_or_unassigned, 0, false},
    {"both masks zero", 'x', 0, 0, false},
    {"defined in the second mask", 'x', 0, 1u << (tool::uprop_defined - 32), true},
    {"unassigned is not defined", 0x0378, 0, 1u << (tool::uprop_defined - 32), false},
    {"arabic letter bidi", 0x0627, 0, 1u << (tool::uprop_bidi_al - 32), true},
    {"upper case", 'Q', tool::umask_lu, 0, true},
    {"title case", 0x01C5, tool::umask_lt, 0, true},
};

TEST(unicode, uchar_is) {
  for (const auto& c : is_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool::uchar_is(c.cp, c.first, c.second), c.expected);
    // The second call is answered from the cache.
    EXPECT_EQ(tool::uchar_is(c.cp, c.first, c.second), c.expected);
  }
}

TEST(unicode, fixed_shape_of_the_table) {
  for (uint32_t cp : {0x10000u, 0x1F600u, 0x10FFFFu}) EXPECT_TRUE(tool::uchar_has_property(cp, tool::uprop_beyond_bmp));
  EXPECT_FALSE(tool::uchar_has_property(0xFFFF, tool::uprop_beyond_bmp));
  // These property numbers stay clear for ordinary, unassigned and far code points alike.
  for (uint32_t cp : {0u, 0x41u, 0x378u, 0xE0000u})
    for (int p : {13, 40, 41, 42, 43, 44, 45}) EXPECT_FALSE(tool::uchar_has_property(cp, p));
  // Numbers -1 and 51 get the answer false, not an error.
  EXPECT_FALSE(tool::uchar_has_property('a', -1));
  EXPECT_FALSE(tool::uchar_has_property('a', 51));
  uint32_t first, second;
  EXPECT_TRUE(tool::uchar_properties(0xE9, first, second));  // é: Ll, L, composite, defined, cased
  // The words are compared whole, so an extra bit fails as surely as a lacking one.
  EXPECT_EQ(first, (1u << tool::uprop_ll) | (1u << tool::uprop_bidi_l));
  EXPECT_EQ(second, (1u << (tool::uprop_composite - 32)) | (1u << (tool::uprop_defined - 32)) |
                        (1u << (tool::uprop_has_case - 32)));
}

TEST(unicode, script_classes) {
  // Class 0 is also the answer where no other class applies, even past the last code point at
  // 0x110000. Neighbours can differ: 0x25FB is in class 7 and 0x25FF in class 0.
  const std::pair<uint32_t, int> cases[] = {
      {0xAC00, 6}, {0x41, 0}, {0x1F600, 7}, {0x0416, 1}, {0x4E2D, 2}, {0x30A2, 3},
      {0x0627, 4}, {0x05D0, 5}, {0x25FB, 7}, {0x25FF, 0}, {0x2A6DF, 2}, {0x110000, 0}};
  for (auto [cp, cls] : cases) EXPECT_EQ(tool::uchar_script_class(cp), cls) << std::hex << cp;
}

TEST(unicode, cache_is_safe_across_threads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t = uint32_t(t)] {
      // Each range is twice as long as the distance between starts, so neighbouring threads meet
      // on half of it: thread 0 covers 0 to 0x7FF, thread 1 0x400 to 0xBFF.
      for (uint32_t cp = 0x400u * t; cp < 0x400u * t + 0x800; ++cp)
        tool::uchar_is(cp, tool::umask_word_char, 0);
    });
  for (auto& th : threads) th.join();
  // 0x430 lay in the ranges of threads 0 and 1, so this reads an entry that both may have written.
  EXPECT_TRUE(tool::uchar_is(0x430, tool::umask_word_char, 0));
}

}  // namespace

TEST(unicode, is_letter_and_is_space) {
  EXPECT_TRUE(tool::is_letter(U'q'));
  EXPECT_TRUE(tool::is_letter(0x05D0));   // Hebrew alef
  EXPECT_TRUE(tool::is_letter(0x02B0));   // modifier letter
  EXPECT_FALSE(tool::is_letter(0x0301));  // combining mark
  EXPECT_FALSE(tool::is_letter(U'1'));
  EXPECT_TRUE(tool::is_space(0x3000));
  EXPECT_FALSE(tool::is_space(U'x'));
}
