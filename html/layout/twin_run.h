#pragma once
// Flows that measure many children of one style (the cells of a large
// grid, the items of a long wrap) measure a run of alike children once: a
// leaf box sized by its style alone measures like any other leaf of that
// style, so the sides the first one measured are copied to the next, and
// the sizes a flow derives from them are shared. Boxes with content (table
// cells holding text) share only their sides, which plain lengths fix
// whatever the box holds.

#include <cstdint>

#include "tool/resource.h"

namespace html {

class element;
class layout_data;
class style;
class view;

enum class twin_axis { horizontal, vertical };
// What a twin shares with the child last measured: its whole measure (a
// leaf sized by its style alone), or only its sides along the axis.
enum class twin_scope { leaf, sides };

// The sides the last child measured in full along one axis of one pass got,
// and whether the next child measures exactly like it. Lives on the stack
// of one loop.
class twin_run {
 public:
  explicit twin_run(twin_axis axis, twin_scope scope = twin_scope::leaf)
      : first_side_(axis == twin_axis::horizontal ? 0 : 1), second_side_(axis == twin_axis::horizontal ? 2 : 3),
        horizontal_(axis == twin_axis::horizontal), sides_only_(scope == twin_scope::sides) {}

  // True when `el` measures along the axis exactly like the element last
  // remembered: the same computed style, both plain blocks with nothing in
  // their flow, no behaviors, table class or runtime size, and the style's
  // lengths along the axis (sides, size and its bounds) unset, `*`, `auto`
  // or plain pixels. Sharing sides only, any box with a record and the
  // same style whose sides are plain matches (sizes do not matter), tables
  // excepted: their paddings collapse into their cells.
  bool matches(view* v, element* el) const;
  // Remembers `el`, measured along the axis just now, as the twin of those
  // that follow, with the sides its record holds now; one that cannot have
  // a twin ends the run.
  void remember(view* v, element* el);
  // Ends the run: nothing matches until a child is remembered.
  void end() {
    last_ = nullptr;
    style_ = nullptr;
  }
  // Writes the remembered sides (margins, borders and paddings along the
  // axis) into `el`'s record: what measuring `el` would write. Only after
  // matches(el) answered true.
  void copy_sides(element* el) const;

 private:
  bool fits(element* el, const style* s) const;
  static bool is_leaf(element* el, const style* s);
  bool style_is_plain(const style* s);

  struct sides {
    int32_t margin = 0;
    int16_t border = 0, inner_border = 0, padding_outside = 0, padding_inside = 0;
  };
  static void read_sides(const layout_data& d, int32_t side, sides& out);
  static void write_sides(const sides& in, int32_t side, layout_data& d);

  // The record's side indexes along the axis: left and right, or top and bottom.
  int32_t first_side_, second_side_;
  bool horizontal_;
  bool sides_only_;
  const element* last_ = nullptr;
  // Held: a style freed meanwhile could not leave its address to another.
  tool::handle<style> style_;
  sides first_, second_;
  // The style last judged, and whether its lengths along the axis are plain.
  const style* judged_ = nullptr;
  bool judged_plain_ = false;
};

}  // namespace html
