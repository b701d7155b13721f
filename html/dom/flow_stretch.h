#pragma once
// The children of a long flow past what it shows, left as one run with no
// per-child placement or record until a reader reaches them. A block
// has one only while it has pending children; it is kept in a per-thread
// table beside the block's record (records live and die on one thread), and
// clearing the record's pending mark drops it.

#include <cstdint>
#include <vector>

#include "html/dom/layout_data.h"

namespace html {

// `count` children from flow index `first`, standing from `top` of the
// block's content, `height` tall in all (an estimate), and the width pass's
// state where it stopped, so that reaching them continues the pass there.
struct flow_stretch {
  int32_t first = 0, count = 0, top = 0, height = 0;
  int32_t prev = -1;  // flow index of the last child placed
  int32_t widest = 0, overflow = 0, flex = 0, deferred = 0, lazy_min = 0, lazy_max = 0, bar_at = 0;
  int64_t height_sum = 0;
  int32_t height_count = 0;
  bool provisional = false;
  // Runs of children before `first` passed over on the way to a band
  // reached far inside the stretch, sorted by first index: no records,
  // standing from their `top`, `height` tall (count × the average pitch),
  // each with the pass's state where it starts so that filling it goes on
  // from there. Empty in a gap itself.
  std::vector<flow_stretch> gaps;
};

// The stretch of `d`'s table entry; null when there is none.
flow_stretch* find_flow_stretch(const block_layout_data& d);
// Gives `d` the stretch `s`, replacing one it had. `d` must have pending
// children (set_pending_children(false) drops the entry).
void set_flow_stretch(const block_layout_data& d, const flow_stretch& s);
// Removes `d`'s stretch, if any.
void drop_flow_stretch(const block_layout_data& d);

// The stretch ending `d`'s flow; null when there is none (the common case
// costs one inline test).
inline flow_stretch* stretch_of(const block_layout_data& d) {
  return d.has_pending_children() ? find_flow_stretch(d) : nullptr;
}

// The gap of `s` holding flow index `index`; -1 when none does.
int32_t gap_holding(const flow_stretch& s, int32_t index);

// The end of `d`'s placed children: searches by position stop there.
inline int32_t placed_end(const block_layout_data& d) {
  const flow_stretch* s = stretch_of(d);
  return s ? s->first : d.flow.length();
}

}  // namespace html
