#pragma once
// Springs: a list of parts along one axis, each with a minimum, an optional
// maximum and a flexibility (thousandths of `1*`), that shares a given
// length out in a few passes. Flows, cells and flow children size their
// parts with it.

#include <algorithm>
#include <cstdint>

#include "html/values/length_spec.h"
#include "tool/array.h"

namespace html {

class spring_list {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);
  // Counts as the maximum of a flexible entry without one.
  static constexpr int32_t open_maximum = 32000;

  struct entry {
    int32_t minimum = 0;
    int32_t maximum = unset;  // unset: none
    int32_t value = 0;
    int32_t flexibility = 0;
  };
  // Whether distribute lets a flexibility sum below `1*` take only its part.
  enum class star_mode { off, at_least_one };

  // Clears the list and reserves `count` entries.
  void init(int32_t count);
  // Appends an entry starting at its minimum; a maximum below the minimum
  // is raised to it.
  void add(int32_t minimum, int32_t maximum, int32_t flexibility);
  // The same from a length's layout size: unset minimum and flexibility
  // read 0; a maximum that is 0 or unset means none.
  void add_spring(const layout_size& size);
  // Shares `length` out and answers the length used; each entry's value
  // then holds its length and free() what was not given out.
  int32_t distribute(int32_t length, star_mode mode);

  // The value of entry i; 0 outside the list.
  int32_t value(int32_t i) const { return i < 0 || i >= entries_.length() ? 0 : entries_.begin()[i].value; }
  int32_t count() const { return entries_.length(); }
  int32_t free() const { return free_; }
  int32_t flexibility_sum() const { return flexibility_sum_; }
  int32_t minimum_sum() const { return minimum_sum_; }
  int32_t maximum_sum() const { return maximum_sum_; }

 private:
  static int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

  int32_t flexibility_sum_ = 0;
  int32_t minimum_sum_ = 0;
  int32_t free_ = 0;
  int32_t maximum_sum_ = 0;
  tool::array<entry> entries_;
};

// Layout sizes are read through these: the two special values count 0 and
// lengths stay within ±2^25 pixels, so sums of a few of them cannot
// overflow.
constexpr int32_t layout_limit = 1 << 25;
constexpr int32_t layout_value(int32_t v) {
  if (v == int32_t(0x80000000) || v == int32_t(0x80000001)) return 0;
  return v > layout_limit ? layout_limit : v < -layout_limit ? -layout_limit : v;
}
// A saturating sum of layout values.
constexpr int32_t layout_add(int32_t a, int32_t b) {
  int64_t s = int64_t(layout_value(a)) + int64_t(layout_value(b));
  return s > INT32_MAX / 2 ? INT32_MAX / 2 : s < INT32_MIN / 2 ? INT32_MIN / 2 : int32_t(s);
}

// Inline: every placed child adds several entries.
inline void spring_list::add(int32_t minimum, int32_t maximum, int32_t flexibility) {
  minimum = layout_value(minimum);
  if (flexibility < 0 || flexibility == unset) flexibility = 0;
  if (maximum != unset) maximum = std::max(layout_value(maximum), minimum);
  entry e;
  e.minimum = minimum;
  e.maximum = maximum;
  e.value = minimum;
  e.flexibility = flexibility;
  entries_.push(e);
  flexibility_sum_ = saturate(int64_t(flexibility_sum_) + flexibility);
  minimum_sum_ = saturate(int64_t(minimum_sum_) + minimum);
  const int32_t counted = maximum != unset ? maximum : flexibility ? open_maximum : minimum;
  maximum_sum_ = saturate(int64_t(maximum_sum_) + counted);
}

}  // namespace html
