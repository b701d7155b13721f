/*
 * Turns the text of an HTML character reference into a code point, with shared templates serving
 * both narrow and wide input. Text starting with '#' is read digit by digit as a decimal or hex
 * number; other text is searched for in html_entities through a name index built on first use.
 */
#include "tool/char_ref.h"

#include "tool/name_index.h"

namespace tool {

namespace {

// Numeric references 128-159 name Windows-1252 bytes; 0 means no character.
constexpr uint16_t windows_1252_high[32] = {
    0,      0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0,      0x2030, 0x0160, 0x2039, 0x0152, 0,      0,      0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0,      0x0178,
};

// The longest name in html_entities, "thetasym", has 8 characters; a longer row would never be
// found unless this grows with it.
constexpr size_t max_entity_name = 8;

const char* entity_name(int row) { return html_entities[row].name; }

const detail::name_index<1024>& entity_index() {
  static const detail::name_index<1024> index(html_entity_count, entity_name);
  return index;
}

template <typename Char>
const html_entity* lookup(const Char* name, size_t length) {
  if (!name || length < 2 || length > max_entity_name) return nullptr;
  int row = entity_index().find(name, length, entity_name);
  return row < 0 ? nullptr : &html_entities[row];
}

template <typename Char>
int digit_value(Char c, int base) {
  // A negative char becomes a huge unsigned value here and so fails every range test below.
  uint32_t u = static_cast<uint32_t>(c);
  int v;
  if (u >= '0' && u <= '9') v = static_cast<int>(u - '0');
  else if (u >= 'a' && u <= 'f') v = static_cast<int>(u - 'a' + 10);
  else if (u >= 'A' && u <= 'F') v = static_cast<int>(u - 'A' + 10);
  else return -1;
  return v < base ? v : -1;
}

template <typename Char>
uint32_t char_ref(const Char* name, size_t length) {
  if (!name || length < 2) return '?';
  if (name[0] != '#') {
    const html_entity* e = lookup(name, length);
    return e ? e->code_point : 0;
  }
  size_t i = 1;
  int base = 10;
  if (name[1] == 'x') {
    base = 16;
    i = 2;
  }
  if (i >= length) return 0;  // no digits
  uint32_t value = 0;
  bool too_big = false;
  for (; i < length; ++i) {
    int d = digit_value(name[i], base);
    if (d < 0) return 0;  // trailing characters: not a reference
    // Once too big, the value stays put but digits are still checked: "#9999999" gives U+FFFD,
    // while "#9999999z" gives 0.
    if (!too_big) {
      value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
      too_big = value > 0x10FFFF;  // keeps long digit runs from wrapping
    }
  }
  if (too_big || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  // "#150" reads entry 22, 0x2013; "#x96" is the same number and gives the same result.
  if (value >= 128 && value <= 159) return windows_1252_high[value - 128];
  return value;
}

}  // namespace

const html_entity* html_entity_lookup(const char* name, size_t length) { return lookup(name, length); }
const html_entity* html_entity_lookup(const char16_t* name, size_t length) { return lookup(name, length); }
uint32_t html_char_ref(const char* name, size_t length) { return char_ref(name, length); }
uint32_t html_char_ref(const char16_t* name, size_t length) { return char_ref(name, length); }

}  // namespace tool
