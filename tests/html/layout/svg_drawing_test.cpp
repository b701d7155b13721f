// SVG roots, shapes and paint: the viewport record, geometry built from
// attributes, paint from styles, drawing order and hit tests.
#include <gtest/gtest.h>

#include <string>

#include "gool/brush.h"
#include "html/layout/svg_drawing.h"
#include "layout_fixture.h"
#include "tests/gool/recording_graphics.h"

namespace {

using html::svg::shape_data;

// Puts the drawing in a body without margins, so the first root starts at the page's origin and
// test points can be given relative to it.
struct svg_page : layout_test::page {
  explicit svg_page(const std::string& svg) : layout_test::page("<body style='margin:0'>" + svg + "</body>", 400) {}
  // Asks for the geometry directly, so a test can look at a shape's outline and paint without
  // drawing the page.
  shape_data& shape(const char* id) {
    shape_data* d = html::svg::build_geometry(view.ptr(), *find(id));
    EXPECT_NE(d, nullptr) << id;
    return *d;
  }
};

// The numbers are written out instead of taken from constants, so a shift in the tag table shows
// up here. The rows run from 125 to 140, with no row for 137.
TEST(svg_drawing, tags_have_their_registry_ids) {
  const struct {
    int32_t id;
    const char* name;
  } cases[] = {{125, "svg"}, {126, "g"}, {127, "path"}, {128, "rect"}, {129, "circle"}, {130, "ellipse"},
               {131, "line"}, {132, "polyline"}, {133, "polygon"}, {134, "switch"}, {135, "use"}, {136, "defs"},
               {138, "radialgradient"}, {139, "lineargradient"}, {140, "stop"}};
  for (const auto& c : cases) EXPECT_EQ(std::string(html::tag_name(c.id).c_str()), c.name);
}

TEST(svg_drawing, viewport_records) {
  // Without a viewBox the width and height stand in for it, and a side that is missing, 0 or
  // negative becomes 100. A preserveAspectRatio that is absent or not understood gives 0x24. The
  // same value is expected beside a viewBox of width 0, where even "none" is not taken over.
  const struct {
    const char* name;
    const char* svg;
    float width, height, vbw, vbh;
    // The intrinsic width follows the viewBox and not the width attribute: 48 for '0 0 48 48' on a
    // root 24 wide. A viewBox of width 0 leaves it unset.
    int32_t preserve, intrinsic_width;
  } cases[] = {
      {"size without viewBox", "<svg id=s width=24 height=24></svg>", 24, 24, 24, 24, 0x24, 24},
      {"viewBox is the intrinsic size", "<svg id=s width=24 height=24 viewBox='0 0 48 48'></svg>", 24, 24, 48, 48,
       0x24, 48},
      {"nothing given", "<svg id=s></svg>", 100, 100, 100, 100, 0x24, 100},
      {"slice", "<svg id=s viewBox='0,0,10,20' preserveAspectRatio='xMaxYMin slice'></svg>", 100, 100, 10, 20, 0x8A,
       10},
      {"none", "<svg id=s viewBox='0 0 10 20' preserveAspectRatio=none></svg>", 100, 100, 10, 20, 0x40, 10},
      {"unknown words", "<svg id=s viewBox='0 0 10 20' preserveAspectRatio=foo></svg>", 100, 100, 10, 20, 0x24, 10},
      {"empty viewBox keeps the flags", "<svg id=s viewBox='0 0 0 10' preserveAspectRatio=none></svg>", 100, 100, 0,
       10, 0x24, html::layout_data::unset},
      {"zero width", "<svg id=s width=0 height=-5></svg>", 100, 100, 100, 100, 0x24, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a page of its own, so no viewport computed for an earlier row can leak into
    // this one.
    svg_page p(c.svg);
    html::element& root = *p.find("s");
    const html::svg_viewport_record& rec = html::svg::compute_viewport(p.view.ptr(), root);
    EXPECT_FLOAT_EQ(rec.width, c.width);
    EXPECT_FLOAT_EQ(rec.height, c.height);
    EXPECT_FLOAT_EQ(rec.view_box_width, c.vbw);
    EXPECT_FLOAT_EQ(rec.view_box_height, c.vbh);
    EXPECT_EQ(rec.preserve, c.preserve);
    EXPECT_EQ(html::svg::intrinsic_width(p.view.ptr(), root), c.intrinsic_width);
  }
}

// A root takes the box layout gives it (its intrinsic size by default, a
// CSS size over it); its shapes get no boxes of their own.
TEST(svg_drawing, roots_take_their_box_and_lay_out_no_shapes) {
  // The viewBoxes of s and css differ from the boxes expected for them, so a box wrongly taken
  // from the viewBox is noticed: s is 24 by 24 over 48 by 48, and css is 30 by 10 over 8 by 8.
  // Only n has no size at all and falls back to its viewBox, 48 by 16.
  svg_page p("<svg id=s viewBox='0 0 48 48' width=24 height=24><rect id=r width=10 height=10/>"
             "<g id=g><circle id=c r=3/></g></svg><svg id=css style='width:30px;height:10px' viewBox='0 0 8 8'></svg>"
             "<svg id=n viewBox='0 0 48 16'></svg>");
  // The width and height attributes size the box as CSS sizes.
  EXPECT_EQ(p.find("s")->layout_record()->content_width, 24);
  EXPECT_EQ(p.find("s")->layout_record()->content_height, 24);
  EXPECT_EQ(p.find("n")->layout_record()->content_width, 48);
  EXPECT_EQ(p.find("n")->layout_record()->content_height, 16);
  EXPECT_EQ(p.find("css")->layout_record()->content_width, 30);
  EXPECT_EQ(p.find("css")->layout_record()->content_height, 10);
  for (const char* id : {"r", "g", "c"}) {
    SCOPED_TRACE(id);
    // The shared empty record's width is what an element shows when layout has not given it a
    // size.
    EXPECT_EQ(p.find(id)->layout_record()->content_width, html::layout_data::empty_instance()->content_width);
  }
  // The box shows 48 units in 24 pixels, so pixel (2, 2) is (4, 4) in the drawing. That lies
  // inside the 10 by 10 rectangle but outside the circle of radius 3 around the origin, which is
  // drawn later and would otherwise win. Shapes can thus be hit although they have no boxes.
  EXPECT_EQ(html::svg::root_element_at(p.view.ptr(), *p.find("s"), gool::point(2, 2)), p.find("r"));
}

TEST(svg_drawing, attribute_changes_recompute_the_viewport) {
  svg_page p("<svg id=s viewBox='0 0 10 10'></svg>");
  html::element& root = *p.find("s");
  EXPECT_FLOAT_EQ(html::svg::compute_viewport(p.view.ptr(), root).view_box_width, 10);
  // The value goes straight into the attribute list and the view is not updated in between, so
  // compute_viewport itself must notice the change and not return the width of 10 it gave before.
  // The name is given in lower case although the markup writes viewBox.
  ASSERT_TRUE(root.attributes.set(html::attribute_id("viewbox"), u"0 0 30 10"));
  EXPECT_FLOAT_EQ(html::svg::compute_viewport(p.view.ptr(), root).view_box_width, 30);
}

TEST(svg_drawing, shape_geometry) {
  // Each shape is here for one rule or edge case: a missing ry, a zero radius, a point list that
  // ends where it began, half a coordinate pair, a use with and without "#", and path data that
  // breaks off.
  svg_page p(
      "<svg viewBox='0 0 200 200'>"
      "<rect id=r1 width=100 height=50 rx=10 /><rect id=r2 width=100 height=50 rx=10 ry=10 />"
      "<rect id=plain x=1 y=2 width=3 height=4 />"
      "<circle id=dot cx=5 cy=5 r=0 />"
      "<polyline id=closed points='0,0 10,0 10,10 0,0' /><polyline id=open points='0,0 10,0 10,10' />"
      "<polygon id=poly points='0 0, 10 0 10 10' /><polyline id=odd points='5' />"
      "<line id=ln x1=1 y1=2 x2=30 y2=40 />"
      "<rect id=target x=20 width=10 height=10 /><use id=u xlink:href='#target' x=5 />"
      "<use id=nohash xlink:href='target' />"
      "<path id=p d='M10 10 L20 20' /><path id=bad d='M0 0 L' />"
      "</svg>");
  const auto& r1 = p.shape("r1").geometry->figures();
  const auto& r2 = p.shape("r2").geometry->figures();
  ASSERT_EQ(r1.size(), 1u);
  EXPECT_EQ(r1[0].points, r2[0].points);  // rx alone stands for ry
  EXPECT_GT(r1[0].points.size(), 4u);     // rounded corners
  const gool::rectf plain = p.shape("plain").geometry->bounds();
  // A rectf holds edges, not a size: x=1 with width 3 gives the right edge 4, and y=2 with height
  // 4 gives the bottom edge 6.
  EXPECT_EQ(plain, gool::rectf(1, 2, 4, 6));
  // A radius of 0 still yields one closed figure, not an empty geometry.
  ASSERT_EQ(p.shape("dot").geometry->figures().size(), 1u);
  EXPECT_TRUE(p.shape("dot").geometry->figures()[0].closed);
  // A polyline closes only when its last point repeats the first, as in 'closed'; the same three
  // corners without the repeat stay open. A polygon closes without a repeated point.
  EXPECT_TRUE(p.shape("closed").geometry->figures()[0].closed);
  EXPECT_FALSE(p.shape("open").geometry->figures()[0].closed);
  EXPECT_TRUE(p.shape("poly").geometry->figures()[0].closed);
  // A single number is not a point, so no figure is started.
  EXPECT_TRUE(p.shape("odd").geometry->figures().empty());
  EXPECT_EQ(p.shape("ln").geometry->bounds(), gool::rectf(1, 2, 30, 40));
  // The referenced element's attributes win over the use's own.
  EXPECT_EQ(p.shape("u").geometry->bounds(), gool::rectf(20, 0, 30, 10));
  // The id exists on the page, but a reference without "#" does not reach it, and the handle stays
  // null instead of holding an empty geometry.
  EXPECT_FALSE(p.shape("nohash").geometry);
  EXPECT_EQ(p.shape("p").geometry->bounds(), gool::rectf(10, 10, 20, 20));
  // What was read before the error stays.
  EXPECT_EQ(p.shape("bad").geometry->figures().size(), 1u);
  // Bounds grow by the stroke width (1 when none is given).
  EXPECT_EQ(p.shape("plain").bounds, gool::rectf(0, 1, 5, 7));
}

// Turns a brush into text that a failed check can print: eight hex digits with alpha first for a
// solid colour, "gradient" for another kind of brush, "none" for null. A null pointer needs no
// test before the cast, because dynamic_cast passes null through.
std::string color_of(const gool::brush* b) {
  auto* s = dynamic_cast<const gool::solid_brush*>(b);
  if (!s) return b ? "gradient" : "none";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", unsigned(s->color().word()));
  return buf;
}

TEST(svg_drawing, paint_from_style) {
  svg_page p(
      "<svg viewBox='0 0 100 100' style='color:#00ff00'>"
      "<path id=bare d='M0 0 L10 10' />"
      "<path id=filled d='M0 0 L10 10' fill='#ff0000' fill-opacity=0.5 />"
      "<path id=d1 d='M0 0 L10 10' stroke=red stroke-dasharray='5' />"
      "<path id=d3 d='M0 0 L10 10' stroke=red stroke-dasharray='5,3,2' stroke-width=3 />"
      "<path id=t d='M0 0 L10 10' transform='translate(5,6)' />"
      "</svg>");
  // With no fill given, the shape is filled with the text colour it inherits from the root, here
  // green. A stroke has no such fallback and stays absent.
  EXPECT_EQ(color_of(p.shape("bare").fill.ptr()), "ff00ff00");
  EXPECT_EQ(color_of(p.shape("bare").stroke.ptr()), "none");
  // Half of 255 is 127.5, which is cut down to 127, or 7f, and not rounded up to 80.
  EXPECT_EQ(color_of(p.shape("filled").fill.ptr()), "7fff0000");
  // An odd number of dashes is repeated once so that dashes and gaps pair up: 5 becomes 5, 5, and
  // 5, 3, 2 becomes six entries.
  EXPECT_EQ(p.shape("d1").dashes, (std::vector<float>{5, 5}));
  EXPECT_EQ(p.shape("d3").dashes, (std::vector<float>{5, 3, 2, 5, 3, 2}));
  EXPECT_FLOAT_EQ(p.shape("d3").stroke_width, 3);
  EXPECT_FLOAT_EQ(p.shape("t").transform.dx, 5);
  EXPECT_FLOAT_EQ(p.shape("t").transform.dy, 6);
}

// A `use` paints with its target's presentation attributes over its own;
// a reference without "#" names nothing, and its own attributes do not
// apply either.
TEST(svg_drawing, use_takes_its_targets_paint_attributes) {
  svg_page p(
      "<svg viewBox='0 0 100 100' style='color:#00ff00'>"
      "<rect id=r width=5 height=5 fill='#ff0000' />"
      "<use id=u xlink:href='#r' x=5 fill='#0000ff' stroke='#0000ff' />"
      "<use id=bad xlink:href='r' fill='#0000ff' />"
      "</svg>");
  EXPECT_EQ(color_of(p.shape("u").fill.ptr()), "ffff0000");
  // The target has no stroke, so there is nothing to override the blue one on the use itself.
  EXPECT_EQ(color_of(p.shape("u").stroke.ptr()), "ff0000ff");
  EXPECT_EQ(color_of(p.shape("bad").fill.ptr()), "ff00ff00");
}

// A nested `svg` is a root for its shapes and a shape of the drawing
// around it: one record serves both (its paint looks up its own viewport).
TEST(svg_drawing, a_nested_root_is_also_a_shape) {
  svg_page p("<svg id=s viewBox='0 0 10 10'><linearGradient id=g></linearGradient>"
             "<svg id=n width=5 height=5 viewBox='0 0 4 4' fill='url(#g)' stroke=red>"
             "<rect id=r width='50%' height=2 /></svg></svg>");
  html::element& nested = *p.find("n");
  const html::svg_viewport_record& rec = html::svg::compute_viewport(p.view.ptr(), nested);
  EXPECT_FLOAT_EQ(rec.view_box_width, 4);
  EXPECT_EQ(color_of(p.shape("n").stroke.ptr()), "ffff0000");
  // Asked a second time on purpose: building the shape's paint in between works on the same record
  // and must not lose the viewport.
  EXPECT_FLOAT_EQ(html::svg::compute_viewport(p.view.ptr(), nested).view_box_width, 4);
  // The percentage must be taken of the nearest root's viewBox, which is 4 wide; the outer one, 10
  // wide, would give 5.
  const gool::rectf b = p.shape("r").geometry->bounds();
  EXPECT_FLOAT_EQ(b.width(), 2);  // half the nested viewBox
  tool::handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
  html::svg::draw_root(p.view.ptr(), g.ptr(), *p.find("s"), gool::point(0, 0));
  EXPECT_FALSE(g->calls.empty());
}

// A viewBox far beyond the layout's range is the base of lengths whose
// units need one: they convert with the base kept in range, and the
// drawing still paints.
TEST(svg_drawing, lengths_inside_an_unbounded_view_box) {
  svg_page p("<svg id=s viewBox=\"0 0 0 1e30\" style='font-size:10px'>z<line id=l y2=1em />"
             "<line id=w x2=1em y2='50%' /></svg>");
  // 1em is 10 at the root's font size of 10px, whatever the height of the viewBox.
  EXPECT_EQ(p.shape("l").geometry->bounds(), gool::rectf(0, 0, 0, 10));
  const gool::rectf w = p.shape("w").geometry->bounds();
  EXPECT_FLOAT_EQ(w.right, 10);
  // A percentage still uses the full height, not the base kept in range: half of 1e30 is 5e29.
  EXPECT_FLOAT_EQ(w.bottom, 5e29f);
  tool::handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
  html::svg::draw_root(p.view.ptr(), g.ptr(), *p.find("s"), gool::point(0, 0));
  EXPECT_FALSE(g->calls.empty());
}

TEST(svg_drawing, gradients_and_stops) {
  svg_page p(
      "<svg viewBox='0 0 100 100'><defs>"
      "<linearGradient id=lg><stop offset='50%' stop-color='#ff0000' /><stop offset=0.8 stop-color='#0000ff' />"
      "<stop offset=2 /></linearGradient>"
      "<radialGradient id=rg xlink:href='#lg' />"
      "</defs>"
      "<rect id=a x=10 y=20 width=40 height=10 fill='url(#lg)' />"
      "<rect id=b x=10 y=20 width=40 height=10 fill='url(#rg)' />"
      "<rect id=c x=10 y=20 width=40 height=10 fill='url(#a)' />"
      "</svg>");
  auto* lg = dynamic_cast<gool::linear_brush*>(p.shape("a").fill.ptr());
  ASSERT_NE(lg, nullptr);
  ASSERT_EQ(lg->stops().size(), 3);
  // Percentages and plain numbers end up on the same scale from 0 to 1, and an offset above it,
  // such as 2, is cut to 1.
  EXPECT_FLOAT_EQ(lg->stops()[0].position, 0.5f);
  EXPECT_FLOAT_EQ(lg->stops()[1].position, 0.8f);
  EXPECT_FLOAT_EQ(lg->stops()[2].position, 1.0f);
  EXPECT_EQ(lg->stops()[0].color.word(), 0xFFFF0000u);
  // Without coordinates: from the left edge to the right edge of the box.
  EXPECT_FLOAT_EQ(lg->start().x, 10);
  EXPECT_FLOAT_EQ(lg->start().y, 20);
  // The extents are measured from the start point and are not an end point: 10 + 40 = 50, the
  // rectangle's right edge.
  EXPECT_FLOAT_EQ(lg->start().x + lg->extents().width, 50);
  auto* rg = dynamic_cast<gool::radial_brush*>(p.shape("b").fill.ptr());
  ASSERT_NE(rg, nullptr);
  EXPECT_EQ(rg->stops().size(), 3);  // the linked gradient's stops
  // Without coordinates the centre is the middle of the filled box: 10 + 40 / 2 = 30.
  EXPECT_FLOAT_EQ(rg->center().x, 30);
  // A reference to something that is not a gradient falls back to colour.
  EXPECT_EQ(dynamic_cast<gool::gradient_brush*>(p.shape("c").fill.ptr()), nullptr);
}

TEST(svg_drawing, switch_draws_its_first_group_and_defs_nothing) {
  // Five rectangles, told apart by width, of which only 2 and 5 may be drawn. The one of width 1
  // stands directly in the switch and is passed over because it is not a group, 3 is in the second
  // group, and 4 is in defs.
  svg_page p(
      "<svg id=s viewBox='0 0 10 10' width=10 height=10>"
      "<switch><rect width=1 height=1 /><g><rect width=2 height=2 /></g><g><rect width=3 height=3 /></g></switch>"
      "<defs><rect width=4 height=4 /></defs>"
      "<rect width=5 height=5 />"
      "</svg>");
  tool::handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
  html::svg::draw_root(p.view.ptr(), g.ptr(), *p.find("s"), gool::point(0, 0));
  int paths = 0;
  for (const auto& c : g->calls) paths += c == "path";
  EXPECT_EQ(paths, 2);  // the first group's rectangle and the last one
}

TEST(svg_drawing, hit_tests) {
  svg_page p(
      "<svg id=s width=100 height=100 viewBox='0 0 50 50'>"
      "<rect id=back width=50 height=50 />"
      "<circle id=c cx=25 cy=25 r=10 />"
      "<rect id=flat x=0 y=0 width=10 height=10 transform='scale(0)' />"
      "</svg>");
  html::view* v = p.view.ptr();
  html::element& root = *p.find("s");
  // The root shows 50 units in 100 pixels, so points are halved. (50, 50) becomes (25, 25), the
  // circle's centre, and the circle lies over the back rectangle. (4, 4) becomes (2, 2), which the
  // flat rectangle would cover if its scale of 0 did not leave it without any area, so the hit
  // goes through to the back.
  const struct {
    gool::point at;
    const char* id;
  } cases[] = {{{50, 50}, "c"}, {{4, 4}, "back"}, {{98, 2}, "back"}};
  for (const auto& c : cases) {
    html::element* hit = html::svg::root_element_at(v, root, c.at);
    // A miss has to end the test here, because the next line reads the id of the hit.
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(std::string(c.id), std::string(hit->get_id().chars().start, hit->get_id().chars().end()).c_str());
  }
  // x = 150 is beyond the root's 100 pixels, so nothing is hit.
  EXPECT_EQ(html::svg::root_element_at(v, root, gool::point(150, 50)), nullptr);
  // The tree's hit test asks the root.
  EXPECT_EQ(p.doc->element_at(v, gool::point(50, 50), 0), p.find("c"));
}

}  // namespace

namespace {

TEST(svg_drawing, text_is_placed_by_x_y_and_anchor) {
  // The viewBox has the same size as the box, so one unit is one pixel and the x and y attributes
  // can be compared with layout positions directly.
  svg_page p(
      "<style>text{font-size:10px}</style>"
      "<svg id=s width=200 height=100 viewBox='0 0 200 100'>"
      "<text id=start x=50 y=40>abcd</text>"
      "<text id=mid x=50 y=40 text-anchor=middle>abcd</text>"
      "<text id=end x=50 y=40 text-anchor=end>abcd</text>"
      "</svg>");
  tool::handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
  html::svg::draw_root(p.view.ptr(), g.ptr(), *p.find("s"), gool::point(0, 0));
  html::element* start = p.find("start");
  // All three texts have the same letters and font size, so one width serves for the checks on
  // each of them.
  const int32_t width = start->layout_record()->content_width;
  // With a width of 0 the three anchors would all give x = 50 and the checks below would prove
  // nothing.
  ASSERT_GT(width, 0);
  EXPECT_EQ(start->layout_pos().x, 50);
  EXPECT_EQ(p.find("mid")->layout_pos().x, 50 - width / 2);
  EXPECT_EQ(p.find("end")->layout_pos().x, 50 - width);
  // The baseline stands at y.
  int32_t top = 0, bottom = 0, baseline = 0;
  ASSERT_TRUE(start->last_line_metrics(p.view.ptr(), top, bottom, baseline));
  // The position is the top of the text's box and the baseline is counted down from there, so the
  // two together must give the y attribute, 40.
  EXPECT_EQ(start->layout_pos().y + baseline, 40);
  EXPECT_EQ(html::svg::text_anchor(p.find("mid")->attributes), 1);
  // A missing attribute is reported as unset and not as a start anchor, although the text is
  // placed in the same way, beginning at x.
  EXPECT_EQ(html::svg::text_anchor(p.find("start")->attributes), html::style_unset);
}

}  // namespace
