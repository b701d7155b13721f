/*
 * Maps case in counted strings, fills and joins them, and takes lines or chunks off the front of
 * UTF-16 text. The in-place mappers call make_unique before they write and stop when it fails. The
 * two takers hand out slices into the caller's text and advance it, so a loop runs until they
 * return false.
 */
#include "tool/text_ops.h"

#include "tool/unicode.h"

namespace tool {

void to_lower(string& s) {
  if (!s.make_unique()) return;
  for (char& c : s.target())
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

void to_upper(string& s) {
  if (!s.make_unique()) return;
  for (char& c : s.target())
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

// Code points that map across the BMP boundary keep their unit: the mapping
// is per unit, and surrogates map to themselves.
void to_lower(ustring& s) {
  if (!s.make_unique()) return;
  for (char16_t& c : s.target()) {
    uint32_t m = uchar_to_lower(c);
    if (m < 0x10000) c = static_cast<char16_t>(m);
  }
}

void to_upper(ustring& s) {
  if (!s.make_unique()) return;
  for (char16_t& c : s.target()) {
    uint32_t m = uchar_to_upper(c);
    if (m < 0x10000) c = static_cast<char16_t>(m);
  }
}

int32_t replace_backslashes(string& s) { return s.replace_char('\\', '/'); }

ustring repeat(char16_t c, int32_t n) {
  ustring s;
  if (n <= 0 || !s.set_length(n, false)) return s;
  for (char16_t& u : s.target()) u = c;
  return s;
}

string concat(chars a, chars b) {
  string s(a);
  s.append(b);
  return s;
}

string path_join(chars first, chars second) {
  if (first.empty()) return string(second);
  if (second.empty()) return string(first);
  return concat(first, second);
}

bool next_line(wchars& text, wchars& line) {
  if (text.empty()) return false;
  int32_t n = text.size();
  int32_t i = 0;
  while (i < n && text.start[i] != '\r' && text.start[i] != '\n') ++i;
  line = wchars(text.start, i);
  // The break is consumed with the line: "a\r\nb" stops at 1 and moves to 3, while "a\rb" moves to
  // 2. Text that ends in a break gives no extra empty line.
  if (i < n) i += (text.start[i] == '\r' && i + 1 < n && text.start[i + 1] == '\n') ? 2 : 1;
  text = wchars(text.start + i, n - i);
  return true;
}

bool next_chunk(wchars& text, wchars& chunk) {
  constexpr int32_t max_chunk = 32767;
  if (text.empty()) return false;
  int32_t n = text.size() < max_chunk ? text.size() : max_chunk;
  int32_t dot = wchars(text.start, n).last_index_of(u'.');
  // Applies to short text too: "ab.cd" yields "ab." and then "cd".
  if (dot > 0) n = dot + 1;
  chunk = wchars(text.start, n);
  text = wchars(text.start + n, text.size() - n);
  return true;
}

}  // namespace tool
