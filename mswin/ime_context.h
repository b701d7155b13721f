#pragma once
// A native window's input-method state: the composition in progress, the
// keyboard layout's language, the caret the candidate list is placed at.

#include <atomic>
#include <cstdint>

#include "platform/win32_types.h"
#include "tool/array.h"
#include "tool/string.h"

namespace mswin {

// A composition read from the input method.
struct composition {
  tool::ustring text;
  int32_t cursor = 0;
  int32_t selection_start = -1, selection_end = -1;  // -1: none
};

// The code page of non-Unicode characters (WM_CHAR to ANSI windows): the
// input language's default ANSI code page.
extern std::atomic<UINT> character_code_page;

// The lower-case locale name of a language id ("en-us"); empty when the
// system knows none.
tool::ustring input_language_name(uint16_t language);

// Primary languages with their own rules.
inline constexpr uint16_t lang_chinese = 0x04, lang_japanese = 0x11, lang_korean = 0x12;

class ime_context {
 public:
  uint8_t composing = 0;
  uint8_t ime_layout = 0;
  uint16_t language = 0;
  uint8_t caret_created = 0;
  RECT caret{};
  uint8_t input_context_active = 0;

  uint16_t primary_language() const { return language & 0x3FF; }
  // A 1x1 system caret for Chinese and Japanese layouts, then the
  // candidate window is placed.
  void create_caret(HWND hwnd);
  // Places the candidate list at the stored caret unless it is empty.
  void update_candidate_window(HWND hwnd);
  void complete_composition(HWND hwnd);
  // The composition string, cursor and selection; sets composing. False
  // without an input context or a composition string.
  bool read_composition(HWND hwnd, LPARAM lparam, composition& out);
  void attach_at_caret(HWND hwnd, RECT caret_rect);
  void set_caret_rect(HWND hwnd, int32_t left, int32_t top, int32_t right, int32_t bottom);

  // The selection of a composition of `length` units: Japanese from the
  // clause attributes (the target clause, else everything), Korean the
  // first unit when the caret does not move, otherwise none.
  static void selection_of(uint16_t primary_language, LPARAM lparam, tool::slice<uint8_t> attributes, int32_t length,
                           int32_t& start, int32_t& end);

 private:
  void place_candidate_window(HWND hwnd);
};

// Whether a physical keyboard is attached: always without an integrated
// touch screen, else when a keyboard device's id starts with "ACPI" or
// "HID\VID".
bool has_physical_keyboard();
bool show_touch_keyboard();
void hide_touch_keyboard();

}  // namespace mswin
