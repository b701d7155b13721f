#pragma once

#include "gool/geom.h"

namespace gool {

// Converts between device pixels and device-independent pixels (1/96 inch)
// for one output: a view implements it per window; `_resolution_provider`
// answers for the screen when no view is at hand.
class resolution_provider {
 public:
  constexpr resolution_provider() = default;
  virtual ~resolution_provider() = default;

  // Stores a new resolution; a view lays itself out again.
  virtual void set_resolution(int dpi_x, int dpi_y) = 0;
  // Dots per inch {x, y}, querying the output first when not known yet.
  virtual point get_resolution();
  // Queries the output again; 96 x 96 when it reports nothing.
  virtual void refresh_resolution();
  // True when CSS px are device-independent pixels rather than device pixels.
  virtual bool option_flag() const;
  virtual point pixels_per_inch();
  // Each of w, h scaled by dpi / 96 with MulDiv rounding, the sign kept.
  virtual size dips_to_pixels_size(int w, int h);
  // The pixel size of a system metric (the keyword codes 18-27 of lengths).
  virtual int system_metric(int kind);
  virtual size viewport_size();

  // Device pixels to 1/96-inch units per axis.
  pointf point_to_dips(float x, float y);
  // `point_to_dips` only when `option_flag` says coordinates are dips.
  pointf maybe_point_to_dips(float x, float y);
  // A float size in dips to device pixels (x dpi / 96 per axis).
  sizef dips_to_pixels_f(float w, float h);

 protected:
  point dpi_{0, 0};  // 0 = not yet queried
};

// The screen's provider, used where no view is given.
class default_resolution_provider : public resolution_provider {
 public:
  constexpr default_resolution_provider() = default;
  void set_resolution(int dpi_x, int dpi_y) override;
  bool option_flag() const override { return px_are_dips_; }
  void set_option_flag(bool px_are_dips) { px_are_dips_ = px_are_dips; }

 private:
  bool px_are_dips_ = false;
};

// The process-wide default provider. Constant-initialised, so it is usable
// from any static initialiser.
extern default_resolution_provider _resolution_provider;

// The provider of the view the calling thread works for (a view makes
// itself current while it runs its work), else the screen's.
resolution_provider& current_resolution_provider();
// Null puts the screen's back.
void set_current_resolution_provider(resolution_provider* provider);

}  // namespace gool
