#include <gtest/gtest.h>

#include "html/layout/positioned_table.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::box;
using layout_test::page;

std::string wrap(const std::string& css, const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0; border: none }" + css +
         "</style></head><body>" + body + "</body></html>";
}

TEST(floats, left_floats_stand_side_by_side_then_wrap_below) {
  page p(wrap("#c { width: 250px; overflow: hidden } .f { float: left; width: 100px } #a { height: 30px } #b { height: 50px }"
              "#d { height: 10px }",
              "<div id=c><div class=f id=a></div><div class=f id=b></div><div class=f id=d></div></div>"),
         1024);
  EXPECT_EQ(p.content("a"), (box{0, 0, 100, 30})) << p.dump();
  EXPECT_EQ(p.content("b"), (box{100, 0, 100, 50}));
  // No room beside the first two: below the lower of them, at the left.
  EXPECT_EQ(p.content("d"), (box{0, 50, 100, 10}));
  // A formatting root contains its floats.
  EXPECT_EQ(p.content("c").height, 60);
}

TEST(floats, right_float_never_rises_above_an_earlier_float) {
  page p(wrap("#c { width: 300px } #l { float: left; width: 50px; height: 40px; margin-top: 20px }"
              "#r { float: right; width: 50px; height: 10px }",
              "<div id=c><div id=l></div><div id=r></div></div>"),
         1024);
  EXPECT_EQ(p.content("l"), (box{0, 20, 50, 40})) << p.dump();
  EXPECT_EQ(p.content("r").x, 250);
  EXPECT_EQ(p.content("r").y, 0);  // the left float's margin box starts at 0
}

TEST(floats, clear_moves_below_floats_and_never_lifts) {
  page p(wrap("#c { width: 300px } #f { float: left; width: 50px; height: 40px }"
              "#x { clear: left; height: 10px } #r { float: right; width: 50px; height: 20px }"
              "#y { clear: right; height: 10px }",
              "<div id=c><div id=f></div><div id=x></div><div id=r></div><div id=y></div></div>"),
         1024);
  EXPECT_EQ(p.content("x").y, 40) << p.dump();
  EXPECT_EQ(p.content("r").y, 50);
  // Right-only clearing clears like left; the child never moves up.
  EXPECT_EQ(p.content("y").y, 70);
}

TEST(floats, float_width_shrinks_to_fit) {
  page p(wrap("#c { width: 100px } #f { float: left } #g { float: right }",
              "<div id=c><div id=f>aaaa bbbb cccc dddd</div><div id=g>ab</div></div>"),
         1024);
  // Max-content 19 characters at 8 px is wider than the container: the
  // container's width; the short one is as wide as its text.
  EXPECT_EQ(p.content("f").width, 100) << p.dump();
  EXPECT_EQ(p.content("g").width, 16);
}

TEST(positioned, offsets_place_against_the_padding_box) {
  page p(wrap("#ref { position: relative; width: 200px; height: 100px; padding: 5px }"
              "#r { position: absolute; right: 10px; width: 50px; height: 10px }"
              "#b { position: absolute; bottom: 10px; height: 20px; width: 10px }"
              "#both { position: absolute; top: 10px; bottom: 10px; left: 10px; right: 10px }"
              "#star { position: absolute; left: 1*; right: 1*; width: 40px; height: 5px }",
              "<div id=ref><div id=r></div><div id=b></div><div id=both></div><div id=star></div></div>"),
         1024);
  box ref = p.content("ref");
  // Ends exactly `right` pixels inside the reference box's right edge.
  EXPECT_EQ(p.content("r").x - ref.x, 205 - 10 - 50) << p.dump();
  EXPECT_EQ(p.content("b").y - ref.y, 105 - 10 - 20);
  box both = p.content("both");
  EXPECT_EQ(both.x - ref.x, 5);
  EXPECT_EQ(both.width, 210 - 20);
  EXPECT_EQ(both.height, 110 - 20);
  EXPECT_EQ(p.content("star").x - ref.x, (210 - 40) / 2 - 5);
}

TEST(positioned, relative_moves_without_resizing_and_again_stays_put) {
  page p(wrap("#a { height: 10px } #rel { position: relative; left: 7px; top: 3px; height: 10px }"
              "#back { position: relative; right: 4px; height: 10px }",
              "<div id=a></div><div id=rel></div><div id=back></div>"),
         300);
  EXPECT_EQ(p.content("rel"), (box{7, 13, 300, 10})) << p.dump();
  EXPECT_EQ(p.content("back"), (box{-4, 20, 300, 10}));
  // Placing the table again does not move the box twice.
  html::place_positioned(p.view.ptr(), p.doc.ptr());
  EXPECT_EQ(p.content("rel"), (box{7, 13, 300, 10}));
}

TEST(positioned, table_orders_by_z_index_then_insertion) {
  page p(wrap(".p { position: absolute; width: 1px; height: 1px } #z2 { z-index: 2 } #zm { z-index: -1 }",
              "<div class=p id=z2></div><div class=p id=n1></div><div class=p id=zm></div><div class=p id=n2></div>"),
         300);
  html::positioned_table* t = html::positioned_table::of(p.doc.ptr(), false);
  ASSERT_TRUE(t);
  std::string order;
  for (const auto& e : t->entries()) order += std::string(" ") + char(e.el->get_id()[0]) + char(e.el->get_id()[1]);
  EXPECT_EQ(order, " zm n1 n2 z2");
}

}  // namespace
