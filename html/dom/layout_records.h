#pragma once
// Small geometry records that layout and painting keep per box: the shape
// of a box (for ink boxes, shadows and outlines) and the viewport of an SVG
// root.

#include <cstdint>

#include "gool/geom.h"

namespace html {

// A box's outline: its rectangle, the radii of its four corners (x and y
// each; top-left, top-right, bottom-right, bottom-left) and one more pair
// that the shadow and outline code use as an offset.
struct box_shape {
  gool::rect box;
  gool::size radii[4];
  gool::size extra;

  // Back to all zeros.
  void clear() { *this = box_shape(); }
};

// The viewport of an SVG root: its box in device-independent pixels, its
// viewBox in user units and the preserveAspectRatio flags.
struct svg_viewport_record {
  // preserveAspectRatio's default, xMidYMid meet.
  static constexpr int32_t default_preserve = 0x24;

  uint8_t dirty = 1;
  float x = 0, y = 0, width = 0, height = 0;
  float view_box_x = 0, view_box_y = 0, view_box_width = 0, view_box_height = 0;
  int32_t preserve = default_preserve;

  // Dirty, zero box and viewBox, the default preserve flags.
  void init() { *this = svg_viewport_record(); }
};

}  // namespace html
