#pragma once

#include <cstdint>
#include <vector>

#include "gool/image.h"
#include "html/dom/style.h"
#include "tool/hash_table.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class document;

// The master style document, whose image maps serve every document; the
// style layer installs the finder.
using master_document_finder = document* (*)();
void set_master_document_finder(master_document_finder finder);
document* find_master_document();

// One picture (a sprite sheet, possibly at several resolutions) divided into
// a grid of named cells. Image operations answer for the source chosen for
// the screen's resolution.
class image_map : public gool::image {
 public:
  // A source meant for resolutions up to `threshold` pixels per inch.
  struct source {
    image_ref image;
    int32_t threshold = 0x7fffffff;
  };
  static constexpr int32_t unlimited_threshold = 0x7fffffff;

  // Columns and rows below 1 become 1.
  image_map(int32_t columns, int32_t rows);

  // Reads the cell items: arrays of [name], [name, index], [name, column,
  // row] or [name, column, row, column span, row span] (1-based numbers)
  // with a running index; then adds the whole-grid cell "". False (and no
  // cell added) when any item is malformed or leaves the grid.
  [[nodiscard]] bool define_cells(const tool::value& items);
  // Adds a source; 0 means no limit. Sources stay sorted by threshold.
  void add_source(const image_ref& image, int32_t threshold);

  // The grid rectangle {first column, first row, column after, row after}
  // of a cell; false when the map has no such cell.
  bool cell(const tool::ustring& name, gool::rect& out) const;
  int32_t columns() const { return columns_; }
  int32_t rows() const { return rows_; }
  const std::vector<source>& sources() const { return sources_; }

  // The source for a resolution: the first whose threshold reaches it,
  // else the last; null without sources.
  const source* source_for(int32_t ppi) const;
  // The chosen source's image for the screen's resolution, or null.
  gool::image* chosen_image() const;

  bool is_valid() const override;
  bool has_alpha() const override;
  tool::handle<gool::bitmap> rasterize(void* context, int width, int height) override;
  void draw_f(gool::graphics* gfx, const gool::rectf& destination, const gool::rect& source,
              uint8_t opacity) override;
  void draw(gool::graphics* gfx, const gool::rect& destination, const gool::rect& source, uint8_t opacity) override;
  void draw_expanded(gool::graphics* gfx, const gool::rect& destination, const gool::nine_grid& slices,
                     const gool::rect& source) override;
  bool single_color(const gool::rect& area, gool::argb& out) const override;
  gool::size pixel_size() const override;
  void drop_caches() override;
  bool is_bitmap() const override;
  tool::chars class_name() const override { return tool::chars("image_map"); }

 protected:
  ~image_map() override = default;

 private:
  std::vector<source> sources_;
  tool::hash_table<tool::ustring, gool::rect> cells_{32};
  int32_t columns_ = 1;
  int32_t rows_ = 1;
};

// One cell of an image map, optionally filtered, mirrored or transposed.
class image_map_fragment : public gool::image {
 public:
  enum transform_kind : int32_t { as_defined = 0, mirrored_x = 3, transposed_xy = 4 };

  image_map_fragment(image_map* map, tool::ustring cell, gool::image_filter* filter = nullptr,
                     int32_t transform = as_defined);

  image_map* map() const { return map_.ptr(); }
  const tool::ustring& cell_name() const { return cell_; }
  int32_t transform() const { return transform_; }
  // The cell's pixel rectangle in the chosen source; empty when the cell is
  // unknown or the source too small for the grid.
  gool::rect pixel_rect() const;

  bool is_valid() const override;
  bool has_alpha() const override { return map_->has_alpha(); }
  tool::handle<gool::bitmap> rasterize(void* context, int width, int height) override;
  void draw_f(gool::graphics* gfx, const gool::rectf& destination, const gool::rect& source,
              uint8_t opacity) override;
  void draw(gool::graphics* gfx, const gool::rect& destination, const gool::rect& source, uint8_t opacity) override;
  void draw_expanded(gool::graphics* gfx, const gool::rect& destination, const gool::nine_grid& slices,
                     const gool::rect& source) override;
  bool single_color(const gool::rect& area, gool::argb& out) const override;
  gool::size pixel_size() const override;
  void drop_caches() override { map_->drop_caches(); }
  bool is_bitmap() const override { return map_->is_bitmap(); }
  tool::handle<gool::image> filtered(gool::image_filter* chain) override;
  tool::handle<gool::image> mirrored() override;
  tool::handle<gool::image> transposed() override;
  tool::chars class_name() const override { return tool::chars("image_map_fragment"); }

 protected:
  ~image_map_fragment() override;

 private:
  // The chosen source as drawn: mirrored, transposed and filtered as asked.
  tool::handle<gool::image> source_image() const;

  tool::handle<image_map> map_;
  tool::ustring cell_;
  tool::handle<gool::image_filter> filter_;
  int32_t transform_ = as_defined;
};

}  // namespace html
