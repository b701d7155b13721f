/*
 * Checks hashing and equality of linked records and of arrays of four values. Separately built
 * chains with the same content must compare equal, while a missing link or one changed constant
 * further down must make them differ.
 */
#include "tool/record_hash.h"

#include <gtest/gtest.h>

namespace {

struct expression : tool::resource {
  tool::array<uint8_t> code;
  tool::array<tool::value> constants;
  uint32_t cached_hash = 0;
  tool::handle<expression> next;
};

tool::handle<expression> make(uint8_t op, int constant, expression* next = nullptr) {
  tool::handle<expression> e(new expression());
  e->code.push(op);
  e->constants.push(tool::value::from_int(constant));
  e->next = next;
  return e;
}

struct side {
  int v;
  uint32_t hash() const { return uint32_t(v); }
  bool operator==(const side& o) const { return v == o.v; }
};

}  // namespace

TEST(expression_record, chained_hash_is_stable_and_equality_follows_the_chain) {
  auto tail = make(2, 20);
  auto head = make(1, 10, tail.ptr());
  uint32_t first = tool::expression_hash(*head);
  EXPECT_EQ(tool::expression_hash(*head), first);
  // The record keeps only its own hash here, not the one for the whole chain that expression_hash
  // returned.
  EXPECT_EQ(head->cached_hash, tool::expression_own_hash(*head));
  EXPECT_TRUE(tool::expressions_equal(*head, *head));

  // The temporary tail lives until the end of this statement, by which time the new record's next
  // handle holds its own reference.
  auto same = make(1, 10, make(2, 20).ptr());
  EXPECT_TRUE(tool::expressions_equal(*head, *same));
  auto shorter = make(1, 10);
  EXPECT_FALSE(tool::expressions_equal(*head, *shorter));
  auto other_constant = make(1, 10, make(2, 21).ptr());
  EXPECT_FALSE(tool::expressions_equal(*head, *other_constant));
}

TEST(four_lengths, hash_and_equality) {
  // c holds the values of a in reverse, so a hash that ignores order, such as a plain sum, would
  // fail below.
  side a[4] = {{1}, {2}, {3}, {4}}, b[4] = {{1}, {2}, {3}, {4}}, c[4] = {{4}, {3}, {2}, {1}};
  EXPECT_EQ(tool::hash_four(a), tool::hash_four(b));
  EXPECT_NE(tool::hash_four(a), tool::hash_four(c));
  EXPECT_TRUE(tool::four_equal(a, b));
  EXPECT_FALSE(tool::four_equal(a, c));
}
