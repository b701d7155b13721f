/*
 * Keeps logical fonts as GDI objects and resolves them to font faces for glyph lookup, coverage
 * and drawing. CreateFontIndirectW stores the LOGFONTW alone; the face is looked up when a device
 * context with the font selected is first asked for it, and is then cached in the font object. The
 * lookup goes through the fonts installed from memory, which sit in one process-wide list behind a
 * mutex, and then through the system collection. The glyph and coverage calls start from
 * face_of_dc, so they need a font selected into the context.
 */
#include "platform/gdiplus/gdi_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gdi_internal.h"

namespace {

class font_object : public platform::handle_object {
 public:
  static constexpr platform::object_kind kind_tag = platform::object_kind::font;
  font_object() : handle_object(kind_tag) {}
  LOGFONTW logfont{};
  tool::handle<dwrite::font_face> face;  // resolved on first use
};

// `lock` guards both the list and the counter. The counter starts at 1, so a handle made from it
// is not null.
struct memory_fonts {
  std::mutex lock;
  std::vector<std::pair<HANDLE, tool::handle<dwrite::font_collection>>> installed;
  uintptr_t next = 1;
};

// A function-local static is built on first use, which avoids depending on initialisation order
// between source files.
memory_fonts& memory() {
  static memory_fonts m;
  return m;
}

// Stops at 32 units, so a name that fills the array without a closing zero is still read within
// bounds.
std::u16string face_name(const LOGFONTW& f) {
  size_t n = 0;
  while (n < 32 && f.lfFaceName[n]) ++n;
  return std::u16string(f.lfFaceName, n);
}

dwrite::font* pick(dwrite::font_collection* c, const std::u16string& name, int weight, bool italic) {
  if (!c) return nullptr;
  const int32_t i = c->find_family_name(name);
  if (i < 0) return nullptr;
  // Weight 0 means no preference and is matched as 400, the regular weight.
  return c->family(uint32_t(i))->first_matching_font(weight ? weight : 400,
                                                     italic ? dwrite::font_style::italic : dwrite::font_style::normal);
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  auto f = std::make_shared<font_object>();
  f->logfont = *font;
  f->logfont.lfFaceName[31] = 0;
  return reinterpret_cast<HFONT>(platform::add_handle(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height, lf.lfWidth = width, lf.lfEscapement = escapement, lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic != 0), lf.lfUnderline = BYTE(underline != 0), lf.lfStrikeOut = BYTE(strike_out != 0);
  lf.lfCharSet = BYTE(charset), lf.lfOutPrecision = BYTE(out_precision), lf.lfClipPrecision = BYTE(clip_precision);
  lf.lfQuality = BYTE(quality), lf.lfPitchAndFamily = BYTE(pitch_and_family);
  // Stops at 31 units; the zeroed structure supplies the terminator. A null `face` leaves the name
  // empty.
  for (int i = 0; face && i < 31 && face[i]; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

int GetFontLogfont(HFONT font, LOGFONTW* out) {
  auto f = platform::find_as<font_object>(font);
  if (!f) return 0;
  if (out) *out = f->logfont;
  return int(sizeof(LOGFONTW));
}

// Tries the exact family name in the memory fonts, then in the system collection, then a fixed
// default family with the same weight and slant. The last resort is the first system family in
// regular style, so an unknown name still gives a face.
tool::handle<dwrite::font_face> face_of_logfont(const LOGFONTW& lf) {
  const std::u16string name = face_name(lf);
  dwrite::font* found = nullptr;
  {
    std::lock_guard guard(memory().lock);
    for (auto& [h, c] : memory().installed)
      if ((found = pick(c.ptr(), name, lf.lfWeight, lf.lfItalic != 0))) break;
  }
  dwrite::font_collection* system = dwrite::font_collection::system();
  if (!found) found = pick(system, name, lf.lfWeight, lf.lfItalic != 0);
  if (!found) found = pick(system, u"DejaVu Sans", lf.lfWeight, lf.lfItalic != 0);
  if (!found && system && system->family_count() > 0)
    found = system->family(0)->first_matching_font(400, dwrite::font_style::normal);
  return found ? tool::handle<dwrite::font_face>(found->face()) : nullptr;
}

tool::handle<dwrite::font_face> face_of_dc(HDC dc, float* em_size) {
  auto d = platform::find_as<platform::dc_object>(dc);
  if (!d) return nullptr;
  auto f = platform::find_as<font_object>(d->font);
  if (!f) return nullptr;
  // Cached for the life of the font object: fonts installed or removed later do not change a face
  // already resolved.
  if (!f->face) f->face = face_of_logfont(f->logfont);
  if (em_size) *em_size = float(std::abs(f->logfont.lfHeight));
  return f->face;
}

DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, uint16_t* out, DWORD flags) {
  tool::handle<dwrite::font_face> face = face_of_dc(dc);
  if (!face || count < 0 || (count > 0 && (!text || !out))) return GDI_ERROR;
  for (int i = 0; i < count; ++i) {
    const uint16_t g = face->glyph_index(text[i]);
    // Glyph 0 is the font's missing-glyph entry, so 0xFFFF lets the caller tell a gap from a real
    // index.
    out[i] = g == 0 && (flags & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : g;
  }
  return DWORD(count);
}

// Callers ask twice: with a null `out` for the size, then with a buffer of that size. The walk
// over the character map ends at glyph index 0 or at the first code above 0xFFFF, which a WCHAR
// cannot hold.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* out) {
  tool::handle<dwrite::font_face> face = face_of_dc(dc);
  if (!face || !face->ft_face()) return 0;
  std::vector<WCRANGE> ranges;
  DWORD total = 0;
  FT_Face ft = face->ft_face();
  FT_UInt index = 0;
  for (FT_ULong c = FT_Get_First_Char(ft, &index); index != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(ft, c, &index)) {
    ++total;
    // Codes arrive in ascending order, so a code directly after the last range extends it: 0x41,
    // 0x42, 0x43, 0x45 give {0x41, 3} and {0x45, 1}.
    if (!ranges.empty() && ranges.back().wcLow + ranges.back().cGlyphs == c && ranges.back().cGlyphs < 0xFFFF)
      ++ranges.back().cGlyphs;
    else
      ranges.push_back({WCHAR(c), 1});
  }
  // GLYPHSET already declares one range, so its size is the minimum; three ranges take 16 + 3 * 4
  // = 28 bytes.
  const DWORD size = DWORD(offsetof(GLYPHSET, ranges) + sizeof(WCRANGE) * std::max<size_t>(1, ranges.size()));
  if (!out) return size;
  out->cbThis = size;
  out->flAccel = 0;
  out->cGlyphsSupported = total;
  out->cRanges = DWORD(ranges.size());
  if (!ranges.empty()) std::memcpy(out->ranges, ranges.data(), sizeof(WCRANGE) * ranges.size());
  return size;
}

// A callback result of 0 stops the walk. The answer is the last callback result, or 1 when there
// was no family to report.
int EnumFontFamiliesExW(HDC, const LOGFONTW*, FONTENUMPROCW callback, LPARAM data, DWORD) {
  if (!callback) return 0;
  int last = 1;
  auto report = [&](const std::u16string& name) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    for (size_t i = 0; i < name.size() && i < 31; ++i) lf.lfFaceName[i] = name[i];
    last = callback(&lf, nullptr, TRUETYPE_FONTTYPE, data);
    return last != 0;
  };
  if (dwrite::font_collection* c = dwrite::font_collection::system())
    for (uint32_t i = 0; i < c->family_count(); ++i)
      if (!report(c->family(i)->name())) return last;
  return last;
}

HANDLE AddFontMemResourceEx(const void* bytes, DWORD size, void*, DWORD* count) {
  if (count) *count = 0;
  if (!bytes || size == 0) return nullptr;
  // Copies the bytes, so the caller may free its buffer after the call.
  auto data = std::make_shared<const std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes),
                                                           static_cast<const uint8_t*>(bytes) + size);
  tool::handle<dwrite::font_collection> c = dwrite::font_collection::from_memory(data);
  if (!c || c->family_count() == 0) return nullptr;
  DWORD faces = 0;
  for (uint32_t i = 0; i < c->family_count(); ++i) faces += DWORD(c->family(i)->fonts().size());
  // Taken after the font data is parsed, so the lock is held just for the handle and the list
  // entry.
  std::lock_guard guard(memory().lock);
  HANDLE h = reinterpret_cast<HANDLE>(memory().next++);
  memory().installed.emplace_back(h, c);
  if (count) *count = faces;
  return h;
}

// An unknown or already removed handle gives FALSE and leaves the list as it was.
BOOL RemoveFontMemResourceEx(HANDLE fonts) {
  std::lock_guard guard(memory().lock);
  auto& list = memory().installed;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == fonts; });
  if (it == list.end()) return FALSE;
  list.erase(it);
  return TRUE;
}
