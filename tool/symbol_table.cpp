#include "tool/symbol_table.h"

namespace tool {

namespace {

uint32_t lower_ascii(char c) {
  auto u = static_cast<uint8_t>(c);
  return u >= 'A' && u <= 'Z' ? uint32_t(u + 32) : u;
}

}  // namespace

int symbol_table::intern(chars name) {
  const int32_t length = name.size();
  // The characters, lower-cased, then the terminating 0.
  auto char_at = [&](int32_t i) -> uint32_t { return i < length ? lower_ascii(name.start[i]) : 0; };
  enum class field { none, lo, eq, hi };
  // Where the new branch hangs: node index and which of its links (none for
  // an empty tree). Kept as an index, since the node array moves as it grows.
  int32_t parent = -1;
  field side = field::none;
  int32_t i = 0;
  if (!nodes_.is_empty()) {
    int32_t at = 0;
    for (;;) {
      uint32_t c = char_at(i);
      const node& n = nodes_[at];
      uint32_t next;
      if (c < n.character) {
        next = n.lo;
        side = field::lo;
      } else if (c > n.character) {
        next = n.hi;
        side = field::hi;
      } else {
        if (c == 0) return int(n.eq);  // the name's terminating node holds its number
        ++i;
        next = n.eq;
        side = field::eq;
      }
      if (next == none) {
        parent = at;
        break;
      }
      at = int32_t(next);
    }
  }
  if (int64_t(nodes_.length()) + (length - i) + 1 > max_nodes || names_.length() + 1 > max_names) return 0;
  for (;; ++i) {
    uint32_t c = char_at(i);
    auto index = uint32_t(nodes_.length());
    nodes_.push(node{c, none, none, none});
    if (parent >= 0) {
      node& p = nodes_[parent];
      if (side == field::lo) p.lo = index;
      else if (side == field::hi) p.hi = index;
      else p.eq = index;
    }
    parent = int32_t(index);
    side = field::eq;
    if (c == 0) break;
  }
  names_.push(string(name));
  const int number = names_.length();
  nodes_[parent].eq = uint32_t(number);
  return number;
}

int symbol_table::find(chars name) const {
  const int32_t length = name.size();
  if (nodes_.is_empty()) return 0;
  uint32_t at = 0;
  for (int32_t i = 0;;) {
    const uint32_t c = i < length ? lower_ascii(name.start[i]) : 0;
    const node& n = nodes_[int32_t(at)];
    if (c < n.character) {
      at = n.lo;
    } else if (c > n.character) {
      at = n.hi;
    } else {
      if (c == 0) return int(n.eq);
      ++i;
      at = n.eq;
    }
    if (at == none) return 0;
  }
}

const char* symbol_table::name_of(int n) const {
  if (n <= 0 || n > names_.length()) return nullptr;
  return names_[n - 1].c_str();
}

}  // namespace tool
