/*
 * Sorts arrays of fixed-size elements in place, knowing them only as bytes moved by memcpy and
 * ordered by a callback. The quicksort picks its exchange routines once per call, partitions each
 * range three ways, leaves ranges of up to six elements to insertion sort and hands ranges that
 * split too often to heapsort. The stable path sorts short runs by binary insertion, then merges
 * them back and forth between the array and the caller's scratch buffer. No state outlives a call,
 * and a count below two or an element size of zero returns at once.
 */
#include "jsengine/runtime/sort.h"

#include <cstdint>
#include <cstring>

namespace vjs {

namespace {

constexpr size_t insertion_limit = 6;
constexpr int max_depth = 50;

// `size` must be a multiple of sizeof(T), or the last step would run past both blocks. The blocks
// must not partly overlap. Going through memcpy keeps the access valid whatever type the elements
// really have.
template <typename T>
void exchange_units(void* a, void* b, size_t size) {
  auto* p = static_cast<uint8_t*>(a);
  auto* q = static_cast<uint8_t*>(b);
  for (size_t i = 0; i < size; i += sizeof(T)) {
    T t;
    std::memcpy(&t, p + i, sizeof(T));
    std::memcpy(p + i, q + i, sizeof(T));
    std::memcpy(q + i, &t, sizeof(T));
  }
}

template <typename T>
void exchange_one(void* a, void* b, size_t) {
  T t;
  std::memcpy(&t, a, sizeof(T));
  std::memcpy(a, b, sizeof(T));
  std::memcpy(b, &t, sizeof(T));
}

struct unit16 {
  uint64_t half[2];
};

// The exchange of runs of whole elements: the widest unit both the base
// address and the element size allow.
exchange_func run_exchange_fn(const void* base, size_t size) {
  // A low bit set in either the address or the size survives the OR, so one mask tests both. A run
  // is a multiple of the element size, so a unit that divides the element also divides the run.
  const uintptr_t alignment = reinterpret_cast<uintptr_t>(base) | size;
  if ((alignment & 15) == 0) return exchange_units<unit16>;
  if ((alignment & 7) == 0) return exchange_units<uint64_t>;
  if ((alignment & 3) == 0) return exchange_units<uint32_t>;
  if ((alignment & 1) == 0) return exchange_units<uint16_t>;
  return exchange_units<uint8_t>;
}

struct sorter {
  size_t size;
  sort_compare compare;
  void* opaque;
  exchange_func swap;
  exchange_func swap_run;

  int cmp(const uint8_t* a, const uint8_t* b) const { return compare(a, b, opaque); }
  // Partitioning often asks to exchange an element with itself, for instance while no equal
  // element has been set apart; the test saves that work.
  void exchange(uint8_t* a, uint8_t* b) const {
    if (a != b) swap(a, b, size);
  }

  // Returns the address of the middle element in two or three comparisons and moves nothing. For
  // the values 5, 9, 7 the first test holds, 9 < 7 fails, and 5 < 7 then picks c, the 7.
  uint8_t* median_of_three(uint8_t* a, uint8_t* b, uint8_t* c) const {
    if (cmp(a, b) < 0) {
      if (cmp(b, c) < 0) return b;
      return cmp(a, c) < 0 ? c : a;
    }
    if (cmp(b, c) > 0) return b;
    return cmp(a, c) < 0 ? a : c;
  }

  // Moves each element down by neighbour exchanges until the one before it is not greater. A count
  // of zero is fine, since the loop start already lies past `top`; the quicksort relies on this
  // after a heapsort.
  void insertion_sort(uint8_t* base, size_t count) const {
    uint8_t* top = base + count * size;
    for (uint8_t* p = base + size; p < top; p += size) {
      for (uint8_t* q = p; q > base && cmp(q - size, q) > 0; q -= size) swap(q, q - size, size);
    }
  }
};

}  // namespace

exchange_func exchange_fn(const void* base, size_t size) {
  const uintptr_t alignment = reinterpret_cast<uintptr_t>(base) | size;
  // An element that is exactly one unit gets the routine without a loop. A size of 12 at an
  // address divisible by 16 has 4 as its lowest set bit, so it is moved as three 32-bit units.
  if ((alignment & 15) == 0) return size == 16 ? exchange_one<unit16> : exchange_units<unit16>;
  if ((alignment & 7) == 0) return size == 8 ? exchange_one<uint64_t> : exchange_units<uint64_t>;
  if ((alignment & 3) == 0) return size == 4 ? exchange_one<uint32_t> : exchange_units<uint32_t>;
  if ((alignment & 1) == 0) return size == 2 ? exchange_one<uint16_t> : exchange_units<uint16_t>;
  return size == 1 ? exchange_one<uint8_t> : exchange_units<uint8_t>;
}

void heap_sort(void* base, size_t count, size_t size, sort_compare compare, void* opaque) {
  if (count <= 1 || size == 0) return;
  auto* p = static_cast<uint8_t*>(base);
  const exchange_func swap = exchange_fn(base, size);
  auto sift_down = [&](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && compare(p + child * size, p + (child + 1) * size, opaque) < 0) child++;
      if (compare(p + root * size, p + child * size, opaque) >= 0) return;
      swap(p + root * size, p + child * size, size);
      root = child;
    }
  };
  // Entries from count / 2 up have no children, so building the heap starts just below them. With
  // 5 elements, only entries 1 and 0 are sifted.
  for (size_t i = count / 2; i-- > 0;) sift_down(i, count);
  // The root is the largest of the first `end` + 1 elements. It goes to the back, and the heap
  // shrinks by one before order is restored from the root.
  for (size_t end = count - 1; end > 0; end--) {
    swap(p, p + end * size, size);
    sift_down(0, end);
  }
}

void sort(void* base, size_t count, size_t size, sort_compare compare, void* opaque) {
  if (count <= 1 || size == 0) return;
  const sorter s = {size, compare, opaque, exchange_fn(base, size), run_exchange_fn(base, size)};
  struct range {
    uint8_t* base;
    size_t count;
    int depth;
  };
  range stack[max_depth + 2];  // one pending range per depth level at most
  int top_of_stack = 0;
  stack[top_of_stack++] = {static_cast<uint8_t*>(base), count, 0};

  while (top_of_stack > 0) {
    range r = stack[--top_of_stack];
    uint8_t* first = r.base;
    size_t n = r.count;
    int depth = r.depth;
    while (n > insertion_limit) {
      // The depth travels with each range, so it counts the splits that led to it. Past 50 splits
      // heapsort takes over, which bounds the cost for input that keeps splitting badly; n = 0
      // then makes the final insertion sort do nothing.
      if (++depth > max_depth) {
        heap_sort(first, n, size, compare, opaque);
        n = 0;
        break;
      }
      // With at least 7 elements a quarter is at least one element, so the three candidates are
      // distinct and none is `first`. The chosen pivot is moved to `first`, where it stays during
      // the scans.
      const size_t quarter = (n / 4) * size;
      s.exchange(first, s.median_of_three(first + quarter, first + 2 * quarter, first + 3 * quarter));

      // Three-way partition around the pivot at `first`: elements equal to it
      // gather in a zone after the pivot and in a zone at the end.
      uint8_t* const end = first + n * size;
      uint8_t* equal_left_end = first + size;
      uint8_t* left = first + size;
      uint8_t* right = end;
      uint8_t* equal_right_start = end;
      for (;;) {
        int c;
        while (left < right && (c = s.cmp(first, left)) >= 0) {
          if (c == 0) {
            s.exchange(equal_left_end, left);
            equal_left_end += size;
          }
          left += size;
        }
        // `right` is one past the unscanned part, so it steps down before each comparison. It
        // stops at an element less than the pivot, or on meeting `left`.
        while (left < (right -= size) && (c = s.cmp(first, right)) <= 0) {
          if (c == 0) {
            equal_right_start -= size;
            s.exchange(equal_right_start, right);
          }
        }
        if (left >= right) break;
        s.exchange(left, right);
        left += size;
      }
      // Bring both equal zones to the middle with block exchanges.
      const size_t less_bytes = static_cast<size_t>(left - equal_left_end);
      size_t span = static_cast<size_t>(equal_left_end - first);
      if (span > less_bytes) span = less_bytes;
      // Exchanging only the shorter of the two zones is enough and keeps the blocks apart. With
      // three equal and two less elements, E E E L L becomes L L E E E by exchanging two elements.
      if (span) s.swap_run(first, left - span, span);
      const size_t greater_bytes = static_cast<size_t>(equal_right_start - left);
      span = static_cast<size_t>(end - equal_right_start);
      if (span > greater_bytes) span = greater_bytes;
      if (span) s.swap_run(left, end - span, span);

      const size_t less = less_bytes / size;
      const size_t greater = greater_bytes / size;
      uint8_t* greater_base = end - greater_bytes;
      // Keep the larger part for later and go on with the smaller one.
      if (less > greater) {
        // Elements equal to the pivot are in their final place and belong to neither part. Depths
        // on the stack rise strictly from bottom to top, which keeps it within its fixed size.
        stack[top_of_stack++] = {first, less, depth};
        first = greater_base;
        n = greater;
      } else {
        stack[top_of_stack++] = {greater_base, greater, depth};
        n = less;
      }
    }
    s.insertion_sort(first, n);
  }
}

namespace {

constexpr size_t merge_run_length = 8;

// Sorts `count` elements at `base` by binary insertion (stable: an element
// goes after those equal to it). `held` has room for one element.
void binary_insertion_sort(uint8_t* base, size_t count, size_t size, sort_compare compare, void* opaque,
                           uint8_t* held) {
  for (size_t i = 1; i < count; i++) {
    uint8_t* element = base + i * size;
    size_t low = 0, high = i;
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (compare(element, base + middle * size, opaque) < 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    // The element already follows everything not greater than it, so sorted input causes no moves.
    if (low == i) continue;
    std::memcpy(held, element, size);
    // The shift overwrites the element's own slot, hence the copy in `held`. In 2, 5, 3 the search
    // for 3 ends at slot 1, the 5 moves to slot 2 and the 3 takes its place.
    std::memmove(base + (low + 1) * size, base + low * size, (i - low) * size);
    std::memcpy(base + low * size, held, size);
  }
}

// Merges the runs [a, a_end) and [b, b_end) into `out`; on equal elements
// the first run's goes first.
void merge_runs(const uint8_t* a, const uint8_t* a_end, const uint8_t* b, const uint8_t* b_end, uint8_t* out,
                size_t size, sort_compare compare, void* opaque) {
  // If the last of the first run is not greater than the first of the second, the runs are already
  // in order and this single comparison suffices. Otherwise each step copies one element and
  // advances one run, so no element is lost or doubled whatever the callback answers.
  if (a < a_end && b < b_end && compare(a_end - size, b, opaque) > 0) {
    for (;;) {
      if (compare(b, a, opaque) < 0) {
        std::memcpy(out, b, size);
        b += size;
        out += size;
        if (b == b_end) break;
      } else {
        std::memcpy(out, a, size);
        a += size;
        out += size;
        if (a == a_end) break;
      }
    }
  }
  // What is left of either run is already in order (all of both when the
  // runs did not overlap).
  std::memcpy(out, a, static_cast<size_t>(a_end - a));
  out += a_end - a;
  std::memcpy(out, b, static_cast<size_t>(b_end - b));
}

}  // namespace

void merge_sort(void* base, size_t count, size_t size, sort_compare compare, void* opaque, void* scratch) {
  if (count <= 1 || size == 0) return;
  auto* source = static_cast<uint8_t*>(base);
  auto* target = static_cast<uint8_t*>(scratch);
  for (size_t start = 0; start < count; start += merge_run_length) {
    const size_t n = count - start < merge_run_length ? count - start : merge_run_length;
    // `target` serves as the one-element holder here; its contents do not matter until the first
    // merge pass writes it.
    binary_insertion_sort(source + start * size, n, size, compare, opaque, target);
  }
  const size_t total = count * size;
  for (size_t width = merge_run_length * size; width < total; width *= 2) {
    for (size_t start = 0; start < total; start += 2 * width) {
      // Both ends are clamped to the total, so a last run without a partner gets an empty second
      // run and is simply copied across.
      const size_t middle = start + width < total ? start + width : total;
      const size_t end = middle + width < total ? middle + width : total;
      merge_runs(source + start, source + middle, source + middle, source + end, target + start, size, compare,
                 opaque);
    }
    uint8_t* const sorted = target;
    target = source;
    source = sorted;
  }
  // After an odd number of passes the result lies in scratch. 12 elements take one pass and are
  // copied back; 20 take two (widths 8 and 16) and already end in `base`.
  if (source != base) std::memcpy(base, source, total);
}

}  // namespace vjs
