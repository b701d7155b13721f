// Frames and dialogs of the alternative back-end: their window class, the
// back-end's name and code, painting through the off-screen buffer and a
// new graphics after a transparency change.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gdi/popup.h"
#include "gdi/window.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/css/selector_query.h"
#include "html/dom/window_params.h"
#include "html/layout/text_flow.h"
#include "gdi/font.h"
#include "html/view/init_engine.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tests/gdi/back_end.h"

namespace {

// Gives each test a driver for simulated time and messages and a way to make small frames. The
// made_ list holds the windows, so the pointers that make returns are borrowed and last until
// TearDown.
class gdi_window_test : public ::testing::Test {
 protected:
  void SetUp() override {
    html::init_engine();
    app_ = gdi_test::back_end();
    // A fatal failure here skips the test's body, so the tests can use app_ without checking it.
    ASSERT_TRUE(app_);
  }
  // Windows still open are destroyed first, then the messages this causes are handled while the
  // handles keep the objects alive, and only then are the handles dropped.
  void TearDown() override {
    for (auto& v : made_)
      if (auto* w = dynamic_cast<gdi::window*>(v.ptr()); w && w->handle() && IsWindow(w->handle()))
        DestroyWindow(w->handle());
    driver.pump();
    made_.clear();
  }
  gdi::window* make(bool dialog, const char* html = "<html><body style='background:#0000ff'>frame</body></html>") {
    mswin::window_params p(mswin::window_params::FRAME_WINDOW);
    p.style = WS_POPUP;
    p.x = 0, p.y = 0, p.width = 120, p.height = 80;
    p.url = tool::string("test:frame.htm");
    p.pushed = 1;
    // The length comes from strlen, so the markup is passed without its closing zero.
    p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(html), int32_t(std::strlen(html))));
    made_.push_back(dialog ? app_->create_dialog_window(&p) : app_->create_frame_window(&p));
    // Null when nothing was created or the object is of another type, hence the assertion in each
    // caller.
    return dynamic_cast<gdi::window*>(made_.back().ptr());
  }
  void settle() {
    // Six steps of 16 ms make about 100 ms of simulated time. Time moves first, so the pump can
    // handle what became due.
    for (int i = 0; i < 6; ++i) {
      driver.advance(16);
      driver.pump();
    }
  }

  // Declared first, so it is built before the windows' list and destroyed after it.
  platform::testing::test_driver driver;
  gdi::application* app_ = nullptr;
  std::vector<tool::handle<tool::resource>> made_;
};

TEST_F(gdi_window_test, frames_have_their_class_name_and_back_end) {
  for (bool dialog : {false, true}) {
    gdi::window* w = make(dialog);
    ASSERT_TRUE(w && w->handle());
    char16_t name[64] = {};
    ASSERT_GT(GetClassNameW(w->handle(), name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"R-VANTA-FRAME-gdi+");
    EXPECT_EQ(w->get_gfx_backend_name(), tool::ustring(u"gdi+"));
    EXPECT_EQ(w->get_gfx_backend(), 1);
    EXPECT_EQ(app_->backend_kind(), 1);
  }
}

// Layout outside the text runs (ch units, the line of a <br>) asks the
// window for GDI fonts, not the fixed-metric stand-in.
TEST_F(gdi_window_test, lengths_in_ch_and_empty_lines_use_the_back_end_font) {
  gdi::window* w = make(false,
                        "<body style='margin:0;font:20px \"DejaVu Sans\"'><div id=c style='width:10ch;height:4px'></div>"
                        "<div id=b><br></div></body>");
  ASSERT_TRUE(w && w->handle());
  ShowWindow(w->handle(), SW_SHOWNORMAL);
  settle();
  UpdateWindow(w->handle());
  driver.pump();
  html::element* c = html::find_first_element(w, w->root.ptr(), false, false, tool::wchars(u"#c", 2));
  html::element* b = html::find_first_element(w, w->root.ptr(), false, false, tool::wchars(u"#b", 2));
  ASSERT_TRUE(c && b);
  // The element inherits the body's font, so this is the font that both measured elements use.
  tool::handle<gool::font> f = html::tflow::font_of(w, c);
  ASSERT_TRUE(dynamic_cast<gdi::font*>(f.ptr()));
  // DejaVu Sans's "0" is 0.636 em wide: 13 px in whole GDI units, against
  // the stand-in's whole em.
  EXPECT_NEAR(c->layout_record()->content_width, 130, 3);
  // The block holds only a line break, so its height is that of one line in the inherited font.
  EXPECT_EQ(b->layout_record()->content_height, f->ascent + f->descent);
  EXPECT_GT(f->ascent + f->descent, 20);
}

TEST_F(gdi_window_test, paints_through_a_buffer_and_drops_its_graphics_on_transparency) {
  gdi::window* w = make(false);
  ASSERT_TRUE(w && w->handle());
  ShowWindow(w->handle(), SW_SHOWNORMAL);
  for (int i = 0; i < 6; ++i) {
    driver.advance(16);
    driver.pump();
  }
  // The whole client area is marked, so the forced update below repaints all of it.
  InvalidateRect(w->handle(), nullptr, FALSE);
  UpdateWindow(w->handle());
  driver.pump();
  const auto shown = driver.presented(w->handle());
  ASSERT_EQ(shown.width, 120);
  // Column 110 of row 70, counted in rows of 120 pixels: near the lower right corner and away from
  // the text at the top.
  const uint32_t corner = shown.pixels[size_t(70) * 120 + 110];
  EXPECT_EQ(corner & 0xFFFFFF, 0x0000FFu);  // the body's blue
  EXPECT_FALSE(w->is_transparent());
  gool::graphics* first = w->window_graphics();
  ASSERT_TRUE(first);
  // Holding the old graphics keeps its memory in use, so a new one cannot get the same address and
  // make the comparison below fail by chance.
  tool::handle<gool::graphics> keep(first);
  w->set_transparent(true);
  EXPECT_TRUE(w->is_transparent());
  EXPECT_NE(w->window_graphics(), first);
  w->set_transparent(false);
  EXPECT_FALSE(w->is_transparent());
  // Rendering into a graphics of the caller's.
  tool::handle<gool::bitmap> target(new gool::bitmap(120, 80, true));
  // Starts fully transparent, so the blue found at the end can only come from the rendering.
  tool::handle<gool::graphics> g = app_->create_bitmap_graphics(target.ptr(), gool::argb(0, 0, 0, 0));
  EXPECT_TRUE(w->render_to(g.ptr(), gool::rect()));
  EXPECT_FALSE(w->render_to(nullptr, gool::rect()));
  // The graphics is let go before the bitmap's pixels are read.
  g = nullptr;
  EXPECT_EQ(target->row(40)[60].b, 255);
}

// Popups of this back-end: an opaque one drawn straight onto its window,
// one with round corners layered with its alpha.
TEST_F(gdi_window_test, popups_draw_through_this_back_end) {
  struct popup_case {
    const char* name;
    const char* style;
    bool layered;
  };
  const popup_case cases[] = {
      {"opaque", "background:#00f", false},
      {"round corners", "background:#00f;border-radius:12px", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "#a" form inside a tag gives the element its id, on which the look-ups below depend.
    const std::string html = std::string("<html><body style='margin:0'><div #a style='width:80px;height:20px'></div>") +
                             "<div #p style='width:60px;height:30px;" + c.style + "'></div></body></html>";
    gdi::window* w = make(false, html.c_str());
    ASSERT_TRUE(w && w->handle());
    ShowWindow(w->handle(), SW_SHOWNORMAL);
    settle();
    html::element* a = w->root->get_element_by_id(tool::wchars(u"a"));
    html::element* p = w->root->get_element_by_id(tool::wchars(u"p"));
    ASSERT_TRUE(a && p);
    ASSERT_TRUE(w->show_popup(p, a, 2, 2, 0, 0, 0));
    // The popup window is found through the element that was shown, and the cast proves that this
    // back-end made it.
    auto* popup = dynamic_cast<gdi::popup*>(p->owned_window(w));
    ASSERT_TRUE(popup);
    UpdateWindow(popup->handle());
    driver.pump();
    EXPECT_EQ((DWORD(GetWindowLongW(popup->handle(), GWL_EXSTYLE)) & WS_EX_LAYERED) != 0, c.layered);
    const auto shown = driver.presented(popup->handle());
    ASSERT_EQ(shown.width, 60);
    ASSERT_EQ(shown.height, 30);
    // Column 30 of row 15 is the middle of the 60 x 30 popup, solid blue in both cases.
    EXPECT_EQ(shown.pixels[size_t(15 * 60 + 30)], 0xFF0000FFu);
    // The top left pixel is about 16 pixels from the centre of the corner's curve, beyond its
    // radius of 12, so the round popup is transparent there while the opaque one has full alpha.
    EXPECT_EQ(shown.pixels[0] >> 24, c.layered ? 0u : 0xFFu);
    EXPECT_TRUE(w->close_popup_of(p, false));
  }
}

}  // namespace
