/*
 * Checks how a view lifts an element off the page with take_off and brings it back with land. Most
 * tests use airborne_page, whose block is laid by hand, call take_off with a point, an optional
 * size, a mode and a point code, and then read the element's airborn_ctx record, the layer list
 * and the popup found for it. The last two tests load markup instead, so that sizes come from
 * layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dom/geometry_fixture.h"
#include "hand_laid.h"
#include "html/dom/airborn_ctx.h"
#include "html/dom/document.h"
#include "html/dom/names.h"
#include "html/view/init_engine.h"
#include "html/view/popup.h"
#include "html/view/test_view.h"

namespace {

class airborne_view : public html::test_view {
 public:
  static tool::handle<airborne_view> create() { return tool::handle<airborne_view>(new airborne_view()); }
  std::vector<std::pair<html::element*, int32_t>> updates_asked;
  // Records the request and returns true without calling the base class, so nothing is queued here
  // and a test can read which element asked for which kind.
  bool add_to_update(html::element* el, int32_t kind) override {
    updates_asked.push_back({el, kind});
    return true;
  }
};

struct airborne_page {
  test::no_layout_engine hand_laid;
  tool::handle<airborne_view> v = airborne_view::create();
  tool::handle<html::document> doc = test::make_document();  // 800 x 600
  html::element* el = nullptr;
  airborne_page() {
    v->set_document(doc.ptr());
    el = test::block(doc.ptr(), html::TAG_DIV, 10, 10, 50, 40);
  }
  // Runs before the members are destroyed, so the popup windows are let go while the view and the
  // document are still held.
  ~airborne_page() { v->popup_windows.release(); }
  bool is_layer() const {
    for (const auto& l : v->layers)
      if (l.ptr() == el) return true;
    return false;
  }
};

TEST(view_airborne, sizes_and_negative_extents) {
  airborne_page page;
  // A negative width turns the extent round: the box ends at x = 500 instead of starting there, so
  // its left edge is 500 - 200 + 1 = 301 and the stored width is 200.
  gool::size size(-200, 100);
  page.v->take_off(page.el, 500, 50, &size, 1, 0);
  html::airborn_ctx* rec = html::airborn_ctx::of(page.el);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->x, 301);
  EXPECT_EQ(rec->y, 50);
  EXPECT_EQ(rec->width, 200);
  EXPECT_EQ(rec->height, 100);
  // A new record asks for a content update of the parent.
  ASSERT_FALSE(page.v->updates_asked.empty());
  EXPECT_EQ(page.v->updates_asked.back(), std::make_pair(static_cast<html::element*>(page.doc.ptr()), 5));
  // Zero extents fall back to 300 by 150. The record is read again without a new lookup, because a
  // second take_off on the same element updates the existing one.
  gool::size none(0, 0);
  page.v->take_off(page.el, 10, 10, &none, 1, 0);
  EXPECT_EQ(rec->width, 300);
  EXPECT_EQ(rec->height, 150);
}

TEST(view_airborne, layers_windows_and_landing) {
  airborne_page page;
  // No window option, inside the view and under no popup: a layer.
  page.v->take_off(page.el, 100, 100, nullptr, 1, 0);
  EXPECT_TRUE(page.is_layer());
  EXPECT_FALSE(page.el->state.has_low(html::STATE_POPUP));
  EXPECT_EQ(html::airborn_ctx::of(page.el)->mode, html::airborn_ctx::in_view);
  EXPECT_EQ(page.v->layer_position(page.el), gool::point(100, 100));
  // Partly outside the view: a window of its own, its corner on the point.
  page.v->take_off(page.el, 780, 100, nullptr, 1, 0);
  // The block is 50 wide, so at x = 780 it reaches 830, past the view's 800. The mode that gave a
  // layer above now gives a window.
  EXPECT_TRUE(page.el->state.has_low(html::STATE_POPUP));
  tool::handle<html::iwindow> w = page.v->find_popup(page.el);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->get_window_rect(), gool::rect(780, 100, 830, 140));  // fit mode 3: not kept on the monitor
  // Landing: out of the layers and the window, record dropped, content
  // update of mode 5.
  page.v->updates_asked.clear();
  page.v->land(page.el);
  EXPECT_FALSE(page.is_layer());
  EXPECT_FALSE(page.el->state.has_low(html::STATE_POPUP));
  EXPECT_FALSE(page.v->find_popup(page.el));
  EXPECT_EQ(html::airborn_ctx::of(page.el), nullptr);
  ASSERT_FALSE(page.v->updates_asked.empty());
  EXPECT_EQ(page.v->updates_asked.back(), std::make_pair(page.el, 5));
}

TEST(view_airborne, window_options_always_take_a_window) {
  struct mode_case {
    int32_t mode;
    int32_t record_mode;
  };
  const mode_case cases[] = {{2, html::airborn_ctx::attached},
                             {3, html::airborn_ctx::on_screen},
                             {4, html::airborn_ctx::on_screen},
                             {5, html::airborn_ctx::attached_second}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    airborne_page page;
    // An origin away from zero tells the two coordinate systems apart: the view point (100, 100)
    // is the screen point (1100, 600).
    page.v->client_origin = gool::point(1000, 500);
    page.v->take_off(page.el, 100, 100, nullptr, c.mode, 0);
    EXPECT_TRUE(page.el->state.has_low(html::STATE_POPUP));
    html::airborn_ctx* rec = html::airborn_ctx::of(page.el);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->mode, c.record_mode);
    // Screen coordinates for the detached forms.
    EXPECT_EQ(rec->x, c.record_mode == html::airborn_ctx::on_screen ? 1100 : 100);
    tool::handle<html::iwindow> w = page.v->find_popup(page.el);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->get_window_rect().origin(), gool::point(1100, 600));
  }
}

TEST(view_airborne, point_code_places_the_margin_box) {
  airborne_page page;
  page.el->layout_record()->margin[2] = 10;  // margin box 60 x 40
  page.v->take_off(page.el, 100, 100, nullptr, 1, 3);  // bottom-right corner on the point
  html::airborn_ctx* rec = html::airborn_ctx::of(page.el);
  ASSERT_TRUE(rec);
  // The margin box ends at the point, so its corner is 100 - 60 = 40 across and 100 - 40 = 60
  // down.
  EXPECT_EQ(rec->x, 40);
  EXPECT_EQ(rec->y, 60);
}

// A requested size is the element's border box: the element is laid out
// inside it.
TEST(view_airborne, a_requested_size_lays_the_element_out) {
  html::init_engine();
  auto v = airborne_view::create();
  v->client_width = 800;
  v->client_height = 600;
  // An array and not a pointer, so that sizeof counts the text and its terminator, which the load
  // below leaves out.
  const char markup[] = "<body style='margin:0'><div id=box style='padding:5px;border:1px solid'>text</div></body>";
  ASSERT_TRUE(v->load_pushed(test::wide(u"file:///a.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof(markup) - 1))));
  html::element* box = v->root->get_element_by_id(test::wide(u"box"));
  ASSERT_TRUE(box);
  gool::size size(200, 100);
  v->take_off(box, 20, 20, &size, 1, 0);
  EXPECT_EQ(box->border_box(v.ptr(), html::element::space_self).size(), gool::size(200, 100));
  // The border box of 200 loses 5 of padding and 1 of border on both sides: 200 - 2 * 6 = 188.
  EXPECT_EQ(box->layout_record()->content_width, 188);
  v->popup_windows.release();
  v->shutdown();
}

// An airborne element in its own window follows its content in size but
// stays where it was moved to (its placement point is its first place only).
TEST(view_airborne, a_moved_window_keeps_its_place_when_the_content_grows) {
  html::init_engine();
  // The plain test_view, because airborne_view only notes update requests, and this test needs
  // them queued for process_updates to work through.
  auto v = html::test_view::create();
  v->client_width = 800;
  v->client_height = 600;
  const char markup[] =
      "<body style='margin:0'><div id=box style='border:none;padding:0'>"
      "<div id=item style='width:40px;height:30px'></div></div></body>";
  ASSERT_TRUE(v->load_pushed(test::wide(u"file:///a.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof(markup) - 1))));
  html::element* box = v->root->get_element_by_id(test::wide(u"box"));
  html::element* item = v->root->get_element_by_id(test::wide(u"item"));
  ASSERT_TRUE(box && item);
  v->update(false);
  v->take_off(box, 100, 100, nullptr, 2, 0);
  tool::handle<html::iwindow> w = v->find_popup(box);
  ASSERT_TRUE(w);
  auto* pw = static_cast<html::popup*>(w.ptr());
  // The user drags the window elsewhere.
  pw->set_window_rect(pw->get_window_rect().moved(200, 50));
  const gool::point moved = pw->get_window_rect().origin();
  (void)item->set_attribute(html::attribute_id("style"), tool::ustring(u"width:90px;height:70px"), v.ptr());
  // The first pass runs in any case, later ones only while updates are queued or pending. The
  // limit of four keeps a page that never settles from hanging the test.
  for (int32_t run = 0; run < 4 && (run == 0 || v->updates.items.size() != 0 || !v->updates.pending.is_empty()); ++run)
    (void)v->process_updates();
  EXPECT_EQ(box->border_box(v.ptr(), html::element::space_self).height(), 70);
  EXPECT_EQ(pw->get_window_rect(), gool::rect(moved, box->ink_box(v.ptr()).size()));
  v->close_popup(box);
  v->popup_windows.release();
  v->shutdown();
}

}  // namespace

