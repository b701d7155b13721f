#pragma once
// A text block's answers to the element layout's operations that the
// line layout itself does not give: the width its lines are laid out at,
// vertical alignment of the lines in a given height, and where a page
// ends between its lines.

#include <cstdint>

#include "gool/geom.h"

namespace html {

class element;
class view;
struct page_query;

// The content width the lines are broken at for a given one: a block that
// may not wrap (white-space nowrap or pre) takes at least its max-content
// width, once known.
int32_t text_block_line_room(view* v, element* block, int32_t content_width);

// Gives a laid-out text block its content height: the lines are aligned in
// it by the block's vertical alignment (top, middle, bottom) unless the
// block is an inline-block. Answers the content width.
int32_t text_block_layout_at_height(view* v, element* block, int32_t height);

// What a successful in-place resize learned of a text block: its
// max-content width then and whether it wraps. While the block keeps its
// record, style and content (the caller knows: its measures hold and no
// change reached its container) and its max-content width is the same,
// the next resize needs only these.
struct text_resize_fit {
  bool known = false;
  bool wraps = false;
  int32_t max_content_width = 0;
};

// Gives a laid-out text block a new border-box width without laying its
// lines out again, when laying them out would place them as they are:
// unbroken at the old and the new width, left-aligned, no inline boxes,
// no floats, no bars, no positioned descendants, no runtime size, no
// behavior and no size-changing listener. Its height stays; the new size
// is reported as a layout reports it. Answers false, changing nothing,
// otherwise: the caller lays the block out as usual. A table whose
// column widths change resizes most cells this way; `fit` learns what
// decided it.
bool text_block_resize_in_place(view* v, element* block, int32_t width, text_resize_fit* fit = nullptr);

// The in-place resize decided by a fit the same record gave: false,
// changing nothing, when the fit does not decide it (then ask
// text_block_resize_in_place).
bool text_block_resize_by_fit(view* v, element* block, int32_t width, const text_resize_fit& fit);

// The page query answered between lines: `origin` is the block's content
// origin in page coordinates. Answers what the block placed on the page
// (lines, or 1 for the whole block); a block without lines answers as any
// element does.
int32_t text_block_find_page_break(page_query& q, element* block, gool::point origin);

}  // namespace html
