/*
 * Checks text against a fixed word list. The constructor lowers, sorts and deduplicates the list;
 * check() cuts text into words and looks each up by binary search, while suggest() scans the same
 * list from the front. Both lower their input first, since the stored words are lower case.
 */
#include "tool/spell_checker.h"

#include <algorithm>

namespace tool {

namespace {

std::u16string lowered(wchars word) {
  std::u16string out;
  out.reserve(size_t(word.size()));
  for (char16_t c : word) out.push_back(c < 0xD800 || c > 0xDFFF ? char16_t(uchar_to_lower(c)) : c);
  return out;
}

// Surrogate halves count as letters, so a character outside the BMP does not split a word.
bool is_word_unit(char16_t c) { return (c >= 0xD800 && c <= 0xDFFF) || is_letter(c); }

}  // namespace

word_list_spell_checker::word_list_spell_checker(slice<wchars> words) {
  for (wchars w : words)
    if (!w.empty()) words_.push_back(lowered(w));
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
}

bool word_list_spell_checker::knows(wchars word) const {
  return std::binary_search(words_.begin(), words_.end(), lowered(word));
}

bool word_list_spell_checker::check(wchars text, const callback& report) {
  bool clean = true;
  const int32_t n = text.size();
  int32_t i = 0;
  while (i < n) {
    if (!is_word_unit(text[i])) {
      ++i;
      continue;
    }
    // For "don't go'" the reports would be (0, 5) and (6, 2): the last apostrophe has no letter
    // after it.
    const int32_t start = i;
    // An apostrophe between letters stays inside the word ("don't").
    while (i < n && (is_word_unit(text[i]) || ((text[i] == u'\'' || text[i] == 0x2019) && i + 1 < n &&
                                               is_word_unit(text[i + 1]))))
      ++i;
    const wchars word(text.start + start, i - start);
    if (knows(word)) continue;
    clean = false;
    if (report) report(SPELL_ACTION_GET_SUGGESTIONS, start, i - start, wchars());
  }
  return clean;
}

array<ustring> word_list_spell_checker::suggest(wchars word) {
  array<ustring> out;
  if (word.empty()) return out;
  // Reading w[0] below relies on the constructor having dropped empty words.
  const char16_t first = lowered(wchars(word.start, 1))[0];
  for (const auto& w : words_)
    if (w[0] == first) out.push(ustring(w.data(), int32_t(w.size())));
  return out;
}

}  // namespace tool
