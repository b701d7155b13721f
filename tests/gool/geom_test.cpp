/*
 * Pins down the edge rules of the rectangle types: which points count as inside, what an empty
 * rectangle does in a union, and how integer and float versions differ in rounding. Rectangles are
 * given as left, top, right, bottom.
 */
#include "gool/geom.h"

#include <gtest/gtest.h>

using gool::point;
using gool::pointf;
using gool::rect;
using gool::rectf;

TEST(rect, empty_rectangle_still_contains_its_edges) {
  rect r(0, 0, 0, 10);
  EXPECT_TRUE(r.is_empty());
  EXPECT_TRUE(r.contains({0, 10}));
  EXPECT_FALSE(r.contains({1, 5}));
  EXPECT_TRUE(rect(0, 0, 10, 10).contains({10, 10}));
}

TEST(rect, unite_with_rectangles) {
  rect r;
  r.unite(rect(1, 2, 3, 4));
  EXPECT_EQ(r, rect(1, 2, 3, 4));
  r.unite(rect(5, 5, 5, 9));  // empty other: unchanged
  EXPECT_EQ(r, rect(1, 2, 3, 4));
  r.unite(rect(0, 3, 2, 8));
  EXPECT_EQ(r, rect(0, 2, 3, 8));
}

TEST(rect, unite_with_points) {
  rect r;
  r.unite(point(3, 4));
  EXPECT_EQ(r, rect(3, 4, 3, 4));
  // A rectangle around a single point has no area, so points alone never grow an empty rectangle
  // into their bounding box.
  r.unite(point(5, 6));  // still empty, so it becomes the new point
  EXPECT_EQ(r, rect(5, 6, 5, 6));
  rect s(0, 0, 10, 10);
  s.unite(point(-5, 20));
  EXPECT_EQ(s, rect(-5, 0, 10, 20));
}

TEST(rect, intersection_may_be_empty) {
  rect r(0, 0, 10, 10);
  r &= rect(5, -5, 20, 5);
  EXPECT_EQ(r, rect(5, 0, 10, 5));
  r &= rect(50, 50, 60, 60);
  EXPECT_TRUE(r.is_empty());
}

TEST(rect, point_at_keypad_positions) {
  struct row {
    rect r;
    int position;
    point expected;
  };
  // Positions follow a numeric keypad: 7 is the top left, 5 the centre, 3 the bottom right.
  // Integer halves round towards zero, so 5 / 2 gives 2 and -5 / 2 gives -2; positions outside 1
  // to 9 give (0, 0) here.
  const row rows[] = {
      {{0, 0, 5, 5}, 5, {2, 2}},   {{-5, -5, 0, 0}, 5, {-2, -2}}, {{0, 0, 10, 20}, 7, {0, 0}},
      {{0, 0, 10, 20}, 3, {10, 20}}, {{0, 0, 10, 20}, 8, {5, 0}},  {{0, 0, 10, 20}, 4, {0, 10}},
      {{0, 0, 10, 20}, 0, {0, 0}},  {{0, 0, 10, 20}, 10, {0, 0}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(c.r.point_at(c.position), c.expected);
  }
  EXPECT_EQ(rectf(0, 0, 5, 5).point_at(5), pointf(2.5f, 2.5f));
}

TEST(rect, place_at_keeps_size) {
  EXPECT_EQ(rect(0, 0, 10, 20).place_at(3, {100, 100}), rect(90, 80, 100, 100));
  EXPECT_EQ(rect(0, 0, 10, 20).place_at(7, {100, 100}), rect(100, 100, 110, 120));
  // The centre offset is 2, so the left edge is 100 - 2 = 98 and the width of 5 is kept. An
  // unknown position leaves the rectangle where it was.
  EXPECT_EQ(rect(0, 0, 5, 5).place_at(5, {100, 100}), rect(98, 98, 103, 103));
  EXPECT_EQ(rect(1, 2, 3, 4).place_at(11, {100, 100}), rect(1, 2, 3, 4));
  EXPECT_EQ(rectf(0, 0, 10, 20).place_at(3, {100, 100}), rectf(90, 80, 100, 100));
  EXPECT_EQ(rectf(0, 0, 5, 5).place_at(5, {100, 100}), rectf(97.5f, 97.5f, 102.5f, 102.5f));
}

TEST(rect, conversions_and_moves) {
  // Conversion drops the fraction, so -1.9 becomes -1 and not -2.
  EXPECT_EQ(rect::from_float(rectf(1.9f, -1.9f, 2.5f, 3.0f)), rect(1, -1, 2, 3));
  EXPECT_EQ(rect(point(1, 2), gool::size(3, 4)), rect(1, 2, 4, 6));
  EXPECT_EQ(rect(1, 2, 3, 4).moved(10, -2), rect(11, 0, 13, 2));
  EXPECT_TRUE(point(1, 2) != point(1, 3));
  EXPECT_FALSE(rect(1, 2, 3, 4) != rect(1, 2, 3, 4));
}
