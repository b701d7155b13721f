#include <gtest/gtest.h>

#include <map>

#include "html/dom/document.h"
#include "html/dom/iwindow.h"
#include "html/view/test_view.h"
#include "../dom/geometry_fixture.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/element_script_hooks.h"
#include "input_page.h"
#include "view_helpers.h"

namespace {

// Boxes laid by hand: each element has a view position and a size, and the
// hit test answers the element itself (or its `inner` child) inside it.
class geometry_view : public html::test_view {
 public:
  static tool::handle<geometry_view> create() { return tool::handle<geometry_view>(new geometry_view()); }

  struct box {
    gool::point pos;
    gool::size size;
    html::element* inner = nullptr;  // what a hit inside answers (null: miss)
  };
  std::map<html::element*, box> boxes;

  html::element* element_hit(html::element* el, gool::point p) override {
    auto it = boxes.find(el);
    if (it == boxes.end()) return nullptr;
    const box& b = it->second;
    if (p.x < 0 || p.y < 0 || p.x >= b.size.width || p.y >= b.size.height) return nullptr;
    return b.inner;
  }
  gool::point element_view_pos(html::element* el) override { return boxes[el].pos; }
  gool::rect element_hit_box(html::element* el) override { return gool::rect(gool::point(), boxes[el].size); }

  int32_t layouts = 0;
  void layout_to_size(int32_t, int32_t) override { ++layouts; }
};

// A shown popup window over an element.
class fake_popup : public html::iwindow {
 public:
  tool::weak_handle<html::element> owner;
  html::element* owner_element() const override { return owner.ptr(); }
  bool is_window_shown() const override { return true; }
};

TEST(view_hit_test, popups_layers_capture_and_root) {
  auto v = geometry_view::create();
  EXPECT_EQ(v->element_at(gool::point(1, 1)), nullptr);  // no root
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"a.htm"));
  v->set_document(doc.ptr());
  auto page = test_support::make_element(u"page", doc.ptr(), v.ptr());
  auto layer = test_support::make_element(u"layer", doc.ptr(), v.ptr());
  auto held = test_support::make_element(u"held", doc.ptr(), v.ptr());
  auto menu = test_support::make_element(u"menu", doc.ptr(), v.ptr());
  v->boxes[doc.ptr()] = {gool::point(0, 0), gool::size(800, 600), page.ptr()};
  v->boxes[layer.ptr()] = {gool::point(100, 100), gool::size(50, 50), nullptr};
  v->boxes[held.ptr()] = {gool::point(400, 400), gool::size(10, 10), held.ptr()};
  v->boxes[menu.ptr()] = {gool::point(90, 90), gool::size(30, 30), menu.ptr()};

  EXPECT_EQ(v->element_at(gool::point(5, 5)), page.ptr());
  v->layers.push(layer);
  // Inside the layer's box but on nothing of it: null, not the page below.
  EXPECT_EQ(v->element_at(gool::point(110, 110)), nullptr);
  EXPECT_EQ(v->element_at(gool::point(5, 5)), page.ptr());
  EXPECT_EQ(v->layer_position(layer.ptr()), gool::point(100, 100));
  EXPECT_EQ(v->layer_position(page.ptr()), gool::point(0, 0));

  // A popup window comes before the layers; one whose owner died is dropped.
  tool::handle<fake_popup> popup(new fake_popup());
  popup->owner = menu.ptr();
  tool::handle<fake_popup> dead(new fake_popup());
  v->popup_windows.push(tool::handle<html::iwindow>(popup.ptr()));
  v->popup_windows.push(tool::handle<html::iwindow>(dead.ptr()));
  EXPECT_EQ(v->element_at(gool::point(110, 110)), menu.ptr());
  EXPECT_EQ(v->popup_windows.length(), 1);

  // The capture element takes points outside the layers and popups.
  v->capture = held.ptr();
  EXPECT_EQ(v->element_at(gool::point(405, 405)), held.ptr());
  EXPECT_EQ(v->element_at(gool::point(5, 5)), held.ptr());
  v->capture = nullptr;
  v->popup_windows.release();
  v->layers.release();
}

TEST(view_hit_test, zero_side_skips_media_and_layout) {
  auto v = geometry_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"a.htm"));
  v->set_document(doc.ptr());
  v->on_size(0, 300);
  EXPECT_EQ(v->get_client_size(), gool::size(0, 300));
  EXPECT_EQ(v->layouts, 0);
  EXPECT_FALSE(v->media_vars.contains(tool::ustring(u"width")));
  v->on_size(640, 480);
  EXPECT_EQ(v->layouts, 1);
  EXPECT_TRUE(v->media_vars.contains(tool::ustring(u"width")));
}

// The view's geometry questions go to the element's own answers: a hit
// point is in the element's own space (content origin 0, 0), a position is
// the content origin in view coordinates.
TEST(view_hit_test, spaces_of_the_element_geometry) {
  auto v = html::test_view::create();
  tool::handle<html::document> doc = test::make_document();
  v->set_document(doc.ptr());
  html::element* outer = test::block(doc.ptr(), html::TAG_DIV, 10, 20, 200, 100);
  outer->layout_record()->border[0] = 5;  // border left: hits from x = -5
  html::element* inner = test::block(outer, html::TAG_DIV, 30, 40, 20, 20);
  html::element* layer = test::block(doc.ptr(), html::TAG_DIV, 500, 400, 50, 50);
  // The hand-made boxes count as laid out: hit tests make the layout current
  // first and must keep them.
  for (html::element* el : {static_cast<html::element*>(doc.ptr()), outer, inner, layer})
    el->flags |= html::EF_LAYOUT_VALID;

  EXPECT_EQ(v->element_view_pos(inner), gool::point(40, 60));
  EXPECT_EQ(v->element_hit(outer, gool::point(35, 45)), inner);
  EXPECT_EQ(v->element_hit_box(outer), gool::rect(-5, 0, 200, 100));

  struct hit_case {
    const char* name;
    gool::point p;
    html::element* expect;
  };
  const hit_case cases[] = {
      {"inner child", {45, 65}, inner},
      {"outer's content", {15, 25}, outer},
      {"outer's left border", {6, 25}, outer},
      {"document", {700, 10}, doc.ptr()},
      {"layer where it lies", {510, 410}, layer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v->element_at(c.p), c.expect);
  }

  // A layer with a placement record is hit where the record puts it; in
  // screen coordinates (mode 2) counted from the client origin.
  tool::handle<html::airborn_ctx> rec(new html::airborn_ctx());
  rec->x = 100;
  rec->y = 300;
  layer->ensure_rare().placement = rec;
  v->layers.push(tool::handle<html::element>(layer));
  EXPECT_EQ(v->element_at(gool::point(120, 320)), layer);
  EXPECT_EQ(v->element_at(gool::point(99, 320)), doc.ptr());
  rec->mode = html::airborn_ctx::on_screen;
  EXPECT_EQ(v->layer_position(layer), gool::point(100, 300));  // the test view's client area is at 0, 0
  v->layers.release();
}

}  // namespace

// Rounded corners cut the hit area: a point in a corner square outside the
// corner's ellipse falls through to the element below; a hit margin beyond
// the border box keeps its points.
TEST(view_hit_test, rounded_corners_cut_the_hit_area) {
  test::input_page p("<body style='margin:0'><div id=under style='width:200px;height:200px'>"
                     "<div id=round style='margin:10px;width:100px;height:100px;border-radius:40px'></div>"
                     "<div id=wide style='margin:10px;width:100px;height:50px;border-radius:20px;"
                     "hit-margin:5px'></div></div></body>");
  struct hit_case {
    gool::point at;
    const char* expect;
  };
  const hit_case cases[] = {
      {{12, 12}, "under"},   // the top-left corner, outside its ellipse
      {{60, 60}, "round"},   // the middle
      {{22, 22}, "round"},   // inside the corner's curve
      {{107, 12}, "under"},  // top-right corner
      {{12, 107}, "under"},  // bottom-left corner
      {{107, 107}, "under"}, // bottom-right corner
      {{60, 11}, "round"},   // the top edge between the corners
      {{40, 135}, "wide"},   // inside
      {{7, 135}, "wide"},    // the hit margin beside the border box
      {{11, 121}, "under"},  // a corner of the second box, outside its ellipse
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    html::element* hit = p.v->element_at(c.at);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit, p.el(c.expect));
  }
}

namespace {

// A point test that takes the tested element's parent out of the document
// and brings the layout up to date.
struct detaching_point_test : html::element_script_hooks {
  html::view* v = nullptr;
  int32_t asked = 0;
  void size_changing(html::view*, html::element*, bool, int32_t) override {}
  bool point_inside(html::view*, html::element* el, gool::point) override {
    ++asked;
    if (html::element* parent = el->parent_element()) (void)parent->remove(true, v);
    v->update(false);  // as a script reading a size would: the layout lets go of it
    return false;
  }
  bool get_value(html::view*, html::element*, tool::value&) override { return false; }
  bool set_value(html::view*, html::element*, const tool::value&) override { return false; }
};

}  // namespace

// The hit walk reaches `mid` through plain boxes; the point test of its
// child then removes `mid` from the document while the walk still reads
// it, and the walk has no answer left in the document.
TEST(view_hit_test, a_point_test_that_removes_the_walked_element) {
  test::input_page p("<body style='margin:0'><div id=outer style='width:200px;height:200px'>"
                     "<div id=mid style='width:100px;height:100px'>"
                     "<div id=inner style='width:50px;height:50px'></div></div></div></body>");
  static detaching_point_test hooks;
  hooks.v = p.v.ptr();
  html::element_script_hooks* before = html::installed_element_script_hooks();
  html::install_element_script_hooks(&hooks);
  tool::weak_handle<html::element> mid(p.el("mid"));
  tool::handle<html::element> inner(p.el("inner"));
  inner->flags2 |= html::EF2_POINT_TEST;
  html::element* hit = p.v->element_at(gool::point(10, 10));
  html::install_element_script_hooks(before);
  EXPECT_EQ(hooks.asked, 1);
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(p.el("mid"), nullptr);
  EXPECT_FALSE(mid.ptr());  // released once the walk let go of it
}
