#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/iwindow.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"

namespace {

// Records the window operations the view asks for.
class window_view : public html::test_view {
 public:
  static tool::handle<window_view> create() { return tool::handle<window_view>(new window_view()); }
  std::vector<std::string> calls;
  void set_window_state(int32_t code) override { calls.push_back("state " + std::to_string(code)); }
  void set_window_frame(int32_t kind) override { calls.push_back("frame " + std::to_string(kind)); }
  void set_window_resizable(bool on) override { calls.push_back(std::string("resizable ") + (on ? "1" : "0")); }
  void set_minimizable(bool on) override { calls.push_back(std::string("minimizable ") + (on ? "1" : "0")); }
  void set_maximizable(bool on) override { calls.push_back(std::string("maximizable ") + (on ? "1" : "0")); }
  void set_window_backdrop(int32_t kind) override { calls.push_back("backdrop " + std::to_string(kind)); }
  void set_caption(tool::wchars text) override { calls.push_back("caption " + std::string(tool::to_utf8(text).c_str())); }
};

html::document* load(window_view* v, const char* markup) {
  EXPECT_TRUE(v->load_pushed(tool::wchars(u"w.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(strlen(markup)))));
  return v->root.ptr();
}

TEST(view_window, window_state_words) {
  struct state_case {
    const char* markup;
    std::vector<std::string> calls;
  };
  const state_case cases[] = {
      {"<html window-state=maximized></html>", {"state 3"}},
      {"<html window-state=hidden></html>", {"state 4"}},
      {"<html window-state=sideways></html>", {"state 1"}},  // unknown text shows
      {"<html window-state=''></html>", {}},
      {"<html></html>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    auto v = window_view::create();
    load(v.ptr(), c.markup);
    EXPECT_EQ(v->calls, c.calls);
    v->shutdown();
  }
}

TEST(view_window, caption_and_parameters_only_for_top_level_kinds) {
  const char* page =
      "<html resizeable=false window-blurbehind='dark ultra source-desktop'>"
      "<head><title>Hello</title></head><body></body></html>";
  auto child = window_view::create();
  child->window_type = html::iwindow::CHILD;
  load(child.ptr(), page);
  EXPECT_TRUE(child->calls.empty());
  child->shutdown();

  auto frame = window_view::create();
  frame->window_type = html::iwindow::FRAME;
  load(frame.ptr(), page);
  // Not resizable with the boxes unset turns both boxes off.
  EXPECT_EQ(frame->calls, (std::vector<std::string>{"resizable 0", "minimizable 0", "maximizable 0", "backdrop 530",
                                                    "caption Hello"}));
  frame->shutdown();
}

// A frame window with a system frame of 8 px sides and a 30 px caption.
class frame_view : public html::test_view {
 public:
  static tool::handle<frame_view> create() { return tool::handle<frame_view>(new frame_view()); }
  gool::rect margins;
  std::vector<std::string> calls;
  gool::rect get_frame_margins() const override { return margins; }
  bool set_min_size(gool::size s) override {
    calls.push_back("min " + std::to_string(s.width) + "x" + std::to_string(s.height));
    return true;
  }
  void send_mouse_event(html::element* el, uint32_t code) override {
    calls.push_back("mouse " + std::to_string(code) + (el ? " el" : ""));
  }
  void recheck_hover(bool) override { calls.push_back("recheck"); }
};

TEST(view_window, first_window_rectangle) {
  // No size anywhere: 300 x 150, grown by the default frame's margins,
  // centred on the monitor (1920 x 1080).
  auto v = frame_view::create();
  v->window_type = html::iwindow::FRAME;
  v->margins = gool::rect(8, 30, 8, 8);
  html::view::creation_params params;
  const char* page = "<html></html>";
  ASSERT_TRUE(v->load_pushed(tool::wchars(u"w.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(page), int32_t(strlen(page)))));
  params.alignment = 5;
  gool::rect r = v->initial_window_rect(params);
  EXPECT_EQ(r.width(), 316);
  EXPECT_EQ(r.height(), 188);
  EXPECT_EQ(r.left, (1920 - 316) / 2);
  v->shutdown();

  // Given a size and alignment -5: centred on the parent's window.
  auto parent = frame_view::create();
  parent->window_rect = gool::rect(100, 100, 900, 700);
  auto child = frame_view::create();
  html::view::creation_params p2;
  p2.parent = parent.ptr();
  p2.width = 200;
  p2.height = 100;
  p2.alignment = -5;
  EXPECT_EQ(child->initial_window_rect(p2), gool::rect(400, 350, 600, 450));
  // A position with alignment 3 puts the bottom-right corner there.
  html::view::creation_params p3;
  p3.x = 1000;
  p3.y = 800;
  p3.width = 200;
  p3.height = 100;
  p3.alignment = 3;
  EXPECT_EQ(child->initial_window_rect(p3), gool::rect(800, 700, 1000, 800));
}

TEST(view_window, transparency_limits_and_state_mirroring) {
  auto v = frame_view::create();
  v->window_type = html::iwindow::FRAME;
  const char* page = "<html window-frame=transparent window-min-width=100></html>";
  ASSERT_TRUE(v->load_pushed(tool::wchars(u"w.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(page), int32_t(strlen(page)))));
  EXPECT_TRUE(v->is_transparent());  // the transparent frame kind
  EXPECT_EQ(v->frame_update_depth, 0);
  // A minimum size with only the width is ignored.
  for (const auto& c : v->calls) EXPECT_EQ(c.rfind("min ", 0), std::string::npos) << c;

  // Minimising mirrors into "window-state" and ends the hover.
  tool::handle<html::element> hovered = html::element::create(html::TAG_DIV);
  v->root->append_child(hovered.ptr(), v.ptr());
  v->hover_element = hovered.ptr();
  v->calls.clear();
  v->window_state = 2;
  v->on_state_changed();
  EXPECT_EQ(std::string(tool::to_utf8(v->root->attributes.get(html::attribute_id("window-state")).chars()).c_str()),
            "minimized");
  EXPECT_EQ(v->calls, (std::vector<std::string>{"mouse 32769 el", "mouse 1 el"}));
  v->calls.clear();
  v->window_state = 3;
  v->on_state_changed();
  EXPECT_EQ(v->calls, (std::vector<std::string>{"recheck"}));
  // Activation sets the focus-owner bit of the root.
  EXPECT_FALSE(v->on_activate(true));
  EXPECT_TRUE(v->root->state.has_high(html::STATE2_OWNS_FOCUS));
  v->on_activate(false);
  EXPECT_FALSE(v->root->state.has_high(html::STATE2_OWNS_FOCUS));
  v->shutdown();
}

TEST(view_window, sizing_keeps_the_aspect_ratio) {
  auto v = frame_view::create();
  const char* page = "<html></html>";
  ASSERT_TRUE(v->load_pushed(tool::wchars(u"w.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(page), int32_t(strlen(page)))));
  gool::rect r(0, 0, 400, 100);
  EXPECT_FALSE(v->on_sizing(6, r));  // no ratio, not resizable
  v->aspect_ratio = 2;
  ASSERT_TRUE(v->on_sizing(6, r));  // right edge: the height follows, top and bottom alike
  EXPECT_EQ(r, gool::rect(0, -50, 400, 150));
  r = gool::rect(0, 0, 400, 100);
  ASSERT_TRUE(v->on_sizing(3, r));  // bottom-right: 400 / 100 is wider than 2, the bottom follows
  EXPECT_EQ(r, gool::rect(0, 0, 400, 200));
  v->shutdown();
}

// The root's min/max sizes bound an interactive resize (frame margins
// included), moving the side the edge names.
TEST(view_window, sizing_keeps_the_root_size_limits) {
  html::init_engine();
  auto v = frame_view::create();
  v->margins = gool::rect(8, 30, 8, 8);
  const char* page =
      "<html style='margin:0;width:400px;min-width:300px;max-width:500px;min-height:100px;max-height:200px'></html>";
  ASSERT_TRUE(v->load_pushed(tool::wchars(u"w.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(page), int32_t(strlen(page)))));
  v->resizable = 1;
  struct sizing_case {
    const char* name;
    int32_t edge;
    gool::rect in, out;
  };
  // Frame: 16 px across, 38 px down.
  const sizing_case cases[] = {
      {"too narrow, right edge", 6, {0, 0, 100, 200}, {0, 0, 316, 200}},
      {"too wide, left edge", 4, {0, 0, 900, 200}, {384, 0, 900, 200}},
      {"too low, bottom-right", 3, {0, 0, 400, 50}, {0, 0, 400, 138}},
      {"too high, top edge", 8, {0, 0, 400, 600}, {0, 362, 400, 600}},
      {"within the limits", 3, {0, 0, 400, 200}, {0, 0, 400, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gool::rect r = c.in;
    ASSERT_TRUE(v->on_sizing(c.edge, r));
    EXPECT_EQ(r, c.out);
  }
  v->shutdown();

  // Without "min-width" on the root nothing is limited.
  auto plain = frame_view::create();
  const char* free_page = "<html style='width:400px'></html>";
  ASSERT_TRUE(plain->load_pushed(tool::wchars(u"w.htm"), tool::bytes(reinterpret_cast<const uint8_t*>(free_page),
                                                                     int32_t(strlen(free_page)))));
  plain->resizable = 1;
  gool::rect r(0, 0, 10, 10);
  EXPECT_FALSE(plain->on_sizing(6, r));
  plain->shutdown();
}

// Without a height anywhere the window takes the height the root is laid
// out to at the window's width.
TEST(view_window, first_window_height_from_the_laid_out_root) {
  html::init_engine();
  auto v = frame_view::create();
  v->window_type = html::iwindow::FRAME;
  v->client_width = 640;  // the document is first laid out to this viewport
  v->client_height = 480;
  const char* page = "<html style='margin:0'><body style='margin:0'><div style='height:77px'></div></body></html>";
  ASSERT_TRUE(v->load_pushed(tool::wchars(u"w.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(page), int32_t(strlen(page)))));
  html::view::creation_params params;
  gool::rect r = v->initial_window_rect(params);
  EXPECT_EQ(r.height(), 77);
  v->shutdown();
}

}  // namespace

