#include "html/css/css_scanner.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tool/unicode.h"

namespace html {

namespace {

// Classes of ASCII code units, one table lookup per unit in the scanning
// loops.
constexpr uint8_t class_white = 1;
constexpr uint8_t class_digit = 2;
constexpr uint8_t class_hex = 4;
constexpr uint8_t class_letter = 8;
struct ascii_class_table {
  uint8_t bits[128];
};
constexpr ascii_class_table make_ascii_classes() {
  ascii_class_table t{};
  for (int c = 0; c < 128; ++c) {
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    const bool digit = c >= '0' && c <= '9';
    uint8_t bits = 0;
    if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= class_white;
    if (digit) bits |= class_digit | class_hex;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') bits |= class_hex;
    if (letter) bits |= class_letter;
    t.bits[c] = bits;
  }
  return t;
}
constexpr ascii_class_table ascii_classes = make_ascii_classes();

bool has_class(char16_t c, uint8_t bits) { return c < 0x80 && (ascii_classes.bits[c] & bits) != 0; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_hex(char16_t c) { return has_class(c, class_hex); }
int hex_value(char16_t c) {
  if (is_digit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}
// ASCII answers from the table; the rest goes to the Unicode tables.
bool is_letter(char16_t c) {
  if (c < 0x80) return (ascii_classes.bits[c] & class_letter) != 0;
  return tool::is_letter(c);
}

struct unit_entry {
  std::u16string_view text;
  int kind;
};

// Matched in this order as a case-sensitive prefix; the first match wins.
constexpr unit_entry number_units[] = {
    {u"dip", T_DIMENSION},  {u"px", T_DIMENSION},  {u"ppx", T_DIMENSION},  {u"em", T_DIMENSION},
    {u"rem", T_DIMENSION},  {u"ex", T_DIMENSION},  {u"ch", T_DIMENSION},   {u"in", T_DIMENSION},
    {u"cm", T_DIMENSION},   {u"mm", T_DIMENSION},  {u"pt", T_DIMENSION},   {u"pc", T_DIMENSION},
    {u"vw", T_DIMENSION},   {u"vh", T_DIMENSION},  {u"vmin", T_DIMENSION}, {u"vmax", T_DIMENSION},
    {u"%%", T_DIMENSION},   {u"%", T_DIMENSION},   {u"fx", T_DIMENSION},   {u"pr", T_DIMENSION},
    {u"*", T_DIMENSION},    {u"#", T_DIMENSION},   {u"s", T_DURATION},     {u"ms", T_DURATION},
    {u"deg", T_ANGLE},      {u"grad", T_ANGLE},    {u"rad", T_ANGLE},      {u"turn", T_ANGLE},
    {u"dpi", T_RESOLUTION},
};

// Which ASCII code units each name form takes, at a name's start and
// after it (indexed by name_form).
constexpr uint8_t name_start = 1;
constexpr uint8_t name_rest = 2;
struct name_char_table {
  uint8_t bits[6][128];
};
constexpr name_char_table make_name_chars() {
  name_char_table t{};
  for (int form = 0; form < 6; ++form) {
    for (int c = 0; c < 128; ++c) {
      const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
      const bool digit = c >= '0' && c <= '9';
      const bool word = letter || c == '_' || c == '-';
      bool start = false, rest = false;
      switch (form) {
        case 0:  // general
        case 1:  // general_dotted
        case 2:  // general_at
          start = word || (form == 2 && c == '@');
          rest = start || digit || (form == 1 && c == '.');
          break;
        case 3:  // declaration
          start = word;
          rest = word || digit || c == '!';
          break;
        case 4:  // plain
          start = rest = word || digit;
          break;
        default:  // letters
          start = rest = letter;
          break;
      }
      t.bits[form][c] = uint8_t((start ? name_start : 0) | (rest ? name_rest : 0));
    }
  }
  return t;
}
constexpr name_char_table name_chars = make_name_chars();

// The units by their first code unit, each list in table order, so that
// only the candidates that can match are compared.
struct unit_bucket {
  uint8_t count;
  uint8_t index[6];
};
struct unit_bucket_table {
  unit_bucket buckets[128];
};
constexpr unit_bucket_table make_unit_buckets() {
  unit_bucket_table t{};
  for (int i = 0; i < int(sizeof number_units / sizeof number_units[0]); ++i) {
    unit_bucket& b = t.buckets[number_units[i].text[0]];
    b.index[b.count++] = uint8_t(i);
  }
  return t;
}
constexpr unit_bucket_table unit_buckets = make_unit_buckets();

// The length of the unit at `p` (0 for none), its token kind in `kind`.
int32_t match_unit(const char16_t* p, const char16_t* end, int& kind) {
  if (p >= end || *p >= 0x80) return 0;
  const unit_bucket& b = unit_buckets.buckets[*p];
  for (int i = 0; i < b.count; ++i) {
    const unit_entry& u = number_units[b.index[i]];
    const int32_t n = int32_t(u.text.size());
    if (end - p < n) continue;
    int32_t k = 1;
    while (k < n && p[k] == u.text[size_t(k)]) ++k;
    if (k == n) {
      kind = u.kind;
      return n;
    }
  }
  return 0;
}

// Skips the common body of names at `p`, eight code units at a time:
// lower-case ASCII letters, and with `word` also digits and "-". Stops at
// the first other code unit or where fewer than eight remain.
template <bool word>
[[gnu::always_inline]] inline const char16_t* skip_name_run(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  // A range test subtracts the range's start and saturates the distance
  // past the range's last member: exactly the members give zero.
  const __m128i a = _mm_set1_epi16(u'a');
  const __m128i last_letter = _mm_set1_epi16(25);
  const __m128i zero_digit = _mm_set1_epi16(u'0');
  const __m128i last_digit = _mm_set1_epi16(9);
  const __m128i minus = _mm_set1_epi16(u'-');
  const __m128i none = _mm_setzero_si128();
  while (end - p >= 8) {
    __m128i v;
    std::memcpy(&v, p, sizeof v);
    __m128i in = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, a), last_letter), none);
    if constexpr (word) {
      const __m128i digit = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, zero_digit), last_digit), none);
      in = _mm_or_si128(_mm_or_si128(in, digit), _mm_cmpeq_epi16(v, minus));
    }
    const uint32_t outside = ~uint32_t(_mm_movemask_epi8(in)) & 0xFFFFu;
    if (outside) return p + __builtin_ctz(outside) / 2;
    p += 8;
  }
#else
  (void)end;
#endif
  return p;
}

}  // namespace

css_scanner::css_scanner(const char16_t* text, int32_t length, tool::string source_url, int32_t first_line)
    : source_url_(std::move(source_url)),
      line_(first_line),
      end_(text),
      pos_(text),
      token_start_(text),
      token_line_(first_line) {
  // The text ends at its length or at an embedded NUL, whichever comes first.
  if (text && length > 0) {
    const char16_t* e = text;
    const char16_t* limit = text + length;
#if defined(__SSE2__)
    // Most texts hold no NUL: 32 units at a time.
    const __m128i zero = _mm_setzero_si128();
    while (limit - e >= 32) {
      __m128i v[4];
      std::memcpy(v, e, sizeof v);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v[0], zero), _mm_cmpeq_epi16(v[1], zero)),
                                       _mm_or_si128(_mm_cmpeq_epi16(v[2], zero), _mm_cmpeq_epi16(v[3], zero)));
      if (_mm_movemask_epi8(any)) break;
      e += 32;
    }
#else
    // Most texts hold no NUL: eight units at a time, a 16-bit lane of a
    // word being zero when its borrow reaches the lane's top bit.
    constexpr uint64_t ones = 0x0001000100010001ull;
    constexpr uint64_t tops = 0x8000800080008000ull;
    while (limit - e >= 8) {
      uint64_t a, b;
      std::memcpy(&a, e, sizeof a);
      std::memcpy(&b, e + 4, sizeof b);
      if (((a - ones) & ~a & tops) | ((b - ones) & ~b & tops)) break;
      e += 8;
    }
#endif
    while (e < limit && *e) ++e;
    end_ = e;
  }
}

void css_scanner::take_span() {
  if (!span_) return;
  text_.assign(span_, size_t(span_length_));
  span_ = nullptr;
}

void css_scanner::append_text(char16_t c) {
  take_span();
  text_.push_back(c);
}

void css_scanner::append_run(const char16_t* from) {
  if (pos_ <= from) return;
  if (!span_ && text_.empty()) {
    // Plain source text: the token points at it, nothing is copied.
    span_ = from;
    span_length_ = int32_t(pos_ - from);
    return;
  }
  take_span();
  text_.append(from, size_t(pos_ - from));
}

char16_t css_scanner::take() {
  if (pos_ >= end_) return 0;
  char16_t c = *pos_++;
  if (c == u'\n') ++line_;
  return c;
}

char16_t css_scanner::skip_space_run() {
  const char16_t* p = pos_;
  const char16_t* const end = end_;
  int32_t lines = 0;
  for (; p < end; ++p) {
    const char16_t c = *p;
    if (c < 0x80) {
      if (!(ascii_classes.bits[c] & class_white)) break;
      lines += c == u'\n';
    } else if (!tool::is_space(c)) {
      break;
    }
  }
  pos_ = p;
  line_ += lines;
  return p < end ? *p : char16_t(0);
}

tool::wchars css_scanner::scan_until(tool::wchars stops) {
  const char16_t* start = pos_;
  while (pos_ < end_) {
    char16_t c = *pos_;
    if (stops.index_of(c) >= 0) {
      tool::wchars before(start, pos_);
      take();
      return before;
    }
    take();
  }
  return tool::wchars();
}

bool css_scanner::starts_comment() const { return peek() == u'/' && (peek(1) == u'/' || peek(1) == u'*'); }

bool css_scanner::skip_comment() {
  const char16_t* p = pos_ + 2;
  const char16_t* const end = end_;
  int32_t lines = 0;
  bool closed = false;
  if (pos_[1] == u'/') {
    // To the line's end, its line feed included.
    for (; p < end; ++p)
      if (*p == u'\n') {
        ++lines;
        ++p;
        break;
      }
    closed = true;
  } else {
    for (; p < end; ++p) {
      if (*p == u'*' && p + 1 < end && p[1] == u'/') {
        p += 2;
        closed = true;
        break;
      }
      lines += *p == u'\n';
    }
  }
  pos_ = p;
  line_ += lines;
  return closed;  // unterminated: the rest of the text is gone
}

void css_scanner::skip_white_and_comments() {
  for (;;) {
    char16_t c = skip_space();
    if (c == u'/' && (peek(1) == u'/' || peek(1) == u'*')) {
      if (!skip_comment()) return;
    } else if (c == u'<' && peek(1) == u'!' && peek(2) == u'-' && peek(3) == u'-') {
      pos_ += 4;
    } else if (c == u'-' && peek(1) == u'-' && peek(2) == u'>') {
      pos_ += 3;
    } else {
      return;
    }
  }
}

css_scanner::escape_result css_scanner::read_escape(char16_t& out, bool in_string) {
  char16_t c = peek(1);
  if (c == 0) return escape_result::none;
  take();  // the backslash
  switch (c) {
    case u'n': take(); out = u'\n'; return escape_result::decoded;
    case u'r': take(); out = u'\r'; return escape_result::decoded;
    case u't': take(); out = u'\t'; return escape_result::decoded;
    default: break;
  }
  if (is_hex(c)) {
    if (!is_hex(peek(1))) {
      // One digit alone is not an escape: the digit is left unread, and a
      // string takes its value as the decoded code unit.
      out = char16_t(hex_value(c));
      return escape_result::single_hex_digit;
    }
    uint32_t v = 0;
    for (int i = 0; i < 6 && is_hex(peek()); ++i) v = (v << 4 | uint32_t(hex_value(take()))) & 0xFFFF;
    // One white space ends the digits and belongs to the escape: in
    // ".a\31 b" the space is no combinator. CR LF counts as one.
    const char16_t after = peek();
    if (after == u' ' || after == u'\t' || after == u'\n' || after == u'\f') {
      take();
    } else if (after == u'\r') {
      take();
      if (peek() == u'\n') take();
    }
    out = char16_t(v);
    return escape_result::decoded;
  }
  // A backslash, a quote or any other code unit stands for itself; an
  // escaped line feed inside a string is not counted, like the string's own.
  out = in_string ? *pos_++ : take();
  return escape_result::decoded;
}

bool css_scanner::read_name(name_form form) {
  static_assert(int(name_form::general_at) == 2 && int(name_form::declaration) == 3 && int(name_form::letters) == 5,
                "the name table follows the form order");
  clear_text();
  const uint8_t* kinds = name_chars.bits[int(form)];
  // Most names are ASCII without escapes: read in one pass as a span of
  // the source. Anything else is read again from its start by
  // read_escaped_name.
  const char16_t* const start = pos_;
  const char16_t* const text_end = end_;
  if (start < text_end && *start < 0x80 && (kinds[*start] & name_start)) {
    const char16_t* q = form != name_form::letters ? skip_name_run<true>(start + 1, text_end)
                                                   : skip_name_run<false>(start + 1, text_end);
    while (q < text_end && *q < 0x80 && (kinds[*q] & name_rest)) ++q;
    if (q == text_end || (*q < 0x80 && *q != u'\\')) {
      span_ = start;
      span_length_ = int32_t(q - start);
      pos_ = q;
      return true;
    }
  }
  return read_escaped_name(form);
}

bool css_scanner::read_escaped_name(name_form form) {
  const uint8_t* kinds = name_chars.bits[int(form)];
  const char16_t* const end = end_;
  const char16_t* p = pos_;
  // Plain characters are appended as one run; an escape flushes the run.
  const char16_t* run = p;
  uint8_t wanted = name_start;
  // Every form but letters takes digits and "-" after the start.
  const bool word = form != name_form::letters;
  for (;;) {
    // Name characters are never line feeds: the line counter stays.
    while (p < end) {
      if (wanted == name_rest) {
        p = word ? skip_name_run<true>(p, end) : skip_name_run<false>(p, end);
        if (p == end) break;
      }
      const char16_t c = *p;
      if (c < 0x80) {
        if (!(kinds[c] & wanted)) break;
      } else if (!tool::is_letter(c)) {  // every form takes letters beyond ASCII
        break;
      }
      ++p;
      wanted = name_rest;
    }
    if (p == end || *p != u'\\') break;
    pos_ = p;
    append_run(run);
    char16_t decoded;
    const bool ok = read_escape(decoded, false) == escape_result::decoded;
    p = run = pos_;
    if (!ok) break;
    append_text(decoded);
    wanted = name_rest;
  }
  pos_ = p;
  append_run(run);
  return form == name_form::plain || span_ || !text_.empty();
}

int css_scanner::read_string() {
  char16_t quote = take();
  clear_text();
  for (;;) {
    // A run up to the next quote, backslash or end; its line feeds are not
    // counted.
    const char16_t* const end = end_;
    const char16_t* p = pos_;
    const char16_t* run = p;
    while (p < end && *p != quote && *p != u'\\') ++p;
    pos_ = p;
    append_run(run);
    if (p == end) return T_ERROR;  // no closing quote
    if (*p == quote) {
      pos_ = p + 1;
      return T_STRING;
    }
    char16_t decoded;
    escape_result r = read_escape(decoded, true);
    if (r == escape_result::none) return T_ERROR;
    if (r == escape_result::single_hex_digit) ++pos_;
    append_text(decoded);
  }
}

int css_scanner::read_number() {
  // A number and its unit are one contiguous run without line feeds: the
  // token text is copied once at the end.
  clear_text();
  integer_known_ = false;
  const char16_t* const end = end_;
  const char16_t* const start = pos_;
  const char16_t* p = start;
  if (*p == u'*') {
    pos_ = p + 1;
    append_run(start);
    return T_DIMENSION;
  }
  const char16_t first = *p++;
  bool dot = first == u'.';
  bool digits = is_digit(first);
  bool exponent = false;
  // The integer is kept while it has at most nine digits: it fits an
  // int32_t and converts to float as the text would.
  constexpr int32_t max_integer_digits = 9;
  int32_t integer = digits ? first - u'0' : 0;
  int32_t integer_digits = digits ? 1 : 0;
  for (; p < end; ++p) {
    const char16_t c = *p;
    if (is_digit(c)) {
      digits = true;
      if (++integer_digits <= max_integer_digits) integer = integer * 10 + (c - u'0');
    } else if (c == u'.' && !dot && !exponent) {
      dot = true;
    } else if ((c == u'e' || c == u'E') && digits && !exponent && end - p >= 3 && (p[1] == u'+' || p[1] == u'-') &&
               is_digit(p[2])) {
      // The exponent needs its sign: "1e5" is the number 1 and the name e5.
      exponent = true;
      ++p;  // the sign; the loop steps over the "e"
    } else {
      break;  // a second "." ends the number without being taken
    }
  }
  pos_ = p;
  if (!digits) return T_ERROR;  // ".", or a sign alone
  int kind = dot || exponent ? T_REAL : T_INTEGER;
  if (kind == T_INTEGER && integer_digits <= max_integer_digits) {
    integer_known_ = true;
    integer_value_ = first == u'-' ? -integer : integer;
    integer_length_ = int32_t(p - start);
  }
  pos_ += match_unit(p, end, kind);
  append_run(start);
  return kind;
}

int css_scanner::read_color() {
  clear_text();
  const char16_t* const start = pos_;
  const char16_t* p = start + 1;  // after "#"
  while (p < end_ && is_hex(*p)) ++p;
  const int64_t count = p - start - 1;
  // The token runs on over every name character: "#00fg00" is one word,
  // and not a colour, rather than "#00f" and a name after it.
  const char16_t* const hex_end = p;
  while (p < end_ && (is_letter(*p) || is_digit(*p) || *p == u'-' || *p == u'_')) ++p;
  pos_ = p;
  append_run(start);
  return p == hex_end && count >= 3 && count <= 8 ? T_COLOR : T_ERROR;
}

bool css_scanner::read_raw_until_close(bool balanced) {
  clear_text();
  int depth = 0;
  const char16_t* const end = end_;
  const char16_t* const run = pos_;
  // Line feeds in raw arguments are not counted.
  for (const char16_t* p = run; p < end; ++p) {
    const char16_t c = *p;
    if (c == u')') {
      if (depth == 0) {
        pos_ = p;
        append_run(run);
        pos_ = p + 1;
        return true;
      }
      --depth;
    } else if (c == u'(' && balanced) {
      ++depth;
    }
  }
  pos_ = end;
  append_run(run);
  return false;
}

int css_scanner::read_function_argument() {
  // Function names compare case-sensitively; the token text holds the name.
  const tool::wchars name = token_text();
  auto is = [name](std::u16string_view s) { return name.equals(tool::wchars(s.data(), int32_t(s.size()))); };
  if (is(u"url")) {
    char16_t c = skip_space();
    if (c == u'"' || c == u'\'') {
      if (read_string() != T_STRING) return T_ERROR;
      if (skip_space() != u')') return T_ERROR;
      take();
      return T_URL;
    }
    return read_raw_until_close(true) ? T_URL : T_ERROR;
  }
  if (is(u"path")) return read_raw_until_close(true) ? T_PATH : T_ERROR;
  if (is(u"calc")) return read_raw_until_close(true) ? T_CALC : T_ERROR;
  if (is(u"selector")) return read_raw_until_close(false) ? T_SELECTOR_ARG : T_ERROR;
  if (is(u"library")) return read_raw_until_close(false) ? T_LIBRARY_ARG : T_ERROR;
  return T_FUNCTION;
}

// Each reader is called only from its wrapper, which keeps the token
// for a replay: forced inline, a token costs one call.
[[gnu::always_inline]] inline int css_scanner::read_selector_token(bool skip_white, bool letters_only) {
  for (;;) {
    if (skip_white) skip_white_and_comments();
    begin_token();
    char16_t c = peek();
    switch (c) {
      case 0:
        return T_END;
      case u'\t': case u'\f': case u' ': case u'\r': case u'\n':
        (void)skip_space();
        return T_SPACE;
      case u'"': case u'\'':
        return read_string();
      case u'#':
        ++pos_;
        read_name(name_form::plain);
        return T_HASH_NAME;
      case u'.':
        ++pos_;
        read_name(name_form::plain);
        return T_CLASS_NAME;
      case u'(': case u')': case u'+': case u',': case u'>': case u'[': case u']': case u'{': case u'}':
        ++pos_;
        return c;
      case u'$': case u'%': case u'*': case u'^': case u'|': case u'~': case u'=':
        ++pos_;
        if (peek() != u'=') return c;
        ++pos_;
        switch (c) {
          case u'~': return T_INCLUDES;
          case u'%': return T_MODULO_MATCH;
          case u'|': return T_DASH_MATCH;
          case u'^': return T_PREFIX_MATCH;
          case u'$': return T_SUFFIX_MATCH;
          case u'*': return T_SUBSTRING_MATCH;
          default: return T_EQUALS;
        }
      case u'-':
        if (peek(1) == u'-' && peek(2) == u'>') {
          pos_ += 3;
          continue;
        }
        ++pos_;
        return c;
      case u'/':
        if (starts_comment()) {
          if (!skip_comment()) return u'/';
          continue;
        }
        ++pos_;
        return c;
      case u'<':
        if (peek(1) == u'!' && peek(2) == u'-' && peek(3) == u'-') {
          pos_ += 4;
          continue;
        }
        ++pos_;
        return c;
      case u':': {
        ++pos_;
        int kind = T_PSEUDO;
        if (peek() == u':') {
          ++pos_;
          kind = T_PSEUDO_ELEMENT;
        }
        return read_name(name_form::general) ? kind : T_ERROR;
      }
      case u'@':
        ++pos_;
        return read_name(name_form::general) ? T_AT_NAME : int(u'@');
      default:
        break;
    }
    if (is_digit(c)) {
      const char16_t* start = pos_;
      while (is_digit(peek())) ++pos_;
      append_run(start);
      return T_INTEGER;
    }
    if (read_name(letters_only ? name_form::letters : name_form::general)) return T_NAME;
    if (pos_ == token_start_) take();
    return T_ERROR;
  }
}

int css_scanner::read_selector_token_kept(bool skip_white, bool letters_only) {
  const replay_reader reader = letters_only ? replay_reader::selector_letters : replay_reader::selector;
  int kind = read_selector_token(skip_white, letters_only);
  keep_for_replay(reader, kind);
  replay_skip_white_ = skip_white;
  return kind;
}

int css_scanner::selector_name_token() {
  begin_token();
  if (read_name(name_form::general_at)) return T_NAME;
  if (pos_ == token_start_) take();
  return T_ERROR;
}

[[gnu::always_inline]] inline int css_scanner::read_declaration_token() {
  for (;;) {
    char16_t c = skip_space();
    begin_token();
    switch (c) {
      case 0:
        return T_END;
      case u'(': case u')': case u',': case u':': case u';': case u'{': case u'}':
        ++pos_;
        return c;
      case u'/':
        if (starts_comment()) {
          if (!skip_comment()) return u'/';
          continue;
        }
        ++pos_;
        return c;
      case u'@':
        ++pos_;
        return read_name(name_form::declaration) ? T_AT_NAME : int(u'@');
      default:
        break;
    }
    if (!read_name(name_form::declaration)) {
      if (pos_ == token_start_) take();
      return T_ERROR;
    }
    const tool::wchars name = token_text();
    if (name.size() >= 2 && name[0] == u'-' && name[1] == u'-') {
      take_span();
      text_.erase(0, 2);
      return T_VARIABLE;
    }
    if ((name.size() == 3 || name.size() == 4) && peek() == u'(') {
      const bool is_var = name.equals(u"var");
      if (is_var || name.equals(u"attr")) {
        ++pos_;
        if (!read_name(name_form::declaration) || peek() != u')') return T_ERROR;
        ++pos_;
        return is_var ? T_VARIABLE : T_ATTRIBUTE;
      }
    }
    return T_NAME;
  }
}

int css_scanner::read_declaration_token_kept() {
  int kind = read_declaration_token();
  keep_for_replay(replay_reader::declaration, kind);
  return kind;
}

[[gnu::always_inline]] inline int css_scanner::read_value_token() {
  char16_t c = skip_space();
  // Every comment is white space, however many stand in a row.
  while (c == u'/' && (peek(1) == u'/' || peek(1) == u'*')) {
    if (!skip_comment()) {
      begin_token();
      return u'/';
    }
    c = skip_space();
  }
  begin_token();
  switch (c) {
    case 0:
      return T_END;
    case u'!':
      ++pos_;
      return read_name(name_form::general_dotted) && token_text().equals(u"important") ? T_IMPORTANT : T_ERROR;
    case u'"': case u'\'':
      return read_string();
    case u'#':
      return read_color();
    case u')': case u',': case u'/': case u';': case u'{': case u'}':
      ++pos_;
      return c;
    case u'(':
      ++pos_;
      return T_ERROR;
    case u'+': case u'.': case u'*':
      return read_number();
    case u'-':
      if (peek(1) != u'-' && !is_letter(peek(1))) return read_number();
      break;
    case u'@':
      ++pos_;
      return read_name(name_form::general) ? T_AT_NAME : int(u'@');
    case u'~':
      ++pos_;
      append_text(u'~');
      return T_NAME;
    default:
      if (is_digit(c)) return read_number();
      break;
  }
  if (!read_name(name_form::general_dotted)) {
    if (pos_ == token_start_) take();
    return T_ERROR;
  }
  if (peek() != u'(') return T_NAME;
  ++pos_;
  return read_function_argument();
}

int css_scanner::read_value_token_kept() {
  int kind = read_value_token();
  keep_for_replay(replay_reader::value, kind);
  return kind;
}

}  // namespace html
