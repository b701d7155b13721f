#pragma once
// The font object both back-ends derive from: the description that names a
// face (family, weight, italic, size) and the metrics cached once the
// back-end has realised it. Glyph access belongs to the back-ends; the base
// answers "no glyph".

#include <cstdint>
#include <limits>

#include "tool/resource.h"
#include "tool/string.h"

namespace gool {

// A font request: family, size in pixels, weight (100-900) and style.
struct font_description {
  tool::ustring family;
  float size = 0;
  int32_t weight = 400;
  bool italic = false;
};

// The horizontal and vertical measures of one glyph, in pixels.
struct glyph_metrics {
  float advance_width = 0;
  float left_bearing = 0;
  float right_bearing = 0;
  float advance_height = 0;
  float top_bearing = 0;
  float bottom_bearing = 0;
  float vertical_origin_y = 0;
};

class font : public tool::resource {
 public:
  font() = default;
  explicit font(font_description d, bool is_system = false);
  // Takes the description of `other` (family, weight, italic, size, the
  // design-metrics flag and the extra word); the metrics are measured anew.
  font(const font& other);
  font& operator=(const font&) = delete;

  tool::ustring family;  // one name, or a comma / semicolon separated list
  int32_t weight = 400;
  bool italic = false;
  float size = 0;  // pixels
  // Glyph metrics in design units rather than grid-fitted (back-ends read it).
  int32_t design_metrics = 1;
  // Cached by the back-ends when they realise the font; 0 until then.
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t x_height = 0;
  // Cap height in pixels; +infinity until a back-end measures it.
  float cap_height = std::numeric_limits<float>::infinity();
  // A word the back-ends keep with the description.
  uint32_t extra = 0;

  font_description description() const { return {family, size, weight, italic}; }
  // True for the font made from the system description (the default font).
  bool is_system() const { return system_; }

  virtual tool::wchars family_name() const { return family.chars(); }
  // Combines the family text, weight, italic flag, size bits and the
  // design-metrics flag; fonts that are `equals` hash alike.
  virtual uint32_t hash() const;
  virtual bool has_glyph(uint32_t /*code_point*/) const { return false; }
  virtual uint16_t glyph_index(uint32_t /*code_point*/) const { return 0; }
  // False (and `out` untouched) when the back-end cannot measure the glyph.
  virtual bool get_glyph_metrics(uint16_t /*glyph*/, glyph_metrics& /*out*/) const { return false; }
  // The cached ascent, descent and x-height.
  virtual void metrics(int32_t& out_ascent, int32_t& out_descent, int32_t& out_x_height) const {
    out_ascent = ascent;
    out_descent = descent;
    out_x_height = x_height;
  }

  // Same family text (case-sensitive), weight, italic flag, size (a NaN
  // size equals nothing) and design-metrics flag.
  bool equals(const font& other) const;

  // The advance of the digit zero at the font's size, measured once through
  // the glyph slots; 0 when the font has no such glyph or cannot measure it.
  float ch_width();

 protected:
  ~font() override = default;

 private:
  bool system_ = false;
  float ch_width_ = std::numeric_limits<float>::infinity();
};

}  // namespace gool
