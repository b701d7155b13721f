#pragma once
// Positions, ranges and the range deletion that the rich-text editing
// operations share. Every change is recorded into the caller's transaction;
// consistency failures raise tool::exception.

#include <cstdint>

#include "html/dom/bookmark.h"
#include "tool/string.h"

namespace html {
class attribute_list;
class element;
class node;
class view;
}  // namespace html

namespace html::behavior {

class action;
class editing_ctx;

// Steps `count` positions (backward when negative); false when a step
// fails or the result is not a valid position.
bool advance_by(bookmark& pos, int32_t count);
// Signed number of steps from `start` to `end`.
int32_t count_steps(bookmark start, bookmark end);
// The element itself when it is not the root and matches the selector.
element* closest_matching_in(element* root, element* el, tool::chars selector);

// Puts the two positions in document order.
void order_positions(bookmark& start, bookmark& end);
// The nearest common ancestor element of two nodes, or null.
element* common_ancestor(node* a, node* b);

// Splits both ends up to their common ancestor (the base, returned): the
// range then is a run of the base's children.
tool::handle<element> split_range_ends(view* v, editing_ctx* ctx, action& t, bookmark& start, bookmark& end,
                                       bool widen);
// What a wrap does with the view after it: update it at once, or leave that
// to a caller that wraps many ranges in a row (each update re-runs the
// view's hit tests over the editor's children).
enum class after_wrap { update_view, defer_update };
bool wrap_range_with_tag(view* v, editing_ctx* ctx, action& t, bookmark& start, bookmark& end, int32_t tag,
                         const attribute_list& attrs, after_wrap then = after_wrap::update_view);
bool wrap_range(view* v, editing_ctx* ctx, action& t, bookmark& start, bookmark& end, element* wrapper);

// Deletes the content between two positions; the caret after it, unset when
// the range cannot be deleted.
bookmark remove_range(view* v, editing_ctx* ctx, action& t, bookmark start, bookmark end, bool backward);
bookmark delete_whole_node(view* v, editing_ctx* ctx, action& t, node* n);
void delete_between(view* v, editing_ctx* ctx, action& t, element* ancestor, const bookmark& start,
                    const bookmark& end);
bool can_join(const node* a, const node* b);
bookmark join_siblings(view* v, editing_ctx* ctx, action& t, element* parent, int32_t index, bool backward);
// Moves an edited position to a caret stop; fills an emptied editor with
// one empty TEXT line first.
bookmark normalize_caret(view* v, editing_ctx* ctx, action& t, bookmark pos, bool toward_end);

// Before a character deletion across blocks: the ends move to the junction
// of two joinable text blocks.
void adjust_block_boundary(bookmark& start, bookmark& end);
bool is_joinable_block(const element* el);

}  // namespace html::behavior
