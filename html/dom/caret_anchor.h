#pragma once
// The caret anchor of an editable block: a block whose content starts with
// another block gets a text before it, so a caret can stand there, and an
// empty one gets an empty text. Layout adds these to editable content; an
// editor with an undo history adds them itself, as undoable changes, since a
// node added outside its history shifts the child indexes the history holds.

#include <cstdint>

namespace html {

class element;

enum class caret_anchor { none, empty_text, space_before_block };

// What `el` lacks, whether or not it is editable now.
caret_anchor caret_anchor_for(const element* el);

// Whether an element of this tag can lack a caret anchor at all: others
// never do, whatever their content.
bool may_lack_caret_anchor(int32_t tag);

// `el` or an ancestor has an editor that keeps its own caret anchors.
bool editor_keeps_caret_anchors(const element* el);

}  // namespace html
