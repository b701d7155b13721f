/*
 * Keeps sets of code points in one growing array of range boundaries and combines them by merging.
 * Adding appends without sorting, while compacting, combining and searching rely on ascending
 * points, so callers must add ranges in order. Memory comes from the realloc function stored in
 * the set, which stays usable after char_set_free.
 */
#include "jsengine/regexp/char_set.h"

#include <cstring>

namespace vjs {

void char_set_init(char_set* cs, char_set_realloc realloc_func, void* opaque) {
  cs->len = 0;
  cs->capacity = 0;
  cs->points = nullptr;
  cs->realloc_func = realloc_func;
  cs->opaque = opaque;
}

void char_set_free(char_set* cs) {
  if (cs->points) cs->realloc_func(cs->opaque, cs->points, 0);
  cs->points = nullptr;
  cs->len = 0;
  cs->capacity = 0;
}

int char_set_reserve(char_set* cs, int extra) {
  const int needed = cs->len + extra;
  if (needed <= cs->capacity) return 0;
  // With 10 points in use and allocated, 2 more need 12, but half again gives 15.
  int capacity = cs->capacity + cs->capacity / 2;
  if (capacity < needed) capacity = needed;
  void* block = cs->realloc_func(cs->opaque, cs->points, sizeof(uint32_t) * static_cast<size_t>(capacity));
  if (!block) return -1;
  cs->points = static_cast<uint32_t*>(block);
  cs->capacity = capacity;
  return 0;
}

int char_set_add_range(char_set* cs, uint32_t a, uint32_t b) {
  if (char_set_reserve(cs, 2)) return -1;
  cs->points[cs->len++] = a;
  cs->points[cs->len++] = b;
  return 0;
}

// The write index never passes the read index, so the work is done in place. [1,3) [3,5) becomes
// [1,5), and a range inside the previous one adds nothing.
void char_set_compact(char_set* cs) {
  int out = 0;
  for (int i = 0; i + 1 < cs->len; i += 2) {
    const uint32_t a = cs->points[i];
    const uint32_t b = cs->points[i + 1];
    if (a >= b) continue;
    if (out > 0 && cs->points[out - 1] >= a) {
      if (b > cs->points[out - 1]) cs->points[out - 1] = b;
      continue;
    }
    cs->points[out++] = a;
    cs->points[out++] = b;
  }
  cs->len = out;
}

int char_set_combine(char_set* cs, const uint32_t* a, int a_len, const uint32_t* b, int b_len, char_set_op op) {
  // The result has at most a_len + b_len points; build it aside so that `a` or
  // `b` may be the set's own points.
  char_set out;
  char_set_init(&out, cs->realloc_func, cs->opaque);
  if (char_set_reserve(&out, a_len + b_len)) return -1;
  int i = 0;
  int j = 0;
  bool was_in = false;
  while (i < a_len || j < b_len) {
    uint32_t v;
    if (j >= b_len || (i < a_len && a[i] <= b[j])) {
      v = a[i];
    } else {
      v = b[j];
    }
    // Pass every point equal to v in both lists.
    while (i < a_len && a[i] == v) i++;
    while (j < b_len && b[j] == v) j++;
    // An odd count of points passed means v lies inside a range of that list. For the union of
    // {1,5} and {3,8}, membership changes only at 1 and 8, giving {1,8}.
    const bool in_a = i & 1;
    const bool in_b = j & 1;
    bool now_in = false;
    switch (op) {
      case char_set_op::set_union: now_in = in_a || in_b; break;
      case char_set_op::intersection: now_in = in_a && in_b; break;
      case char_set_op::exclusive_or: now_in = in_a != in_b; break;
    }
    if (now_in != was_in) {
      out.points[out.len++] = v;
      was_in = now_in;
    }
  }
  // Only now may the old points go, since `a` or `b` may have been reading them.
  char_set_free(cs);
  *cs = out;
  char_set_compact(cs);
  return 0;
}

int char_set_apply(char_set* cs, const uint32_t* b, int b_len, char_set_op op) {
  return char_set_combine(cs, cs->points, cs->len, b, b_len, op);
}

int char_set_invert(char_set* cs) {
  if (char_set_reserve(cs, 2)) return -1;
  // Shifting the points by one turns gaps into ranges: {3,7} becomes {0,3,7,infinity}. A set
  // starting at 0 yields an empty [0,0), which compacting removes.
  std::memmove(cs->points + 1, cs->points, sizeof(uint32_t) * static_cast<size_t>(cs->len));
  cs->points[0] = 0;
  cs->points[cs->len + 1] = char_set_infinity;
  cs->len += 2;
  char_set_compact(cs);
  return 0;
}

// Binary search over the pairs, which must be ascending and must not overlap. In {48,58}, 57 is
// found and 58 is not.
bool char_set_contains(const char_set* cs, uint32_t c) {
  int lo = 0;
  int hi = cs->len / 2;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (c < cs->points[2 * mid]) {
      hi = mid;
    } else if (c >= cs->points[2 * mid + 1]) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace vjs
