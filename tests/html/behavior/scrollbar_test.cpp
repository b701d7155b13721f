/*
 * Drives scroll-bar widgets through mouse input, script calls and the value interface, then reads
 * the bar's range, position and layout back. A widget without a target only reports the position
 * asked for, which a recorder chained behind its behavior captures. One with a `for` target takes
 * over that element's vertical bar link, and scrolling then passes both ways until the behavior is
 * detached. The last tests cover the room a thicker bar takes from content and a target that shows
 * no bars of its own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "html/behavior/scrollbar.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/relayout.h"
#include "html/view/behavior_calls.h"
#include "tests/html/behavior/widget_page.h"
#include "tool/truth.h"

namespace {

using widget_test::widget_page;

// Records the scroll events that reach an element's behaviors after the
// scroll-bar behavior.
class scroll_recorder : public html::ctl {
 public:
  struct entry {
    // Command and position are copied out, so the tests can read them after the event has been
    // delivered.
    uint32_t cmd;
    int32_t pos;
  };
  std::vector<entry> seen;
  scroll_recorder() : html::ctl(HANDLE_SCROLL) {}
  bool on_scroll(html::view*, html::element*, html::event& evt) override {
    seen.push_back({evt.cmd(), evt.scroll_position()});
    // Returning false leaves the event unconsumed, so recording doesn't change what happens next.
    return false;
  }
};

html::behavior::scrollbar_ctl* bar_ctl(html::element* el) {
  return widget_test::behavior_of<html::behavior::scrollbar_ctl>(el);
}

// Calls a script method with integer arguments and returns its result. An unhandled call is a
// non-fatal failure, so the test goes on with whatever `result` holds.
tool::value call(widget_page& page, html::element* el, const char* name, std::initializer_list<int32_t> args) {
  std::vector<tool::value> values;
  for (int32_t a : args) values.push_back(tool::value::from_int(a));
  tool::value result;
  EXPECT_TRUE(html::call_behavior_method(page.view.ptr(), el, tool::chars::from_cstr(name),
                                         tool::slice<tool::value>(values.data(), int32_t(values.size())), result));
  return result;
}

TEST(scroll_bar, standalone_bar_reports_and_stays_until_set) {
  // No range or value is given in the markup, so the numbers read below are the widget's defaults.
  widget_page page("<body style='margin:0'><widget id=w type=vscrollbar style='height:200px;width:16px'></widget></body>");
  html::element* w = page.find("#w");
  auto* b = bar_ctl(w);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->bar().is_vertical());
  EXPECT_EQ(b->bar().min(), 0);
  EXPECT_EQ(b->bar().max(), 100);
  EXPECT_EQ(b->bar().page(), 25);
  EXPECT_EQ(b->bar().step(), 10);
  EXPECT_EQ(page.value(w), "0");
  // The stock set's 16-pixel buttons sit at the ends of the 200-pixel box.
  EXPECT_EQ(b->bar().box().height(), 200);
  EXPECT_EQ(b->bar().next_length(), 16);
  tool::handle<scroll_recorder> rec(new scroll_recorder());
  // Chains the recorder behind the bar's behavior, where it gets the scroll events the bar sends.
  b->next = rec.ptr();
  // The next button asks for position + step; nothing moves by itself.
  const gool::rect box = w->border_box(page.view.ptr(), html::element::space_view);
  // Four pixels above the bottom is y 196, inside the next button, which spans 184 to 200.
  const gool::point next(box.left + box.width() / 2, box.bottom - 4);
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, next, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, next, 0);
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, next, 0);
  // Fatal on purpose: the lines below index the first entry.
  ASSERT_FALSE(rec->seen.empty());
  EXPECT_EQ(rec->seen[0].cmd, 2u);
  // Position 0 plus the default step of 10.
  EXPECT_EQ(rec->seen[0].pos, 10);
  EXPECT_EQ(b->bar().position(), 0);
  // `rec` is declared after the page and is released first, so the chain is cut while the recorder
  // is still held.
  b->next = nullptr;
}

TEST(scroll_bar, values_clamp_unless_overscroll) {
  widget_page page("<widget id=w type=hscrollbar style='width:300px;height:16px'></widget>");
  html::element* w = page.find("#w");
  auto* b = bar_ctl(w);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->bar().is_vertical());
  // `reads` is the position expected back. Without overscroll the last position is max minus page,
  // 100 - 10 = 90, so 95 reads 90; with it, 95 and even -5 are kept.
  struct values_case {
    const char* name;
    int32_t position;
    bool overscroll;
    int32_t reads;
  };
  const values_case cases[] = {
      {"inside", 50, false, 50},
      {"past the last page", 95, false, 90},
      {"overscroll keeps it", 95, true, 95},
      {"overscroll below the start", -5, true, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)call(page, w, "overscroll", {c.overscroll});
    // The arguments are position, min, max, page and step. Overscroll is set before them so that
    // it is in force when the position arrives.
    EXPECT_TRUE(tool::get_bool(call(page, w, "values", {c.position, 0, 100, 10, 1}), false));
    EXPECT_EQ(call(page, w, "position", {}).get_int(), c.reads);
  }
  EXPECT_EQ(call(page, w, "page", {}).get_int(), 10);
  EXPECT_EQ(call(page, w, "max", {}).get_int(), 100);
  // The value interface sets the position clamped.
  (void)call(page, w, "overscroll", {0});
  // With overscroll off again, 1000 is cut to the last page's start, 90.
  ASSERT_TRUE(b->set_value(page.view.ptr(), w, tool::value::from_int(1000)));
  EXPECT_EQ(page.value(w), "90");
}

TEST(scroll_bar, for_target_follows_and_drives_the_list) {
  // Animation is turned off so that a scroll lands at once and the offsets can be read right after
  // the input, without moving the clock.
  widget_page page(
      "<body style='margin:0'>"
      "<div id=list style='overflow-y:auto;height:100px;width:100px;scroll-manner-y:scroll-manner(animation:false)'>"
      "<div style='height:1000px'></div></div>"
      "<widget id=w type=vscrollbar for='#list' style='height:100px;width:16px'></widget></body>");
  html::element* list = page.find("#list");
  html::element* w = page.find("#w");
  auto* b = bar_ctl(w);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->controlled(), list);
  html::scroll_ctx* sc = html::scroll_ctx::of(list, false);
  ASSERT_TRUE(sc);
  // The widget's bar takes the list's vertical link: no native bar, no room
  // taken.
  EXPECT_EQ(sc->behavior_vscrollbar(), &b->bar());
  EXPECT_EQ(sc->vscrollbar(), nullptr);
  EXPECT_EQ(sc->client_area(page.view.ptr(), *list).width(), 100);
  // The range comes from the list: 1000 pixels of content seen through a 100-pixel box.
  EXPECT_EQ(b->bar().max(), 1000);
  EXPECT_EQ(b->bar().page(), 100);
  // The list scrolls: the bar follows.
  EXPECT_TRUE(list->scroll_to_y(page.view.ptr(), 300, 0));
  EXPECT_EQ(b->bar().position(), 300);
  EXPECT_EQ(list->scroll_offset().y, 300);
  // Paging on the widget's track scrolls the list.
  b->on_size(page.view.ptr(), w);
  const gool::rect box = w->border_box(page.view.ptr(), html::element::space_view);
  // Twenty pixels up from the bottom is y 80: above the 16-pixel next button, which starts at 84,
  // and below the slider. The press therefore pages by 100, from 300 to 400.
  const gool::point low(box.left + box.width() / 2, box.bottom - 20);
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, low, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, low, 0);
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, low, 0);
  EXPECT_EQ(list->scroll_offset().y, 400);
  EXPECT_EQ(b->bar().position(), 400);
  // Without the behavior the list has no vertical bar until its next update
  // makes its own.
  b->detach(page.view.ptr(), w);
  // Detaching clears the link but builds nothing in its place; the list's own bar appears only
  // with update_scrollbars below.
  EXPECT_EQ(sc->behavior_vscrollbar(), nullptr);
  EXPECT_FALSE(list->has_vscrollbar());
  html::update_scrollbars(page.view.ptr(), *list);
  EXPECT_NE(sc->vscrollbar(), nullptr);
}

}  // namespace

namespace {

// Another bar set restyles the bars and gives the content the room the
// new thickness leaves.
TEST(scroll_bar, a_new_bar_set_changes_the_room_left) {
  widget_page page(
      "<style>body{margin:0} @set thick-v { .base{width:30px} .prev{height:16px} .next{height:16px} }"
      "#e{overflow-y:scroll;width:100px;height:100px} #e.thick{vertical-scrollbar:thick-v}</style>"
      "<div id=e><div id=c>x</div></div>");
  html::element* e = page.find("#e");
  html::element* c = page.find("#c");
  // The stock bar is 16 pixels wide, which leaves 84 of the 100.
  EXPECT_EQ(c->layout_record()->content_width, 84);
  (void)e->set_attribute(html::attribute_id("class"), tool::wchars(u"thick"), page.view.ptr());
  page.update();
  page.update();
  html::scroll_ctx* sc = html::scroll_ctx::of(e, false);
  // The bar is checked along with its context, since the next line dereferences both.
  ASSERT_TRUE(sc && sc->vscrollbar());
  EXPECT_EQ(sc->vscrollbar()->box().width(), 30);
  // 100 - 30 = 70: the content has been laid out again for the thicker bar, not just the bar
  // redrawn.
  EXPECT_EQ(c->layout_record()->content_width, 70);
}

}  // namespace

namespace {

// A target that scrolls without bars of its own (hidden-scroll) keeps the
// widget's bar through its layouts, ranged by the widget's size notice.
TEST(scroll_bar, a_target_without_own_bars_keeps_the_widget_bar) {
  widget_page page(
      "<body style='margin:0'><div id=t style='overflow-y:hidden-scroll;height:100px;width:100px'>"
      "<div style='height:1000px'></div></div>"
      "<widget id=w type=vscrollbar for='#t' style='height:100px;width:16px'></widget></body>");
  html::element* t = page.find("#t");
  auto* b = bar_ctl(page.find("#w"));
  ASSERT_TRUE(b);
  // Lays the page out once more, which must not drop the widget's bar from the target.
  page.update();
  html::scroll_ctx* sc = html::scroll_ctx::of(t, false);
  ASSERT_TRUE(sc);
  // Compares addresses: the link must still be the widget's own bar, not another one with the same
  // range.
  EXPECT_EQ(sc->behavior_vscrollbar(), &b->bar());
  EXPECT_EQ(b->bar().max(), 1000);
  EXPECT_EQ(b->bar().page(), 100);
}

}  // namespace
