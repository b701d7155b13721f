#pragma once
// A hit-test index over the children of a wide element: their border boxes
// in horizontal bands, so finding the child under a point scans one band
// instead of every child. Kept in the parent's layout record and rebuilt
// when the layout, the styles or the child list have changed since.

#include <cstdint>
#include <vector>

#include "gool/geom.h"
#include "tool/resource.h"

namespace html {

class element;
class layout_data;
class view;
class style;

// Whether `el` is a wrapper the layout made around a run of inline content:
// it is no child of its parent in the tree, only in the parent's flow.
bool is_layout_wrapper(const element& el);
// What stands for `child` among `parent`'s laid-out children: the child
// itself, or the layout's wrapper of `parent` that places it on its lines
// (the child's position is then in the wrapper's coordinates).
element* laid_out_in(const element& parent, element* child);

class child_hit_index : public tool::resource {
 public:
  // Parents with fewer element children scan them directly.
  static constexpr int32_t min_children = 32;

  // Whether the child's hit area is its border box alone (no transform,
  // outline, hit margins, generated boxes, positioned descendants or point
  // test of its script object); the box is then `out`, in the child's own
  // coordinates.
  static bool plain_box(const element& child, const style& s, const layout_data& ld, gool::rect& out);
  // The style's part of plain_box: no transform, outline, hit margins or
  // rounded corners.
  static bool plain_style(const style& s);
  // The element's and record's part, then the box.
  static bool plain_element_box(const element& child, const layout_data& ld, gool::rect& out);

  // The parent's current index, built anew when missing or stale; null
  // when the parent has too few children or no record of its own.
  static child_hit_index* current(view* v, element& parent);

  // The topmost child whose hit area holds `p` (the parent's content
  // coordinates) and its index among the parent's children; children whose
  // area is not a plain box are asked through `general_hit(child, p)`.
  // Null and -1 when no child is hit.
  template <typename General>
  element* find(gool::point p, int32_t& index_out, General general_hit) const;

  tool::chars class_name() const override { return tool::chars("child_hit_index"); }

 private:
  struct entry {
    gool::rect box;  // in the parent's content coordinates, edges inclusive
    int32_t index;   // among the parent's children
    // Held: a general test may run a script that removes children while
    // the index is searched.
    tool::handle<element> child;
  };
  struct stamp {
    const view* v = nullptr;
    int32_t children = -1;
    uint32_t geometry = 0;
    uint32_t tree = 0;
    bool operator==(const stamp&) const = default;
  };
  static stamp stamp_of(view* v, const element& parent);
  void build(view* v, element& parent);
  // The topmost plain entry of `list` (descending child order) holding `p`.
  const entry* first_hit(const int32_t* list, size_t count, gool::point p) const;

  stamp stamp_;
  std::vector<entry> entries_;
  // Entries per band, each band's in descending child order; `band_start_`
  // has one more element than there are bands.
  std::vector<int32_t> band_start_;
  std::vector<int32_t> band_items_;
  // Entries too tall for the bands, descending child order.
  std::vector<int32_t> tall_;
  // Children tested through the general test, descending child order.
  std::vector<entry> general_;
  int32_t band_top_ = 0, band_height_ = 1, band_count_ = 0;
};

template <typename General>
element* child_hit_index::find(gool::point p, int32_t& index_out, General general_hit) const {
  const entry* best = nullptr;
  if (band_count_ > 0 && p.y >= band_top_) {
    int64_t band = (int64_t(p.y) - band_top_) / band_height_;
    if (band < band_count_) {
      size_t from = size_t(band_start_[size_t(band)]), to = size_t(band_start_[size_t(band) + 1]);
      best = first_hit(band_items_.data() + from, to - from, p);
    }
  }
  if (const entry* tall = first_hit(tall_.data(), tall_.size(), p); tall && (!best || tall->index > best->index))
    best = tall;
  for (const entry& g : general_) {
    if (best && g.index < best->index) break;
    if (general_hit(g.child.ptr(), p)) {
      best = &g;
      break;
    }
  }
  index_out = best ? best->index : -1;
  return best ? best->child.ptr() : nullptr;
}

}  // namespace html
