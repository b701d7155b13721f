#pragma once
// Windows virtual keys as the engine's key codes, and the modifier flags
// that travel with mouse and key input.

#include <cstdint>

#include "platform/win32_types.h"

namespace mswin {

inline constexpr int32_t key_table_size = 512;

// Modifier flags of input events.
inline constexpr uint32_t KEY_CONTROL = 0x01, KEY_SHIFT = 0x02, KEY_ALT = 0x04, KEY_RIGHT_SHIFT = 0x08,
                          KEY_WIN = 0x10, KEY_EXTENDED = 0x20, KEY_TOUCH = 0x40;

// Fills the table once; later calls do nothing.
void build_key_table();
// The engine key of a virtual key (0: none). Codes outside the table,
// 512 and up included, read as 0.
int32_t key_table_entry(WPARAM virtual_key);
// The engine key of a key message: shift, control and alt become their
// left or right keys (scan code and extended bit of lParam).
int32_t key_code_of(WPARAM virtual_key, LPARAM lparam);
// The first virtual key whose entry is `engine_key`; 0 when none.
int32_t virtual_key_of(int32_t engine_key);
// Modifier flags from the key state (mouse input) and from the
// asynchronous key state (key input, which also marks pen or touch).
uint32_t key_flags();
uint32_t key_flags_async();
// Whether an engine key is down (caps, num and scroll lock: down or
// toggled); keys not in the table count as up. The application installs
// it as the engine's key-state reader.
bool system_key_state(int32_t engine_key);

}  // namespace mswin
