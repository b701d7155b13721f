#pragma once
// Block-level helpers that the list, block, indent, preformatting and paste
// operations of the rich-text editor share with text insertion. Every
// change is recorded into the caller's transaction.

#include <cstdint>

#include "html/dom/bookmark.h"
#include "tool/array.h"

namespace html {
class element;
class view;
}  // namespace html

namespace html::behavior {

class action;
class atomic_action;
class editing_ctx;

// UL, OL, MENU and DIR.
bool is_list_container(int32_t tag);
// No element sibling follows (precedes) and the next (previous) node, if
// any, is blank.
bool is_last_significant(element* e);
bool is_first_significant(element* e);
// Moves `e` one level out (after, before or between the halves of the
// element it leaves), changing its tag for its new place; null when it
// has no parent or grandparent.
element* lift_element(view* v, editing_ctx* ctx, action& t, element* e);
// Deletes `el` and each parent it leaves empty of content, up to the root.
void delete_empty_ancestors(view* v, editing_ctx* ctx, action& t, element* el);
// Walking up from `e`: the root, or the first replaced, block or cell
// element that holds blocks or inline content; null when a list container
// comes first.
element* block_at(element* e, element* root);
// Undoes, newest first, the actions added to `t` after `mark`: a failing
// operation takes back what it did in a transaction it did not open.
void undo_since(action& t, atomic_action* mark, view* v, editing_ctx* ctx);
// Keeps only the outermost entries: an entry inside an earlier one (or
// equal to it) is dropped; the order stays.
void remove_nested(tool::array<element*>& list);

}  // namespace html::behavior
