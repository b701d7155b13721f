#pragma once
// A page with scripts in the headless script view, the widget factories
// registered, driven the way a window drives it: mouse and key input at
// view positions, page scripts evaluated in its realm, its clock moved.

#include <gtest/gtest.h>

#include <string>

#include "html/css/selector_query.h"
#include "html/dom/event.h"
#include "tests/html/behavior/installed_behaviors.h"
#include "tests/xdomjs/script_view.h"
#include "tool/utf8.h"

namespace widget_test {

struct script_widget_page {
  installed_behaviors behaviors;  // made before the page, gone after it
  xdomjs_test::script_view page;

  explicit script_widget_page(const std::string& markup) : page(markup) { (void)page.view->run_until_idle(100); }

  html::view* view() const { return page.view.ptr(); }
  std::string eval(const std::string& source) { return page.eval(source); }

  html::element* find(const char* selector) {
    tool::ustring text = tool::from_utf8(tool::chars::from_cstr(selector));
    return html::find_first_element(view(), page.view->root.ptr(), false, false, text.chars());
  }

  // A point `dx` pixels in from the element's left edge at mid-height
  // (its centre when `dx` is negative), in view coordinates.
  gool::point point_of(const char* selector, int32_t dx = -1) {
    html::element* el = find(selector);
    EXPECT_TRUE(el) << selector;
    if (!el) return gool::point();
    view()->ensure_size(el);
    const gool::rect r = el->border_box(view(), html::element::space_view);
    return gool::point(dx < 0 ? (r.left + r.right) / 2 : r.left + dx, (r.top + r.bottom) / 2);
  }

  // A press and release of the left button at `at`, then what it posted.
  void click_at(gool::point at) {
    (void)view()->on_mouse(html::MOUSE_MOVE, 0, 0, at, 4);
    (void)view()->on_mouse(html::MOUSE_DOWN, 1, 0, at, 4);
    (void)view()->on_mouse(html::MOUSE_UP, 1, 0, at, 4);
    settle();
  }
  void click(const char* selector, int32_t dx = -1) { click_at(point_of(selector, dx)); }

  // A key pressed and released (engine key codes, modifier bits).
  void key(int32_t code, uint32_t modifiers = 0) {
    (void)view()->on_key(0, code, modifiers, 0);
    (void)view()->on_key(1, code, modifiers, 0);
    settle();
  }
  // Characters typed.
  void type(const std::u16string& text) {
    for (char16_t c : text) (void)view()->on_key(2, int32_t(c), 0, 0);
    settle();
  }

  // Runs what input left: posted events, script jobs, due timers.
  void settle() {
    (void)page.view->pump();
    (void)page.view->run_until_idle(50);
  }
};

}  // namespace widget_test
