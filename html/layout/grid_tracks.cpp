// The grid's track sets: merging what cells ask for into tracks and
// spacings, and sizing one axis, by a plain sum or through the constraint
// solver when weights or spanning cells ask for it.

#include <algorithm>
#include <exception>
#include <vector>

#include "html/layout/block_grid.h"
#include "html/layout/constraint_solver.h"
#include "html/layout/spring_list.h"

namespace html {

namespace {

// Unset and inherit read 0; sums stay within the layout bounds.
int32_t num(int32_t v) { return layout_value(v); }

// The simplex's pivots grow fast with the system, and with them the rows
// each pivot rewrites: 76 pivots and 36 thousand cell updates at 20 tracks
// with 10 spanning cells, 1,201 pivots and 23 million updates at 200 with
// 100 (some 0.09 ms and 0.07 s). Past these counts weights share the rest
// directly and spans are met by growing their last track.
constexpr int32_t max_solved_tracks = 32;
constexpr int32_t max_solved_spans = 32;

// Solver strengths of the track constraints.
constexpr double edit_strength = 1.0;
constexpr double fixed_strength = 0.96;
constexpr double maximum_strength = 0.93;
constexpr double flex_minimum_strength = 0.9;
constexpr double flex_ratio_strength = 0.6;
constexpr double span_maximum_strength = 0.5;

// Solver values are truncated toward zero, within the layout bounds.
int32_t truncated(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(-layout_limit), double(layout_limit)));
}

}  // namespace

void block_grid::gap_spec::merge(const gap_spec& other) {
  if (other.pixels != unset && (pixels == unset || other.pixels > pixels)) pixels = other.pixels;
  flex = std::max(flex, other.flex);
}

void block_grid::track_set::ensure_track(int32_t n) {
  if (n < 0) return;
  while (entries.length() < n + 2) entries.push(track());
}

void block_grid::track_set::add_item(int32_t t, item_size item, const gap_spec& before, const gap_spec& after) {
  if (t < 0) return;
  ensure_track(t);
  item.min = num(item.min);
  item.flex = std::max(0, num(item.flex));
  item.preferred = std::max(num(item.preferred), item.min);
  track& e = entries[t];
  if (item.min > e.min) e.min = e.size = item.min;
  if (item.max != unset && item.max != int32_t(0x80000001) && item.max < e.max) e.max = item.max;
  if (item.max != unset && item.max != int32_t(0x80000001) && item.preferred > item.max) item.preferred = item.max;
  e.preferred = std::max(e.preferred, item.preferred);
  e.flex = std::max(e.flex, item.flex);
  gap_spec gap{e.gap, e.gap_flex};
  gap.merge(before);
  e.gap = gap.pixels;
  e.gap_flex = gap.flex;
  track& next = entries[t + 1];
  gap_spec gap_after{next.gap, next.gap_flex};
  gap_after.merge(after);
  next.gap = gap_after.pixels;
  next.gap_flex = gap_after.flex;
}

void block_grid::track_set::add_span_item(int32_t first, int32_t last, const item_size& item, const gap_spec& before,
                                          const gap_spec& after) {
  if (first < 0 || last < first) return;
  ensure_track(last);
  gap_spec b{entries[first].gap, entries[first].gap_flex};
  b.merge(before);
  entries[first].gap = b.pixels;
  entries[first].gap_flex = b.flex;
  gap_spec a{entries[last + 1].gap, entries[last + 1].gap_flex};
  a.merge(after);
  entries[last + 1].gap = a.pixels;
  entries[last + 1].gap_flex = a.flex;
  int32_t current = num(entries[first].min);
  for (int32_t k = first + 1; k <= last; ++k) current = layout_add(current, layout_add(entries[k].gap, entries[k].min));
  const int32_t min = num(item.min);
  const bool has_max = item.max != unset;
  if (current <= min || has_max || item.flex != 0) {
    span s;
    s.min = min;
    s.max = !has_max ? INT_MAX : item.max == int32_t(0x80000001) ? 0 : item.max;
    s.first = first;
    s.last = last;
    spans.push(s);
  }
}

int32_t block_grid::track_set::span_extent(int32_t first, int32_t last) const {
  // One track, as most cells take: its size.
  if (first == last && first >= 0 && first < entries.length()) return num(entries[first].size);
  int32_t sum = num(entry(first).size);
  for (int32_t k = std::max(first + 1, 0); k <= last && k < entries.length(); ++k)
    sum = layout_add(sum, layout_add(entries[k].used_gap, entries[k].size));
  return sum;
}

int32_t block_grid::track_set::min_sum() const {
  int32_t sum = 0;
  for (const track& e : entries) sum = layout_add(sum, layout_add(e.gap, e.min));
  if (spans.is_empty()) return sum;
  // A span short of its minimum grows its last track, as the sizing does
  // when it shares without the solver: the tracks beside the span keep
  // their own minimums on top of it.
  std::vector<int32_t> mins(size_t(entries.length()));
  for (int32_t i = 0; i < entries.length(); ++i) mins[size_t(i)] = num(entries[i].min);
  for (const span& s : spans) {
    if (s.first < 0 || s.last < s.first || s.last + 1 >= entries.length()) continue;
    int32_t extent = mins[size_t(s.first)];
    for (int32_t k = s.first + 1; k <= s.last; ++k) extent = layout_add(extent, layout_add(num(entries[k].gap), mins[size_t(k)]));
    const int32_t short_by = num(s.min) - extent;
    if (short_by <= 0) continue;
    mins[size_t(s.last)] = layout_add(mins[size_t(s.last)], short_by);
    sum = layout_add(sum, short_by);
  }
  return sum;
}

int32_t block_grid::track_set::max_sum() const {
  int32_t sum = 0;
  for (const track& e : entries) sum = layout_add(sum, layout_add(e.gap, e.max != INT_MAX ? e.max : e.preferred));
  return sum;
}

void block_grid::track_set::reset_measures() {
  for (track& e : entries) e = track();
  spans.size(0);
  last_available = last_alignment = unset;
}

void block_grid::track_set::clear() {
  entries.size(0);
  spans.size(0);
  last_available = last_alignment = unset;
  shift = 0;
}

int32_t block_grid::track_set::simple_sum() {
  int32_t p = 0;
  for (track& e : entries) {
    e.used_gap = num(e.gap);
    e.position = layout_add(p, e.used_gap);
    e.size = num(e.min);
    p = layout_add(p, layout_add(e.used_gap, e.size));
  }
  if (!entries.is_empty()) entries[entries.length() - 1].size = 0;
  return p;
}

// Too many tracks for the solver: every track and spacing at its minimum,
// the room left shared by the weights (the last weighted entry taking what
// truncation leaves), then each span short of its minimum grows its last
// track.
int32_t block_grid::track_set::share_by_weights(int32_t available) {
  int64_t weights = 0;
  for (int32_t i = 0; i < entries.length(); ++i)
    weights += int64_t(std::max(0, entries[i].gap_flex)) + (i + 1 < entries.length() ? std::max(0, entries[i].flex) : 0);
  int32_t total = simple_sum();
  const int32_t room = available - total;
  if (weights > 0 && room > 0) share_room(room, weights);
  for (const span& s : spans) {
    if (s.first < 0 || s.last < s.first || s.last + 1 >= entries.length()) continue;
    const int32_t short_by = num(s.min) - span_extent(s.first, s.last);
    if (short_by > 0) entries[s.last].size = layout_add(entries[s.last].size, short_by);
  }
  int32_t p = 0;
  for (track& e : entries) {
    e.position = layout_add(p, e.used_gap);
    p = layout_add(p, layout_add(e.used_gap, e.size));
  }
  return p;
}

void block_grid::track_set::share_room(int32_t room, int64_t weights) {
  int32_t given = 0, last_weighted = -1;
  for (int32_t i = 0; i < entries.length(); ++i) {
    track& e = entries[i];
    const int32_t gap_share = int32_t(int64_t(room) * std::max(0, e.gap_flex) / weights);
    e.used_gap = layout_add(e.used_gap, gap_share);
    given += gap_share;
    if (i + 1 < entries.length() && e.flex > 0) {
      const int32_t share = int32_t(int64_t(room) * e.flex / weights);
      e.size = layout_add(e.size, share);
      given += share;
      last_weighted = i;
    }
  }
  if (last_weighted >= 0) entries[last_weighted].size = layout_add(entries[last_weighted].size, room - given);
}

bool block_grid::track_set::solve_with_solver(int32_t available, int32_t& total) {
  const int32_t n = entries.length();
  // Spacings with a weight get a variable; a fixed spacing enters the
  // system as its constant: a variable held equal to it would only add rows
  // (and pivots) to every solve. The variables are made spacings first,
  // then tracks, then the unit: a constraint's terms go in that order.
  std::vector<int32_t> gap_slot(static_cast<size_t>(n), -1);
  int32_t flex_gaps = 0;
  for (int32_t i = 0; i < n; ++i)
    if (entries[i].gap_flex > 0) gap_slot[size_t(i)] = flex_gaps++;
  std::vector<kiwi::Variable> gaps(static_cast<size_t>(flex_gaps));
  std::vector<kiwi::Variable> sizes(static_cast<size_t>(std::max(0, n - 1)));
  const kiwi::Variable unit;
  auto gap_of = [&](int32_t i) -> const kiwi::Variable& { return gaps[size_t(gap_slot[size_t(i)])]; };
  // `v op value`, with `value` on the right as `v - value`.
  auto bound = [](const kiwi::Variable& v, kiwi::RelationalOperator op, double value, double strength) {
    return kiwi::Constraint(kiwi::Expression({kiwi::Term(v)}, 0.0 - value), op, strength);
  };
  // `weight * unit == v`, as `v - weight * unit == 0`.
  auto ratio = [&](const kiwi::Variable& v, double weight, double strength) {
    return kiwi::Constraint(kiwi::Expression({kiwi::Term(v, -1.0), kiwi::Term(unit, weight)}, 0.0), kiwi::OP_EQ,
                            strength);
  };
  // Tracks first..last and the spacings between them, compared with
  // `value`: the weighted spacings' terms, then the tracks', then the
  // fixed spacings summed into the constant.
  auto extent = [&](int32_t first, int32_t last, int32_t first_gap, int32_t last_gap, kiwi::RelationalOperator op,
                    double value, double strength) {
    kiwi::Expression e;
    e.terms.reserve(size_t(last - first + 1 + flex_gaps));
    for (int32_t k = first_gap; k <= last_gap; ++k)
      if (gap_slot[size_t(k)] >= 0) e.terms.emplace_back(gap_of(k));
    for (int32_t k = first; k <= last; ++k) e.terms.emplace_back(sizes[size_t(k)]);
    for (int32_t k = first_gap; k <= last_gap; ++k)
      if (gap_slot[size_t(k)] < 0) e.constant += double(num(entries[k].gap));
    e.constant = e.constant - value;
    return kiwi::Constraint(std::move(e), op, strength);
  };
  try {
    kiwi::Solver solver;
    solver.addEditVariable(unit, edit_strength);
    for (int32_t i = 0; i < n; ++i) {
      const track& e = entries[i];
      if (e.gap_flex > 0) {
        solver.addEditVariable(gap_of(i), edit_strength);
        solver.addConstraint(bound(gap_of(i), kiwi::OP_GE, double(num(e.gap)), flex_minimum_strength));
        solver.addConstraint(ratio(gap_of(i), double(e.gap_flex), flex_ratio_strength));
      }
      if (i + 1 >= n) continue;
      const kiwi::Variable& size = sizes[size_t(i)];
      solver.addEditVariable(size, edit_strength);
      if (e.flex > 0) {
        solver.addConstraint(bound(size, kiwi::OP_GE, double(num(e.min)), flex_minimum_strength));
        solver.addConstraint(ratio(size, double(e.flex), flex_ratio_strength));
      } else {
        solver.addConstraint(bound(size, kiwi::OP_EQ, double(num(e.min)), fixed_strength));
      }
      if (e.max != INT_MAX) solver.addConstraint(bound(size, kiwi::OP_LE, double(num(e.max)), maximum_strength));
    }
    solver.addConstraint(extent(0, n - 2, 0, n - 1, kiwi::OP_EQ, double(available), kiwi::strength::required));
    for (const span& s : spans) {
      if (s.first < 0 || s.last >= n - 1 || s.last < s.first) continue;
      try {
        solver.addConstraint(
            extent(s.first, s.last, s.first + 1, s.last, kiwi::OP_GE, double(s.min), kiwi::strength::required));
      } catch (const kiwi::UnsatisfiableConstraint&) {
        continue;  // contradicts the sum: this span gives way
      }
      if (s.max != INT_MAX)
        solver.addConstraint(
            extent(s.first, s.last, s.first + 1, s.last, kiwi::OP_LE, double(s.max), span_maximum_strength));
    }
    solver.updateVariables();
  } catch (const std::exception&) {
    return false;
  }
  int32_t p = 0;
  int32_t last_flex = -1;
  for (int32_t i = 0; i < n; ++i) {
    track& e = entries[i];
    e.used_gap = gap_slot[size_t(i)] >= 0 ? truncated(gap_of(i).value()) : num(e.gap);
    e.position = layout_add(p, e.used_gap);
    e.size = i + 1 < n ? truncated(sizes[i].value()) : 0;
    if (i + 1 < n && e.flex > 0) last_flex = i;
    p = layout_add(p, layout_add(e.used_gap, e.size));
  }
  if (p < available && last_flex >= 0) {
    entries[last_flex].size = layout_add(entries[last_flex].size, available - p);
    for (int32_t i = last_flex + 1; i < n; ++i)
      entries[i].position = layout_add(entries[i].position, available - p);
    p = available;
  }
  total = p;
  return true;
}

int32_t block_grid::track_set::solve(int32_t available, int32_t alignment) {
  available = num(available);
  if (available == last_available && alignment == last_alignment) return shift;
  last_available = available;
  last_alignment = alignment;
  int64_t weights = 0;
  for (const track& e : entries) weights += int64_t(std::max(0, e.flex)) + std::max(0, e.gap_flex);
  int32_t total = 0;
  if (weights == 0 && spans.is_empty()) {
    total = simple_sum();
  } else if (count() > max_solved_tracks || spans.length() > max_solved_spans) {
    total = share_by_weights(available);
  } else if (!solve_with_solver(available, total)) {
    total = simple_sum();
  }
  shift = alignment == 3 ? available - total : alignment == 2 ? (available - total) / 2 : 0;
  return shift;
}

}  // namespace html
