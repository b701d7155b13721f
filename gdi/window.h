#pragma once
// The window of the alternative back-end: the platform layer's window
// drawing through the 2-D stand-in. An ordinary paint draws into one
// off-screen bitmap the size of the dirty rectangle and copies it to the
// window in one step; a layered window renders into a premultiplied bitmap
// handed to the layered-window update. Text is analysed by the script
// analysis of text_analysis.h and drawn as glyph strings.

#include <cstdint>

#include "gdi/graphics.h"
#include "html/layout/text_flow.h"
#include "mswin/window.h"

namespace gdi {

// Puts a premultiplied bitmap on a layered window; a failed conversion
// leaves the window as it was.
void update_layered_window(HWND hwnd, GpBitmap* b, int width, int height);

class window : public mswin::window {
 public:
  static tool::handle<window> create(mswin::window_params& params);
  // What this kind adds to the frame window class's name.
  static const char16_t* frame_class_suffix() { return u"-gdi+"; }

  // The window's own graphics over its window handle, made on first use.
  gool::graphics* window_graphics();
  // Paints the rectangle (the whole client area when empty) through an
  // off-screen bitmap onto the device context; false when no buffer could
  // be made.
  bool paint_window(HDC dc, gool::rect area);
  // The whole window with its alpha through one layered-window update;
  // false without a root document.
  bool paint_layered();
  // Renders into `g` (clipped to the rectangle unless empty); false
  // without a graphics.
  bool render_to(gool::graphics* g, gool::rect area);
  void drop_graphics() override;

  void paint(HDC dc, gool::rect area) override;
  // Popups of this window draw through this back-end's graphics.
  tool::handle<mswin::popup> create_popup() override;
  int32_t get_gfx_backend() const { return 1; }
  tool::ustring get_gfx_backend_name() const override { return tool::ustring(u"gdi+"); }
  void set_transparent(bool on) override;
  bool is_transparent() const override { return transparent_flag_ != 0 && transparent_flag_ != 255; }
  void set_window_frame(int32_t kind) override;
  bool analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                         tool::slice<tool::handle<html::node>> nodes) override;
  void shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                  const html::style* s) override;

  tool::chars class_name() const override { return tool::chars("gdi::window"); }

 protected:
  explicit window(mswin::window_params& params) : mswin::window(params) {}
  ~window() override = default;

 private:
  tool::handle<gool::graphics> graphics_;
  int32_t transparent_flag_ = 255;
};

// Draws glyph run `run` of a flow the script analysis shaped: its text
// shadows first (offsets only; blur is not drawn), then the run, its
// baseline origin at (x, y) (the right end for a right-to-left run).
void draw_glyph_run(gool::graphics* g, const html::tflow::text_flow& flow, int32_t run, gool::argb color,
                    const html::style* s, float x, float y);
// The glyph positions of a run: pen from x, advances added (right to left:
// subtracted before each glyph), offsets applied.
void glyph_positions(const float* advances, const html::tflow::glyph_offset* offsets, int32_t count,
                     bool right_to_left, float x, float y, GpPointF* out);

// Fills a text block's flow with the script analysis (items, breaks,
// fallback fonts, glyphs); false leaves the flow to layout's fixed
// analysis.
bool analyse_text_flow(html::view* v, html::element* block, html::tflow::text_flow& flow,
                       tool::slice<tool::handle<html::node>> nodes);

}  // namespace gdi
