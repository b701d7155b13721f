/*
 * Checks tool::array, tool::sort and the UTF-8 conversions that write into arrays. The array tests
 * look below the contents, at block capacity, at the places past the length and at the reference
 * counts of the elements, so a change in growth or copying shows up even where the values stay
 * right. Expected counts include the test's own handles as well as the array's.
 */
#include "tool/array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tool/resource.h"
#include "tool/string.h"
#include "tool/utf8.h"

namespace {

class item : public tool::resource {
 public:
  explicit item(int v = 0) : value(v) {}
  int value;
};
using item_handle = tool::handle<item>;

// A record whose empty value is not all zeros.
struct marked {
  int32_t a = 0;
  int32_t mark = int32_t(0x80000000);
};

}  // namespace

TEST(array, starts_null_and_grows_by_half) {
  tool::array<int32_t> a;
  EXPECT_EQ(a.data_block(), nullptr);
  EXPECT_EQ(a.length(), 0);
  EXPECT_TRUE(a.as_slice().empty());
  // The first push allocates 4 places. A full block then grows by half, rounded down: 4 to 6, 6 to
  // 9, 9 to 13.
  const int expected_capacity[] = {4, 4, 4, 4, 6, 6, 9, 9, 9, 13};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(a.push(i * 10), i);
    EXPECT_EQ(a.capacity(), expected_capacity[i]) << "after push " << i + 1;
  }
  a.size(0);  // keeps the block
  EXPECT_NE(a.data_block(), nullptr);
  EXPECT_EQ(a.capacity(), 13);
}

TEST(array, shrinking_destroys_and_keeps_capacity) {
  tool::array<tool::ustring> a;
  for (const char16_t* s : {u"a", u"b", u"c", u"d", u"e"}) a.push(tool::ustring(s));
  tool::ustring d = a[3];
  // Two holders share the text, a[3] and d. Shrinking to 3 destroys a[3] and leaves d alone.
  EXPECT_EQ(d.data_block()->refcount.load(), 2);
  a.size(3);
  EXPECT_EQ(d.data_block()->refcount.load(), 1);
  EXPECT_GE(a.capacity(), 5);
  a.size(5);  // regrown places are empty strings again
  EXPECT_TRUE(a[4].is_empty());
}

TEST(array, out_of_range_reads_give_the_empty_element) {
  tool::array<marked> records(2);
  EXPECT_EQ(records[1].mark, int32_t(0x80000000));  // constructed to its empty value
  // An index out of range gives a default-constructed element, not zeroed bytes, which is why
  // marked has a nonzero default.
  EXPECT_EQ(records.at(-1).mark, int32_t(0x80000000));
  tool::array<tool::ustring> strings;
  EXPECT_TRUE(strings.at(0).is_empty());
  tool::array<int> ints(1);
  EXPECT_EQ(ints.at(1), 0);
  EXPECT_EQ(ints.at(-1), 0);
}

TEST(array, handle_insert_remove_and_counts) {
  item_handle x(new item(1)), y(new item(2)), h(new item(3));
  tool::array<item_handle> a;
  a.push(x);
  a.push(y);
  // Insert positions are clamped to the array: -3 becomes 0, and 5 becomes 3, the end of the three
  // elements held by then.
  EXPECT_EQ(a.insert(-3, h), 0);
  EXPECT_EQ(a[0], h);
  EXPECT_EQ(a.insert(5, h), 3);
  EXPECT_EQ(a.index_of(h), 0);  // occurs twice: the lower index
  EXPECT_EQ(a.index_of(item_handle(new item())), -1);
  // Held by h, a[0] and a[3]. The copy below adds two more for h but only one for x.
  EXPECT_EQ(h->ref_count(), 3);
  {
    tool::array<item_handle> copy = a;
    EXPECT_NE(copy.data_block(), a.data_block());
    EXPECT_EQ(h->ref_count(), 5);
    EXPECT_EQ(x->ref_count(), 3);
  }
  EXPECT_EQ(h->ref_count(), 3);
  // Removes only the first occurrence, so the one at the end still counts beside h itself.
  EXPECT_TRUE(a.remove_value(h));
  EXPECT_EQ(a[0], x);
  EXPECT_EQ(h->ref_count(), 2);

  tool::array<item_handle> one;
  one.push(x);
  item_handle out = one.remove(0);
  EXPECT_EQ(out, x);
  EXPECT_EQ(one.length(), 0);
  EXPECT_NE(one.data_block(), nullptr);
  EXPECT_EQ(x->ref_count(), 3);  // x, a[0], out
}

// Growing moves counted elements as bytes (in place for large blocks):
// counts stay as they were and the places past the length stay zero.
TEST(array, growth_moves_elements_without_recounting) {
  item_handle x(new item(1));
  {
    tool::array<item_handle> a;
    tool::array<char16_t> text;
    for (int i = 0; i < 20000; ++i) {
      a.push(x);
      text.push(char16_t('a' + i % 26));
      // After push i the array holds i + 1 references and x is one more.
      ASSERT_EQ(x->ref_count(), i + 2);
      ASSERT_EQ(text.begin()[text.length()], 0);
    }
    for (const auto& h : a) ASSERT_EQ(h, x);
    tool::array<item_handle> shared_source = a;  // a copy: both hold every item
    // One for x and 20000 for each array. Reserving more room must leave this number alone.
    EXPECT_EQ(x->ref_count(), 40001);
    a.reserve(50000);
    EXPECT_EQ(x->ref_count(), 40001);
  }
  EXPECT_EQ(x->ref_count(), 1);
}

TEST(array, push_front_pop_and_self_append) {
  tool::array<int32_t> a;
  EXPECT_EQ(a.push_front(1), 0);
  a.push_front(2);
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[1], 1);
  a.push(a[0]);  // an element of the array itself, while it grows
  // The source is the array's own block, which has to grow for this: 2, 1, 2 becomes 2, 1, 2, 2,
  // 1, 2.
  a.append(a.as_slice());
  EXPECT_EQ(a.length(), 6);
  EXPECT_EQ(a[5], 2);
  EXPECT_EQ(a.pop(), 2);
  // Popping an empty array gives the empty element.
  EXPECT_EQ(tool::array<int32_t>().pop(), 0);
  tool::array<int32_t>& self = a;
  a = self;  // assigning to itself changes nothing
  EXPECT_EQ(a.length(), 5);
}

TEST(array, byte_and_char_arrays_end_with_zero) {
  tool::array<uint8_t> bytes;
  for (int i = 1; i <= 4; ++i) bytes.push(uint8_t(i));
  // Four pushes fill the first block exactly, so index 4 lies beyond the capacity and is still
  // readable.
  EXPECT_EQ(bytes.target().start[4], 0);  // the spare element after the capacity
  bytes.size(2);
  EXPECT_EQ(bytes.target().start[2], 0);
  tool::array<char16_t> text;
  tool::utf8_decode(text, false, reinterpret_cast<const uint8_t*>("hey"), 3);
  EXPECT_EQ(text.target().start[3], 0);
}

TEST(array, utf8_encode_and_decode) {
  tool::array<uint8_t> out;
  ASSERT_TRUE(tool::utf8_encode(out, true, u"\u00E9", 1));
  // Passing true puts the three-byte mark EF BB BF first; C3 A9 is the encoded letter.
  const uint8_t expected[] = {0xEF, 0xBB, 0xBF, 0xC3, 0xA9};
  EXPECT_EQ(out.as_slice(), tool::bytes(expected, 5));
  tool::array<char16_t> text;
  // The array is empty, so the leading mark is skipped and only the letter is stored. The second
  // call decodes the mark alone into an array that has text, which makes the length 2.
  EXPECT_TRUE(tool::utf8_decode(text, true, out.begin(), out.length()));
  EXPECT_EQ(text.as_slice(), tool::wchars(u"\u00E9"));
  // A later mark is kept once the array holds text.
  EXPECT_TRUE(tool::utf8_decode(text, true, out.begin(), 3));
  EXPECT_EQ(text.length(), 2);
}

TEST(sort, orders_small_large_and_equal_runs) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 9, 10, 11, 100, 1000}) {
    SCOPED_TRACE(n);
    std::vector<int> v(n);
    // Only 50 different values, so the runs of 100 and 1000 are sure to hold duplicates.
    for (int& x : v) x = int(rng() % 50);
    std::vector<int> ref = v;
    std::sort(ref.begin(), ref.end());
    tool::sort(v.data(), n, [](int a, int b) { return a < b ? -1 : a > b; });
    EXPECT_EQ(v, ref);
  }
  std::vector<int> same(500, 3);
  tool::sort(same.data(), 500, [](int a, int b) { return a - b; });
  EXPECT_EQ(same, std::vector<int>(500, 3));
  int desc[] = {1, 2, 3, 4, 5};
  int calls = 0;
  // The unary plus turns the lambda into a function pointer for the form that passes a context
  // pointer through. Returning b - a reverses the order, so 5 comes first.
  tool::sort(desc, 5, +[](const int& a, const int& b, void* p) { ++*static_cast<int*>(p); return b - a; }, &calls);
  EXPECT_EQ(desc[0], 5);
  EXPECT_GT(calls, 0);
}
