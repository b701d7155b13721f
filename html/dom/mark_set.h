#pragma once
// The marks of one character position: up to 8 mark-name ids of one byte
// each, packed in 64 bits. The newest mark is in the lowest byte; a zero
// byte ends the list.

#include <cstdint>

#include "tool/slice.h"

namespace html {

class mark_set {
 public:
  static constexpr int capacity = 8;

  constexpr mark_set() = default;
  constexpr explicit mark_set(uint64_t bits) : bits_(bits) {}

  // The id of a mark name in the process-wide case-insensitive table; 0 for
  // an empty name or once the table holds 254 names (0 ends a set).
  static uint8_t id_of(tool::chars name);

  uint64_t bits() const { return bits_; }
  bool is_empty() const { return bits_ == 0; }
  int count() const;
  bool contains(uint8_t id) const;
  bool contains(tool::chars name) const;
  // Refused (false) for 0, an id already present, or a full set. The set
  // moves up one byte and the new id takes the lowest byte.
  bool add(uint8_t id);
  bool remove(uint8_t id);
  // Adds the ids of `other` this set lacks, until this set is full.
  void merge(mark_set other);

  bool operator==(const mark_set& other) const { return bits_ == other.bits_; }

 private:
  uint8_t at(int i) const { return uint8_t(bits_ >> (8 * i)); }
  uint64_t bits_ = 0;
};

}  // namespace html
