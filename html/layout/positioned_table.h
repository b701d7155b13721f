#pragma once
// Positioned descendants: boxes with `position` relative, absolute, fixed
// or popup register with their positioned ancestor, whose layout record
// keeps them in a table ordered by effective z-index (ties in insertion
// order). Once the ancestor is laid out the table places every entry
// against the ancestor's padding box.

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class element;
class view;

class positioned_table : public tool::resource {
 public:
  enum : uint8_t { state_changed = 0, state_placed = 1, state_new = 255 };

  struct entry {
    tool::handle<element> el;
    int32_t x = 0, y = 0;            // the origin of the last placement, in the owner's coordinates
    int32_t static_x = 0, static_y = 0;  // where the flow left an out-of-flow box
    int32_t shift_x = 0, shift_y = 0;    // what a relative placement moved the box by
  };

  // The owner's table, made on request.
  static positioned_table* of(element* owner, bool create);

  // Registers `el` (its flow position is the static position); an element
  // registered elsewhere leaves that table first.
  void add(view* v, element* owner, element* el);
  void remove(element* el);
  void clear();
  // Places every entry; entries that left the owner are dropped.
  void place_all(view* v, element* owner);
  // Ascending effective z-index; elements without one in table order.
  const tool::array<entry>& entries() const { return entries_; }
  uint8_t state() const { return state_; }

  tool::chars class_name() const override { return tool::chars("html::positioned_table"); }

 protected:
  ~positioned_table() override;

 private:
  void place(view* v, element* owner, entry& e);

  tool::array<entry> entries_;
  uint8_t state_ = state_new;
};

// The z-index when set; 0 for a box that clips its overflow; else unset.
int32_t effective_z_index(view* v, element* el);
// The element's positioned ancestor: the document for `fixed`, else the
// nearest positioned layout ancestor, else the document (the root).
element* find_positioned_ancestor(view* v, element* el);
// Registers a positioned flow child with its positioned ancestor.
void register_positioned(view* v, element* el);
// Places the element's positioned table after its layout.
void place_positioned(view* v, element* owner);

}  // namespace html
