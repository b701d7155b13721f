#pragma once
// A caret position in the tree: a node, a position in it (a character
// index in a text, a child index in an element) and whether the caret
// stands after that position.

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/mark_set.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class element;
class node;
class view;

struct bookmark {
  static constexpr int32_t unset = int32_t(0x80000000);
  static constexpr int32_t unset_inherit = int32_t(0x80000001);

  tool::handle<node> target;
  int32_t pos = unset;
  bool after = false;

  bookmark();
  bookmark(node* n, int32_t p, bool a);
  bookmark(const bookmark&);
  bookmark& operator=(const bookmark&);
  ~bookmark();

  // pos with the unset marks read as 0.
  int32_t effective_pos() const { return pos == unset || pos == unset_inherit ? 0 : pos; }
  // Node set, pos set, the node attached and placed under an element.
  bool valid() const;
  // The effective position plus 1 when after.
  int32_t linear_pos() const { return effective_pos() + (after ? 1 : 0); }
  bool equals_exact(const bookmark& other) const;
  bool differs_exact(const bookmark& other) const { return !equals_exact(other); }
  bool is_caret_stop(view* v) const;
  bool is_position_valid(view* v) const;
  bool at_start() const;
  bool at_end() const;
  bool at_element_start() const;
  bool at_element_end() const;
  // Valid, then the node normalizes the position (an after-position becomes
  // the before-position that follows it).
  bool normalize();
  bool next(char16_t* passed = nullptr);
  bool prev(char16_t* passed = nullptr);
  // Appends the index path: index x 2 for each node below `stop` (from the
  // top when null), then the effective position x 2 plus the after flag.
  // Nothing for an invalid bookmark.
  void path(tool::array<int32_t>& out, const node* stop = nullptr) const;
  static void path_of(tool::array<int32_t>& out, const bookmark& bm);
  // The bookmark a path leads to from `root`. A step out of range or
  // negative stops the walk at the deepest node reached (its position in
  // its parent); a missing node on the way gives the unset bookmark.
  static bookmark from_path(tool::slice<int32_t> path, element* root);
  // Path order: the first differing entry decides; a longer path lies after
  // its prefix unless its next entry is negative.
  static int32_t compare_paths(tool::slice<int32_t> a, tool::slice<int32_t> b);
  // True when this position comes before the one whose path is given.
  bool is_before(const tool::array<int32_t>& other_path) const;
  bool is_before(const bookmark& other) const;
  bool is_not_after(const bookmark& other) const;
  bool is_after(const bookmark& other) const;
  bool is_at_or_after(const bookmark& other) const;
  // All three valid; the ends are ordered first; the start is inside, the
  // end is not.
  bool in_range(const bookmark& start, const bookmark& end) const;
  bool is_inside(const element* el) const;
  // At an element end, in a table row.
  bool at_row_end() const;
  // Equal (after i and before i + 1 of a node are equal), or an element end
  // and the start of the node that follows it.
  static bool same_place(const bookmark& a, const bookmark& b);

  // Caret rectangles. The local one is the text block's answer in its
  // content space (false when the position is in no text block or the
  // block has no caret there); the others are in view coordinates, empty
  // when there is no caret.
  bool caret_rect_local(view* v, gool::rect& out) const;
  gool::rect caret_rect(view* v) const;
  gool::rect caret_rect_in_view(view* v) const;
  // The node's caret move (its text block sized first); `step` is a
  // direction of node::move_caret.
  bool move(view* v, int32_t step);
  // The marks of the character at the position; empty for an invalid
  // position or one on a node without marks.
  mark_set get_marks() const;
  // False when the node keeps no marks there or they were already `marks`.
  bool set_marks(view* v, mark_set marks) const;
};

// The union of the caret rectangles (view coordinates) of every valid
// position between the two ends, taken in document order; empty when none.
gool::rect range_rect(view* v, const bookmark& start, const bookmark& end);

// The class of the character at a position: 1 word characters (letters and
// digits), 0 white space, 2 others; -1 when the bookmark is no position.
int32_t char_class_at(const bookmark& bm);

}  // namespace html
