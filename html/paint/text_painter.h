#pragma once
// The text-flow painter's parts that tests reach.

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"

namespace gool {
class font;
class graphics;
}

namespace html {

class element;
class style;
class view;
struct text_highlight;
namespace tflow {
class text_flow;
}

// Paints every glyph run of the flow, its origin at `at`.
void paint_text_flow_runs(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                          const text_highlight* highlight);
// Paints glyph run `i` of the flow.
void paint_text_flow_run(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                         int32_t i, const text_highlight* highlight);
// Decoration thickness: ceil(font size / 15) unless the style gives one.
int32_t decoration_thickness(view* v, const style& s, float font_size);
// One decoration line in the style's decoration style and colour.
void draw_decoration_line(view* v, gool::graphics* g, const style& s, int32_t thickness, gool::argb text_color,
                          const gool::rect& r);

}  // namespace html
