#pragma once
// A text dump of laid-out boxes, one line per box in flow order, indented
// by depth: tag, id, layout class, the content box in document coordinates
// (x, y, width, height), then margins, borders and paddings (left, top,
// right, bottom; borders and paddings outer + inner).

#include <string>

namespace html {

class element;
class view;

std::string dump_layout(view* v, element* root);

}  // namespace html
