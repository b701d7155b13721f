#pragma once
// The floats of one formatting root: where a new left or right float goes,
// which horizontal span a band of heights leaves free, how far an element
// must move down to clear them and how wide they make the root at least.
// Positions are in the owner's content coordinates; vertical bands are
// closed, a float's band being [top, bottom - 1] of its margin box.

#include <climits>
#include <cstdint>

#include "gool/geom.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class box_painter;
class element;
class view;

struct span {
  int32_t left = 0;
  int32_t right = 0;
  int32_t width() const { return right - left; }
};

class floats_ctx : public tool::resource {
 public:
  // The owner's context, made (and reset) on first request when `create`.
  static floats_ctx* of(element* owner, bool create);

  // Empties both lists; the limits become the owner's content width.
  void reset();
  // Places a float at the requested top; answers its margin-box top.
  int32_t place_left(view* v, int32_t y, element* el) { return place(v, y, el, true); }
  int32_t place_right(view* v, int32_t y, element* el) { return place(v, y, el, false); }
  // The span of [y1, y2] free of floats, also bounded by the content boxes
  // of `el`'s block ancestors below the owner.
  span free_span(view* v, int32_t y1, int32_t y2, element* el);
  // The first top at or below y1 where a band as high as [y1, y2] leaves
  // `width` free.
  int32_t find_y_for_width(view* v, int32_t width, element* el, int32_t y1, int32_t y2);
  // How far `el` must move down to stand below the floats (both sides with
  // `clear_all`), in `el`'s coordinates relative to the owner.
  int32_t clearance(view* v, element* el, bool clear_all);
  int32_t min_width(view* v);
  int32_t max_width(view* v);
  bool is_empty() const { return left_.is_empty() && right_.is_empty(); }
  // The lowest margin-box bottom (exclusive) of the floats placed so far.
  int32_t lowest_bottom() const { return lowest_bottom_; }
  // Paints the floats, left list then right, at `origin` (the owner's
  // content origin in the painter's coordinates); floats that left the
  // document are dropped, positioned or collapsed ones skipped, and so are
  // floats inside a positioned box below the owner: that box paints them.
  void draw(view* v, box_painter& painter, gool::point origin);
  // Paints the floats of the contexts above `box`, a positioned box, that
  // stand inside it (a relative box owns no floats): they belong to its
  // layer, so they paint over its background and in-flow content as its
  // own floats do. `origin` is the box's content origin.
  static void draw_held(view* v, element& box, box_painter& painter, gool::point origin);
  // The deepest element of a float under `p` (owner content coordinates),
  // the last painted first; null when none.
  element* element_at(view* v, gool::point p);
  const tool::array<tool::handle<element>>& left_floats() const { return left_; }
  const tool::array<tool::handle<element>>& right_floats() const { return right_; }

  tool::chars class_name() const override { return tool::chars("html::floats_ctx"); }

 protected:
  ~floats_ctx() override = default;

 private:
  struct band {
    int32_t top, bottom;  // exclusive bottom
    int32_t left, right;
  };
  // The bands of one side in list order, indexed so that the innermost edge
  // over the bands meeting a height range is found in logarithmic time in
  // the usual cases, however many floats share the range: a segment tree
  // over the list keeping each node's lowest and highest bottom and its
  // innermost edge (a left float's right edge; a right float's left edge,
  // negated so that both sides look for a maximum).
  class band_index {
   public:
    void clear();
    void push(int32_t bottom, int32_t edge);
    // Rebuilds from `bands` (after a band left the list).
    void rebuild(const tool::array<band>& bands, bool left);
    // The largest edge among the first `count` bands whose bottom is below
    // `y1` (bottom > y1); INT32_MIN when none.
    int32_t innermost(int32_t count, int32_t y1) const;

   private:
    void grow();
    void update(int32_t leaf);
    void search(int32_t node, int32_t lo, int32_t hi, int32_t count, int32_t y1, int32_t& best) const;
    int32_t size_ = 0;      // leaves in use
    int32_t capacity_ = 0;  // a power of two
    tool::array<int32_t> min_bottom_, max_bottom_, edge_;  // 2 * capacity_ nodes, root at 1
  };
  int32_t place(view* v, int32_t y, element* el, bool left);
  band margin_box(element* el) const;

  tool::array<tool::handle<element>> left_;
  tool::array<tool::handle<element>> right_;
  // The margin boxes of the floats at their placement, in list order:
  // floats do not move once placed in a pass.
  tool::array<band> left_bands_;
  tool::array<band> right_bands_;
  // The lowest bottom of bands 0..i of each list: tops never decrease along
  // a list, so a search from the end stops where this reach is above it.
  tool::array<int32_t> left_reach_;
  tool::array<int32_t> right_reach_;
  band_index left_index_;
  band_index right_index_;
  void push_band(bool left, const band& b);
  void remove_band(bool left, int32_t i);
  int32_t lowest_bottom_ = INT32_MIN;
  int32_t left_limit_ = 0;
  int32_t right_limit_ = 0;
  element* owner_ = nullptr;  // the record holding us lives in the owner
};

// The element's content origin in `ancestor`'s content coordinates, along
// layout parents; the element's own when `ancestor` is not above it.
void position_in(element* el, element* ancestor, int32_t& x, int32_t& y);

}  // namespace html
