#pragma once
// A map keyed by name id (runtime style properties, style-supplied
// attribute values, CSS variables): {id, value} pairs in insertion order
// with a cached hash.

#include <cstdint>

#include "tool/array.h"
#include "tool/value.h"

namespace html {

struct id_value {
  int32_t id = 0;
  tool::value value;
};

class id_value_list {
 public:
  int32_t size() const { return items.length(); }
  // False when the id already holds a strictly equal value.
  bool set(int32_t id, const tool::value& v);
  void merge(const id_value_list& other);
  bool try_get(int32_t id, tool::value& out) const;
  bool operator==(const id_value_list& other) const;
  bool differs(const id_value_list& other) const;
  uint32_t hash() const;

  tool::array<id_value> items;

 private:
  mutable uint32_t hash_ = 0;
};

}  // namespace html
