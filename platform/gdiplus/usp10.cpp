#include "platform/gdiplus/usp10.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "platform/gdiplus/gdi_fonts.h"

namespace {

constexpr int32_t E_INVALID = USP_E_INVALIDARG, E_MEMORY = USP_E_OUTOFMEMORY;

// The face and size of one font, and its last shaping (logical order),
// which placing the same glyphs reads back.
struct shaping_cache {
  tool::handle<dwrite::font_face> face;
  float em = 0;
  std::vector<dwrite::shaped_glyph> last;
  bool last_rtl = false;
};

shaping_cache* cache_for(HDC dc, SCRIPT_CACHE* cache) {
  if (!cache) return nullptr;
  auto* c = static_cast<shaping_cache*>(*cache);
  if (c) return c;
  float em = 0;
  tool::handle<dwrite::font_face> face = face_of_dc(dc, &em);
  if (!face) return nullptr;
  c = new shaping_cache{face, em, {}, false};
  *cache = c;
  return c;
}

// Whether a line-break class is one of letters, digits, combining marks,
// spaces and infix separators (AL, HL, NU, CM, SP, IS): between these the
// line-break rules allow a break only after a space.
bool is_quiet_break_class(int32_t line_break) {
  switch (line_break) {
    case U_LB_ALPHABETIC:
    case U_LB_HEBREW_LETTER:
    case U_LB_NUMERIC:
    case U_LB_COMBINING_MARK:
    case U_LB_SPACE:
    case U_LB_INFIX_NUMERIC: return true;
    default: return false;
  }
}

// How a character takes part in the short form of the bidi rules: a strong
// letter, a neutral, white space, or none of these (numbers, marks,
// separators, controls, brackets: the full rules are needed).
enum class bidi_kind : uint16_t { left = 0, right = 1, neutral = 2, space = 3, other = 4 };

bidi_kind bidi_kind_of(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT: return bidi_kind::left;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC: return bidi_kind::right;
    case U_WHITE_SPACE_NEUTRAL: return bidi_kind::space;
    case U_OTHER_NEUTRAL:
    case U_COMMON_NUMBER_SEPARATOR:
    case U_EUROPEAN_NUMBER_SEPARATOR:
    case U_EUROPEAN_NUMBER_TERMINATOR:
      // Paired brackets resolve by their pair, not their neighbours.
      return u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE) == U_BPT_NONE ? bidi_kind::neutral
                                                                                     : bidi_kind::other;
    default: return bidi_kind::other;
  }
}

// The script, the line-break shortcut and the bidi kind of each code unit
// outside the surrogates, asked of ICU once per unit and kept for the
// process (itemising and breaking look every unit up). An entry is 0 until
// filled; then bit 15 is set, bits 0-7 hold the script, bit 8 the
// shortcut and bits 9-11 the bidi kind.
class unit_table {
 public:
  static constexpr uint16_t filled = 0x8000, quiet = 0x100;
  static bidi_kind kind(uint16_t entry) { return bidi_kind((entry >> 9) & 7); }
  uint16_t at(char16_t c) {
    std::atomic<uint16_t>& entry = entries_[c];
    uint16_t v = entry.load(std::memory_order_relaxed);
    if (v) return v;
    UErrorCode e = U_ZERO_ERROR;
    const UScriptCode s = uscript_getScript(c, &e);
    v = uint16_t(filled | (U_FAILURE(e) || s < 0 || s > 0xFF ? USCRIPT_COMMON : s) |
                 (is_quiet_break_class(u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) ? quiet : 0) |
                 uint16_t(bidi_kind_of(c)) << 9);
    entry.store(v, std::memory_order_relaxed);
    return v;
  }

 private:
  std::array<std::atomic<uint16_t>, 0x10000> entries_{};
};

unit_table& units() {
  static unit_table table;
  return table;
}

bool is_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

UScriptCode script_at(const WCHAR* text, int length, int& i) {
  const char16_t u = text[i];
  if (!is_surrogate(u)) return UScriptCode(units().at(u) & 0xFF);
  UChar32 c = u;
  if (u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
  UErrorCode e = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(c, &e);
  return U_FAILURE(e) ? USCRIPT_COMMON : s;
}

// Rounds half away from zero, as lround, without the library call.
int rounded(double v) { return int(v + (v < 0 ? -0.5 : 0.5)); }

// Levels of a paragraph at level `para` (0 or 1) made only of strong
// letters and neutrals (no numbers, marks, controls, embeddings or
// brackets). The bidi rules then reduce to: a run of neutrals takes the
// direction of the strong characters on both sides when they agree, else
// the paragraph's (N1, N2; the paragraph's direction stands outside the
// text); levels rise by the direction (I1, I2); white space at the end
// takes the paragraph's level (L1). False, with `levels` undefined, for
// any other text.
bool simple_bidi_levels(const WCHAR* text, int length, UBiDiLevel para, UBiDiLevel* levels) {
  unit_table& table = units();
  for (int i = 0; i < length; ++i) {
    if (is_surrogate(text[i])) return false;
    const bidi_kind k = unit_table::kind(table.at(text[i]));
    if (k == bidi_kind::other) return false;
    levels[i] = UBiDiLevel(k);
  }
  // Trailing white space, before neutrals lose their kind.
  int trailing = length;
  while (trailing > 0 && levels[trailing - 1] == UBiDiLevel(bidi_kind::space)) --trailing;
  const UBiDiLevel outside = para & 1;
  for (int i = 0; i < length;) {
    if (levels[i] <= 1) {
      ++i;
      continue;
    }
    int end = i;
    while (end < length && levels[end] > 1) ++end;
    const UBiDiLevel before = i > 0 ? levels[i - 1] : outside, after = end < length ? levels[end] : outside;
    std::fill(levels + i, levels + end, before == after ? before : outside);
    i = end;
  }
  for (int i = 0; i < length; ++i)
    levels[i] = i >= trailing ? para : UBiDiLevel((para & 1) == levels[i] ? para : para + 1);
  return true;
}

// Whether no line can break inside `text` other than after a space.
bool breaks_only_after_spaces(const WCHAR* text, int length) {
  unit_table& table = units();
  for (int i = 0; i < length; ++i)
    if (is_surrogate(text[i]) || !(table.at(text[i]) & unit_table::quiet)) return false;
  return true;
}

// ICU's short name of a script ("Latn"), kept per code once looked up.
const char* iso_tag(int script) {
  if (script <= USCRIPT_INHERITED || script >= USCRIPT_CODE_LIMIT) return "";
  static std::array<std::atomic<const char*>, USCRIPT_CODE_LIMIT> known{};
  const char* tag = known[size_t(script)].load(std::memory_order_relaxed);
  if (!tag) {
    tag = uscript_getShortName(UScriptCode(script));
    if (!tag) tag = "";
    known[size_t(script)].store(tag, std::memory_order_relaxed);
  }
  return tag;
}

}  // namespace

HRESULT_USP ScriptApplyDigitSubstitution(const void*, SCRIPT_CONTROL* control, SCRIPT_STATE* state) {
  return control && state ? 0 : E_INVALID;
}

HRESULT_USP ScriptItemize(const WCHAR* text, int length, int max_items, const SCRIPT_CONTROL*,
                          const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* count) {
  if (!text || length <= 0 || max_items < 2 || !items || !count) return E_INVALID;
  *count = 0;
  // Bidi levels of the paragraph. Below U+0590 no character is right to
  // left or an explicit embedding, so a left-to-right paragraph of such
  // text is all level 0; plain mixed text takes the short form of the rules.
  std::vector<UBiDiLevel> levels(static_cast<size_t>(length), 0);
  const UBiDiLevel para = state && (state->bidi_level() & 1) ? 1 : 0;
  const bool needs_bidi = para != 0 || std::any_of(text, text + length, [](WCHAR c) { return c >= 0x0590; });
  if (needs_bidi && !simple_bidi_levels(text, length, para, levels.data())) {
    UErrorCode e = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(length, 0, &e);
    if (U_SUCCESS(e)) ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text), length, para, nullptr, &e);
    const UBiDiLevel* found = U_SUCCESS(e) ? ubidi_getLevels(bidi, &e) : nullptr;
    if (found && U_SUCCESS(e)) std::copy(found, found + length, levels.begin());
    if (bidi) ubidi_close(bidi);
    if (U_FAILURE(e)) return E_MEMORY;
  }
  // Scripts: common and inherited characters (-1 here) join the script
  // before them at their level; at a change of level they join the one
  // after them, so a space between two items does not make one of its own.
  std::vector<int> scripts(static_cast<size_t>(length), -1);
  for (int i = 0; i < length; ++i) {
    const int start = i;
    const UScriptCode s = script_at(text, length, i);
    for (int k = start; k <= i; ++k) scripts[size_t(k)] = s > USCRIPT_INHERITED ? s : -1;
  }
  std::vector<int> next_real(static_cast<size_t>(length) + 1, -1);
  for (int i = length - 1; i >= 0; --i)
    next_real[size_t(i)] = scripts[size_t(i)] >= 0 ? scripts[size_t(i)] : next_real[size_t(i) + 1];
  for (int i = 0; i < length; ++i) {
    int& s = scripts[size_t(i)];
    if (s >= 0) continue;
    if (i > 0 && levels[size_t(i)] == levels[size_t(i - 1)]) s = scripts[size_t(i - 1)];
    else if (next_real[size_t(i)] >= 0) s = next_real[size_t(i)];
    else s = i > 0 ? scripts[size_t(i - 1)] : USCRIPT_COMMON;
  }
  int n = 0;
  for (int i = 0; i < length; ++i) {
    if (i > 0 && levels[size_t(i)] == levels[size_t(i - 1)] && scripts[size_t(i)] == scripts[size_t(i - 1)]) continue;
    if (n + 1 >= max_items) return E_MEMORY;
    SCRIPT_ITEM& it = items[n++];
    it.iCharPos = i;
    it.a.word = uint16_t((scripts[size_t(i)] & 0x3FF) | (levels[size_t(i)] & 1 ? 0x400 : 0));
    it.a.s.word = uint16_t(levels[size_t(i)] & 0x1F);
  }
  items[n] = SCRIPT_ITEM{length, {}};
  *count = n;
  return 0;
}

HRESULT_USP ScriptBreak(const WCHAR* text, int length, const SCRIPT_ANALYSIS*, SCRIPT_LOGATTR* out) {
  if (!text || length <= 0 || !out) return E_INVALID;
  for (int i = 0; i < length; ++i) {
    out[i] = SCRIPT_LOGATTR{};
    out[i].fCharStop = !(text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0);
    out[i].fWhiteSpace = text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                         text[i] == 0x3000 || (text[i] >= 0x2000 && text[i] <= 0x200A);
  }
  if (breaks_only_after_spaces(text, length)) return 0;
  // One line-break iterator per thread: opening one loads its rules.
  struct iterator_holder {
    UBreakIterator* it = nullptr;
    ~iterator_holder() {
      if (it) ubrk_close(it);
    }
  };
  static thread_local iterator_holder lines;
  UErrorCode e = U_ZERO_ERROR;
  if (!lines.it) lines.it = ubrk_open(UBRK_LINE, "", nullptr, 0, &e);
  if (U_FAILURE(e) || !lines.it) return E_MEMORY;
  ubrk_setText(lines.it, reinterpret_cast<const UChar*>(text), length, &e);
  if (U_FAILURE(e)) return E_MEMORY;
  for (int32_t b = ubrk_first(lines.it); b != UBRK_DONE && b < length; b = ubrk_next(lines.it))
    if (b > 0 && !out[b - 1].fWhiteSpace) out[b].fSoftBreak = 1;
  return 0;
}

HRESULT_USP ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* text, int length, int max_glyphs,
                        SCRIPT_ANALYSIS* analysis, uint16_t* glyphs, uint16_t* clusters, SCRIPT_VISATTR* visual,
                        int* glyph_count) {
  if (!text || length <= 0 || !analysis || !glyphs || !clusters || !glyph_count || max_glyphs < 0) return E_INVALID;
  *glyph_count = 0;
  shaping_cache* c = cache_for(dc, cache);
  if (!c) return E_INVALID;
  const bool rtl = analysis->s.bidi_level() & 1;
  std::vector<dwrite::shaped_glyph>& shaped = c->last;
  c->last_rtl = rtl;
  dwrite::shape_into(c->face.ptr(), c->em, text, uint32_t(length), iso_tag(analysis->script()), rtl, nullptr, {},
                     shaped);
  if (int(shaped.size()) > max_glyphs) {
    shaped.clear();
    return E_MEMORY;
  }
  // A script the face has no glyph of at all.
  const bool any = std::any_of(shaped.begin(), shaped.end(), [](const auto& g) { return g.index != 0; });
  if (!any && analysis->script() > USCRIPT_INHERITED && !(analysis->word & 0x8000) &&
      std::any_of(text, text + length, [](WCHAR u) { return u > 0x20 && !u_isspace(u); })) {
    shaped.clear();
    return USP_E_SCRIPT_NOT_IN_FONT;
  }
  const int n = int(shaped.size());
  // Visual order for right-to-left items.
  for (int i = 0; i < n; ++i) {
    glyphs[i] = shaped[size_t(rtl ? n - 1 - i : i)].index;
    if (visual) visual[i].word = 0;
  }
  // Each character maps to the first glyph (in logical order) of its cluster.
  int k = 0;
  uint16_t first = 0;
  for (int i = 0; i < length; ++i) {
    while (k < n && int(shaped[size_t(k)].cluster) <= i) {
      if (k == 0 || shaped[size_t(k)].cluster != shaped[size_t(k - 1)].cluster) first = uint16_t(k);
      ++k;
    }
    clusters[i] = uint16_t(rtl ? n - 1 - first : first);
  }
  *glyph_count = n;
  return 0;
}

HRESULT_USP ScriptPlace(HDC dc, SCRIPT_CACHE* cache, const uint16_t* glyphs, int count, const SCRIPT_VISATTR*,
                        SCRIPT_ANALYSIS* analysis, int* advances, GOFFSET* offsets, ABC* abc) {
  if (!glyphs || count < 0 || !analysis || !advances) return E_INVALID;
  shaping_cache* c = cache_for(dc, cache);
  if (!c) return E_INVALID;
  // The glyphs of the last shaping (in the visual order ScriptShape gave
  // them) take its placement; others their design advances.
  const std::vector<dwrite::shaped_glyph>& last = c->last;
  const int n = int(last.size());
  const bool rtl = c->last_rtl;
  bool same = n == count;
  for (int i = 0; same && i < count; ++i) same = last[size_t(rtl ? n - 1 - i : i)].index == glyphs[i];
  int total = 0;
  for (int i = 0; i < count; ++i) {
    if (same) {
      const dwrite::shaped_glyph& g = last[size_t(rtl ? n - 1 - i : i)];
      advances[i] = rounded(g.advance);
      if (offsets) offsets[i] = GOFFSET{LONG(rounded(g.offset.advance_offset)), LONG(rounded(g.offset.ascender_offset))};
    } else {
      advances[i] = rounded(c->face->design_advance(glyphs[i], c->em));
      if (offsets) offsets[i] = GOFFSET{};
    }
    total += advances[i];
  }
  if (abc) *abc = ABC{0, UINT(std::max(0, total)), 0};
  return 0;
}

HRESULT_USP ScriptFreeCache(SCRIPT_CACHE* cache) {
  if (!cache) return E_INVALID;
  delete static_cast<shaping_cache*>(*cache);
  *cache = nullptr;
  return 0;
}
