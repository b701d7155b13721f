#pragma once
// A font of the 2-D back-end: the engine's font description bound to one
// face of the font stand-in, answering glyph and metric questions.

#include "gool/font.h"
#include "platform/d2d/dwrite.h"

namespace d2d {

class font : public gool::font {
 public:
  explicit font(gool::font_description d) : gool::font(std::move(d)) {}
  font(const font& other) : gool::font(other), dwrite_font_(other.dwrite_font_) {}

  // Binds the face and caches the metrics: ascent truncated, descent the
  // rounded line extent less that ascent, x-height rounded.
  void set_dwrite_font(dwrite::font* f);
  dwrite::font* dwrite_font() const { return dwrite_font_.ptr(); }
  // The face, opened on first use; null for an unbound font.
  dwrite::font_face* font_face() const { return dwrite_font_ ? dwrite_font_->face() : nullptr; }

  bool has_glyph(uint32_t code_point) const override;
  uint16_t glyph_index(uint32_t code_point) const override;
  bool get_glyph_metrics(uint16_t glyph, gool::glyph_metrics& out) const override;
  void metrics(int32_t& out_ascent, int32_t& out_descent, int32_t& out_x_height) const override;

 protected:
  ~font() override = default;

 private:
  tool::handle<dwrite::font> dwrite_font_;
};

}  // namespace d2d
