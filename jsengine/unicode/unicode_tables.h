#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/regexp/char_set.h"

// The script engine's Unicode 13.0 operations: case conversion and folding,
// normalization, identifier classes and the sets of Unicode property escapes.
// ASCII never touches the tables.
namespace vjs {

enum class case_kind { upper = 0, lower = 1, fold = 2 };

// Writes the full conversion of `c` (1 to 3 code points) to `out`; returns the
// count. Code points without a conversion map to themselves.
int unicode_case_convert(uint32_t out[3], uint32_t c, case_kind kind);
// The simple (single code point) case folding of `c`.
uint32_t unicode_simple_fold(uint32_t c);
// The form a regular expression compares under ignore case: in legacy mode
// the upper case when it is one code point of 0x80 or above (ASCII a-z to
// A-Z), in unicode mode the simple case folding.
uint32_t regexp_canonicalize(uint32_t c, bool unicode);

// The ascending code points whose canonical form (of the mode) is not
// themselves; `*count` receives their number. Built once, shared.
const uint32_t* regexp_canonical_changes(bool unicode, int* count);

bool unicode_is_id_start(uint32_t c);
bool unicode_is_id_part(uint32_t c);
bool unicode_is_cased(uint32_t c);
bool unicode_is_case_ignorable(uint32_t c);
int unicode_combining_class(uint32_t c);

// White space of \s, trim and the tokenizer (line terminators included).
bool is_space_char(uint32_t c);
// Inline: the regular-expression matcher tests them per character.
inline bool is_line_terminator(uint32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }
// 0-9, A-Z, a-z and _.
inline bool is_word_char(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

enum class normalization_form { nfc = 0, nfd = 1, nfkc = 2, nfkd = 3 };

// Normalizes `count` code points into `*out`, a block allocated through
// `realloc_func` that the caller frees. Returns the output count, or -1 on
// allocation failure (nothing left allocated).
int unicode_normalize(uint32_t** out, const uint32_t* text, int count, normalization_form form,
                      char_set_realloc realloc_func, void* opaque);

// Fill `cs` (appending in order: the set should be empty) with the code points
// of a property value. 0, -1 on allocation failure, -2 for an unknown name.
int unicode_general_category(char_set* cs, const char* name);
int unicode_script_set(char_set* cs, const char* name, bool extensions);
int unicode_binary_property(char_set* cs, const char* name);

// Whether `name` is a property of strings (RGI_Emoji and its six parts).
bool unicode_is_string_property(const char* name);
// Calls `visit` with each sequence of the property of strings `name`, in the
// order of its lists. 0, or the first non-zero answer of `visit`.
int unicode_string_property(const char* name, int (*visit)(void* opaque, const uint32_t* points, int count),
                            void* opaque);

// The index of the entry of `list` (NUL-terminated entries of comma-separated
// aliases, ended by an empty entry) that has `name` as an alias, or -1.
int unicode_find_name(const char* list, const char* name);

}  // namespace vjs
