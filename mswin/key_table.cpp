/*
 * Translates between Windows virtual keys and the engine's key codes through one shared table, and
 * gathers modifier state into flag bits. The table is filled once under call_once, and both lookup
 * directions trigger that themselves, so callers need no set-up step. A key message has its left
 * or right side settled before the lookup. A state query goes the other way: it searches the table
 * for the virtual key and then asks the system about it.
 */
#include "mswin/key_table.h"

#include <mutex>

#include "platform/user32.h"

namespace mswin {

namespace {

// Indexed by virtual key. Static storage starts at zero, and zero stands for no engine key.
int16_t table[key_table_size];

struct key_row {
  uint8_t virtual_key;
  int16_t engine_key;
};

constexpr key_row rows[] = {
    {0x08, 259}, {0x09, 258}, {0x0D, 257}, {0x12, 348}, {0x13, 284}, {0x14, 280}, {0x1B, 256}, {0x20, 32},
    {0x21, 266}, {0x22, 267}, {0x23, 269}, {0x24, 268}, {0x25, 263}, {0x26, 265}, {0x27, 262}, {0x28, 264},
    {0x2C, 283}, {0x2D, 260}, {0x2E, 261}, {0x5B, 343}, {0x5C, 347}, {0x5D, 349}, {0x6A, 332}, {0x6B, 334},
    {0x6D, 333}, {0x6E, 330}, {0x6F, 331}, {0x90, 282}, {0x91, 281}, {0xA0, 340}, {0xA1, 344}, {0xA2, 341},
    {0xA3, 345}, {0xA4, 342}, {0xA5, 346}, {0xBA, 59},  {0xBB, 61},  {0xBC, 44},  {0xBD, 45},  {0xBE, 46},
    {0xBF, 47},  {0xC0, 96},  {0xDB, 91},  {0xDC, 92},  {0xDD, 93},  {0xDE, 39},
};

}  // namespace

void build_key_table() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int vk = 0x30; vk <= 0x39; ++vk) table[vk] = int16_t(vk);   // digits
    for (int vk = 0x41; vk <= 0x5A; ++vk) table[vk] = int16_t(vk);   // letters
    for (int vk = 0x60; vk <= 0x69; ++vk) table[vk] = int16_t(320 + vk - 0x60);  // keypad digits
    for (int vk = 0x70; vk <= 0x87; ++vk) table[vk] = int16_t(290 + vk - 0x70);  // F1-F24
    for (const key_row& r : rows) table[r.virtual_key] = r.engine_key;
  });
}

int32_t key_table_entry(WPARAM virtual_key) {
  build_key_table();
  return virtual_key < WPARAM(key_table_size) ? table[virtual_key] : 0;
}

// VK_SHIFT and VK_CONTROL have no entry in the table, so they must be narrowed to one side first
// or they would read as 0.
int32_t key_code_of(WPARAM virtual_key, LPARAM lparam) {
  const bool extended = (lparam >> 24) & 1;
  switch (virtual_key) {
    case VK_SHIFT: {
      UINT scan = UINT((lparam >> 16) & 0xFF);
      // The extended bit does not tell the two shift keys apart, so the scan code decides: 0x36
      // maps to VK_RSHIFT, and other results count as left.
      UINT mapped = MapVirtualKeyW(scan, MAPVK_VSC_TO_VK_EX);
      virtual_key = mapped == UINT(VK_RSHIFT) ? VK_RSHIFT : VK_LSHIFT;
      break;
    }
    case VK_CONTROL: virtual_key = extended ? VK_RCONTROL : VK_LCONTROL; break;
    case VK_MENU: virtual_key = extended ? VK_RMENU : VK_LMENU; break;
    default: break;
  }
  return key_table_entry(virtual_key);
}

int32_t virtual_key_of(int32_t engine_key) {
  build_key_table();
  // Unused entries hold 0, so searching for 0 would match the first of them.
  if (engine_key == 0) return 0;
  for (int32_t vk = 0; vk < key_table_size; ++vk)
    if (table[vk] == engine_key) return vk;
  return 0;
}

namespace {

template <typename Query>
uint32_t flags_from(Query down) {
  uint32_t flags = 0;
  if (down(VK_CONTROL)) flags |= KEY_CONTROL;
  if (down(VK_SHIFT)) flags |= KEY_SHIFT;
  if (down(VK_MENU)) flags |= KEY_ALT;
  // Right shift sets KEY_SHIFT as well, because VK_SHIFT reports either side.
  if (down(VK_RSHIFT)) flags |= KEY_RIGHT_SHIFT;
  if (down(VK_LWIN) || down(VK_RWIN)) flags |= KEY_WIN;
  return flags;
}

}  // namespace

uint32_t key_flags() {
  // One snapshot of the key state: every mouse message asks for all the
  // modifiers, and each single read takes the input lock.
  BYTE keys[256];
  if (!GetKeyboardState(keys)) return 0;
  return flags_from([&keys](int vk) { return (keys[vk & 0xFF] & 0x80) != 0; });
}

uint32_t key_flags_async() {
  uint32_t flags = flags_from([](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; });
  // Mouse input synthesised from pen or touch carries this signature.
  if ((uint64_t(GetMessageExtraInfo()) & 0xFFFFFF00u) == 0xFF515700u) flags |= KEY_TOUCH;
  return flags;
}

bool system_key_state(int32_t engine_key) {
  const int32_t vk = virtual_key_of(engine_key);
  if (vk == 0) return false;
  const int16_t state = GetKeyState(vk);
  // Bit 0x8000 means down and bit 0x0001 means toggled; a lock key counts for either.
  if (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL) return (state & 0x8001) != 0;
  return (state & 0x8000) != 0;
}

}  // namespace mswin
