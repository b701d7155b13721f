#pragma once
// A fixed open-addressing index over a constant table of short ASCII names:
// a hash of the length and three of the name's characters picks a slot, and
// one exact comparison (rarely more) confirms it. Built once, never allocates.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tool::detail {

template <size_t Slots>
class name_index {
  static_assert((Slots & (Slots - 1)) == 0, "slot count must be a power of two");

 public:
  static constexpr uint16_t empty_slot = 0xFFFF;

  // `name_of(i)` gives the zero-terminated name of row i.
  template <typename NameOf>
  name_index(int count, NameOf name_of) {
    for (auto& s : slots_) s = empty_slot;
    for (int i = 0; i < count; ++i) {
      const char* name = name_of(i);
      size_t slot = hash(name, std::strlen(name));
      while (slots_[slot] != empty_slot) slot = (slot + 1) & (Slots - 1);
      slots_[slot] = static_cast<uint16_t>(i);
    }
  }

  // The row whose name equals [name, name + length), or -1.
  template <typename Char, typename NameOf>
  int find(const Char* name, size_t length, NameOf name_of) const {
    for (size_t slot = hash(name, length);; slot = (slot + 1) & (Slots - 1)) {
      uint16_t row = slots_[slot];
      if (row == empty_slot) return -1;
      const char* candidate = name_of(row);
      size_t i = 0;
      for (; i < length; ++i)
        if (static_cast<unsigned char>(candidate[i]) != static_cast<uint32_t>(name[i]) || !candidate[i]) break;
      if (i == length && !candidate[length]) return row;
    }
  }

 private:
  template <typename Char>
  static size_t hash(const Char* name, size_t length) {
    if (!length) return 0;
    uint32_t h = static_cast<uint32_t>(length) * 0x9E37u;
    h = h * 31 + static_cast<uint32_t>(name[0]);
    h = h * 31 + static_cast<uint32_t>(name[length / 2]);
    h = h * 31 + static_cast<uint32_t>(name[length - 1]);
    h ^= h >> 7;
    return h & (Slots - 1);
  }

  uint16_t slots_[Slots];
};

}  // namespace tool::detail
