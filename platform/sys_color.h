#pragma once

#include <cstdint>

namespace platform {

// The system colours of the classic desktop scheme, by their Windows index
// (COLOR_SCROLLBAR 0 .. COLOR_MENUBAR 30), as COLORREF words 0x00BBGGRR.
// This platform has no system colour service, so the table is fixed.
inline uint32_t get_sys_color(int index) {
  static constexpr uint32_t colors[31] = {
      0xC8C8C8,  //  0 scroll bar
      0x000000,  //  1 desktop background
      0xD1B499,  //  2 active caption
      0xDBCDBF,  //  3 inactive caption
      0xF0F0F0,  //  4 menu
      0xFFFFFF,  //  5 window
      0x646464,  //  6 window frame
      0x000000,  //  7 menu text
      0x000000,  //  8 window text
      0x000000,  //  9 caption text
      0xB4B4B4,  // 10 active border
      0xFCF7F4,  // 11 inactive border
      0xABABAB,  // 12 application workspace
      0xD77800,  // 13 highlight
      0xFFFFFF,  // 14 highlight text
      0xF0F0F0,  // 15 button face
      0xA0A0A0,  // 16 button shadow
      0x6D6D6D,  // 17 grey text
      0x000000,  // 18 button text
      0x000000,  // 19 inactive caption text
      0xFFFFFF,  // 20 button highlight
      0x696969,  // 21 3-D dark shadow
      0xE3E3E3,  // 22 3-D light
      0x000000,  // 23 info text
      0xE1FFFF,  // 24 info background
      0x000000,  // 25 (unused)
      0xCC6600,  // 26 hot-tracked item
      0xEAD1B9,  // 27 gradient active caption
      0xF2E4D7,  // 28 gradient inactive caption
      0xFF9933,  // 29 menu highlight
      0xF0F0F0,  // 30 menu bar
  };
  return index >= 0 && index < 31 ? colors[index] : 0;
}

}  // namespace platform
