#pragma once
// A caret position in the tree: a node, a position in it (a character
// index in a text, a child index in an element) and whether the caret
// stands after that position.

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"

namespace html {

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
  // The ancestor index path (index x 2 per level from the top) followed by
  // the effective position x 2 plus the after flag.
  void path(tool::array<int32_t>& out) const;
  // True when this position comes before the one whose path is given.
  bool is_before(const tool::array<int32_t>& other_path) const;
  bool is_before(const bookmark& other) const;
};

}  // namespace html
