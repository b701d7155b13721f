/*
 * Checks the reference-counted narrow and wide strings: when copies share a block, when a change
 * gives a string its own block, and how capacity grows. Block addresses and reference counts are
 * read directly, because comparing text cannot tell sharing from copying. Further tests cover
 * conversion, comparison, hashing, wildcard matching and a holder that hands out references taken
 * in batches.
 */
#include "tool/string.h"

#include <gtest/gtest.h>

#include <string>

#include "tool/array.h"
#include "tool/utf8.h"

using tool::string;
using tool::ustring;

namespace {
// Takes the string by reference, so that reading the count does not add a sharer.
int32_t refs(const ustring& s) { return s.data_block()->refcount.load(); }
}  // namespace

TEST(ustring, copies_share_one_block) {
  ustring a(u"hello");
  ustring b(a);
  EXPECT_EQ(a.data_block(), b.data_block());
  EXPECT_EQ(refs(a), 2);
  b = a;  // the same block: no count changes
  ustring& self = a;
  a = self;
  EXPECT_EQ(refs(a), 2);
  // The move hands over b's reference, so the count stays at 2, now for a and moved, and b falls
  // back to the shared empty block.
  ustring moved(std::move(b));
  EXPECT_EQ(refs(a), 2);
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.data_block(), ustring::empty_block());
  // Moving a string onto itself must keep the text; emptying the source after the transfer would
  // lose it.
  moved.move_assign(moved);
  EXPECT_EQ(moved, u"hello");
}

TEST(ustring, empty_strings_share_the_empty_block) {
  ustring a, b(static_cast<const char16_t*>(nullptr)), c(u"");
  EXPECT_EQ(a.data_block(), b.data_block());
  EXPECT_EQ(a.data_block(), c.data_block());
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(a.c_str()[0], 0);
  EXPECT_TRUE(a.chars().empty());
  EXPECT_EQ(a.hash(), 0u);
}

TEST(ustring, set_length_zero_on_shared_leaves_other_sharer) {
  ustring a(u"shared");
  ustring b(a);
  // Length 0 makes b let go of the shared block instead of writing into it, which leaves a as the
  // only holder. The result is false although b did become empty, so false alone does not mean
  // that the call had no effect.
  EXPECT_FALSE(b.set_length(0, true));
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(a, u"shared");
  EXPECT_EQ(refs(a), 1);
}

TEST(ustring, growth_capacity) {
  ustring s;
  ASSERT_TRUE(s.set_length(11, false));  // from empty: exact
  EXPECT_EQ(s.data_block()->capacity, 11);
  ustring t;
  ASSERT_TRUE(t.set_length(10, false));
  ASSERT_TRUE(t.set_length(11, true));  // unshared, capacity 10 -> 16
  EXPECT_EQ(t.data_block()->capacity, 16);
  // The text is ended at its length, 11, whatever the larger capacity.
  EXPECT_EQ(t.c_str()[11], 0);
}

TEST(ustring, set_from_own_characters) {
  ustring unshared(u"abcdef");
  // Source and target overlap in one block: units 2 to 4 move down to 0 to 2, so the copy has to
  // cope with overlap.
  unshared.set(unshared.c_str() + 2, 3);
  EXPECT_EQ(unshared, u"cde");

  ustring a(u"abcdef");
  ustring keep(a);
  // Here the block is shared, so a must move to another one while its source still lies in the old
  // one, and keep must not see the change.
  a.set(a.c_str() + 1, 2);
  EXPECT_EQ(a, u"bc");
  EXPECT_EQ(keep, u"abcdef");
}

TEST(ustring, append_grows_and_copies_on_write) {
  ustring a(u"ab");
  ustring b(a);
  a.append(u"cd", 2);
  EXPECT_EQ(a, u"abcd");
  EXPECT_EQ(b, u"ab");
  std::u16string ref;
  ustring s;
  // 200 single appends pass the capacity many times; the standard string, built alongside, gives
  // the expected text.
  for (int i = 0; i < 200; ++i) {
    char16_t c = char16_t('a' + i % 26);
    s += c;
    ref += c;
  }
  EXPECT_EQ(s.chars(), tool::wchars(ref));
  // Appending a string's own text to itself survives the reallocation.
  ustring self(u"xyz");
  self.append(self.chars());
  self.append(self.chars());
  EXPECT_EQ(self, u"xyzxyzxyzxyz");
}

TEST(ustring, make_unique_and_replace_char) {
  ustring a(u"a-b-c");
  ustring b(a);
  EXPECT_EQ(b.replace_char(u'-', u'+'), 2);
  EXPECT_EQ(b, u"a+b+c");
  EXPECT_EQ(a, u"a-b-c");
  // b left the block when its characters were replaced, so a is already the only holder.
  EXPECT_TRUE(a.make_unique());
  EXPECT_EQ(refs(a), 1);
}

TEST(ustring, equality_hash_and_concatenation) {
  ustring a(u"same"), b(u"same"), c(u"other");
  EXPECT_TRUE(a.equals(b));
  EXPECT_FALSE(a.equals(c));
  EXPECT_EQ(a.hash(), b.hash());
  // Holds for these two texts; different texts may in general share a hash, so equality cannot
  // rest on it.
  EXPECT_NE(a.hash(), c.hash());
  // PJW hash of "a" is the character code.
  EXPECT_EQ(ustring(u"a").hash(), 97u);

  ustring empty;
  // When one side is empty, the sum is the other string's own block with one more reference, and
  // no characters are copied. The line after the next checks the same for an empty left side.
  ustring joined = a + empty;
  EXPECT_EQ(joined.data_block(), a.data_block());
  EXPECT_EQ((tool::wchars() + a).data_block(), a.data_block());
  EXPECT_EQ(a + c, u"sameother");
  EXPECT_EQ(tool::wchars(u"pre-") + a, u"pre-same");
}

TEST(ustring, assign_if_not_empty) {
  ustring a(u"keep");
  a.assign_if_not_empty(ustring());
  EXPECT_EQ(a, u"keep");
  a.assign_if_not_empty(ustring(u"new"));
  EXPECT_EQ(a, u"new");
}

TEST(string, narrow_and_wide_conversions) {
  // The last two bytes are the UTF-8 form of U+00E9, so five bytes become four wide units, and
  // converting back gives the same five bytes.
  string n("caf\xC3\xA9");
  ustring w(n);
  EXPECT_EQ(w, u"caf\u00E9");
  EXPECT_EQ(string(w), n);
  EXPECT_EQ(ustring("plain"), u"plain");
  EXPECT_EQ(string(u"wide"), "wide");
  ustring ansi;
  ansi.assign_ansi("\xC3\xA9t\xC3\xA9", 5);
  EXPECT_EQ(ansi, u"\u00E9t\u00E9");
}

TEST(str, length_and_compare) {
  EXPECT_EQ(tool::str_length(u"abc"), 3);
  EXPECT_EQ(tool::str_length(nullptr), 0);
  EXPECT_EQ(tool::str_compare(u"abc", u"abc"), 0);
  EXPECT_EQ(tool::str_compare(u"abd", u"abc"), 1);
  // A text that is a prefix of another sorts before it.
  EXPECT_LT(tool::str_compare(u"ab", u"abc"), 0);
}

struct match_case {
  const char* text;
  const char* pattern;
  bool match;
};
// '?' takes exactly one character, '#' a digit and '*' any run, even an empty one. A '-' first in
// a set is literal, a backslash lets a set hold ']', and "[]" matches just those two characters.
// "*sip*" on "mississippi" needs a retry: the "si" at index 3 is followed by 's', so the match has
// to start again and succeeds at index 6.
const match_case match_cases[] = {
    {"abbc", "a*c", true},     {"ac", "a?c", false},     {"x5", "x#", true},      {"xa", "x#", false},
    {"dz", "[^a-c]z", true},   {"bz", "[^a-c]z", false}, {"abc", "abc*", true},   {"", "*", true},
    {"", "", true},            {"a", "", false},         {"abcbd", "a*b?", true}, {"-", "[-a]", true},
    {"[", "[]", false},        {"[]", "[]", true},       {"]", "[\\]]", true},    {"aXb", "a[A-Z]b", true},
    {"mississippi", "*sip*", true}, {"abc", "a*d", false},
};

TEST(match, wildcard_table) {
  for (const auto& c : match_cases) {
    SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
    // The free function answers 0 for a match, as a comparison does, while the member function
    // answers true.
    EXPECT_EQ(tool::match(tool::chars::from_cstr(c.text), tool::chars::from_cstr(c.pattern)) == 0, c.match);
    EXPECT_EQ(ustring(c.text).match(ustring(c.pattern)), c.match);
  }
}

namespace {

int32_t count_of(const string& s) { return s.data_block()->refcount.load(); }

TEST(batched_copies, copies_share_the_block_and_give_back_unused_references) {
  string url("http://a/x.css");
  string other("http://a/y.css");
  {
    tool::batched_copies<string> copies;
    string a = copies.copy_of(url);
    string b = copies.copy_of(url);
    EXPECT_EQ(a.data_block(), url.data_block());
    EXPECT_EQ(b.data_block(), url.data_block());
    // A change of source gives the first block's spare references back.
    string c = copies.copy_of(other);
    // The three holders are url, a and b. A higher count would mean that references taken in
    // advance for url were still held after the switch to other.
    EXPECT_EQ(count_of(url), 3);
    EXPECT_EQ(c, other);
    // Past one batch the holder takes another.
    tool::array<string> many;
    // Together with c the holder hands out 2 * batch + 4 references to one block, which takes at
    // least three batches.
    for (int i = 0; i < 2 * tool::batched_copies<string>::batch + 3; ++i) many.push(copies.copy_of(other));
    EXPECT_EQ(many.length(), 2 * tool::batched_copies<string>::batch + 3);
    // Copy-on-write still sees the block as shared.
    b += '?';
    EXPECT_EQ(url, string("http://a/x.css"));
  }
  // The copies and the holder are gone here, so a count of 1 shows that every reference taken in
  // advance was either handed out and released or given back, and none twice.
  EXPECT_EQ(count_of(url), 1);
  EXPECT_EQ(count_of(other), 1);
  // The last holder of a block may be the batch: it frees it.
  tool::batched_copies<string> copies;
  { string gone = copies.copy_of(string("temporary text")); }
  string empty;
  EXPECT_TRUE(copies.copy_of(empty).is_empty());
}

}  // namespace
