#pragma once
// Splits text at any of a set of delimiter characters, without allocating.

#include <cstdint>

#include "tool/slice.h"

namespace tool {

// Empty tokens between adjacent delimiters are yielded; a delimiter at the
// very end yields no final empty token.
template <typename Char>
class tokenizer {
 public:
  tokenizer(const Char* text, int32_t length, const Char* delimiters, int32_t delimiter_count)
      : delimiters_(delimiters),
        delimiter_count_(delimiter_count < 0 ? 0 : delimiter_count),
        cursor_(text),
        end_(text ? text + (length < 0 ? 0 : length) : text) {
    find_token_end();
  }
  tokenizer(slice<Char> text, slice<Char> delimiters)
      : tokenizer(text.start, text.size(), delimiters.start, delimiters.size()) {}

  // The next token; false when the text is used up.
  bool next(slice<Char>& token) {
    if (cursor_ >= end_) return false;
    token = slice<Char>(token_start_, token_end_);
    cursor_ = token_end_ < end_ ? token_end_ + 1 : end_;
    find_token_end();
    return true;
  }

 private:
  bool is_delimiter(Char c) const {
    for (int32_t i = 0; i < delimiter_count_; ++i)
      if (delimiters_[i] == c) return true;
    return false;
  }
  void find_token_end() {
    token_start_ = cursor_;
    token_end_ = cursor_;
    while (token_end_ < end_ && !is_delimiter(*token_end_)) ++token_end_;
  }

  const Char* delimiters_;
  int32_t delimiter_count_;
  const Char* cursor_;
  const Char* end_;
  const Char* token_start_ = nullptr;
  const Char* token_end_ = nullptr;
};

}  // namespace tool
