#include "html/layout/text_flow.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gool/fixed_font.h"
#include "html/dom/element.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"
#include "html/layout/text_fixed_analysis.h"
#include "html/values/border_style_codes.h"
#include "tool/mutex.h"

namespace html::tflow {

namespace {

constexpr float default_font_size = 16;

// Reversal of runs at level `level` or higher, one maximal sequence at a time.
void reverse_from(tool::array<int32_t>& order, tool::array<uint8_t>& levels, int32_t level) {
  const int32_t n = order.length();
  int32_t i = 0;
  while (i < n) {
    if (levels[i] < level) {
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < n && levels[j] >= level) ++j;
    std::reverse(order.begin() + i, order.begin() + j);
    // The levels travel with their runs.
    std::reverse(levels.begin() + i, levels.begin() + j);
    i = j;
  }
}

}  // namespace

bool text_run::is_inline_box(tool::wchars text) const {
  return length == 1 && start < uint32_t(text.length) && text.start[start] == inline_box_char;
}

element* text_run::get_element() const {
  if (!source) return nullptr;
  if (source->is_element()) return static_cast<element*>(source.ptr());
  return source->parent_element();
}

style* text_run::get_style(view* v) const {
  element* el = get_element();
  return el ? el->used_style_of(v) : nullptr;
}

gool::font* text_run::font(view* v) {
  if (!run_font) run_font = font_of(v, get_element());
  return run_font.ptr();
}

namespace {

// Few back-ends exist; the sources are added at start-up and read by any
// layout thread afterwards.
constexpr int32_t max_font_sources = 4;
std::atomic<view_font_source> font_sources[max_font_sources];

}  // namespace

void add_view_font_source(view_font_source source) {
  static tool::mutex adding;
  tool::cs_guard g(adding);
  for (auto& slot : font_sources) {
    const view_font_source known = slot.load(std::memory_order_acquire);
    if (known == source) return;
    if (!known) {
      slot.store(source, std::memory_order_release);
      return;
    }
  }
}

tool::handle<gool::font> font_of(view* v, element* el) { return font_of(v, el, el ? el->used_style_of(v) : nullptr); }

tool::handle<gool::font> font_of(view* v, element* el, const style* s) {
  if (v) {
    for (auto& slot : font_sources) {
      const view_font_source source = slot.load(std::memory_order_acquire);
      if (!source) break;
      if (tool::handle<gool::font> f = source(v, s)) return f;
    }
  }
  return fixed_font_of(v, el, s);
}

namespace {

// A font size in points (what the cascade leaves) converts by the view's
// resolution and the zoom above the element alone. Blocks of one style (a
// table's cells) ask for the same font one after another: the last answer
// is kept with what decided it.
struct point_size_font {
  tool::ustring family;
  int32_t points = 0, weight = 0, font_style = 0;
  gool::point resolution;
  float zoom = 0;
  tool::handle<gool::font> font;
};
thread_local point_size_font last_point_size_font;

// The zoom a point size is scaled by: what scale_by_zoom answers for the
// element's context and 1, read from the parent's computed style without
// making the context.
float zoom_above(const element* el) {
  const element* parent = el ? el->parent_element() : nullptr;
  if (!parent) return 1.0f;
  const style* s = parent->current_style.ptr();
  const float zoom = s && !s->is_null() ? s->character.zoom : number_unset;
  return std::isinf(zoom) ? 1.0f : zoom;
}

tool::handle<gool::font> fixed_font_made(view* v, element* el, const style* s);

}  // namespace

tool::handle<gool::font> fixed_font_of(view* v, element* el, const style* s) {
  if (!s) return fixed_font_made(v, el, s);
  // Only a plain point size: a clamped or computed size depends on more.
  const length_spec& size = s->character.font_size;
  if (size.unit != LU_PT || size.min_unit != LU_NONE || size.max_unit != LU_NONE || size.expression)
    return fixed_font_made(v, el, s);
  view_pixels pv(v);
  const gool::point resolution = pv.get_resolution();
  const float zoom = zoom_above(el);
  point_size_font& last = last_point_size_font;
  const char_style& c = s->character;
  if (last.font && last.points == c.font_size.value && last.weight == c.font_weight &&
      last.font_style == c.font_style && last.resolution == resolution && last.zoom == zoom &&
      last.family == c.font_family)
    return last.font;
  last.font = fixed_font_made(v, el, s);
  last.family = c.font_family;
  last.points = c.font_size.value;
  last.weight = c.font_weight;
  last.font_style = c.font_style;
  last.resolution = resolution;
  last.zoom = zoom;
  return last.font;
}

namespace {

tool::handle<gool::font> fixed_font_made(view* v, element* el, const style* s) {
  gool::font_description d;
  d.size = default_font_size;
  if (s) {
    d.family = s->character.font_family;
    // A size of 0 stays 0 (its text takes no room and draws nothing, as
    // `font-size: 0` is used to hide a label's text); only an unset size
    // takes the default.
    if (s->character.font_size.is_set())
      d.size = float(std::max(0, length_pixels(v, el, s->character.font_size, 0, 0, false)));
    if (s->character.font_weight != style_unset) d.weight = s->character.font_weight;
    d.italic = s->character.font_style != style_unset && s->character.font_style != 0;
  }
  return shared_fixed_font(std::move(d));
}

}  // namespace

tool::handle<gool::font> shared_fixed_font(gool::font_description d) {
  // A fixed font is made from its description alone and never changes, so
  // blocks of one description share it: a page of many short texts makes
  // no font per block. The last few descriptions are kept per thread.
  struct entry {
    gool::font_description description;
    tool::handle<gool::font> font;
  };
  constexpr int32_t kept = 8;
  thread_local entry recent[kept];
  thread_local int32_t next_slot = 0;
  for (entry& e : recent) {
    if (e.font && e.description.size == d.size && e.description.weight == d.weight &&
        e.description.italic == d.italic && e.description.family == d.family)
      return e.font;
  }
  entry& slot = recent[next_slot];
  next_slot = (next_slot + 1) % kept;
  slot.font = new gool::fixed_font(d);
  slot.description = std::move(d);
  return slot.font;
}

void text_flow::locate(flow_pos& pos, int32_t index) const {
  pos.index = index;
  const int32_t count = runs.length();
  if (count == 0) {
    pos.run = 0;
    pos.run_end = 0;
    return;
  }
  int32_t r = pos.run >= 0 && pos.run < count ? pos.run : 0;
  const text_run& current = runs[r];
  if (index >= int32_t(current.start) && index < int32_t(current.end())) {
    pos.run_end = int32_t(current.end());
    pos.run = r;
    return;
  }
  // The next run is the usual answer; beyond it, runs tile the text in
  // order, so the last run starting at or before the index holds it.
  if (index >= int32_t(current.end()) && r + 1 < count && index < int32_t(runs[r + 1].end())) {
    r = r + 1;
  } else {
    int32_t lo = 0, hi = count - 1;
    while (lo < hi) {
      const int32_t mid = (lo + hi + 1) / 2;
      if (int32_t(runs[mid].start) <= index)
        lo = mid;
      else
        hi = mid - 1;
    }
    r = lo;
    if (!(index >= int32_t(runs[r].start) && index < int32_t(runs[r].end()))) r = count - 1;
  }
  pos.run = r;
  pos.run_end = int32_t(runs[r].end());
}

void text_flow::next_cluster(flow_pos& pos) const {
  if (pos.index >= text.length()) return;
  const uint16_t cluster = cluster_map[pos.index];
  int32_t i = pos.index + 1;
  while (i < pos.run_end && i < text.length() && cluster_map[i] == cluster) ++i;
  locate(pos, i);
}

int32_t text_flow::glyph_index(const flow_pos& pos) const {
  const text_run& r = runs[pos.run];
  if (pos.index >= text.length()) return r.glyph_start + r.glyph_count;
  // Pending glyphs are one per character.
  if (glyphs_pending) return r.glyph_start + (pos.index - int32_t(r.start));
  return r.glyph_start + cluster_map[pos.index];
}

void text_flow::ensure_glyphs() const {
  if (!glyphs_pending) return;
  auto& self = const_cast<text_flow&>(*this);
  self.glyphs_pending = 0;
  const auto piece = pending_piece_;
  self.pending_piece_.category = 0;
  // Lines placed meanwhile point at glyphs that now could not be made.
  if (!fill_uniform_glyphs(self)) {
    self.glyph_runs.size(0);
    return;
  }
  // The only line's piece: all the glyphs of the one run.
  if (piece.category && !lines.is_empty() && glyph_runs.is_empty())
    self.glyph_runs.push(piece_of(runs[0], piece.x, piece.width, 0, runs[0].glyph_count, piece.category, 0));
}

void text_flow::make_pending_break_flags() const {
  auto& self = const_cast<text_flow&>(*this);
  const bool wraps = breaks_pending == breaks_wrapping;
  self.breaks_pending = 0;
  fill_text_break_flags(self, wraps);
}

int32_t text_flow::glyph_total() const { return glyphs_pending ? runs[0].glyph_count : glyph_indices.length(); }

float text_flow::working_width(int32_t g0, int32_t g1) const {
  if (!glyphs_pending) return sum_advances(g0, g1, working_advances);
  // Whole advances below the segment cut: the product is the exact sum.
  const float em = runs[0].run_font->size;
  g0 = std::max(g0, 0);
  g1 = std::min(g1, glyph_total());
  return g1 > g0 ? float(g1 - g0) * (em > 0 ? em : 0) : 0.0f;
}

float text_flow::cluster_width(const flow_pos& from, const flow_pos& to) const {
  if (base_advances.is_empty()) return 0;
  return sum_advances(glyph_index(from), glyph_index(to), base_advances);
}

float sum_advances(int32_t first, int32_t end, const tool::array<float>& advances) {
  first = std::max(first, 0);
  end = std::min(end, advances.length());
  float sum = 0;
  for (int32_t i = first; i < end; ++i) sum += advances[i];
  return sum;
}

bool text_flow::is_breakable_space(int32_t index) const {
  // Simple text's only white space is U+0020, which both of its rules
  // flag; the question needs no flags.
  if (breaks_pending) return index >= 0 && index < text.length() && text[index] == u' ';
  if (index < 0 || index >= break_flags.length()) return false;
  if (!(break_flags[index] & break_white_space)) return false;
  return text[index] != 0xA0;
}

bool text_flow::is_one_segment() const {
  const int32_t n = text.length();
  if (n == 0) return false;
  // Simple text breaks only after its spaces, by either rule, and neither
  // starts nor ends with one.
  if (breaks_pending) return !pending_text_spaced;
  if (break_flags.length() != n) return false;
  const uint8_t* flags = break_flags.begin();
  constexpr uint8_t segment_mask = break_after_mask | break_white_space;
  int32_t i = 0;
  while (i + 1 < n && (flags[i] & segment_mask) == break_after_none) ++i;
  return i + 1 == n && !(flags[i] & break_white_space) && (flags[i] & break_after_mask) != break_after_required;
}

element* text_flow::inline_box_at(view* v, const flow_pos& pos) const {
  if (pos.run < 0 || pos.run >= runs.length()) return nullptr;
  const int32_t left = pos.run_end - pos.index;
  if (left != 0 && left != 1) return nullptr;
  const text_run& r = runs[pos.run];
  if (!r.source || !r.source->is_element()) return nullptr;
  auto* el = static_cast<element*>(r.source.ptr());
  if (el->is_inline(v)) return nullptr;  // also brings its style up to date
  return el;
}

void text_flow::reorder_runs(int32_t first, int32_t count, tool::array<int32_t>& order) const {
  order.size(0);
  if (count <= 0 || !order.size(count)) return;
  int32_t highest = 0;
  for (int32_t i = 0; i < count; ++i) {
    order[i] = first + i;
    highest = std::max<int32_t>(highest, runs[first + i].level());
  }
  // All left to right: the logical order stands.
  if (count < 2 || highest == 0) return;
  tool::array<uint8_t> levels;
  levels.size(count);
  for (int32_t i = 0; i < count; ++i) levels[i] = uint8_t(runs[first + i].level());
  for (int32_t level = highest; level >= 1; --level) reverse_from(order, levels, level);
}

void text_flow::build(view* v, element* block, tool::slice<tool::handle<node>> flow_nodes) {
  nodes.assign(flow_nodes);
  analyse_nodes(v, block, nodes.as_slice(), false);
}

void text_flow::build_from_kept(view* v, element* block, tool::slice<tool::handle<node>> kept_nodes) {
  nodes.size(0);
  analyse_nodes(v, block, kept_nodes, true);
}

void text_flow::analyse_nodes(view* v, element* block, tool::slice<tool::handle<node>> flow_nodes, bool pending) {
  if (block) {
    for (const auto& child : block->children) child->clear_owner();
  }
  for (const auto& n : flow_nodes) n->set_owner(block);
  float known = one_line_unknown;
  glyphs_pending = 0;
  breaks_pending = 0;
  pending_piece_.category = 0;
  if (!v || !v->analyse_text_flow(block, *this, flow_nodes))
    known = analyse_fixed(v, block, *this, flow_nodes, simple_text::direct,
                          pending ? glyph_fill::when_read : glyph_fill::now);
  // Spacing and inline sides change the advances the analysis measured.
  const bool spaced = apply_letter_spacing(v, block);
  one_line_width_ = apply_inline_edges(v, block) || spaced ? one_line_unknown : known;
}

namespace {

// A styled border without a width is medium; an unstyled one has none.
const length_spec medium_border(LU_KEYWORD, LK_MEDIUM);

// The room of one side of an inline element; false when it takes none.
bool inline_side(view* v, element* el, int32_t side, bool start, inline_edge& out) {
  const style* s = el->used_style_of(v);
  if (!s || s->box.display != display_inline) return false;
  const rect_style& b = s->box;
  out = inline_edge{};
  out.el = el;
  out.start = start;
  out.outside = float(length_pixels(v, el, b.margin[side], 0, 0, true));
  float border = 0;
  if (b.border_style[side] != style_unset && b.border_style[side] != border_style_none &&
      b.border_style[side] != border_style_hidden)
    border = float(length_pixels(v, el, b.border_width[side].is_set() ? b.border_width[side] : medium_border, 0, 0,
                                 true));
  out.border = std::max(0.0f, border);
  out.inside = out.border + std::max(0.0f, float(length_pixels(v, el, b.padding[side], 0, 0, true)));
  return out.outside != 0 || out.inside != 0;
}

bool is_inside(const element* el, const element* ancestor) {
  for (; el; el = el->parent_element())
    if (el == ancestor) return true;
  return false;
}

}  // namespace

// CSS 2.1 10.3.1 / 8.3: the horizontal margins, borders and paddings of an
// inline element take room before its first fragment and after its last.
bool text_flow::apply_inline_edges(view* v, element* block) {
  inline_edges.size(0);
  edges_take_room = false;
  if (glyphs_pending || !block) return false;  // simple text: the block's own
  // FIXME: right-to-left runs keep their inline sides out of the line.
  for (const text_run& r : runs)
    if (r.level() & 1) return false;
  const tool::wchars chars = text.as_slice();
  tool::array<element*> open, chain;
  int32_t last_glyph = -1;
  bool last_on_box = false;
  auto close_to = [&](int32_t depth) {
    for (int32_t k = open.length() - 1; k >= depth; --k) {
      inline_edge e;
      if (last_glyph >= 0 && inline_side(v, open[k], side_right, false, e)) {
        e.glyph = last_glyph;
        e.on_box = last_on_box;
        inline_edges.push(std::move(e));
      }
    }
    open.size(std::min(open.length(), depth));
  };
  for (const text_run& r : runs) {
    if (r.glyph_count <= 0) continue;
    element* el = r.get_element();
    // An inline box's run stands in its parent's content.
    const bool box = r.is_inline_box(chars) && r.source && r.source->is_element();
    if (box && el) el = el->parent_element();
    chain.size(0);
    for (element* e = el; e && e != block; e = e->parent_element()) chain.push(e);
    if (chain.length() > 0 && !is_inside(el, block)) chain.size(0);
    std::reverse(chain.begin(), chain.end());
    int32_t common = 0;
    while (common < open.length() && common < chain.length() && open[common] == chain[common]) ++common;
    close_to(common);
    for (int32_t k = common; k < chain.length(); ++k) {
      inline_edge e;
      if (inline_side(v, chain[k], side_left, true, e)) {
        e.glyph = r.glyph_start;
        e.on_box = box;
        inline_edges.push(std::move(e));
      }
      open.push(chain[k]);
    }
    last_glyph = r.glyph_start + r.glyph_count - 1;
    last_on_box = box;
  }
  close_to(0);
  if (inline_edges.is_empty()) return false;
  ensure_glyphs();
  for (const inline_edge& e : inline_edges) {
    // Inline boxes take their sides' room when the line places them.
    if (e.glyph < 0 || e.glyph >= base_advances.length() || e.glyph >= glyph_offsets.length()) continue;
    if (e.on_box) continue;
    const float room = e.outside + e.inside;
    base_advances[e.glyph] += room;
    if (e.start) glyph_offsets[e.glyph].advance += room;
  }
  working_advances.assign(base_advances.as_slice());
  edges_take_room = true;
  return true;
}

namespace {

// The room of the sides at `glyph` (start or end sides) lying outside the
// border box of `el`, or its padding box (all of them when `el` is null).
float room_at(tool::slice<inline_edge> edges, int32_t glyph, bool start, const element* el, bool to_padding) {
  const inline_edge* e = std::lower_bound(edges.start, edges.start + edges.length, glyph,
                                          [](const inline_edge& x, int32_t g) { return x.glyph < g; });
  float room = 0;
  for (; e != edges.start + edges.length && e->glyph == glyph; ++e) {
    if (e->start != start) continue;
    if (!el || !is_inside(e->el.ptr(), el))
      room += e->outside + e->inside;
    else if (e->el.ptr() == el)
      room += e->outside + (to_padding ? e->border : 0);
  }
  return room;
}

}  // namespace

float text_flow::room_before(int32_t glyph, const element* el, bool to_padding) const {
  return room_at(inline_edges.as_slice(), glyph, true, el, to_padding);
}

float text_flow::room_after(int32_t glyph, const element* el, bool to_padding) const {
  return room_at(inline_edges.as_slice(), glyph, false, el, to_padding);
}

float text_flow::box_room(int32_t glyph, bool start) const {
  return inline_edges.is_empty() ? 0 : room_at(inline_edges.as_slice(), glyph, start, nullptr, false);
}


namespace {

// The characters word spacing widens.
bool is_word_separator(char16_t c) { return c == u' ' || c == 0xA0 || c == 0x1361; }

}  // namespace

// Letter spacing after each cluster and word spacing on each word
// separator, added to the base advances (justification adds on top).
bool text_flow::apply_letter_spacing(view* v, element* block) {
  // Nothing to do unless some run's style sets a spacing.
  auto spaced = [](const style* s) {
    return s && ((s->character.letter_spacing.is_set() && s->character.letter_spacing.value != 0) ||
                 (s->character.word_spacing.is_set() && s->character.word_spacing.value != 0));
  };
  bool any = false;
  if (glyphs_pending && block) {
    // Simple text: its one run is the block's own text.
    any = spaced(block->used_style_of(v));
  } else {
    for (const auto& r : runs) {
      if (spaced(r.get_style(v))) {
        any = true;
        break;
      }
    }
  }
  if (!any) return false;
  ensure_glyphs();
  if (base_advances.is_empty()) return false;
  const style* spacing_style = nullptr;
  float spacing = 0, word_spacing = 0;
  flow_pos pos;
  locate(pos, 0);
  while (pos.index < text.length()) {
    flow_pos next = pos;
    next_cluster(next);
    if (next.index <= pos.index) break;  // no progress: malformed cluster map
    if (!inline_box_at(v, pos)) {
      text_run& r = runs[pos.run];
      element* el = r.get_element();
      style* s = r.get_style(v);
      if (!s && block) {
        el = block;
        s = block->used_style_of(v);
      }
      if (s != spacing_style) {
        spacing_style = s;
        spacing = s && s->character.letter_spacing.is_set()
                      ? float(length_pixels(v, el, s->character.letter_spacing, 0, 0, true))
                      : 0;
        word_spacing = s && s->character.word_spacing.is_set()
                           ? float(length_pixels(v, el, s->character.word_spacing, 0, 0, true))
                           : 0;
      }
      float add = 0;
      if (spacing != 0) {
        bool after = true;
        if (next.index < text.length() && next.run != pos.run) {
          const style* following = runs[next.run].get_style(v);
          after = following == s || (following && following->character.letter_spacing.is_set());
        }
        if (after) add += spacing;
      }
      if (word_spacing != 0 && is_word_separator(text[pos.index])) add += word_spacing;
      const int32_t last_glyph = glyph_index(next) - 1;
      if (add != 0 && last_glyph >= 0 && last_glyph < base_advances.length()) base_advances[last_glyph] += add;
    }
    pos = next;
  }
  // A built flow's working advances are its base ones until lines widen them.
  working_advances.assign(base_advances.as_slice());
  return true;
}

text_flow::text_flow() { flags |= text_record; }

void text_flow::reset() {
  layout_data::reset();
  if (in_layout || busy) return;
  nodes.size(0);
  text.size(0);
  runs.size(0);
  break_flags.size(0);
  cluster_map.size(0);
  glyph_indices.size(0);
  base_advances.size(0);
  working_advances.size(0);
  glyph_offsets.size(0);
  glyph_runs.size(0);
  lines.size(0);
  inline_edges.size(0);
  edges_take_room = false;
  glyphs_pending = 0;
  breaks_pending = 0;
  pending_piece_.category = 0;
  one_line_width_ = one_line_unknown;
}

}  // namespace html::tflow
