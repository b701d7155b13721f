#pragma once
// Replays a script of engine-coded input calls on a test view and writes
// what each call caused: the event trace, then hover, focus and cursor.
// The developer tool's "events" command and the event goldens use it.
//
// One call per line ("#" starts a comment):
//   move X Y [BUTTONS]      down X Y [BUTTONS]      up X Y [BUTTONS]
//   dblclick X Y            wheel X Y DY [DX]
//   key CODE [STATE]        keyup CODE [STATE]      char CODE [STATE]
//   wait MS                 frame KIND              focus-view 0|1
//   drag-enter X Y  drag-over X Y  drop X Y  drag-leave
//   compose TEXT [CURSOR]   commit [TEXT]           clip TEXT
//   drop TEXT X Y (enter, over and drop with a text payload)
//   show (the clipboard's text, the focus element's value and selection)
//   frames (each frame's id and the URL of its document)
//   box ID (the border box of the element with that id, in view coordinates)
//   scroll ID (its scroll position; each bar's box, range, position, slider)
//   value ID (its value as JSON)
// TEXT is one word: \s a space, \n a line feed, \t a tab.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tool/string.h"

namespace html {

class test_view;

// Calls a caller adds (a layer above the view's): whether a verb takes a
// text word first, and its run, answering false for a verb it does not
// know; `answer` is what the call answered, `shown` what it prints.
struct extra_verb {
  std::function<bool(const std::string& verb)> takes_word;
  std::function<bool(test_view& v, const std::string& verb, const tool::ustring& word, const std::vector<long>& numbers,
                     bool& answer, std::ostringstream& shown)>
      run;
  explicit operator bool() const { return bool(run); }
};

// Lines that cannot be read are reported in the output and skipped.
std::string replay_input_script(test_view& v, const std::string& script, const extra_verb& extra = {});

}  // namespace html
