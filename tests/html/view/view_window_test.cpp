#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/iwindow.h"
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

}  // namespace
