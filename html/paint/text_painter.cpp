// Painting the glyph runs of a text flow: inline backgrounds, selection,
// the glyphs through the view, text decorations.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "gool/image_filter.h"
#include "gool/paint_hooks.h"
#include "html/css/element_style.h"
#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/text_flow.h"
#include "html/layout/text_paint.h"
#include "html/paint/box_painters.h"
#include "html/paint/page_filter.h"
#include "html/paint/painting.h"
#include "html/paint/text_painter.h"

namespace html {

namespace {

const style* used_style(view* v, element* el) {
  const style* s = el ? el->used_style_of(v) : nullptr;
  return s && !s->is_null() ? s : nullptr;
}

float run_width(const tflow::text_flow& flow, const tflow::glyph_run& run) {
  float w = 0;
  for (int32_t i = run.glyph_start; i < run.glyph_start + run.glyph_count && i < flow.working_advances.length(); ++i)
    w += flow.working_advances[i];
  return w;
}

// The wave tile of wavy decorations, one per resolution class.
gool::image* wave_image(bool one_to_one) {
  return one_to_one ? builtin_image(tool::wchars(u"red-wave.png", 12), "wave.png")
                    : builtin_image(tool::wchars(u"red-wave-2x.png", 15), "wave.png");
}

// The colourised wave, rebuilt when the source or the colour changes.
gool::image* colored_wave(gool::image* source, gool::argb color) {
  static tool::handle<gool::image> copy;
  static gool::image* copy_source = nullptr;
  static uint32_t copy_color = 0;
  if (!copy || copy_source != source || copy_color != color.word()) {
    tool::handle<gool::image_filter_colorize> colorize(new gool::image_filter_colorize());
    colorize->color = color;
    copy = source->filtered(colorize.ptr());
    copy_source = source;
    copy_color = color.word();
  }
  return copy.ptr();
}

// The ::mark() style of a marked run, kept on the run while the element's
// used style stays; null for an unmarked run or when no rule matches.
const style* mark_style_of(view* v, element& owner, tflow::glyph_run& run, const style* used) {
  if (run.marks.is_empty()) return nullptr;
  if (run.mark_base.ptr() != used) {
    run.mark_style = marked_style(owner, v, run.marks).ptr();
    run.mark_base = const_cast<style*>(used);
  }
  return static_cast<const style*>(run.mark_style.ptr());
}

}  // namespace

int32_t decoration_thickness(view* v, const style& s, float font_size) {
  const length_spec& t = s.character.text_decoration_thickness;
  if (!t.is_set() || t.unit == LU_PERCENT || t.unit == LU_FLEX || t.unit == LU_WIDTH_PERCENT ||
      t.unit == LU_HEIGHT_PERCENT)
    return int32_t(std::ceil(font_size / 15.0f));
  return style_pixels(v, s, t, 0, 0);
}

void draw_decoration_line(view* v, gool::graphics* g, const style& s, int32_t thickness, gool::argb text_color,
                          const gool::rect& r) {
  const color_value& dc = s.character.text_decoration_color;
  const bool own = !dc.is_undefined() && !dc.is_inherit() &&
                   !(dc.is_system() && dc.word == color_value::current_color_code);
  const gool::argb color = own ? dc.to_argb() : text_color;
  if (color.a == 0 || r.is_empty()) return;
  const int32_t t = std::max(thickness, 1);
  switch (s.character.text_decoration_style) {
    case 2: g->fill_dashes_horizontal(r, color, t); break;
    case 3: g->fill_dashes_horizontal(r, color, 2 * t); break;
    case 4: {
      const gool::point dpi = v ? v->get_resolution() : gool::point(96, 96);
      gool::image* wave = wave_image(dpi.y / 96 == 1);
      if (!wave) break;
      gool::image* colored = colored_wave(wave, color);
      auto* bmp = colored && colored->is_bitmap() ? static_cast<gool::bitmap*>(colored) : nullptr;
      if (!bmp) break;
      const gool::size sz = colored->pixel_size();
      if (sz.width <= 0) break;
      const int32_t left_mod = ((r.left % sz.width) + sz.width) % sz.width;
      g->tile_image(bmp, gool::rect(r.left, r.top, r.right, r.top + sz.height), sz.width - left_mod, 0);
      break;
    }
    case 0:
    case 1:
    case style_unset: g->fill_rect_color(color, r); break;
    default: break;
  }
}

void draw_decorations(view* v, gool::graphics* g, const style* run_style, element* run_element, float x, float width,
                      float baseline, gool::argb text_color, gool::font* f) {
  if (!run_style || !f) return;
  int32_t ascent = f->ascent, descent = 0, x_height = 0;
  if (ascent == 0) f->metrics(ascent, descent, x_height);
  const int32_t left = int32_t(std::floor(x)), right = int32_t(std::ceil(x + width));
  const int32_t y = int32_t(std::lround(baseline));
  const style* s = run_style;
  element* owner = run_element;
  // Each ancestor's decoration lines paint over the run too.
  for (int32_t depth = 0; s && depth < 1024; ++depth) {
    const int32_t lines = s->character.text_decoration_line;
    if (lines == style_unset || lines == 0) break;
    const int32_t t = decoration_thickness(v, *s, f->size);
    if (lines & 1) draw_decoration_line(v, g, *s, t, text_color, gool::rect(left, y + t, right, y + 2 * t));
    if (lines & 4) {
      const int32_t top = y - ascent / 3;
      draw_decoration_line(v, g, *s, t, text_color, gool::rect(left, top, right, top + t));
    }
    if (lines & 2) draw_decoration_line(v, g, *s, t, text_color, gool::rect(left, y - ascent, right, y - ascent + t));
    element* next = owner ? owner->parent_element() : nullptr;
    owner = next;
    s = used_style(v, next);
  }
}

namespace {

// A single line that does not fit a box clipping it horizontally, with
// text-overflow set: the width the runs may take before the ellipsis, and
// the ellipsis reserve; false when the text fits or may wrap.
bool ellipsis_room(view* v, element& block, tflow::text_flow& flow, float& room, float& reserve,
                   const style*& block_style) {
  block_style = used_style(v, &block);
  if (!block_style) return false;
  const style& s = *block_style;
  const int32_t overflow = s.box.overflow_x;
  if (overflow != overflow_hidden && overflow != overflow_hidden_scroll) return false;
  if (s.character.wraps_lines() || effective(s.box.text_overflow) == 0) return false;
  float widest = 0;
  for (const tflow::glyph_run& r : flow.glyph_runs) widest = std::max(widest, r.x + run_width(flow, r));
  const int32_t width = block.layout_record()->content_width;
  if (widest <= float(width)) return false;
  tool::handle<gool::font> f = v ? v->get_font(const_cast<style*>(&s)) : nullptr;
  const float size = f ? f->size : float(style_pixels(v, s, s.character.font_size, 0, 0));
  reserve = 0.85f * size;
  room = float(width) - reserve;
  return true;
}

// Wrapped lines that do not fit a box clipping them vertically, with
// text-overflow set: the number of lines shown whole (at least 1), and the
// ellipsis reserve; false when the lines fit or the box does not clip.
bool lines_limit(view* v, element& block, tflow::text_flow& flow, int32_t& limit, float& reserve,
                 const style*& block_style) {
  block_style = used_style(v, &block);
  if (!block_style || flow.lines.is_empty()) return false;
  const style& s = *block_style;
  const int32_t overflow = s.box.overflow_y;
  if (overflow != overflow_hidden && overflow != overflow_hidden_scroll) return false;
  if (!s.character.wraps_lines() || effective(s.box.text_overflow) == 0) return false;
  const int32_t height = block.layout_record()->content_height;
  const tflow::line_box& last = flow.lines[flow.lines.length() - 1];
  if (last.top + last.height <= height) return false;
  limit = 0;
  for (const tflow::line_box& line : flow.lines)
    if (line.top + line.height <= height) ++limit;
  limit = std::max(limit, 1);
  tool::handle<gool::font> f = v ? v->get_font(const_cast<style*>(&s)) : nullptr;
  reserve = 0.85f * (f ? f->size : float(style_pixels(v, s, s.character.font_size, 0, 0)));
  return true;
}

// Whether the run lies inside the element that carries the view's
// highlight overlay (the block itself draws the overlay over its own box).
bool in_highlighted(element* owner, element& block) {
  for (element* e = owner; e && e != &block; e = e->parent_element())
    for (tool::handle<ctl> b = e->behaviors, after = next_of(b); b; b = after, after = next_of(b))
      if (b->name() == tool::string("highlighter")) return true;
  return false;
}

// The overlay's stripes over a highlighted run.
void fill_highlight(gool::graphics* g, const gool::rect& r) {
  auto* tile = dynamic_cast<gool::bitmap*>(builtin_image(tool::wchars(u"highlight.png", 13), "highlight.png"));
  if (tile && !r.is_empty()) g->tile_image(tile, r, 0, 0);
}

// The view's three dots after the cut text, in the text colour.
void draw_ellipsis(view* v, gool::graphics* g, float x, float baseline, float reserve, gool::argb color) {
  if (!v) return;
  tool::handle<gool::image> dots = v->ellipsis_image();
  if (!dots) return;
  const gool::size box = dots->pixel_size();
  if (box.width == 0) return;
  const float we = 0.75f * reserve;
  const float he = we * float(std::abs(box.height)) / float(std::abs(box.width));
  tool::handle<style> fill = style::make_private();
  fill->character.fill = color_value(color);
  fill->character.color = color_value(color);
  fill->character.stroke_width.set_number(LU_PX, 0);  // the dots are filled, not outlined
  paint_state& ps = paint_state_of(g);
  const style* saved = ps.current_style;
  ps.current_style = fill.ptr();
  g->draw_vector_image(dots.ptr(),
                       gool::rect(int32_t(x + 2), int32_t(baseline - he), int32_t(x + 2 + we), int32_t(baseline)),
                       gool::rect(0, 0, box.width, box.height), 255);
  paint_state_of(g).current_style = saved;
}

// Where a path breaks for its ellipsis: the glyph run holding the last
// slash (else the last backslash) and the x of that separator in the flow;
// false when the text has neither.
bool path_separator(tflow::text_flow& flow, int32_t& run_index, float& x) {
  int32_t found = -1;
  for (char16_t sep : {u'/', u'\\'}) {
    for (int32_t c = flow.text.length() - 1; c >= 0 && found < 0; --c)
      if (flow.text[c] == sep) found = c;
    if (found >= 0) break;
  }
  if (found < 0) return false;
  int32_t glyph = -1;
  for (const tflow::text_run& r : flow.runs)
    if (uint32_t(found) >= r.start && uint32_t(found) < r.end())
      glyph = r.glyph_start + (found < flow.cluster_map.length() ? flow.cluster_map[found] : 0);
  for (int32_t i = 0; i < flow.glyph_runs.length(); ++i) {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    if (glyph < run.glyph_start || glyph >= run.glyph_start + run.glyph_count) continue;
    x = run.x;
    for (int32_t gi = run.glyph_start; gi < glyph; ++gi)
      x += gi < flow.working_advances.length() ? flow.working_advances[gi] : 0;
    run_index = i;
    return true;
  }
  return false;
}

// A path that does not fit: the tail from the last separator on is drawn
// against the right edge, the head before it is cut with the ellipsis.
bool draw_path_ellipsis(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                        float reserve, const style& block_style) {
  int32_t sep_run = 0;
  float sep_x = 0;
  if (!path_separator(flow, sep_run, sep_x)) return false;
  float end = 0;
  for (const tflow::glyph_run& r : flow.glyph_runs) end = std::max(end, r.x + run_width(flow, r));
  const int32_t width = block.layout_record()->content_width;
  const int32_t tail = int32_t(end - sep_x + 0.5f);
  const float room = float(width - tail) - reserve;
  for (int32_t i = 0; i <= sep_run; ++i) {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    const float right = i == sep_run ? sep_x : run.x + run_width(flow, run);
    if (right < room) {
      gool::graphics::clip_guard clip(g, gool::rect(at.x - 0x3FFFFFF, at.y - 0x3FFFFFF, at.x + int32_t(std::lround(right)),
                                                    at.y + 0x3FFFFFF));
      paint_text_flow_run(v, g, block, flow, at, i, nullptr);
      continue;
    }
    const float cut = std::max(room, run.x);
    {
      gool::graphics::clip_guard clip(g, gool::rect(at.x + int32_t(run.x), at.y - 0x3FFFFFF, at.x + int32_t(cut),
                                                    at.y + 0x3FFFFFF));
      paint_text_flow_run(v, g, block, flow, at, i, nullptr);
    }
    const tflow::line_box& line = flow.lines[std::clamp(run.line, 0, flow.lines.length() - 1)];
    draw_ellipsis(v, g, float(at.x) + cut, float(at.y + line.top + line.baseline), reserve, text_color(block_style));
    break;
  }
  // The tail, moved so that its separator starts `tail` pixels from the
  // right edge.
  const gool::point moved(at.x + int32_t(std::lround(float(width - tail) - sep_x)), at.y);
  gool::graphics::clip_guard clip(g, gool::rect(at.x + width - tail, at.y - 0x3FFFFFF, at.x + 0x3FFFFFF, at.y + 0x3FFFFFF));
  for (int32_t i = sep_run; i < flow.glyph_runs.length(); ++i) paint_text_flow_run(v, g, block, flow, moved, i, nullptr);
  return true;
}

// Lines cut at the last one shown whole: its runs that reach into the
// ellipsis reserve are cut there, and the ellipsis follows the text.
void draw_lines_with_ellipsis(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                              int32_t limit, float reserve, const style& block_style) {
  const float room = float(block.layout_record()->content_width) - reserve;
  const int32_t last_line = limit - 1;
  // The cut run: the earliest run of the last shown line whose right edge
  // reaches the room, scanning back from the line's end.
  int32_t cut = -1, last = -1;
  for (int32_t i = flow.glyph_runs.length() - 1; i >= 0; --i) {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    if (run.line != last_line) continue;
    if (last < 0) last = i;
    if (run.x + run_width(flow, run) < room) break;
    cut = i;
  }
  float end = 0;
  for (int32_t i = 0; i < flow.glyph_runs.length(); ++i) {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    if (run.line > last_line) continue;
    if (i == cut) {
      end = std::max(room, run.x);
      gool::graphics::clip_guard clip(g, gool::rect(at.x + int32_t(run.x), at.y - 0x3FFFFFF, at.x + int32_t(end),
                                                    at.y + 0x3FFFFFF));
      paint_text_flow_run(v, g, block, flow, at, i, nullptr);
      break;
    }
    paint_text_flow_run(v, g, block, flow, at, i, nullptr);
    if (run.line == last_line) end = std::max(end, run.x + run_width(flow, run));
    if (i == last) break;
  }
  if (last < 0 || last_line >= flow.lines.length()) return;
  const tflow::line_box& line = flow.lines[last_line];
  draw_ellipsis(v, g, float(at.x) + end, float(at.y + line.top + line.baseline), reserve, text_color(block_style));
}

// A right-to-left line that does not fit: its end stays at the right edge
// (unless scrolled), the runs are cut at the reserve on the left, and a
// text element holding the ellipsis character stands left of the cut.
void draw_with_text_ellipsis(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                             float reserve, const style& block_style) {
  const layout_data* d = block.layout_record();
  int32_t shift = 0;
  if (d->content_shift_x == 0 && d->min_content_width != layout_data::unset)
    shift = d->content_width - d->min_content_width;
  const gool::point moved(at.x + shift, at.y);
  const int32_t cut = at.x + int32_t(std::lround(reserve));
  {
    gool::graphics::clip_guard clip(g, gool::rect(cut, at.y - 0x3FFFFFF, at.x + 0x3FFFFFF, at.y + 0x3FFFFFF));
    for (int32_t i = flow.glyph_runs.length() - 1; i >= 0; --i) {
      const tflow::glyph_run& run = flow.glyph_runs[i];
      if (float(moved.x) + run.x + run_width(flow, run) <= float(cut)) continue;
      paint_text_flow_run(v, g, block, flow, moved, i, nullptr);
    }
  }
  if (!v) return;
  tool::handle<element> dots = make_marker(v, &block, tool::wchars(u"\u2026", 1));
  dots->set_width(v, dots->max_content_width(v));
  dots->set_height(v, dots->max_content_height(v));
  const layout_data* dd = dots->layout_record();
  int32_t top = 0, bottom = 0, baseline = 0;
  if (flow.lines.is_empty() || !dd->line_metrics(v, *dots, false, top, bottom, baseline)) return;
  const tflow::line_box& line = flow.lines[0];
  paint_state& ps = paint_state_of(g);
  const gool::argb saved = ps.text_color_override;
  ps.text_color_override = text_color(block_style);
  draw_items(v, g, *dots, gool::point(cut - dd->content_width, at.y + line.top + line.baseline - baseline));
  ps.text_color_override = saved;
}

// An inline element of the flow: it has no box of its own, its runs carry
// its background, borders, outline and opacity.
bool is_inline_element(view* v, element& el) {
  const style* s = used_style(v, &el);
  return s && s->box.display == display_inline && el.layout_record() == layout_data::empty_instance();
}

bool has_outline(const style& s) { return s.box.outline_style != style_unset && s.box.outline_style != 0; }

bool has_any_border(const style& s) {
  for (int32_t i = 0; i < 4; ++i)
    if (s.box.has_border(i)) return true;
  return false;
}

// The inline elements of the flow that draw borders or outlines, in the
// order their first runs come, with each one's place in that list.
void framed_inlines(view* v, element& block, const tflow::text_flow& flow, tool::array<element*>& out,
                    std::unordered_map<element*, int32_t>& place) {
  for (const tflow::glyph_run& run : flow.glyph_runs) {
    element* e = run.get_element();
    if (e && run.source && run.source->is_element()) e = e->parent_element();
    for (; e && e != &block; e = e->parent_element()) {
      const style* s = used_style(v, e);
      if (!s || s->box.display != display_inline) break;
      if ((has_outline(*s) || has_any_border(*s)) && !place.count(e) && is_inline_element(v, *e)) {
        place.emplace(e, out.length());
        out.push(e);
      }
    }
  }
}

// One line's piece of an inline element: the extent of its runs on the
// line and the content area of its font about their baseline.
struct line_piece {
  gool::rect box;
  bool first = false, last = false;
};

// The line pieces of every framed element, in one pass over the runs: a
// paragraph of many framed spans costs its runs times their depth, not
// runs times spans.
void line_pieces(view* v, element& block, tflow::text_flow& flow, gool::point at, const tool::array<element*>& framed,
                 const std::unordered_map<element*, int32_t>& place, std::vector<tool::array<line_piece>>& out) {
  out.assign(size_t(framed.length()), {});
  if (flow.lines.is_empty()) return;
  struct piece_state {
    int32_t line = -1;
    bool own_metrics = false;  // the piece's height comes from a run of the element itself
  };
  std::vector<piece_state> states(size_t(framed.length()));
  for (int32_t i = 0; i < flow.glyph_runs.length(); ++i) {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    element* e = run.get_element();
    if (e && run.source && run.source->is_element()) e = e->parent_element();
    element* const owner = e;
    bool measured = false;
    float left = 0, width = 0;
    gool::rect area;
    for (; e && e != &block; e = e->parent_element()) {
      const auto found = place.find(e);
      if (found == place.end()) continue;
      if (!measured) {
        measured = true;
        width = run_width(flow, run);
        left = (run.level & 1) ? run.x - width : run.x;
        // The content area of the run's font about its baseline, as the
        // element's background has it.
        area = gool::rect(0, 0, 0, 0);
        if (gool::font* f = run.run_font.ptr()) {
          int32_t ascent = f->ascent, descent = f->descent, x_height = 0;
          if (ascent == 0) f->metrics(ascent, descent, x_height);
          const tflow::line_box& lb = flow.lines[std::clamp(run.line, 0, flow.lines.length() - 1)];
          const int32_t baseline = at.y + lb.top + flow.run_baseline(v, &block, i);
          area.top = baseline - ascent;
          area.bottom = baseline + descent;
        }
      }
      // The run's extent within the element's border box: the sides of
      // the elements around it and its own margin lie outside.
      const int32_t l = at.x + int32_t(std::floor(left + flow.room_before(run.glyph_start, e)));
      const int32_t r =
          at.x + int32_t(std::ceil(left + width - flow.room_after(run.glyph_start + run.glyph_count - 1, e)));
      area.left = l;
      area.right = r;
      const bool own = e == owner;
      tool::array<line_piece>& pieces = out[size_t(found->second)];
      piece_state& state = states[size_t(found->second)];
      if (run.line != state.line || pieces.is_empty()) {
        state.line = run.line;
        state.own_metrics = own;
        pieces.push(line_piece{area});
        continue;
      }
      gool::rect& b = pieces[pieces.length() - 1].box;
      b.left = std::min(b.left, l);
      b.right = std::max(b.right, r);
      if (own && !state.own_metrics) {
        state.own_metrics = true;
        b.top = area.top;
        b.bottom = area.bottom;
      }
    }
  }
  for (int32_t k = 0; k < framed.length(); ++k) {
    tool::array<line_piece>& pieces = out[size_t(k)];
    if (pieces.is_empty()) continue;
    const style* s = used_style(v, framed[k]);
    const bool rtl = s && effective(s->character.direction) == direction_rtl;
    pieces[rtl ? pieces.length() - 1 : 0].first = true;
    pieces[rtl ? 0 : pieces.length() - 1].last = true;
  }
}

// The borders of the flow's inline elements, under its text: each line
// piece framed, the start border on the first piece only and the end
// border on the last.
void draw_inline_borders(view* v, gool::graphics* g, const tflow::text_flow& flow, const tool::array<element*>& framed,
                         const std::vector<tool::array<line_piece>>& pieces) {
  // Where the sides take room in the line the pieces span the border box.
  const bool inside = flow.edges_take_room;
  for (int32_t k = 0; k < framed.length(); ++k) {
    const style& s = *used_style(v, framed[k]);
    if (!has_any_border(s)) continue;
    for (const line_piece& p : pieces[size_t(k)]) {
      auto width = [&](int32_t side) {
        return s.box.has_border(side) ? style_pixels(v, s, s.box.border_width[side], 0, 0) : 0;
      };
      auto padding = [&](int32_t side) { return style_pixels(v, s, s.box.padding[side], 0, 0); };
      side_widths w{p.first ? width(side_left) : 0, width(side_top), p.last ? width(side_right) : 0,
                    width(side_bottom)};
      const gool::rect box(p.box.left - (p.first && !inside ? w.left + padding(side_left) : 0),
                           p.box.top - w.top - padding(side_top),
                           p.box.right + (p.last && !inside ? w.right + padding(side_right) : 0),
                           p.box.bottom + w.bottom + padding(side_bottom));
      draw_borders_in(v, g, s, box, w);
    }
  }
}

// The outlines of the flow's inline elements: one around each line piece's
// border box.
void draw_inline_outlines(view* v, gool::graphics* g, const tflow::text_flow& flow, const tool::array<element*>& framed,
                          const std::vector<tool::array<line_piece>>& pieces) {
  const bool inside = flow.edges_take_room;
  for (int32_t k = 0; k < framed.length(); ++k) {
    const style& s = *used_style(v, framed[k]);
    if (!has_outline(s)) continue;
    for (const line_piece& p : pieces[size_t(k)]) {
      auto border = [&](int32_t side) {
        return s.box.has_border(side) ? style_pixels(v, s, s.box.border_width[side], 0, 0) : 0;
      };
      auto padding = [&](int32_t side) { return style_pixels(v, s, s.box.padding[side], 0, 0) + border(side); };
      draw_outline_in(v, g, s,
                      gool::rect(p.box.left - (p.first && !inside ? padding(side_left) : 0),
                                 p.box.top - padding(side_top), p.box.right + (p.last && !inside ? padding(side_right) : 0),
                                 p.box.bottom + padding(side_bottom)));
    }
  }
}

void paint_runs(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                const text_highlight* highlight);
// One run, its opacity left to the caller.
void paint_run_opaque(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                      int32_t i, const text_highlight* highlight);

}  // namespace

void paint_text_flow_runs(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                          const text_highlight* highlight) {
  tool::handle<element> hold(&block);
  tool::array<element*> framed;
  std::unordered_map<element*, int32_t> place;
  framed_inlines(v, block, flow, framed, place);
  if (framed.is_empty()) {
    paint_runs(v, g, block, flow, at, highlight);
    return;
  }
  std::vector<tool::array<line_piece>> pieces;
  line_pieces(v, block, flow, at, framed, place, pieces);
  draw_inline_borders(v, g, flow, framed, pieces);
  paint_runs(v, g, block, flow, at, highlight);
  draw_inline_outlines(v, g, flow, framed, pieces);
}

namespace {

void paint_runs(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                const text_highlight* highlight) {
  float room = 0, reserve = 0;
  const style* block_style = nullptr;
  const bool with_ellipsis = !highlight && ellipsis_room(v, block, flow, room, reserve, block_style);
  if (with_ellipsis && effective(block_style->box.text_overflow) == 2 &&
      draw_path_ellipsis(v, g, block, flow, at, reserve, *block_style))
    return;
  if (with_ellipsis && effective(block_style->character.direction) == direction_rtl) {
    draw_with_text_ellipsis(v, g, block, flow, at, reserve, *block_style);
    return;
  }
  int32_t limit = 0;
  if (!with_ellipsis && !highlight && lines_limit(v, block, flow, limit, reserve, block_style)) {
    draw_lines_with_ellipsis(v, g, block, flow, at, limit, reserve, *block_style);
    return;
  }
  bool cut = false;
  for (int32_t i = 0; i < flow.glyph_runs.length() && !cut; ++i) {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    if (with_ellipsis && run.x + run_width(flow, run) >= room) {
      // The cut run: its glyphs up to the room, then the ellipsis.
      cut = true;
      const float end = std::max(room, run.x);
      {
        gool::graphics::clip_guard clip(g, gool::rect(at.x + int32_t(run.x), at.y - 0x3FFFFFF, at.x + int32_t(end),
                                                      at.y + 0x3FFFFFF));
        paint_text_flow_run(v, g, block, flow, at, i, nullptr);
      }
      // The dots stand past the cut, outside its clip.
      const tflow::line_box& line = flow.lines[std::clamp(run.line, 0, flow.lines.length() - 1)];
      draw_ellipsis(v, g, float(at.x) + end, float(at.y + line.top + line.baseline), reserve,
                    text_color(*block_style));
      break;
    }
    paint_text_flow_run(v, g, block, flow, at, i, highlight);
  }
}

}  // namespace

void paint_text_flow_run(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                         int32_t i, const text_highlight* highlight) {
  // An inline element at part opacity paints its runs through a layer.
  int32_t opacity = 255;
  {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    element* e = run.get_element();
    if (e && run.source && run.source->is_element()) e = e->parent_element();
    for (; e && e != &block; e = e->parent_element()) {
      const style* s = used_style(v, e);
      if (!s || s->box.display != display_inline) break;
      opacity = opacity * effective_opacity(s->box.opacity) / 255;
    }
  }
  if (opacity <= 0) return;
  if (opacity < 255 && i < flow.glyph_runs.length() && !flow.lines.is_empty()) {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    const tflow::line_box& line = flow.lines[std::clamp(run.line, 0, flow.lines.length() - 1)];
    const float width = run_width(flow, run);
    const float left = (run.level & 1) ? run.x - width : run.x;
    // Room around the run for its decorations and shadows.
    const int32_t room = std::max(line.height, 8);
    const gool::rect bounds(at.x + int32_t(std::floor(left)) - room, at.y + line.top - room,
                            at.x + int32_t(std::ceil(left + width)) + room, at.y + line.top + line.height + room);
    const bool pushed = g->push_state_layer(bounds, uint8_t(opacity), nullptr);
    paint_run_opaque(v, g, block, flow, at, i, highlight);
    if (pushed) g->pop_state_layer();
    return;
  }
  paint_run_opaque(v, g, block, flow, at, i, highlight);
}

namespace {

void paint_run_opaque(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                      int32_t i, const text_highlight* highlight) {
  {
    const tflow::glyph_run& run = flow.glyph_runs[i];
    if (run.line < 0 || run.line >= flow.lines.length()) return;
    const tflow::line_box& line = flow.lines[run.line];
    node* source = run.source.ptr();
    if (!source) return;
    if (source->is_element()) {
      // An inline box: painted as an element at its place on the line.
      element& box = static_cast<element&>(*source);
      if (box.is_positioned(v)) return;
      const gool::point p = box.layout_pos();
      // A box the selection covers whole stands on the selection colour and
      // is covered by the overlay colour (the record's second colour).
      const text_highlight::range* r = highlight ? &highlight->ranges[0] : nullptr;
      const bool selected = r && !r->is_empty() && run.glyph_count > 0 && r->start <= run.glyph_start &&
                            r->end >= run.glyph_start + run.glyph_count;
      if (selected) {
        const int32_t x = at.x + int32_t(run.x);
        g->fill_rect_color(highlight->back_color,
                           gool::rect(x, at.y + line.top, x + int32_t(run_width(flow, run)) - 1,
                                      at.y + line.top + line.height));
      }
      // The box's own text is not the block's selection.
      selection_ctx* selection = v ? v->paint_selection : nullptr;
      if (v) v->paint_selection = nullptr;
      paint(v, g, box, gool::point(at.x + p.x, at.y + p.y), true);
      if (v) v->paint_selection = selection;
      if (selected) {
        g->fill_rect_color(highlight->back_color_inactive,
                           box.border_box(v, element::space_layout).moved(at.x, at.y));
      }
      return;
    }
    if (run.glyph_count <= 0) return;
    auto overlaps = [&](const text_highlight::range& r) {
      return !r.is_empty() && r.end > run.glyph_start && r.start < run.glyph_start + run.glyph_count;
    };
    // A view painting selected text only (a selection's drag image) skips
    // runs the selection does not reach.
    const bool selected_only = v && v->paints_selected_text_only();
    if (selected_only && !(highlight && overlaps(highlight->ranges[0]))) return;
    element* owner = run.get_element();
    if (owner && owner != &block && !owner->is_visible_opaque_chain(v, &block)) return;
    const style* s = used_style(v, owner);
    if (!s) s = used_style(v, &block);
    if (!s) return;
    const style* plain = s;
    const style* marked = owner ? mark_style_of(v, *owner, flow.glyph_runs[i], s) : nullptr;
    if (marked) s = marked;
    const gool::argb color = text_color(*s);
    const float width = run_width(flow, run);
    const bool rtl = run.level & 1;
    const float x = float(at.x) + (rtl ? run.x - width : run.x);
    const float baseline = float(at.y + line.top + flow.run_baseline(v, &block, i));
    gool::font* f = run.run_font.ptr();
    int32_t ascent = f ? f->ascent : 0, descent = f ? f->descent : 0, x_height = 0;
    if (f && ascent == 0) f->metrics(ascent, descent, x_height);
    // The backgrounds of the inline elements around the run, outermost
    // first, each over its padding box's part of the run: margins stay
    // clear and the borders drawn before stay uncovered.
    {
      element* painted[16];
      int32_t count = 0;
      for (element* e = owner; e && e != &block && count < 16; e = e->parent_element()) {
        const style* es = used_style(v, e);
        if (!es || !es->box.is_visible()) break;
        if (es->box.display != display_inline) break;
        const color_value& bc = es->box.background_color;
        if (!bc.is_undefined() && !bc.is_inherit() && !bc.is_transparent()) {
          painted[count++] = e;
          // Without room for sides the nearest background covers the rest.
          if (!flow.edges_take_room) break;
        }
      }
      for (int32_t k = count - 1; k >= 0; --k) {
        element* e = painted[k];
        const float from = x + flow.room_before(run.glyph_start, e, true);
        const float to = x + width - flow.room_after(run.glyph_start + run.glyph_count - 1, e, true);
        g->fill_rect_color(used_style(v, e)->box.background_color.to_argb(),
                           gool::rect(int32_t(std::floor(from)), int32_t(baseline) - ascent, int32_t(std::ceil(to)),
                                      int32_t(baseline) + descent));
      }
    }
    if (marked) {
      // A marked run's own background lies over the inline ones (the
      // element's own, copied into the marked style, is painted already).
      const color_value& bc = marked->box.background_color;
      if (!bc.is_undefined() && !bc.is_inherit() && !bc.is_transparent() && !(bc == plain->box.background_color))
        g->fill_rect_color(bc.to_argb(), gool::rect(int32_t(std::floor(x)), int32_t(baseline) - ascent,
                                                    int32_t(std::ceil(x + width)), int32_t(baseline) + descent));
    }
    gool::argb run_color = color;
    // Bands of the run a selection covers in part, in graphics x.
    struct band_span {
      float from = 0, to = 0;
    } selected[2];
    int32_t selected_count = 0;
    if (const gool::argb forced = paint_state_of(g).text_color_override; forced.a != 0) run_color = forced;
    // The second range is an input-method composition: underlined by a
    // one-pixel line, unless a selection covers part of the run.
    bool composed = false;
    float composed_from = 0, composed_to = 0;
    // Selected glyphs take the selection's text colour when it has one.
    const gool::argb selected_color = highlight && highlight->text_color.a != 0 ? highlight->text_color : run_color;
    if (highlight)
      for (int32_t k = 0; k < 2; ++k) {
        const text_highlight::range& r = highlight->ranges[k];
        // A range elsewhere (or a collapsed one) leaves this run as it is.
        if (!overlaps(r)) continue;
        float from = x, to = x;
        for (int32_t gi = run.glyph_start; gi < run.glyph_start + run.glyph_count; ++gi) {
          const float adv = gi < flow.working_advances.length() ? flow.working_advances[gi] : 0;
          if (gi < r.start) from += adv;
          if (gi < r.end) to += adv;
        }
        if (k == 1) {
          composed = !overlaps(highlight->ranges[0]);
          composed_from = from, composed_to = to;
          continue;
        }
        g->fill_rect_color(highlight->back_color, gool::rect(int32_t(from), at.y + line.top, int32_t(std::ceil(to)),
                                                            at.y + line.top + line.height));
        if (highlight->text_color.a == 0 && !selected_only) continue;
        if (r.start <= run.glyph_start && r.end >= run.glyph_start + run.glyph_count)
          run_color = selected_color;
        else if (selected_count < 2)
          selected[selected_count++] = {from, to};
      }
    if (v && selected_count == 0) {
      v->shape_text(g, flow, i, gool::pointf(float(at.x) + run.x, baseline), run_color, s);
    } else if (v) {
      // A run partly selected: the whole run is drawn once per band, clipped
      // to the band, in the selection colour inside a selected band.
      if (selected_count == 2 && selected[1].from < selected[0].from) std::swap(selected[0], selected[1]);
      auto band = [&](float from, float to, gool::argb c) {
        const int32_t left = int32_t(std::lround(from)), right = int32_t(std::lround(to));
        if (right <= left) return;
        gool::graphics::clip_guard clip(g, gool::rect(left, at.y - 0x3FFFFFF, right, at.y + 0x3FFFFFF));
        v->shape_text(g, flow, i, gool::pointf(float(at.x) + run.x, baseline), c, s);
      };
      float done = x;
      for (int32_t k = 0; k < selected_count; ++k) {
        if (!selected_only) band(done, selected[k].from, run_color);
        band(std::max(done, selected[k].from), selected[k].to, selected_color);
        done = std::max(done, selected[k].to);
      }
      if (!selected_only) band(done, x + width, run_color);
    }
    if (!selected_only && in_highlighted(owner, block)) fill_highlight(g, gool::rect(int32_t(std::floor(x)), int32_t(baseline) - ascent,
                                                                  int32_t(std::ceil(x + width)), int32_t(baseline) + descent));
    if (composed) {
      const int32_t bottom = at.y + line.top + line.height;
      g->fill_rect_color(highlight->back_color, gool::rect(int32_t(std::lround(composed_from)), bottom - 1,
                                                          int32_t(std::lround(composed_to)), bottom));
    }
    // Decorations of a line that belongs to another page stay out too.
    if (page_filter* pages = page_filter_of(v); pages && pages->skips_line(flow, run.line, baseline)) return;
    // Lines go under and through the text, not the sides of inline elements.
    const float lead = flow.room_before(run.glyph_start, nullptr);
    const float trail = flow.room_after(run.glyph_start + run.glyph_count - 1, nullptr);
    draw_decorations(v, g, s, owner, x + lead, std::max(0.0f, width - lead - trail), baseline, run_color, f);
  }
}

}  // namespace

}  // namespace html
