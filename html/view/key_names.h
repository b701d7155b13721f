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

// The access-key text of a key press; empty when it has none (Shift alone,
// keys without a name).
tool::ustring accesskey_text(uint32_t key_state, int32_t key_code);
// "^KeyS" shows as "Ctrl+S", "_Escape" as "Shift+Escape", "KeyF" as
// "Alt+F", "!Digit1" as "1".
tool::ustring accesskey_display(tool::wchars text);

}  // namespace html
