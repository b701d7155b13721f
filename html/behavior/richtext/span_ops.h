#pragma once
// Unwrapping inline formatting spans inside one text block; the span
// application and the pending lists are the rich-text editor's members.

#include <cstdint>

// The range operations' header declares the classes used here.
#include "html/behavior/richtext/range_ops.h"
#include "html/dom/bookmark.h"
#include "tool/array.h"

namespace html::behavior {

// The element's tag is one of `tags` and it has every attribute of
// `attrs`, with an equal value where the given value is not empty.
bool span_matches(const element* el, tool::slice<int32_t> tags, const attribute_list& attrs);
// Some element from the node up to (not including) `block` matches.
bool in_matching_span(const element* block, tool::slice<int32_t> tags, const attribute_list& attrs, const node* n);
// Unwraps `el` when it matches, else each matching element below it
// between `s` and `e`; `s` and `e` end on the last range handled.
void unwrap_matching(view* v, editing_ctx* ctx, action& t, element* el, bookmark& s, bookmark& e,
                     tool::slice<int32_t> tags, const attribute_list& attrs);
// Removes the matching spans of [start, end) in one text block; false
// when none lies there (nothing but splits changed).
bool unwrap_range(view* v, editing_ctx* ctx, action& t, element* block, bookmark& start, bookmark& end,
                  tool::slice<int32_t> tags, const attribute_list& attrs, after_wrap then = after_wrap::update_view);

}  // namespace html::behavior
