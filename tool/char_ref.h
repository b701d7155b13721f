#pragma once
// HTML character references: the text between '&' and ';', named ("amp") or
// numeric ("#65", "#x41").

#include <cstddef>
#include <cstdint>

namespace tool {

struct html_entity {
  const char* name;
  uint16_t code_point;
};

// The row of a named reference (exact, case-sensitive), or null.
const html_entity* html_entity_lookup(const char* name, size_t length);
const html_entity* html_entity_lookup(const char16_t* name, size_t length);

// The code point a reference stands for. A name shorter than two characters
// gives '?'; an unknown name, a number with no digits, or a number followed by
// other characters gives 0 (no reference). Numbers 128-159 are read through
// the Windows-1252 table, where some codes give 0; "#0", surrogates and
// numbers above U+10FFFF give U+FFFD.
uint32_t html_char_ref(const char* name, size_t length);
uint32_t html_char_ref(const char16_t* name, size_t length);

// All named references, for tools and tests.
extern const html_entity html_entities[];
extern const int html_entity_count;

}  // namespace tool
