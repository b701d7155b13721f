#pragma once
// The names scripts and style expressions use for element states, mapped
// to their bits in the two 32-bit state words.

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"

namespace html {

class state_name_table {
 public:
  struct bits {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
  };
  static constexpr int32_t bucket_count = 32;

  // The index of `name`, or -1 when absent and `create` is false; creating
  // appends a zero item.
  int32_t find_or_add(tool::chars name, bool create);
  // The item; an index outside the table reads a shared empty item.
  const bits& at(int32_t index) const;
  bits& item(int32_t index);
  int32_t size() const { return count_; }
  bool is_empty() const { return count_ == 0; }

 private:
  struct entry {
    uint32_t hash;
    tool::string name;
    int32_t index;
  };
  void grow(int32_t requested);
  tool::array<entry> buckets_[bucket_count];
  tool::array<bits> values_;
  int32_t count_ = 0;
};

// The two state words of a state name; false for an unknown name. The
// table is filled on first use and lives until exit.
[[nodiscard]] bool state_bits_by_name(tool::chars name, uint32_t& word0, uint32_t& word1);

}  // namespace html
