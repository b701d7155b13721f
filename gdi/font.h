#pragma once
// A font of the alternative back-end: a GDI font with its drawing twin,
// its scale (twin size over the family's em height) and the UTF-16 ranges
// it covers. Realising it resolves the family list, makes both fonts and
// measures it; a font that cannot be realised stays in the pool unrealised.

#include <vector>

#include "gool/font.h"
#include "platform/gdiplus/gdi_fonts.h"
#include "platform/gdiplus/gdiplus.h"

namespace gdi {

class font : public gool::font {
 public:
  struct range {
    uint16_t first = 0;
    uint16_t count = 0;
  };

  explicit font(gool::font_description d) : gool::font(std::move(d)) {}
  font(const font& other) : gool::font(other) {}

  // True when both fonts exist afterwards.
  bool realize();
  // Drops both fonts (they are made again on the next realize).
  void release_fonts();
  HFONT hfont() const { return hfont_; }
  GpFont* native() const { return native_; }
  float scale() const { return scale_; }
  const std::vector<range>& ranges() const { return ranges_; }
  void set_ranges(std::vector<range> r);

  bool has_glyph(uint32_t code_point) const override;
  uint16_t glyph_index(uint32_t code_point) const override;
  // The glyph's design metrics at the GDI font's em size, the advance in
  // whole device units as the script analysis places it.
  bool get_glyph_metrics(uint16_t glyph, gool::glyph_metrics& out) const override;

 protected:
  ~font() override { release_fonts(); }

 private:
  HFONT hfont_ = nullptr;
  GpFont* native_ = nullptr;
  float scale_ = 1;
  std::vector<range> ranges_;
};

}  // namespace gdi
