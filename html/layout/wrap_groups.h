#pragma once
// The row and column queries the two wrapping flows share: both keep their
// children in groups (lines, columns) of consecutive flow indexes
// {first, last}; one query reads a whole group, the other the n-th child
// of every group. Only the wrapping flows' files include it.

#include <algorithm>
#include <cstdint>

#include "html/dom/element.h"
#include "html/layout/block_items.h"
#include "html/layout/spring_list.h"
#include "tool/array.h"

namespace html::wrap_groups {

using flow_list = tool::array<tool::handle<element>>;

template <typename G>
int32_t longest(const tool::array<G>& groups) {
  int32_t most = 0;
  for (const G& g : groups) most = std::max(most, g.last - g.first + 1);
  return most;
}

// The children of group `index`, replacing `out`; false out of range.
template <typename G>
bool group_items(const flow_list& flow, const tool::array<G>& groups, int32_t index, tool::array<element*>& out) {
  if (index < 0 || index >= groups.length()) return false;
  out.size(0);
  for (int32_t i = groups[index].first; i <= groups[index].last && i < flow.length(); ++i) out.push(flow[i].ptr());
  return true;
}

// Child n of every group that has one, appended to `out`.
template <typename G>
bool nth_items(const flow_list& flow, const tool::array<G>& groups, int32_t n, tool::array<element*>& out) {
  if (n < 0) return false;
  for (const G& g : groups)
    if (g.last - g.first + 1 > n && g.first + n < flow.length()) out.push(flow[g.first + n].ptr());
  return true;
}

// Child n of group `index`; null past the group's end.
template <typename G>
element* item(const flow_list& flow, const tool::array<G>& groups, int32_t index, int32_t n) {
  if (index < 0 || index >= groups.length() || n < 0) return nullptr;
  const G& g = groups[index];
  if (n > g.last - g.first || g.first + n >= flow.length()) return nullptr;
  return flow[g.first + n].ptr();
}

// The union of the items' margin boxes along one axis, last item first;
// false without items.
inline bool merged_extent(const tool::array<element*>& items, bool horizontal, int32_t& start, int32_t& end) {
  if (items.is_empty()) return false;
  for (int32_t i = items.length() - 1; i >= 0; --i) {
    int32_t s = 0, e = 0;
    margin_extent(items[i], horizontal, s, e);
    start = i == items.length() - 1 ? s : std::min(start, s);
    end = i == items.length() - 1 ? e : std::max(end, e);
  }
  return true;
}

}  // namespace html::wrap_groups
