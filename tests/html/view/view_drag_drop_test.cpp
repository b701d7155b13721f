/*
 * Drives drag and drop from both sides of a view and checks the event trace, the drop target and
 * the state flags. As a target, the view gets enter, over, drop, leave and cancel calls at the
 * centres of elements, and an element becomes drop_target once an accepting behavior is attached
 * to it. As a source, start_element_drag runs against a platform drag that cancels at once, which
 * leaves the picture, the offset and the cleared drag-source state to check.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "html/dom/ui_state.h"
#include "input_page.h"
#include "tests/gool/recording_application.h"

namespace {

const char* const drop_page =
    "<body style='margin:0'>"
    "<div id=zone style='height:100px'>"
    "<div id=a style='height:40px'></div><div id=b style='height:40px'></div>"
    "</div><div id=plain style='height:40px'></div></body>";

// Accepts drops ("willacceptdrop" and what follows) at the element.
test::answering_behavior* acceptor(test::input_page& p, const char* id) {
  // Answers in the bubbling phase only, whichever exchange command arrives, so sinking events
  // travel on down to the target unhandled.
  return test::attach(p.v.ptr(), p.el(id), html::ctl::HANDLE_EXCHANGE, [](html::event& e) {
    return !e.is_sinking();
  });
}

TEST(view_drag_drop, no_acceptor_no_drag) {
  test::input_page p(drop_page);
  p.v->on_drag_enter(1, nullptr, p.centre("plain"), nullptr);
  EXPECT_FALSE(p.v->on_drag_over(1, nullptr, p.centre("plain"), nullptr));
  EXPECT_TRUE(p.lines("drag ").empty());
  EXPECT_EQ(p.v->drop_target.ptr(), nullptr);
}

TEST(view_drag_drop, moving_between_acceptors_and_dropping) {
  test::input_page p(drop_page);
  acceptor(p, "a");
  acceptor(p, "b");
  p.v->on_drag_enter(1, nullptr, p.centre("a"), nullptr);
  EXPECT_EQ(p.id_of(p.v->drop_target.ptr()), "a");
  EXPECT_TRUE(p.el("a")->state.has_low(html::STATE_DROP_TARGET));
  // Empties the trace, so that the lines read below come only from the move to b.
  p.take_trace();
  EXPECT_TRUE(p.v->on_drag_over(1, nullptr, p.centre("b"), nullptr));
  EXPECT_EQ(p.id_of(p.v->drop_target.ptr()), "b");
  EXPECT_FALSE(p.el("a")->state.has_low(html::STATE_DROP_TARGET));
  EXPECT_EQ(p.lines("dragleave bubble").front(), "dragleave bubble #a #b handled");
  EXPECT_EQ(p.lines("dragenter bubble").front(), "dragenter bubble #b #b handled");
  EXPECT_FALSE(p.lines("drag bubble #b").empty());
  p.take_trace();
  EXPECT_TRUE(p.v->on_drop(1, nullptr, p.centre("b"), nullptr));
  EXPECT_EQ(p.lines("drop sink").size(), 4u);  // html, body, zone, b
  EXPECT_EQ(p.id_of(p.v->drop_target.ptr()), "b");  // until leave or cancel
  p.take_trace();
  p.v->on_drag_leave(nullptr);
  EXPECT_FALSE(p.lines("dragleave bubble #b").empty());
  EXPECT_EQ(p.v->drop_target.ptr(), nullptr);
}

TEST(view_drag_drop, a_cancel_leaves_without_dragcancel_and_rejections_count) {
  test::input_page p(drop_page);
  acceptor(p, "a");
  p.v->on_drag_enter(1, nullptr, p.centre("a"), nullptr);
  p.take_trace();
  p.v->on_drag_cancel(nullptr);
  EXPECT_FALSE(p.lines("dragleave").empty());
  EXPECT_TRUE(p.lines("dragcancel").empty());
  EXPECT_EQ(p.v->drop_target.ptr(), nullptr);
  // An ancestor that rejects "willacceptdrop" makes the drag land nowhere.
  test::attach(p.v.ptr(), p.el("zone"), html::ctl::HANDLE_EXCHANGE, [](html::event& e) {
    // The zone cancels command 7 in either phase. The acceptor on a is still attached from above,
    // so the rejection alone keeps drop_target empty.
    if (e.cmd() == 7) e.type |= html::event_cancelled;
    return false;
  });
  p.v->on_drag_enter(1, nullptr, p.centre("a"), nullptr);
  EXPECT_EQ(p.v->drop_target.ptr(), nullptr);
  // The view as drag source: the headless platform drag cancels at once.
  EXPECT_FALSE(p.v->start_element_drag(p.el("a"), nullptr, 1));
  EXPECT_EQ(p.v->drag_calls, 1);
  EXPECT_FALSE(p.el("a")->state.has_low(html::STATE_DRAG_SOURCE));
}

// Keeps the surfaces it makes, so a test sees what was painted into them.
class keeping_application : public gool_test::recording_application {
 public:
  std::vector<tool::handle<gool_test::recording_graphics>> surfaces;
  tool::handle<gool::graphics> create_bitmap_graphics(gool::bitmap* target, gool::argb clear) override {
    tool::handle<gool::graphics> g = recording_application::create_bitmap_graphics(target, clear);
    // The cast relies on the base class making recording_graphics objects. The extra handle keeps
    // the surface, and its list of calls, after the view has finished with it.
    if (g) surfaces.emplace_back(static_cast<gool_test::recording_graphics*>(g.ptr()));
    return g;
  }

 protected:
  ~keeping_application() override = default;
};

TEST(view_drag_drop, an_element_drag_carries_its_picture_in_the_drag_source_style) {
  tool::handle<keeping_application> app(new keeping_application());
  gool::application* previous = gool::process_application();
  gool::set_process_application(app.ptr());
  // Locals are destroyed in reverse order: the page goes first, then this puts the previous
  // application back, and app is released last. It also runs when an ASSERT leaves the test early.
  struct restore {
    gool::application* app;
    ~restore() { gool::set_process_application(app); }
  } put_back{previous};
  test::input_page p("<style>#a { background: white } #a:drag-source { background: rgb(1,2,3) }</style>"
                     "<body style='margin:0'><div style='height:20px'></div>"
                     "<div id=a style='margin-left:10px;width:60px;height:30px'></div>"
                     "<div id=flat style='height:0'></div></body>");
  p.v->on_mouse(html::MOUSE_MOVE, 0, 0, gool::point(25, 30), 4);
  p.v->on_mouse(html::MOUSE_DOWN, 1, 0, gool::point(25, 30), 4);
  EXPECT_FALSE(p.v->start_element_drag(p.el("a"), nullptr, 1));
  ASSERT_TRUE(p.v->drag_image);
  EXPECT_EQ(p.v->drag_image->dimension(), gool::size(60, 30));
  // The box starts at (10, 20), so a press at (25, 30) is (15, 10) inside it.
  EXPECT_EQ(p.v->drag_offset, gool::point(15, 10));  // the press, from the box's corner
  ASSERT_EQ(app->surfaces.size(), 1u);
  // In the fill looked for below, ff010203 is opaque rgb(1,2,3) and the rectangle runs from (10,
  // 20) to (10 + 60, 20 + 30) = (70, 50).
  const std::vector<std::string>& calls = app->surfaces[0]->calls;
  // The box filled in the drag-source colour, at the element's place in
  // the view (the surface is moved by the box's origin).
  EXPECT_NE(std::find(calls.begin(), calls.end(), "fill ff010203 10,20,70,50"), calls.end());
  EXPECT_FALSE(p.el("a")->state.has_low(html::STATE_DRAG_SOURCE));
  // An element with an empty box drags nothing.
  EXPECT_FALSE(p.v->start_element_drag(p.el("flat"), nullptr, 1));
  // Still 1 from the first drag: the flat element is turned down before the platform drag is
  // called.
  EXPECT_EQ(p.v->drag_calls, 1);
}

}  // namespace
