/*
 * Tests how strings are stored, converted, built, joined and compared. A string holds 8-bit units
 * or, with is_wide set, 16-bit ones, and many cases check the width along with the content. One
 * record can serve as a string value, as C text and as an atom, which is why record pointers and
 * reference counts are compared. concat_values() and put_value_free() take over the references
 * passed to them; other values are released by hand.
 */
#include "jsengine/runtime/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/string_builder.h"
#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

using string_test = engine_test;

// Reads through unit_at(), so one expected list serves both widths. Surrogate pairs stay two
// entries: U+1F600 gives 0xD83D, 0xDE00.
std::vector<uint32_t> units(script_value v) {
  std::vector<uint32_t> out;
  const JSString* p = value_string(v);
  for (uint32_t i = 0; i < p->length; i++) out.push_back(p->unit_at(i));
  return out;
}

struct utf8_case {
  const char* name;
  std::string bytes;
  std::vector<uint32_t> units;
  // True once a unit exceeds 0xFF: 0xE9 stays narrow, while the replacement 0xFFFD forces 16 bits.
  bool wide;
};

// Malformed input turns into a single U+FFFD, and the continuation bytes after it are skipped: 80
// 80 41 gives 0xFFFD, 'A'. Literals such as "\x80" "A" are split because 'A' is a hex digit and
// would be read as part of the escape.
const utf8_case utf8_cases[] = {
    {"ascii", "plain", {'p', 'l', 'a', 'i', 'n'}, false},
    {"latin-1 letter stays 8-bit", "caf\xC3\xA9", {'c', 'a', 'f', 0xE9}, false},
    {"lone continuation byte", "\x80" "A", {0xFFFD, 'A'}, true},
    {"continuation bytes after the failure", "\x80\x80" "A", {0xFFFD, 'A'}, true},
    {"lead without continuation", "\xC0" "A", {0xFFFD, 'A'}, true},
    {"overlong NUL", std::string("\xC0\x80", 2), {0xFFFD}, true},
    {"truncated sequence", "\xE2\x82", {0xFFFD}, true},
    {"above U+10FFFF", "\xF4\x90\x80\x80" "z", {0xFFFD, 'z'}, true},
    {"surrogate passes as a unit", "\xED\xA0\x80", {0xD800}, true},
    {"astral code point", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, true},
    {"euro sign", "x\xE2\x82\xAC", {'x', 0x20AC}, true},
};

TEST_F(string_test, utf8_decoding_with_resynchronisation) {
  for (const auto& c : utf8_cases) {
    SCOPED_TRACE(c.name);
    script_value v = string_from_utf8(ctx, c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(value_is_string(v));
    EXPECT_EQ(units(v), c.units);
    EXPECT_EQ(value_string(v)->is_wide, c.wide);
    release_value(ctx, v);
  }
}

TEST_F(string_test, utf8_encoding_joins_or_separates_surrogates) {
  script_value v = string_from_cstring(ctx, "\xF0\x9F\x98\x80");
  size_t length = 0;
  const char* joined = value_to_cstring(ctx, &length, v);
  EXPECT_EQ(std::string(joined, length), "\xF0\x9F\x98\x80");
  release_cstring(ctx, joined);
  // By default a pair is joined into one four-byte sequence. Here the halves are encoded alone,
  // three bytes each: 0xD83D gives ED A0 BD and 0xDE00 gives ED B8 80.
  const char* separate = value_to_cstring(ctx, &length, v, surrogates::separate);
  EXPECT_EQ(std::string(separate, length), "\xED\xA0\xBD\xED\xB8\x80");
  release_cstring(ctx, separate);
  release_value(ctx, v);

  // The trailing half comes first, so the two do not form a pair and are encoded singly even in
  // the default mode.
  const uint16_t lone[] = {'a', 0xDC00, 0xD800};
  v = string_from_utf16(ctx, lone, 3);
  EXPECT_EQ(text(v), "a\xED\xB0\x80\xED\xA0\x80");
  release_value(ctx, v);

  const uint8_t latin1[] = {'n', 0xE9};
  v = string_from_latin1(ctx, latin1, 2);
  EXPECT_EQ(text(v), "n\xC3\xA9");
  release_value(ctx, v);
}

TEST_F(string_test, ascii_text_is_handed_out_without_a_copy) {
  script_value v = string_from_cstring(ctx, "no copy");
  const uint64_t before = blocks();
  size_t length = 0;
  const char* s = value_to_cstring(ctx, &length, v);
  // ASCII bytes are already valid UTF-8, so the pointer leads straight into the record. It stays
  // valid through the extra reference, which release_cstring() gives back.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(s), value_string(v)->chars8());
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(blocks(), before);
  EXPECT_EQ(value_ref_count(v), 2);  // the text keeps the record
  release_cstring(ctx, s);
  EXPECT_EQ(value_ref_count(v), 1);
  release_value(ctx, v);
  // Null, which value_to_cstring() returns on failure, is accepted here.
  release_cstring(ctx, nullptr);
}

struct to_string_case {
  const char* name;
  script_value v;
  const char* text;
};

TEST_F(string_test, non_strings_convert_with_to_string) {
  // The number rows sit at the edges of exponent form: 1e20 is written out with 21 digits while
  // 1e21 is not, and 0.000001 stays decimal while 1e-7 does not.
  const to_string_case cases[] = {
      {"int", value_from_int32(-42), "-42"},
      {"true", value_true, "true"},
      {"null", value_null, "null"},
      {"undefined", value_undefined, "undefined"},
      {"minus zero", value_from_float64(-0.0), "0"},
      {"fraction", value_from_float64(0.1), "0.1"},
      {"large", value_from_float64(1e21), "1e+21"},
      {"just below exponent form", value_from_float64(1e20), "100000000000000000000"},
      {"small", value_from_float64(1e-7), "1e-7"},
      {"small decimal", value_from_float64(0.000001), "0.000001"},
      {"mixed", value_from_float64(-123.456), "-123.456"},
      {"NaN", value_nan, "NaN"},
      {"infinity", value_from_float64(-INFINITY), "-Infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.v), c.text);
  }
  script_value symbol = new_symbol(ctx, nullptr, atom_type_symbol);
  // Starts at a nonzero value to show that failure sets the length to 0.
  size_t length = 99;
  EXPECT_EQ(value_to_cstring(ctx, &length, symbol), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(take_exception_text(), "cannot convert symbol to string");
  release_value(ctx, symbol);
}

TEST_F(string_test, empty_strings_share_the_empty_atom) {
  script_value a = string_from_latin1(ctx, "", 0);
  EXPECT_EQ(value_string(a), atom_record(rt, atom_empty_string));
  string_builder b;
  ASSERT_EQ(string_builder::init(ctx, &b, 8, false), 0);
  script_value c = b.finish();
  // Both values point to the same record, so they are equal, yet each holds a reference of its own
  // to release.
  EXPECT_EQ(c, a);
  release_value(ctx, a);
  release_value(ctx, c);
}

TEST_F(string_test, builder_widens_only_for_units_above_255) {
  string_builder b;
  // Room for one unit only, so the seven units that follow make the buffer grow.
  ASSERT_EQ(string_builder::init(ctx, &b, 1, false), 0);
  EXPECT_EQ(b.put_cstring("abc"), 0);
  // 0xFF is the largest unit that still fits in 8 bits.
  EXPECT_EQ(b.put_unit(0xFF), 0);
  EXPECT_EQ(b.put_repeat('-', 3), 0);
  EXPECT_FALSE(b.is_wide());
  script_value narrow = b.finish();
  EXPECT_EQ(text(narrow), "abc\xC3\xBF---");
  EXPECT_FALSE(value_string(narrow)->is_wide);

  ASSERT_EQ(string_builder::init(ctx, &b, 4, false), 0);
  EXPECT_EQ(b.put_cstring("ab"), 0);
  EXPECT_EQ(b.put_unit(0x3A9), 0);  // omega
  EXPECT_TRUE(b.is_wide());
  EXPECT_EQ(b.put_code_point(0x1F600), 0);
  // put_value() leaves the caller's reference alone, so `narrow` can be used again below;
  // put_value_free() takes its argument over.
  EXPECT_EQ(b.put_value(narrow), 0);
  EXPECT_EQ(b.put_value_free(value_from_int32(7)), 0);
  const uint16_t more[] = {'x', 'y'};
  EXPECT_EQ(b.put_utf16(more, 2), 0);
  // The end is exclusive: units 1 and 2 of the narrow string are "bc". A start beyond the end, as
  // in the next call, adds nothing.
  EXPECT_EQ(b.put_substring(value_string(narrow), 1, 3), 0);
  EXPECT_EQ(b.put_substring(value_string(narrow), 3, 1), 0);  // empty range
  script_value wide = b.finish();
  EXPECT_TRUE(value_string(wide)->is_wide);
  EXPECT_EQ(text(wide), "ab\xCE\xA9\xF0\x9F\x98\x80" "abc\xC3\xBF---7xybc");
  release_value(ctx, narrow);
  release_value(ctx, wide);

  ASSERT_EQ(string_builder::init(ctx, &b, 2, false), 0);
  const uint16_t latin[] = {'o', 0xE8};
  EXPECT_EQ(b.put_utf16(latin, 2), 0);  // 8-bit units stay 8-bit
  EXPECT_FALSE(b.is_wide());
  b.discard();
}

TEST_F(string_test, a_failed_builder_stays_failed) {
  string_builder b;
  ASSERT_EQ(string_builder::init(ctx, &b, 4, false), 0);
  static const uint8_t some[8] = {};
  // The array has only 8 bytes, so the length must be refused before anything is copied.
  EXPECT_EQ(b.put_latin1(some, size_t{1} << 30), -1);  // refused before allocating
  EXPECT_TRUE(b.failed());
  EXPECT_EQ(take_exception_text(), "string too long");
  EXPECT_EQ(b.put_byte('a'), -1);
  script_value held = string_from_cstring(ctx, "released anyway");
  // The value is consumed even though the append fails, so `held` must not be released here.
  EXPECT_EQ(b.put_value_free(held), -1);
  EXPECT_TRUE(value_is_exception(b.finish()));

  ASSERT_EQ(string_builder::init(ctx, &b, 4, false), 0);
  // With the limit at what is already in use, growing past four units runs out of memory. The
  // limit is lifted right after, so that later allocations can succeed.
  set_memory_limit(rt, rt->allocation.byte_count);
  EXPECT_EQ(b.put_cstring("longer than four"), -1);
  set_memory_limit(rt, no_memory_limit);
  EXPECT_TRUE(value_is_exception(b.finish()));
  // Clears the pending exception without checking its text.
  take_exception_text();
}

TEST_F(string_test, substrings_narrow_latin1_ranges) {
  const uint16_t source[] = {'a', 0xE9, 0x3A9, 'z'};
  script_value wide = string_from_utf16(ctx, source, 4);
  // Units 0 and 1 both fit in 8 bits, so the copy is narrow although its source is wide; the range
  // from 1 to 3 includes 0x3A9 and stays wide.
  script_value head = substring(ctx, value_string(wide), 0, 2);
  EXPECT_FALSE(value_string(head)->is_wide);
  EXPECT_EQ(units(head), (std::vector<uint32_t>{'a', 0xE9}));
  script_value middle = substring(ctx, value_string(wide), 1, 3);
  EXPECT_TRUE(value_string(middle)->is_wide);
  script_value whole = substring(ctx, value_string(wide), 0, 4);
  // The full range returns the same record with one more reference, so `whole` and `wide` are both
  // released.
  EXPECT_EQ(whole, wide);
  script_value empty = substring(ctx, value_string(wide), 2, 2);
  EXPECT_TRUE(is_empty_string(empty));
  for (script_value v : {wide, head, middle, whole, empty}) release_value(ctx, v);
}

// An 8-bit string whose block has room for `room` more characters, as the
// allocator's slack would give it.
script_value string_with_room(JSRuntime* rt, const char* text, uint32_t room) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  JSString* p = alloc_string_block(rt, length + room, false);
  // The extra byte is the terminator, so the block needs space for it even when `room` is 0.
  std::memcpy(p->chars8(), text, length + 1);
  p->length = length;
  return string_value(p);
}

TEST_F(string_test, append_reuses_an_unshared_record_with_room) {
  script_value s = string_with_room(rt, "start", 8);
  JSString* record = value_string(s);
  // Both operands are consumed, so `s` has to be replaced by the result. The five new characters
  // fit into the eight spare ones.
  s = concat_values(ctx, s, string_from_cstring(ctx, "+more"));
  EXPECT_EQ(value_string(s), record);  // appended in place
  EXPECT_EQ(text(s), "start+more");

  // Three spare characters remain, enough for "!", so it is the second reference alone that forces
  // a new record.
  script_value shared = retain_value(s);
  script_value longer = concat_values(ctx, s, string_from_cstring(ctx, "!"));
  EXPECT_NE(value_string(longer), record);  // a shared record is never changed
  EXPECT_EQ(text(shared), "start+more");
  EXPECT_EQ(text(longer), "start+more!");
  release_value(ctx, shared);

  // No room left for this one: a new record.
  script_value full = string_with_room(rt, "full", 0);
  script_value grown = concat_values(ctx, full, string_from_cstring(ctx, "er"));
  EXPECT_EQ(text(grown), "fuller");
  release_value(ctx, grown);
  release_value(ctx, longer);
}

TEST_F(string_test, in_place_append_never_rewrites_an_interned_name) {
  // o[s] = 1 interns s: its own record becomes the atom. After delete o[s]
  // the string is the record's only holder, yet the record is still the atom.
  script_value s = string_with_room(rt, "propertyName", 8);
  // atom_from_string_value() consumes a reference; the extra retain keeps `s` usable.
  const atom a = atom_from_string_value(ctx, value_string(retain_value(s)));
  ASSERT_EQ(atom_record(rt, a), value_string(s));
  release_atom(ctx, a);
  ASSERT_EQ(value_ref_count(s), 1);

  // The record is unshared and has room, so only its being an atom prevents an in-place append.
  // Changing it would leave the atom table with a name that no longer matches the text it was
  // interned under.
  s = concat_values(ctx, s, string_from_cstring(ctx, "x"));  // s += "x"
  EXPECT_EQ(text(s), "propertyNamex");
  // The longer name interns to one atom, however it is reached.
  const atom from_value = atom_from_string_value(ctx, value_string(retain_value(s)));
  const atom from_text = atom_from_cstring(ctx, "propertyNamex");
  EXPECT_EQ(from_value, from_text);
  release_atom(ctx, from_value);
  release_atom(ctx, from_text);
  release_value(ctx, s);
}

TEST_F(string_test, concatenation_widths_and_limits) {
  const uint16_t omega = 0x3A9;
  script_value wide = string_from_utf16(ctx, &omega, 1);
  script_value joined = concat_values(ctx, string_from_cstring(ctx, "n="), value_from_int32(5));
  EXPECT_EQ(text(joined), "n=5");
  // One wide operand is enough to make the result wide. `joined` and `wide` are consumed here.
  script_value mixed = concat_values(ctx, joined, wide);
  EXPECT_TRUE(value_string(mixed)->is_wide);
  EXPECT_EQ(text(mixed), "n=5\xCE\xA9");
  release_value(ctx, mixed);

  // Headers only: the length check comes before any character is read.
  JSString huge[2] = {};
  // Together 0x40000000 units, the same 1 << 30 the builder refuses. These records have no
  // characters behind them, so they must be neither read nor released.
  huge[0].length = huge[1].length = 0x20000000;
  EXPECT_TRUE(value_is_exception(concat_strings(ctx, &huge[0], &huge[1])));
  EXPECT_EQ(take_exception_text(), "string too long");

  script_value wrapped = string_wrap(ctx, "<", value_from_float64(2.5), ">");
  EXPECT_EQ(text(wrapped), "<2.5>");
  release_value(ctx, wrapped);
}

TEST_F(string_test, comparison_and_code_points) {
  const uint16_t wide_abc[] = {'a', 'b', 'c'};
  script_value narrow = string_from_cstring(ctx, "abd");
  script_value wide = string_from_utf16(ctx, wide_abc, 3);
  script_value prefix = string_from_cstring(ctx, "ab");
  // The first differing unit decides, 'd' against 'c'. When one string is the start of the other,
  // the shorter sorts first; string_compare_prefix() looks at the first two units only.
  EXPECT_GT(string_compare(value_string(narrow), value_string(wide)), 0);
  EXPECT_LT(string_compare(value_string(prefix), value_string(wide)), 0);
  EXPECT_EQ(string_compare_prefix(value_string(prefix), value_string(wide), 2), 0);
  // Starting from seed 1, each unit does h = h * 263 + unit: 263 + 97 = 360, then 360 * 263 + 98 =
  // 94778.
  EXPECT_EQ(string_hash(value_string(prefix), 1), (1u * 263 + 'a') * 263 + 'b');
  for (script_value v : {narrow, wide, prefix}) release_value(ctx, v);

  const uint16_t pair[] = {0xD83D, 0xDE00, 0xD83D};
  script_value s = string_from_utf16(ctx, pair, 3);
  // Read and advanced by the call: the pair moves it from 0 to 2, the lone surrogate from 2 to 3.
  uint32_t position = 0;
  EXPECT_EQ(string_code_point_at(value_string(s), &position), 0x1F600u);
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(string_code_point_at(value_string(s), &position), 0xD83Du);  // lone at the end
  EXPECT_EQ(position, 3u);
  release_value(ctx, s);
}

TEST_F(string_test, identifier_characters) {
  for (uint32_t c : {uint32_t{'a'}, uint32_t{'Z'}, uint32_t{'$'}, uint32_t{'_'}, 0xE9u}) EXPECT_TRUE(is_id_start(c)) << c;
  // 0xD7 is the multiplication sign, a gap among the Latin-1 letters.
  for (uint32_t c : {uint32_t{'1'}, uint32_t{'-'}, uint32_t{' '}, 0xD7u}) EXPECT_FALSE(is_id_start(c)) << c;
  // The zero-width non-joiner and joiner, 0x200C and 0x200D, may continue an identifier, as digits
  // may.
  for (uint32_t c : {uint32_t{'1'}, uint32_t{'a'}, 0x200Cu, 0x200Du}) EXPECT_TRUE(is_id_continue(c)) << c;
  EXPECT_FALSE(is_id_continue('-'));
}

TEST_F(string_test, atom_strings_share_the_record) {
  script_value a = string_from_cstring_atom(ctx, "constructor");
  // The text is already interned, so the string is the atom's own record and the release drops
  // just this reference.
  EXPECT_EQ(value_string(a), atom_record(rt, atom_constructor));
  release_value(ctx, a);
}

}  // namespace
