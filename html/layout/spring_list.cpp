/*
 * Shares a length along one axis among parts that have a minimum, a maximum and a flexibility. A
 * caller clears the list with init, appends parts and then calls distribute, which can be repeated
 * because it sets the values afresh from the stored limits. Flexible parts share the length left
 * by the rigid ones; their minimum is a floor for that share, not an amount added to it.
 */
#include "html/layout/spring_list.h"

#include <algorithm>

namespace html {

void spring_list::init(int32_t count) {
  entries_.size(0);
  flexibility_sum_ = minimum_sum_ = free_ = maximum_sum_ = 0;
  if (count == unset) return;
  if (count == int32_t(0x80000001)) count = 0;
  if (count > 0) (void)entries_.reserve(std::min(count, 4096));
}

void spring_list::add_spring(const layout_size& size) {
  int32_t minimum = size.pixels == unset ? 0 : size.pixels;
  int32_t maximum = size.second == 0 || size.second == unset ? unset : size.second;
  int32_t flexibility = size.flex == unset ? 0 : size.flex;
  add(minimum, maximum, flexibility);
}

int32_t spring_list::distribute(int32_t length, star_mode mode) {
  length = layout_value(length);
  free_ = length;
  int32_t flex_sum = flexibility_sum_;
  // Nothing can stretch here, so minimums are used even when they do not fit: length 50 with
  // minimums of 80 answers 80 and leaves free_ at -30.
  if (flex_sum == 0 || length == 0) {
    for (entry& e : entries_) e.value = e.minimum;
    free_ = saturate(int64_t(length) - minimum_sum_);
    return minimum_sum_;
  }
  // Below 1*, flexible entries take only their part of the length.
  bool fraction = false;
  // A sum of 500 over a length of 200 hands out 200 * 500 / 1000 = 100 and leaves 100 free.
  if (mode == star_mode::at_least_one && flex_sum < 1000) {
    flex_sum = 1000;
    fraction = true;
  }
  // Scratch lists kept per thread: sharing runs for every placed child.
  static thread_local tool::array<int32_t> work, flexibility;
  work.size(0);
  int32_t first_flexibility = -1;
  bool all_equal = true;
  int64_t free = length;
  for (int32_t i = 0; i < entries_.length(); ++i) {
    entry& e = entries_[i];
    e.value = e.minimum;
    if (e.flexibility == 0) {
      free -= e.minimum;
      continue;
    }
    if (first_flexibility < 0) first_flexibility = e.flexibility;
    if (e.flexibility != first_flexibility) all_equal = false;
    work.push(i);
  }
  if (!all_equal)
    std::stable_sort(work.begin(), work.end(),
                     [this](int32_t a, int32_t b) { return entries_[a].flexibility > entries_[b].flexibility; });
  flexibility.size(work.length());
  for (int32_t k = 0; k < work.length(); ++k) flexibility[k] = entries_[work[k]].flexibility;

  // A part that meets a limit is fixed there, taken out of the sums, and the pass starts over.
  // Length 100, two parts of 1000, the first with maximum 30: its share 50 becomes 30, and the
  // next pass gives the other 70.
  for (int32_t pass = 0; pass < work.length() && flex_sum != 0; ++pass) {
    int64_t h = free;
    int64_t f = flex_sum;
    bool stopped = false;
    for (int32_t k = 0; k < work.length(); ++k) {
      if (flexibility[k] == 0) continue;
      entry& e = entries_[work[k]];
      int64_t m = f > 0 ? h * flexibility[k] / f : 0;
      e.value = saturate(m);
      int32_t fixed_at = unset;
      if (e.maximum != unset && m >= e.maximum)
        fixed_at = e.maximum;
      else if (e.minimum >= m)
        fixed_at = e.minimum;
      if (fixed_at != unset) {
        e.value = fixed_at;
        free -= fixed_at;
        flex_sum -= flexibility[k];
        flexibility[k] = 0;
        stopped = true;
        break;
      }
      // Taking each share out of both totals passes rounding on to later parts: 100 over three
      // equal parts gives 33, 33 and 34.
      h -= m;
      f -= flexibility[k];
    }
    if (!stopped) {
      free = h;
      flex_sum = int32_t(f);
      if (fraction) break;
    }
  }
  free_ = saturate(free);
  return saturate(int64_t(length) - free);
}

}  // namespace html
