/*
 * Splits UTF-16 text in a relaxed JSON syntax into tokens, one for each next_token() call. That
 * call skips white space and comments, picks a reader by the first character, and the reader sets
 * text_, moves cursor_ past the token and returns its kind. text_ is a view, either into the
 * source or into buffer_, which a later string or parenthesized token may overwrite, so it has to
 * be used or copied before reading on. Unterminated strings and comments simply end with the
 * input.
 */
#include "tool/json_lexer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tool/unicode.h"

namespace tool {

namespace {

bool is_digit(char16_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char16_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_letter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char16_t c) { return is_ascii_letter(c) || c == '_' || (c >= 0x80 && is_letter(c)); }
bool is_name_char(char16_t c) {
  return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '-' || (c >= 0x80 && is_letter(c));
}
// Tells only which characters may belong to a date; their order and ranges are not checked here.
bool is_date_char(char16_t c) {
  return is_digit(c) || c == '-' || c == '+' || c == 'T' || c == 'Z' || c == 't' || c == 'z' || c == ':';
}
// Expects a character that passed is_hex; the tests rely on digits, capitals and small letters
// following in that order, so 'B' fails the first, passes the second and gives 11.
int hex_value(char16_t c) {
  if (c <= '9') return c - '0';
  if (c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// The first of `p`..`end` that is `quote`, a backslash or a line feed;
// `end` when none is. Eight characters at a time where the processor can.
const char16_t* skip_plain(const char16_t* p, const char16_t* end, char16_t quote) {
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi16(static_cast<short>(quote));
  const __m128i backslashes = _mm_set1_epi16('\\');
  const __m128i line_feeds = _mm_set1_epi16('\n');
  // Only whole blocks of eight are loaded, so nothing past `end` is read; the plain loop below
  // handles the rest.
  while (end - p >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quotes), _mm_cmpeq_epi16(v, backslashes)),
                                      _mm_cmpeq_epi16(v, line_feeds));
    const int mask = _mm_movemask_epi8(hits);
    // The mask has two bits per character, hence the halving: a first hit at character 3 sets bits
    // 6 and 7, and 6 / 2 is 3.
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    p += 8;
  }
#endif
  while (p < end && *p != quote && *p != '\\' && *p != '\n') ++p;
  return p;
}

}  // namespace

// Loops because white space and comments can alternate; a slash that opens no comment is left for
// next_token.
void json_lexer::skip_space_and_comments() {
  for (;;) {
    while (cursor_ < end_) {
      char16_t c = *cursor_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++cursor_;
      } else if (c == '\n') {
        ++line_;
        ++cursor_;
      } else if (c > ' ' && c < 0x80) {
        // Other printable ASCII is never white space, which saves the is_space call.
        break;
      } else if (is_space(c)) {
        ++cursor_;
      } else {
        break;
      }
    }
    if (end_ - cursor_ > 1 && cursor_[0] == '/') {
      if (cursor_[1] == '/') {
        cursor_ += 2;
        while (cursor_ < end_ && *cursor_ != '\n') ++cursor_;
        // The line feed is left in place so that the white-space loop counts it.
        continue;
      }
      if (cursor_[1] == '*') {
        cursor_ += 2;
        while (cursor_ < end_ && !(cursor_[0] == '*' && end_ - cursor_ > 1 && cursor_[1] == '/')) {
          if (*cursor_ == '\n') ++line_;
          ++cursor_;
        }
        // The loop stops on the star of the closing pair, or at the end when the comment is not
        // closed.
        cursor_ = cursor_ < end_ ? cursor_ + 2 : end_;
        continue;
      }
    }
    return;
  }
}

// Reads one escape after its backslash; returns the character, or -1 when
// the escape yields nothing (a "\u" without enough characters after it).
int32_t json_lexer::read_escape(const char16_t*& p) {
  if (p >= end_) return -1;
  char16_t c = *p++;
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u':
      // Four hexadecimal digits, taken only when more than four characters follow.
      if (end_ - p > 4 && is_hex(p[0]) && is_hex(p[1]) && is_hex(p[2]) && is_hex(p[3])) {
        int32_t u = hex_value(p[0]) << 12 | hex_value(p[1]) << 8 | hex_value(p[2]) << 4 | hex_value(p[3]);
        p += 4;
        return u;
      }
      // Only the backslash and the 'u' are used up; what follows is read as ordinary text.
      return -1;
    default:
      // The callers have already stepped over this character, so an escaped line feed must be
      // counted here.
      if (c == '\n') ++line_;
      return c;  // "\\", "\"", "\/" and any other character stand for themselves
  }
}

// Expects cursor_ on the opening quote. Without a backslash the token needs no copy; otherwise the
// text is rebuilt in buffer_.
int32_t json_lexer::read_string(char16_t quote) {
  const char16_t* begin = ++cursor_;
  const char16_t* p = begin;
  // Fast path: no escape before the closing quote; the token is the source text.
  for (;;) {
    p = skip_plain(p, end_, quote);
    if (p < end_ && *p == '\n') {
      ++line_;
      ++p;
      continue;
    }
    break;
  }
  if (p >= end_ || *p == quote) {
    text_ = wchars(begin, static_cast<int32_t>(p - begin));
    cursor_ = p < end_ ? p + 1 : end_;
    return t_string;
  }
  // The scan stopped at a backslash: keep the text before it and decode from there.
  buffer_.size(0);
  buffer_.append(begin, static_cast<int32_t>(p - begin));
  while (p < end_ && *p != quote) {
    char16_t c = *p;
    if (c == '\\') {
      ++p;
      int32_t e = read_escape(p);
      if (e >= 0) buffer_.push(static_cast<char16_t>(e));
      continue;
    }
    if (c == '\n') {
      ++line_;
      buffer_.push(c);
      ++p;
      continue;
    }
    // A run of plain characters at once.
    const char16_t* run = p;
    // The character at p is neither the quote, a backslash nor a line feed, so this moves at least
    // one place and the loop cannot stall.
    p = skip_plain(p, end_, quote);
    buffer_.append(run, static_cast<int32_t>(p - run));
  }
  cursor_ = p < end_ ? p + 1 : end_;
  text_ = buffer_.as_slice();
  return t_string;
}

// Reads up to the matching parenthesis, keeping inner pairs but not the outer one: "(a(b)c )"
// gives "a(b)c". Trailing white space is cut, leading white space stays.
int32_t json_lexer::read_parenthesized() {
  const char16_t* p = cursor_ + 1;
  buffer_.size(0);
  int depth = 1;
  while (p < end_) {
    char16_t c = *p++;
    // Escaped characters bypass the depth count, so "\)" does not close the group.
    if (c == '\\') {
      int32_t e = read_escape(p);
      if (e >= 0) buffer_.push(static_cast<char16_t>(e));
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    if (c == '\n') ++line_;
    buffer_.push(c);
  }
  cursor_ = p;
  int32_t n = buffer_.length();
  while (n > 0 && is_space(buffer_[n - 1])) --n;
  text_ = wchars(buffer_.as_slice().start, n);
  return t_string;
}

// Expects a digit, or a sign with a digit after it, at cursor_, as next_token ensures. The text is
// only delimited, not converted, so no value can overflow here.
int32_t json_lexer::read_number() {
  const char16_t* s = cursor_;
  const char16_t* p = cursor_;
  if (*p == '+' || *p == '-') ++p;
  auto at = [&](const char16_t* q, int i) -> char16_t { return q + i < end_ ? q[i] : 0; };
  // The leading digit run first; the special forms are told by what ends it.
  const char16_t* digits = p;
  while (p < end_ && is_digit(*p)) ++p;
  const ptrdiff_t run = p - digits;
  if (run == 1 && *digits == '0') {
    if ((at(p, 0) == 'x' || at(p, 0) == 'X') && is_hex(at(p, 1))) {
      // Steps over the 'x'; the text keeps sign and prefix, as in "-0x1F".
      p += 1;
      while (p < end_ && is_hex(*p)) ++p;
      text_ = wchars(s, static_cast<int32_t>(p - s));
      cursor_ = p;
      return t_number;
    }
    if ((at(p, 0) == 'd' || at(p, 0) == 'D') && is_digit(at(p, 1))) {
      p += 1;
      // The text starts after the "0d", so "0d2024-01-02" gives "2024-01-02".
      const char16_t* date = p;
      while (p < end_ && is_date_char(*p)) ++p;
      text_ = wchars(date, static_cast<int32_t>(p - date));
      cursor_ = p;
      return t_date;
    }
  }
  // "####-##-##*": a date without its "0d".
  if (run == 4 && at(p, 0) == '-' && is_digit(at(p, 1)) && is_digit(at(p, 2)) && at(p, 3) == '-' &&
      is_digit(at(p, 4)) && is_digit(at(p, 5))) {
    // Rescans from the first digit to take a time part too, as in "2024-01-02T10:30Z".
    p = digits;
    while (p < end_ && is_date_char(*p)) ++p;
    text_ = wchars(digits, static_cast<int32_t>(p - digits));
    cursor_ = p;
    return t_date;
  }
  if (p < end_ && *p == '.') {
    ++p;
    while (p < end_ && is_digit(*p)) ++p;
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    const char16_t* q = p + 1;
    if (q < end_ && (*q == '+' || *q == '-')) ++q;
    // An 'e' counts as an exponent only with a digit after it; in "2em" it is left to begin the
    // unit.
    if (q < end_ && is_digit(*q)) {
      p = q;
      while (p < end_ && is_digit(*p)) ++p;
    }
  }
  int32_t kind = t_number;
  if (p < end_ && is_ascii_letter(*p)) {
    // The unit stays in the text, "10px" as a whole; only ASCII letters count, so a '%' becomes a
    // token of its own.
    kind = t_unit_number;
    while (p < end_ && is_ascii_letter(*p)) ++p;
  }
  text_ = wchars(s, static_cast<int32_t>(p - s));
  cursor_ = p;
  return kind;
}

int32_t json_lexer::next_token() {
  // Zero means that no token waits. text_ is not restored, it stays as the last read left it.
  if (pushed_back_) {
    int32_t t = pushed_back_;
    pushed_back_ = 0;
    return t;
  }
  // Printable ASCII other than '/' starts a token at once; anything else
  // may be white space or a comment first.
  if (cursor_ >= end_ || *cursor_ - 0x21u >= 0x5Fu || *cursor_ == '/') {
    while (cursor_ < end_ && (*cursor_ == ' ' || *cursor_ == '\t' || *cursor_ == '\r')) ++cursor_;
    // A line feed, a slash or a non-ASCII character needs the full skip, which counts lines and
    // knows comments.
    if (cursor_ >= end_ || *cursor_ <= ' ' || *cursor_ == '/' || *cursor_ >= 0x80) {
      skip_space_and_comments();
      if (cursor_ >= end_) {
        text_ = wchars();
        return t_end;
      }
    }
  }
  char16_t c = *cursor_;
  switch (c) {
    case '"':
    case '\'':
      return read_string(c);
    case '#': {
      const char16_t* p = cursor_ + 1;
      while (p < end_ && is_hex(*p)) ++p;
      // The text leaves out the '#' and may be empty; the number of digits is not checked.
      text_ = wchars(cursor_ + 1, static_cast<int32_t>(p - cursor_ - 1));
      cursor_ = p;
      return t_color;
    }
    case '(':
      return read_parenthesized();
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return read_number();
    case ',': case ':': case '[': case ']': case '{': case '}':
      text_ = wchars(cursor_, 1);
      ++cursor_;
      return c;
    case '+':
    case '-':
      if (cursor_ + 1 < end_ && is_digit(cursor_[1])) return read_number();
      break;
    default:
      if (is_name_start(c)) {
        const char16_t* p = cursor_ + 1;
        while (p < end_ && is_name_char(*p)) ++p;
        text_ = wchars(cursor_, static_cast<int32_t>(p - cursor_));
        cursor_ = p;
        return t_name;
      }
      break;
  }
  // Any other character, such as a lone sign or slash, is a token of its own, so every call moves
  // forward and the caller can reject it.
  text_ = wchars(cursor_, 1);
  ++cursor_;
  return c;
}

// Counts anew from start_ and does not use line_; the result is 0 while no line feed has been
// reached.
int32_t json_lexer::error_line() const {
  int32_t lines = 0;
  // Up to and including the cursor's character.
  const char16_t* stop = cursor_ < end_ ? cursor_ + 1 : end_;
  for (const char16_t* p = start_; p < stop; ++p)
    if (*p == '\n') ++lines;
  return lines;
}

// Zero-based column in UTF-16 units. The cursor already stands behind the last token read, so this
// is the place after it.
int32_t json_lexer::error_position() const {
  const char16_t* line_start = start_;
  for (const char16_t* p = start_; p < cursor_ && p < end_; ++p)
    if (*p == '\n') line_start = p + 1;
  return static_cast<int32_t>(cursor_ - line_start);
}

}  // namespace tool
