// Line breaking and line boxes of a text flow.

#include <algorithm>
#include <cmath>

#include "html/dom/element.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/list_marker_text.h"
#include "html/layout/box_metrics.h"
#include "html/layout/positioned_table.h"
#include "html/layout/spring_list.h"
#include "html/layout/text_flow.h"

namespace html::tflow {

namespace {

// Segments are cut here when words may not break.
constexpr float unbroken_segment_width = 10000.0f;
constexpr int32_t default_tab_size = 8;

enum : int32_t { align_left = 1, align_center = 2, align_right = 3, align_justify = 4 };
enum : int32_t { va_auto = 0, va_top = 1, va_middle = 2, va_bottom = 3, va_sub = 4, va_super = 5, va_baseline = 6,
                 va_text_top = 7, va_text_bottom = 8, va_text_middle = 9 };

// The content box of the block when no floats narrow it.
class plain_spans : public line_spans {
 public:
  plain_spans(int32_t left, int32_t right) : span_{left, right} {}
  span free_span_at(int32_t) override { return span_; }
  int32_t find_y_for_width(int32_t, int32_t y) override { return y; }

 private:
  span span_;
};

struct in_layout_scope {
  uint8_t& flag;
  uint8_t saved;
  explicit in_layout_scope(uint8_t& f) : flag(f), saved(f) { flag = 1; }
  ~in_layout_scope() { flag = saved; }
};

// From the margin top to the sizing box (the content position layout
// keeps), and on to the content itself: under border-box or padding-box
// sizing the inner border and padding lie between the two.
int32_t outer_top_to_box(const layout_data* d) {
  return d->margin[side_top] + d->border[side_top] + d->padding_outside[side_top];
}
int32_t outer_top(const layout_data* d) {
  return outer_top_to_box(d) + d->inner_border[side_top] + d->padding_inside[side_top];
}

int32_t margin_box_width(const element* el) {
  return layout_add(el->layout_record()->content_width, outer_extra_width(el));
}
int32_t margin_box_height(const element* el) {
  return layout_add(el->layout_record()->content_height, outer_extra_height(el));
}

// The width of an inline box on a line: a box without a width of its own
// shrinks to fit the available width (the block's content width less its
// margins, borders and paddings), between its min-content and max-content
// widths and within its min-width and max-width. A `*` width starts at its
// minimum: the line's free width is shared out later.
int32_t inline_box_width(view* v, element* el, int32_t content_width, int32_t available) {
  const int32_t used = used_width(v, el, content_width);
  if (el->rare().runtime_width != layout_data::unset ||
      specified_width(v, el, content_width) != layout_data::unset)
    return used;
  const style* s = el->used_style_of(v);
  if (s && s->box.width.unit == LU_FLEX) return used;
  if (s && s->box.width.is_keyword(LK_AUTO) && behavior_intrinsic_width(v, el) != layout_data::unset) return used;
  int32_t w = std::max(std::min(max_content_width(v, el), available), min_content_width(v, el));
  if (s) {
    auto plain = [](const length_spec& l) { return l.is_set() && l.unit != LU_FLEX && l.unit != LU_KEYWORD; };
    if (plain(s->box.max_width)) w = std::min(w, length_pixels(v, el, s->box.max_width, content_width, 0));
    if (plain(s->box.min_width)) w = std::max(w, length_pixels(v, el, s->box.min_width, content_width, 0));
  }
  return w;
}

// Lays an inline box out for the block's content width.
void size_inline_box(view* v, element* el, int32_t content_width) {
  ensure_layout(v, el);
  box_metrics m;
  compute_h_metrics(v, el, m, content_width, 0);
  compute_v_metrics(v, el, m, content_width, 0);
  const int32_t w = inline_box_width(v, el, content_width, layout_add(content_width, -outer_extra_width(el)));
  const int32_t h = set_width(v, el, w);
  const int32_t declared = specified_height(v, el, content_width, 0);
  set_height(v, el, declared == layout_data::unset ? h : declared);
}

// Sizes a float met in the text as block layout sizes a floated child:
// shrunk to fit, its height from its content.
void size_float(view* v, element* el, int32_t content_width) {
  ensure_layout(v, el);
  box_metrics m;
  compute_h_metrics(v, el, m, content_width, 0);
  compute_v_metrics(v, el, m, content_width, 0);
  set_width(v, el, shrink_width(v, el, content_width));
  set_height(v, el, flow_height(v, el, content_width, 0));
}

// The box's baseline from its margin top: that of its last line box, found
// through nested blocks. A box without lines (an image, an empty box, one
// that scrolls its content) sits on its bottom margin edge.
int32_t box_baseline(view* v, element* el, int32_t margin_height) {
  int32_t line_top = 0, line_bottom = 0, line_baseline = 0;
  if (!el->last_line_metrics(v, line_top, line_bottom, line_baseline)) return margin_height;
  return std::clamp(layout_add(outer_top(el->layout_record()), line_baseline), 0, margin_height);
}

// The ascent and descent a line gives text of the element in font `f`,
// line-height applied.
void text_extent(view* v, element* el, gool::font* f, int32_t& a, int32_t& d) {
  a = f->ascent;
  d = f->descent;
  int32_t x_height = 0;
  f->metrics(a, d, x_height);
  const style* s = el->used_style_of(v);
  if (!s || !s->character.line_height.is_set()) return;
  const length_spec& lh = s->character.line_height;
  if (lh.unit == LU_PERCENT || lh.unit == LU_NUMBER) {
    const float factor = std::max(0, lh.value) / (lh.unit == LU_PERCENT ? 100000.0f : 1000.0f);
    const float cap = std::isfinite(f->cap_height) ? f->cap_height : float(a);
    const float half = (f->size * factor - cap) * 0.5f;
    a = int32_t(cap + half);
    d = int32_t(half);
  } else {
    const int32_t total = length_pixels(v, el, lh, a + d, a + d, false);
    const int32_t half = (total - a - d) / 2;
    a += half;
    d = total - a;
  }
}

int32_t vertical_align_of(const style* s) {
  const int32_t va = s ? s->box.vertical_align : style_unset;
  return va == style_unset || va == va_auto || va < 0 || va > va_text_middle ? va_baseline : va;
}

}  // namespace

namespace {

// The element whose vertical-align places text of `el` in `block`: `el`
// itself when it lies inside the block, else the block. Text of an
// anonymous wrapper has the wrapper's parent as its element, which must not
// lend the line its own alignment.
element* aligned_owner(element* el, element* block) {
  for (element* e = el; e; e = e->parent_element())
    if (e == block) return el;
  return block;
}

// How far text inside `el` stands off the block's baseline: the shift of
// every sub or super box it lies in, through the boxes between them (an
// element's own shift stops at its first ancestor that is neither).
int32_t text_shift(view* v, element* el, element* block) {
  int64_t shift = 0;
  auto is_sub_super = [v](element* e) {
    const style* s = e->used_style_of(v);
    return s && (s->box.vertical_align == va_sub || s->box.vertical_align == va_super);
  };
  for (element* e = el; e && e != block; e = e->parent_element()) {
    if (!is_sub_super(e)) continue;
    shift += e->valign_shift(v, block);
    // That shift already holds the sub and super parents right above.
    while (e->parent_element() && e->parent_element() != block && is_sub_super(e->parent_element()))
      e = e->parent_element();
  }
  return int32_t(std::clamp<int64_t>(shift, INT32_MIN / 2, INT32_MAX / 2));
}

}  // namespace

element* glyph_run::get_element() const {
  if (!source) return nullptr;
  if (source->is_element()) return static_cast<element*>(source.ptr());
  return source->parent_element();
}

struct text_flow::segment {
  element* box = nullptr;
  float width = 0;
  float trailing = 0;
  bool forced = false;
  flow_pos next;
};

gool::font* text_flow::block_font(view* v, element* block) {
  if (!block_font_) {
    text_run styled;
    styled.source = block;
    block_font_ = styled.font(v);
  }
  return block_font_.ptr();
}

float* text_flow::widened_advance(int32_t g) {
  if (g < 0 || g >= working_advances.length()) return nullptr;
  advances_widened_ = true;
  return &working_advances[g];
}

void text_flow::restore_working_advances() {
  // Every analysis leaves them equal to the base ones, and only
  // widened_advance changes them after.
  if (!advances_widened_ && working_advances.length() == base_advances.length()) return;
  working_advances.assign(base_advances.as_slice());
  advances_widened_ = false;
}

float text_flow::tab_advance(view* v, element* block, int32_t line_start, const flow_pos& from, const flow_pos& to) {
  if (working_advances.is_empty()) return 0;
  const style* s = block ? block->used_style_of(v) : nullptr;
  int32_t tab_size = s && s->character.tab_size != style_unset ? s->character.tab_size : default_tab_size;
  tab_size = std::clamp(tab_size, 1, 1 << 16);
  // Columns continue from where the last call on this line stopped, so a
  // line of many tabs is counted once.
  auto& c = tab_columns_;
  if (c.line_start != line_start || c.index > from.index) {
    c.line_start = line_start;
    c.index = line_start;
    c.column = 0;
  }
  const float ch = block_font(v, block)->ch_width();
  float sum = 0;
  for (int32_t i = from.index; i < to.index && i < text.length(); ++i) {
    if (text[i] != u'\t') continue;
    for (; c.index < i; ++c.index)
      c.column = text[c.index] == u'\t' ? (c.column / tab_size + 1) * tab_size : c.column + 1;
    const int32_t columns = tab_size - c.column % tab_size;
    flow_pos p = from;
    locate(p, i);
    const int32_t g = glyph_index(p);
    const float advance = float(columns) * ch;
    if (float* a = widened_advance(g)) *a = advance;
    sum += advance;
  }
  return sum;
}

bool text_flow::next_segment(view* v, element* block, int32_t line_start, const flow_pos& p, segment& out,
                             float max_width) {
  out = segment{};
  const int32_t n = text.length();
  if (p.index >= n) return false;
  ensure_break_flags();
  if (text[p.index] == inline_box_char) {
    if (element* box = inline_box_at(v, p)) {
      out.box = box;
      if (!is_out_of_flow(v, box)) {
        const int32_t content_width = std::max(0, layout_width_ - inner_width_extras(this));
        if (float_side(v, box))
          size_float(v, box, content_width);
        else
          size_inline_box(v, box, content_width);
        out.width = float(margin_box_width(box)) + box_room(glyph_index(p), true) + box_room(glyph_index(p), false);
      }
      out.next = p;
      next_cluster(out.next);
      out.forced = (break_flags[p.index] & break_after_mask) == break_after_required;
      return true;
    }
  }
  // The walk keeps its position in three scalars: copying whole positions
  // right after changing one field stalls on the reload.
  int32_t at_index = p.index, at_run = p.run, at_run_end = p.run_end;
  auto set_next = [&out](int32_t index, int32_t run, int32_t run_end) {
    out.next.index = index;
    out.next.run = run;
    out.next.run_end = run_end;
  };
  int32_t joined = 0;
  const uint16_t* cluster = cluster_map.begin();
  const float* advance = base_advances.begin();
  const int32_t advances = base_advances.length();
  const char16_t* chars = text.begin();
  const uint8_t* flags = break_flags.begin();
  const int32_t flag_count = break_flags.length();
  const int32_t clusters = cluster_map.length();
  while (true) {
    const int32_t i = at_index;
    // Characters that are their own one-glyph clusters inside one run,
    // joined to the next, neither white space nor inline boxes: summed
    // straight from the arrays, no run lookup.
    if (advance && i < flag_count && i + 1 < clusters) {
      const int32_t glyph_base = runs[at_run].glyph_start;
      const int32_t last = std::min({at_run_end, clusters, flag_count, n}) - 1;
      int32_t k = i;
      float width = out.width, trailing = out.trailing;
      while (k < last) {
        const uint8_t f = flags[k];
        if ((f & (break_after_mask | break_white_space)) != break_after_none) break;
        if (cluster[k + 1] != cluster[k] + 1 || glyph_base + cluster[k] >= advances) break;
        if (chars[k + 1] == inline_box_char) break;
        const float w = advance[glyph_base + cluster[k]];
        if ((joined > 0 || k > i) && width + trailing + w >= max_width) break;
        width += trailing + w;
        trailing = 0;
        ++k;
      }
      if (k > i) {
        out.width = width;
        out.trailing = 0;
        joined += k - i;
        at_index = k;
        set_next(at_index, at_run, at_run_end);
      }
    }
    const int32_t j = at_index;
    int32_t next_index = j + 1, next_run = at_run, next_run_end = at_run_end;
    float w;
    if (advance && j + 1 < at_run_end && j + 1 < clusters && cluster[j + 1] == cluster[j] + 1 &&
        runs[at_run].glyph_start + cluster[j] < advances) {
      // A character that is its own one-glyph cluster inside its run: no
      // run lookup.
      w = advance[runs[at_run].glyph_start + cluster[j]];
    } else {
      const flow_pos at{at_index, at_run, at_run_end};
      flow_pos next = at;
      next_cluster(next);
      if (next.index <= at.index) next.index = at.index + 1;  // no progress: step one unit
      w = cluster_width(at, next);
      next_index = next.index;
      next_run = next.run;
      next_run_end = next.run_end;
    }
    if (is_breakable_space(j)) {
      out.trailing += text[j] == u'\t' ? tab_advance(v, block, line_start, flow_pos{at_index, at_run, at_run_end},
                                                     flow_pos{next_index, next_run, next_run_end})
                                        : w;
    } else {
      if (joined > 0 && out.width + out.trailing + w >= max_width) {
        set_next(at_index, at_run, at_run_end);  // a long word is cut here
        return true;
      }
      out.width += out.trailing + w;
      out.trailing = 0;
    }
    set_next(next_index, next_run, next_run_end);
    if (next_index >= n) return true;
    const uint8_t after = break_flags[next_index - 1] & break_after_mask;
    if (after == break_after_none) {
      if (text[next_index] == inline_box_char && inline_box_at(v, flow_pos{next_index, next_run, next_run_end}))
        return true;
      ++joined;
      at_index = next_index;
      at_run = next_run;
      at_run_end = next_run_end;
      continue;
    }
    if (after == break_after_required) out.forced = true;
    return true;
  }
}

bool text_flow::fill_line(view* v, element* block, bool wrap, int32_t y, int32_t start, int32_t attempt,
                          line_spans& spans, int32_t& end, line_spans::span& line_span, float& last_width,
                          float& line_width) {
  const int32_t n = text.length();
  end = start;
  line_width = 0;
  if (start >= n) return false;
  const style* s = block ? block->used_style_of(v) : nullptr;
  const int32_t word_wrap = s ? effective(s->character.word_wrap) : 0;
  const int32_t word_break = s ? effective(s->character.word_break) : 0;
  const bool words_may_break = word_wrap == 1 || word_break == 2;
  line_span = spans.free_span_at(y);
  const line_spans::span free_here = line_span;
  // The first line starts after the text indent and an inside marker.
  const int32_t marker_room = start == 0 ? inside_marker_width(v, block) : 0;
  if (start == 0 && s && (s->paragraph.text_indent.is_set() || marker_room > 0)) {
    const int32_t indent =
        (s->paragraph.text_indent.is_set() ? length_pixels(v, block, s->paragraph.text_indent, 0, 0, true) : 0) +
        marker_room;
    if (effective(s->character.direction) == direction_rtl)
      line_span.right -= indent;
    else
      line_span.left += indent;
  }
  const int32_t indent_left = line_span.left - free_here.left;
  const int32_t indent_right = free_here.right - line_span.right;
  const int32_t available = std::max(0, line_span.right - line_span.left);
  float remaining = float(available);
  const float max_segment = !words_may_break ? unbroken_segment_width : word_break == 2 ? 1.0f : float(available);
  float width = 0;
  int32_t placed = 0;
  float last_trailing = 0;
  flow_pos pos;
  locate(pos, start);
  segment seg;
  while (pos.index < n) {
    if (!next_segment(v, block, start, pos, seg, max_segment)) break;
    last_width = seg.width;
    if (seg.box && is_out_of_flow(v, seg.box)) {
      pos = seg.next;
      end = pos.index;
      continue;
    }
    if (const int32_t side = seg.box ? float_side(v, seg.box) : 0) {
      // A float that no longer fits beside the line, or that follows one
      // already waiting, goes below the line; else it is placed at once
      // and the line narrows.
      auto& waiting = pending_floats_[side == 1 ? 0 : 1];
      // The line's trailing white space would hang past its end, so it
      // takes no room from the float.
      if ((placed > 0 && width - last_trailing + seg.width > float(line_span.right - line_span.left)) ||
          !pending_floats_[0].is_empty() || !pending_floats_[1].is_empty()) {
        waiting.push(seg.box);
      } else {
        spans.place_float(v, seg.box, side, y);
        line_span = spans.free_span_at(y);
        line_span.left += indent_left;
        line_span.right -= indent_right;
        ++placed;
      }
      remaining = std::min(remaining, float(std::max(0, line_span.right - line_span.left)));
      pos = seg.next;
      end = pos.index;
      continue;
    }
    if (wrap && width + seg.width - remaining > 0) {
      if (placed > 0) break;
      if (attempt == 0) return false;
      // Taken by force: it counts in the line width, so a centred
      // over-long word overflows both sides.
      width += seg.width + seg.trailing;
      last_trailing = seg.trailing;
      ++placed;
      end = seg.next.index;
      break;
    }
    if (seg.box) {
      const style* bs = seg.box->used_style_of(v);
      if (bs && bs->box.horizontal_flex() > 0) {
        flow_pos box_pos = pos;
        locate(box_pos, pos.index);
        flexible_.push(flex_inline{seg.box, glyph_index(box_pos)});
      }
    }
    width += seg.width + seg.trailing;
    last_trailing = seg.trailing;
    ++placed;
    pos = seg.next;
    end = pos.index;
    if (seg.forced) break;
  }
  line_width = width - last_trailing;
  if (end <= start) end = std::min(n, start + 1);  // always move on
  return placed > 0 || attempt > 0 || end > start;
}

bool text_flow::one_line_width_allowed(const style* bs) {
  return !bs->paragraph.text_indent.is_set() && effective(bs->paragraph.list_style_position) != 1 &&
         effective(bs->character.word_wrap) != 1 &&
         effective(bs->character.word_break) != 2;
}

float text_flow::one_line_width(const style* bs) const {
  // One run of text (no inline box, float or tab column), one glyph per
  // character, no text-indent, words that never break inside and no forced
  // break before the end: the segments of the text then are placed all at
  // once or not. Whole-pixel, non-negative advances below the segment cut
  // make every partial sum exact and no larger than the whole.
  const int32_t n = text.length();
  if (runs.length() != 1 || n == 0 || is_placeholder_only() || runs[0].is_inline_box(text.as_slice())) return -1;
  if (bs && !one_line_width_allowed(bs)) return -1;
  // Pending glyphs are simple text's: all one whole advance, checked when
  // the analysis left them, with no forced break and no white space at
  // the end (its flags, pending or made, need no look).
  if (glyphs_pending) return uniform_one_line_width(n, runs[0].run_font->size > 0 ? runs[0].run_font->size : 0);
  ensure_break_flags();
  if (break_flags.length() != n) return -1;
  if (glyph_indices.length() != n || base_advances.length() != n || cluster_map.length() != n) return -1;
  const char16_t* chars = text.begin();
  const uint8_t* flags = break_flags.begin();
  const float* advances = base_advances.begin();
  const uint16_t* cluster = cluster_map.begin();
  float whole = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float a = advances[i];
    // Whole pixels tested by a round trip through int (a call-free floor).
    if (cluster[i] != i || chars[i] == u'\t' || !(a >= 0) || a >= unbroken_segment_width || float(int32_t(a)) != a)
      return -1;
    if (i + 1 < n && (flags[i] & break_after_mask) == break_after_required) return -1;
    whole += a;
    if (whole >= unbroken_segment_width) return -1;
  }
  // The breakable white space that ends the last segment takes no room.
  for (int32_t i = n - 1; i >= 0 && is_breakable_space(i); --i) {
    if (i + 1 < n && (flags[i] & break_after_mask) != break_after_none) break;
    whole -= advances[i];
  }
  return whole;
}

float text_flow::uniform_one_line_width(int32_t count, float advance) {
  // The walk's conditions and sums: whole advances add up exactly, so the
  // total is below the cut exactly when every partial sum is.
  if (count <= 0 || !(advance >= 0) || advance >= unbroken_segment_width || float(int32_t(advance)) != advance)
    return -1;
  const float whole = float(count) * advance;
  return whole >= unbroken_segment_width ? -1 : whole;
}

float text_flow::kept_one_line_width(const style* bs) {
  // The style's part is checked each time (a style at the address of a
  // freed one may differ); the text's part is kept.
  if (bs && !one_line_width_allowed(bs)) return -1;
  if (one_line_width_ == one_line_unknown) one_line_width_ = one_line_width(nullptr);
  return one_line_width_;
}

int32_t text_flow::layout_lines(view* v, element* block, int32_t width, line_spans* spans) {
  in_layout_scope guard(in_layout);
  if (!glyph_runs.is_empty()) glyph_runs.size(0);  // a first layout has none: no call
  pending_piece_.category = 0;
  // A run per line piece, more when runs wrap; pending glyphs place theirs
  // when they are made.
  if (!glyphs_pending) glyph_runs.reserve(runs.length());
  lines.size(0);
  restore_working_advances();
  tab_columns_.line_start = -1;
  layout_width_ = width;
  laid_out_edges_[0] = inner_border[side_left] + padding_inside[side_left];
  laid_out_edges_[1] = inner_border[side_top] + padding_inside[side_top];
  laid_out_edges_[2] = inner_border[side_bottom] + padding_inside[side_bottom];
  const int32_t n = text.length();
  if (n == 0 || runs.is_empty()) return 0;
  const style* s = block ? block->used_style_of(v) : nullptr;
  const bool wrap = !s || s->character.wraps_lines();
  const bool collapse = !s || s->character.collapses_white_space();
  plain_spans content(inner_border[side_left] + padding_inside[side_left],
                      width - padding_inside[side_right] - inner_border[side_right]);
  line_spans& where = spans ? *spans : content;
  int32_t y = inner_border[side_top] + padding_inside[side_top];
  int32_t start = 0;
  // Text that fills no line segment by segment: one line when it fits the
  // room (or does not wrap), as filling it would find. A known max-content
  // width wider than the content box tells at once that wrapping text will
  // not fit (a stale one only sends the text the long way), unless the
  // text is one segment: no break shortens it, so it is one line at any
  // width.
  const bool wide = wrap && max_content_width != layout_data::unset && layout_value(max_content_width) > width;
  int8_t one_segment = wide ? int8_t(is_one_segment()) : int8_t(-1);  // -1: not asked yet
  const float whole = wide && !one_segment ? -1 : kept_one_line_width(s);
  while (start < n) {
    int32_t end = start;
    line_spans::span span;
    float last_width = 0, line_width = 0;
    for (auto& list : pending_floats_) list.size(0);
    flexible_.size(0);
    bool filled = false;
    if (start == 0 && whole >= 0) {
      span = where.free_span_at(y);
      bool fits = !wrap || whole - float(std::max(0, span.right - span.left)) <= 0;
      if (!fits && one_segment < 0) one_segment = int8_t(is_one_segment());
      if (!fits && one_segment) {
        // As filling would: the first height with room for it, and there
        // the segment fits or is taken by force.
        y = where.find_y_for_width(int32_t(whole + 0.5f), y);
        span = where.free_span_at(y);
        fits = true;
      }
      if (fits) {
        end = n;
        line_width = whole;
        filled = true;
        (void)lines.reserve(1);  // the only line: a new array gets no spare places
      }
    }
    if (!filled && glyphs_pending) {
      ensure_glyphs();  // filling a line reads every glyph
      glyph_runs.reserve(runs.length());
    }
    if (!filled && !fill_line(v, block, wrap, y, start, 0, where, end, span, last_width, line_width)) {
      y = where.find_y_for_width(int32_t(last_width + 0.5f), y);
      for (auto& list : pending_floats_) list.size(0);
      flexible_.size(0);
      fill_line(v, block, wrap, y, start, 1, where, end, span, last_width, line_width);
    }
    if (!flexible_.is_empty()) line_width = distribute_flex_inlines(v, span.left, span.right, line_width);
    // The whole of simple text on one line: a run of the block's own text.
    const bool simple_line = filled && glyphs_pending && runs.length() == 1 && runs[0].source &&
                             !runs[0].source->is_element() && runs[0].source->parent_element() == block;
    y = layout_add(y, simple_line ? place_simple_line(v, block, y, span.left, span.right, line_width, end)
                                  : place_line(v, block, collapse, y, span.left, span.right, line_width, start, end));
    for (int32_t side = 0; side < 2; ++side)
      for (const auto& f : pending_floats_[side]) where.place_float(v, f.ptr(), side + 1, y);
    start = end;
  }
  return layout_add(y, padding_inside[side_bottom] + inner_border[side_bottom]);
}

bool text_flow::keeps_lines_at(view* v, element* block, int32_t width) {
  if (lines.is_empty() || runs.is_empty()) return false;
  if (laid_out_edges_[0] != inner_border[side_left] + padding_inside[side_left] ||
      laid_out_edges_[1] != inner_border[side_top] + padding_inside[side_top] ||
      laid_out_edges_[2] != inner_border[side_bottom] + padding_inside[side_bottom])
    return false;
  const style* s = block ? block->used_style_of(v) : nullptr;
  if (!s || s->text_align_resolved() != align_left) return false;
  for (const text_run& run : runs)
    if (run.is_inline_box(text.as_slice())) return false;
  layout_width_ = width;
  return true;
}

void text_flow::intrinsic_widths(view* v, element* block, int32_t& min_width, int32_t& max_width) {
  min_width = max_width = 0;
  const int32_t n = text.length();
  if (n == 0 || runs.is_empty()) return;
  in_layout_scope guard(in_layout);
  const style* s = block ? block->used_style_of(v) : nullptr;
  const bool wrap = !s || s->character.wraps_lines();
  const bool words_may_break =
      s && (effective(s->character.word_wrap) == 1 || effective(s->character.word_break) == 2);
  // Text that is one segment (no white space, no break before its end) and
  // that one_line_width measures: the walk would find that segment alone,
  // whether lines wrap or not. It reads only the base advances; its working
  // ones never differ from them (no tab, inline box or second line to
  // widen), so they are left as they are.
  if (const float whole = kept_one_line_width(s); whole >= 0 && is_one_segment()) {
    min_width = max_width = int32_t(std::ceil(std::max(whole, 1.0f)));
    return;
  }
  ensure_glyphs();  // the walk reads every glyph
  restore_working_advances();
  tab_columns_.line_start = -1;
  float longest = 1, widest = 1, running = 0, last_trailing = 0;
  int32_t line_start = 0;
  flow_pos pos;
  locate(pos, 0);
  segment seg;
  // Inline boxes are measured with no room (their min-content widths); on
  // one unbroken line they take their max-content widths.
  struct width_scope {
    int32_t& width;
    int32_t saved;
    ~width_scope() { width = saved; }
  } no_room{layout_width_, layout_width_};
  layout_width_ = 0;
  while (pos.index < n && next_segment(v, block, line_start, pos, seg, unbroken_segment_width)) {
    if (seg.box && !is_out_of_flow(v, seg.box) && !float_side(v, seg.box))
      running += float(layout_add(inline_box_width(v, seg.box, 0, layout_limit), outer_extra_width(seg.box))) -
                 float(margin_box_width(seg.box));
    running += seg.width + seg.trailing;
    last_trailing = seg.trailing;
    widest = std::max(widest, seg.width);
    if (seg.forced) {
      longest = std::max(longest, wrap ? running - seg.trailing : running);
      running = 0;
      last_trailing = 0;
      line_start = seg.next.index;
    }
    pos = seg.next;
  }
  if (wrap) {
    max_width = int32_t(std::ceil(std::max(running - last_trailing, longest)));
    min_width = words_may_break ? 10 : int32_t(std::ceil(widest));
  } else {
    max_width = min_width = int32_t(std::ceil(std::max(running, longest)));
  }
}

glyph_run text_flow::piece_of(const text_run& run, float x, float width, int32_t g0, int32_t count,
                               uint8_t category, int32_t line) const {
  return glyph_run{run.shaper, run.source, run.run_font, (run.level() & 1) ? x + width : x, g0, count,
                   uint8_t(run.level()), uint8_t((run.level_word >> 13) & 1), category, line,
                   {run.script[0], run.script[1]}, run.marks, {}, {}};
}

float text_flow::distribute_flex_inlines(view* v, int32_t left, int32_t right, float line_width) {
  int32_t free = right - int32_t(line_width) - left;
  spring_list springs;
  springs.init(flexible_.length() * 7);
  for (const flex_inline& f : flexible_) {
    element* el = f.box.ptr();
    const style* s = el->used_style_of(v);
    const layout_data* d = el->layout_record();
    const rect_style* b = s ? &s->box : nullptr;
    springs.add(layout_value(d->margin[side_left]), spring_list::unset, b ? flex_of(b->margin[side_left]) : 0);
    springs.add(d->border[side_left], spring_list::unset, b ? flex_of(b->border_width[side_left]) : 0);
    springs.add(d->padding_outside[side_left], spring_list::unset, b ? flex_of(b->padding[side_left]) : 0);
    const int32_t minimum = used_width(v, el, layout_width_);
    const int32_t specified = specified_width(v, el, layout_width_);
    if (b && b->width.is_set())
      springs.add(minimum, specified, flex_of(b->width));
    else if (b && !b->min_width.is_empty())
      springs.add(minimum, specified, 0);
    else
      springs.add(minimum, specified != layout_data::unset ? specified : html::max_content_width(v, el), 1000);
    const bool content_box = b && b->box_sizing_x() == box_sizing_content;
    springs.add(d->padding_outside[side_right], spring_list::unset, content_box ? flex_of(b->padding[side_right]) : 0);
    springs.add(d->border[side_right], spring_list::unset, b ? flex_of(b->border_width[side_right]) : 0);
    springs.add(layout_value(d->margin[side_right]), spring_list::unset, b ? flex_of(b->margin[side_right]) : 0);
    free = layout_add(free, layout_add(used_width(v, el, layout_width_), outer_extra_width(el)));
  }
  springs.distribute(std::max(0, free), spring_list::star_mode::at_least_one);
  float width = line_width;
  int32_t k = 0;
  for (const flex_inline& f : flexible_) {
    element* el = f.box.ptr();
    layout_data* d = el->layout_record();
    const int32_t before = margin_box_width(el);
    d->margin[side_left] = springs.value(k);
    d->border[side_left] = int16_t(springs.value(k + 1));
    d->padding_outside[side_left] = int16_t(springs.value(k + 2));
    const int32_t h = set_width(v, el, springs.value(k + 3));
    d->padding_outside[side_right] = int16_t(springs.value(k + 4));
    d->border[side_right] = int16_t(springs.value(k + 5));
    d->margin[side_right] = springs.value(k + 6);
    const int32_t declared = specified_height(v, el, layout_width_, 0);
    set_height(v, el, declared == layout_data::unset ? h : declared);
    k += 7;
    const int32_t after = margin_box_width(el);
    if (float* a = widened_advance(f.glyph)) *a = float(after);
    width += float(after - before);
  }
  return width;
}

void text_flow::justify_line(view* v, element* block, int32_t left, int32_t right, int32_t start, int32_t end) {
  flow_pos from, to;
  locate(from, start);
  to = from;
  locate(to, end);
  const int32_t g0 = glyph_index(from), g1 = glyph_index(to);
  if (g0 >= g1) return;
  const int32_t available = right - left;
  if (available <= 0) return;
  int32_t spaces = 0;
  for (flow_pos p = from; p.index < end;) {
    if (break_flags[p.index] & break_white_space) ++spaces;
    flow_pos next = p;
    next_cluster(next);
    if (next.index <= p.index) break;
    p = next;
  }
  if (spaces == 0) return;
  const float extra = (float(available) - sum_advances(g0, g1, base_advances)) / float(spaces);
  if (extra <= 0 || extra > block_font(v, block)->size) return;
  for (flow_pos p = from; p.index < end;) {
    if (break_flags[p.index] & break_white_space) {
      const int32_t g = glyph_index(p);
      if (float* a = widened_advance(g)) *a += extra;
    }
    flow_pos next = p;
    next_cluster(next);
    if (next.index <= p.index) break;
    p = next;
  }
}

int32_t text_flow::place_simple_line(view* v, element* block, int32_t y, int32_t left, int32_t right,
                                     float line_width, int32_t end) {
  // What place_line makes of one run of the block's own text in one whole
  // advance, with no inline box: its steps with every search and loop
  // answered beforehand.
  text_run& run = runs[0];
  const style* bs = block->used_style_of(v);
  float x = float(left);
  switch (bs ? bs->text_align_resolved() : align_left) {
    case align_center: x = (float(right - left) - line_width) * 0.5f + float(left); break;
    case align_right: x = float(right) - line_width; break;
    case align_justify:
      // The last line is not justified.
      x = bs && effective(bs->character.direction) == direction_rtl ? float(right) - line_width : float(left);
      break;
    default: break;
  }
  int32_t a = 0, d = 0;
  text_extent(v, block, run.font(v), a, d);
  int32_t ascent = std::max(-1000, a), descent = std::max(-1000, d);
  if (ascent < 0) ascent = ascent == -1000 ? 0 : ascent;
  if (descent < 0) descent = descent == -1000 ? 0 : descent;
  if (ascent + descent < 0) {
    // No box sets a height: the line's is 0, centred on the text.
    ascent += (0 - descent - ascent) / 2;
    descent = 0 - ascent;
  }
  // Its one piece waits with the glyphs: one whole advance each.
  const float em = run.run_font->size;
  pending_piece_ = {x, run.glyph_count > 0 ? float(run.glyph_count) * (em > 0 ? em : 0) : 0.0f, uint8_t(va_baseline)};
  const int32_t first_piece = glyph_runs.length();
  line_box line;
  line.top = y;
  line.baseline = ascent;
  line.height = ascent + descent;
  line.first_run = first_piece;
  line.last_run = std::max(first_piece, glyph_runs.length() - 1);
  line.start = 0;
  line.end = end;
  lines.push(line);
  return line.height;
}

int32_t text_flow::run_baseline(view* v, element* block, int32_t i) const {
  if (i < 0 || i >= glyph_runs.length() || lines.is_empty()) return 0;
  const glyph_run& run = glyph_runs[i];
  const line_box& line = lines[std::clamp(run.line, 0, lines.length() - 1)];
  element* el = run.get_element();
  if (!el || !block || run.source->is_element()) return line.baseline;
  element* owner = aligned_owner(el, block);
  if (owner == block) return line.baseline;
  // Placed at the line's top, middle or bottom: the extent the line gave it.
  auto extent = [&](int32_t& a, int32_t& d) {
    gool::font* f = run.run_font.ptr();
    if (f) text_extent(v, el, f, a, d);
  };
  int32_t a = 0, d = 0;
  switch (run.vertical_align) {
    case va_top: case va_text_top: extent(a, d); return a;
    case va_middle: extent(a, d); return (line.height - d - a) / 2 + a;
    case va_bottom: case va_text_bottom: extent(a, d); return line.height - d;
    default: return line.baseline + text_shift(v, owner, block);
  }
}

int32_t text_flow::place_line(view* v, element* block, bool collapse, int32_t y, int32_t left, int32_t right,
                              float line_width, int32_t start, int32_t end) {
  const int32_t n = text.length();
  // Pending glyphs are simple text's only line: its one run, from the first
  // glyph, with no white space at its end. The searches below are skipped.
  const bool simple_line = glyphs_pending && start == 0 && end >= n && runs.length() == 1;
  // 1. The runs of the line in visual order.
  flow_pos start_pos;
  if (simple_line)
    start_pos.run_end = int32_t(runs[0].end());
  else
    locate(start_pos, start);
  int32_t last_run = runs.length() - 1;
  if (end < n) {
    flow_pos end_pos = start_pos;
    locate(end_pos, end);
    last_run = end > int32_t(runs[end_pos.run].start) ? end_pos.run : end_pos.run - 1;
  }
  // A line of one run needs no reordering (the usual short line).
  const int32_t run_count = std::max(0, last_run - start_pos.run + 1);
  const int32_t only_run = start_pos.run;
  tool::slice<int32_t> order(&only_run, 1);
  if (run_count != 1) {
    reorder_runs(start_pos.run, run_count, line_order_);
    order = line_order_.as_slice();
  }

  // 2. Breakable spaces at the end take no room.
  int32_t trimmed = end;
  if (collapse && !simple_line && text[n - 1] != empty_block_char) {
    // A kept line end (pre-line) stays: it gives an empty line its height.
    while (trimmed > start && is_breakable_space(trimmed - 1) && text[trimmed - 1] != u'\n') --trimmed;
  }
  const int32_t first_glyph = simple_line ? runs[0].glyph_start : glyph_index(start_pos);
  // A line that ends the text untrimmed ends past the last glyph: no run
  // search for its end.
  int32_t trimmed_glyph = glyph_total();
  if (trimmed < n) {
    flow_pos trimmed_pos = start_pos;
    locate(trimmed_pos, trimmed);
    trimmed_glyph = glyph_index(trimmed_pos);
  }

  // 3. Horizontal alignment.
  const style* bs = block ? block->used_style_of(v) : nullptr;
  const bool rtl = bs && effective(bs->character.direction) == direction_rtl;
  float x = float(left);
  switch (bs ? bs->text_align_resolved() : align_left) {
    case align_center: x = (float(right - left) - line_width) * 0.5f + float(left); break;
    case align_right: x = float(right) - line_width; break;
    case align_justify:
      if (end >= n) {
        x = rtl ? float(right) - line_width : float(left);
      } else {
        justify_line(v, block, left, right, start, trimmed);
      }
      break;
    default: break;
  }

  // 4-5. Pieces and the line's vertical extent.
  int32_t ascent = -1000, descent = -1000, box_height = 0;
  bool top = false, middle = false, bottom = false;
  int32_t first_piece = -1, boxes = 0;
  uint8_t category = va_baseline;
  for (int32_t index : order) {
    text_run& run = runs[index];
    element* el = run.get_element();
    if (!el) break;
    if (run.is_inline_box(text.as_slice()) && run.source->is_element()) {
      auto* b = static_cast<element*>(run.source.ptr());
      if (is_out_of_flow(v, b)) {
        // An absolute box inside an inline element reaches the line as a
        // placeholder (one that is the block's own child is laid out as a
        // block): its place in the line is its static position, and its
        // positioned ancestor sizes and places it.
        ensure_layout(v, b);
        b->set_content_pos(int32_t(x), y);
        register_positioned(v, b);
        continue;
      }
      if (float_side(v, b)) continue;
      if (b->is_br()) {
        // A break holds its line open at the height of its own text, so a
        // line holding nothing else is not empty.
        int32_t a = 0, d = 0;
        text_extent(v, b, run.font(v), a, d);
        const int32_t shift = text_shift(v, b, block);
        ascent = std::max(ascent, a - shift);
        descent = std::max(descent, shift + d);
      }
      const int32_t height = margin_box_height(b);
      const int32_t box_ascent = box_baseline(v, b, height);
      const int32_t box_descent = height - box_ascent;
      const int32_t box_va = vertical_align_of(b->used_style_of(v));
      switch (box_va) {
        case va_top: case va_text_top: top = true; box_height = std::max(box_height, height); break;
        case va_middle: middle = true; box_height = std::max(box_height, height); break;
        case va_bottom: case va_text_bottom: bottom = true; box_height = std::max(box_height, height); break;
        case va_text_middle: box_height = std::max(box_height, height); break;
        case va_sub: case va_super: {
          const int32_t shift = b->valign_shift(v, block);
          ascent = std::max(ascent, box_ascent - shift);
          descent = std::max(descent, shift + box_descent);
          break;
        }
        default:
          ascent = std::max(ascent, box_ascent);
          descent = std::max(descent, box_descent);
          break;
      }
      ++boxes;
      const int32_t g = run.glyph_start;
      // The sides of inline elements starting or ending at the box.
      const float lead = box_room(g, true);
      const float w = lead + float(margin_box_width(b)) + box_room(g, false);
      // A box without a record of its own (a line break) keeps no place.
      if (layout_data* d = b->layout_record(); d != layout_data::empty_instance())
        d->content_x =
            int32_t(x + lead) + d->margin[side_left] + d->border[side_left] + d->padding_outside[side_left];
      if (float* a = widened_advance(g)) *a = w;
      const int32_t piece = glyph_runs.push(piece_of(run, x, w, g, 1, category, lines.length()));
      if (first_piece < 0) first_piece = piece;
      x += w;
      continue;
    }
    int32_t a = 0, d = 0;
    text_extent(v, el, run.font(v), a, d);
    element* owner = aligned_owner(el, block);
    category = uint8_t(owner == block ? va_baseline : vertical_align_of(owner->used_style_of(v)));
    int32_t g0 = run.glyph_start, g1 = run.glyph_start + run.glyph_count;
    if (int32_t(run.start) < start) g0 = first_glyph;
    if (int32_t(run.end()) > trimmed) g1 = std::max(g0, trimmed_glyph);
    const bool lone_cr = run.length == 1 && text[int32_t(run.start)] == u'\r';
    if (g0 >= g1 && !lone_cr) continue;
    switch (category) {
      case va_top: case va_text_top: top = true; box_height = std::max(box_height, a + d); break;
      case va_middle: middle = true; box_height = std::max(box_height, a + d); break;
      case va_bottom: case va_text_bottom: bottom = true; box_height = std::max(box_height, a + d); break;
      default: {
        // Text of an inline element rides on its sub / super shift.
        const int32_t shift = owner == block ? 0 : text_shift(v, owner, block);
        ascent = std::max(ascent, a - shift);
        descent = std::max(descent, shift + d);
        break;
      }
    }
    const float w = working_width(g0, g1);
    if (glyphs_pending) {
      // The only line of simple text: its one piece waits with the glyphs.
      pending_piece_ = {x, w, category};
      first_piece = glyph_runs.length();
    } else {
      const int32_t piece = glyph_runs.push(piece_of(run, x, w, g0, g1 - g0, category, lines.length()));
      if (first_piece < 0) first_piece = piece;
    }
    x += w;
  }

  // 6. Baseline and height.
  if (ascent < 0) ascent = ascent == -1000 ? 0 : ascent;
  if (descent < 0) descent = descent == -1000 ? 0 : descent;
  const int32_t h = box_height;
  if (ascent + descent < h) {
    if (middle || (top && bottom) || !(top || bottom)) {
      ascent += (h - descent - ascent) / 2;
      descent = h - ascent;
    } else if (top) {
      descent = h - ascent;
    } else {
      ascent = h - descent;
    }
  }
  const int32_t line_height = ascent + descent;
  line_box line;
  line.top = y;
  line.baseline = ascent;
  line.height = line_height;
  line.first_run = first_piece < 0 ? 0 : first_piece;
  line.last_run = first_piece < 0 ? 0 : std::max(first_piece, glyph_runs.length() - 1);
  line.start = start;
  line.end = end;
  lines.push(line);

  // 8. Inline boxes placed vertically within the line.
  for (int32_t index : order) {
    if (boxes == 0) break;
    text_run& run = runs[index];
    if (!run.is_inline_box(text.as_slice()) || !run.source || !run.source->is_element()) continue;
    auto* b = static_cast<element*>(run.source.ptr());
    if (is_out_of_flow(v, b) || float_side(v, b)) continue;
    --boxes;
    layout_data* d = b->layout_record();
    // A box without a record of its own (a line break) has no place to
    // keep: the record it reads is the one every boxless element shares.
    if (d == layout_data::empty_instance()) continue;
    const int32_t height = margin_box_height(b);
    const int32_t above = outer_top_to_box(d);
    int32_t top_y = y + above;
    switch (vertical_align_of(b->used_style_of(v))) {
      case va_top: case va_text_top: break;
      case va_middle: top_y += (line_height - height) / 2; break;
      case va_bottom: case va_text_bottom: top_y = y + line_height - height + above; break;
      case va_text_middle: top_y += (line_height - height) / 2; break;
      default: {
        const int32_t box_ascent = box_baseline(v, b, height);
        top_y = y + ascent + b->valign_shift(v, block) - box_ascent + above;
        break;
      }
    }
    d->content_y = top_y;
    // A relative box moves from its place in the line once its positioned
    // ancestor is laid out; registering anew drops the shift of the last
    // placement, as the line has just set the position again.
    if (const style* s = b->used_style_of(v); s && effective(s->box.position) == position_relative)
      register_positioned(v, b);
  }
  return line_height;
}

}  // namespace html::tflow
