#pragma once
// Small operations on counted strings and slices that the URL, path and value
// code use. Out-of-range positions give empty results, never a failure.

#include <cstdint>

#include "tool/slice.h"
#include "tool/string.h"

namespace tool {

// In a block of its own: ASCII case mapping of every byte (the engine does
// not depend on the C locale), and Unicode case mapping of every unit.
void to_lower(string& s);
void to_upper(string& s);
void to_lower(ustring& s);
void to_upper(ustring& s);

// Replaces every '\' by '/'; returns the count.
int32_t replace_backslashes(string& s);

// n copies of one character.
ustring repeat(char16_t c, int32_t n);

// Index of the first occurrence of `needle`; -1 when none, when the needle is
// empty or longer than the text.
template <typename Char>
int32_t find(slice<Char> text, slice<Char> needle) {
  int32_t n = text.size(), m = needle.size();
  if (m == 0 || m > n) return -1;
  for (int32_t i = 0; i + m <= n; ++i)
    if (slice<Char>(text.start + i, m).equals(needle)) return i;
  return -1;
}
// Index of the last occurrence of `needle`, -1 when none.
template <typename Char>
int32_t rfind(slice<Char> text, slice<Char> needle) {
  int32_t n = text.size(), m = needle.size();
  if (m == 0 || m > n) return -1;
  for (int32_t i = n - m; i >= 0; --i)
    if (slice<Char>(text.start + i, m).equals(needle)) return i;
  return -1;
}

// [from, to) clamped to the text; negative positions count from the end.
template <typename Char>
slice<Char> sub_range(slice<Char> text, int32_t from, int32_t to) {
  int32_t n = text.size();
  if (from < 0) from += n;
  if (to < 0) to += n;
  if (from < 0) from = 0;
  if (to > n) to = n;
  if (from >= to) return slice<Char>();
  return slice<Char>(text.start + from, to - from);
}
// From `from` to the end, clamped; a negative start counts from the end.
template <typename Char>
slice<Char> tail(slice<Char> text, int32_t from) {
  return sub_range(text, from, text.size());
}

// The character at `i`, or 0 outside the text.
inline char char_at(const string& s, int32_t i) { return s[i]; }

string concat(chars a, chars b);
// The second path when the first is empty, the first when the second is
// empty, else their concatenation.
string path_join(chars first, chars second);

// Takes the next line from the front of `text`: it ends at a carriage return
// or a line feed (CR LF counts as one break) and the break is not part of it.
// False when `text` is empty.
bool next_line(wchars& text, wchars& line);

// Splits at the first occurrence of `c` (or of `separator`): the part before
// and the rest after it; the whole text and an empty rest when absent.
template <typename Char>
void split_at(slice<Char> text, Char c, slice<Char>& before, slice<Char>& after) {
  int32_t i = text.index_of(c);
  if (i < 0) {
    before = text;
    after = slice<Char>();
    return;
  }
  before = slice<Char>(text.start, i);
  after = slice<Char>(text.start + i + 1, text.size() - i - 1);
}
template <typename Char>
void split_at(slice<Char> text, slice<Char> separator, slice<Char>& before, slice<Char>& after) {
  int32_t i = find(text, separator);
  if (i < 0) {
    before = text;
    after = slice<Char>();
    return;
  }
  before = slice<Char>(text.start, i);
  after = slice<Char>(text.start + i + separator.size(), text.size() - i - separator.size());
}

// Takes the next chunk of at most 32767 characters from the front of `text`,
// cut just after the last '.' inside it when that '.' is not its first
// character. False when `text` is empty.
bool next_chunk(wchars& text, wchars& chunk);

// The part after the last `c`, empty when absent.
inline chars after_last(chars text, char c) { return text.tail_after_last(c, false); }

}  // namespace tool
