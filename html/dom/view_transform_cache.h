#pragma once
// The view-to-element mapping for the elements of one event path. An
// element whose chain up to the view carries no transform maps by a whole
// pixel shift, which is remembered, so a later element stops its walk at
// the first remembered ancestor: a pass over a deep chain costs about one
// step per element rather than one walk per element. Positions are those
// at the time of the first query; the cache lives for one event's passes.

#include <array>
#include <cstdint>

#include "gool/geom.h"

namespace html {

class element;
class view;

class view_transform_cache {
 public:
  explicit view_transform_cache(view* v) : view_(v) {}
  // As element::view_to_local.
  [[nodiscard]] bool view_to_local(element* el, gool::point& p);

  struct shift {
    element* el;
    int64_t x, y;
  };
  // The remembered shift of `el`, or null.
  const shift* find(const element* el) const;
  // Past the capacity nothing more is remembered (walks only get longer).
  void remember(element* el, int64_t x, int64_t y);
  // The walk's scratch list: the elements met and the shift below each.
  void clear_met() { met_count_ = 0; }
  void note_met(element* el, int64_t x, int64_t y) {
    if (met_count_ < capacity) met_[met_count_] = shift{el, x, y};
    ++met_count_;
  }
  const shift* met_begin() const { return met_.data(); }
  const shift* met_end() const { return met_.data() + (met_count_ < capacity ? met_count_ : capacity); }

 private:
  static constexpr int32_t capacity = 64;
  // Open addressing over twice the capacity: probes stay short.
  static constexpr uint32_t slots = 2 * capacity;
  // The top bits of a multiplicative hash: elements come from pools at a
  // fixed stride, which leaves the low bits of a product few values.
  static uint32_t slot_of(const element* el) {
    constexpr int slot_bits = 7;
    static_assert(slots == 1u << slot_bits);
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(el) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - slot_bits));
  }
  view* view_;
  std::array<shift, slots> shifts_{};
  std::array<shift, capacity> met_;
  int32_t count_ = 0;
  int32_t met_count_ = 0;
};

}  // namespace html
