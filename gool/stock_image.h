#pragma once

#include <cstdint>

#include "gool/image.h"

namespace gool {

// A glyph drawn by code in the painted element's colours: arrows, chevrons,
// check marks, crosses, disks and blocks. Ids 0-19 are the filled glyphs,
// id + 100 their outlined ("hollow") forms. One shared image per id.
class stock_image : public image {
 public:
  static constexpr int32_t hollow = 100;

  // The shared glyph of a "stock:" name ("arrow-left", "circle", ...), made
  // on first request; null for an unknown name.
  static tool::handle<stock_image> by_name(tool::chars name);
  // The shared glyph of an id; null for an id outside the two ranges.
  static tool::handle<stock_image> by_id(int32_t id);

  int32_t glyph_id() const { return id_; }
  bool is_hollow() const { return id_ >= hollow; }
  // The glyph's name ("arrow-left-hollow").
  tool::chars name() const;

  bool is_valid() const override { return true; }
  bool has_alpha() const override { return true; }
  bool is_vector() const override { return true; }
  tool::handle<bitmap> rasterize(void* context, int width, int height) override;
  void draw_f(graphics* gfx, const rectf& destination, const rect& source, uint8_t opacity) override;
  void draw_expanded(graphics*, const rect&, const nine_grid&, const rect&) override {}
  // The glyph's size in dips converted to device pixels, truncated.
  size pixel_size() const override;
  tool::handle<image> mirrored() override;
  tool::chars class_name() const override { return tool::chars("stock_image"); }

 protected:
  explicit stock_image(int32_t id) : id_(id) {}
  ~stock_image() override = default;

 private:
  int32_t id_;
};

}  // namespace gool
