#include "d2d/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d2d/application.h"
#include "d2d/font.h"
#include "d2d/popup.h"
#include "d2d/window_graphics.h"
#include "gool/bitmap.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/layout/text_flow.h"
#include "html/view/init_engine.h"
#include "mswin/layered_window_update.h"
#include "mswin/popup.h"
#include "platform/gdi32.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tests/d2d/back_end.h"
#include "tests/d2d/test_fonts.h"

namespace {

const bool fonts_ready = d2d_test::use_test_fonts();

class window_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fonts_ready);
    ASSERT_TRUE(back_end_.start());
  }
  void TearDown() override {
    for (auto& w : made_)
      if (w->handle() && IsWindow(w->handle())) DestroyWindow(w->handle());
    driver.pump();
    made_.clear();
  }
  // A borderless 200×100 window at (50, 60) showing the page.
  d2d::window* make(const char* html) {
    mswin::window_params p(mswin::window_params::FRAME_WINDOW);
    p.style = WS_POPUP;
    p.ex_style = 0;
    p.x = 50;
    p.y = 60;
    p.width = 200;
    p.height = 100;
    p.url = tool::string("test:page.htm");
    p.pushed = 1;
    p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(html), int32_t(std::strlen(html))));
    tool::handle<tool::resource> made = d2d::application::current_app()->create_frame_window(&p);
    auto* w = dynamic_cast<d2d::window*>(made.ptr());
    EXPECT_TRUE(w && w->handle());
    if (!w || !w->handle()) return nullptr;
    made_.push_back(w);
    ShowWindow(w->handle(), SW_SHOWNORMAL);
    settle(w);
    return w;
  }
  // A window whose element #p is shown as a popup below #a (an 80×20 box),
  // painted once; null when any step fails.
  d2d::popup* popup_below_anchor(const char* popup_style, const char* popup_text, d2d::window*& w, html::element*& p) {
    const std::string page = std::string("<html><body style='margin:0'><div #a style='width:80px;height:20px'></div>"
                                         "<div #p style='") + popup_style + "'>" + popup_text + "</div></body></html>";
    w = make(page.c_str());
    if (!w) return nullptr;
    html::element* a = w->root->get_element_by_id(tool::wchars(u"a"));
    p = w->root->get_element_by_id(tool::wchars(u"p"));
    if (!a || !p || !w->show_popup(p, a, 2, 2, 0, 0, 0)) return nullptr;
    auto* popup = dynamic_cast<d2d::popup*>(p->owned_window(w));
    if (!popup) return nullptr;
    UpdateWindow(popup->handle());
    driver.pump();
    return popup;
  }
  void settle(d2d::window* w) {
    for (int i = 0; i < 4; ++i) {
      driver.advance(16);
      driver.pump();
    }
    UpdateWindow(w->handle());
    driver.pump();
  }
  // The window's pixel as the screen shows it (premultiplied BGRA word).
  uint32_t pixel(d2d::window* w, int x, int y) {
    const auto shown = driver.presented(w->handle());
    if (x < 0 || y < 0 || x >= shown.width || y >= shown.height) return 0xDEADBEEFu;
    return shown.pixels[size_t(y) * size_t(shown.width) + size_t(x)];
  }
  int dark_pixels(d2d::window* w, gool::rect r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if ((pixel(w, x, y) & 0xFF) < 128) ++n;
    return n;
  }

  platform::testing::test_driver driver;
  d2d_test::back_end_holder back_end_;
  std::vector<tool::handle<d2d::window>> made_;
};

// A new drawing target may take the block of one that went away: whatever
// its first paint does not fill reads clear, never the old pixels.
TEST_F(window_test, a_new_drawing_target_shows_nothing_of_a_reused_block) {
  d2d::window* w = make("<html><body/></html>");
  ASSERT_TRUE(w);
  const d2d1::color_f red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  struct step {
    const char* name;
    gool::rect area;
    bool fill, draw;
    uint32_t centre;  // the pixel at (100, 50) afterwards
  };
  const step steps[] = {
      {"whole area filled", gool::rect(0, 0, 200, 100), true, true, 0xFF0000FFu},
      {"part filled", gool::rect(0, 0, 10, 10), true, true, 0},
      {"whole area, no fill", gool::rect(0, 0, 200, 100), false, true, 0},
      {"never drawn", gool::rect(), false, false, 0},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    {
      auto old = d2d::window_graphics::create_for_hwnd(false, w->handle(), 2);
      ASSERT_TRUE(old);
      old->begin(gool::rect(0, 0, 200, 100), &red);
      ASSERT_TRUE(d2d1::succeeded(old->end()));
    }
    auto g = d2d::window_graphics::create_for_hwnd(false, w->handle(), 2);
    ASSERT_TRUE(g);
    if (s.draw) {
      g->begin(s.area, s.fill ? &blue : nullptr);
      ASSERT_TRUE(d2d1::succeeded(g->end()));
    }
    ASSERT_TRUE(g->present(nullptr, gool::rect()));
    const auto* px = reinterpret_cast<const uint32_t*>(g->target()->get_bitmap()->pixels());
    if (s.fill) {
      EXPECT_EQ(px[0], 0xFF0000FFu);
    }
    EXPECT_EQ(px[50 * 200 + 100], s.centre);
    EXPECT_EQ(pixel(w, 100, 50), s.centre);
  }
}

TEST_F(window_test, paints_the_document_and_its_text_through_its_surface) {
  d2d::window* w = make(
      "<html style='background:#0000ff'><body style='margin:0'>"
      "<p style='margin:0;background:white;color:black;font:20px \"DejaVu Sans\"'>Hello</p></body></html>");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->surface());
  EXPECT_EQ(w->get_gfx_backend_name(), tool::ustring(u"direct2d-warp"));
  EXPECT_EQ(pixel(w, 150, 80), 0xFF0000FFu);
  // The back-end's fonts shaped and drew the word: dark pixels on white.
  EXPECT_GT(dark_pixels(w, gool::rect(0, 0, 80, 24)), 40);
  EXPECT_EQ(dark_pixels(w, gool::rect(100, 0, 200, 24)), 0);
}

TEST_F(window_test, a_font_face_rule_installs_its_font_for_the_page) {
  d2d::window* w = make(
      "<html><head><style>@font-face { font-family: 'Loaded Box'; src: url(file://" VORLIX_SOURCE_DIR
      "/tests/data/fonts/vx-fixed.ttf) }"
      "@font-face { font-family: 'Not A Font'; src: url(file://" VORLIX_SOURCE_DIR "/tests/data/render/page.htm) }"
      "</style></head><body style='margin:0'><p style='margin:0;font:20px \"Loaded Box\"'>ab</p></body></html>");
  ASSERT_TRUE(w);
  d2d::application* app = d2d::application::current_app();
  EXPECT_TRUE(app->memory_face(u"Loaded Box", 400, false));
  EXPECT_FALSE(app->memory_face(u"Not A Font", 400, false));
  // The box font's glyphs: two solid 20 px squares from the left edge.
  EXPECT_EQ(pixel(w, 5, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(pixel(w, 25, 10) & 0xFFFFFF, 0u);
}

// Layout outside the text runs (ch units, an empty line of a <br>) asks the
// window for its back-end's fonts, not the fixed-metric stand-in.
TEST_F(window_test, lengths_in_ch_and_empty_lines_use_the_back_end_font) {
  d2d::window* w = make(
      "<body style='margin:0;font:20px \"DejaVu Sans\"'><div id=c style='width:10ch;height:4px'></div>"
      "<div id=b><br></div></body>");
  ASSERT_TRUE(w);
  html::element* c = html::find_first_element(w, w->root.ptr(), false, false, tool::wchars(u"#c", 2));
  html::element* b = html::find_first_element(w, w->root.ptr(), false, false, tool::wchars(u"#b", 2));
  ASSERT_TRUE(c && b);
  tool::handle<gool::font> f = html::tflow::font_of(w, c);
  ASSERT_TRUE(dynamic_cast<d2d::font*>(f.ptr()));
  // DejaVu Sans's "0" is 0.636 em wide (12.7 px at 20 px); the stand-in's
  // is a whole em.
  EXPECT_NEAR(c->layout_record()->content_width, 127, 1);
  // A line of DejaVu Sans is 1.164 em high (23 px at 20 px), the stand-in's 1 em.
  EXPECT_EQ(b->layout_record()->content_height, f->ascent + f->descent);
  EXPECT_GT(f->ascent + f->descent, 20);
}

TEST_F(window_test, a_lost_device_repaints_on_a_new_surface) {
  d2d::window* w = make("<html style='background:#00ff00'><body></body></html>");
  ASSERT_TRUE(w && w->surface());
  // Held, so the new surface cannot be made where the first one was.
  const tool::handle<d2d::window_graphics> first(w->surface());
  driver.lose_device();
  InvalidateRect(w->handle(), nullptr, FALSE);
  UpdateWindow(w->handle());
  driver.pump();
  EXPECT_NE(w->surface(), first.ptr());
  EXPECT_EQ(pixel(w, 10, 10), 0xFF00FF00u);
}

// Turning layering on or off through the extended style makes the next
// paint use a surface of the other kind; other style bits keep it.
TEST_F(window_test, a_layering_change_drops_the_surface) {
  d2d::window* w = make("<html style='background:#00ff00'><body></body></html>");
  ASSERT_TRUE(w && w->surface());
  const d2d::window_graphics* kept = w->surface();
  const LONG ex = GetWindowLongW(w->handle(), GWL_EXSTYLE);
  SetWindowLongW(w->handle(), GWL_EXSTYLE, ex | WS_EX_TOOLWINDOW);
  EXPECT_EQ(w->surface(), kept);
  SetWindowLongW(w->handle(), GWL_EXSTYLE, ex | WS_EX_LAYERED);
  EXPECT_FALSE(w->surface());
  settle(w);
  ASSERT_TRUE(w->surface());
  EXPECT_TRUE(w->surface()->is_layered());
  SetWindowLongW(w->handle(), GWL_EXSTYLE, ex);
  EXPECT_FALSE(w->surface());
}

TEST_F(window_test, surfaces_resize_only_to_a_new_size_of_some_area) {
  d2d::window* w = make("<html><body></body></html>");
  ASSERT_TRUE(w && w->surface());
  d2d::window_graphics* s = w->surface();
  const d2d1::render_target* target = s->target();
  s->resize(0, 100);
  EXPECT_EQ(s->target(), target);
  EXPECT_EQ(s->surface_size(), gool::size(200, 100));
  EXPECT_EQ(s->clip_rect(), gool::rect(0, 0, 0, 100));
  s->resize(200, 100);
  EXPECT_EQ(s->target(), target);
  s->resize(300, 150);
  EXPECT_NE(s->target(), target);
  EXPECT_EQ(s->surface_size(), gool::size(300, 150));

  tool::handle<d2d::layered_window_graphics> layered = d2d::layered_window_graphics::create(w->handle(), 2);
  ASSERT_TRUE(layered && layered->memory_dc());
  const HDC dc = layered->memory_dc();
  const d2d1::render_target* layered_target = layered->target();
  layered->resize(200, 100);
  EXPECT_EQ(layered->memory_dc(), dc);
  EXPECT_EQ(layered->target(), layered_target);
  // The layered target draws straight into the DIB the window is updated
  // from, before and after a new size replaced both.
  for (const gool::size size : {gool::size(200, 100), gool::size(120, 80)}) {
    layered->resize(size.width, size.height);
    ASSERT_TRUE(layered->target() && layered->memory_dc());
    layered->begin(gool::rect(0, 0, size.width, size.height));
    layered->fill_rect_color(gool::argb(255, 0, 0), gool::rect(10, 10, 20, 20));
    (void)layered->end();
    EXPECT_EQ(GetPixel(layered->memory_dc(), 15, 15), RGB(255, 0, 0)) << size.width;
  }
}

TEST_F(window_test, a_hidden_window_does_not_paint) {
  d2d::window* w = make("<html><body></body></html>");
  ASSERT_TRUE(w);
  ShowWindow(w->handle(), SW_HIDE);
  driver.pump();
  EXPECT_FALSE(w->paint_window(nullptr, gool::rect()));
}

TEST_F(window_test, a_backdrop_clears_before_the_document) {
  struct backdrop_case {
    uint32_t word;
    uint32_t color;
  };
  const backdrop_case cases[] = {{0x01, 0xC8E5E5E5u}, {0x02, 0xD4242424u}, {0x11, 0xB3FFFFFFu},
                                 {0x12, 0xB3000000u}, {0x212, 0xB3000000u}, {0x00, 0x00FFFFFFu},
                                 {0x07, 0x00FFFFFFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(d2d::backdrop_color(c.word).word(), c.color);
  }
  // "ultra" and "dark" over the window's white: 0xB3 of black.
  d2d::window* w = make("<html style='background:transparent'><body></body></html>");
  ASSERT_TRUE(w);
  w->set_window_backdrop(0x12);
  EXPECT_FALSE(w->surface());  // made again for the new backdrop
  settle(w);
  EXPECT_EQ(pixel(w, 5, 5), 0xFF4C4C4Cu);
  const d2d::window_graphics* kept = w->surface();
  w->set_window_backdrop(0x12);
  EXPECT_EQ(w->surface(), kept);  // the same word changes nothing
}

TEST_F(window_test, a_transparent_frame_keeps_its_alpha) {
  d2d::window* w = make(
      "<html style='background:transparent'><body style='margin:0'>"
      "<div style='margin:20px 0 0 40px;width:60px;height:40px;background:rgba(255,0,0,0.5)'></div></body></html>");
  ASSERT_TRUE(w);
  w->set_window_frame(1);
  ASSERT_TRUE(w->is_layered_window());
  settle(w);
  settle(w);
  EXPECT_FALSE(w->probe_pending());
  EXPECT_TRUE(w->surface() && w->surface()->is_layered());
  // Premultiplied half red inside the box, nothing around it: the probe's
  // faint first clear was painted over.
  const uint32_t inside = pixel(w, 60, 40);
  EXPECT_NEAR(int(inside >> 24), 128, 2);
  EXPECT_NEAR(int((inside >> 16) & 0xFF), 128, 2);
  EXPECT_EQ(inside & 0xFFFF, 0u);
  EXPECT_EQ(pixel(w, 5, 5), 0u);
}

TEST_F(window_test, the_first_layered_paint_probes_with_a_faint_clear) {
  d2d::window* w = make("<html style='background:transparent'><body></body></html>");
  ASSERT_TRUE(w);
  w->set_window_frame(1);
  ASSERT_TRUE(w->is_layered_window());
  ASSERT_TRUE(w->probe_pending());
  ASSERT_TRUE(w->paint_layered_window());
  EXPECT_FALSE(w->probe_pending());
  const uint32_t faint = pixel(w, 0, 0) >> 24;  // 0.01 of alpha, rounded
  EXPECT_GE(faint, 2u);
  EXPECT_LE(faint, 3u);
  ASSERT_TRUE(w->paint_layered_window());
  EXPECT_EQ(pixel(w, 0, 0), 0u);
}

TEST_F(window_test, a_layered_update_reads_the_window_position_each_time) {
  d2d::window* w = make("<html><body></body></html>");
  ASSERT_TRUE(w);
  SetWindowLongW(w->handle(), GWL_EXSTYLE, LONG(GetWindowLongW(w->handle(), GWL_EXSTYLE) | WS_EX_LAYERED));
  mswin::layered_window_update none;
  none.init(0, 10);
  EXPECT_FALSE(none.update(w->handle(), nullptr));
  mswin::layered_window_update u;
  u.init(200, 100);
  HDC memory = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 200;
  bi.bmiHeader.biHeight = -100;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(dib && bits);
  HGDIOBJ old = SelectObject(memory, dib);
  EXPECT_TRUE(u.update(w->handle(), memory));
  EXPECT_EQ(u.destination.x, 50);
  EXPECT_EQ(u.destination.y, 60);
  SetWindowPos(w->handle(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(u.update(w->handle(), memory));
  EXPECT_EQ(u.destination.x, 300);
  EXPECT_EQ(u.destination.y, 200);
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
}

// Renders of the document and of one element into bitmaps of this back-end.
TEST_F(window_test, renders_the_document_or_one_element_into_other_graphics) {
  d2d::window* w = make(
      "<html style='background:rgb(0,0,255)'><body style='margin:0'>"
      "<div id=box style='margin:10px 0 0 20px; width:30px; height:20px; background:rgb(0,255,0);"
      " border-left:5px solid rgb(255,0,0)'></div></body></html>");
  ASSERT_TRUE(w);
  auto at = [](gool::bitmap& b, int x, int y) { return b.pixels().row(y)[x].word(); };
  gool::application* app = gool::process_application();

  // The whole viewport, and a clipped area left transparent around it.
  tool::handle<gool::bitmap> page(new gool::bitmap(200, 100, true));
  {
    tool::handle<gool::graphics> g = app->create_bitmap_graphics(page.ptr(), gool::argb(0, 0, 0, 0));
    ASSERT_TRUE(w->render_to(g.ptr(), gool::rect()));
  }
  EXPECT_EQ(at(*page, 150, 80), 0xFF0000FFu);
  EXPECT_EQ(at(*page, 30, 20), 0xFF00FF00u);
  tool::handle<gool::bitmap> part(new gool::bitmap(200, 100, true));
  {
    tool::handle<gool::graphics> g = app->create_bitmap_graphics(part.ptr(), gool::argb(0, 0, 0, 0));
    ASSERT_TRUE(w->render_to(g.ptr(), gool::rect(0, 0, 100, 50)));
  }
  EXPECT_EQ(at(*part, 30, 20), 0xFF00FF00u);
  EXPECT_EQ(at(*part, 150, 80) >> 24, 0u);

  // One element with its border box at the origin.
  html::element* box = html::find_first_element(w, w->root.ptr(), false, false, tool::wchars(u"#box", 4));
  ASSERT_TRUE(box);
  tool::handle<gool::bitmap> shot(new gool::bitmap(35, 20, true));
  {
    tool::handle<gool::graphics> g = app->create_bitmap_graphics(shot.ptr(), gool::argb(0, 0, 0, 0));
    ASSERT_TRUE(w->render_element_to(box, g.ptr()));
  }
  EXPECT_EQ(at(*shot, 1, 10), 0xFFFF0000u);
  EXPECT_EQ(at(*shot, 20, 10), 0xFF00FF00u);
  EXPECT_FALSE(w->render_element_to(nullptr, nullptr));

  // Painting the element at once leaves the window showing it.
  EXPECT_TRUE(w->paint_element_now(box, false));
  EXPECT_EQ(pixel(w, 30, 20), 0xFF00FF00u);
  html::element* loose = nullptr;
  EXPECT_FALSE(w->paint_element_now(loose, false));
}

TEST_F(window_test, a_popup_window_paints_its_element) {
  d2d::window* w = nullptr;
  html::element* p = nullptr;
  d2d::popup* popup = popup_below_anchor(
      "width:60px;height:30px;background:#00f;color:white;font:20px \"DejaVu Sans\"", "W", w, p);
  ASSERT_TRUE(popup);
  // The surface stays from paint to paint.
  d2d::window_graphics* surface = popup->surface();
  ASSERT_TRUE(surface);
  EXPECT_FALSE(surface->is_layered());
  InvalidateRect(popup->handle(), nullptr, FALSE);
  UpdateWindow(popup->handle());
  driver.pump();
  EXPECT_EQ(popup->surface(), surface);
  const auto shown = driver.presented(popup->handle());
  ASSERT_EQ(shown.width, 60);
  ASSERT_EQ(shown.height, 30);
  // Blue from corner to corner, with the glyph's white pixels in the first
  // half and none in the second.
  EXPECT_EQ(shown.pixels[0], 0xFF0000FFu);
  EXPECT_EQ(shown.pixels.back(), 0xFF0000FFu);
  int light_left = 0, light_right = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x)
      if ((shown.pixels[size_t(y * 60 + x)] & 0xFF00) > 0x8000) ++(x < 30 ? light_left : light_right);
  EXPECT_GT(light_left, 10);
  EXPECT_EQ(light_right, 0);
  EXPECT_TRUE(w->close_popup_of(p, false));
}

// A popup with round corners is layered: its surface keeps the alpha, so
// the corners stay transparent while the middle is the element's colour.
TEST_F(window_test, a_layered_popup_keeps_its_alpha) {
  d2d::window* w = nullptr;
  html::element* p = nullptr;
  d2d::popup* popup = popup_below_anchor("width:60px;height:30px;background:#f00;border-radius:12px", "", w, p);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(popup->surface());
  EXPECT_TRUE(popup->surface()->is_layered());
  const auto shown = driver.presented(popup->handle());
  ASSERT_EQ(shown.width, 60);
  ASSERT_EQ(shown.height, 30);
  EXPECT_EQ(shown.pixels[0] >> 24, 0u);
  EXPECT_EQ(shown.pixels[size_t(15 * 60 + 30)], 0xFFFF0000u);
  EXPECT_TRUE(w->close_popup_of(p, false));
}

}  // namespace
