#pragma once
// Text in named charsets: labels to code page numbers, and conversion between
// those code pages and UTF-16. UTF-8 and UTF-16 are decoded here; other code
// pages go through the system's converters.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

// Code pages with a meaning of their own.
constexpr int code_page_ansi = 0;     // the ANSI code page: UTF-8 here
constexpr int code_page_oem = 1;      // the OEM code page: UTF-8 here too
constexpr int code_page_utf16le = 1200;
constexpr int code_page_utf16be = 1201;
constexpr int code_page_utf8 = 65001;

// The code page of a charset label (any case); 0 when empty or unknown.
int charset_code_page(const char* label, size_t length);

// One row of the label table, for tools and tests.
struct charset_label {
  const char* label;
  int code_page;
};
extern const charset_label charset_labels[];
extern const int charset_label_count;

// Appends `count` bytes in the charset named by `label` to `out` as UTF-16.
// An empty or unknown label, or a code page no converter here knows, reads
// UTF-8; bytes a converter cannot map become U+FFFD. Always true.
bool decode_charset(std::u16string& out, const char* label, size_t label_length,
                    const uint8_t* bytes, size_t count);
bool decode_code_page(std::u16string& out, int code_page, const uint8_t* bytes, size_t count);

// Appends `count` units of UTF-16 to `out` in the charset named by `label`.
// False, with `out` unchanged, when the label is empty or unknown ("system"
// included) or no converter here knows its code page; characters the charset
// lacks become the converter's substitute byte.
bool encode_charset(std::string& out, const char* label, size_t label_length,
                    const char16_t* text, size_t count);
bool encode_code_page(std::string& out, int code_page, const char16_t* text, size_t count);

}  // namespace tool
