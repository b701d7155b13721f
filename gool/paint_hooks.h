#pragma once
// What vector images need from the layers above gool, installed at start-up:
// the fill and stroke of the element being painted, and the engine's
// built-in resources.

#include <cstdint>

#include "gool/geom.h"
#include "tool/slice.h"

namespace gool {

class graphics;

// Sets the fill and stroke of `gfx` from the element being painted for a
// destination of `size`; returns the stroke width in pixels. `filled` asks
// for a fill in the stroke colour when the element sets none; the element's
// stroke width is multiplied by `stroke_factor`; `opacity` scales both alphas.
using fill_stroke_setter = float (*)(graphics* gfx, sizef size, bool filled, uint8_t opacity,
                                     float stroke_factor);
void set_fill_stroke_setter(fill_stroke_setter setter);

// Runs the installed setter. Without one it paints as an unstyled element:
// black stroke 1 pixel wide (none when `filled`), black fill when `filled`.
float set_fill_and_stroke(graphics* gfx, sizef size, bool filled, uint8_t opacity, float stroke_factor);

// An item of the engine's built-in archive by name; an empty view when the
// item or the reader is missing. The bytes live as long as the process.
using engine_resource_reader = tool::bytes (*)(tool::wchars name);
void set_engine_resource_reader(engine_resource_reader reader);
tool::bytes engine_resource(tool::wchars name);

}  // namespace gool
