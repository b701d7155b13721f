#pragma once

namespace tool {

// The path of containers (arrays, maps, functions) that a recursive walk
// over values is inside. A container met again on its own path means the
// value contains itself; the walk then stops there instead of recursing
// forever. The depth is limited too, so deep nesting cannot exhaust the
// stack.
struct value_walk {
  static constexpr int max_depth = 200;

  // False when `container` is already on the path or the path is full.
  bool enter(const void* container) {
    if (depth >= max_depth) return false;
    for (int i = 0; i < depth; ++i)
      if (path[i] == container) return false;
    path[depth] = container;
    other[depth] = nullptr;
    ++depth;
    return true;
  }
  // For comparisons: a pair of containers.
  bool enter_pair(const void* a, const void* b) {
    if (depth >= max_depth) return false;
    path[depth] = a;
    other[depth] = b;
    ++depth;
    return true;
  }
  bool is_comparing(const void* a, const void* b) const {
    for (int i = 0; i < depth; ++i)
      if (path[i] == a && other[i] == b) return true;
    return false;
  }
  void leave() { --depth; }

  const void* path[max_depth];
  const void* other[max_depth];
  int depth = 0;
};

}  // namespace tool
