/*
 * Tells, for each UTF-16 unit, whether a line may end after it and at which bidi level it stands,
 * and finds the grapheme boundaries around a position. ICU does the general work; plain ASCII or
 * left-to-right text takes shorter ways past it, and simple rules stand in when ICU fails. The
 * break iterators live per thread and point at the text set last, so each query sets its text
 * first.
 */
#include "tool/text_breaks.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <string>

namespace tool {

namespace {

// One character iterator per thread, reset to each text: opening an
// iterator costs far more than a caret step.
struct char_breaker {
  UBreakIterator* it = nullptr;
  char_breaker() {
    UErrorCode status = U_ZERO_ERROR;
    it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) it = nullptr;
  }
  ~char_breaker() {
    if (it) ubrk_close(it);
  }
  char_breaker(const char_breaker&) = delete;
  char_breaker& operator=(const char_breaker&) = delete;

  // ICU keeps a pointer to the characters rather than copying them, so a set is good only while
  // the text lives. False sends the caller to its surrogate-pair fallback.
  bool set(wchars text) {
    if (!it) return false;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it, reinterpret_cast<const UChar*>(text.start), text.length, &status);
    return U_SUCCESS(status);
  }
};

char_breaker& breaker() {
  thread_local char_breaker b;
  return b;
}

// U+1F600 is stored as the lead 0xD83D and the trail 0xDE00; the grapheme fallbacks must not cut
// between such two.
bool is_lead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_trail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string locale_of(wchars language) {
  std::string tag;
  for (char16_t c : language) {
    if (c > 0x7F) return {};  // language tags are ASCII
    tag.push_back(c == '-' ? '_' : char(c));
  }
  return tag;
}

// The line iterator of the last language asked for, per thread: opening
// one loads its rules, which costs more than breaking a paragraph.
struct line_breaker {
  UBreakIterator* it = nullptr;
  std::string locale;
  ~line_breaker() {
    if (it) ubrk_close(it);
  }
  UBreakIterator* get(const std::string& for_locale, wchars text) {
    UErrorCode status = U_ZERO_ERROR;
    // After a failed open the null iterator makes the next call try again, even for the same
    // locale.
    if (!it || locale != for_locale) {
      if (it) ubrk_close(it);
      it = ubrk_open(UBRK_LINE, for_locale.c_str(), nullptr, 0, &status);
      locale = for_locale;
      if (U_FAILURE(status)) {
        it = nullptr;
        return nullptr;
      }
    }
    ubrk_setText(it, reinterpret_cast<const UChar*>(text.start), text.length, &status);
    return U_SUCCESS(status) ? it : nullptr;
  }
};

}  // namespace

void find_plain_line_breaks(wchars text, array<line_break>& out) {
  out.size(0);
  if (text.length <= 0 || !out.size(text.length)) return;
  const int32_t n = text.length;
  line_break* b = out.begin();
  for (int32_t i = 0; i < n; ++i) b[i] = plain_break_after(text, i) ? line_break::allowed : line_break::none;
}

// Only ASCII letters, digits, spaces and the separators . , : ; pass, and the separators just in
// simple surroundings: "one, two" is plain, while "3.14", "a ,b" and "(a)" are not. A line feed
// fails too, so text with required breaks goes to ICU. Empty text passes.
bool has_plain_line_breaks(wchars text) {
  const char16_t* c = text.start;
  const int32_t n = text.length;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t ch = c[i];
    const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (letter || (ch >= '0' && ch <= '9') || ch == ' ') continue;
    if (ch != '.' && ch != ',' && ch != ':' && ch != ';') return false;
    // Separators next to spaces or before digits break by context.
    if (i > 0 && c[i - 1] == ' ') return false;
    if (i + 1 < n && c[i + 1] >= '0' && c[i + 1] <= '9') return false;
  }
  return true;
}

void find_line_breaks(wchars text, wchars language, array<line_break>& out) {
  if (has_plain_line_breaks(text)) {
    find_plain_line_breaks(text, out);
    return;
  }
  out.size(0);
  if (text.length <= 0) return;
  if (!out.size(text.length)) return;
  for (auto& b : out) b = line_break::none;
  thread_local line_breaker breaker;
  UBreakIterator* it = breaker.get(locale_of(language), text);
  if (!it) {
    // Without ICU's rules: breaks after spaces, required after line feeds.
    for (int32_t i = 0; i < text.length; ++i) {
      const char16_t c = text.start[i];
      if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029)
        out[i] = line_break::required;
      else if (c == ' ' || c == '\t')
        out[i] = line_break::allowed;
    }
  } else {
    // A boundary b lies before unit b, so it is stored at b - 1: "(a) b" has boundaries 4 and 5,
    // which mark the space and the final letter. The rule status belongs to the boundary returned
    // last and must be read before the next step.
    for (int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) {
      if (b <= 0 || b > text.length) continue;
      out[b - 1] = ubrk_getRuleStatus(it) >= UBRK_LINE_HARD ? line_break::required : line_break::allowed;
    }
  }
  // The end of the text can end a line; a required break already there is kept.
  if (out[text.length - 1] == line_break::none) out[text.length - 1] = line_break::allowed;
}

void find_forced_line_breaks(wchars text, array<line_break>& out) {
  out.size(0);
  if (text.length <= 0 || !out.size(text.length)) return;
  const char16_t* c = text.start;
  const int32_t n = text.length;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t ch = c[i];
    // Of a CR LF pair only the LF is marked: the units a, CR, LF, b give none, none, required,
    // allowed. A lone CR is forced.
    const bool forced = ch == '\n' || ch == 0x0B || ch == 0x0C || ch == 0x85 || ch == 0x2028 || ch == 0x2029 ||
                        (ch == '\r' && (i + 1 >= n || c[i + 1] != '\n'));
    out[i] = forced ? line_break::required : line_break::none;
  }
  if (out[n - 1] == line_break::none) out[n - 1] = line_break::allowed;
}

int32_t next_grapheme_boundary(wchars text, int32_t pos) {
  if (pos >= text.length) return text.length;
  if (pos < 0) pos = 0;
  char_breaker& b = breaker();
  if (!b.set(text)) {
    // Without ICU only surrogate pairs are kept whole; a combining mark becomes a stop of its own.
    int32_t next = pos + 1;
    if (next < text.length && is_trail(text.start[next]) && is_lead(text.start[pos])) ++next;
    return next;
  }
  const int32_t next = ubrk_following(b.it, pos);
  return next == UBRK_DONE ? text.length : next;
}

int32_t prev_grapheme_boundary(wchars text, int32_t pos) {
  if (pos <= 0) return 0;
  if (pos > text.length) pos = text.length;
  char_breaker& b = breaker();
  if (!b.set(text)) {
    int32_t prev = pos - 1;
    if (prev > 0 && is_trail(text.start[prev]) && is_lead(text.start[prev - 1])) --prev;
    return prev;
  }
  const int32_t prev = ubrk_preceding(b.it, pos);
  return prev == UBRK_DONE ? 0 : prev;
}

bool is_grapheme_boundary(wchars text, int32_t pos) {
  if (pos <= 0 || pos >= text.length) return true;
  char_breaker& b = breaker();
  if (!b.set(text)) return !(is_trail(text.start[pos]) && is_lead(text.start[pos - 1]));
  return ubrk_isBoundary(b.it, pos) != 0;
}

void find_bidi_levels(wchars text, bool rtl, array<uint8_t>& out) {
  find_bidi_levels(text, rtl, slice<int32_t>(), out);
}

void find_bidi_levels(wchars text, bool rtl, slice<int32_t> paragraph_ends, array<uint8_t>& out) {
  out.size(0);
  if (text.length <= 0 || !out.size(text.length)) return;
  const uint8_t base = rtl ? 1 : 0;
  // Filled first, so a failure in ICU further down leaves every unit at the base level.
  for (auto& l : out) l = base;
  // Left-to-right text below U+0590 holds no right-to-left letter or
  // embedding control: every level stays 0.
  if (!rtl) {
    // Right-to-left text cannot take this way: at base level 1, even Latin letters and digits get
    // level 2.
    bool plain = true;
    for (int32_t i = 0; i < text.length && plain; ++i) plain = text.start[i] < 0x0590;
    if (plain) return;
  }
  // Paragraph ends stand as paragraph separators in a copy of the text.
  std::u16string separated;
  const char16_t* units = text.start;
  if (paragraph_ends.length > 0) {
    separated.assign(text.start, size_t(text.length));
    for (int32_t i = 0; i < paragraph_ends.length; ++i) {
      // One unit replaces one unit, so the levels still line up with the caller's text. Positions
      // outside the text are skipped.
      const int32_t at = paragraph_ends.start[i];
      if (at >= 0 && at < text.length) separated[size_t(at)] = 0x2029;
    }
    // ICU reads these units until ubidi_close, so the copy is declared outside this block.
    units = separated.data();
  }
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(text.length, 0, &status);
  if (U_FAILURE(status)) return;
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units), text.length, base, nullptr, &status);
  if (U_SUCCESS(status)) {
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
    if (U_SUCCESS(status) && levels) {
      // The levels belong to bidi and are gone after ubidi_close.
      for (int32_t i = 0; i < text.length; ++i) out[i] = levels[i];
    }
  }
  ubidi_close(bidi);
}

}  // namespace tool
