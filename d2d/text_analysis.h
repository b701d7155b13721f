#pragma once
// The back-end's analysis of a text block: layout's own collection, runs,
// bidi levels and line breaks (ICU), then real fonts: every text run gets
// the font of its style from the back-end, spans its font lacks get a
// fallback font, and each run is shaped with HarfBuzz into glyphs,
// clusters, advances and offsets. A view of this back-end answers
// html::view::analyse_text_flow with it.

#include <string>
#include <vector>

#include "gool/argb.h"
#include "gool/geom.h"
#include "html/layout/text_flow.h"
#include "tool/resource.h"
#include "tool/slice.h"

namespace html {
class element;
class node;
class view;
}  // namespace html

namespace d2d {

// Replaces the text, runs, break flags and glyph arrays of `flow`. False
// (the flow as layout's fixed analysis left it) without this back-end's
// application.
bool analyse_text_flow(html::view* v, html::element* block, html::tflow::text_flow& flow,
                       tool::slice<tool::handle<html::node>> nodes);

// The OpenType features a run's style asks of the shaper, as "tag=value"
// texts: font-variant-ligatures flags (a set bit turns off: 0 common
// "liga" and "clig", 1 "dlig", 2 "hlig", 3 "calt"; each of the five is then
// given 0 or 1) and the font-variant-caps code (1-6: small, all-small,
// petite, all-petite caps, unicase, titling). Unset or 0 asks nothing.
std::vector<std::string> opentype_features(int32_t ligatures, int32_t caps);

class graphics;
struct text_shadow;

// Draws glyph run `run` of a flow this analysis shaped, its baseline
// origin at `at` (the right end for a right-to-left run) in `color`, over
// its `shadows`. Runs without a font of this back-end, or whose glyphs lie
// outside the flow's arrays, draw nothing.
void draw_text_flow_run(graphics* g, const html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                        gool::argb color, tool::slice<text_shadow> shadows = {});

}  // namespace d2d
