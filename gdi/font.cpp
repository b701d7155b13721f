#include "gdi/font.h"

#include <algorithm>
#include <cmath>

#include "gdi/application.h"

namespace gdi {

bool font::realize() {
  if (hfont_ && native_) return true;
  release_fonts();
  const tool::ustring family_name = resolve_family_list(family.chars());
  hfont_ = CreateFontW(-int(size + 0.5f), 0, 0, 0, weight, italic, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                       family_name.c_str());
  if (!hfont_) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, hfont_);
  LOGFONTW lf{};
  if (GetFontLogfont(hfont_, &lf)) (void)GdipCreateFontFromLogfontW(dc, &lf, &native_);
  else (void)GdipCreateFontFromDC(dc, &native_);
  if (native_) {
    uint16_t em = 0, cell_ascent = 0, line_spacing = 0;
    float twin_size = 0;
    (void)GdipGetFontSize(native_, &twin_size);
    if (GdipGetFontDesignMetrics(native_, &em, &cell_ascent, &line_spacing) == Ok && em > 0) {
      scale_ = twin_size / em;
      const int32_t line = int32_t(std::ceil(line_spacing * scale_));
      const int32_t a = int32_t(std::floor(cell_ascent * scale_));
      ascent = a;
      descent = line - a;
      x_height = line / 2;
    }
  }
  std::vector<range> found;
  if (const DWORD size_needed = GetFontUnicodeRanges(dc, nullptr); size_needed > 0) {
    std::vector<uint8_t> buffer(size_needed);
    auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
    if (GetFontUnicodeRanges(dc, set))
      for (DWORD i = 0; i < set->cRanges; ++i) found.push_back({set->ranges[i].wcLow, set->ranges[i].cGlyphs});
  }
  if (found.empty()) found.push_back({32, 94});
  set_ranges(std::move(found));
  SelectObject(dc, previous);
  DeleteDC(dc);
  return hfont_ && native_;
}

void font::release_fonts() {
  (void)GdipDeleteFont(native_);
  native_ = nullptr;
  if (hfont_) DeleteObject(hfont_);
  hfont_ = nullptr;
}

void font::set_ranges(std::vector<range> r) {
  std::sort(r.begin(), r.end(), [](const range& a, const range& b) { return a.first < b.first; });
  ranges_ = std::move(r);
}

bool font::has_glyph(uint32_t cp) const {
  if (cp > 0xFFFF) return false;
  const uint32_t low = cp & 0xFFFF;
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), low,
                             [](const range& r, uint32_t v) { return uint32_t(r.first) + r.count < v + 1; });
  return it != ranges_.end() && low >= it->first && low < uint32_t(it->first) + it->count;
}

uint16_t font::glyph_index(uint32_t cp) const {
  if (!hfont_ || cp > 0xFFFF) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, hfont_);
  const char16_t unit = char16_t(cp);
  uint16_t index = 0;
  (void)GetGlyphIndicesW(dc, &unit, 1, &index, 0xA);
  SelectObject(dc, previous);
  DeleteDC(dc);
  return index == 0xFFFF ? 0 : index;
}

bool font::get_glyph_metrics(uint16_t glyph, gool::glyph_metrics& out) const {
  if (!hfont_) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, hfont_);
  float em = 0;
  tool::handle<dwrite::font_face> face = face_of_dc(dc, &em);
  SelectObject(dc, previous);
  DeleteDC(dc);
  dwrite::glyph_metrics g;
  if (!face || !(em > 0) || !face->design_glyph_metrics(glyph, g)) return false;
  const float x = em / face->metrics().design_units_per_em;
  out.advance_width = std::round(g.advance_width * x);
  out.left_bearing = g.left_side_bearing * x;
  out.right_bearing = g.right_side_bearing * x;
  out.advance_height = g.advance_height * x;
  out.top_bearing = g.top_side_bearing * x;
  out.bottom_bearing = g.bottom_side_bearing * x;
  out.vertical_origin_y = g.vertical_origin_y * x;
  return true;
}

}  // namespace gdi
