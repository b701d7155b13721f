#pragma once
// What style evaluation asks of the layout side about one element: its
// intrinsic sizes, its laid-out content box and the sizes of its style's
// images. The layout library implements it and installs it once at
// start-up; before that intrinsic sizes read 0 and the others are unknown.

#include <cstdint>

#include "gool/geom.h"

namespace html {

class element;
class view;

enum class intrinsic_dimension { min_width, max_width, min_height, max_height };

class element_measures {
 public:
  // The intrinsic size in pixels, measured first when it is stale.
  virtual int32_t intrinsic_size(view* v, element* el, intrinsic_dimension which) = 0;
  // The content box of the last layout; false when there is none yet.
  virtual bool content_size(view* v, element* el, gool::size& out) = 0;
  // The pixel size of the foreground or background image of the element's
  // current style; false when it has no such image (or it is not loaded).
  virtual bool image_size(view* v, element* el, bool foreground, gool::size& out) = 0;
  // The advance of "0" in the element's font (the `ch` unit); 0 when unknown.
  virtual float ch_width(view* v, element* el) {
    (void)v, (void)el;
    return 0;
  }

 protected:
  ~element_measures() = default;
};

void set_element_measures(element_measures* measures);
element_measures* installed_element_measures();

}  // namespace html
