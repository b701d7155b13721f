#include "html/dom/flow_stretch.h"

#include <unordered_map>

namespace html {

namespace {

using stretch_table = std::unordered_map<const block_layout_data*, flow_stretch>;

// Made on the first entry and freed with the last: a thread-local object
// with a destructor could go before records that static objects still hold.
thread_local stretch_table* stretches = nullptr;

}  // namespace

flow_stretch* find_flow_stretch(const block_layout_data& d) {
  if (!stretches) return nullptr;
  const auto it = stretches->find(&d);
  return it == stretches->end() ? nullptr : &it->second;
}

void set_flow_stretch(const block_layout_data& d, const flow_stretch& s) {
  if (!stretches) stretches = new stretch_table;
  (*stretches)[&d] = s;
}

void drop_flow_stretch(const block_layout_data& d) {
  if (!stretches || !stretches->erase(&d) || !stretches->empty()) return;
  delete stretches;
  stretches = nullptr;
}

int32_t gap_holding(const flow_stretch& s, int32_t index) {
  // Few gaps: one per band reached far inside a stretch.
  for (size_t i = 0; i < s.gaps.size(); ++i) {
    const flow_stretch& g = s.gaps[i];
    if (index < g.first) break;
    if (index < g.first + g.count) return int32_t(i);
  }
  return -1;
}

}  // namespace html
