#pragma once
// The Graphics members that push layers and draw objects (Path, Text,
// Image, Element) and images, kept apart from the drawing context's unit.

#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/context.h"

namespace vjs {

// A member's context and the surface to draw on (null: nothing is drawn).
struct frame_surface {
  xgraphics* g;
  gool::graphics* surface;
};
frame_surface graphics_frame(xcontext& c, script_value this_value);

script_value graphics_push_layer(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value graphics_pop_layer(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value graphics_draw(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value graphics_draw_image(xcontext& c, script_value this_value, int argc, script_value* argv);

}  // namespace vjs
