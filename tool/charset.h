#pragma once
// Text in named charsets: labels to code page numbers, and conversion between
// those code pages and UTF-16. UTF-8 and UTF-16 are decoded here; other code
// pages go through the system's converters.

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"

namespace tool {

// Code pages with a meaning of their own.
constexpr int code_page_ansi = 0;     // the ANSI code page: UTF-8 here
constexpr int code_page_oem = 1;      // the OEM code page: UTF-8 here too
constexpr int code_page_utf16le = 1200;
constexpr int code_page_utf16be = 1201;
constexpr int code_page_utf8 = 65001;

// The code page of a charset label (any case); 0 when empty or unknown.
int charset_code_page(chars label);

// One row of the label table, for tools and tests.
struct charset_label {
  const char* label;
  int code_page;
};
extern const charset_label charset_labels[];
extern const int charset_label_count;

// Appends `text` in the charset named by `label` to `out` as UTF-16. An
// empty or unknown label, or a code page no converter here knows, reads
// UTF-8; bytes a converter cannot map become its substitute character.
// False only when `out` cannot grow.
bool decode_charset(ustring& out, chars label, bytes text);
bool decode_code_page(ustring& out, int code_page, bytes text);

// Appends `text` to `out` in the charset named by `label`. False, with `out`
// unchanged, when the label is empty or unknown ("system" included) or no
// converter here knows its code page; characters the charset lacks become
// the converter's substitute byte.
bool encode_charset(array<uint8_t>& out, chars label, wchars text);
bool encode_code_page(array<uint8_t>& out, int code_page, wchars text);

}  // namespace tool
