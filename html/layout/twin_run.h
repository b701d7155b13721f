#pragma once
// Flows that measure many children of one style (the cells of a large
// grid, the items of a long wrap) measure a run of alike children once: a
// leaf box sized by its style alone measures like any other leaf of that
// style, so the sides the first one measured are copied to the next, and
// the sizes a flow derives from them are shared. Grid cells whose styles
// differ only by their cell numbers measure alike too. Boxes with content
// (table cells holding text) share only their sides, which plain lengths
// fix whatever the box holds.

#include <cstdint>

#include "html/layout/twin_note.h"
#include "tool/resource.h"

namespace html {

class element;
class layout_data;
class style;
class view;

enum class twin_axis { horizontal, vertical, both };
// What a twin shares with the child last measured: its whole measure (a
// leaf sized by its style alone), or only its sides along the axis.
enum class twin_scope { leaf, sides };
// Which styles make twins: one computed record, or records that differ
// only by the cell numbers that place grid cells.
enum class twin_styles { same, alike_cells };

// The sides the last child measured in full along one axis (or both) of one
// pass got, and whether the next child measures exactly like it. Lives on the stack
// of one loop.
class twin_run {
 public:
  explicit twin_run(twin_axis axis, twin_scope scope = twin_scope::leaf, twin_styles styles = twin_styles::same)
      : horizontal_(axis != twin_axis::vertical), vertical_(axis != twin_axis::horizontal),
        sides_only_(scope == twin_scope::sides), alike_cells_(styles == twin_styles::alike_cells) {
    for (int32_t side = 0; side < 4; ++side)
      if (side % 2 == 0 ? horizontal_ : vertical_) sides_on_axis_[side_count_++] = side;
  }

  // True when `el` measures along the axis exactly like the element last
  // remembered: the same computed style (for alike cells, one that agrees
  // on every field a plain block leaf's measures read, whatever its cell
  // numbers, of a remembered style plain on both axes), both plain blocks
  // with nothing in their flow, no behaviors, table class or runtime size,
  // and the style's lengths along the axis (sides, size and its bounds)
  // unset, `*`, `auto` or plain pixels. Sharing sides only, any box with a
  // record and the same style whose sides are plain matches (sizes do not
  // matter), tables excepted: their paddings collapse into their cells.
  bool matches(view* v, element* el) const;
  // matches, reading and updating `el`'s note of alike styles.
  bool matches(view* v, element* el, twin_note& note) const;
  // Remembers `el`, measured along the axis just now, as the twin of those
  // that follow, with the sides its record holds now; one that cannot have
  // a twin ends the run (false).
  bool remember(view* v, element* el);
  // Ends the run: nothing matches until a child is remembered.
  void end() {
    last_ = nullptr;
    style_ = nullptr;
  }
  // Writes the remembered sides (margins, borders and paddings along the
  // axis) into `el`'s record: what measuring `el` would write. Only after
  // matches(el) answered true.
  void copy_sides(element* el) const;
  // Gives `el`'s record the intrinsic widths of the one remembered, as
  // asking for them would: a plain block leaf's come from its style and
  // horizontal sides. Only after matches(el) answered true, with the
  // horizontal sides copied.
  void copy_intrinsic_widths(view* v, element* el) const;

 private:
  bool fits(element* el, const style* s) const;
  // For alike cells: whether `el` of style `s`, not the remembered one, fits and agrees with it.
  bool alike_fits(element* el, const style* s) const;
  bool style_is_plain(const style* s);

  struct sides {
    int32_t margin = 0;
    int16_t border = 0, inner_border = 0, padding_outside = 0, padding_inside = 0;
  };
  static void read_sides(const layout_data& d, int32_t side, sides& out);
  static void write_sides(const sides& in, int32_t side, layout_data& d);

  bool horizontal_, vertical_;
  bool sides_only_;
  bool alike_cells_;
  const element* last_ = nullptr;
  // Held: a style freed meanwhile could not leave its address to another.
  tool::handle<style> style_;
  // The record's side indexes along the axes (left 0, top 1, right 2,
  // bottom 3), and the sides remembered for each.
  int32_t sides_on_axis_[4] = {};
  int32_t side_count_ = 0;
  sides sides_[4];
  int32_t min_content_width_ = 0, max_content_width_ = 0;
  bool plain_block_ = false;
  // The style last judged, and whether its lengths along the axis are plain.
  const style* judged_ = nullptr;
  bool judged_plain_ = false;
};

// Gives plain block leaves their widths (set_width), giving one whose
// inputs equal those of the leaf last laid out in full here that leaf's
// results by copy: the cells of a large grid, alike but for their numbers,
// and the children of a long wrap each take the first one's. A leaf's
// width layout reads nothing but its record's measures, its inner border
// and padding, the width given and a few style fields (overflow,
// box-sizing, alignment), all compared; the size hook runs for every leaf.
// Lives on the stack of one loop.
class leaf_width_memo {
 public:
  // What set_width answers, with the same effects.
  int32_t set_width(view* v, element* el, int32_t width);

 private:
  // The record's fields a leaf's layout reads and writes.
  struct measures {
    int32_t content_width, content_height, content_shift_x, content_shift_y, min_content_width, height_for_last_width,
        max_content_width, laid_out_height, intrinsic_extra[2], baseline, last_width, last_height;
    int32_t vertical_springs, children_unordered, pending;
  };
  // Everything else it reads.
  struct inputs {
    int32_t width;
    int16_t inner_border[4], padding_inside[4];
    int32_t width_base, overflow_x, overflow_y, box_sizing, align;
  };
  // Compared as bytes: no padding.
  static_assert(sizeof(inputs) == 10 * sizeof(int32_t) && sizeof(measures) == 16 * sizeof(int32_t));
  // False when `el` is not a plain block leaf; `s` is its style.
  bool read_inputs(view* v, element* el, const layout_data& d, int32_t width, inputs& out, style*& s) const;
  static measures read_measures(const layout_data& d);
  static void write_measures(const measures& m, layout_data& d);

  bool valid_ = false;
  // The style of the leaf whose inputs are kept. Held: a style freed
  // meanwhile could not leave its address to another.
  tool::handle<style> style_;
  inputs inputs_{};
  measures before_{}, after_{};
  int32_t answer_ = 0;
};

// Gives plain blocks their heights (set_height) the way leaf_width_memo
// gives leaves widths: a block whose inputs and record equal those of the
// block last laid out in full here takes that one's results by copy. The
// height layout of a plain block without springs reads its height, inner
// border and padding, a few measures of its record and its style's
// vertical overflow and content alignment, whatever it holds; the hooks
// (size listeners, positioned children, size report) run for every block.
// Lives on the stack of one loop.
class leaf_height_memo {
 public:
  // What set_height answers, with the same effects.
  int32_t set_height(view* v, element* el, int32_t height);

 private:
  // The record's fields a leaf's height layout reads and writes.
  struct measures {
    int32_t content_width, content_height, content_shift_y, height_for_last_width, last_height, vertical_springs;
  };
  // Everything else it reads.
  struct inputs {
    int32_t height;
    int16_t inner_border[4], padding_inside[4];
    int32_t overflow_y, valign;
  };
  // Compared as bytes: no padding.
  static_assert(sizeof(inputs) == 7 * sizeof(int32_t) && sizeof(measures) == 6 * sizeof(int32_t));
  // False when `el` is not a plain block without springs; `s` is its style.
  bool read_inputs(view* v, element* el, const layout_data& d, int32_t height, inputs& out, style*& s) const;
  static measures read_measures(const layout_data& d);
  static void write_measures(const measures& m, layout_data& d);

  bool valid_ = false;
  // The style of the block whose inputs are kept, held as leaf_width_memo's.
  tool::handle<style> style_;
  inputs inputs_{};
  measures before_{}, after_{};
  int32_t answer_ = 0;
};

}  // namespace html
