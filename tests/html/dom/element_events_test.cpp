// Scrolling hand-over, image and data arrival, sub-documents and event
// broadcast of elements, over small hand-laid documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_view.h"
#include "geometry_fixture.h"
#include "gool/bitmap.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/request.h"

namespace {

using log_type = std::vector<std::string>;
using test::narrow;
using test::wide;

// A view that records scrolls and serves requests from a fixed text.
class scrolling_view final : public test::recording_view {
 public:
  // One line per scroll that reached the view, such as "inner 5,6 mode 1". The last two arguments
  // of the call are not recorded.
  log_type scrolls;
  // While this is empty, requests fail, which lets a test play a missing resource first and a
  // served one later.
  std::string served;
  bool scroll_element_to(html::element* el, gool::point pos, int32_t mode, bool, int32_t) override {
    scrolls.push_back(narrow(el->get_id()) + " " + std::to_string(pos.x) + "," + std::to_string(pos.y) + " mode " +
                      std::to_string(mode));
    return true;
  }
  // Answers on the spot: the bytes are in the request before the call returns, so the caller can
  // use them at once.
  bool request_data(html::request* rq, bool) override {
    if (served.empty()) return false;
    rq->data.append(reinterpret_cast<const uint8_t*>(served.data()), int32_t(served.size()));
    return true;
  }
};

// A widget that records what reaches it and takes what it is told to.
class listening_widget final : public html::ctl {
 public:
  explicit listening_widget(log_type* l) : ctl(ctl::default_subscription) { log = l; }
  // Not owned. The log must outlive the widget, which writes to it on every notification.
  log_type* log;
  // With all three off the widget records what it hears and declines it, so the element's default
  // handling still runs.
  bool takes_scroll = false, takes_data = false, adjusts_info = false;
  bool on_scroll_to(html::view*, html::element*, int32_t x, int32_t y, bool smooth) override {
    log->push_back("scroll " + std::to_string(x) + "," + std::to_string(y) + (smooth ? " smooth" : ""));
    return takes_scroll;
  }
  bool on_scroll_info(html::view*, html::element*, html::scroll_info& info) override {
    // Declining leaves the info untouched. Otherwise the page height becomes 7, a value the test's
    // boxes would not give by themselves.
    if (!adjusts_info) return false;
    info.page.height = 7;
    return true;
  }
  void on_image_loaded(html::view*, html::element* el, gool::image*) override {
    log->push_back("image at " + narrow(el->get_id()));
  }
  bool on_data_arrived(html::view*, html::element* el, html::request*) override {
    log->push_back("data at " + narrow(el->get_id()));
    return takes_data;
  }
  bool on_behavior_event(html::view*, html::element* el, html::event&) override {
    log->push_back("event at " + narrow(el->get_id()));
    return false;
  }
};

// Builds html > div#box > p#inner, with both boxes laid out by hand and no real layout run. The
// ids matter, since widgets and the view log elements by id.
class element_events : public ::testing::Test {
 protected:
  void SetUp() override {
    v = tool::handle<scrolling_view>(new scrolling_view());
    doc = test::make_document();
    v->set_document(doc.ptr());
    box = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 50);
    box->attributes.set(html::ATTR_ID, wide(u"box"));
    inner = test::block(box, html::TAG_P, 0, 0, 100, 20);
    inner->attributes.set(html::ATTR_ID, wide(u"inner"));
  }
  // Breaks the link between view and document while the fixture still holds both.
  void TearDown() override { v->set_document(nullptr); }

  // The local handle ends with this function, so the returned pointer is good just as long as the
  // element keeps the behavior. A test that may destroy the element needs a handle of its own.
  listening_widget* widget_on(html::element* el) {
    tool::handle<listening_widget> w(new listening_widget(&log));
    EXPECT_TRUE(el->append_behavior(v.ptr(), w.ptr()));
    return w.ptr();
  }
  // Fills in the cached intrinsic sizes. Without them a scroll request is held back, as the test
  // of waiting scrolls shows on the box.
  void settle_sizes(html::element* el) {
    html::layout_data* ld = el->layout_record();
    ld->min_content_width = ld->max_content_width = 100;
    ld->height_for_last_width = ld->laid_out_height = 50;
  }

  // Declared first and so destroyed last, after the view and the document, whose elements hold
  // widgets that point to it.
  log_type log;
  tool::handle<scrolling_view> v;
  tool::handle<html::document> doc;
  html::element* box = nullptr;
  html::element* inner = nullptr;
};

TEST_F(element_events, scroll_info_reports_the_content_start_on_fixed_axes) {
  html::layout_data* ld = box->layout_record();
  settle_sizes(box);
  ld->scroll.exists = true;
  ld->scroll.extent = gool::rect(0, 0, 100, 50);
  ld->min_content_width = 300;   // wider than the page
  ld->height_for_last_width = 400;
  ld->content_shift_x = 30;
  ld->content_shift_y = 40;
  html::scroll_info info;
  ASSERT_TRUE(box->get_scroll_info(v.ptr(), info));
  // The content size is taken from the cached sizes, 300 x 400, and the page from the scroll
  // extent, 100 x 50.
  EXPECT_EQ(info.content, gool::rect(0, 0, 300, 400));
  EXPECT_EQ(info.page, gool::size(100, 50));
  EXPECT_EQ(info.pos, gool::point(0, 0));  // visible overflow scrolls on no axis
  // Once y can scroll, its position takes in the content shift of 40. The shift of 30 on x is
  // still left out, because that axis does not scroll.
  box->used_style->box.overflow_y = html::overflow_auto;
  ASSERT_TRUE(box->get_scroll_info(v.ptr(), info));
  EXPECT_EQ(info.pos, gool::point(0, 40));  // only y scrolls
  widget_on(box)->adjusts_info = true;
  // The behavior has the last word: its page height replaces the 50 computed from the extent.
  ASSERT_TRUE(box->get_scroll_info(v.ptr(), info));
  EXPECT_EQ(info.page.height, 7);
}

TEST_F(element_events, overrun_check_reads_the_current_scroll_info) {
  html::layout_data* ld = box->layout_record();
  settle_sizes(box);
  ld->scroll.exists = true;
  ld->scroll.extent = gool::rect(0, 0, 100, 50);
  ld->height_for_last_width = 400;
  box->used_style->box.overflow_y = html::overflow_auto;
  ld->scroll.origin_y = 500;  // past the last position, 400 - 50
  // Starts at a value no scroll position has here, so the test notices if the call leaves it
  // unwritten.
  gool::point pos(-1, -1);
  // Content of 400 less a page of 50 leaves 350 as the last position, so 500 is brought back to
  // 350 and the result 2 reports the y axis. An origin of 20 is within range: the result is 0, and
  // the position is still written.
  EXPECT_EQ(box->check_scroll_overrun(v.ptr(), pos), 2u);
  EXPECT_EQ(pos, gool::point(0, 350));
  ld->scroll.origin_y = 20;
  EXPECT_EQ(box->check_scroll_overrun(v.ptr(), pos), 0u);
  EXPECT_EQ(pos, gool::point(0, 20));
}

TEST_F(element_events, scrolls_wait_for_a_pending_update_and_the_last_one_wins) {
  // Settled sizes rule out the other reason for waiting, so the first scroll goes straight to the
  // view.
  settle_sizes(inner);
  EXPECT_TRUE(inner->set_scroll_pos(v.ptr(), 5, 6, 1, 0));
  EXPECT_EQ(v->scrolls, (log_type{"inner 5,6 mode 1"}));
  v->scrolls.clear();
  v->updates.pending.push(tool::handle<html::element>(box));  // the parent waits for relayout
  // False means put off, not refused. The second request replaces the first, so running the
  // updates performs one scroll, to 30,40.
  EXPECT_FALSE(inner->set_scroll_pos(v.ptr(), 10, 20, 0, 0));
  EXPECT_FALSE(inner->set_scroll_pos(v.ptr(), 30, 40, 0, 0));
  EXPECT_TRUE(v->scrolls.empty());
  v->updates.run(v.ptr());
  EXPECT_EQ(v->scrolls, (log_type{"inner 30,40 mode 0"}));
  // Without cached intrinsic sizes the request waits as well.
  v->scrolls.clear();
  // Nothing is pending for the box this time; its sizes were never settled, and that alone puts
  // the scroll off until the next run.
  EXPECT_FALSE(box->set_scroll_pos(v.ptr(), 1, 1, 0, 0));
  v->updates.run(v.ptr());
  EXPECT_EQ(v->scrolls, (log_type{"box 1,1 mode 0"}));
}

TEST_F(element_events, a_behavior_may_scroll_the_element_itself) {
  listening_widget* w = widget_on(box);
  // The behavior is asked before the view. Mode 1 reaches it as smooth, and mode 0 does not.
  EXPECT_TRUE(box->do_scroll(v.ptr(), 3, 4, 1, 0));
  EXPECT_EQ(log, (log_type{"scroll 3,4 smooth"}));
  EXPECT_EQ(v->scrolls.size(), 1u);  // declined: the view scrolled
  w->takes_scroll = true;
  EXPECT_TRUE(box->do_scroll(v.ptr(), 3, 4, 0, 0));
  // The count stays at 1 because the widget took the second scroll and the view was not called.
  EXPECT_EQ(v->scrolls.size(), 1u);
}

// A one-pixel 32-bit BMP.
const uint8_t one_pixel_bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 32,
                                 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x20,
                                 0x30, 0xFF};

TEST_F(element_events, an_arrived_image_reaches_every_element_in_document_order) {
  widget_on(box);
  widget_on(inner);
  tool::handle<html::request> rq = html::request::create(wide(u"pic.bmp"), 1);
  rq->data.append(one_pixel_bmp, int32_t(sizeof one_pixel_bmp));
  doc->on_image_arrived(rq.ptr());
  EXPECT_EQ(log, (log_type{"image at box", "image at inner"}));
  log.clear();
  rq = html::request::create(wide(u"broken.bmp"), 1);  // undecodable: nobody hears
  // Ten bytes cut the picture off inside its header, so it cannot be decoded.
  rq->data.append(one_pixel_bmp, 10);
  doc->on_image_arrived(rq.ptr());
  EXPECT_TRUE(log.empty());
}

TEST_F(element_events, images_repaint_only_their_users_but_every_behavior_hears) {
  // Two separate bitmaps of equal size, so a repaint can depend on which image object arrived and
  // not on what it looks like.
  tool::handle<gool::image> shown(new gool::bitmap(2, 2, true));
  tool::handle<gool::image> other(new gool::bitmap(2, 2, true));
  tool::handle<html::image_rec> rec(new html::image_rec());
  rec->image = shown;
  rec->url = tool::string("pic.png");
  // Using the record in its background is what makes the box a user of the picture. The inner
  // paragraph joins it further down through its foreground.
  box->used_style->box.background.image.record = rec;
  widget_on(box);
  v->clear();
  // The box does not show this image, so nothing is repainted, yet the behavior is told.
  box->on_image_loaded(v.ptr(), other.ptr());
  EXPECT_TRUE(v->only("add_to_update").empty());
  EXPECT_EQ(log, (log_type{"image at box"}));
  box->on_image_loaded(v.ptr(), shown.ptr());
  EXPECT_EQ(v->only("add_to_update"), (std::vector<std::string>{"add_to_update(div#box,2)"}));

  inner->used_style->box.foreground.image.record = rec;
  std::vector<std::string> seen;
  doc->for_each_image(v.ptr(), [&](tool::wchars url, gool::image* img) {
    seen.push_back(narrow(tool::ustring(url)) + (img == shown.ptr() ? " shown" : " other"));
  });
  // The walk reports uses, not distinct pictures: one shared record seen from two elements is
  // listed twice.
  EXPECT_EQ(seen, (std::vector<std::string>{"pic.png shown", "pic.png shown"}));
}

TEST_F(element_events, arrived_data_becomes_markup_once_and_climbs_to_the_root) {
  widget_on(box);
  // Held by a handle because the box later replaces its content, inner included, and the widget
  // must not go with it.
  tool::handle<listening_widget> inner_widget(widget_on(inner));
  const char markup[] = "<b>bold</b>";
  // Image bytes never become markup, whoever asked for them.
  tool::handle<html::request> image_rq = html::request::create(wide(u"file:///x.png"), 1);
  // One less than the array size leaves out the terminating zero, which is not part of the markup.
  image_rq->data.append(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof markup - 1));
  inner->on_data_arrived(v.ptr(), image_rq.ptr());
  EXPECT_EQ(log, (log_type{"data at inner", "data at box"}));
  EXPECT_EQ(box->children.length(), 1);
  EXPECT_EQ(inner->children.length(), 0);

  log.clear();
  tool::handle<html::request> rq = html::request::create(wide(u"file:///part.htm"), 0);
  rq->data.append(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof markup - 1));
  // Taking the data keeps inner from parsing it but does not stop the climb, so the box hears of
  // it as well, declines, and becomes the one that parses.
  inner_widget->takes_data = true;
  inner->on_data_arrived(v.ptr(), rq.ptr());
  // Consumed below: the parent parses it, replacing its content.
  EXPECT_EQ(log, (log_type{"data at inner", "data at box"}));
  EXPECT_EQ(rq->delivery_state, 1);
  EXPECT_EQ(narrow(box->text_content()), "bold");
  // Delivered once: a second arrival changes nothing.
  tool::handle<html::element> again = box->first_element_child();
  box->on_data_arrived(v.ptr(), rq.ptr());
  EXPECT_EQ(box->first_element_child(), again.ptr());
}

TEST_F(element_events, load_data_adopts_a_detached_sub_document) {
  tool::handle<html::request> out;
  EXPECT_EQ(box->load_data(v.ptr(), wide(u"file:///none.htm"), out), nullptr);  // nothing arrived
  v->served = "<html><body><p id=q>x</p></body></html>";
  html::element* sub = box->load_data(v.ptr(), wide(u"file:///sub.htm"), out);
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(out);
  // The request remembers which element asked for it.
  EXPECT_EQ(out->requester.ptr(), box);
  EXPECT_TRUE(sub->is_document());
  EXPECT_TRUE(sub->state.has_low(html::STATE_SYNTHETIC));
  EXPECT_EQ(sub->parent_element(), doc.ptr());
  // The sub-document names the document as its parent but is not among its children: the index is
  // -2 and it is kept in detached_roots.
  EXPECT_EQ(sub->node_index(), -2);
  ASSERT_EQ(doc->detached_roots().length(), 1);
  EXPECT_NE(sub->find_by_id(wide(u"q"), false, false), nullptr);
}

TEST_F(element_events, ancestors_are_visited_root_first) {
  std::vector<std::string> seen;
  auto record = [&](html::element* el) { seen.push_back(narrow(el->short_debug_name())); };
  inner->visit_ancestors(record);
  // The element itself is included and comes last, which is why the walk from the document gives
  // just "html".
  EXPECT_EQ(seen, (std::vector<std::string>{"html", "div#box", "p#inner"}));
  seen.clear();
  doc->visit_ancestors(record);
  EXPECT_EQ(seen, (std::vector<std::string>{"html"}));
}

TEST_F(element_events, broadcast_reaches_each_element_once_and_skips_the_target_default) {
  widget_on(box);
  widget_on(inner);
  html::element* sibling = test::block(doc.ptr(), html::TAG_DIV, 0, 50, 100, 50);
  sibling->attributes.set(html::ATTR_ID, wide(u"sib"));
  widget_on(sibling);
  // The document is both source and target, and no widget sits on it; the three below hear the
  // event through the broadcast.
  html::event_behavior evt(doc.ptr(), doc.ptr(), 199, 0);
  EXPECT_FALSE(doc->on_event_to_target(v.ptr(), evt));
  log_type expected_any_order = {"event at box", "event at inner", "event at sib"};
  // Sorted because the order of a broadcast is not promised. A second delivery to one element
  // would still show as an extra entry.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, expected_any_order);
}

TEST_F(element_events, walks_survive_a_very_deep_tree) {
  // Built apart, then attached; every element shares one style record.
  tool::handle<html::style> shared = test::style_of();
  tool::handle<html::element> chain = html::element::create(html::TAG_DIV);
  html::element* leaf = chain.ptr();
  // Counts from 1 because the head of the chain already exists, which makes 100000 elements in
  // all. At this depth a walk that recurses once per level could run out of stack.
  for (int i = 1; i < 100000; ++i) {
    tool::handle<html::element> next = html::element::create(html::TAG_DIV);
    leaf->append_child(next.ptr(), nullptr);
    leaf = next.ptr();
  }
  inner->append_child(chain.ptr(), nullptr);
  for (html::element* e = chain.ptr(); e; e = e->first_element_child()) e->set_used_style(shared.ptr());
  widget_on(leaf);
  int32_t visited = 0;
  leaf->visit_ancestors([&](html::element*) { ++visited; });
  // The 100000 of the chain plus inner, box and html.
  EXPECT_EQ(visited, 100003);
  tool::handle<html::request> rq = html::request::create(wide(u"file:///x.png"), 1);
  leaf->on_data_arrived(v.ptr(), rq.ptr());
  doc->broadcast_image_loaded(v.ptr(), nullptr);
  html::event_behavior evt(doc.ptr(), doc.ptr(), 199, 0);
  EXPECT_FALSE(doc->on_event_to_target(v.ptr(), evt));
  int32_t images = 0;
  doc->for_each_image(v.ptr(), [&](tool::wchars, gool::image*) { ++images; });
  EXPECT_EQ(images, 0);
  // The leaf has no id, so the names are empty. It carries the one widget, and each of the three
  // walks must reach it exactly once.
  EXPECT_EQ(log, (log_type{"data at ", "image at ", "event at "}));
  // Taking the tree down without recursion either.
  tool::handle<html::element> top(inner);
  // Each turn unhooks the child before its parent is let go, so an element has no children left
  // when it is destroyed and destruction does not nest. The loop ends at the leaf, whose last
  // child is null.
  while (tool::handle<html::element> next = top->last_element_child()) {
    top->remove_child(next.ptr(), true, nullptr);
    top = next;
  }
}

TEST_F(element_events, script_metrics_are_in_dips) {
  html::layout_data* ld = box->layout_record();
  // The content starts at (10, 20). Taking off the border of 2 and the padding of 3 on x, and the
  // border of 2 on y, puts the border box at (5, 18). Its size is 100 + 3 + 2 by 50 + 2, so 105 x
  // 52.
  ld->content_x = 10;
  ld->content_y = 20;
  ld->border[0] = ld->border[1] = 2;
  ld->padding_outside[0] = 3;
  v->set_resolution(192, 192);  // two pixels per dip
  EXPECT_EQ(box->metrics_offset_parent(v.ptr()), doc.ptr());
  // Two pixels per dip turn 5 into 2.5, rounded to 3, and 18 into 9. In the same way the width of
  // 105 becomes 52.5 and then 53.
  EXPECT_EQ(box->offset_position(v.ptr()), gool::point(3, 9));   // border box at (5, 18) px, halves away from 0
  EXPECT_EQ(box->offset_size(v.ptr()), gool::size(53, 26));     // 105 x 52 px
  // The border alone, 2 pixels on either axis, without the padding.
  EXPECT_EQ(box->client_position(v.ptr()), gool::point(1, 1));
  EXPECT_EQ(box->scroll_size(v.ptr()), gool::size(50, 25));
}

}  // namespace
