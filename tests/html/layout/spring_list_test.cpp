/*
 * Shares a length out among springs, each with a minimum, a maximum and a flexibility, and checks
 * the resulting sizes. A table drives the main test: each row is loaded with init and add,
 * distribute splits the length and returns what was used, and value and free are read after it. A
 * second test checks the sums over entries whose limits are unset or contradict each other.
 */
#include "html/layout/spring_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t none = html::spring_list::unset;

struct spring { int32_t minimum, maximum, flexibility; };
struct spring_case {
  const char* name;
  std::vector<spring> springs;
  int32_t length;
  html::spring_list::star_mode mode;
  std::vector<int32_t> values;
  int32_t used;
  int32_t free;
};

// Flexibilities act as weights: 1000 and 3000 share 100 as 25 and 75. Fixed sizes are not shrunk
// to fit, so 60 + 70 = 130 in a length of 100 leaves free at -30. With at_least_one, two weights
// of 250 take 25 each and leave 50 free; with the mode off they fill the whole 100.
const spring_case cases[] = {
    {"one to three", {{0, none, 1000}, {0, none, 3000}}, 100, html::spring_list::star_mode::off, {25, 75}, 100, 0},
    {"remainder to the last", {{0, none, 1000}, {0, none, 1000}, {0, none, 1000}}, 100,
     html::spring_list::star_mode::off, {33, 33, 34}, 100, 0},
    {"maximum fixes one", {{0, 30, 1000}, {0, none, 1000}}, 100, html::spring_list::star_mode::off, {30, 70}, 100, 0},
    {"maximum on the second", {{0, none, 1000}, {0, 30, 1000}}, 100, html::spring_list::star_mode::off, {70, 30}, 100, 0},
    {"minimum wins", {{80, none, 1000}, {0, none, 1000}}, 100, html::spring_list::star_mode::off, {80, 20}, 100, 0},
    {"quarter stars take their part", {{0, none, 250}, {0, none, 250}}, 100,
     html::spring_list::star_mode::at_least_one, {25, 25}, 50, 50},
    {"quarter stars without the mode", {{0, none, 250}, {0, none, 250}}, 100, html::spring_list::star_mode::off,
     {50, 50}, 100, 0},
    {"fixed parts only", {{60, none, 0}, {70, none, 0}}, 100, html::spring_list::star_mode::off, {60, 70}, 130, -30},
    {"fixed beside flexible", {{10, none, 0}, {0, none, 1000}, {10, none, 0}}, 300, html::spring_list::star_mode::off,
     {10, 280, 10}, 300, 0},
    {"unset sizes are clamped", {{int32_t(0x80000001), none, 1000}}, 2147483647, html::spring_list::star_mode::off,
     {1 << 25}, 1 << 25, 0},
};

TEST(spring_list, distribute) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::spring_list list;
    list.init(int32_t(c.springs.size()));
    for (const auto& s : c.springs) list.add(s.minimum, s.maximum, s.flexibility);
    EXPECT_EQ(list.distribute(c.length, c.mode), c.used);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(list.value(int32_t(i)), c.values[i]) << "entry " << i;
    EXPECT_EQ(list.free(), c.free);
  }
}

TEST(spring_list, sums_and_layout_sizes) {
  html::spring_list list;
  // The count is negative as an int32_t, yet the three entries added after it must still be kept,
  // as the sums show.
  list.init(int32_t(0x80000001));
  list.add(50, 20, 0);  // a maximum below the minimum is raised to it
  list.add_spring({none, 0, 2000, 0});  // maximum 0: none
  list.add_spring({none, none, none, 0});
  EXPECT_EQ(list.minimum_sum(), 50);
  EXPECT_EQ(list.flexibility_sum(), 2000);
  EXPECT_EQ(list.maximum_sum(), 50 + html::spring_list::open_maximum + 0);
}

}  // namespace
