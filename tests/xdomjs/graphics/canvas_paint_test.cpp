// The "graphics" canvas and the element paint functions, checked on the
// pixels of the page painted through the 2-D back-end.
#include <gtest/gtest.h>

#include <string>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/dom/drawing_layers.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/property.h"
#include "tests/xdomjs/script_view.h"
#include "tool/native_functor.h"
#include "tool/utf8.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/value_conversion.h"

namespace {

using xdomjs_test::expression_case;
using xdomjs_test::script_view;

// The page painted on white into a new bitmap.
tool::handle<gool::bitmap> painted(script_view& v, int width = 200, int height = 100) {
  // The handle is declared before the inner block so that it outlives the graphics handle, which
  // is released at the closing brace, before the bitmap goes back to the caller to be read.
  tool::handle<gool::bitmap> b(new gool::bitmap(width, height, true));
  {
    // Opaque white is the starting colour, so a pixel that reads 0xFFFFFFFF in the tests means
    // that nothing opaque was painted there.
    tool::handle<gool::graphics> g =
        gool::process_application()->create_bits_graphics(b.ptr(), gool::argb(255, 255, 255));
    // Updates and layout run before the paint because the tests change styles, hooks and sizes
    // from script just before calling this. Painting first would show the boxes of the state
    // before.
    v.view->process_updates();
    v.view->layout_document();
    html::begin_paint_frame(v.view.ptr(), g.ptr(), v.view->root.ptr());
    html::paint_element(v.view.ptr(), g.ptr(), *v.view->root, gool::point(0, 0), true);
  }
  return b;
}

// The word has alpha in its top byte, then red, green and blue: opaque red is 0xFFFF0000 and
// opaque blue 0xFF0000FF. There is no range check here, so x and y must lie inside the bitmap.
uint32_t at(const gool::bitmap& b, int x, int y) { return b.row(y)[x].word(); }

// With no body margin the canvas covers x 0 to 40 and y 0 to 20, and the blue div x 0 to 50 and y
// 20 to 40. The canvas's own size equals its styled size, so one bitmap pixel maps to one page
// pixel. The constants c and d stay visible to the scripts evaluated later, and the pixel
// positions in the tests rest on these numbers.
const char* const canvas_page =
    "<html><body style='margin:0'><canvas id=c width='40px' height=20 style='width:40px;height:20px'></canvas>"
    "<div id=d style='width:50px;height:20px;background:blue'></div>"
    "<script>const c = document.body.firstElementChild; const d = c.nextElementSibling;</script></body></html>";

TEST(script_canvas, members_and_sizes) {
  script_view v("<html><body><canvas></canvas><canvas width=abc height=' 7.5em'></canvas><p></p>"
                "<script>const c = document.body.firstElementChild; const k = c.nextElementSibling;"
                "const p = k.nextElementSibling;</script></body></html>");
  // A missing or non-numeric size falls back to 300 by 150, while ' 7.5em' skips the blank and
  // keeps the leading 7.5. The extreme-size case puts ordinary sizes back before it answers. The
  // last three cases fix what canvasUpdate does: the painter has run by the time the call returns,
  // since self is read straight after it; a throwing painter gives false instead of passing the
  // error on; and an argument that is no function throws.
  static const expression_case cases[] = {
      {"unset", "[c.width, c.height].join()", "300,150"},
      {"leading numbers", "[k.width, k.height].join()", "300,7.5"},
      {"kind is exact", "c.getContext('2D')", "null"},
      {"a new object each call", "let a = c.getContext('2d'); let b = c.getContext('2d'); a !== b && a instanceof Graphics",
       "true"},
      {"canvas member", "c.getContext('2d').canvas === c", "true"},
      {"half a unit reads back", "c.width = 0.5; c.width", "0.5"},
      {"a size below the integer range or NaN still lays out",
       "c.width = -1e30; c.height = NaN; const laid = c.offsetWidth >= 0 && c.offsetHeight >= 0; c.width = 0.5; c.height = 150; laid",
       "true"},
      {"not a canvas", "p.getContext === undefined", "true"},
      {"painter at once", "let self; c.canvasUpdate(function(g) { self = this; }); self === c", "true"},
      {"painter throws", "c.canvasUpdate(g => { throw new Error('x'); })", "false"},
      {"needs a function", "c.canvasUpdate(1)", "throws: TypeError: function expected"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

TEST(script_canvas, draws_its_bitmap_over_the_content_box) {
  script_view v(canvas_page);
  // The painter covers the left half of the 40 pixel wide bitmap, so x 5 samples painted pixels
  // and x 30 samples untouched ones.
  ASSERT_EQ(v.eval("c.canvasUpdate(g => { g.fillStyle = 'red'; g.fillRect(0, 0, 20, 20); })"), "true");
  tool::handle<gool::bitmap> b = painted(v);
  EXPECT_EQ(at(*b, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(at(*b, 30, 5), 0xFFFFFFFFu) << "a new bitmap starts transparent";
  // The pixels survive a repaint; a path does not.
  ASSERT_EQ(v.eval("let g = c.getContext('2d'); g.beginPath(); g.rect(20, 0, 20, 20); 1"), "1");
  // This paint comes between building the path and filling it. The path covers x 20 to 40, so if
  // it outlived the paint, the fill below would turn the pixel at (30, 5) lime.
  b = painted(v);
  ASSERT_EQ(v.eval("g.fillStyle = 'lime'; g.fill(); 1"), "1");
  b = painted(v);
  EXPECT_EQ(at(*b, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(at(*b, 30, 5), 0xFFFFFFFFu);
}

TEST(script_paint, functions_draw_with_and_instead_of_the_engine) {
  script_view v(canvas_page);
  // Drawing over the background; undefined lets the engine paint too.
  ASSERT_EQ(v.eval("d.paintForeground = function(g) { g.fillStyle = 'red'; g.fillRect(0, 0, 10, 10); }; 1"), "1");
  // The hook's fillRect starts at (0, 0) but lands at y 20 on the page, because a hook draws
  // relative to its element.
  tool::handle<gool::bitmap> b = painted(v);
  const int top = 20;  // the div follows the 20 pixels high canvas
  EXPECT_EQ(at(*b, 5, top + 5), 0xFFFF0000u);
  // The hook painted the first 10 pixels across, so at x 30 the div's own background shows. It
  // would be white if a hook that answers undefined suppressed the engine's painting.
  EXPECT_EQ(at(*b, 30, top + 5), 0xFF0000FFu);
  // True replaces the background; a throw is reported and counts as false.
  ASSERT_EQ(v.eval("d.paintBackground = g => true; d.paintForeground = g => { g.pushLayer(0, 0, 5, 5, 0.5); throw new Error('late'); }; 1"),
            "1");
  // The foreground hook throws while its pushed layer is still open, and the paint has to complete
  // all the same. The pixel at (30, 25) is then white: the background was replaced by nothing, and
  // the foreground drew nothing.
  b = painted(v);
  EXPECT_EQ(at(*b, 30, top + 5), 0xFFFFFFFFu);
  // The error's text is searched for in all collected lines, so other messages in the sink don't
  // disturb the check.
  bool reported = false;
  for (const std::string& line : v.sink->lines) reported = reported || line.find("late") != std::string::npos;
  EXPECT_TRUE(reported);
  // A canvas whose paintContent answers true does not show its bitmap.
  ASSERT_EQ(v.eval("c.canvasUpdate(g => { g.fillStyle = 'red'; g.fillRect(0, 0, 40, 20); }); c.paintContent = g => true; 1"),
            "1");
  // The canvasUpdate above filled the whole 40 by 20 bitmap with red, so white here proves that
  // the bitmap was withheld, not that it was empty.
  b = painted(v);
  EXPECT_EQ(at(*b, 5, 5), 0xFFFFFFFFu);
  // A kept Graphics object draws nothing after the call.
  ASSERT_EQ(v.eval("let kept; d.paintOutline = g => { kept = g; }; 1"), "1");
  // This repaint is what runs the outline hook and fills in kept.
  b = painted(v);
  // The call still answers a Graphics object instead of throwing, so a script that chains calls on
  // a kept object goes on running.
  EXPECT_EQ(v.eval("kept.fillRect(0, 0, 5, 5) instanceof Graphics"), "true");
}

TEST(script_image_snapshot, an_element_at_its_border_box_size) {
  script_view v(canvas_page);
  (void)painted(v);
  // Positions in the shot count from the element's corner, not the page's: (5, 5) on the page
  // belongs to the canvas, yet here it reads the div's blue.
  EXPECT_EQ(v.eval("let shot = new Graphics.Image(d); [shot.width, shot.height, shot.colorAt(5, 5).toString()].join()"),
            "50,20,#0000ff");
  // The painter draws on top of the element's picture. Its red square ends at 5, so (1, 1) is red
  // while (9, 9) still shows the blue below.
  EXPECT_EQ(v.eval("let over = new Graphics.Image(d, g => { g.fillStyle = 'red'; g.fillRect(0, 0, 5, 5); }); [over.colorAt(1, 1).toString(), over.colorAt(9, 9).toString()].join()"),
            "#ff0000,#0000ff");
}

TEST(script_image_snapshot, sizes_lay_the_element_out_for_the_shot) {
  // The border box is 60 by 20: 50 of content plus 5 of padding on each side. The red child has no
  // width of its own and follows the content width, which makes a new layout visible in the
  // pixels.
  script_view v("<html><body style='margin:0'><div id=e style='width:50px;height:20px;padding:0 5px;background:blue'>"
                "<div style='height:10px;background:red'></div></div>"
                "<script>const e = document.body.firstElementChild;</script></body></html>");
  (void)painted(v);
  // At 100 by 40 the content runs from x 5 to 95, so (90, 5) hits the red child, (97, 5) the right
  // padding and (50, 30) the area below the 10 pixel high child. The fit takes the smaller of
  // 50/100 and 50/40, giving 50 by 20, where (44, 2) stands for (88, 4) and (49, 2) for (98, 4).
  // The second case checks that the element has its own layout back after the shot.
  static const expression_case cases[] = {
      // The content takes the new width less the paddings: the red child
      // reaches past its own 55 pixels and the padding stays blue.
      {"laid out at the size",
       "let s = new Graphics.Image(e, 100, 40); [s.width, s.height, s.colorAt(90, 5), s.colorAt(97, 5), s.colorAt(50, 30)].join()",
       "100,40,#ff0000,#0000ff,#0000ff"},
      {"its own size afterwards", "[e.offsetWidth, e.offsetHeight, new Graphics.Image(e).width].join()", "60,20,60"},
      // Fitted into 50 x 50: scaled by a half, ratio kept.
      {"fitted into the bitmap size",
       "let f = new Graphics.Image(e, 100, 40, 50, 50); [f.width, f.height, f.colorAt(44, 2), f.colorAt(49, 2)].join()",
       "50,20,#ff0000,#0000ff"},
      {"auto keeps the border box", "let a = new Graphics.Image(e, 'auto', 'auto'); [a.width, a.height].join()", "60,20"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

// Answers whether the view has a current surface (a headless view has no
// window surface of its own).
class surface_probe final : public tool::native_functor_holder {
 public:
  explicit surface_probe(html::view* v) : view_(v) {}
  bool call(tool::value& result, int32_t, const tool::value*) override {
    result = tool::value::from_bool(view_->get_graphics() != nullptr);
    return true;
  }

 private:
  // A plain pointer that doesn't keep the view alive, so the functor must not be called after the
  // view is gone.
  html::view* view_;
};

// Answers the current surface's drawing area as "left,top,right,bottom".
class area_probe final : public tool::native_functor_holder {
 public:
  explicit area_probe(html::view* v) : view_(v) {}
  bool call(tool::value& result, int32_t, const tool::value*) override {
    gool::graphics* g = view_->get_graphics();
    // Without a surface the call returns false and leaves result unset, whereas surface_probe
    // reports the same state as a false value.
    if (!g) return false;
    // The right and bottom edges are exclusive: an element 50 wide at x 0 gives 0 and 50.
    const gool::rect r = g->clip_rect();
    const std::string text = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                             "," + std::to_string(r.bottom);
    result = tool::value::from_string(tool::from_utf8(tool::chars(text.c_str(), int32_t(text.size()))));
    return true;
  }

 private:
  html::view* view_;
};

// Callers hand over a newly made functor and keep no pointer to it. A failed ASSERT here leaves
// this helper but not the calling test, which then goes on without the global.
void set_global_functor(script_view& v, const char* name, tool::native_functor_holder* f) {
  tool::value holder;
  holder.set_object(f, 0);
  vjs::context* c = v.context();
  ASSERT_TRUE(c);
  vjs::hvalue global = vjs::hvalue::adopt(vjs::get_global_object(c->ctx));
  ASSERT_GE(vjs::set_property_named(c->ctx, global.get(), name, vjs::value_to_js(c->ctx, holder)), 0);
}

// The walk over the element draws in view coordinates: its area is the
// element's box at the laid-out size, before the fit; the painter's is the
// bitmap's.
TEST(script_image_snapshot, the_drawing_area_is_the_element_box) {
  script_view v(canvas_page);
  set_global_functor(v, "area", new area_probe(v.view.ptr()));
  (void)painted(v);
  // The hook answers undefined, so the engine still paints the content. It is set after the paint
  // above, so areas holds entries from the snapshots alone.
  ASSERT_EQ(v.eval("let areas = []; d.paintContent = g => { areas.push(area()); }; 1"), "1");
  // The element's hook runs first and sees the div at its page position, 0,20 to 50,40. The
  // painter runs second and sees the bitmap from 0,0.
  EXPECT_EQ(v.eval("new Graphics.Image(d, g => { areas.push(area()); }); areas.join(' ')"), "0,20,50,40 0,0,50,20");
  // The div is laid out at 100 by 40, so the hook sees 0,20 to 100,60. Fitting that into 50 by 50
  // scales by a half, which leaves the painter a bitmap of 50 by 20.
  EXPECT_EQ(v.eval("areas = []; new Graphics.Image(d, 100, 40, 50, 50, g => { areas.push(area()); }); areas.join(' ')"),
            "0,20,100,60 0,0,50,20");
}

// The scale pair: pixels per unit the script asked for (the device pixel
// ratio for lengths in px), the fit for a snapshot.
TEST(script_image, scale_factors) {
  script_view v(canvas_page);
  // CSS counts 96 px to the inch, so 144 makes each px 1.5 device pixels.
  v.view->set_resolution(144, 144);
  (void)painted(v);
  struct scale_case {
    const char* name;
    const char* expression;
    int width, height;
    float scale_x, scale_y;
  };
  // Plain numbers are px, so 100 by 50 becomes 150 by 75, while the string '20' counts device
  // pixels and keeps a scale of 1. In the last row 40 by 20 px is 60 by 30 device pixels, fitted
  // into 30 by 30: the factor is a half and the result 30 by 15.
  static const scale_case cases[] = {
      {"px at 1.5 pixels each", "new Graphics.Image(100, 50, g => 0)", 150, 75, 1.5f, 1.5f},
      {"device pixels along y", "new Graphics.Image(100, '20', g => 0)", 150, 20, 1.5f, 1.0f},
      {"a snapshot at its box", "new Graphics.Image(d)", 50, 20, 1.0f, 1.0f},
      {"a fitted snapshot", "new Graphics.Image(d, 40, 20, 20, 20)", 30, 15, 0.5f, 0.5f},
  };
  vjs::context* c = v.context();
  ASSERT_TRUE(c);
  for (const scale_case& k : cases) {
    SCOPED_TRACE(k.name);
    vjs::hvalue r = c->eval(vjs::value_undefined, tool::chars::from_cstr(k.expression), "<test>");
    // img is a plain pointer into what the script value holds, so r has to stay in scope while img
    // is read.
    gool::image* img = vjs::js_to_image(r.get());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixel_size(), gool::size(k.width, k.height));
    EXPECT_FLOAT_EQ(img->scale().width, k.scale_x);
    EXPECT_FLOAT_EQ(img->scale().height, k.scale_y);
  }
}

TEST(script_paint, painters_draw_on_the_current_surface) {
  script_view v(canvas_page);
  set_global_functor(v, "probe", new surface_probe(v.view.ptr()));
  // The hook is set before the first paint, so that paint adds the first entry to seen.
  ASSERT_EQ(v.eval("let seen = []; d.paintContent = g => { seen.push('hook ' + probe()); }; 1"), "1");
  (void)painted(v);
  // The snapshot adds two entries, since d's own hook runs before the painter. The last probe runs
  // outside any painter and must find no surface, which shows that each image's surface is taken
  // away again when its painting ends.
  EXPECT_EQ(v.eval("new Graphics.Image(4, 4, g => { seen.push('painter ' + probe()); });"
                   "new Graphics.Image(d, g => { seen.push('snapshot ' + probe()); }); seen.push('after ' + probe()); seen.join()"),
            "hook true,painter true,hook true,snapshot true,after false");
  EXPECT_EQ(v.view->get_graphics(), nullptr);
}

TEST(script_paint, box_layers_need_an_element) {
  script_view v(canvas_page);
  // The unknown box name is caught inside the hook so that the valid layer after it is still
  // tried. The fill reaches from -10 to 90 both ways, well past the 50 by 20 div, so what stops it
  // is the layer's clip.
  ASSERT_EQ(v.eval("let errs = []; d.paintContent = g => { try { g.pushLayer('nobox'); } catch (e) { errs.push(e.message); } g.pushLayer('content-box'); g.fillStyle = 'lime'; g.fillRect(-10, -10, 100, 100); }; 1"),
            "1");
  tool::handle<gool::bitmap> b = painted(v);
  // A single message means that 'content-box' was accepted here, where the hook has an element. An
  // image's painter has none and refuses the same name.
  EXPECT_EQ(v.eval("errs.join()"), "unknown box specifier");
  EXPECT_EQ(at(*b, 30, 25), 0xFF00FF00u);
  EXPECT_EQ(at(*b, 60, 25), 0xFFFFFFFFu) << "the layer clips to the content box";
}

}  // namespace
