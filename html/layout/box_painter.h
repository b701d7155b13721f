#pragma once
// The drawing calls layout makes for boxes painted by an owner rather than
// by their parents (floats, positioned descendants).

#include <cstdint>

#include "gool/geom.h"

namespace html {

class element;
class view;

// What painting does with one box. The drawing code installs the real one;
// tests record the calls.
class box_painter {
 public:
  // draw_outline: the box's outline and the outlines inside it;
  // own_outline: the box's outline alone; outline_pass: the outlines inside
  // the box, whether or not any is pending.
  enum class op : uint8_t { paint, draw_outline, draw_content, own_outline, outline_pass };
  // `at` is the element's content origin in the painter's coordinates.
  virtual void paint(view* v, element* el, gool::point at, op what) = 0;
  // The background of `el` (a table column or column group) laid out over
  // `box` and painted inside `clip` only, both in the painter's
  // coordinates: a column's background shows under each of its cells.
  virtual void paint_background(view* v, element* el, const gool::rect& box, const gool::rect& clip) {
    (void)v, (void)el, (void)box, (void)clip;
  }

 protected:
  ~box_painter() = default;
};

}  // namespace html
