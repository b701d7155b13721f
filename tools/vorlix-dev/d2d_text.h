#pragma once
// Text for the developer tool's pictures: until the windows' own back-end
// draws text, a run's characters are shaped again with the 2-D back-end's
// fonts and drawn as one glyph run.

#include "gool/graphics.h"
#include "html/dom/node.h"
#include "html/layout/text_flow.h"

namespace d2d {
class application;
}
namespace html {
class view;
class style;
}  // namespace html

namespace vorlix_dev {

// Draws glyph run `run` of `flow` at `at` (its baseline) on `g`; nothing
// when `g` is not a 2-D back-end graphics or the style's font has no face.
void draw_text_run(d2d::application* app, html::view& v, gool::graphics* g, html::tflow::text_flow& flow, int32_t run,
                   gool::pointf at, gool::argb color, const html::style* s);

}  // namespace vorlix_dev
