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
  // The number of `name`, or 0 when it was never interned.
  int find(chars name) const;
  // The characters of name number n as first interned; null for 0 or a
  // number beyond the count.
  const char* name_of(int n) const;
  int count() const { return names_.length(); }

 private:
  static constexpr uint32_t none = 0xFFFFFFFF;
  // Bounds of the tree (128 MiB of nodes) and of the names: a full table
  // takes no more names.
  static constexpr int32_t max_nodes = 1 << 23;
  static constexpr int32_t max_names = 1 << 22;
  // A ternary search tree node; a node with character 0 ends a name and its
  // eq link holds the name's number.
  struct node {
    uint32_t character;
    uint32_t lo;
    uint32_t eq;
    uint32_t hi;
  };
  array<node> nodes_;
  array<string> names_;
};

}  // namespace tool
