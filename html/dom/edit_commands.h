#pragma once
// The names of the editing and navigation commands. Keys become these
// names, the names travel to editors as command events (execute_command),
// and editors answer them by name. One accessor per name, each returning a
// copy of one process-wide constant made on first use.

#include <cstdint>

#include "tool/string.h"

namespace html::commands {

tool::ustring edit_cut();
tool::ustring edit_copy();
tool::ustring edit_paste();
tool::ustring edit_paste_text();
tool::ustring edit_selectall();
tool::ustring edit_undo();
tool::ustring edit_redo();
tool::ustring edit_delete_next();
tool::ustring edit_delete_prev();
tool::ustring edit_delete_word_next();
tool::ustring edit_delete_word_prev();
tool::ustring edit_delete_line_start();
tool::ustring edit_delete_line_end();

tool::ustring navigate_backward();
tool::ustring navigate_forward();
tool::ustring navigate_word_start();
tool::ustring navigate_word_end();
tool::ustring navigate_up();
tool::ustring navigate_down();
tool::ustring navigate_line_start();
tool::ustring navigate_line_end();
tool::ustring navigate_para_start();
tool::ustring navigate_para_end();
tool::ustring navigate_start();
tool::ustring navigate_end();

using accessor = tool::ustring (*)();

// The editing command of a keydown by the default key bindings (key code,
// modifier word with Ctrl 1, Shift 2, Alt 4, the Windows key 0x10 and the
// extended-key bit 0x20); null when no binding matches.
accessor edit_command_for_key(int32_t key, int32_t modifiers);
// The navigation command of an HTML editing area's keydown (Right, Left,
// Down, Up, Home, End): Ctrl is tested first, then the Windows key; null for
// other keys.
accessor navigation_command_for_key(int32_t key, int32_t modifiers);
// Whether the name is one of the navigation commands.
bool is_navigation_command(tool::wchars name);

// The navigation commands as numbers, so that an editor matches a name once.
enum class navigation : int8_t {
  none = -1,
  backward,
  forward,
  word_start,
  word_end,
  up,
  down,
  line_start,
  line_end,
  para_start,
  para_end,
  start,
  end,
};
// The navigation command a name stands for; none for any other name.
navigation navigation_of(tool::wchars name);

}  // namespace html::commands
