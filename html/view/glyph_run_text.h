#pragma once
// The text form of a painted glyph run, as the headless views record text
// they cannot shape: the test view and the developer tool's script view.

#include <string>

#include "gool/argb.h"
#include "gool/geom.h"

namespace html::tflow {
class text_flow;
}

namespace html {

// One line: `text "..." at x,y color AARRGGBB`, the run's characters in
// text order; empty when `run` is not one of the flow's glyph runs.
std::string describe_glyph_run(tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color);

}  // namespace html
