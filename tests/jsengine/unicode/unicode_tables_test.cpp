/*
 * Samples the Unicode queries: case conversion, character classes, normalization, property sets
 * and the range algebra beneath them. Functions that allocate take a reallocation hook, here a
 * thin layer over the C allocator, so their results can be released with free. Small helpers turn
 * raw output buffers into vectors and release them, which lets the tables list expected code
 * points directly. The samples are mostly boundary cases, where a character belongs to one class
 * but not to a closely related one.
 */
#include "jsengine/unicode/unicode_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace vjs;

void* plain_realloc(void*, void* block, size_t size) {
  // A size of zero is treated as a release explicitly, because what realloc does with zero differs
  // between C libraries.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

std::vector<uint32_t> convert(uint32_t c, case_kind kind) {
  // Three entries are enough for the longest mapping, such as the upper case of U+0390 below. The
  // return value says how many were written.
  uint32_t out[3];
  const int n = unicode_case_convert(out, c, kind);
  return std::vector<uint32_t>(out, out + n);
}

TEST(unicode_case, full_mappings_and_canonical_forms) {
  using v = std::vector<uint32_t>;
  EXPECT_EQ(convert(0xDF, case_kind::upper), (v{'S', 'S'}));
  EXPECT_EQ(convert(0x130, case_kind::lower), (v{'i', 0x307}));
  EXPECT_EQ(convert(0x212A, case_kind::fold), (v{'k'}));
  EXPECT_EQ(convert(0x1E9E, case_kind::fold), (v{'s', 's'}));
  EXPECT_EQ(convert(0x390, case_kind::upper), (v{0x399, 0x308, 0x301}));
  EXPECT_EQ(convert(0x3C3, case_kind::upper), (v{0x3A3}));
  EXPECT_EQ(convert(0x10428, case_kind::upper), (v{0x10400}));  // Deseret, beyond the BMP
  EXPECT_EQ(convert(0x101, case_kind::upper), (v{0x100}));      // alternating pairs
  EXPECT_EQ(convert(0x100, case_kind::upper), (v{0x100}));
  EXPECT_EQ(convert(0x4E00, case_kind::lower), (v{0x4E00}));
  EXPECT_EQ(convert('q', case_kind::upper), (v{'Q'}));

  struct canonical_case { uint32_t c; bool unicode; uint32_t expected; };
  // Without the unicode flag the answer follows the upper case, but a character stays as it is
  // when that would be several code points or would move it from outside ASCII into ASCII. With
  // the flag, simple case folding is used, so U+212A becomes 'k' only there.
  const canonical_case cases[] = {
      {'a', false, 'A'},       {'A', true, 'a'},
      {0x131, false, 0x131},   // its upper case is ASCII: stays
      {0x17F, false, 0x17F},   // long s: upper case S is ASCII
      {0xE9, false, 0xC9},     {0xE9, true, 0xE9},    {0xC9, true, 0xE9},
      {0x212A, true, 'k'},     {0x212A, false, 0x212A},
      {0xDF, false, 0xDF},     // upper case is two code points
      {0x1E9E, true, 0xDF},    // simple folding, not the full one
      {0x3C2, true, 0x3C3},    {0x3C2, false, 0x3A3},
  };
  for (const auto& c : cases) {
    // The trace prints the code point in decimal, so 0xDF appears as 223.
    SCOPED_TRACE(c.c);
    EXPECT_EQ(regexp_canonicalize(c.c, c.unicode), c.expected);
  }
}

TEST(unicode_classes, identifiers_cased_and_combining) {
  EXPECT_TRUE(unicode_is_id_start(0x3C0));     // pi
  EXPECT_TRUE(unicode_is_id_start(0x4E00));
  EXPECT_TRUE(unicode_is_id_start(0x2B740));   // CJK extension D, past the BMP
  EXPECT_FALSE(unicode_is_id_start(0x660));    // Arabic-Indic digit: a part only
  EXPECT_TRUE(unicode_is_id_part(0x660));
  // The zero-width non-joiner may continue an identifier but not begin one.
  EXPECT_TRUE(unicode_is_id_part(0x200C));
  EXPECT_FALSE(unicode_is_id_start(0x200C));
  EXPECT_FALSE(unicode_is_id_part(0x2028));
  EXPECT_FALSE(unicode_is_id_part(0x10FFFF));
  EXPECT_TRUE(unicode_is_id_start('$'));
  EXPECT_FALSE(unicode_is_id_start('1'));
  EXPECT_TRUE(unicode_is_cased(0x3A3));
  EXPECT_FALSE(unicode_is_cased(0x5D0));       // Hebrew has no case
  EXPECT_TRUE(unicode_is_case_ignorable(0x301));
  EXPECT_TRUE(unicode_is_case_ignorable('\''));
  EXPECT_FALSE(unicode_is_case_ignorable('a'));
  EXPECT_EQ(unicode_combining_class(0x301), 230);
  // The dot below has a lower class than the acute accent (220 against 230), which is why the
  // reordering case further down puts it first.
  EXPECT_EQ(unicode_combining_class(0x323), 220);
  EXPECT_EQ(unicode_combining_class('a'), 0);
  EXPECT_TRUE(is_space_char(0xFEFF));
  EXPECT_FALSE(is_space_char(0x85));   // white space to Unicode, not to the language
  EXPECT_FALSE(is_space_char(0x180E));
}

std::vector<uint32_t> normalize(std::vector<uint32_t> text, normalization_form form) {
  uint32_t* out = nullptr;
  const int n = unicode_normalize(&out, text.data(), static_cast<int>(text.size()), form, plain_realloc, nullptr);
  // A non-fatal check is needed because the fatal kind can only be used in functions returning
  // void. After a failure the count is clamped to zero and an empty vector is returned.
  EXPECT_GE(n, 0);
  std::vector<uint32_t> result(out, out + (n > 0 ? n : 0));
  std::free(out);
  return result;
}

TEST(unicode_normalize, forms) {
  using v = std::vector<uint32_t>;
  struct norm_case { const char* name; v text; normalization_form form; v expected; };
  // Marks are sorted by combining class before composing. In 'a', U+0323, U+0302 the first pair
  // gives U+1EA1, which then joins U+0302 to give U+1EAD. With two U+0301 the first composes into
  // U+00E1 and the second remains. Hangul is computed: U+AC01 is the first syllable plus one, so
  // its final consonant is U+11A8.
  const norm_case cases[] = {
      {"hangul NFD", {0xAC01}, normalization_form::nfd, {0x1100, 0x1161, 0x11A8}},
      {"hangul NFC", {0x1100, 0x1161, 0x11A8}, normalization_form::nfc, {0xAC01}},
      {"hangul LV+T", {0xAC00, 0x11A8}, normalization_form::nfc, {0xAC01}},
      {"compose", {'A', 0x301}, normalization_form::nfc, {0xC1}},
      {"decompose", {0xC1}, normalization_form::nfd, {'A', 0x301}},
      {"Latin-1 NFC unchanged", {'a', 0xE9, 0xFF}, normalization_form::nfc, {'a', 0xE9, 0xFF}},
      {"reorder marks", {'a', 0x301, 0x323}, normalization_form::nfd, {'a', 0x323, 0x301}},
      {"compose past a lower class", {'a', 0x323, 0x302}, normalization_form::nfc, {0x1EAD}},
      {"blocked by the same class", {'a', 0x301, 0x301}, normalization_form::nfc, {0xE1, 0x301}},
      {"compatibility only with K", {0xFB01}, normalization_form::nfd, {0xFB01}},
      {"ligature NFKD", {0xFB01}, normalization_form::nfkd, {'f', 'i'}},
      {"fullwidth NFKC", {0xFF21}, normalization_form::nfkc, {'A'}},
      {"singleton Ohm", {0x2126}, normalization_form::nfc, {0x3A9}},
      {"excluded composite stays apart", {0x915, 0x93C}, normalization_form::nfc, {0x915, 0x93C}},
      {"recursive", {0x1E69}, normalization_form::nfd, {'s', 0x323, 0x307}},
      {"leading mark", {0x301, 'a'}, normalization_form::nfc, {0x301, 'a'}},
      {"empty", {}, normalization_form::nfkc, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize(c.text, c.form), c.expected);
  }
}

// Ties the set's storage to a scope, so it is released even when a fatal assertion leaves the test
// early.
struct set_holder {
  char_set cs;
  set_holder() { char_set_init(&cs, plain_realloc, nullptr); }
  ~set_holder() { char_set_free(&cs); }
};

enum class set_kind { category, script, extensions, binary };

int build(char_set* cs, set_kind kind, const char* name) {
  switch (kind) {
    case set_kind::category: return unicode_general_category(cs, name);
    case set_kind::script: return unicode_script_set(cs, name, false);
    case set_kind::extensions: return unicode_script_set(cs, name, true);
    // Leaves the switch so that the final return serves this kind and the function has a return on
    // every path.
    case set_kind::binary: break;
  }
  return unicode_binary_property(cs, name);
}

TEST(unicode_sets, property_values) {
  // The vectors are samples that must lie inside and outside the set, not its full content.
  struct set_case { set_kind kind; const char* name; std::vector<uint32_t> in, out; };
  // Several rows differ only in how scripts are read. U+0964 is Common by script, but its
  // extensions list Devanagari among others, so the extended Common set loses it and the extended
  // Deva set gains it. Likewise U+0342 is Greek only by extension. In the categories, U+01C5 is
  // title case: part of LC but not of Lu.
  const set_case cases[] = {
      {set_kind::category, "Lu", {'A', 0x100, 0x10400}, {'a', 0x101, 0x1C5}},
      {set_kind::category, "Ll", {'a', 0x101}, {'A', 0x100}},
      {set_kind::category, "Uppercase_Letter", {'Z'}, {'z'}},
      {set_kind::category, "LC", {'A', 'a', 0x1C5}, {0x2B0}},
      {set_kind::category, "L", {'a', 0x4E00, 0x2B0}, {'1'}},
      {set_kind::category, "Cn", {0x378, 0x10FFFF}, {'a'}},
      {set_kind::category, "punct", {'!'}, {'a'}},
      {set_kind::script, "Greek", {0x3B1, 0x1F00}, {'a', 0x342}},
      {set_kind::script, "Grek", {0x3B1}, {'a'}},
      {set_kind::script, "Qaai", {0x300}, {'a'}},
      {set_kind::extensions, "Grek", {0x3B1, 0x342}, {'a'}},
      {set_kind::script, "Common", {'1', 0x964}, {'a'}},
      {set_kind::extensions, "Common", {'1'}, {'a', 0x964}},
      {set_kind::extensions, "Deva", {0x915, 0x964}, {'a'}},
      {set_kind::binary, "Any", {0, 0x10FFFF}, {}},
      {set_kind::binary, "ASCII", {0, 0x7F}, {0x80}},
      {set_kind::binary, "Assigned", {'a', 0x4E00}, {0x378, 0x10FFFF, 0x110000}},
      {set_kind::binary, "White_Space", {0x85, ' '}, {'a'}},
      {set_kind::binary, "Alphabetic", {'a', 0x345}, {'1'}},
      {set_kind::binary, "Cased", {0x2B0}, {'1'}},  // via Other_Lowercase
      {set_kind::binary, "ID_Continue", {'0', 0x660}, {'-'}},
      {set_kind::binary, "XIDS", {'a'}, {0x2E2F}},
      {set_kind::binary, "Changes_When_Uppercased", {'a', 0xDF}, {'A'}},
      {set_kind::binary, "Emoji_Presentation", {0x1F600}, {'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new holder for each row, so no ranges carry over from the previous set.
    set_holder h;
    // Fatal, since membership checks on a set that was not built would say nothing.
    ASSERT_EQ(build(&h.cs, c.kind, c.name), 0);
    for (uint32_t cp : c.in) EXPECT_TRUE(char_set_contains(&h.cs, cp)) << std::hex << cp;
    for (uint32_t cp : c.out) EXPECT_FALSE(char_set_contains(&h.cs, cp)) << std::hex << cp;
  }
}

TEST(unicode_sets, names_match_exactly) {
  set_holder h;
  EXPECT_EQ(unicode_general_category(&h.cs, "lu"), -2);       // case-sensitive
  EXPECT_EQ(unicode_general_category(&h.cs, "Latn"), -2);
  EXPECT_EQ(unicode_binary_property(&h.cs, "Latn"), -2);      // scripts need sc=
  EXPECT_EQ(unicode_script_set(&h.cs, "Lati", false), -2);
  EXPECT_EQ(unicode_script_set(&h.cs, "Unknown", false), -2);
  EXPECT_EQ(unicode_binary_property(&h.cs, "Hyphen"), -2);
  // One holder serves all the failed lookups above, so this shows that none of them left ranges
  // behind.
  EXPECT_EQ(h.cs.len, 0);
}

TEST(char_set, combine_and_invert) {
  set_holder h;
  // Points alternate between the start of a range and its exclusive end, so this adds 'a' to 'f',
  // and the next call needs 'z' + 1 to include 'z'.
  ASSERT_EQ(char_set_add_range(&h.cs, 'a', 'g'), 0);
  ASSERT_EQ(char_set_add_range(&h.cs, 'x', 'z' + 1), 0);
  const uint32_t other[] = {'e', 'y'};
  // The second operand is the range from 'e' up to but not including 'y'. Overlaps cancel: e-f and
  // x drop out, while g-w is covered only by the operand and comes in.
  ASSERT_EQ(char_set_apply(&h.cs, other, 2, char_set_op::exclusive_or), 0);
  EXPECT_EQ(std::vector<uint32_t>(h.cs.points, h.cs.points + h.cs.len),
            (std::vector<uint32_t>{'a', 'e', 'g', 'x', 'y', 'z' + 1}));
  // Inverting shifts the roles of starts and ends, by putting 0 in front and the infinity marker
  // at the end.
  ASSERT_EQ(char_set_invert(&h.cs), 0);
  EXPECT_EQ(std::vector<uint32_t>(h.cs.points, h.cs.points + h.cs.len),
            (std::vector<uint32_t>{0, 'a', 'e', 'g', 'x', 'y', 'z' + 1, char_set_infinity}));
  const uint32_t touching[] = {'a', 'e', 'g', 'x'};
  // The added ranges exactly fill the gaps below 'y', and ranges that merely touch must merge into
  // a single one from 0 to 'y'.
  ASSERT_EQ(char_set_apply(&h.cs, touching, 4, char_set_op::set_union), 0);
  EXPECT_EQ(std::vector<uint32_t>(h.cs.points, h.cs.points + h.cs.len),
            (std::vector<uint32_t>{0, 'y', 'z' + 1, char_set_infinity}));
  // Both operand ranges lie within 0 to 'y', so the intersection returns them unchanged.
  ASSERT_EQ(char_set_apply(&h.cs, touching, 4, char_set_op::intersection), 0);
  EXPECT_EQ(std::vector<uint32_t>(h.cs.points, h.cs.points + h.cs.len), (std::vector<uint32_t>{'a', 'e', 'g', 'x'}));
}

}  // namespace
