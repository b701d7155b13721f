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

TEST(floats, a_tall_early_float_still_narrows_later_bands) {
  // #u ends long before #s starts, #t does not: the search for #s's band
  // must not stop at #u. Laying out at another width and back places the
  // floats again in the same pass order and to the same spots.
  const std::string markup =
      wrap("#c { width: 300px } #t { float: left; width: 50px; height: 200px }"
           "#u { float: left; width: 100px; height: 10px } #gap { height: 100px }"
           "#s { float: left; width: 100px; height: 10px } #w { float: left; width: 260px; height: 10px }",
           "<div id=c><div id=t></div><div id=u></div><div id=gap></div><div id=s></div><div id=w></div></div>");
  page p(markup, 1024);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(p.content("s"), (box{50, 100, 100, 10})) << p.dump();
    // No 260 px beside #t until it ends.
    EXPECT_EQ(p.content("w"), (box{0, 200, 260, 10}));
    p.doc->layout_to_size(p.view.ptr(), 700, 600);
    p.doc->layout_to_size(p.view.ptr(), 1024, 600);
  }
}

TEST(floats, float_width_shrinks_to_fit) {
  page p(wrap("#c { width: 100px } #f { float: left } #g { float: right }",
              "<div id=c><div id=f>aaaa bbbb cccc dddd</div><div id=g>ab</div></div>"),
         1024);
  // Max-content 19 characters at 13 px is wider than the container: the
  // container's width; the short one is as wide as its text.
  EXPECT_EQ(p.content("f").width, 100) << p.dump();
  EXPECT_EQ(p.content("g").width, 26);
}

TEST(floats, a_float_after_a_block_stands_below_its_collapsed_bottom_margin) {
  // #q's bottom margin 10 collapses with its last child's -25 (or 25).
  const struct {
    const char* name;
    const char* child_margin;
    int32_t float_top;  // below #q's bottom edge
  } cases[] = {{"negative child margin", "-25px", -15}, {"positive child margin", "25px", 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#q { width: 300px; margin-bottom: 10px } #q1 { height: 10px; margin-bottom: ") +
                    c.child_margin + " } #f { float: right; width: 30px; height: 10px }",
                "<div id=q><div id=q1></div></div><div id=f></div>"),
           1024);
    box q = p.content("q");
    EXPECT_EQ(p.content("f").y - (q.y + q.height), c.float_top) << p.dump();
  }
}

TEST(floats, percentage_widths_are_of_the_containing_block) {
  page p(wrap("#c { width: 400px; padding: 0 10px } .f { float: left; height: 10px }"
              "#half { width: 50% } #limited { width: 10px; min-width: 25% } #capped { width: 300px; max-width: 20% }",
              "<div id=c><div class=f id=half></div><div class=f id=limited></div><div class=f id=capped></div></div>"),
         1024);
  EXPECT_EQ(p.content("half").width, 200) << p.dump();
  EXPECT_EQ(p.content("limited").width, 100);
  EXPECT_EQ(p.content("capped").width, 80);
  EXPECT_EQ(p.content("capped").x - p.content("c").x, 300);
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

struct stretch_case {
  const char* name;
  const char* css;
  int32_t size;  // the width or height the box ends with
};

TEST(positioned, left_and_right_stretch_within_the_width_limits) {
  // The reference box is 300 wide; left 10 and right 10 leave 280.
  const stretch_case cases[] = {
      {"auto width fills the room", "", 280},
      {"max-width bounds it", "max-width: 100px", 100},
      {"min-width raises it", "right: 250px; min-width: 80px", 80},
      {"a percentage max-width takes the reference width", "max-width: 50%", 150},
      {"a given width wins over right", "width: 60px", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#ref { position: relative; width: 300px; height: 100px }"
                            "#a { position: absolute; left: 10px; right: 10px; height: 10px; ") +
                    c.css + " }",
                "<div id=ref><div id=a></div></div>"),
           1024);
    box a = p.content("a");
    EXPECT_EQ(a.x - p.content("ref").x, 10) << p.dump();
    EXPECT_EQ(a.width, c.size) << p.dump();
  }
}

TEST(positioned, top_and_bottom_stretch_unless_a_height_is_given) {
  // The reference box is 100 high; top 10 and bottom 20 leave 70.
  const stretch_case cases[] = {
      {"auto height fills the room", "", 70},
      {"max-height bounds it", "max-height: 30px", 30},
      {"a given height wins over bottom", "height: 15px", 15},
      {"content taller than the room keeps its height", "min-height: 90px", 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#ref { position: relative; width: 300px; height: 100px }"
                            "#a { position: absolute; top: 10px; bottom: 20px; width: 10px; ") +
                    c.css + " }",
                "<div id=ref><div id=a></div></div>"),
           1024);
    box a = p.content("a");
    EXPECT_EQ(a.y - p.content("ref").y, 10) << p.dump();
    EXPECT_EQ(a.height, c.size) << p.dump();
  }
}

TEST(positioned, relative_float_moves_from_its_place_and_again_stays_put) {
  page p(wrap("#c { width: 300px } .f { float: left; width: 40px; height: 40px }"
              "#moved { position: relative; top: 5px; left: 7px }",
              "<div id=c><div class=f id=first></div><div class=f id=moved></div><div class=f id=next></div></div>"),
         1024);
  // Again: placing the table once more, then a new layout at another width.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    box moved = p.content("moved");
    EXPECT_EQ(moved.x, 47) << p.dump();
    EXPECT_EQ(moved.y, 5);
    // The next float stands where the moved one was placed, not where it shows.
    EXPECT_EQ(p.content("next").x, 80);
    if (pass == 0) html::place_positioned(p.view.ptr(), p.doc.ptr());
    if (pass == 1) p.doc->layout_to_size(p.view.ptr(), 500, 600);
  }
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
  html::positioned_table t(p.doc.ptr());
  ASSERT_TRUE(t.is_valid());
  std::string order;
  for (const auto& e : t.entries()) order += std::string(" ") + char(e.el->get_id()[0]) + char(e.el->get_id()[1]);
  EXPECT_EQ(order, " zm n1 n2 z2");
}

}  // namespace

namespace {

// Records what the positioned layers paint, as "id:op" words.
struct recording_painter : html::box_painter {
  std::string log;
  void paint(html::view*, html::element* el, gool::point at, op what) override {
    if (what == op::paint) {
      log += std::string(" ") + char(el->get_id()[0]) + char(el->get_id()[1]) + "@" + std::to_string(at.x) + "," +
             std::to_string(at.y);
    } else {
      log += what == op::draw_outline ? "/o" : "/c";
    }
  }
};

std::string ids(const tool::array<tool::handle<html::element>>& list) {
  std::string out;
  for (const auto& h : list) out += std::string(" ") + char(h->get_id()[0]) + char(h->get_id()[1]);
  return out;
}

TEST(positioned, one_list_serves_layout_and_element_hit_tests) {
  page p(wrap("#ow { position: relative; width: 200px; height: 100px; margin-left: 10px }"
              "#mi { margin-left: 20px; padding-top: 5px; height: 30px }"
              "#ab { position: absolute; left: 30px; top: 40px; width: 50px; height: 20px }",
              "<div id=ow><div id=mi><div id=ab></div></div></div>"),
         300);
  html::element* owner = p.find("ow");
  html::element* abs = p.find("ab");
  // Registered once, with the box between passed over.
  EXPECT_EQ(abs->find_positioned_ancestor(p.view.ptr(), false), owner);
  ASSERT_EQ(owner->layout_record()->positioned.length(), 1);
  EXPECT_FALSE(p.doc->layout_record()->has_positioned(abs));
  EXPECT_FALSE(p.find("mi")->layout_record()->has_positioned(abs));
  const auto& e = owner->layout_record()->positioned[0];
  EXPECT_EQ(gool::point(e.x, e.y), gool::point(30, 40));
  EXPECT_EQ(html::positioned_child_pos(owner, abs), gool::point(30, 40));
  // Element-side hit tests find the box where layout placed it, not where
  // the flow left it.
  EXPECT_EQ(owner->element_at(p.view.ptr(), gool::point(35, 45), 0), abs);
  EXPECT_EQ(html::positioned_table(owner).hit_test(p.view.ptr(), gool::point(35, 45)), abs);
  EXPECT_NE(owner->element_at(p.view.ptr(), gool::point(25, 6), 0), abs);
  // Laying out again keeps one entry.
  p.doc->layout_to_size(p.view.ptr(), 300, 600);
  EXPECT_EQ(owner->layout_record()->positioned.length(), 1);
}

TEST(positioned, containing_boxes_include_clipping_and_fixed_goes_to_the_document) {
  page p(wrap("#cl { overflow: hidden; width: 100px; height: 50px; margin-top: 7px }"
              "#ab { position: absolute; right: 0; top: 0; width: 10px; height: 10px }"
              "#fx { position: fixed; left: 1px; top: 2px; width: 10px; height: 10px }",
              "<div id=cl><div id=ab></div><div id=fx></div></div>"),
         300);
  EXPECT_EQ(p.find("ab")->find_positioned_ancestor(p.view.ptr(), false), p.find("cl"));
  EXPECT_EQ(p.content("ab"), (box{90, 7, 10, 10})) << p.dump();
  EXPECT_EQ(p.find("fx")->find_positioned_ancestor(p.view.ptr(), false), p.doc.ptr());
  EXPECT_TRUE(p.doc->layout_record()->has_positioned(p.find("fx")));
  EXPECT_EQ(p.content("fx"), (box{1, 2, 10, 10}));
}

TEST(positioned, removed_elements_leave_the_list) {
  page p(wrap(".p { position: absolute; width: 5px; height: 5px }", "<div class=p id=aa></div><div class=p id=bb></div>"),
         300);
  html::element* a = p.find("aa");
  ASSERT_EQ(p.doc->layout_record()->positioned.length(), 2);
  tool::handle<html::element> keep(a);
  a->remove(true, p.view.ptr());
  html::place_positioned(p.view.ptr(), p.doc.ptr());
  ASSERT_EQ(p.doc->layout_record()->positioned.length(), 1);
  EXPECT_EQ(p.doc->layout_record()->positioned[0].el.ptr(), p.find("bb"));
  EXPECT_FALSE(keep->rare().positioned_ancestor.ptr());
}

TEST(positioned, layers_paint_by_z_index_around_the_flow) {
  page p(wrap(".p { position: absolute; width: 10px; height: 10px; top: 0 }"
              "#z2 { z-index: 2; left: 20px } #zm { z-index: -1; left: 10px } #z0 { z-index: 0 }"
              "#n1 { left: 30px } #cl { overflow: hidden; left: 40px }"
              "#nz { z-index: -3 } #in { z-index: -5 } #n2 { left: 50px }",
              "<div class=p id=z2><div class=p id=in></div></div><div class=p id=zm></div><div class=p id=n1></div>"
              "<div class=p id=cl></div><div class=p id=n2><div class=p id=nz></div></div><div class=p id=z0></div>"),
         300);
  html::positioned_table t(p.doc.ptr());
  tool::array<tool::handle<html::element>> stacked;
  t.collect_stacked(p.view.ptr(), stacked);
  // z2 stacks its own child; n2 has no z-index, so its child joins the page's.
  EXPECT_EQ(ids(stacked), " nz zm cl z0 z2");
  recording_painter below, above;
  t.paint(p.view.ptr(), below, false, gool::point(100, 200));
  t.paint(p.view.ptr(), above, true, gool::point(100, 200));
  EXPECT_EQ(below.log, " nz@150,200/c zm@110,200/c");
  // Unstacked entries in table order, then z 0 and above; a clipping box
  // draws its outline.
  EXPECT_EQ(above.log, " n1@130,200/c n2@150,200/c cl@140,200/o z0@100,200/c z2@120,200/c");
  recording_painter inner;
  html::positioned_table(p.find("z2")).paint(p.view.ptr(), inner, false, gool::point());
  EXPECT_EQ(inner.log, " in@0,0/c");
}

TEST(positioned, hit_tests_take_the_topmost_box) {
  page p(wrap(".p { position: absolute; width: 20px; height: 20px; left: 0; top: 0 } #hi { z-index: 1 }"
              "#lo { z-index: -1 }",
              "<div class=p id=hi></div><div class=p id=n1></div><div class=p id=n2></div><div class=p id=lo></div>"),
         300);
  html::positioned_table t(p.doc.ptr());
  EXPECT_EQ(t.hit_test(p.view.ptr(), gool::point(5, 5)), p.find("hi"));
  EXPECT_EQ(p.doc->layout_record()->positioned_element_at(p.view.ptr(), gool::point(5, 5)), p.find("hi"));
  EXPECT_EQ(t.hit_test(p.view.ptr(), gool::point(25, 5)), nullptr);
}

}  // namespace

namespace {

TEST(floats, owner_paints_and_hit_tests_its_floats) {
  page p(wrap("#c { width: 300px; overflow: hidden; padding-left: 0 } #w { margin-left: 7px }"
              ".f { width: 40px; height: 20px } #lf { float: left } #rt { float: right } #kc { float: left; visibility: collapse }",
              "<div id=c><div id=w><div class=f id=lf></div><div class=f id=rt></div><div class=f id=kc></div></div></div>"),
         1024);
  html::floats_ctx* fc = html::floats_ctx::of(p.find("c"), false);
  ASSERT_TRUE(fc);
  recording_painter painter;
  fc->draw(p.view.ptr(), painter, gool::point(1000, 0));
  // Nested floats paint at their place in the owner; collapsed ones not.
  EXPECT_EQ(painter.log, " lf@1007,0/o rt@1260,0/o") << p.dump();
  EXPECT_EQ(fc->element_at(p.view.ptr(), gool::point(10, 5)), p.find("lf"));
  EXPECT_EQ(fc->element_at(p.view.ptr(), gool::point(270, 5)), p.find("rt"));
  EXPECT_EQ(fc->element_at(p.view.ptr(), gool::point(150, 5)), nullptr);
  // A float that left the document is dropped when painting.
  tool::handle<html::element> keep(p.find("lf"));
  keep->remove(true, p.view.ptr());
  recording_painter again;
  fc->draw(p.view.ptr(), again, gool::point());
  EXPECT_EQ(again.log, " rt@260,0/o");
  for (const auto& h : fc->left_floats()) EXPECT_NE(h.ptr(), keep.ptr());
}

}  // namespace

namespace {

TEST(positioned, fixed_boxes_ignore_the_offsets_of_the_boxes_around_them) {
  page p(wrap("#r { position: relative; left: 30px; top: 40px; height: 20px }"
              "#a { position: absolute; left: 100px; top: 100px; width: 100px; height: 100px }"
              ".f { position: fixed; left: 10px; top: 10px; width: 50px; height: 50px }",
              "<div id=r><div class=f id=in_relative></div></div><div id=a><div class=f id=in_absolute></div></div>"),
         800);
  // Again after placing the table once more and after a new layout: the
  // order boxes are placed in must not let a parent move after its child.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(p.content("r").x, 30) << p.dump();
    EXPECT_EQ(p.content("in_relative"), (box{10, 10, 50, 50})) << p.dump();
    EXPECT_EQ(p.content("in_absolute"), (box{10, 10, 50, 50}));
    if (pass == 0) html::place_positioned(p.view.ptr(), p.doc.ptr());
    if (pass == 1) p.doc->layout_to_size(p.view.ptr(), 640, 480);
  }
}

TEST(floats, a_shrinking_box_is_as_wide_as_its_row_of_floats) {
  page p(wrap(".f { float: left; height: 10px } #o { float: left } #p { float: left; clear: left }",
              "<div id=o><div class=f style='width: 50px'></div><div class=f id=c style='width: 50px'></div></div>"
              "<div id=p><div class=f style='width: 30px'></div><div class=f style='width: 40px'></div>"
              "<div class=f style='width: 60px; clear: left'></div></div>"),
         800);
  EXPECT_EQ(p.content("o"), (box{0, 0, 100, 10})) << p.dump();
  EXPECT_EQ(p.content("c"), (box{50, 0, 50, 10}));
  // A float that clears starts a new row: the widest row counts.
  EXPECT_EQ(p.content("p").width, 70);
}

}  // namespace

namespace {

TEST(floats, many_floats_in_one_band_bound_its_free_span) {
  std::string body = "<div id=c>";
  for (int i = 0; i < 300; ++i) body += "<div class=l></div>";
  for (int i = 0; i < 200; ++i) body += "<div class=r></div>";
  // An empty float has no height, so it bounds no band: the next float
  // stands at the end of the row.
  body += "<div class=l style='width: 50px; height: 0'></div><div id=after class=l></div>";
  body += "<div id=low class=l style='width: 600px'></div></div>";
  page p(wrap("#c { width: 1000px; overflow: hidden } .l { float: left; width: 1px; height: 10px }"
              ".r { float: right; width: 2px; height: 20px }",
              body),
         1024);
  EXPECT_EQ(p.content("after"), (box{300, 0, 1, 10})) << p.dump();
  // 600 px are free only below the left row (the right floats go on to 20).
  EXPECT_EQ(p.content("low"), (box{0, 10, 600, 10}));
  EXPECT_EQ(p.content("c").height, 20);
}

}  // namespace
