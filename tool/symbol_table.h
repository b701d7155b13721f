#pragma once
// Case-insensitive (ASCII) interning of narrow names into numbers from 1,
// keeping each name's first spelling.

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"

namespace tool {

class symbol_table {
 public:
  // The number of `name`, adding it when new. Names differing only in ASCII
  // case share one number.
  int intern(chars name);
  // The characters of name number n as first interned; null for 0 or a
  // number beyond the count.
  const char* name_of(int n) const;
  int count() const { return names_.length(); }

 private:
  static constexpr uint16_t none = 0xFFFF;
  // A ternary search tree node; a node with character 0 ends a name and its
  // eq link holds the name's number.
  struct node {
    uint16_t character;
    uint16_t lo;
    uint16_t eq;
    uint16_t hi;
  };
  array<node> nodes_;
  array<string> names_;
};

}  // namespace tool
