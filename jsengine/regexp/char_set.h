#pragma once

#include <cstddef>
#include <cstdint>

// Sets of code points as ascending boundary points read in pairs as half-open
// ranges [start, end); the end point 0xFFFFFFFF stands for infinity. Used to
// build the classes of the regular-expression compiler and the sets of the
// Unicode property escapes.
namespace vjs {

// Memory function of a set: resizes `block` (null: allocates; size 0: frees and
// returns null). Null on failure, the old block then left untouched.
using char_set_realloc = void* (*)(void* opaque, void* block, size_t size);

constexpr uint32_t char_set_infinity = 0xFFFFFFFF;

enum class char_set_op { set_union, intersection, exclusive_or };

struct char_set {
  int len;       // points in use
  int capacity;  // points allocated
  uint32_t* points;
  char_set_realloc realloc_func;
  void* opaque;
};

void char_set_init(char_set* cs, char_set_realloc realloc_func, void* opaque);
void char_set_free(char_set* cs);
// Makes room for `extra` more points (growth by half, at least what is
// needed). -1 on allocation failure, the set unchanged.
[[nodiscard]] int char_set_reserve(char_set* cs, int extra);
// Appends [a, b); the caller keeps the points ascending. -1 on allocation failure.
[[nodiscard]] int char_set_add_range(char_set* cs, uint32_t a, uint32_t b);
[[nodiscard]] inline int char_set_add_char(char_set* cs, uint32_t c) { return char_set_add_range(cs, c, c + 1); }
// Replaces `cs` by `a` op `b` (point lists, possibly `cs`'s own points);
// touching ranges are joined and empty ones dropped. -1 on allocation failure,
// `cs` unchanged.
[[nodiscard]] int char_set_combine(char_set* cs, const uint32_t* a, int a_len, const uint32_t* b, int b_len,
                                   char_set_op op);
// `cs` op= the point list `b`.
[[nodiscard]] int char_set_apply(char_set* cs, const uint32_t* b, int b_len, char_set_op op);
[[nodiscard]] int char_set_invert(char_set* cs);
// Sorts nothing: joins touching ranges and drops empty ones in place.
void char_set_compact(char_set* cs);
bool char_set_contains(const char_set* cs, uint32_t c);

}  // namespace vjs
