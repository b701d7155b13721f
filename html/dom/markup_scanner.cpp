/*
 * Splits a stream of UTF-16 units into raw markup tokens, one for each get_token() call. state_
 * tells what the next call reads: text or the start of a tag, the inside of a tag head, or the
 * parenthesised name after "<(". Characters come through get(), which filters out the selection
 * markers, and one character can be given back with push_back(). A zero character stands for the
 * end of input. Token contents stay in value_ and the two name buffers until later scanning
 * overwrites them.
 */
#include "html/dom/markup_scanner.h"

#include <cstring>

#include "html/dom/istream.h"
#include "tool/char_ref.h"
#include "tool/utf8.h"

namespace html {

namespace {

bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char16_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(char16_t c) { return is_alpha(c) || is_digit(c); }
// '#' is included so that numeric references such as &#65; are collected like named ones.
bool is_reference_char(char16_t c) {
  return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == ':' || c == '#';
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char16_t lower16(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : c; }

// Only s is folded, so lower_text has to be in lower case already.
bool equals_lower(tool::chars s, const char* lower_text) {
  size_t n = std::strlen(lower_text);
  if (size_t(s.size()) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(s.start[i]) != lower_text[i]) return false;
  return true;
}

bool ends_with(const tool::array<char16_t>& buffer, const char16_t* text, int32_t n) {
  int32_t len = buffer.length();
  if (len < n) return false;
  const char16_t* p = buffer.begin() + len - n;
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != text[i]) return false;
  return true;
}

void append_ascii(tool::array<char16_t>& out, const char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out.push(char16_t(uint8_t(text[i])));
}

// Appends the UTF-8 form of one unit to a fixed narrow buffer, cutting at
// the limit.
void append_narrow(char* buffer, int32_t& length, char16_t c) {
  uint8_t bytes[4];
  int32_t n = tool::utf8_encode_units(bytes, &c, 1);
  // A unit whose bytes do not all fit is dropped whole, so the name never ends inside an encoded
  // unit: at length 254 a two-byte form is skipped, while a later one-byte character still fits.
  // The limit of 255 leaves the last byte of the buffer for the closing zero.
  if (length + n > markup_scanner::max_name_length) return;
  std::memcpy(buffer + length, bytes, size_t(n));
  length += n;
  buffer[length] = 0;
}

}  // namespace

void markup_scanner::reset() {
  pushed_ = 0;
  state_ = state::text;
  value_.size(0);
  start_seen_ = end_seen_ = false;
  start_offset_ = end_offset_ = no_marker;
}

// The common case (nothing pushed back, no token start pending, no marker)
// is inline: it runs once per character of the markup.
inline char16_t markup_scanner::get() {
  if (!pushed_ && !start_pending_) {
    const char16_t c = in_->get_char();
    if (c != start_marker_char && c != end_marker_char) return c;
    (c == start_marker_char ? start_seen_ : end_seen_) = true;
  }
  // A marker read above arrives here with its flag set and pushed_ still zero, so get_slow() goes
  // on to the next character.
  return get_slow();
}

char16_t markup_scanner::get_slow() {
  if (pushed_) {
    const char16_t c = std::exchange(pushed_, char16_t(0));
    if (start_pending_ && !is_space(c)) note_token_start(-1);
    return c;
  }
  for (;;) {
    char16_t c = in_->get_char();
    if (c == start_marker_char) {
      start_seen_ = true;
    } else if (c == end_marker_char) {
      end_seen_ = true;
    } else {
      if (start_pending_ && !is_space(c)) note_token_start(-1);
      return c;
    }
  }
}

// Must run before the current character is appended, so that the length is the index of the
// character after the marker: in "ab", U+0086, "c" the flag is set while fetching c and the offset
// becomes 2. A marker right before '<' is not noted here; its flag stays set for the tag that
// follows.
void markup_scanner::note_markers() {
  if (start_seen_) {
    start_offset_ = value_.length();
    start_seen_ = false;
  }
  if (end_seen_) {
    end_offset_ = value_.length();
    end_seen_ = false;
  }
}

void markup_scanner::note_token_start(int offset) {
  if (!start_pending_) return;
  // Cleared before the hook runs, so one token reports one start.
  start_pending_ = false;
  on_token_start(offset);
}

int markup_scanner::get_token() {
  // Attributes start after their white space: the first character that
  // get() hands out marks the start. Other tokens start where they are.
  start_pending_ = bool(on_token_start);
  if (state_ != state::attribute) note_token_start(pushed_ ? -1 : 0);
  const int code = scan_token();
  start_pending_ = false;
  if (on_token_end) on_token_end(pushed_ ? -1 : 0);
  return code;
}

int markup_scanner::scan_token() {
  if (state_ == state::attribute) return scan_attribute();
  if (state_ == state::paren_name) {
    // scan_tag() has already reported the tag start for "<(" and consumed the parenthesis. This
    // call delivers the name, and the state moves on first so that the next call reads the rest of
    // the tag head.
    state_ = state::attribute;
    return scan_parenthesised("name") ? TT_ATTRIBUTE : TT_ERROR;
  }
  char16_t c = get();
  if (!c) return TT_EOF;
  if (c == '<') return scan_tag();
  // The first character goes back so that scan_text() handles the whole text in one loop. A marker
  // flag set while fetching it survives, which gives a leading marker the offset 0.
  push_back(c);
  return scan_text();
}

int markup_scanner::scan_text() {
  value_.size(0);
  bool space_run = false;
  for (;;) {
    char16_t c = get();
    if (!c) break;
    if (c == '<') {
      push_back(c);
      break;
    }
    if (word_mode) {
      // The first character decides the kind of the run, and the first one of the other kind ends
      // it: "a b" becomes a word, a space and a word. The test sees the raw '&', so a reference
      // that decodes to a space stays part of its word.
      if (value_.is_empty()) {
        space_run = is_space(c);
      } else if (is_space(c) != space_run) {
        push_back(c);
        break;
      }
    }
    note_markers();
    if (c == '&')
      scan_reference(value_);
    else
      value_.push(c);
  }
  if (word_mode) return space_run ? TT_SPACE : TT_WORD;
  return TT_TEXT;
}

// Called with the '&' already consumed. The built-in tables are asked first, then the resolver; a
// name neither knows is written back as text.
void markup_scanner::scan_reference(tool::array<char16_t>& out) {
  char16_t name[max_reference_length + 1];
  int32_t n = 0;
  bool semicolon = false;
  for (;;) {
    char16_t c = get();
    if (c == ';') {
      semicolon = true;
      break;
    }
    if (c && is_reference_char(c)) {
      name[n++] = c;
      if (n == max_reference_length) break;
      continue;
    }
    // Not a reference: the text stays as written. The character that ended
    // the name is given back, so a closing quote or a '<' keeps its role;
    // a reference cut off by the end of input stays as text too.
    out.push('&');
    out.append(name, n);
    if (c) push_back(c);
    return;
  }
  uint32_t cp = tool::html_char_ref(name, size_t(n));
  if (cp) {
    char16_t units[2];
    int k = tool::utf16_encode(cp, units);
    out.append(units, k);
    return;
  }
  if (resolver) {
    tool::string narrow = tool::to_utf8(name, n);
    tool::ustring text;
    if (resolver(narrow.chars(), text)) {
      out.append(text.chars());
      return;
    }
  }
  out.push('&');
  out.append(name, n);
  // The semicolon is restored only if it was read. A name stopped at 511 characters has not met
  // one, and what follows it is read as ordinary content.
  if (semicolon) out.push(';');
}

int markup_scanner::scan_tag() {
  char16_t c = get();
  if (c == '?') return scan_until(u"?>", TT_PI);
  if (c == '(') {
    // "<(x)" is a short form of an output tag whose name attribute is x. The 7 bytes copied
    // include the closing zero.
    std::memcpy(tag_name_, "output", 7);
    tag_length_ = 6;
    state_ = state::paren_name;
    return TT_TAG_START;
  }
  if (c == '/') return scan_end_tag();
  if (!is_alpha(c) && c != '!') {
    // A '<' that opens no tag is a text token of its own: "a < b" gives "a ", "<" and " b".
    value_.size(0);
    value_.push('<');
    if (c) push_back(c);
    return TT_TEXT;
  }
  bool bang = c == '!';
  tag_length_ = 0;
  for (;;) {
    if (tag_length_ < max_name_length) tag_name_[tag_length_++] = char(c);
    tag_name_[tag_length_] = 0;
    // Tested after each added character, because these forms end their name without a delimiter:
    // in "<!--x" the comment starts as soon as "!--" is complete. Without a sink, "!entity" is
    // read on as an ordinary tag name.
    if (bang) {
      tool::chars name = tag_name();
      if (name.equals(tool::chars("!--"))) return scan_until(u"-->", TT_COMMENT);
      if (name.equals(tool::chars("![CDATA["))) return scan_until(u"]]>", TT_CDATA);
      if (equals_lower(name, "!doctype")) return scan_until(u">", TT_DOCTYPE);
      if (sink && equals_lower(name, "!entity")) return scan_entity_declaration();
    }
    c = get();
    if (!c) return TT_ERROR;
    if (is_space(c) || c == '/' || c == '>') {
      push_back(c);
      break;
    }
    bool allowed = is_alnum(c) || c == '-' || c == ':' || c == '_' || (bang && c == '[');
    // Other characters end the name and are read again as attributes, so "<p.note>" is the tag p
    // with the class shorthand "note".
    if (!allowed) {
      push_back(c);
      break;
    }
  }
  state_ = state::attribute;
  return TT_TAG_START;
}

int markup_scanner::scan_end_tag() {
  tag_length_ = 0;
  tag_name_[0] = 0;
  char16_t c = get();
  // The characters of start-tag names, so that every element name the
  // scanner can create can also be closed ("<!x>...</!x>").
  bool bang = c == '!';
  while (c && (is_alnum(c) || c == '-' || c == ':' || c == '_' || c == '.' || (c == '!' && tag_length_ == 0) ||
               (bang && c == '['))) {
    if (tag_length_ < max_name_length) tag_name_[tag_length_++] = char(c);
    tag_name_[tag_length_] = 0;
    c = get();
  }
  if (c == '>' && tag_length_ > 0) return TT_TAG_END;
  if (c) push_back(c);
  return TT_ERROR;
}

int markup_scanner::scan_until(const char16_t* terminator, int token) {
  int32_t n = int32_t(std::char_traits<char16_t>::length(terminator));
  value_.size(0);
  for (;;) {
    char16_t c = get();
    if (!c) return token;  // unterminated: what was read is kept
    value_.push(c);
    // The last unit is compared first, which spares the full comparison for most characters.
    // value_ starts empty after the opening, so characters of the opening cannot count towards the
    // terminator.
    if (c == terminator[n - 1] && ends_with(value_, terminator, n)) {
      value_.size(value_.length() - n);
      return token;
    }
  }
}

int markup_scanner::scan_entity_declaration() {
  tool::string name;
  tool::array<char16_t> text;
  // A malformed declaration becomes a text token built from what was gathered so far, and the
  // character that broke it is read again.
  auto fail = [&](char16_t c) {
    value_.size(0);
    append_ascii(value_, "<!ENTITY ", 9);
    append_ascii(value_, name.c_str(), name.length());
    value_.append(text.as_slice());
    if (c) push_back(c);
    return int(TT_TEXT);
  };
  char16_t c = get();
  if (!is_space(c)) return fail(c);
  while (is_space(c)) c = get();
  while (c && (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == ':')) {
    if (name.length() < max_name_length) name.append(char(c));
    c = get();
  }
  if (name.is_empty() || !is_space(c)) return fail(c);
  while (is_space(c)) c = get();
  if (c != '"' && c != '\'') return fail(c);
  char16_t quote = c;
  for (;;) {
    c = get();
    if (!c) return fail(c);
    if (c == quote) break;
    // References are decoded at the declaration, so the sink receives the replacement text already
    // expanded.
    if (c == '&')
      scan_reference(text);
    else
      text.push(c);
  }
  c = get();
  while (is_space(c)) c = get();
  if (c != '>') return fail(c);
  // Both slices point into locals of this call, so they are valid only while the sink runs.
  sink(name.chars(), text.as_slice());
  return TT_ENTITY_DECL;
}

// There is no length check: the name and its zero must fit the 256-byte buffer. The callers pass
// short literals.
void markup_scanner::set_attribute_name(const char* name) {
  attribute_length_ = int32_t(std::strlen(name));
  std::memcpy(attribute_name_, name, size_t(attribute_length_) + 1);
}

bool markup_scanner::scan_shorthand(const char* name) {
  set_attribute_name(name);
  value_.size(0);
  for (;;) {
    char16_t c = get();
    if (!c) break;
    // The characters that open another shorthand end this one, so "#main.wide|text" gives an id, a
    // class and a type. The character is given back for the next scan_attribute() call.
    if (is_space(c) || c == '!' || c == '#' || c == '(' || c == '.' || c == '/' || c == '>' || c == '|') {
      push_back(c);
      break;
    }
    if (c == '&')
      scan_reference(value_);
    else
      value_.push(c);
  }
  // An overlong value has been consumed in full by now; false makes the caller report an error
  // token in its place.
  return value_.length() <= max_shorthand_length;
}

bool markup_scanner::scan_parenthesised(const char* name) {
  set_attribute_name(name);
  value_.size(0);
  int32_t depth = 0;
  for (;;) {
    char16_t c = get();
    if (!c) return false;
    if (c == '(') ++depth;
    // The caller has consumed the opening parenthesis, so the closing one is met at depth 0. In
    // "(a(b)c)" the first ')' lowers the depth from 1 to 0 and is kept, the second ends the value
    // "a(b)c".
    if (c == ')' && depth-- == 0) break;
    if (c == '&')
      scan_reference(value_);
    else
      value_.push(c);
  }
  return value_.length() <= max_shorthand_length;
}

int markup_scanner::scan_attribute() {
  char16_t c = get();
  while (is_space(c)) c = get();
  switch (c) {
    case 0:
      return TT_EOF;
    case '>':
      state_ = state::text;
      return TT_TAG_HEAD_END;
    case '/': {
      char16_t next = get();
      if (next == '>') {
        state_ = state::text;
        return TT_EMPTY_TAG_END;
      }
      if (next) push_back(next);
      return TT_ERROR;
    }
    case '#':
      return scan_shorthand("id") ? TT_ATTRIBUTE : TT_ERROR;
    case '.':
      return scan_shorthand("class") ? TT_ATTRIBUTE : TT_ERROR;
    case '!':
    case '|':
      return scan_shorthand("type") ? TT_ATTRIBUTE : TT_ERROR;
    case '(':
      return scan_parenthesised("name") ? TT_ATTRIBUTE : TT_ERROR;
    case '<':
    case '=':
      return TT_ERROR;  // a stray '=' would start a name no tag can write back
    default:
      break;
  }
  attribute_length_ = 0;
  attribute_name_[0] = 0;
  // Emptied up front, so an attribute written without '=' is reported with an empty value.
  value_.size(0);
  for (;;) {
    append_narrow(attribute_name_, attribute_length_, c);
    c = get();
    if (!c || c == '<') return TT_ERROR;
    if (c == '=') break;
    if (is_space(c)) {
      while (is_space(c)) c = get();
      if (c == '=') break;
      // Blanks before '=' are allowed, so "a = 1" equals "a=1". Without a '=' this character
      // belongs to the next attribute.
      if (c) push_back(c);
      return TT_ATTRIBUTE;
    }
    if (c == '/' || c == '>' || c == '!' || c == '#' || c == '(' || c == '.') {
      push_back(c);
      return TT_ATTRIBUTE;
    }
  }
  return scan_value();
}

int markup_scanner::scan_value() {
  value_.size(0);
  char16_t c = get();
  while (is_space(c)) c = get();
  if (!c) return TT_ERROR;
  if (c == '"' || c == '\'') {
    char16_t quote = c;
    for (;;) {
      c = get();
      if (!c) return TT_ERROR;
      // Only the quote that opened the value closes it, so '>' and the other quote are kept as
      // content.
      if (c == quote) return TT_ATTRIBUTE;
      if (c == '&')
        scan_reference(value_);
      else
        value_.push(c);
    }
  }
  if (c == '>') {
    push_back(c);
    return TT_ATTRIBUTE;
  }
  // The first character is taken without the end test, so a=/x gives "/x", while a=x/y stops at
  // "x"; a value with a later slash needs quotes.
  for (;;) {
    if (c == '&')
      scan_reference(value_);
    else
      value_.push(c);
    c = get();
    if (!c) return TT_ERROR;
    if (is_space(c) || c == '/' || c == '>') {
      push_back(c);
      return TT_ATTRIBUTE;
    }
  }
}

// The tag head must have been read to its '>'. References are not decoded here, and the end tag is
// consumed together with the content.
bool markup_scanner::read_raw_text(tool::chars tag_name) {
  value_.size(0);
  int32_t n = tag_name.size();
  bool in_cdata = false;
  for (;;) {
    char16_t c = get();
    if (!c) {
      value_.size(0);
      return false;
    }
    value_.push(c);
    int32_t len = value_.length();
    if (in_cdata) {
      // Inside a CDATA section end tags are plain content; the section's own delimiters are cut
      // out of the value and its text is kept.
      if (c == '>' && ends_with(value_, u"]]>", 3)) {
        value_.size(len - 3);
        in_cdata = false;
      }
      continue;
    }
    if (c == '[' && ends_with(value_, u"<![CDATA[", 9)) {
      value_.size(len - 9);
      in_cdata = true;
      continue;
    }
    if (c != '>' || len < n + 3) continue;
    // An end tag takes n + 3 units: "</", the name and ">". For "x</style>" the length is 9 and n
    // is 5, so p points at index 1, and cutting there leaves "x".
    const char16_t* p = value_.begin() + len - n - 3;
    if (p[0] != '<' || p[1] != '/') continue;
    bool same = true;
    for (int32_t i = 0; i < n && same; ++i) same = lower16(p[2 + i]) == char16_t(uint8_t(lower(tag_name.start[i])));
    if (same) {
      value_.size(len - n - 3);
      return true;
    }
  }
}

}  // namespace html
