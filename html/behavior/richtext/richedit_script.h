#pragma once
// Replays an editing script on the first rich-text editor of a page in a
// test view and writes, after each line, the editor's content with the
// selection marked ("[" the anchor, "|" the caret) and the events the line
// raised. The developer tool's "richedit" command and the editing goldens
// use it.
//
// One step per line ("#" starts a comment): the input calls of the input
// scripts (key CODE, char CODE, ...), and
//   type WORD            each character typed (\s a space)
//   caret N OFFSET       the caret in the N-th text of the content
//   select N OFFSET M OFFSET   the anchor, then the caret
//   cmd NAME [VALUE]     an editing command (query, then execute)
//   undo                 redo
//   clip-html FILE       "HTML Format" data (or plain markup) from the
//                        folder onto the clipboard
//   clip-image FILE      an image file onto the clipboard
//   drag N OFFSET [copy] the selection dragged to that position and dropped
//                        (a move unless "copy")
//   drop-html MARKUP N OFFSET   markup from outside dropped at the position
//   drag-selectable N OFFSET    all of the page's "selectable" dragged in
//   words WORD...        spelling checks against these words from now on
//                        (every other word is misspelled)
//   menu N OFFSET        the caret placed there and the editor's context
//                        menu opened at it, as a right click does; prints
//                        the menu's suggestions and the table item's state
//   choose TEXT          the open menu's item with that text clicked
// At the end every step is undone and redone again, and the output says
// whether that gave the first and the last content back.

#include <string>

namespace html {
class test_view;
}

namespace html::behavior {

// Files named by the script are read from `folder` (the working folder
// when empty).
std::string replay_richedit_script(test_view& v, const std::string& script);
std::string replay_richedit_script(test_view& v, const std::string& script, const std::string& folder);

}  // namespace html::behavior
