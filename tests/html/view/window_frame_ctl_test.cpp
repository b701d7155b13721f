/*
 * Tests window parts that a page draws itself: areas marked with role attributes have to act as
 * caption, icon and maximize button. One test calls hit_test and resize_border on a behavior
 * object it creates itself, the next lets set_window_frame install the behavior and sends events
 * through the view, and the last looks at the tray events the view queues. Each test loads its own
 * input_page, so window state, frame kind and queued events start fresh.
 */
#include <gtest/gtest.h>

#include "html/view/popup.h"
#include "html/view/posted_event.h"
#include "html/view/window_frame_ctl.h"
#include "input_page.h"

namespace {

// The coordinates used below depend on these heights. With no body margin the caption covers y 0
// to 40 and stacks the icon (0 to 20), the maximize box (20 to 30) and the plain button (30 to
// 40), each 20 px wide. If the icon grew to 30 px, the point (10, 25) would hit it instead of the
// maximize box.
const char* const frame_page =
    "<html window-resizable=4px><body style='margin:0'>"
    "<div id=cap role=window-caption style='height:40px'>"
    "<div id=icon role=window-icon style='width:20px;height:20px'></div>"
    "<div id=max role=window-maximize style='width:20px;height:10px'></div>"
    "<div id=btn style='width:20px;height:10px'></div>"
    "</div><div id=close role=window-close-later style='height:10px'></div></body></html>";

int32_t hit(test::input_page& p, html::behavior::window_frame_ctl& frame, int32_t x, int32_t y) {
  return frame.hit_test(p.v.ptr(), x, y, nullptr);
}

TEST(window_frame_ctl, resize_borders_corners_and_roles) {
  test::input_page p(frame_page);
  p.v->resizable = 1;
  tool::handle<html::behavior::window_frame_ctl> frame(new html::behavior::window_frame_ctl());
  EXPECT_EQ(frame->resize_border(p.v.ptr(), p.v->root.ptr()), gool::size(4, 4));
  EXPECT_EQ(hit(p, *frame, 2, 2), html::HIT_TOPLEFT);
  EXPECT_EQ(hit(p, *frame, 200, 1), html::HIT_TOP);
  EXPECT_EQ(hit(p, *frame, 398, 150), html::HIT_RIGHT);
  EXPECT_EQ(hit(p, *frame, 2, 295), html::HIT_BOTTOMLEFT);
  EXPECT_EQ(hit(p, *frame, 200, 30), html::HIT_CAPTION);
  EXPECT_EQ(hit(p, *frame, 10, 10), html::HIT_SYSMENU);
  EXPECT_EQ(hit(p, *frame, 10, 25), html::HIT_MAXBUTTON);  // version 339 and later
  EXPECT_EQ(hit(p, *frame, 200, 100), html::HIT_CLIENT);
  // A button with a mouse behavior keeps its clicks inside the caption.
  test::attach(p.v.ptr(), p.el("btn"), html::ctl::HANDLE_MOUSE);
  EXPECT_EQ(hit(p, *frame, 10, 35), html::HIT_CLIENT);
  // Full screen: no resize areas.
  p.v->set_window_state(5);
  // At y = 2 this point is inside the 4 px top border, so getting the caption here shows that the
  // border no longer counts.
  EXPECT_EQ(hit(p, *frame, 100, 2), html::HIT_CAPTION);
  // Without the attribute's length the system metrics give the border.
  (void)p.v->root->attributes.set(html::attribute_id("window-resizable"), tool::wchars(u"true"));
  EXPECT_EQ(frame->resize_border(p.v.ptr(), p.v->root.ptr()), gool::size(6, 6));
}

TEST(window_frame_ctl, caption_buttons_and_double_clicks) {
  test::input_page p(frame_page);
  p.v->set_window_frame(1);
  p.v->set_window_state(1);
  html::event_behavior max_click(p.el("max"), p.el("max"), 0, 0);
  EXPECT_TRUE(p.v->send_event(max_click));
  EXPECT_EQ(p.v->get_window_state(), 3);
  html::event_behavior again(p.el("max"), p.el("max"), 0, 0);
  EXPECT_TRUE(p.v->send_event(again));
  EXPECT_EQ(p.v->get_window_state(), 1);
  // Only the exact close role closes.
  html::event_behavior not_close(p.el("close"), p.el("close"), 0, 0);
  EXPECT_FALSE(p.v->send_event(not_close));
  // A double click on the caption toggles maximized.
  p.v->on_mouse(html::MOUSE_MOVE, 0, 0, gool::point(200, 30), 4);
  // The point lies to the right of the caption's 20 px wide children, and the state is back at 1
  // after the second click, so the toggle has to end at 3.
  p.v->on_mouse(html::MOUSE_DCLICK, 1, 0, gool::point(200, 30), 4);
  EXPECT_EQ(p.v->get_window_state(), 3);
  // A second call replaces the behavior rather than adding one.
  p.v->set_window_frame(2);
  // Each match adds 1, so a behavior left over from kind 1 would make the count 2.
  int32_t frames = 0;
  for (html::ctl* b = p.v->view_behaviors.ptr(); b; b = b->next.ptr()) frames += b->name() == tool::string("window-frame");
  EXPECT_EQ(frames, 1);
  p.v->set_window_frame(0);
  EXPECT_EQ(p.v->view_behaviors.ptr(), nullptr);
}

TEST(window_frame_ctl, tray_events_are_posted_once) {
  test::input_page p(frame_page);
  p.v->pump();
  EXPECT_FALSE(p.v->on_tray_icon_event(1, 2, 1, html::MOUSE_DOWN));
  EXPECT_TRUE(p.v->on_tray_icon_event(100, 200, 1, html::MOUSE_DCLICK));
  EXPECT_TRUE(p.v->on_tray_icon_event(100, 200, 1, html::MOUSE_DCLICK));
  // The queue is read under the view's lock. The guard is declared after the page, so it is
  // released before the page is destroyed.
  tool::cs_guard g(p.v->lock);
  ASSERT_EQ(p.v->posted_events.length(), 1);
  const html::posted_event& e = *p.v->posted_events[0];
  EXPECT_EQ(e.name, tool::ustring(u"trayicondoubleclick"));
  EXPECT_EQ(e.data.get_item(tool::chars("screenX")).get_int(), 100);
  EXPECT_EQ(e.data.get_item(tool::chars("screenY")).get_int(), 200);
  EXPECT_EQ(e.data.get_item(tool::chars("buttons")).get_int(), 1);
}

}  // namespace
