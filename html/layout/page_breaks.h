#pragma once
// Page breaks of laid-out boxes: each box tells the pager whether it fits
// on the page, asks for a break before, after or around itself
// (page-break-before / -after / -inside, percentages of the page height)
// and records the first and last page it appears on.

#include <cstdint>

#include "gool/geom.h"

namespace html {

class element;
class view;
struct page_query;

// A page-break rule's value as a percentage; -1 when the rule is off (unset
// or negative). The special 0x80000001 reads 0.
int32_t page_break_percent(int32_t value);

// The margin box's top and bottom of `el` whose content origin is at y.
void margin_box_span(const element* el, int32_t y, int32_t& top, int32_t& bottom);

// The element's answer to the page query (text blocks break between their
// lines); `origin` is its content origin in page coordinates. Answers the
// number of boxes (and lines) it placed on the page.
int32_t find_page_break(page_query& q, element* el, gool::point origin);
// The answer of a box as a whole and through its layout children.
int32_t box_find_page_break(page_query& q, element* el, gool::point origin);
// The same asked of every layout child of `el` in order; answers the sum.
int32_t page_break_children(page_query& q, element* el, gool::point origin);
// Clears the page marks of the element, its layout descendants and text
// lines.
void reset_page_breaks(view* v, element* el);
// The lowest border-box bottom of the element's in-flow layout descendants in
// its content coordinates (0 without any). Boxes with layout children count
// through them, and their own bottom only when they draw a bottom border, so
// that trailing margins and padding leave no page of their own.
int32_t page_content_bottom(view* v, element* el);

}  // namespace html
