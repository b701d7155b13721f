/*
 * Drives the atom table of a live engine: names, symbols and small indexes go in, and the tests
 * read back numbers, texts, kinds and reference counts. A name below 2^31 that spells a canonical
 * index becomes an integer atom, while other new names take a counted slot. For that reason tests
 * that watch rt->atom_count record it first and compare against it after giving their references
 * back. Tables hold the expected results for built-in atoms, indexes and number texts, and the
 * remaining tests follow one atom or symbol through its life.
 */
#include "jsengine/runtime/atom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

// Converting to std::string copies the text before the local buffer goes away. The buffer leaves
// room for 63 bytes and a terminator, so compare only short names through this helper.
std::string atom_text(JSRuntime* rt, atom a) {
  char buffer[64];
  return atom_to_cstring(rt, buffer, sizeof buffer, a);
}

using atom_test = engine_test;

// These numbers are written out by hand rather than taken from VJS_BUILTIN_ATOMS, so a reordered
// list fails here even when the runtime and the macro still agree. The kind is needed as well as
// the text: atoms 126 and 215 both read "<brand>", but one is a string and the other a private
// symbol.
struct builtin_anchor {
  atom number;
  const char* text;
  atom_kind_result kind;
};

// Fixed points the compiler and the bytecode image rely on.
const builtin_anchor anchors[] = {
    {1, "null", atom_kind_result::string},
    {46, "protected", atom_kind_result::string},
    {50, "await", atom_kind_result::string},
    {51, "", atom_kind_result::string},
    {52, "length", atom_kind_result::string},
    {84, "caller", atom_kind_result::string},
    {126, "<brand>", atom_kind_result::string},
    {153, "Object", atom_kind_result::string},
    {214, "InternalError", atom_kind_result::string},
    {215, "<brand>", atom_kind_result::private_symbol},
    {216, "Symbol.toPrimitive", atom_kind_result::symbol},
    {217, "Symbol.iterator", atom_kind_result::symbol},
    {230, "Symbol.tag", atom_kind_result::symbol},
};

TEST_F(atom_test, built_in_atoms_follow_the_frozen_list) {
  const char* texts[] = {
#define VJS_ATOM_TEXT(id, text, kind) text,
      VJS_BUILTIN_ATOMS(VJS_ATOM_TEXT)
#undef VJS_ATOM_TEXT
  };
  // Stops the test before the loop could read past a shorter array. Atom numbers start at 1, so
  // atom a is found at texts[a - 1].
  ASSERT_EQ(sizeof texts / sizeof texts[0], 230u);
  for (atom a = 1; a <= 230; a++) EXPECT_EQ(atom_text(rt, a), texts[a - 1]) << "atom " << a;
  for (const auto& anchor : anchors) {
    SCOPED_TRACE(anchor.number);
    EXPECT_EQ(atom_text(rt, anchor.number), anchor.text);
    EXPECT_EQ(atom_kind(ctx, anchor.number), anchor.kind);
  }
  EXPECT_EQ(atom_symbol_iterator, 217u);
  EXPECT_EQ(atom_empty_string, 51u);
}

TEST_F(atom_test, interning_a_built_in_name_adds_nothing) {
  const int count = rt->atom_count;
  EXPECT_EQ(atom_from_cstring(ctx, "length"), atom_length);
  EXPECT_EQ(new_atom_chars(rt, "length", 6, atom_type_string), atom_length);
  // The lookup must reach the same built-in atom as the two interning calls, and none of the three
  // may change the count.
  EXPECT_EQ(lookup_atom_chars(rt, "length", 6), atom_length);
  EXPECT_EQ(rt->atom_count, count);
  // "<brand>" interns as the string atom, never the private symbol.
  EXPECT_EQ(atom_from_cstring(ctx, "<brand>"), atom_brand_name);
}

// The two flags part between 2^31 and 2^32 - 2: "2147483648" is a valid array index but too large
// for an integer atom. "4294967295" is neither, because array indexes end one below it, and "01"
// fails both since the canonical text of 1 is "1".
struct index_case {
  const char* text;
  bool integer_atom;
  bool array_index;
};

const index_case index_cases[] = {
    {"0", true, true},
    {"7", true, true},
    {"2147483647", true, true},
    {"2147483648", false, true},
    {"4294967294", false, true},
    {"4294967295", false, false},
    {"01", false, false},
    {"-1", false, false},
    {"1.5", false, false},
    {"", false, false},
};

TEST_F(atom_test, canonical_indexes_below_2_31_are_integer_atoms) {
  for (const auto& c : index_cases) {
    SCOPED_TRACE(c.text);
    const atom a = atom_from_cstring(ctx, c.text);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(atom_is_int(a), c.integer_atom);
    uint32_t index = 0;
    EXPECT_EQ(atom_is_array_index(a, ctx, &index), c.array_index);
    if (c.array_index) {
      // Only array index rows reach std::stoul, which would throw on the empty text and accept
      // "01" as 1.
      EXPECT_EQ(index, std::stoul(c.text));
    }
    EXPECT_EQ(atom_text(rt, a), c.text);
    script_value v = atom_to_string(ctx, a);
    EXPECT_EQ(text(v), c.text);
    release_value(ctx, v);
    release_atom(ctx, a);
  }
  // 5 fits in an integer atom, which needs no release here. 3000000000 is above 2^31 and -12 is
  // negative, so both are released like any named atom.
  EXPECT_EQ(atom_from_uint32(ctx, 5), atom_from_index(5));
  const atom big = atom_from_uint32(ctx, 3000000000u);
  EXPECT_EQ(atom_text(rt, big), "3000000000");
  release_atom(ctx, big);
  const atom negative = atom_from_int64(ctx, -12);
  EXPECT_EQ(atom_text(rt, negative), "-12");
  release_atom(ctx, negative);
  EXPECT_EQ(atom_text(rt, 0), "<null>");
}

TEST_F(atom_test, a_string_from_an_atom_shares_its_record) {
  const atom a = atom_from_cstring(ctx, "sharedName");
  script_value v = atom_to_string(ctx, a);
  // The string value is the atom's own record, so both kinds of reference share one count.
  // Interning gives 1, atom_to_string makes it 2 and retain_value 3; atom_from_string_value swaps
  // a value reference for an atom reference, and the two releases leave the 1 checked below.
  EXPECT_EQ(value_string(v), atom_record(rt, a));
  retain_value(v);
  EXPECT_EQ(atom_from_string_value(ctx, value_string(v)), a);  // consumes one reference
  release_atom(ctx, a);  // the second interning's reference
  release_atom(ctx, a);
  EXPECT_EQ(value_ref_count(v), 1);
  release_value(ctx, v);  // last one: the atom goes
}

TEST_F(atom_test, counted_atoms_free_their_slot_for_reuse) {
  const int count = rt->atom_count;
  const atom a = atom_from_cstring(ctx, "temporaryName");
  EXPECT_GT(a, last_builtin_atom);
  EXPECT_EQ(rt->atom_count, count + 1);
  EXPECT_EQ(retain_atom(ctx, a), a);
  release_atom(ctx, a);
  // One reference is left from the pair made by interning and retain_atom, so the slot must still
  // be in use.
  EXPECT_EQ(rt->atom_count, count + 1);
  release_atom(ctx, a);
  EXPECT_EQ(rt->atom_count, count);
  // A lookup that finds nothing returns 0 and does not create the name.
  EXPECT_EQ(lookup_atom_chars(rt, "temporaryName", 13), 0u);
  const atom b = atom_from_cstring(ctx, "anotherName");
  EXPECT_EQ(b, a);  // the freed slot is first in the free list
  release_atom(ctx, b);
}

TEST_F(atom_test, the_hash_grows_and_every_name_is_found_again) {
  const int count = rt->atom_count;
  std::vector<atom> atoms;
  for (int i = 0; i < 2000; i++) {
    atoms.push_back(atom_from_cstring(ctx, ("name" + std::to_string(i)).c_str()));
  }
  // 2000 names must push the table past 256 buckets, so the lookups below run against entries that
  // were moved by a rehash.
  EXPECT_GT(rt->atom_hash_size, 256);
  for (int i = 0; i < 2000; i++) {
    const std::string name = "name" + std::to_string(i);
    const atom found = lookup_atom_chars(rt, name.data(), name.size());
    EXPECT_EQ(found, atoms[i]);
    // A successful lookup hands out its own reference. Without this release the final loop would
    // leave every name alive and the count would not return to its start.
    release_atom(ctx, found);
  }
  for (atom a : atoms) release_atom(ctx, a);
  EXPECT_EQ(rt->atom_count, count);
}

TEST_F(atom_test, symbols_are_not_interned) {
  script_value s1 = new_symbol(ctx, value_string(string_from_cstring(ctx, "desc")), atom_type_symbol);
  script_value s2 = new_symbol(ctx, value_string(string_from_cstring(ctx, "desc")), atom_type_symbol);
  ASSERT_TRUE(value_is_symbol(s1));
  EXPECT_NE(value_ptr(s1), value_ptr(s2));
  // atom_index_of adds no reference: at the end of this test a single release_value for each
  // symbol is enough to free it.
  const atom a1 = atom_index_of(rt, value_string(s1));
  EXPECT_EQ(atom_kind(ctx, a1), atom_kind_result::symbol);
  script_value description = atom_to_string(ctx, a1);
  EXPECT_EQ(text(description), "desc");
  release_value(ctx, description);

  script_value anonymous = new_symbol(ctx, nullptr, atom_type_symbol);
  script_value empty = atom_to_string(ctx, atom_index_of(rt, value_string(anonymous)));
  EXPECT_TRUE(is_empty_string(empty));
  release_value(ctx, empty);

  // A private symbol made from the name "length" shows the same text but gets a number of its own.
  script_value secret = new_private_symbol(ctx, atom_length);
  const atom secret_atom = atom_index_of(rt, value_string(secret));
  EXPECT_EQ(atom_kind(ctx, secret_atom), atom_kind_result::private_symbol);
  EXPECT_EQ(atom_text(rt, secret_atom), "length");
  EXPECT_NE(secret_atom, atom_length);

  // Taken while all four symbols are alive, so releasing them must lower the count by exactly 4.
  const int count = rt->atom_count;
  for (script_value v : {s1, s2, anonymous, secret}) release_value(ctx, v);
  EXPECT_EQ(rt->atom_count, count - 4);
}

TEST_F(atom_test, global_symbols_intern_apart_from_strings) {
  const atom text_atom = atom_from_cstring(ctx, "registryKey");
  const atom symbol_atom = new_atom_chars(rt, "registryKey", 11, atom_type_global_symbol);
  EXPECT_NE(text_atom, symbol_atom);
  EXPECT_EQ(atom_kind(ctx, symbol_atom), atom_kind_result::symbol);
  // The atom type is part of the identity: asking again with the same type finds the same atom and
  // adds a reference, hence two releases for symbol_atom and one for text_atom.
  EXPECT_EQ(new_atom_chars(rt, "registryKey", 11, atom_type_global_symbol), symbol_atom);
  release_atom(ctx, symbol_atom);
  release_atom(ctx, symbol_atom);
  release_atom(ctx, text_atom);
}

TEST_F(atom_test, cstring_of_a_long_non_ascii_name_stays_in_its_buffer) {
  std::u16string name(100, u'\u00E9');  // 100 two-byte characters in UTF-8
  script_value v = string_from_utf16(ctx, reinterpret_cast<const uint16_t*>(name.data()), name.size());
  // This call consumes v, so only the atom is released at the end.
  const atom a = atom_from_string_value(ctx, value_string(v));
  char guarded[80];
  std::memset(guarded, 'x', sizeof guarded);
  // The name needs 200 bytes but the limit passed is 64, less than the real array. With one byte
  // kept for the terminator, 31 whole characters fit in 62 bytes, and the 16 bytes past the limit
  // must keep their 'x'.
  const char* s = atom_to_cstring(rt, guarded, 64, a);
  EXPECT_EQ(s, guarded);
  EXPECT_LT(std::strlen(s), 64u);
  EXPECT_EQ(std::strlen(s) % 2, 0u);  // whole characters only
  for (size_t i = 64; i < sizeof guarded; i++) EXPECT_EQ(guarded[i], 'x');
  release_atom(ctx, a);
}

TEST_F(atom_test, utf8_names_never_match_latin1_bytes) {
  // The 8-bit atom holding the characters U+00C3 U+00A9 ...
  const char latin1[] = {'\xC3', '\xA9'};
  const atom mojibake = new_atom_chars(rt, latin1, 2, atom_type_string);
  // ... is not the name "é" given in UTF-8 by the same two bytes.
  const atom accented = atom_from_chars(ctx, "\xC3\xA9", 2);
  EXPECT_NE(accented, mojibake);
  script_value v = atom_to_string(ctx, accented);
  // Decoding turns the two UTF-8 bytes into the single unit 0xE9, whereas new_atom_chars took the
  // same bytes as two separate characters.
  EXPECT_EQ(value_string(v)->length, 1u);
  EXPECT_EQ(string_unit_at(value_string(v), 0), 0xE9u);
  release_value(ctx, v);
  release_atom(ctx, accented);
  release_atom(ctx, mojibake);
}

TEST_F(atom_test, suffix_and_allocated_text) {
  const atom a = atom_with_suffix(ctx, atom_length, "_suffix");
  EXPECT_EQ(atom_text(rt, a), "length_suffix");
  const char* s = atom_to_cstring_alloc(ctx, a);
  EXPECT_STREQ(s, "length_suffix");
  release_cstring(ctx, s);
  release_atom(ctx, a);
  // "12" followed by "3" spells the index 123, so the result is an integer atom and not a new
  // string atom.
  const atom index = atom_with_suffix(ctx, atom_from_index(12), "3");
  EXPECT_EQ(index, atom_from_index(123));
}

// A text is numeric only if printing its number gives the same text back: "1e3" would print as
// "1000" and "1.50" as "1.5", so both fail. "-0" is accepted as a special case although negative
// zero prints as "0". The value is ignored when numeric is false.
struct numeric_case {
  const char* text;
  bool numeric;
  double value;
};

const numeric_case numeric_cases[] = {
    {"1000", true, 1000},      {"-0", true, -0.0},       {"1.5", true, 1.5},     {"Infinity", true, INFINITY},
    {"-Infinity", true, -INFINITY}, {"-7", true, -7},  {"1e3", false, 0},      {"1.50", false, 0},
    {"NaN", true, NAN},        {"abc", false, 0},        {"-", false, 0},        {"0x10", false, 0},
    {"1e+21", true, 1e21},     {"4294967295", true, 4294967295.0},
};

TEST_F(atom_test, numeric_index_is_the_canonical_number_text) {
  for (const auto& c : numeric_cases) {
    SCOPED_TRACE(c.text);
    const atom a = atom_from_cstring(ctx, c.text);
    const script_value v = atom_numeric_index(ctx, a);
    ASSERT_FALSE(value_is_exception(v));
    EXPECT_EQ(!value_is_undefined(v), c.numeric);
    EXPECT_EQ(atom_is_numeric_index(ctx, a), c.numeric ? 1 : 0);
    if (c.numeric) {
      // The result may be stored as an integer or as a double, so both forms are read into one
      // type before comparing.
      const double d = value_is_int(v) ? value_to_int32(v) : value_to_float64(v);
      if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(d));
      } else {
        EXPECT_EQ(d, c.value);
        // -0.0 == 0.0 holds, so only the sign bit can show that "-0" kept its sign.
        EXPECT_EQ(std::signbit(d), std::signbit(c.value));
      }
    }
    release_atom(ctx, a);
  }
  script_value sym = new_symbol(ctx, nullptr, atom_type_symbol);
  EXPECT_TRUE(value_is_undefined(atom_numeric_index(ctx, atom_index_of(rt, value_string(sym)))));
  release_value(ctx, sym);
}

}  // namespace
