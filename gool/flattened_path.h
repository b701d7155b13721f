#pragma once

#include <vector>

#include "gool/path.h"

namespace gool {

// A path kept as polygons: curves and arcs are flattened into line segments
// as they are added, so bounds and hit tests need no back-end. Path images
// and SVG geometry use it where no graphics is at hand, and tests read its
// figures back.
class flattened_path : public path {
 public:
  // One figure: its points in order; a closed figure joins last to first.
  struct figure {
    std::vector<pointf> points;
    bool closed = false;
    bool filled = true;
  };

  flattened_path() = default;

  bool contains_point(pointf p) override;
  void reset() override;
  void seal() override { sealed_ = true; }
  void begin_figure(float x, float y, bool filled) override;
  void move_to(float x, float y, bool relative) override;
  void line_to(float x, float y, bool relative) override;
  void add_arc(pointf center, sizef radii, float start, float sweep) override;
  void quad_to(pointf end, pointf control, bool relative) override;
  void cubic_to(pointf end, pointf control1, pointf control2, bool relative) override;
  void set_even_odd(bool on) override { even_odd_ = on; }
  void close_figure() override;
  bool figure_closed() const override { return !open_; }
  rectf bounds() const override;
  pointf last_point() const override { return last_; }
  void set_last_point(pointf p) override { last_ = p; }

  const std::vector<figure>& figures() const { return figures_; }
  bool is_even_odd() const { return even_odd_; }
  bool is_sealed() const { return sealed_; }

  // Largest distance, in path units, between a curve and its segments.
  static constexpr float flatness = 0.1f;
  // Segments per curve piece at most: a huge curve must not take all memory.
  static constexpr int max_segments = 256;

 protected:
  ~flattened_path() override = default;

 private:
  figure& open_figure();
  void add_point(pointf p);

  std::vector<figure> figures_;
  pointf last_;
  bool open_ = false;
  bool even_odd_ = false;
  bool sealed_ = false;
};

}  // namespace gool
