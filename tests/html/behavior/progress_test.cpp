#include <gtest/gtest.h>

#include "html/behavior/progress.h"
#include "html/css/element_style.h"
#include "html/dom/animation.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"
#include "tests/xdomjs/script_view.h"

namespace {

using widget_test::widget_page;

// The published "progress-percent" as text ("0.375*"), empty when unset.
std::string percent(widget_page& page, html::element* el) {
  tool::value v;
  if (!html::get_css_variable(*el, page.view.ptr(), html::attribute_id("progress-percent"), v, nullptr)) return "";
  return widget_test::narrow(v.to_string().chars());
}

struct progress_case {
  const char* name;
  const char* attributes;
  const char* percent;
  bool busy;
};

const progress_case progress_cases[] = {
    {"value against max", "value=50 max=200", "0.25*", false},
    {"above max applies max", "value=300 max=200", "1*", false},
    {"negative applies 0", "value=-5 max=200", "0*", false},
    {"max 0 counts as 1e-7", "value=0.5 max=0", "1*", false},
    {"maxvalue when max is missing", "value=3 maxvalue=4", "0.75*", false},
    {"no max: 1.0", "value=0.375", "0.375*", false},
    {"min is never read", "value=5 min=4 max=10", "0.5*", false},
    {"neither value nor max: busy", "", "", true},
};

TEST(progress, attributes_publish_the_ratio_or_busy) {
  for (const progress_case& c : progress_cases) {
    SCOPED_TRACE(c.name);
    widget_page page(std::string("<progress id=p ") + c.attributes + "></progress>");
    html::element* p = page.find("#p");
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->find_behavior(tool::chars("progress", 8)));
    EXPECT_EQ(percent(page, p), c.percent);
    EXPECT_EQ(p->state.has_low(html::STATE_BUSY), c.busy);
  }
}

// A value applied after "max" changed is measured against the new maximum;
// a "max" that is no number gives way to "maxvalue".
TEST(progress, a_changed_maximum_is_read_again) {
  widget_page page("<progress id=p value=50 max=200 maxvalue=400></progress>");
  html::element* p = page.find("#p");
  ASSERT_TRUE(p);
  html::view* v = page.view.ptr();
  const int32_t max_id = html::attribute_id("max");
  EXPECT_EQ(percent(page, p), "0.25*");
  const struct {
    const char16_t* max;
    const char16_t* value;
    const char* percent;
  } steps[] = {{u"100", u"60", "0.6*"}, {u"x", u"100", "0.25*"}, {u"100", u"50", "0.5*"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.percent);
    (void)p->set_attribute(max_id, tool::wchars::from_cstr(step.max), v);
    (void)p->set_attribute(html::ATTR_VALUE, tool::wchars::from_cstr(step.value), v);
    EXPECT_EQ(percent(page, p), step.percent);
  }
}

// The installer's sequence: the three attributes set after each block, then
// removed for the waiting state.
TEST(progress, installer_sequence_moves_then_waits) {
  widget_page page("<progress id=install-progress min=0 max=1></progress>");
  html::element* p = page.find("#install-progress");
  ASSERT_TRUE(p);
  EXPECT_EQ(page.value(p), "0.0");
  const int32_t max_id = html::attribute_id("max");
  const int32_t min_id = html::attribute_id("min");
  const char16_t* steps[][2] = {{u"4096", u"16384"}, {u"8192", u"16384"}, {u"16384", u"16384"}};
  const char* expected[] = {"0.25*", "0.5*", "1*"};
  for (int i = 0; i < 3; ++i) {
    (void)p->set_attribute(min_id, tool::wchars::from_cstr(steps[i][0]), page.view.ptr());
    (void)p->set_attribute(max_id, tool::wchars::from_cstr(steps[i][1]), page.view.ptr());
    (void)p->set_attribute(html::ATTR_VALUE, tool::wchars::from_cstr(steps[i][0]), page.view.ptr());
    EXPECT_EQ(percent(page, p), expected[i]);
    EXPECT_FALSE(p->state.has_low(html::STATE_BUSY));
  }
  (void)p->remove_attribute(min_id, page.view.ptr());
  (void)p->remove_attribute(max_id, page.view.ptr());
  (void)p->remove_attribute(html::ATTR_VALUE, page.view.ptr());
  EXPECT_TRUE(p->state.has_low(html::STATE_BUSY));
  // The stored value survives the busy state: removing "max" first read
  // the value against 1.0.
  EXPECT_EQ(page.value(p), "1.0");
}

TEST(progress, set_value_and_repaints) {
  widget_page page("<progress id=p></progress>");
  html::element* p = page.find("#p");
  auto* bar = static_cast<html::behavior::progress_ctl*>(p->find_behavior(tool::chars("progress", 8)));
  ASSERT_TRUE(bar);
  EXPECT_DOUBLE_EQ(bar->value, -0.00001);  // nothing applied yet
  EXPECT_TRUE(p->state.has_low(html::STATE_BUSY));
  ASSERT_TRUE(p->set_value_via_view(page.view.ptr(), tool::value::from_float(0.5), false));
  EXPECT_FALSE(p->state.has_low(html::STATE_BUSY));
  EXPECT_EQ(percent(page, p), "0.5*");
  // The same value again changes and repaints nothing.
  page.update();
  page.view->dirty_rect = gool::rect();
  ASSERT_TRUE(p->set_value_via_view(page.view.ptr(), tool::value::from_float(0.5), false));
  EXPECT_TRUE(page.view->dirty_rect.is_empty());
  ASSERT_TRUE(p->set_value_via_view(page.view.ptr(), tool::value(), false));
  EXPECT_TRUE(p->state.has_low(html::STATE_BUSY));
  ASSERT_TRUE(p->set_value_via_view(page.view.ptr(), tool::value::from_string(tool::ustring(u"x")), false));
  EXPECT_EQ(percent(page, p), "0*");
}

// The sheet's ::marker paints the bar's fill: the published share of the
// box inside the border, and a fixed share while busy.
TEST(progress, the_marker_fills_the_published_share) {
  widget_page page(
      "<body style='margin:0'><progress id=a value=37 max=100 style='width:200px'></progress>"
      "<progress id=b style='width:200px'></progress></body>");
  const gool::rect fills[] = {page.find("#a")->border_box(page.view.ptr(), html::element::space_view),
                              page.find("#b")->border_box(page.view.ptr(), html::element::space_view)};
  page.surface->calls.clear();
  page.view->render_document(nullptr, true);
  auto drawn = [&](const gool::rect& box, int32_t width) {
    char line[96];
    std::snprintf(line, sizeof line, "fill ff0078d7 %d,%d,%d,%d", box.left + 1, box.top + 1, box.left + 1 + width,
                  box.bottom - 1);
    for (const std::string& call : page.surface->calls)
      if (call == line) return true;
    ADD_FAILURE() << "no \"" << line << "\" among " << page.surface->calls.size() << " calls";
    return false;
  };
  EXPECT_TRUE(drawn(fills[0], 74));  // 37 % of the 200 pixels inside the border
  EXPECT_TRUE(drawn(fills[1], 50));  // busy: a quarter
}

// A 200 pixel bar on a script page, `before` and `after` it in the body,
// with the installer's two steps as page functions: wait() drops min, max
// and value; set(i, n) sets value, then max.
struct bar_page {
  widget_test::installed_behaviors behaviors;
  xdomjs_test::script_view page;
  html::element* bar = nullptr;
  gool::rect box;

  explicit bar_page(const std::string& before = "", const std::string& after = "")
      : page("<html><body style='margin:0'>" + before +
             "<progress id=p min=0 max=1 style='width:200px'></progress>" + after +
             "<script>"
             "const p = document.getElementById('p');"
             "function wait() { p.removeAttribute('min'); p.removeAttribute('max'); p.removeAttribute('value'); }"
             "function set(i, n) { p.setAttribute('value', String(i)); p.setAttribute('max', String(n)); }"
             "</script></body></html>") {
    bar = html::find_first_element(page.view.ptr(), page.view->root.ptr(), false, false, tool::wchars(u"#p", 2));
    if (bar) box = bar->border_box(page.view.ptr(), html::element::space_view);
  }

  // The accent fills the window paints now.
  std::string painted_fills() {
    tool::handle<paint_test::dump_graphics> surface(new paint_test::dump_graphics());
    gool::graphics* window_surface = page.view->set_current_surface(surface.ptr());
    page.view->render_document(nullptr, true);
    (void)page.view->set_current_surface(window_surface);
    std::string fills;
    for (const std::string& call : surface->calls)
      if (call.rfind("fill ff0078d7", 0) == 0) fills += call + ";";
    return fills;
  }

  // The fill from `left` to `right` pixels inside the border.
  std::string fill_of(int32_t left, int32_t right) const {
    char text[96];
    std::snprintf(text, sizeof text, "fill ff0078d7 %d,%d,%d,%d;", box.left + 1 + left, box.top + 1,
                  box.left + 1 + right, box.bottom - 1);
    return std::string(text);
  }

  // Whether the fill still runs an animation.
  bool slides() const {
    return bar->content && bar->content->marker && html::animation::chain_of(bar->content->marker.ptr());
  }
};

// The installer's page leaves the waiting state while the bar slides: the
// fill then starts at the left edge and spans the share, whenever it ends,
// and the bar stays where it was on its line.
TEST(progress, leaving_busy_ends_the_slide) {
  for (const int busy_ms : {150, 1200, 1510}) {
    SCOPED_TRACE(busy_ms);
    bar_page b;
    ASSERT_TRUE(b.bar);
    b.page.eval("wait()");
    EXPECT_EQ(b.painted_fills(), b.fill_of(0, 50));  // a quarter, at the start of its slide
    (void)b.page.view->run_until_idle(busy_ms);
    ASSERT_TRUE(b.bar->state.has_low(html::STATE_BUSY));
    EXPECT_NE(b.painted_fills(), b.fill_of(0, 50));
    b.page.eval("set(100, 100)");
    (void)b.page.view->run_until_idle(2000);
    EXPECT_EQ(b.painted_fills(), b.fill_of(0, 200));
    EXPECT_EQ(b.bar->border_box(b.page.view.ptr(), html::element::space_view), b.box);
    ASSERT_TRUE(b.bar->content && b.bar->content->marker);
    EXPECT_FALSE(b.slides());
  }
}

// The installer's sequence, on a bar alone and on one between its heading
// and caption (an inline bar in an anonymous block), from a waiting or a
// determinate start: a download whose share the fill follows, waiting,
// complete. Each wait ends its slide, and the fill then spans the share
// from the left edge.
TEST(progress, the_installers_sequence_fills_as_told) {
  struct sequence_case {
    const char* before;  // the page's body around the bar
    const char* after;
    const char* start;
  };
  const sequence_case cases[] = {
      {"", "", "wait()"},
      {"", "", "set(10, 400)"},
      {"<h2>Downloading..</h2>", "<p id=c></p>", "wait()"},
      {"<h2>Downloading..</h2>", "<p id=c></p>", "set(10, 400)"},
  };
  for (const sequence_case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " " + c.start);
    bar_page b(c.before, c.after);
    ASSERT_TRUE(b.bar);
    b.page.eval(c.start);
    (void)b.page.view->run_until_idle(700);
    b.page.eval("wait()");
    (void)b.page.view->run_until_idle(300);
    for (int received = 10; received <= 100; received += 10) {
      b.page.eval("set(" + std::to_string(received) + ", 400)");
      (void)b.page.view->run_until_idle(50);
    }
    EXPECT_EQ(b.painted_fills(), b.fill_of(0, 50));  // a quarter
    EXPECT_FALSE(b.slides());
    b.page.eval("wait()");
    EXPECT_EQ(b.painted_fills(), b.fill_of(0, 50));  // a window's next frame: the slide starts
    (void)b.page.view->run_until_idle(700);
    EXPECT_NE(b.painted_fills(), b.fill_of(0, 50));
    b.page.eval("set(100, 100)");
    (void)b.page.view->run_until_idle(500);
    EXPECT_EQ(b.painted_fills(), b.fill_of(0, 200));
    EXPECT_FALSE(b.slides());
  }
}

}  // namespace
