#pragma once
// Key names and access keys: the engine key-name table, the text form of an
// access key ("^" Ctrl, "!" no Alt, "_" Shift, then the key's name) and its
// display form ("Ctrl+S").

#include <cstdint>

#include "tool/string.h"

namespace html {

// The name of a key code; null when the table has none (348, characters).
const char* key_name_of(int32_t code);
// The code whose name equals `name` ignoring ASCII case; 0 when none.
int32_t key_code_by_name(const char16_t* name, int32_t length);
int32_t key_name_count();

// Whether a key is down at this moment by the system's key state (Caps,
// Num and Scroll Lock also while toggled on); keys the system has no key
// for read up. The platform layer installs the reader when it starts;
// without one only the modifier keys answer, from the last input's word.
using key_state_reader = bool (*)(int32_t code);
void set_key_state_reader(key_state_reader reader);
bool key_state(int32_t code);

// The access-key text of a key press; empty when it has none (Shift alone,
// keys without a name).
tool::ustring accesskey_text(uint32_t key_state, int32_t key_code);
// "^KeyS" shows as "Ctrl+S", "_Escape" as "Shift+Escape", "KeyF" as
// "Alt+F", "!Digit1" as "1".
tool::ustring accesskey_display(tool::wchars text);

}  // namespace html
