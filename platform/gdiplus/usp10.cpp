#include "platform/gdiplus/usp10.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdiplus/gdi_fonts.h"

namespace {

constexpr int32_t E_INVALID = USP_E_INVALIDARG, E_MEMORY = USP_E_OUTOFMEMORY;

// The face and size of one font, and the placement of its last shaping.
struct shaping_cache {
  tool::handle<dwrite::font_face> face;
  float em = 0;
  std::vector<uint16_t> last_glyphs;
  std::vector<float> last_advances;
  std::vector<GOFFSET> last_offsets;
};

shaping_cache* cache_for(HDC dc, SCRIPT_CACHE* cache) {
  if (!cache) return nullptr;
  auto* c = static_cast<shaping_cache*>(*cache);
  if (c) return c;
  float em = 0;
  tool::handle<dwrite::font_face> face = face_of_dc(dc, &em);
  if (!face) return nullptr;
  c = new shaping_cache{face, em, {}, {}, {}};
  *cache = c;
  return c;
}

UScriptCode script_at(const WCHAR* text, int length, int& i) {
  UChar32 c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
  UErrorCode e = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(c, &e);
  return U_FAILURE(e) ? USCRIPT_COMMON : s;
}

const char* iso_tag(int script) {
  const char* tag = uscript_getShortName(UScriptCode(script));
  return tag && script > USCRIPT_INHERITED ? tag : "";
}

}  // namespace

HRESULT_USP ScriptApplyDigitSubstitution(const void*, SCRIPT_CONTROL* control, SCRIPT_STATE* state) {
  return control && state ? 0 : E_INVALID;
}

HRESULT_USP ScriptItemize(const WCHAR* text, int length, int max_items, const SCRIPT_CONTROL*,
                          const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* count) {
  if (!text || length <= 0 || max_items < 2 || !items || !count) return E_INVALID;
  *count = 0;
  // Bidi levels of the paragraph.
  std::vector<UBiDiLevel> levels(static_cast<size_t>(length), 0);
  UErrorCode e = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(length, 0, &e);
  const UBiDiLevel para = state && (state->bidi_level() & 1) ? 1 : 0;
  if (U_SUCCESS(e)) ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text), length, para, nullptr, &e);
  for (int i = 0; U_SUCCESS(e) && i < length; ++i) levels[size_t(i)] = ubidi_getLevelAt(bidi, i);
  if (bidi) ubidi_close(bidi);
  if (U_FAILURE(e)) return E_MEMORY;
  // Scripts: common and inherited characters join the script around them.
  std::vector<int> scripts(static_cast<size_t>(length), USCRIPT_COMMON);
  int current = USCRIPT_COMMON;
  for (int i = 0; i < length; ++i) {
    const int start = i;
    const UScriptCode s = script_at(text, length, i);
    if (s > USCRIPT_INHERITED) current = s;
    for (int k = start; k <= i; ++k) scripts[size_t(k)] = s > USCRIPT_INHERITED ? s : -1;
  }
  // Leading common characters take the first real script.
  for (int i = 0; i < length; ++i)
    if (scripts[size_t(i)] < 0) scripts[size_t(i)] = current;
    else current = scripts[size_t(i)];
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
  std::vector<dwrite::shaped_glyph> shaped =
      dwrite::shape(c->face.ptr(), c->em, text, uint32_t(length), iso_tag(analysis->script()), rtl);
  if (int(shaped.size()) > max_glyphs) return E_MEMORY;
  // A script the face has no glyph of at all.
  bool any = false, shown = false;
  for (int i = 0; i < length; ++i) shown = shown || (text[i] > 0x20 && !u_isspace(text[i]));
  for (const auto& g : shaped) any = any || g.index != 0;
  if (shown && !any && analysis->script() > USCRIPT_INHERITED && !(analysis->word & 0x8000))
    return USP_E_SCRIPT_NOT_IN_FONT;
  const int n = int(shaped.size());
  // Visual order for right-to-left items.
  auto at = [&](int i) -> const dwrite::shaped_glyph& { return shaped[size_t(rtl ? n - 1 - i : i)]; };
  c->last_glyphs.assign(size_t(n), 0);
  c->last_advances.assign(size_t(n), 0);
  c->last_offsets.assign(size_t(n), GOFFSET{});
  for (int i = 0; i < n; ++i) {
    glyphs[i] = at(i).index;
    if (visual) visual[i].word = 0;
    c->last_glyphs[size_t(i)] = glyphs[i];
    c->last_advances[size_t(i)] = at(i).advance;
    c->last_offsets[size_t(i)] = {LONG(std::lround(at(i).offset.advance_offset)),
                                  LONG(std::lround(at(i).offset.ascender_offset))};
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
  const bool same = c->last_glyphs.size() == size_t(count) &&
                    std::equal(c->last_glyphs.begin(), c->last_glyphs.end(), glyphs);
  int total = 0;
  for (int i = 0; i < count; ++i) {
    const double a = same ? c->last_advances[size_t(i)] : c->face->design_advance(glyphs[i], c->em);
    advances[i] = int(std::lround(a));
    if (offsets) offsets[i] = same ? c->last_offsets[size_t(i)] : GOFFSET{};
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
