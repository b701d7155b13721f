// The paint entry, the filter graph and the shadow cache on laid-out pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/layout/trans_ctx.h"
#include "html/paint/box_geometry.h"
#include "html/paint/box_painters.h"
#include "html/paint/box_shadows.h"
#include "html/paint/filter_graph.h"
#include "html/paint/stroke_and_fill.h"
#include "gool/bitmap.h"
#include "gool/brush.h"
#include "html/paint/painting.h"
#include "tests/html/layout/layout_fixture.h"
#include "tests/html/paint/paint_dump_graphics.h"

namespace {

struct paint_page : layout_test::page {
  tool::handle<paint_test::dump_graphics> g{new paint_test::dump_graphics()};
  explicit paint_page(const std::string& markup) : layout_test::page(markup, 300) {
    html::install_painting();
    view->surface = g.ptr();
    view->text_log = [this](const std::string& line) { g->log(line); };
    view->client_width = 300;
    view->client_height = 300;
  }
  std::vector<std::string> paint(const char* id) {
    g->calls.clear();
    html::element* el = find(id);
    html::paint(view.ptr(), g.ptr(), *el, gool::point(10, 10), true);
    return g->calls;
  }
};

bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

TEST(paint_entry, opacity_decides_the_layer) {
  paint_page p(
      "<style>div { width: 20px; height: 10px; background-color: #ff0000 }</style>"
      "<div id=full></div><div id=half style='opacity: 0.5'></div><div id=none style='opacity: 0'></div>");
  const auto full = p.paint("full");
  EXPECT_FALSE(has_prefix(full, "layer"));
  EXPECT_TRUE(has_prefix(full, "fill ffff0000"));
  const auto half = p.paint("half");
  ASSERT_FALSE(half.empty());
  EXPECT_EQ(half.front().rfind("layer 10,10,30,20 @", 0), 0u) << half.front();
  EXPECT_EQ(half.back(), "pop-layer");
  EXPECT_TRUE(p.paint("none").empty());
}

TEST(paint_entry, a_singular_transform_paints_nothing) {
  paint_page p(
      "<style>div { width: 20px; height: 10px; background-color: #ff0000 }</style>"
      "<div id=flat style='transform: scale(0)'></div><div id=same style='transform: scale(1)'></div>");
  EXPECT_TRUE(p.paint("flat").empty());
  const auto same = p.paint("same");
  ASSERT_GE(same.size(), 3u);
  EXPECT_EQ(same.front(), "save");
  EXPECT_EQ(same.back(), "restore");
}

TEST(paint_entry, the_transform_context_keeps_the_matrix_without_the_origin) {
  paint_page p("<div id=s style='width: 20px; height: 10px; transform: scale(2)'></div>"
               "<div id=t style='width: 20px; height: 10px; transform: translate(5px, 7px) scale(3)'></div>");
  (void)p.paint("s");
  (void)p.paint("t");
  const html::trans_ctx* s = html::trans_ctx::of(p.find("s"), false);
  const html::trans_ctx* t = html::trans_ctx::of(p.find("t"), false);
  ASSERT_TRUE(s && t);
  EXPECT_FLOAT_EQ(s->matrix.m11, 2);
  EXPECT_FLOAT_EQ(s->matrix.dx, 0);
  EXPECT_FLOAT_EQ(s->matrix.dy, 0);
  EXPECT_FLOAT_EQ(t->matrix.m11, 3);
  EXPECT_FLOAT_EQ(t->matrix.dx, 5);
  EXPECT_FLOAT_EQ(t->matrix.dy, 7);
  // The last function acts first: the box's middle (10, 5) is scaled about
  // itself, then moved by (5, 7).
  EXPECT_EQ(p.find("t")->transform_point(p.view.ptr(), gool::point(10, 5)), gool::point(15, 12));
}

TEST(paint_entry, a_refresh_inside_a_cached_layer_drops_it) {
  paint_page p("<div id=c style='width: 20px; height: 10px; layer: force'><div id=in style='height: 4px'></div></div>"
               "<div id=other style='height: 4px'></div>");
  (void)p.paint("c");
  html::layout_data* d = p.find("c")->layout_record();
  ASSERT_TRUE(d->cached);
  p.view->refresh_element_area(p.find("other"), gool::rect());
  EXPECT_TRUE(d->cached);
  p.view->refresh_element_area(p.find("in"), gool::rect());
  EXPECT_FALSE(d->cached);
  (void)p.paint("c");
  ASSERT_TRUE(d->cached);
  p.view->refresh_element_area(p.find("c"), gool::rect());
  EXPECT_FALSE(d->cached);
}

TEST(paint_entry, current_style_and_element_are_restored) {
  paint_page p("<div id=a style='width: 10px; height: 10px; opacity: 0.5'><div id=b style='height: 4px'></div></div>");
  html::paint_state& ps = html::paint_state_of(p.g.ptr());
  html::element* before = p.find("b");
  ps.current_element = before;
  html::element::set_painting_element(before);
  (void)p.paint("a");
  EXPECT_EQ(ps.current_element, before);
  EXPECT_EQ(ps.current_style, nullptr);
  EXPECT_EQ(html::element::painting_element(), before);
  html::element::set_painting_element(nullptr);
}

TEST(paint_entry, an_outline_counts_once_per_painted_element) {
  paint_page p("<div id=a style='width: 10px; height: 10px; outline: 1px solid red'></div>");
  html::paint_state& ps = html::paint_state_of(p.g.ptr());
  ps.outline_counter = 0;
  (void)p.paint("a");
  (void)p.paint("a");
  EXPECT_EQ(ps.outline_counter, 2);
}

// Rounded boxes keep their background and border paths once two paints
// ask for the same ones: a third paint makes none and fills the same
// outlines. A box that moves or changes size is built again, and another
// graphics gets paths of its own. A path a pushed clip still holds is not
// reset under it.
TEST(paint_entry, rounded_boxes_keep_their_paths_between_paints) {
  struct counting_graphics final : paint_test::dump_graphics {
    int32_t made = 0;
    std::vector<tool::handle<gool::path>> clips;
    tool::handle<gool::path> create_path() override {
      ++made;
      return dump_graphics::create_path();
    }
    bool push_clip_path(gool::path* p) override {
      clips.push_back(p);
      log("clip-path " + f2s(p->bounds()));
      return true;
    }
    bool push_clip_rect(const gool::rect& r) override {
      clips.push_back(nullptr);
      return dump_graphics::push_clip_rect(r);
    }
    void pop_clip() override {
      log(clips.back() ? "pop-clip-path " + f2s(clips.back()->bounds()) : "pop-clip");
      clips.pop_back();
    }
  };
  paint_page p("<style>.b { height: 10px; border: 1px solid blue; border-radius: 3px; background: #eeeeee }</style>"
               "<div id=a style='overflow: hidden; border: 1px solid red; border-radius: 6px; width: 100px'>"
               "<div class=b style='width: 20px'></div><div class=b id=b style='width: 30px'></div>"
               "<div class=b style='width: 40px'></div></div>");
  struct painted {
    std::vector<std::string> fills, rings;
    std::string clip, unclip;
  };
  auto paint = [&](counting_graphics& g, gool::point at) {
    g.calls.clear();
    html::paint(p.view.ptr(), &g, *p.find("a"), at, true);
    painted out;
    for (const std::string& line : g.calls) {
      if (line.rfind("fill-path ffeeeeee", 0) == 0) out.fills.push_back(line.substr(19));
      if (line.rfind("fill-path ff0000ff", 0) == 0) out.rings.push_back(line.substr(19));
      if (line.rfind("clip-path ", 0) == 0) out.clip = line.substr(10);
      if (line.rfind("pop-clip-path ", 0) == 0) out.unclip = line.substr(14);
    }
    return out;
  };
  tool::handle<counting_graphics> g(new counting_graphics());
  const painted first = paint(*g, gool::point(10, 10));
  EXPECT_EQ(first.fills, (std::vector<std::string>{"10,10,32,22", "10,22,42,34", "10,34,52,46"}));
  EXPECT_EQ(first.rings, first.fills);
  EXPECT_EQ(first.clip, "9,9,111,47");
  EXPECT_EQ(first.unclip, first.clip);
  const painted second = paint(*g, gool::point(10, 10));
  const int32_t made = g->made;
  const painted third = paint(*g, gool::point(10, 10));
  for (const painted* again : {&second, &third}) {
    EXPECT_EQ(again->fills, first.fills);
    EXPECT_EQ(again->rings, first.rings);
    EXPECT_EQ(again->clip, first.clip);
  }
  EXPECT_EQ(g->made, made);
  // Moved: every path follows.
  const painted moved = paint(*g, gool::point(20, 15));
  EXPECT_EQ(moved.fills, (std::vector<std::string>{"20,15,42,27", "20,27,52,39", "20,39,62,51"}));
  EXPECT_EQ(moved.rings, moved.fills);
  EXPECT_EQ(paint(*g, gool::point(20, 15)).fills, moved.fills);
  // One box wider, as a relayout leaves it, after its paths were kept.
  p.find("b")->layout_record()->content_width = 50;
  for (int32_t round = 0; round < 3; ++round) {
    const painted changed = paint(*g, gool::point(20, 15));
    EXPECT_EQ(changed.fills, (std::vector<std::string>{"20,15,42,27", "20,27,72,39", "20,39,62,51"}));
    EXPECT_EQ(changed.rings, changed.fills);
  }
  // Another graphics: paths of its own, the same outlines.
  tool::handle<counting_graphics> other(new counting_graphics());
  const painted elsewhere = paint(*other, gool::point(20, 15));
  EXPECT_EQ(elsewhere.fills, (std::vector<std::string>{"20,15,42,27", "20,27,72,39", "20,39,62,51"}));
  EXPECT_GT(other->made, 0);
}

// Radii are remembered across boxes; a record edited in place (as a
// transition does) gives its new radii, and so does another record with
// the old numbers after it.
TEST(paint_entry, radii_follow_a_record_edited_in_place) {
  paint_page p("<div id=a style='width: 40px; height: 20px; border-radius: 4px'></div>"
               "<div id=b style='width: 40px; height: 20px; border-radius: 4px'></div>");
  html::style* a = p.find("a")->used_style_of(p.view.ptr());
  const html::style* b = p.find("b")->used_style_of(p.view.ptr());
  const gool::rect box(0, 0, 40, 20);
  auto top_left = [&](const html::style& s) {
    html::corner_radii r;
    (void)html::resolve_radii(p.view.ptr(), s, box, r);
    return r.r[0];
  };
  ASSERT_EQ(top_left(*a), 4);
  EXPECT_EQ(top_left(*a), 4);
  for (html::length_spec& l : a->box.border_radius)
    if (l.is_set()) l.value = 9000;  // 9px
  a->note_edit();
  EXPECT_EQ(top_left(*a), 9);
  EXPECT_EQ(top_left(*b), 4);
  EXPECT_EQ(top_left(*a), 9);
}

// A spare path is lent to one caller at a time: a lease taken while another
// is open, or after a keeper took the path, gets a path of its own, and the
// spare serves again once the lease ends. A lease open on one graphics
// keeps its spare when another graphics asks for paths.
TEST(paint_entry, a_lent_path_is_never_reset_under_its_holder) {
  tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
  tool::handle<paint_test::dump_graphics> other(new paint_test::dump_graphics());
  gool::path* spare = nullptr;
  {
    html::path_lease first = html::reusable_path(g.ptr(), 0);
    ASSERT_TRUE(first);
    spare = first.ptr();
    first->add_rect_xywh(0, 0, 10, 10);
    html::path_lease nested = html::reusable_path(g.ptr(), 0);
    ASSERT_TRUE(nested);
    EXPECT_NE(nested.ptr(), spare);
    EXPECT_NE(html::reusable_path(g.ptr(), 1).ptr(), spare);
    // Another graphics while the lease is open: its own path, ours intact.
    html::path_lease elsewhere = html::reusable_path(other.ptr(), 0);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere.ptr(), spare);
    EXPECT_EQ(first->bounds().right, 10);
  }
  // The lease ended: the same spare, reset.
  tool::handle<gool::path> kept;
  {
    html::path_lease again = html::reusable_path(g.ptr(), 0);
    EXPECT_EQ(again.ptr(), spare);
    EXPECT_EQ(again->bounds().right, 0);
    again->add_rect_xywh(0, 0, 20, 20);
    kept = again.keep();
  }
  // The kept path stays as it was; the next lease gets a new spare.
  html::path_lease next = html::reusable_path(g.ptr(), 0);
  EXPECT_NE(next.ptr(), kept.ptr());
  EXPECT_EQ(kept->bounds().right, 20);
}

// Records builder calls as text.
class recording_builder final : public html::filter_graph_builder {
 public:
  std::vector<std::string> calls;
  void blur(float r) override { add("blur", r); }
  void brightness(float a) override { add("brightness", a); }
  void contrast(float a) override { add("contrast", a); }
  void grayscale(float a) override { add("grayscale", a); }
  void hue_rotate(float a) override { add("hue-rotate", a); }
  void invert() override { calls.push_back("invert"); }
  void opacity(float a) override { add("opacity", a); }
  void saturate(float a) override { add("saturate", a); }
  void sepia(float a) override { add("sepia", a); }
  void drop_shadow(float x, float y, float b, float s, gool::argb c) override {
    char buf[96];
    std::snprintf(buf, sizeof buf, "drop-shadow %g %g %g %g %08x", x, y, b, s, c.word());
    calls.push_back(buf);
  }

 private:
  void add(const char* name, float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %.4f", name, v);
    calls.push_back(buf);
  }
};

struct filter_case {
  const char* name;
  const char* filter;
  bool complete;
  std::vector<std::string> calls;
};

TEST(list_markers, counter_text_follows_the_items_number) {
  paint_page p("<ol style='padding-left: 40px'><li id=a style='list-style-type: decimal'></li>"
               "<li id=b style='list-style-type: decimal'></li></ol>");
  EXPECT_TRUE(has_prefix(p.paint("b"), "text \"2.\""));
  // Painted again, the kept marker shows the same text.
  EXPECT_TRUE(has_prefix(p.paint("b"), "text \"2.\""));
  // The first item gone, the second is number 1: its marker is re-made.
  ASSERT_TRUE(p.find("a")->remove(true, p.view.ptr()));
  p.doc->layout_to_size(p.view.ptr(), 300, 300);
  EXPECT_TRUE(has_prefix(p.paint("b"), "text \"1.\""));
}

TEST(build_filter_graph, one_call_per_function_in_order) {
  const filter_case cases[] = {
      {"blur then grayscale", "blur(4px) grayscale(50%)", true, {"blur 4.0000", "grayscale 0.5000"}},
      {"invert takes no amount", "invert(30%)", true, {"invert"}},
      {"whole numbers are amounts", "grayscale(1) brightness(2) contrast(0) opacity(1) saturate(3) sepia(1)", true,
       {"grayscale 1.0000", "brightness 2.0000", "contrast 0.0000", "opacity 1.0000", "saturate 3.0000", "sepia 1.0000"}},
      {"fractions and percentages", "grayscale(0.25) sepia(75%)", true, {"grayscale 0.2500", "sepia 0.7500"}},
      {"hue-rotate of an angle is radians", "hue-rotate(90deg)", true, {"hue-rotate 1.5708"}},
      {"drop-shadow takes the text colour", "drop-shadow(2px 3px)", true, {"drop-shadow 2 3 0 0 ff0000ff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paint_page p(std::string("<div id=a style='color: #0000ff; width: 10px; height: 10px; filter: ") + c.filter +
                 "'></div>");
    html::element* el = p.find("a");
    const html::style* s = el->used_style_of(p.view.ptr());
    ASSERT_TRUE(s && s->box.filter);
    recording_builder b;
    EXPECT_EQ(html::build_filter_graph(p.view.ptr(), el, b, s->box.filter->items.as_slice(), true), c.complete);
    EXPECT_EQ(b.calls, c.calls);
  }
}

// Lists the style parser would refuse: an unknown name is skipped, a fifth
// drop-shadow length stops the build.
TEST(build_filter_graph, unknown_names_and_a_fifth_drop_shadow_length) {
  paint_page p("<div id=a style='width: 10px; height: 10px'></div>");
  tool::handle<tool::function_value> shadow(new tool::function_value(tool::ustring(u"drop-shadow")));
  for (int32_t i = 0; i < 5; ++i) shadow->params.push(tool::value::from_length(1, tool::value::unit_px));
  tool::handle<tool::function_value> blur(new tool::function_value(tool::ustring(u"blur")));
  blur->params.push(tool::value::from_length(2, tool::value::unit_px));
  tool::handle<tool::function_value> unknown(new tool::function_value(tool::ustring(u"foo")));
  unknown->params.push(tool::value::from_int(1));
  const tool::value list[] = {tool::value::from_function(unknown.ptr()), tool::value::from_function(blur.ptr()),
                              tool::value::from_function(shadow.ptr()), tool::value::from_function(blur.ptr())};
  recording_builder b;
  EXPECT_FALSE(html::build_filter_graph(p.view.ptr(), p.find("a"), b, tool::slice<tool::value>(list, 4), true));
  EXPECT_EQ(b.calls, std::vector<std::string>{"blur 2.0000"});
}

TEST(box_shadows, sizes_nine_parts_and_the_cache) {
  paint_page p(
      "<style>div { box-shadow: 2px 2px 4px #000 }</style>"
      "<div id=big style='width: 100px; height: 100px'></div><div id=small style='width: 20px; height: 20px'></div>");
  (void)p.paint("big");
  html::box_shadow_params key;
  key.x = 2, key.y = 2, key.blur = 4, key.color = gool::argb(0, 0, 0, 255);
  key.width = 24, key.height = 24;
  tool::handle<html::shadow_bitmap> bmp = html::cached_shadow_bitmap(p.view.ptr(), key, 31);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(html::shadow_cache_size(p.view.ptr()), 1);  // the painted one, found again
  (void)p.paint("small");
  EXPECT_EQ(html::shadow_cache_size(p.view.ptr()), 2);
  // A 33rd distinct shadow empties the cache first.
  for (int32_t i = 0; i < 31; ++i) {
    key.width = 30 + i;
    (void)html::cached_shadow_bitmap(p.view.ptr(), key, 31);
  }
  EXPECT_EQ(html::shadow_cache_size(p.view.ptr()), 1);
}

TEST(box_shadows, outset_bitmap_is_cut_under_the_box) {
  html::box_shadow_params key;
  key.x = 0, key.y = 0, key.blur = 2, key.color = gool::argb(0, 0, 0, 255);
  key.width = 20, key.height = 20;
  tool::handle<html::shadow_bitmap> bmp = html::make_shadow_bitmap(key);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->width(), 24);
  EXPECT_EQ(bmp->offsets[0], -2);
  gool::pixel_view px = bmp->ensure_pixels();
  EXPECT_EQ(px.row(12)[12].a, 0);   // under the box
  EXPECT_GT(px.row(12)[1].a, 0);    // in the blur around it
}

TEST(box_shadows, inset_leaves_the_frame_transparent) {
  html::box_shadow_params key;
  key.inset = true;
  key.blur = 3, key.color = gool::argb(255, 0, 0, 255);
  key.width = 40, key.height = 40;
  key.borders[0] = key.borders[1] = key.borders[2] = key.borders[3] = 4;
  tool::handle<html::shadow_bitmap> bmp = html::make_shadow_bitmap(key);
  ASSERT_TRUE(bmp);
  gool::pixel_view px = bmp->ensure_pixels();
  // Bitmap coordinates are the box's moved by (1, 1).
  EXPECT_EQ(px.row(3)[3].a, 0);     // inside the border width
  EXPECT_GT(px.row(6)[20].a, 0);    // just inside the border: dark
  EXPECT_LT(px.row(20)[20].a, px.row(6)[20].a);  // the middle is lighter
}

TEST(box_shadows, huge_shadows_are_not_made) {
  html::box_shadow_params key;
  key.blur = 100000;
  key.width = 10, key.height = 10;
  EXPECT_FALSE(html::make_shadow_bitmap(key));
}

}  // namespace

namespace {

TEST(ensure_size, lays_a_stale_element_out_again) {
  paint_page p("<div id=a style='width: 30px; height: 12px'><div id=b style='height: 5px'></div></div>");
  html::element* a = p.find("a");
  a->drop_layout(p.view.ptr());
  p.view->ensure_size(a);
  EXPECT_TRUE(a->flags & html::EF_LAYOUT_VALID);
  EXPECT_EQ(a->layout_record()->content_width, 30);
  EXPECT_EQ(a->layout_record()->content_height, 12);
}

}  // namespace

namespace {

// The software filter graph on a layer's pixels.
TEST(apply_filter_list, changes_the_pixels_in_list_order) {
  paint_page p("<div id=a style='width: 10px; height: 10px; filter: grayscale(100%) invert(100%) opacity(50%)'></div>");
  html::element* el = p.find("a");
  const html::style* s = el->used_style_of(p.view.ptr());
  ASSERT_TRUE(s && s->box.filter);
  tool::handle<gool::bitmap> b(new gool::bitmap(2, 1, true));
  gool::pixel_view px = b->ensure_pixels();
  px.pixels[0] = gool::argb(255, 0, 0, 255);
  px.pixels[1] = gool::argb(0, 0, 0, 0);
  html::apply_filter_list(p.view.ptr(), el, s->box.filter->items.as_slice(), b.ptr());
  const gool::argb red = px.pixels[0];
  EXPECT_EQ(red.r, red.g);  // grey
  EXPECT_EQ(red.g, red.b);
  EXPECT_GT(red.r, 80);     // inverted: light grey at half opacity
  EXPECT_EQ(red.a, 127);
  EXPECT_EQ(px.pixels[1].word(), 0u);  // transparent stays transparent
}

}  // namespace

namespace {

// The stroke and fill of a path image: a dash list of three values is used
// as four, an unset miter limit strokes with 4, an opacity scales both
// alphas, and a fill-only shape fills in the stroke colour with no stroke.
TEST(set_fill_and_stroke, dashes_miter_opacity_and_fill_only) {
  struct stroke_graphics final : paint_test::dump_graphics {
    float width = -1, miter = -1;
    uint32_t stroke = 0, fill = 0;
    std::vector<float> dashes;
    void set_stroke_brush(gool::brush* b, float w, gool::cap_style, gool::join_style, float m) override {
      width = w, miter = m;
      stroke = static_cast<gool::solid_brush*>(b)->color().word();
    }
    void set_fill_brush(gool::brush* b) override { fill = static_cast<gool::solid_brush*>(b)->color().word(); }
    void set_dashes(const float* d, int n, float) override { dashes.assign(d, d + n); }
  };
  paint_page p("<div id=a style='width: 10px; height: 10px; stroke: #ff0000; stroke-dasharray: 1 2 3'></div>");
  const html::style* s = p.find("a")->used_style_of(p.view.ptr());
  ASSERT_TRUE(s);
  tool::handle<stroke_graphics> g(new stroke_graphics());
  EXPECT_EQ(html::set_fill_and_stroke(p.view.ptr(), g.ptr(), *s, gool::sizef(10, 10), false, 128, 1), 1.0f);
  EXPECT_EQ(g->dashes, (std::vector<float>{1, 2, 3, 3}));
  EXPECT_EQ(g->miter, 4.0f);
  EXPECT_EQ(g->stroke, gool::argb(255, 0, 0, 128).word());
  EXPECT_EQ(g->fill, 0u);  // no fill colour: none
  tool::handle<stroke_graphics> only(new stroke_graphics());
  EXPECT_EQ(html::set_fill_and_stroke(p.view.ptr(), only.ptr(), *s, gool::sizef(10, 10), true, 255, 1), 0.0f);
  EXPECT_EQ(only->width, -1.0f);
  EXPECT_EQ(only->fill, gool::argb(255, 0, 0).word());
}

}  // namespace

namespace {

// A closest-corner circle centred in a 100 x 50 box, with the centre
// written or left out: the centre half a pixel up and left of the middle,
// the radius its distance to the nearest corner.
TEST(gradient_brush, a_closest_corner_circle_reaches_the_nearest_corner) {
  paint_page p("<div id=a style='width: 100px; height: 50px;"
               " background: radial-gradient(circle closest-corner, #ff0000, #0000ff)'></div>"
               "<div id=b style='width: 100px; height: 50px;"
               " background: radial-gradient(circle closest-corner at 50% 50%, #ff0000, #0000ff)'></div>");
  for (const char* id : {"a", "b"}) {
    SCOPED_TRACE(id);
    const html::style* s = p.find(id)->used_style_of(p.view.ptr());
    ASSERT_TRUE(s && s->box.background_gradient);
    tool::handle<gool::brush> b =
        html::make_gradient_brush(p.view.ptr(), *s->box.background_gradient, gool::rect(0, 0, 100, 50), *s);
    auto* radial = dynamic_cast<gool::radial_brush*>(b.ptr());
    ASSERT_TRUE(radial);
    EXPECT_FLOAT_EQ(radial->center().x, 49.5f);
    EXPECT_FLOAT_EQ(radial->center().y, 24.5f);
    EXPECT_NEAR(radial->values()[0], 55.23f, 0.01f);
    EXPECT_NEAR(radial->values()[1], 55.23f, 0.01f);
  }
}

}  // namespace
