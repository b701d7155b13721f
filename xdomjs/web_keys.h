#pragma once
// The web's view of the engine's key codes: the `key` value, the legacy
// `keyCode` number browsers give (Enter 13, ArrowLeft 37) and the way back
// from a `key` value to the engine's code, for Event members and for
// constructed keyboard events. A US layout stands for the shifted
// characters of the printable keys.

#include <cstdint>

#include "tool/string.h"

namespace vjs {

// The key value of an engine key code: the character it types ("a", "A"
// with Shift, "!" for Shift+1), or the key's name ("Enter", "ArrowUp",
// "Shift"); "Unidentified" for a code the table lacks.
tool::ustring web_key_value(int32_t engine_code, bool shift);
// The legacy key code browsers report on keydown and keyup; 0 for none.
int32_t web_key_code(int32_t engine_code);
// The engine code of a key value ("Enter", "a", "A", "!"); 0 when none.
int32_t engine_code_of_key_value(tool::wchars key);
// The engine code of a legacy key code; 0 when none.
int32_t engine_code_of_web_key_code(int32_t key_code);
// The physical key name of a character a keypress carries ("KeyA" for "a"
// and "A", "Enter" for 13); empty for characters without one.
tool::ustring code_of_character(uint32_t ch);

}  // namespace vjs
