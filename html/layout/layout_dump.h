#pragma once
// A text dump of laid-out boxes, one line per box in flow order, indented
// by depth: tag, id, layout class, the content box in document coordinates
// (x, y, width, height), then margins, borders and paddings (left, top,
// right, bottom; borders and paddings outer + inner). With the lines
// detail each text block is followed by its lines: top, baseline, height,
// the left edge and width of the placed glyphs, and the line's text (an
// inline box shows as [], a line feed as \n).

#include <string>

namespace html {

class element;
class view;

enum class dump_detail { boxes, lines };

std::string dump_layout(view* v, element* root, dump_detail detail = dump_detail::boxes);

}  // namespace html
