#pragma once
// A ternary search tree over byte strings: each node holds one character and
// links to lower, equal and higher nodes; the node after a name's last
// character (character 0) holds the name's record index. Insertion walks
// iteratively, so long names cannot exhaust the stack.

#include <cstdint>
#include <vector>

#include "tool/slice.h"

namespace tool {

class ternary_index {
 public:
  static constexpr int32_t not_found = -1;

  // Stores `index` for `name`; a name given again keeps its first index.
  // Empty names and names holding a 0 byte are refused (false).
  bool insert(chars name, int32_t index) {
    if (name.empty()) return false;
    for (char c : name)
      if (!c) return false;
    // A link is named by its owner node (-1: the root) and which of its
    // three links it is, since growing the node list moves the nodes.
    int32_t owner = -1, which = 0;
    int32_t i = 0;
    for (;;) {
      char c = i < name.size() ? name[i] : 0;
      int32_t at = link(owner, which);
      if (at < 0) {
        nodes_.push_back(node{c, -1, -1, -1, not_found});
        at = int32_t(nodes_.size() - 1);
        set_link(owner, which, at);
      }
      node& n = nodes_[size_t(at)];
      owner = at;
      if (c < n.character) which = 0;
      else if (c > n.character) which = 2;
      else if (!c) {
        if (n.record == not_found) n.record = index;
        return true;
      } else {
        which = 1;
        ++i;
      }
    }
  }

  // The record index stored for `name`, or `not_found`.
  int32_t find(chars name) const {
    int32_t at = root_;
    int32_t i = 0;
    while (at >= 0) {
      const node& n = nodes_[size_t(at)];
      char c = i < name.size() ? name[i] : 0;
      if (c < n.character) at = n.lower;
      else if (c > n.character) at = n.higher;
      else if (!c) return n.record;
      else {
        at = n.equal;
        ++i;
      }
    }
    return not_found;
  }

  bool is_empty() const { return root_ < 0; }

 private:
  struct node {
    char character;
    int32_t lower, equal, higher;
    int32_t record;
  };
  int32_t link(int32_t owner, int32_t which) const {
    if (owner < 0) return root_;
    const node& n = nodes_[size_t(owner)];
    return which == 0 ? n.lower : which == 1 ? n.equal : n.higher;
  }
  void set_link(int32_t owner, int32_t which, int32_t to) {
    if (owner < 0) {
      root_ = to;
      return;
    }
    node& n = nodes_[size_t(owner)];
    (which == 0 ? n.lower : which == 1 ? n.equal : n.higher) = to;
  }

  std::vector<node> nodes_;
  int32_t root_ = -1;
};

}  // namespace tool
