#include <gtest/gtest.h>

#include <algorithm>

#include "gool/cursor.h"
#include "html/dom/mouse_drag.h"
#include "html/dom/ui_state.h"
#include "html/view/scroll_animator.h"
#include "input_page.h"
#include "tool/engine_options.h"

namespace {

using html::MOUSE_DOWN;
using html::MOUSE_MOVE;
using html::MOUSE_UP;

const char* const nested_page =
    "<body style='margin:0'>"
    "<div id=outer style='width:200px;height:100px'>"
    "<div id=a style='width:100px;height:50px'></div>"
    "<div id=b style='width:100px;height:50px'><div id=b1 style='width:50px;height:20px'></div></div>"
    "</div>"
    "<div id=pass style='width:100px;height:20px'><div id=none style='pointer-events:none;height:10px'></div></div>"
    "<div id=off disabled style='width:100px;height:20px' state-disabled><div id=inner style='height:10px'></div></div>"
    "</body>";

bool move(test::input_page& p, gool::point at, uint32_t buttons = 0) {
  return p.v->on_mouse(MOUSE_MOVE, buttons, 0, at, 4);
}

TEST(view_mouse, hover_transitions_stay_below_the_common_ancestor) {
  test::input_page p(nested_page);
  move(p, gool::point(10, 80));  // over b, outside b1
  EXPECT_EQ(p.id_of(p.v->get_hover()), "b");
  EXPECT_TRUE(p.el("b")->state.has_low(html::STATE_HOVER));
  EXPECT_TRUE(p.el("outer")->state.has_low(html::STATE_HOVER));
  p.take_trace();
  move(p, gool::point(10, 55));  // into its child b1
  EXPECT_EQ(p.id_of(p.v->get_hover()), "b1");
  // Enter and leave: only below b; out over b's whole chain, over over b1's.
  EXPECT_TRUE(p.lines("mouseleave").empty());
  EXPECT_EQ(p.lines("mouseenter bubble"), (std::vector<std::string>{"mouseenter bubble #b1 #b1"}));
  EXPECT_EQ(p.lines("mouseout bubble").size(), 4u);  // b, outer, body, html
  EXPECT_EQ(p.lines("mouseover bubble").size(), 5u);  // b1 and the four above
  p.take_trace();
  move(p, gool::point(10, 10));  // over a: b1 and b leave, a enters
  EXPECT_EQ(p.lines("mouseleave bubble"),
            (std::vector<std::string>{"mouseleave bubble #b1 #b1", "mouseleave bubble #b #b1"}));
  EXPECT_FALSE(p.el("b")->state.has_low(html::STATE_HOVER));
  EXPECT_TRUE(p.el("a")->state.has_low(html::STATE_HOVER));
}

TEST(view_mouse, an_unhandled_release_clicks_the_common_ancestor) {
  test::input_page p(nested_page);
  move(p, gool::point(10, 10));
  p.v->on_mouse(MOUSE_DOWN, 1, 0, gool::point(10, 10), 4);
  EXPECT_TRUE(p.el("a")->state.has_low(html::STATE_ACTIVE));
  EXPECT_TRUE(p.el("a")->state.has_low(html::STATE_PRESSED));
  move(p, gool::point(10, 80), 1);
  p.take_trace();
  p.v->on_mouse(MOUSE_UP, 1, 0, gool::point(10, 80), 4);
  EXPECT_EQ(p.lines("click bubble").front(), "click bubble #outer #outer");
  // Two buttons: no active state, no click.
  test::input_page q(nested_page);
  move(q, gool::point(10, 10));
  q.v->on_mouse(MOUSE_DOWN, 3, 0, gool::point(10, 10), 4);
  EXPECT_FALSE(q.el("a")->state.has_low(html::STATE_ACTIVE | html::STATE_PRESSED));
  q.v->on_mouse(MOUSE_UP, 3, 0, gool::point(10, 10), 4);
  EXPECT_TRUE(q.lines("click").empty());
}

TEST(view_mouse, triple_clicks_and_drag_requests) {
  test::input_page p(nested_page);
  const gool::point at(10, 10);
  p.v->clock_ms = 1000;
  move(p, at);
  p.v->on_mouse(MOUSE_DOWN, 1, 0, at, 4);
  p.v->on_mouse(MOUSE_UP, 1, 0, at, 4);
  p.v->on_mouse(html::MOUSE_DCLICK, 1, 0, at, 4);
  p.v->on_mouse(MOUSE_UP, 1, 0, at, 4);
  p.v->clock_ms += 300;
  p.take_trace();
  p.v->on_mouse(MOUSE_DOWN, 1, 0, gool::point(12, 12), 4);  // 2.8 px away, 300 ms later
  EXPECT_FALSE(p.lines("tripleclick bubble #a").empty());
  // Nobody handled the triple click: it goes again as a press.
  EXPECT_FALSE(p.lines("mousedown bubble #a").empty());
  // A press 4 px away after a double click is a plain press.
  p.v->on_mouse(MOUSE_UP, 1, 0, at, 4);
  p.v->on_mouse(html::MOUSE_DCLICK, 1, 0, at, 4);
  p.take_trace();
  p.v->on_mouse(MOUSE_DOWN, 1, 0, gool::point(16, 12), 4);
  EXPECT_TRUE(p.lines("tripleclick").empty());
  EXPECT_FALSE(p.lines("mousedown bubble #a").empty());
  // Drag requests: none at 3 px, one at 4 px, none after it for this press.
  p.take_trace();
  move(p, gool::point(19, 12), 1);
  EXPECT_TRUE(p.lines("mousedragrequest").empty());
  move(p, gool::point(20, 12), 1);
  move(p, gool::point(30, 10), 1);
  EXPECT_EQ(p.lines("mousedragrequest bubble #a").size(), 1u);
}

// A handler that takes the drag request and names an element and a mode
// starts that element's drag; a handled request naming nothing, mode 0 or
// a removed element starts none.
TEST(view_mouse, a_handled_drag_request_drags_the_element_it_names) {
  struct asked {
    const char* name;
    const char* element;
    uint32_t mode;
    bool remove_first;
    int drags;
  };
  const asked cases[] = {
      {"element and mode", "b", 2, false, 1},
      {"mode 0", "b", 0, false, 0},
      {"no element", nullptr, 1, false, 0},
      {"element removed meanwhile", "b", 1, true, 0},
  };
  for (const asked& c : cases) {
    SCOPED_TRACE(c.name);
    test::input_page p(nested_page);
    tool::handle<html::element> named(c.element ? p.el(c.element) : nullptr);
    test::attach(p.v.ptr(), p.el("a"), html::ctl::HANDLE_MOUSE, [&](html::event& e) {
      if (e.type != html::MOUSE_DRAG_REQUEST) return false;
      static_cast<html::event_mouse&>(e).drag_payload = new html::mouse_drag(named.ptr(), c.mode);
      return true;
    });
    move(p, gool::point(10, 10));
    p.v->on_mouse(MOUSE_DOWN, 1, 0, gool::point(10, 10), 4);
    if (c.remove_first) (void)named->remove(true, p.v.ptr());
    p.take_trace();
    move(p, gool::point(30, 10), 1);
    EXPECT_EQ(p.v->drag_calls, c.drags);
    EXPECT_TRUE(p.lines("mousemove bubble #a").empty());  // the handled request replaced the move
  }
}

TEST(view_mouse, pointer_events_none_and_disabled_pass_the_event_up) {
  test::input_page p(nested_page);
  html::element* off = p.el("off");
  (void)off->set_state(p.v.ptr(), html::STATE_DISABLED, 0);
  EXPECT_EQ(p.v->effective_mouse_target(p.el("none")), p.el("pass"));
  EXPECT_EQ(p.v->effective_mouse_target(p.el("inner")), p.el("off")->parent_element());
  // A running scroll animation takes the events of what lies inside it.
  html::scroll_animate_y_to(p.v.ptr(), p.el("b"), 10);
  ASSERT_NE(html::find_scroll_animator(p.el("b")), nullptr);
  EXPECT_EQ(p.v->effective_mouse_target(p.el("b1")), p.el("b"));
  p.v->enable_window(false);
  EXPECT_EQ(p.v->effective_mouse_target(p.el("a")), nullptr);
}

TEST(view_mouse, a_disabled_element_high_up_a_long_chain_passes_the_event_above_it) {
  std::string markup = "<body style='margin:0'><div id=top>";
  for (int i = 0; i < 30; ++i) markup += i == 10 ? "<div id=off state-disabled>" : "<div>";
  markup += "<div id=leaf style='height:10px'></div>";
  for (int i = 0; i < 30; ++i) markup += "</div>";
  test::input_page p(markup + "</div></body>");
  html::element* off = p.el("off");
  (void)off->set_state(p.v.ptr(), html::STATE_DISABLED, 0);
  EXPECT_EQ(p.v->effective_mouse_target(p.el("leaf")), off->parent_element());
  EXPECT_EQ(html::element::first_enabled_in_chain(p.v.ptr(), p.el("leaf")), off->parent_element());
  (void)off->clear_state(p.v.ptr(), html::STATE_DISABLED, 0);
  EXPECT_EQ(p.v->effective_mouse_target(p.el("leaf")), p.el("leaf"));
}

TEST(view_mouse, strict_capture_takes_every_event) {
  test::input_page p(nested_page);
  p.v->set_capture_strict(p.el("a"));
  move(p, gool::point(10, 80));
  EXPECT_EQ(p.id_of(p.v->get_hover()), "a");
  // A non-strict capture lets descendants under the mouse have it.
  p.v->set_capture(p.el("b"));
  move(p, gool::point(10, 55));
  EXPECT_EQ(p.id_of(p.v->get_hover()), "b1");
  move(p, gool::point(10, 80));
  EXPECT_EQ(p.id_of(p.v->get_hover()), "b");
  move(p, gool::point(10, 10));  // outside b: b keeps it
  EXPECT_EQ(p.id_of(p.v->get_hover()), "b");
  // A release ends the capture.
  p.v->on_mouse(MOUSE_UP, 0, 0, gool::point(10, 10), 4);
  EXPECT_EQ(p.v->get_capture(), nullptr);
}

TEST(view_mouse, ticks_follow_a_held_button_while_handled) {
  test::input_page p(nested_page);
  int32_t ticks = 0;
  test::attach(p.v.ptr(), p.el("a"), html::ctl::HANDLE_MOUSE, [&](html::event& e) {
    if (e.type == html::MOUSE_TICK) ++ticks;
    return e.type == html::MOUSE_TICK;
  });
  move(p, gool::point(10, 10));
  p.v->on_mouse(MOUSE_DOWN, 1, 0, gool::point(10, 10), 4);
  p.v->clock_ms += 407;
  p.v->run_due_timers();
  EXPECT_EQ(ticks, 0);
  p.v->clock_ms += 1;
  p.v->run_due_timers();
  EXPECT_EQ(ticks, 1);
  for (int i = 0; i < 3; ++i) {
    p.v->clock_ms += 51;
    p.v->run_due_timers();
  }
  EXPECT_EQ(ticks, 4);
  p.v->on_mouse(MOUSE_UP, 1, 0, gool::point(10, 10), 4);
  p.v->clock_ms += 500;
  p.v->run_due_timers();
  EXPECT_EQ(ticks, 4);
}

TEST(view_mouse, the_mouse_leaves_only_when_the_cursor_left_the_window) {
  test::input_page p(nested_page);
  move(p, gool::point(10, 10));
  p.v->clock_ms += 45;
  p.v->run_due_timers();
  EXPECT_EQ(p.id_of(p.v->get_hover()), "a");  // still inside: hover stays
  p.v->cursor_outside = true;
  p.v->clock_ms += 45;
  p.v->run_due_timers();
  EXPECT_EQ(p.v->get_hover(), nullptr);
  EXPECT_FALSE(p.el("a")->state.has_low(html::STATE_HOVER));
}

TEST(view_mouse, hit_test_answers_drop_the_arrow_cursor) {
  test::input_page p("<html window-frame=extended><body style='margin:0'>"
                     "<div id=cap role=window-caption style='height:30px'></div>"
                     "<div id=body style='height:30px;cursor:pointer'></div></body></html>");
  p.v->set_window_frame(1);
  p.v->set_cursor(nullptr);
  move(p, gool::point(100, 10));
  EXPECT_EQ(p.v->shown_cursor.ptr(), nullptr);  // the frame shows its own
  move(p, gool::point(100, 40));
  ASSERT_TRUE(p.v->shown_cursor);
  EXPECT_NE(p.v->shown_cursor.ptr(), gool::cursor::stock(0));
}

// Over a scrollbar the arrow shows, whatever cursor the element's style
// asks for; over its content the style's cursor.
TEST(view_mouse, scrollbars_show_the_arrow_cursor) {
  test::input_page p("<body style='margin:0'><div id=s style='overflow-y:scroll;width:100px;height:50px;"
                     "cursor:pointer'><div style='height:300px'></div></div></body>");
  move(p, gool::point(20, 20));
  ASSERT_TRUE(p.v->shown_cursor);
  EXPECT_NE(p.v->shown_cursor.ptr(), gool::cursor::stock(0));
  move(p, gool::point(95, 25));
  EXPECT_EQ(p.v->get_hover(), p.el("s"));
  EXPECT_EQ(p.v->shown_cursor.ptr(), gool::cursor::stock(0));
  move(p, gool::point(20, 25));
  EXPECT_NE(p.v->shown_cursor.ptr(), gool::cursor::stock(0));
}

// A press on an element's own scrollbar focuses the element and keeps the
// mouse with it, though the bar takes the press on its way down; a press
// on the content focuses it the ordinary way.
TEST(view_mouse, a_press_on_a_scrollbar_focuses_its_element) {
  test::input_page p("<body style='margin:0'><div id=s tabindex=0 style='overflow-y:scroll;width:100px;height:50px'>"
                     "<div style='height:300px'></div></div><p id=o tabindex=0>o</p></body>");
  ASSERT_TRUE(p.el("s")->has_vscrollbar());
  (void)p.v->set_focus(p.el("o"), 1, false);
  move(p, gool::point(95, 25));
  p.v->on_mouse(MOUSE_DOWN, 1, 0, gool::point(95, 25), 4);
  EXPECT_EQ(p.v->get_focus(), p.el("s"));
  EXPECT_EQ(p.v->get_capture(), p.el("s"));
  p.v->on_mouse(MOUSE_UP, 1, 0, gool::point(95, 25), 4);
  EXPECT_EQ(p.v->get_capture(), nullptr);
}

TEST(view_mouse, hostile_input_does_not_break_the_routine) {
  test::input_page p(nested_page);
  // A handler that removes its element during the press.
  test::attach(p.v.ptr(), p.el("a"), html::ctl::HANDLE_MOUSE, [&](html::event& e) {
    if (e.type == MOUSE_DOWN) {
      html::element* a = p.el("a");
      if (a) (void)a->remove(true, p.v.ptr());
    }
    return false;
  });
  move(p, gool::point(10, 10));
  p.v->on_mouse(MOUSE_DOWN, 1, 0, gool::point(10, 10), 4);
  p.v->on_mouse(MOUSE_UP, 1, 0, gool::point(10, 10), 4);
  // Extreme wheel deltas and far-away points.
  p.v->on_mouse(html::MOUSE_WHEEL, 0x80008000u, 0, gool::point(10, 70), 4);
  move(p, gool::point(-100000, 100000));
  p.v->iconic = true;
  EXPECT_FALSE(move(p, gool::point(10, 10)));
}

}  // namespace

namespace {

// With direct manipulation on, the platform scrolls fine-grained wheels:
// only whole notches on one axis and touch input reach the document.
TEST(view_mouse, direct_manipulation_passes_only_whole_notches) {
  struct option_reset {
    ~option_reset() { vorlix::reset_engine_options(); }
  } reset;
  ASSERT_TRUE(vorlix::set_engine_option_value(vorlix::OPTION_DIRECT_MANIPULATION, 1));
  test::input_page p(nested_page);
  move(p, gool::point(10, 10));
  struct wheel_case { const char* name; uint32_t buttons; uint32_t key_state; bool delivered; };
  const wheel_case cases[] = {
      {"one notch down", uint16_t(-120), 0, true},
      {"one notch right", uint32_t(120) << 16, 0, true},
      {"half a notch", 60, 0, false},
      {"a notch on both axes", (uint32_t(120) << 16) | 120, 0, false},
      {"two notches", 240, 0, false},
      {"half a notch by touch", 60, 0x40, true},
  };
  auto delivered = [&](uint32_t buttons, uint32_t key_state) {
    p.take_trace();
    (void)p.v->on_mouse(html::MOUSE_WHEEL, buttons, key_state, gool::point(10, 10), 4);
    return !p.lines("wheel ").empty() || !p.lines("mousewheel ").empty();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(delivered(c.buttons, c.key_state), c.delivered);
  }
  ASSERT_TRUE(vorlix::set_engine_option_value(vorlix::OPTION_DIRECT_MANIPULATION, 0));
  EXPECT_TRUE(delivered(60, 0));
}

}  // namespace

namespace {

// Counts its own destruction, so a test sees when a detached behavior is
// released.
class counted_behavior : public test::answering_behavior {
 public:
  counted_behavior(int32_t* freed, std::function<bool(html::event&)> fn)
      : test::answering_behavior(html::ctl::HANDLE_MOUSE, std::move(fn)), freed_(freed) {}

 protected:
  ~counted_behavior() override { ++*freed_; }

 private:
  int32_t* freed_;
};

int32_t moves_seen(const test::answering_behavior* b) {
  return int32_t(std::count(b->seen.begin(), b->seen.end(), uint32_t(MOUSE_MOVE)));
}

}  // namespace

// Handlers of a mousemove that detach behaviors or take elements out of the
// document while the passes walk them: nothing is freed under the walk, the
// walk goes on from the successor it read before the call (a detached
// behavior ends it: its own link is cut), and what was detached is released
// once the event is over.
TEST(view_mouse, handlers_that_detach_behaviors_or_elements_mid_pass) {
  enum class act { self, successor, all, element };
  struct detach_case {
    const char* name;
    act what;
    bool third_hears_this_move, third_hears_next_move;
    int32_t freed_after;  // -1: not checked
  };
  const detach_case cases[] = {
      {"itself", act::self, true, true, 1},
      {"its successor", act::successor, false, true, 1},
      {"all of the element's", act::all, false, false, 2},
      {"the element from the document", act::element, false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::input_page p(nested_page);
    html::element* b = p.el("b");
    move(p, gool::point(10, 55));  // hover b1: the later moves change no hover
    int32_t freed = 0;
    int32_t freed_during = -1;
    counted_behavior* first = nullptr;
    auto* second = new counted_behavior(&freed, nullptr);
    auto* third = new counted_behavior(&freed, nullptr);
    first = new counted_behavior(&freed, [&](html::event& e) {
      html::element* el = p.el("b");
      if (e.type != MOUSE_MOVE || !el) return false;  // acts on the bubbling pass
      switch (c.what) {
        case act::self: (void)el->detach_behavior(p.v.ptr(), first); break;
        case act::successor: (void)el->detach_behavior(p.v.ptr(), second); break;
        case act::all: el->detach_all_behaviors(p.v.ptr()); break;
        case act::element: (void)el->remove(true, p.v.ptr()); break;
      }
      freed_during = freed;
      return false;
    });
    (void)b->append_behavior(p.v.ptr(), first);
    (void)b->append_behavior(p.v.ptr(), second);
    (void)b->append_behavior(p.v.ptr(), third);
    tool::handle<html::ctl> keep_third(third);  // its counts are read below
    move(p, gool::point(11, 55));
    EXPECT_EQ(freed_during, 0);
    EXPECT_EQ(moves_seen(third), c.third_hears_this_move ? 1 : 0);
    move(p, gool::point(12, 55));
    EXPECT_EQ(moves_seen(third), (c.third_hears_this_move ? 1 : 0) + (c.third_hears_next_move ? 1 : 0));
    if (c.freed_after >= 0) {
      EXPECT_EQ(freed, c.freed_after);
    }
  }
}

namespace {

// A paragraph laid out again by itself after its text changed: the hover
// follows an inline box that moved from under the pointer, and a sibling
// pushed down from under it; with the pointer elsewhere it stays.
TEST(view_mouse, the_hover_follows_boxes_a_changed_paragraph_moved) {
  const char* const page =
      "<body style='margin:0'><div id=s style='overflow:auto;width:200px;height:100px'>"
      "<p id=top style='margin:0;font:10px monospace'>above</p>"
      "<p id=t style='margin:0;font:10px monospace'>x <b id=b>bold</b></p>"
      "<p id=u style='margin:0;font:10px monospace'>below</p></div></body>";
  const struct {
    const char* name;
    const char* pointer_over;
    const char16_t* text;  // the new text before the bold word
    const char* hover;
  } cases[] = {
      {"the bold word moves on", "b", u"xxxxxxxx ", "t"},
      {"the paragraph below moves down", "u", u"a text before the bold word long enough to take lines ", "t"},
      {"the pointer over an unmoved paragraph", "top", u"a text before the bold word long enough to take lines ",
       "top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::input_page p(page);
    move(p, p.centre(c.pointer_over));
    ASSERT_EQ(p.id_of(p.v->get_hover()), c.pointer_over);
    auto* text = static_cast<html::text*>(p.el("t")->children[0].ptr());
    ASSERT_TRUE(text->set_text_chars(tool::wchars(c.text, int32_t(std::char_traits<char16_t>::length(c.text))), p.v.ptr()));
    p.v->update(false);
    EXPECT_EQ(p.id_of(p.v->get_hover()), c.hover);
  }
}

}  // namespace
