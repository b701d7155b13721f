/*
 * Checks the order in which an element's background, content and foreground layers are painted,
 * without drawing anything: the graphics pointer is null throughout. A fake painter, widget and
 * view write the name of each step into one shared log, and the tests compare that log with the
 * expected sequence. The fixture installs the painter globally and provides one block whose style,
 * layout record and hook flags the tests change between draws. The log keeps growing until it is
 * cleared, so tests clear it before each new sequence.
 */
#include "html/dom/drawing_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_view.h"
#include "geometry_fixture.h"
#include "html/dom/ctl.h"

namespace {

using log_type = std::vector<std::string>;

// Records painting's steps; the rounded clip can be refused.
class recording_painter final : public html::element_painter {
 public:
  // Set by the fixture before the painter is installed; the drawing methods write through it
  // without a check.
  log_type* log = nullptr;
  bool clip_ok = true;
  void draw_background(html::view*, gool::graphics*, html::element&, const gool::rect&, gool::point) override {
    log->push_back("background");
  }
  void draw_borders(html::view*, gool::graphics*, html::element&, const gool::rect&, gool::point) override {
    log->push_back("borders");
  }
  void draw_items(html::view*, gool::graphics*, html::element&, const gool::rect&, gool::point) override {
    log->push_back("items");
  }
  void draw_foreground(html::view*, gool::graphics*, html::element&, const gool::rect&, gool::point) override {
    log->push_back("foreground");
  }
  void draw_list_marker(html::view*, gool::graphics*, html::element&, const gool::rect&, gool::point) override {
    log->push_back("marker");
  }
  void draw_scrollbars(html::view*, gool::graphics*, html::element&, const gool::rect&, gool::point) override {
    log->push_back("scrollbars");
  }
  // Declines and logs nothing, so the ordinary items are drawn and no expected sequence has to
  // mention this call.
  bool draw_replacement(html::view*, gool::graphics*, html::element&, const gool::rect&, gool::point) override {
    return false;
  }
  // Logs the size of the box, which lets a test check the geometry as well as the order. Returning
  // false means that no clip was set.
  bool push_rounded_clip(html::view*, gool::graphics*, html::element&, const gool::rect& box, gool::point) override {
    log->push_back("clip " + std::to_string(box.width()) + "x" + std::to_string(box.height()));
    return clip_ok;
  }
  void pop_clip(gool::graphics*) override { log->push_back("unclip"); }
};

// A widget that takes the layers it is told to.
class drawing_widget final : public html::ctl {
 public:
  // The flags decide which layers the widget claims. Each method logs its call before answering,
  // so a declined layer shows in the sequence too.
  drawing_widget(log_type* l, bool bg, bool content, bool fg, bool outline)
      : log(l), takes_background(bg), takes_content(content), takes_foreground(fg), takes_outline(outline) {}
  log_type* log;
  bool takes_background, takes_content, takes_foreground, takes_outline;
  bool draw_background(html::view*, gool::graphics*, html::element*, const gool::rect&, gool::point) override {
    log->push_back("widget background");
    return takes_background;
  }
  bool draw_content(html::view*, gool::graphics*, html::element*, const gool::rect&, gool::point) override {
    log->push_back("widget content");
    return takes_content;
  }
  bool draw_foreground(html::view*, gool::graphics*, html::element*, const gool::rect&, gool::point) override {
    log->push_back("widget foreground");
    return takes_foreground;
  }
  bool draw_outline(html::view*, gool::graphics*, html::element*, const gool::rect&, gool::point) override {
    log->push_back("widget outline");
    return takes_outline;
  }
};

class hooking_view final : public test::recording_view {
 public:
  log_type* log = nullptr;
  // One answer for all four hooks: true claims the layer for the view, false leaves it to the
  // element.
  bool answer = false;
  bool on_draw_hook(draw_hook which, gool::graphics*, html::element*, const gool::rect&, gool::point) override {
    // Indexed by the hook's numeric value, so the names must stay in the order of the draw_hook
    // enumeration.
    static const char* names[] = {"background", "foreground", "content", "outline"};
    log->push_back(std::string("view ") + names[int(which)]);
    return answer;
  }
};

class drawing_layers : public ::testing::Test {
 protected:
  void SetUp() override {
    painter.log = &log;
    html::set_element_painter(&painter);
    v = tool::handle<hooking_view>(new hooking_view());
    v->log = &log;
    doc = test::make_document();
    el = test::block(doc.ptr(), html::TAG_DIV, 0, 0, 100, 50);
  }
  // The installed painter is a member of this fixture, so the global pointer must be reset before
  // the fixture is destroyed.
  void TearDown() override { html::set_element_painter(nullptr); }

  // Gives write access to the style in use, so a change counts at the next draw without a new
  // style pass.
  html::style& style() { return *el->used_style; }
  // Paints the layers from back to front. The foreground call's result is kept for tests that
  // check who took the outline.
  void draw_all() {
    gool::rect clip(0, 0, 800, 600);
    html::draw_background_layer(v.ptr(), nullptr, *el, clip, gool::point());
    html::draw_content_layer(v.ptr(), nullptr, *el, clip, gool::point(), true);
    outline_answer = html::draw_foreground_layer(v.ptr(), nullptr, *el, clip, gool::point());
  }

  log_type log;
  recording_painter painter;
  tool::handle<hooking_view> v;
  tool::handle<html::document> doc;
  html::element* el = nullptr;
  bool outline_answer = false;
};

// Borders normally come before the items. When the element clips its overflow they move behind
// them, and clipping on one axis is enough for that.
TEST_F(drawing_layers, borders_go_under_the_content_unless_it_is_clipped) {
  draw_all();
  EXPECT_EQ(log, (log_type{"background", "borders", "items", "foreground"}));
  log.clear();
  style().box.overflow_x = html::overflow_hidden;
  draw_all();
  EXPECT_EQ(log, (log_type{"background", "items", "borders", "foreground"}));
}

TEST_F(drawing_layers, rounded_corners_clip_the_items_of_a_clipping_element) {
  html::layout_data* ld = el->layout_record();
  // These values explain the clip size expected below. Indices 0 and 2 are the horizontal sides
  // and 1 and 3 the vertical ones, so the 100x50 block grows to 100 + 5 + 5 = 110 wide and 50 + 2
  // + 2 = 54 high.
  ld->padding_outside[0] = ld->padding_outside[2] = 5;
  ld->border[1] = ld->border[3] = 2;
  // One rounded corner is enough to ask for a clip path, provided the element also clips its
  // overflow.
  style().box.border_radius[0] = html::length_spec(html::LU_PX, 4000);
  html::draw_content_layer(v.ptr(), nullptr, *el, gool::rect(), gool::point(), false);
  EXPECT_EQ(log, (log_type{"items"}));  // visible overflow: no clip path
  log.clear();
  style().box.overflow_y = html::overflow_hidden;
  html::draw_content_layer(v.ptr(), nullptr, *el, gool::rect(), gool::point(), false);
  EXPECT_EQ(log, (log_type{"clip 110x54", "items", "unclip", "borders"}));
  log.clear();
  painter.clip_ok = false;  // no path: the items are drawn directly
  html::draw_content_layer(v.ptr(), nullptr, *el, gool::rect(), gool::point(), false);
  // There is no "unclip" because a refused clip leaves nothing to pop, and an extra pop would
  // upset the balance. The borders still come last, since their place depends on the overflow and
  // not on the path.
  EXPECT_EQ(log, (log_type{"clip 110x54", "items", "borders"}));
}

// For the background the widget is asked before the view, for the content the view before the
// widget. Whoever claims a layer ends the search, and the element's own drawing is left out.
TEST_F(drawing_layers, widgets_and_view_hooks_take_layers_in_order) {
  struct hook_case {
    const char* name;
    bool widget_bg, widget_content, widget_fg, widget_outline;
    // The first says whether the element carries the hook bits, the second what the view answers
    // when asked.
    bool view_bits, view_answer;
    log_type expected;
    // Expected result of the foreground layer. In these rows it is true just where the view takes
    // the outline; a widget taking it gives false.
    bool outline;
  };
  const hook_case cases[] = {
      {"widget takes the background: no hook, no background, no early borders; the content hook comes first",
       true, false, false, false, true, true,
       {"widget background", "view content", "widget foreground", "view foreground", "widget outline",
        "view outline"}, true},
      {"hook bits unset: the view is never asked",
       false, false, false, false, false, true,
       {"widget background", "background", "borders", "widget content", "items", "widget foreground",
        "foreground", "widget outline"}, false},
      {"view hooks decline: the element draws",
       false, false, false, false, true, false,
       {"widget background", "view background", "background", "borders", "view content", "widget content",
        "items", "widget foreground", "view foreground", "foreground", "widget outline", "view outline"}, false},
      {"widget takes the outline: the view's outline hook is not asked",
       false, true, true, true, true, false,
       {"widget background", "view background", "background", "borders", "view content", "widget content",
        "widget foreground", "widget outline"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // The element is shared by the cases, so the previous widget must go, or two would answer in
    // the same draw.
    el->detach_all_behaviors(v.ptr());
    tool::handle<drawing_widget> w(
        new drawing_widget(&log, c.widget_bg, c.widget_content, c.widget_fg, c.widget_outline));
    ASSERT_TRUE(el->append_behavior(v.ptr(), w.ptr()));
    // The bits live in two places: background and content in the element's flags, foreground and
    // outline in its rare data. Both are cleared first so that nothing carries over from the case
    // before.
    el->flags &= ~(html::EF_DRAW_BACKGROUND_HOOK | html::EF_DRAW_CONTENT_HOOK);
    el->ensure_rare().draw_hooks = 0;
    if (c.view_bits) {
      el->flags |= html::EF_DRAW_BACKGROUND_HOOK | html::EF_DRAW_CONTENT_HOOK;
      el->ensure_rare().draw_hooks = html::DRAW_FOREGROUND_HOOK | html::DRAW_OUTLINE_HOOK;
    }
    v->answer = c.view_answer;
    draw_all();
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(outline_answer, c.outline);
  }
}

TEST_F(drawing_layers, list_markers_and_scrollbars) {
  struct marker_case {
    int32_t display, type;
    bool marker;
  };
  // A list item whose type is unset still asks the painter, which settles
  // it (a disc, or none for an LI outside a list); "none" never asks.
  const marker_case cases[] = {
      {5, html::style_unset, true}, {5, 0, false}, {5, 3, true}, {3, 3, false}};
  // The rows separate the two conditions. Type 3 draws a marker with display 5 but not with
  // display 3, and display 5 draws none when the type is 0. The marker follows the foreground.
  for (const auto& c : cases) {
    log.clear();
    style().box.display = c.display;
    style().paragraph.list_style_type = c.type;
    (void)html::draw_foreground_layer(v.ptr(), nullptr, *el, gool::rect(), gool::point());
    EXPECT_EQ(log, c.marker ? (log_type{"foreground", "marker"}) : (log_type{"foreground"}))
        << c.display << " " << c.type;
  }
  log.clear();
  // The content layer draws scrollbars after the items, so they lie on top of whatever scrolls
  // beneath them.
  el->layout_record()->scroll.exists = true;
  el->layout_record()->scroll.has_vscrollbar = true;
  html::draw_content_layer(v.ptr(), nullptr, *el, gool::rect(), gool::point(), false);
  EXPECT_EQ(log, (log_type{"items", "scrollbars"}));
}

}  // namespace
