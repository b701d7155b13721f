#pragma once
// After layout: laying an element out again where it stands after a change
// inside it, sizing into an area, the content-dependence tests, text
// overflow tests, scrollbars and the scroll container of an element.

#include <cstdint>

#include "gool/geom.h"

namespace html {

class element;
class style;
class view;

// The scrollbar mode of an `overflow` code: `scroll` 2 (always shown),
// `auto` 1 (shown when needed), `scroll-indicator` 3 (an indicator), else 0.
int32_t scrollbar_mode(int32_t overflow);

// Whether a `width`, `min-width` or `max-width` is `min-content` or
// `max-content`.
bool width_depends_on_content(const style& s);
// Whether `height` is unset, auto or relative, or a height limit is
// `min-content` or `max-content`.
bool height_depends_on_content(const style& s);

// Whether the content overflows the box so that `text-overflow` applies.
bool overflows_x(view* v, element& el);
bool overflows_y(view* v, element& el);

// Whether the element's layout is current, after the view ran its pending
// updates when it was not.
bool query_after_update(view* v, element& el);

enum class pending_updates { keep, process_first };
// Re-measures the element at its current place; true when its intrinsic
// sizes changed.
bool layout_if_needed(view* v, element& el, pending_updates updates = pending_updates::keep);
// Lays the element out again where it stands and asks for the parent's
// update when its size demands it; the answer of layout_if_needed when the
// element's width depends on its content, else false.
bool relayout_in_place(view* v, element& el);
// Lays a text block (characters and plain inline boxes) out again by
// itself after a change inside it, where it stands in a plain vertical
// flow and its parent has a width of its own: its containers keep their
// layout and the parent's intrinsic widths take the block's new share.
// When its height changed, a stacking parent of fixed height that clips
// or scrolls moves the following siblings by the difference and takes it
// into its content height and scroll range. A block a long flow has not
// reached yet is only marked to be laid out when reached.
// False, with nothing laid out, when the change needs the containers laid
// out again (another height change, or the block may have been the
// parent's overflowing widest and narrowed).
bool relayout_block_alone(view* v, element& el);
// Whether laying the text block out again changes nothing outside it:
// every element inside is an inline box (or not shown) that neither floats
// nor is positioned, so nothing is placed in an outer float context or an
// outer positioned list.
bool keeps_layout_inside(view* v, element& block);
// Metrics for the size, then the width and the height.
void layout_at_size(view* v, element& el, int32_t width, int32_t height);
// The element or its nearest ancestor that is block-level or an inline
// block: the box the view sizes.
element* nearest_block_or_inline_block(view* v, element* el);

// The first containing block from the element (or from its containing
// block) whose overflow is not visible or that is a popup; the document
// when none.
element* scroll_container(view* v, element& el, bool include_self);
// Scrolls the scroll container `container` and those above it so that the
// element's margin box shows (laying the element out and sizing the
// container first when the element's layout is not current). False when
// nothing holds the element.
bool scroll_into_view(view* v, element& container, element& el, bool to_top, int32_t mode);
// False when the element's margin box is wider or taller than the content
// extent of a layout ancestor, up to the first one with a runtime size.
bool fits_in_ancestors(view* v, element& el);

// Brings the element's scrollbars in line with its overflow modes: at most
// two rounds of showing or removing a bar and laying out again; stores the
// last layout size and repaints when anything changed.
void update_scrollbars(view* v, element& el);

// The flow position past which the element's vertical bar is certain: it
// scrolls vertically as needed, has a height of its own (not from its
// content), has been given one, and has no vertical bar yet. INT_MAX for
// any other element.
int32_t vertical_bar_threshold(view* v, element& el);
// Gives such an element its vertical bar while its flow is laid out (the
// flow reached `flow_bottom`, past the threshold), so that the flow is laid
// out once at the width the bar leaves rather than once without the bar
// and again with it. True when the bar takes room: the caller lays out
// again from the start. The next update_scrollbars ranges the bar, tells
// the element, and removes it (laying out again) should the content fit
// after all.
bool take_vertical_bar_early(view* v, element& el, int32_t flow_bottom);

}  // namespace html
