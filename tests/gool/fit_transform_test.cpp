/*
 * Runs fit_transform over a table of view boxes and destinations, given as left, top, right,
 * bottom, and compares the resulting scale and translation.
 */
#include "gool/fit_transform.h"

#include <gtest/gtest.h>

namespace {

using namespace gool;

struct fit_case {
  const char* name;
  rectf view_box;
  rectf destination;
  uint32_t flags;
  affine_mtx expected;
};

// Meet takes the smaller scale: min(100, 50) / 48 leaves 100 - 50 = 50 across, half of it on each
// side. Slice takes the larger, 4, so 40 - 20 = 20 overflows and centring shifts by -10.
const fit_case cases[] = {
    {"meet, centred x", {0, 0, 48, 48}, {0, 0, 100, 50}, 0, {50.f / 48, 0, 0, 50.f / 48, 25, 0}},
    {"meet, x at the start", {0, 0, 48, 48}, {0, 0, 100, 50}, fit_x_start, {50.f / 48, 0, 0, 50.f / 48, 0, 0}},
    {"meet, x at the end", {0, 0, 48, 48}, {0, 0, 100, 50}, fit_x_end, {50.f / 48, 0, 0, 50.f / 48, 50, 0}},
    {"slice, y centred", {0, 0, 10, 10}, {0, 0, 40, 20}, fit_slice, {4, 0, 0, 4, 0, -10}},
    {"slice, y at the end", {0, 0, 10, 10}, {0, 0, 40, 20}, fit_slice | fit_y_end, {4, 0, 0, 4, 0, -20}},
    {"no uniform scaling", {0, 0, 10, 10}, {5, 5, 45, 25}, fit_no_uniform, {4, 0, 0, 2, 5, 5}},
    {"view box origin", {10, 20, 20, 30}, {0, 0, 10, 10}, 0, {1, 0, 0, 1, -10, -20}},
    {"no enlarging", {0, 0, 10, 10}, {0, 0, 40, 40}, fit_no_enlarge | fit_x_start | fit_y_start, {1, 0, 0, 1, 0, 0}},
    {"no shrinking", {0, 0, 100, 100}, {0, 0, 40, 40}, fit_no_shrink, {1, 0, 0, 1, -30, -30}},
    {"empty view box", {0, 0, 0, 10}, {0, 0, 40, 40}, 0, {}},
};

TEST(fit_transform, cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    affine_mtx m = fit_transform(c.view_box, c.destination, c.flags);
    EXPECT_FLOAT_EQ(m.m11, c.expected.m11);
    EXPECT_FLOAT_EQ(m.m22, c.expected.m22);
    EXPECT_FLOAT_EQ(m.m12, 0);
    EXPECT_FLOAT_EQ(m.m21, 0);
    // An absolute tolerance is used because an expected 0 may come out as a tiny rounding residue.
    EXPECT_NEAR(m.dx, c.expected.dx, 1e-4);
    EXPECT_NEAR(m.dy, c.expected.dy, 1e-4);
  }
}

}  // namespace
