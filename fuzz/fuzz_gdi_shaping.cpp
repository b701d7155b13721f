// Fuzz target of the alternative back-end's text path: a font file from
// memory installed for the process (as a web font is), selected by its
// family name into a memory device context, and a text itemised, broken,
// shaped and placed with it, its glyph indices and Unicode ranges read.
// The first two bytes give the length of the UTF-16 text that follows;
// the rest is the font.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d2d/dwrite.h"
#include "platform/gdi32.h"
#include "platform/gdiplus/gdi_fonts.h"
#include "platform/gdiplus/usp10.h"

namespace {

constexpr int max_items = 64;

void shape_items(HDC dc, const std::u16string& text) {
  if (text.empty()) return;
  std::vector<SCRIPT_ITEM> items(max_items + 1);
  int count = 0;
  if (ScriptItemize(text.data(), int(text.size()), max_items, nullptr, nullptr, items.data(), &count) != 0) return;
  SCRIPT_CACHE cache = nullptr;
  for (int i = 0; i < count; ++i) {
    const int start = items[size_t(i)].iCharPos, length = items[size_t(i) + 1].iCharPos - start;
    if (length <= 0) continue;
    SCRIPT_ANALYSIS a = items[size_t(i)].a;
    std::vector<SCRIPT_LOGATTR> attrs(static_cast<size_t>(length));
    (void)ScriptBreak(text.data() + start, length, &a, attrs.data());
    const int room = length * 3 / 2 + 16;
    std::vector<uint16_t> glyphs(static_cast<size_t>(room)), clusters(static_cast<size_t>(length));
    std::vector<SCRIPT_VISATTR> visual(static_cast<size_t>(room));
    int n = 0;
    if (ScriptShape(dc, &cache, text.data() + start, length, room, &a, glyphs.data(), clusters.data(), visual.data(),
                    &n) != 0)
      continue;
    std::vector<int> advances(size_t(n) + 1);
    std::vector<GOFFSET> offsets(size_t(n) + 1);
    ABC abc;
    (void)ScriptPlace(dc, &cache, glyphs.data(), n, visual.data(), &a, advances.data(), offsets.data(), &abc);
  }
  (void)ScriptFreeCache(&cache);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const size_t text_bytes = std::min<size_t>(size - 2, (size_t(data[0]) << 8 | data[1]) & ~size_t(1));
  std::u16string text(text_bytes / 2, u' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 + 2 * i] | data[3 + 2 * i] << 8);
  const uint8_t* font = data + 2 + text_bytes;
  const size_t font_size = size - 2 - text_bytes;
  DWORD faces = 0;
  HANDLE installed = AddFontMemResourceEx(font, DWORD(font_size), nullptr, &faces);
  if (!installed) return 0;
  // The family names as the font gives them; a logical font asks by name.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(font, font + font_size);
  tool::handle<dwrite::font_collection> c = dwrite::font_collection::from_memory(bytes);
  HDC dc = CreateCompatibleDC(nullptr);
  for (uint32_t f = 0; c && f < c->family_count() && f < 4; ++f) {
    const std::u16string name = c->family(f)->name();
    for (int weight : {400, 700}) {
      HFONT logical = CreateFontW(-16, 0, 0, 0, weight, weight > 400, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                                  name.c_str());
      HGDIOBJ old = SelectObject(dc, logical);
      std::vector<uint16_t> indices(text.size() + 1);
      (void)GetGlyphIndicesW(dc, text.data(), int(text.size()), indices.data(), GGI_MARK_NONEXISTING_GLYPHS);
      const DWORD need = GetFontUnicodeRanges(dc, nullptr);
      if (need >= sizeof(GLYPHSET)) {
        std::vector<uint8_t> ranges(need);
        (void)GetFontUnicodeRanges(dc, reinterpret_cast<GLYPHSET*>(ranges.data()));
      }
      shape_items(dc, text);
      SelectObject(dc, old);
      DeleteObject(logical);
    }
  }
  DeleteDC(dc);
  (void)RemoveFontMemResourceEx(installed);
  return 0;
}
