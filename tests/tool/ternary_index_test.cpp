/*
 * Checks an index from whole names to numbers chosen by the caller: a mere beginning of a stored
 * name, or a longer form of it, must not be found.
 */
#include "tool/ternary_index.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ternary_index, finds_whole_names_only) {
  tool::ternary_index index;
  EXPECT_TRUE(index.is_empty());
  EXPECT_EQ(index.find("a"), tool::ternary_index::not_found);
  // "ho" arrives after the longer "home", and "homer" after the shorter one, so names are added
  // both inside and beyond existing ones.
  const char* names[] = {"home", "ho", "homer", "folder", "file", "a", "zzz"};
  int32_t i = 0;
  for (const char* n : names) EXPECT_TRUE(index.insert(tool::chars::from_cstr(n), i++));
  i = 0;
  for (const char* n : names) EXPECT_EQ(index.find(tool::chars::from_cstr(n)), i++) << n;
  for (const char* missing : {"h", "hom", "homers", "fil", "", "b"})
    EXPECT_EQ(index.find(tool::chars::from_cstr(missing)), tool::ternary_index::not_found) << missing;
  // A repeated name keeps its first index; empty names and names with a 0 byte are refused.
  EXPECT_TRUE(index.insert("home", 99));
  EXPECT_EQ(index.find("home"), 0);
  EXPECT_FALSE(index.insert(tool::chars(), 5));
  EXPECT_FALSE(index.insert(tool::chars("a\0b", 3), 5));
}

TEST(ternary_index, long_names_do_not_recurse) {
  tool::ternary_index index;
  // One stack frame per character could exhaust the stack at this length, be it in inserting,
  // finding or destroying the index.
  std::string name(100000, 'x');
  EXPECT_TRUE(index.insert(tool::chars(name.data(), int32_t(name.size())), 7));
  EXPECT_EQ(index.find(tool::chars(name.data(), int32_t(name.size()))), 7);
}

}  // namespace
