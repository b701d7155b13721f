#pragma once
// The drawing surfaces of windows: a target bound to a window, shown
// through the window's device context when drawing ends, and a target
// over a 32-bit DIB whose pixels, alpha included, go to a layered window
// in one update.

#include <cstdint>

#include "d2d/graphics.h"
#include "mswin/layered_window_update.h"
#include "platform/win32_types.h"

namespace d2d {

// A target of the window's client size. The device is software only, so
// every surface reports kind 2 ("direct2d-warp").
class window_graphics : public graphics {
 public:
  // Null when the target cannot be made (no memory). A transparent surface
  // keeps its alpha; an opaque one shows no transparency.
  static tool::handle<window_graphics> create_for_hwnd(bool transparent, HWND window, int32_t kind);

  int surface_kind() const override { return kind_; }
  // Both sides above 0 and a new size: the target takes it (its pixels
  // start blank). The clip rectangle always becomes the new size.
  void resize(int width, int height) override;
  gool::size surface_size() const { return gool::size(width_, height_); }
  bool is_transparent() const { return transparent_; }
  virtual bool is_layered() const { return false; }
  // Starts drawing: a clean state, the clip rectangle and a pushed
  // aliased clip of `area` (pixel units of the target), then, with `fill`,
  // every pixel of the area set to it. A new target's pixels are
  // unspecified until the first begin, which clears them unless its fill
  // covers the whole target.
  void begin(const gool::rect& area, const d2d1::color_f* fill = nullptr);
  // Ends drawing; the target's result (recreate_target after a lost
  // device). Pops what begin pushed.
  d2d1::result end();
  // Shows the drawn pixels of `area` on the window: through `dc`, or the
  // window's own device context when it is null.
  virtual bool present(HDC dc, const gool::rect& area);

 protected:
  window_graphics(bool transparent, HWND window, int32_t kind);
  ~window_graphics() override = default;
  // A target of the size; with `memory` (width * 4 bytes a row, kept alive
  // by the caller while the target lives) it draws straight into it.
  [[nodiscard]] bool make_target(int width, int height, void* memory = nullptr);
  // Carries out the put-off clear of a new target (see begin).
  void settle();

  HWND window_ = nullptr;
  int32_t kind_ = 2;
  int width_ = 0, height_ = 0;
  bool transparent_ = false;
  bool unset_ = false;  // the target's own pixels are not cleared yet
};

// The surface of a layered window: drawing lands in a DIB section whose
// premultiplied pixels update the window, alpha kept.
class layered_window_graphics : public window_graphics {
 public:
  static tool::handle<layered_window_graphics> create(HWND window, int32_t kind);

  bool is_layered() const override { return true; }
  // A new size replaces the DIB (and the target); the same size keeps both.
  void resize(int width, int height) override;
  // The top-left corner's pixels (at most 10 x 10) are all zero: a device
  // that drew nothing.
  bool corner_is_blank() const;
  // Updates the window from the DIB (drawn in place, or copied into it when
  // the target has a buffer of its own).
  bool present(HDC dc, const gool::rect& area) override;
  HDC memory_dc() const { return memory_dc_; }

 protected:
  layered_window_graphics(HWND window, int32_t kind);
  ~layered_window_graphics() override;

 private:
  void release_dib();
  HDC memory_dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
  mswin::layered_window_update update_;
};

}  // namespace d2d
