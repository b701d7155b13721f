#pragma once
// The window of the 2-D back-end: the platform layer's window with a
// drawing surface of its own. The surface is made on the first paint and
// dropped whenever something it depends on changes (transparency, frame,
// backdrop, a lost device); painting retries with a new surface, and a
// layered window checks that its first paint produced pixels at all.
// Text is analysed, shaped and drawn with this back-end's fonts.

#include <cstdint>

#include "d2d/window_graphics.h"
#include "mswin/window.h"

namespace d2d {

// The colour a backdrop word's low byte clears a window to before its
// document draws (alpha in the top byte): 1 light, 2 dark, 0x11 and 0x12
// their stronger forms, anything else transparent.
gool::argb backdrop_color(uint32_t word);

class window : public mswin::window {
 public:
  static tool::handle<window> create(mswin::window_params& params);
  // What this kind adds to the frame window class's name.
  static const char16_t* frame_class_suffix() { return u""; }

  // The surface, made on first use (a layered one for layered windows);
  // null when none can be made.
  window_graphics* ensure_surface();
  window_graphics* surface() const { return surface_.ptr(); }
  // Drops the surface and asks for a whole repaint.
  void drop_graphics() override;
  // The colour a paint clears the surface with: the backdrop's, over the
  // window's white background on an opaque surface.
  d2d1::color_f backdrop_fill(const window_graphics* g) const;
  // Paints `area` (the whole client area when empty) into the device
  // context: at most three attempts, a lost device retrying with a new
  // surface of the whole window. False when a paint is in progress or the
  // window is not shown.
  bool paint_window(HDC dc, gool::rect area);
  // The layered form: the whole window with its alpha through one
  // layered-window update. The first paint clears with alpha 0.01, so
  // that a corner of zeros means a device that drew nothing.
  bool paint_layered_window();
  bool is_layered_window() const;
  bool probe_pending() const { return probe_state_ != 1; }
  // Draws the document into another graphics of this back-end: `area` only
  // (clipped) or, when empty, the viewport; cleared to transparent white
  // first. False without a document, for another kind of graphics or when
  // drawing failed.
  bool render_to(gool::graphics* g, gool::rect area);
  // Draws one element of this view into `g` with its border box's top-left
  // corner at the graphics' origin. False for an element of another view.
  bool render_element_to(html::element* el, gool::graphics* g);
  // Paints one element of this view into the window's surface at once and
  // shows it; without `no_clear` running animations step and due timers
  // run first, and the surface is cleared before the element draws.
  bool paint_element_now(html::element* el, bool no_clear);

  // ---- the platform window's painting ----
  void paint(HDC dc, gool::rect area) override;
  // Popups of this window keep a surface of this back-end.
  tool::handle<mswin::popup> create_popup() override;
  void on_size(int32_t width, int32_t height) override;

  // ---- the view's ----
  int32_t get_gfx_backend() const { return surface_kind_; }
  tool::ustring get_gfx_backend_name() const override;
  // The surface keeps its pixels from paint to paint (no flip-model
  // presentation that needs whole frames): a refresh repaints only the
  // element's area, not the whole window.
  bool is_direct2d() const override { return false; }
  void set_transparent(bool on) override;
  void set_window_frame(int32_t kind) override;
  void set_window_backdrop(int32_t word) override;
  bool analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                         tool::slice<tool::handle<html::node>> nodes) override;
  void shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                  const html::style* s) override;

  tool::chars class_name() const override { return tool::chars("d2d::window"); }

 protected:
  explicit window(mswin::window_params& params);
  ~window() override = default;

 private:
  // Runs one drawing of `area` on the surface; the target's result.
  d2d1::result draw_attempt(window_graphics* s, const gool::rect& area, float clear_alpha, bool clear,
                            html::element* only = nullptr);
  void release_surface() { surface_ = nullptr; }

  tool::handle<window_graphics> surface_;
  int32_t surface_kind_ = 2;   // asked for, lowered by failures: 3, 2, 1, 0
  int32_t probe_state_ = 255;  // 1 once a layered paint completed
  int32_t accent_state_ = -1;
  bool drawing_ = false;
};

}  // namespace d2d
