// Caret positions, caret geometry and hit testing of a text flow.

#include <algorithm>
#include <climits>
#include <cmath>

#include "html/dom/element.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/text_flow.h"

namespace html::tflow {

namespace {

constexpr uint32_t rtl_bit = 0x80000000u;

// Sets the busy byte for a walk (a reset waits while it is set).
struct busy_scope {
  uint8_t& flag;
  uint8_t saved;
  explicit busy_scope(uint8_t& f) : flag(f), saved(f) { flag = 1; }
  ~busy_scope() { flag = saved; }
};

// The text run holding glyph g: the last whose glyphs start at or before
// it (runs are in glyph order). `hint`, a run that may be that one (the
// run of the character whose glyph g is), is checked first.
const text_run& run_holding_glyph(const text_flow& flow, int32_t g, int32_t hint = -1) {
  const int32_t n = flow.runs.length();
  if (hint >= 0 && hint < n && flow.runs[hint].glyph_start <= g && (hint + 1 == n || flow.runs[hint + 1].glyph_start > g))
    return flow.runs[hint];
  int32_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    if (flow.runs[mid].glyph_start <= g)
      lo = mid;
    else
      hi = mid - 1;
  }
  return flow.runs[lo];
}

// The first character of [first, last) of run `tr` whose cluster reaches
// glyph g (the run's cluster map does not decrease); last - 1 past them.
int32_t first_char_reaching(const text_flow& flow, const text_run& tr, int32_t first, int32_t last, int32_t g) {
  const uint16_t* map = flow.cluster_map.begin();
  const uint16_t* at = std::lower_bound(map + first, map + last, g - tr.glyph_start,
                                        [](uint16_t c, int32_t t) { return c < t; });
  return std::min(int32_t(at - map), last - 1);
}

}  // namespace

int32_t text_flow::cluster_of_char(int32_t index) const {
  flow_pos p;
  locate(p, index);
  return glyph_index(p);
}

bool text_flow::next_char_index(int32_t& index) const {
  if (index < 0 || index >= text.length()) return false;
  flow_pos p;
  locate(p, index);
  next_cluster(p);
  index = std::max(p.index, index + 1);
  return true;
}

bool text_flow::prev_char_index(int32_t& index) const {
  if (index <= 0) return false;
  index = std::min(index, text.length());
  // Back to the first character of the previous cluster: the one whose
  // cluster-map entry (within its run) starts the cluster.
  flow_pos p;
  locate(p, index - 1);
  int32_t i = index - 1;
  const int32_t run_start = int32_t(runs[p.run].start);
  while (i > run_start && cluster_map[i - 1] == cluster_map[i]) --i;
  index = i;
  return true;
}

bool text_flow::line_of_char(int32_t index, int32_t& line) const {
  if (lines.is_empty()) return false;
  if (index == 0) {
    line = 0;
    return true;
  }
  if (index == text.length()) {
    line = lines.length() - 1;
    return true;
  }
  if (index < 0 || index > text.length()) return false;
  // Lines are in text order: the last one starting at or before the index.
  int32_t lo = 0, hi = lines.length() - 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    if (lines[mid].start <= index)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (lines[lo].start > index) return false;
  line = lo;
  return true;
}

int32_t text_flow::last_char_index() const {
  const int32_t n = text.length();
  if (n >= 2 && text[n - 2] == u'\n') return n - 2;
  return std::max(0, n - 1);
}

bool text_flow::line_positions(int32_t line, tool::array<uint32_t>& out) const {
  out.size(0);
  if (line < 0 || line >= lines.length()) return false;
  const line_box& l = lines[line];
  flow_pos first, last;
  locate(first, l.start);
  int32_t last_run = runs.length() - 1;
  if (l.end < text.length()) {
    locate(last, l.end);
    last_run = l.end > int32_t(runs[last.run].start) ? last.run : last.run - 1;
  }
  tool::array<int32_t> order;
  reorder_runs(first.run, std::max(0, last_run - first.run + 1), order);
  for (int32_t r : order) {
    const text_run& run = runs[r];
    const int32_t from = std::max(int32_t(run.start), l.start);
    const int32_t to = std::min(int32_t(run.end()), l.end);
    if (run.level() & 1) {
      for (int32_t i = to - 1; i >= from; --i) out.push(uint32_t(i) | rtl_bit);
    } else {
      for (int32_t i = from; i < to; ++i) out.push(uint32_t(i));
    }
  }
  return true;
}

int32_t text_flow::glyph_run_on_line_of(int32_t g, int32_t run_hint) const {
  if (runs.is_empty() || lines.is_empty()) return -1;
  const text_run& tr = run_holding_glyph(*this, g, run_hint);
  const int32_t first = int32_t(tr.start), last = std::min(int32_t(tr.end()), cluster_map.length());
  if (first >= last) return -1;
  int32_t line = 0;
  if (!line_of_char(first_char_reaching(*this, tr, first, last, g), line)) return -1;
  const line_box& l = lines[line];
  // Glyph runs never overlap, so a run holding g is the one.
  for (int32_t i = l.first_run; i <= l.last_run && i < glyph_runs.length(); ++i) {
    const glyph_run& r = glyph_runs[i];
    if (r.line == line && g >= r.glyph_start && g < r.glyph_start + r.glyph_count) return i;
  }
  return -1;
}

// The glyph run a caret before glyph m (clamped to the glyphs) is measured
// on. Glyph runs of a line are in visual order: the line of m's character
// usually has the run holding m; else search them all, first for one
// holding m, then for one ending at it (a glyph trimmed from a line end).
int32_t text_flow::caret_run(int32_t m, int32_t run_hint) const {
  int32_t hit = glyph_run_on_line_of(m, run_hint);
  for (int32_t pass = 0; pass < 2 && hit < 0; ++pass) {
    for (int32_t i = 0; i < glyph_runs.length(); ++i) {
      const glyph_run& r = glyph_runs[i];
      const int32_t end = r.glyph_start + r.glyph_count;
      if (m >= r.glyph_start && (m < end || (pass == 1 && m == end))) {
        hit = i;
        break;
      }
    }
  }
  return hit < 0 ? glyph_runs.length() - 1 : hit;
}

int32_t text_flow::caret_line(int32_t g, int32_t run_hint) const {
  if (glyph_runs.is_empty() || lines.is_empty()) return -1;
  const int32_t m = std::max(0, std::min(working_advances.length() - 1, g));
  return std::clamp(glyph_runs[caret_run(m, run_hint)].line, 0, lines.length() - 1);
}

bool text_flow::caret_metrics(view* v, int32_t g, caret_info& out, int32_t run_hint) {
  if (glyph_runs.is_empty()) return false;
  const int32_t last = working_advances.length() - 1;
  const int32_t m = std::max(0, std::min(last, g));
  glyph_run& r = glyph_runs[caret_run(m, run_hint)];
  const float before = sum_advances(r.glyph_start, m, working_advances);
  const float advance = m >= 0 && m < working_advances.length() ? working_advances[m] : 0;
  const bool no_width = m == 0 && is_placeholder_only();
  if (!(r.level & 1)) {
    out.caret_x = r.x + before;
    out.far_x = no_width ? out.caret_x : out.caret_x + advance;
  } else {
    out.caret_x = r.x - before;
    out.far_x = no_width ? out.caret_x : out.caret_x - advance;
  }
  if (g > last) out.caret_x = out.far_x;
  const line_box& line = lines[std::clamp(r.line, 0, std::max(0, lines.length() - 1))];
  out.line = r.line;
  out.line_top = line.top;
  out.line_bottom = line.top + line.height;
  int32_t ascent = 0, descent = 0, x_height = 0;
  if (r.run_font) {
    r.run_font->metrics(ascent, descent, x_height);
  } else if (element* el = r.get_element()) {
    text_run styled;
    styled.source = el;
    styled.font(v)->metrics(ascent, descent, x_height);
  }
  out.glyph_top = std::max(line.top, line.top + line.baseline - ascent);
  out.glyph_bottom = std::min(out.line_bottom, line.top + line.baseline + descent);
  return true;
}

int32_t text_flow::line_index_at(int32_t y) const {
  for (int32_t lo = 0, hi = lines.length() - 1; lo <= hi;) {
    const int32_t mid = (lo + hi) / 2;
    if (y < lines[mid].top)
      hi = mid - 1;
    else if (y >= lines[mid].top + lines[mid].height)
      lo = mid + 1;
    else
      return mid;
  }
  return -1;
}

element* text_flow::box_at_point(view* v, float x, int32_t y, gool::point& local) {
  const int32_t line = line_index_at(y);
  if (line < 0) return nullptr;
  const line_box& l = lines[line];
  for (int32_t i = l.first_run; i <= l.last_run && i < glyph_runs.length(); ++i) {
    const glyph_run& r = glyph_runs[i];
    if (r.glyph_count != 1 || !r.source || !r.source->is_element()) continue;
    auto* box = static_cast<element*>(r.source.ptr());
    if (float_side(v, box) || is_out_of_flow(v, box) || !box->is_visible_chain(v, nullptr)) continue;
    const layout_data* d = box->layout_record();
    const float w = r.glyph_start < working_advances.length() ? working_advances[r.glyph_start] : 0;
    const float left = (r.level & 1) ? r.x - w : r.x;
    if (x < left || x >= left + w) continue;
    local = gool::point(int32_t(std::floor(x)) - d->content_x, y - d->content_y);
    return box;
  }
  return nullptr;
}

element* text_flow::element_at_point(view* v, float x, int32_t y) {
  gool::point local;
  // A box answers only where its own hit test finds something: a short box
  // in a tall line leaves the space above and below it to the block.
  if (element* box = box_at_point(v, x, y, local)) return box->element_at(v, local, 0);
  const int32_t line = line_index_at(y);
  if (line < 0) return nullptr;
  const line_box& l = lines[line];
  for (int32_t i = l.first_run; i <= l.last_run && i < glyph_runs.length(); ++i) {
    const glyph_run& r = glyph_runs[i];
    if (r.line != line || !r.source || !r.source->is_text()) continue;
    const float w = sum_advances(r.glyph_start, r.glyph_start + r.glyph_count, working_advances);
    const float left = (r.level & 1) ? r.x - w : r.x;
    if (x < left || x >= left + w) continue;
    // Text of a hidden inline element is not there to be hit.
    element* holder = r.get_element();
    return holder && holder->is_visible_chain(v, nullptr) ? holder : nullptr;
  }
  return nullptr;
}

int32_t text_flow::char_at_point(float x, int32_t y, bool& after) {
  after = false;
  if (lines.is_empty()) return -1;
  // The line: the first for points above it, the last for points below.
  int32_t line = -1;
  if (y < lines[0].top + lines[0].height) {
    line = 0;
  } else if (y >= lines[lines.length() - 1].top) {
    line = lines.length() - 1;
  } else {
    // Lines 1 .. count-2 are in top order: the first whose bottom is below y.
    int32_t lo = 1, hi = lines.length() - 1;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (y < lines[mid].top + lines[mid].height)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo < lines.length() - 1) line = lo;
  }
  return line < 0 ? -1 : char_on_line(line, x, after);
}

int32_t text_flow::char_on_line(int32_t line, float x, bool& after) {
  after = false;
  if (line < 0 || line >= lines.length()) return -1;
  busy_scope busy(this->busy);
  const line_box& l = lines[line];
  if (l.first_run >= glyph_runs.length() || glyph_runs.length() == 0) return l.start;
  int32_t chosen = -1, leftmost = -1, rightmost = -1, looked = -1;
  float min_left = 30000, max_right = -30000;
  for (int32_t i = l.first_run; i <= l.last_run && i < glyph_runs.length(); ++i) {
    const glyph_run& r = glyph_runs[i];
    const float w = std::trunc(sum_advances(r.glyph_start, r.glyph_start + r.glyph_count, working_advances) + 0.49f);
    const float left = (r.level & 1) ? r.x - w : r.x;
    const float right = left + w;
    looked = i;
    if (left < min_left) {
      min_left = left;
      leftmost = i;
    }
    if (right > max_right) {
      max_right = right;
      rightmost = i;
    }
    if (w > 0 && x >= left && x <= right) {
      chosen = i;
      break;
    }
  }
  if (chosen < 0) {
    // No run holds x: the nearest end of the line. The glyph walk below
    // then lands on the run's first or last glyph with the right side.
    // FIXME: inline boxes are hit as wide glyphs; asking the box for its
    // own positions comes with the element's slots.
    if (x > min_left)
      chosen = x < max_right ? looked : rightmost;
    else
      chosen = leftmost;
    if (chosen < 0) return l.start;
  }
  const glyph_run& r = glyph_runs[chosen];
  const bool rtl = r.level & 1;
  const float offset = rtl ? r.x - x : x - r.x;
  float sum = 0;
  int32_t g = r.glyph_start;
  const int32_t g_end = r.glyph_start + r.glyph_count;
  for (; g < g_end; ++g) {
    const float a = working_advances[g];
    if (sum + a > offset) {
      after = offset - sum > a * 0.5f;
      break;
    }
    sum += a;
  }
  if (g >= g_end) {
    g = g_end - 1;
    after = true;
  }
  // The first character of the line whose cluster is that glyph's.
  const text_run& tr = run_holding_glyph(*this, g);
  int32_t first = std::max(int32_t(tr.start), l.start);
  int32_t last = std::min(int32_t(tr.end()), l.end);
  if (first >= last) return std::max(l.start, std::min(first, l.end - 1));
  return first_char_reaching(*this, tr, first, last, g);
}

// Runs of one node are contiguous and successive queries come near each
// other, so the search starts at the last answer and widens both ways: a
// step along a line costs the runs between, not the flow.
int32_t text_flow::run_of(const node* target, int32_t offset, bool element_any, bool any_run) const {
  const int32_t n = runs.length();
  if (n == 0 || !target) return -1;
  auto holds = [&](int32_t i) {
    const text_run& r = runs[i];
    if (r.source.ptr() != target) return false;
    if (any_run || (element_any && r.source->is_element())) return true;
    return offset >= r.node_offset && offset < r.node_offset + int32_t(r.length);
  };
  const int32_t from = std::clamp(run_hint_, 0, n - 1);
  for (int32_t d = 0; from + d < n || from - d > 0; ++d) {
    int32_t hit = -1;
    if (from + d < n && holds(from + d))
      hit = from + d;
    else if (from - d - 1 >= 0 && holds(from - d - 1))
      hit = from - d - 1;
    if (hit < 0) continue;
    if (element_any && runs[hit].source->is_element())
      while (hit > 0 && runs[hit - 1].source.ptr() == target) --hit;
    run_hint_ = hit;
    return hit;
  }
  return -1;
}

int32_t text_flow::char_index_of(const bookmark& bm, bool add_after) const {
  if (!bm.target) return -1;
  const int32_t index = bm.effective_pos();
  const int32_t i = run_of(bm.target.ptr(), index, true);
  if (i < 0) {
    // No run holds the position (the end of a node's text, or text that
    // collapsed away): the nearest edge of the node's runs.
    int32_t first = run_of(bm.target.ptr(), index, true, true);
    if (first < 0) return -1;
    while (first > 0 && runs[first - 1].source.ptr() == bm.target.ptr()) --first;
    int32_t best = -1, best_distance = INT_MAX;
    for (int32_t k = first; k < runs.length() && runs[k].source.ptr() == bm.target.ptr(); ++k) {
      const text_run& r = runs[k];
      const int32_t end = r.node_offset + int32_t(r.length);
      const int32_t distance = index < r.node_offset ? r.node_offset - index : index - end;
      if (distance < best_distance) {
        best_distance = distance;
        best = index < r.node_offset ? int32_t(r.start) : int32_t(r.end());
      }
    }
    return best;
  }
  const text_run& r = runs[i];
  if (r.source->is_element()) return int32_t(r.start) + (add_after && bm.after ? 1 : 0);
  return index - r.node_offset + int32_t(r.start) + (add_after && bm.after ? 1 : 0);
}

bookmark text_flow::bookmark_of_char(int32_t index, bool after) const {
  const int32_t last = text.length() - 1;
  if (last < 0) return bookmark();
  if (index > last) {
    index = last;
  } else if (index == last && text[last] == u'\n') {
    if (last > 0) {
      index = last - 1;
    } else {
      index = 0;
      after = false;
    }
  } else if (after && index > 0) {
    --index;
  } else {
    after = false;
  }
  index = std::max(index, 0);
  flow_pos p;
  locate(p, index);
  const text_run& r = runs[p.run];
  if (!r.source || index < int32_t(r.start) || index >= int32_t(r.end())) return bookmark();
  return bookmark(r.source.ptr(), index - int32_t(r.start) + r.node_offset, after);
}

bool text_flow::contains_bookmark(const bookmark& bm) const {
  if (!bm.target) return false;
  if (runs.is_empty()) return bm.target->is_text() && bm.effective_pos() == 0 && !bm.after;
  return run_of(bm.target.ptr(), bm.effective_pos(), false) >= 0;
}

}  // namespace html::tflow

namespace html::tflow {

namespace {

bool is_lead_unit(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_trail_unit(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

bool text_flow::move_caret(view* v, element* block, bookmark& bm, int32_t command, tool::ustring* passed) {
  const int32_t n = text.length();
  if (n == 0 || runs.is_empty()) return bm.valid();
  const style* bs = block ? block->used_style_of(v) : nullptr;
  const bool rtl_block = bs && effective(bs->character.direction) == direction_rtl;
  auto run_is_rtl = [&](int32_t index) {
    flow_pos p;
    locate(p, std::clamp(index, 0, n - 1));
    return (runs[p.run].level() & 1) != 0;
  };
  // The caret just before character c (after the one before it).
  auto before_char = [&](int32_t c) { return c > 0 ? bookmark_of_char(c, true) : bookmark_of_char(0, false); };
  // The caret before the line feed that ends a line, else after its last
  // character.
  auto line_end = [&](int32_t line) {
    const line_box& l = lines[line];
    const int32_t last = std::max(l.start, l.end - 1);
    if (text[last] == u'\n' || text[last] == empty_block_char) return before_char(last);
    return bookmark_of_char(last + 1, true);
  };
  switch (command) {
    case 0:
    case 1: {
      const bool right = command == 1;
      int32_t i = char_index_of(bm, true);
      if (i < 0) {
        bm = right ? bookmark_of_char(0, false) : bookmark_of_char(n, true);
        return bm.valid();
      }
      // Moving right in a right-to-left run goes back in the text.
      const bool forward = right != run_is_rtl(right ? i : i - 1);
      bool moved = forward ? next_char_index(i) : prev_char_index(i);
      if (moved && forward && i > last_char_index() + 1) moved = false;
      if (!moved) {
        if (block) bm = right ? block->end_position() : block->start_position();
        return bm.valid();
      }
      bm = bookmark_of_char(i, forward);
      return bm.valid();
    }
    case 2: {
      const bool was_after = bm.after;
      int32_t i = char_index_of(bm, true);
      if (i < 0 || i > last_char_index()) {
        if (block) bm = block->end_position();
        return bm.valid();
      }
      int32_t j = i + 1;
      if (j < n && is_lead_unit(text[i]) && is_trail_unit(text[j])) ++j;
      if (passed) passed->append(tool::wchars(text.begin() + i, j - i));
      bm = was_after ? bookmark_of_char(j, false) : bookmark_of_char(j, true);
      if (j >= n) bm = bookmark_of_char(j, true);
      return bm.valid();
    }
    case 3: {
      const int32_t i = char_index_of(bm, true);
      if (i <= 0) {
        if (block) bm = block->start_position();
        return bm.valid();
      }
      int32_t j = i - 1;
      if (j > 0 && is_trail_unit(text[j]) && is_lead_unit(text[j - 1])) --j;
      bookmark moved = run_is_rtl(j) ? bookmark_of_char(j + 1, true) : bookmark_of_char(j, false);
      if (!moved.valid() || moved.equals_exact(bm)) moved = block ? block->start_position() : bookmark();
      bm = moved;
      return bm.valid();
    }
    case 8:
    case 9: {
      int32_t line = 0;
      if (lines.is_empty()) return bm.valid();
      if (!line_of_char(std::clamp(char_index_of(bm, false), 0, n), line)) line = 0;
      const bool to_start = (command == 8) != rtl_block;
      bm = to_start ? bookmark_of_char(lines[line].start, false) : line_end(line);
      return bm.valid();
    }
    case 10:
      bm = bookmark_of_char(0, false);
      return bm.valid();
    case 11: {
      const int32_t k = last_char_index();
      bm = text[k] == u'\n' ? before_char(k) : bookmark_of_char(k + 1, true);
      return bm.valid();
    }
    default:
      return bm.valid();
  }
}

}  // namespace html::tflow
