// The engine's key codes and their names: printable keys use the ASCII
// code of the unshifted key, the others fixed codes from 256 up.

#include "html/view/key_names.h"

#include <atomic>
#include <cstring>

#include "html/dom/event.h"

namespace html {

namespace {

// Names must stay plain ASCII, because key_code_by_name widens each byte of them to one UTF-16
// unit for its comparison.
struct key_name_row {
  int32_t code;
  const char* name;
};

// Each code and each name stands here once, so the two lookups undo each other: 65 gives "KeyA"
// and "KeyA" gives 65. Both scan the whole table, so the ascending order is for readers, and gaps
// such as 270 to 279 do no harm.
constexpr key_name_row key_names[] = {
    {32, "Space"},
    {39, "Quote"},
    {44, "Comma"},
    {45, "Minus"},
    {46, "Period"},
    {47, "Slash"},
    {48, "Digit0"},
    {49, "Digit1"},
    {50, "Digit2"},
    {51, "Digit3"},
    {52, "Digit4"},
    {53, "Digit5"},
    {54, "Digit6"},
    {55, "Digit7"},
    {56, "Digit8"},
    {57, "Digit9"},
    {59, "Semicolon"},
    {61, "Equal"},
    {65, "KeyA"},
    {66, "KeyB"},
    {67, "KeyC"},
    {68, "KeyD"},
    {69, "KeyE"},
    {70, "KeyF"},
    {71, "KeyG"},
    {72, "KeyH"},
    {73, "KeyI"},
    {74, "KeyJ"},
    {75, "KeyK"},
    {76, "KeyL"},
    {77, "KeyM"},
    {78, "KeyN"},
    {79, "KeyO"},
    {80, "KeyP"},
    {81, "KeyQ"},
    {82, "KeyR"},
    {83, "KeyS"},
    {84, "KeyT"},
    {85, "KeyU"},
    {86, "KeyV"},
    {87, "KeyW"},
    {88, "KeyX"},
    {89, "KeyY"},
    {90, "KeyZ"},
    {91, "BracketLeft"},
    {92, "Backslash"},
    {93, "BracketRight"},
    {96, "Backquote"},
    {256, "Escape"},
    {257, "Enter"},
    {258, "Tab"},
    {259, "Backspace"},
    {260, "Insert"},
    {261, "Delete"},
    {262, "ArrowRight"},
    {263, "ArrowLeft"},
    {264, "ArrowDown"},
    {265, "ArrowUp"},
    {266, "PageUp"},
    {267, "PageDown"},
    {268, "Home"},
    {269, "End"},
    {280, "CapsLock"},
    {281, "ScrollLock"},
    {282, "NumLock"},
    {283, "PrintScreen"},
    {284, "Pause"},
    {290, "F1"},
    {291, "F2"},
    {292, "F3"},
    {293, "F4"},
    {294, "F5"},
    {295, "F6"},
    {296, "F7"},
    {297, "F8"},
    {298, "F9"},
    {299, "F10"},
    {300, "F11"},
    {301, "F12"},
    {302, "F13"},
    {303, "F14"},
    {304, "F15"},
    {305, "F16"},
    {306, "F17"},
    {307, "F18"},
    {308, "F19"},
    {309, "F20"},
    {310, "F21"},
    {311, "F22"},
    {312, "F23"},
    {313, "F24"},
    {314, "F25"},
    {320, "Numpad0"},
    {321, "Numpad1"},
    {322, "Numpad2"},
    {323, "Numpad3"},
    {324, "Numpad4"},
    {325, "Numpad5"},
    {326, "Numpad6"},
    {327, "Numpad7"},
    {328, "Numpad8"},
    {329, "Numpad9"},
    {330, "NumpadDecimal"},
    {331, "NumpadDivide"},
    {332, "NumpadMultiply"},
    {333, "NumpadSubtract"},
    {334, "NumpadAdd"},
    {335, "NumpadEnter"},
    {340, "ShiftLeft"},
    {341, "ControlLeft"},
    {342, "AltLeft"},
    {343, "MetaLeft"},
    {344, "ShiftRight"},
    {345, "ControlRight"},
    {346, "AltRight"},
    {347, "MetaRight"},
    {349, "ContextMenu"},
};

}  // namespace

// The result points at a string literal in the table, so it stays valid for the whole run and the
// caller must not free it.
const char* key_name_of(int32_t code) {
  for (const key_name_row& row : key_names)
    if (row.code == code) return row.name;
  return nullptr;
}

// `name` needs no terminator: `length` counts its UTF-16 units, and a null or empty name answers 0
// before the table is touched.
int32_t key_code_by_name(const char16_t* name, int32_t length) {
  if (!name || length <= 0) return 0;
  for (const key_name_row& row : key_names) {
    const int32_t n = int32_t(std::strlen(row.name));
    // Equal lengths keep name[i] in range below and rule out prefixes, so "F1" does not match
    // "F12".
    if (n != length) continue;
    bool same = true;
    for (int32_t i = 0; i < n && same; ++i) {
      char16_t a = name[i], b = char16_t(row.name[i]);
      // Only A to Z are folded, by adding 32 ('K' 75 becomes 107), so the result does not depend
      // on the locale.
      if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
      if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
      same = a == b;
    }
    if (same) return row.code;
  }
  // 0 can mean "no such name" because no row uses it as a code.
  return 0;
}

int32_t key_name_count() { return int32_t(sizeof(key_names) / sizeof(key_names[0])); }

namespace {
std::atomic<key_state_reader> installed_key_state_reader{nullptr};
}  // namespace

void set_key_state_reader(key_state_reader reader) {
  // Relaxed order publishes the pointer alone; data the reader depends on needs its own
  // synchronization.
  installed_key_state_reader.store(reader, std::memory_order_relaxed);
}

bool key_state(int32_t code) {
  // The pointer is loaded once into a local, so a reader cleared by another thread between the
  // test and the call cannot lead to a null call.
  if (key_state_reader reader = installed_key_state_reader.load(std::memory_order_relaxed)) return reader(code);
  // The modifier word has one bit for both sides, so while Shift is set 340 and 344 both answer
  // true, whichever was pressed.
  const int32_t mods = current_modifiers();
  switch (code) {
    case 340: case 344: return (mods & MOD_SHIFT) != 0;
    case 341: case 345: return (mods & MOD_CTRL) != 0;
    case 342: case 346: return (mods & MOD_ALT) != 0;
    case 343: case 347: return (mods & MOD_META) != 0;
    default: return false;
  }
}

}  // namespace html
