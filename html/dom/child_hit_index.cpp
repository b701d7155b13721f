#include "html/dom/child_hit_index.h"

#include <algorithm>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_script_hooks.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"

namespace html {

namespace {

// An entry spanning more bands than this is scanned on every query instead.
constexpr int64_t max_bands_per_entry = 4;
// Bands per indexed entry at most, so a sparse page does not make an index
// far larger than its children.
constexpr int64_t max_bands_per_child = 4;

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

bool is_layout_wrapper(const element& el) {
  // The layout's wrappers carry no index among their parent's children.
  return el.tag == TAG_TEXT && (el.flags & EF_MANAGED_CHILDREN) && el.node_index() < 0;
}

element* laid_out_in(const element& parent, element* child) {
  element* up = child->layout_parent();
  if (up && up != &parent && is_layout_wrapper(*up) && up->layout_parent() == &parent) return up;
  return child;
}

bool child_hit_index::plain_style(const style& s) {
  if (s.transform) return false;
  if (is_set(s.box.outline_style) && s.box.outline_style != style_inherit && s.box.outline_style != border_style_none)
    return false;
  for (const length_spec& m : s.box.hit_margin)
    if (m.is_set()) return false;
  // Rounded corners cut the box.
  for (const length_spec& r : s.box.border_radius)
    if (r.is_set() && r.value != 0) return false;
  return true;
}

bool child_hit_index::plain_box(const element& child, const style& s, const layout_data& ld, gool::rect& out) {
  return plain_style(s) && plain_element_box(child, ld, out);
}

bool child_hit_index::plain_element_box(const element& child, const layout_data& ld, gool::rect& out) {
  // A script object that tests points itself decides inside the box.
  if (child.content || ld.positioned.length() || (child.flags2 & EF2_POINT_TEST)) return false;
  out = gool::rect(clamp32(-(int64_t(ld.padding_outside[0]) + ld.border[0])),
                   clamp32(-(int64_t(ld.padding_outside[1]) + ld.border[1])),
                   clamp32(int64_t(ld.content_width) + ld.padding_outside[2] + ld.border[2]),
                   clamp32(int64_t(ld.content_height) + ld.padding_outside[3] + ld.border[3]));
  return true;
}

child_hit_index::stamp child_hit_index::stamp_of(view* v, const element& parent) {
  return stamp{v, parent.children.length(), layout_data::geometry_generation(), document::tree_generation()};
}

child_hit_index* child_hit_index::current(view* v, element& parent) {
  layout_data* ld = parent.layout_record();
  if (ld == layout_data::empty_instance() || parent.children.length() < min_children) return nullptr;
  auto* index = static_cast<child_hit_index*>(ld->hit_index.ptr());
  if (index && index->stamp_ == stamp_of(v, parent)) return index;
  tool::handle<child_hit_index> fresh(new child_hit_index());
  fresh->build(v, parent);
  // Building may resolve styles, which moves the generations on: stamp after.
  fresh->stamp_ = stamp_of(v, parent);
  ld->hit_index = fresh.ptr();
  return fresh.ptr();
}

void child_hit_index::build(view* v, element& parent) {
  entries_.reserve(size_t(parent.children.length()));
  // Siblings mostly share one style: its part of the plain-box test is
  // answered once per run of them.
  const style* checked_style = nullptr;
  bool checked_plain = false;
  // Children in descending order, as the hit test visits them. A child on
  // the lines of a layout wrapper is found through the wrapper, entered once
  // for its whole run.
  const element* last_wrapper = nullptr;
  for (int32_t i = parent.children.length() - 1; i >= 0; --i) {
    node* n = parent.children[i].ptr();
    if (!n->is_element()) continue;
    element* child = laid_out_in(parent, static_cast<element*>(n));
    if (child != n) {
      if (child == last_wrapper) continue;
      last_wrapper = child;
    }
    const style* cs = child->used_style_of(v);
    if (effective(cs->box.position) > position_relative) continue;  // tested with the positioned list
    if (!cs->box.is_visible() && !child->is_view_owned()) continue;
    const layout_data* cl = child->layout_record();
    if (cs != checked_style) {
      checked_style = cs;
      checked_plain = plain_style(*cs);
    }
    gool::rect box;
    if (!checked_plain || !plain_element_box(*child, *cl, box)) {
      general_.push_back(entry{gool::rect(), i, tool::handle<element>(child)});
      continue;
    }
    // Edges inclusive: a box whose right edge lies left of its left one holds nothing.
    if (box.left > box.right || box.top > box.bottom) continue;
    entries_.push_back(entry{gool::rect(clamp32(int64_t(box.left) + cl->content_x),
                                        clamp32(int64_t(box.top) + cl->content_y),
                                        clamp32(int64_t(box.right) + cl->content_x),
                                        clamp32(int64_t(box.bottom) + cl->content_y)),
                             i, tool::handle<element>(child)});
  }
  if (entries_.empty()) return;
  int64_t top = INT64_MAX, bottom = INT64_MIN, heights = 0;
  for (const entry& e : entries_) {
    top = std::min<int64_t>(top, e.box.top);
    bottom = std::max<int64_t>(bottom, e.box.bottom);
    heights += int64_t(e.box.bottom) - e.box.top + 1;
  }
  const int64_t count = int64_t(entries_.size());
  const int64_t range = bottom - top + 1;
  // Bands about as tall as the average box: a row of boxes shares a band or two.
  int64_t band_height = std::max<int64_t>(1, heights / count);
  const int64_t max_bands = count * max_bands_per_child;
  if ((range + band_height - 1) / band_height > max_bands) band_height = (range + max_bands - 1) / max_bands;
  band_top_ = int32_t(top);
  band_height_ = clamp32(band_height);
  band_count_ = int32_t((range + band_height - 1) / band_height);

  auto first_band = [&](const entry& e) { return (int64_t(e.box.top) - top) / band_height; };
  auto last_band = [&](const entry& e) { return (int64_t(e.box.bottom) - top) / band_height; };
  band_start_.assign(size_t(band_count_) + 1, 0);
  for (const entry& e : entries_) {
    int64_t b0 = first_band(e), b1 = last_band(e);
    if (b1 - b0 + 1 > max_bands_per_entry) continue;
    for (int64_t b = b0; b <= b1; ++b) ++band_start_[size_t(b) + 1];
  }
  for (size_t b = 1; b < band_start_.size(); ++b) band_start_[b] += band_start_[b - 1];
  band_items_.resize(size_t(band_start_.back()));
  std::vector<int32_t> fill(band_start_.begin(), band_start_.end() - 1);
  for (size_t k = 0; k < entries_.size(); ++k) {
    const entry& e = entries_[k];
    int64_t b0 = first_band(e), b1 = last_band(e);
    if (b1 - b0 + 1 > max_bands_per_entry) {
      tall_.push_back(int32_t(k));
      continue;
    }
    for (int64_t b = b0; b <= b1; ++b) band_items_[size_t(fill[size_t(b)]++)] = int32_t(k);
  }
}

const child_hit_index::entry* child_hit_index::first_hit(const int32_t* list, size_t count, gool::point p) const {
  for (size_t k = 0; k < count; ++k) {
    const entry& e = entries_[size_t(list[k])];
    if (e.box.contains(p)) return &e;
  }
  return nullptr;
}

}  // namespace html
