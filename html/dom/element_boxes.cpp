// An element's box rectangles (content, padding, border, margin, ink,
// shadow, hit and clip boxes) and its size metrics in pixels. Rectangles
// are exclusive on the right and bottom.

#include <cstdint>
#include <limits>

#include "html/dom/deferred_rows.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

const style& used(const element* el, view* v) { return *el->used_style_of(v); }

constexpr int32_t max_int = std::numeric_limits<int32_t>::max();
// flags2 bits that keep the generated elements' boxes from re-entering.
constexpr uint32_t ink_before_busy = 0x400;
constexpr uint32_t ink_after_busy = 0x800;

// Amounts point outwards and negative ones shrink: (0, 0, 100, 20) grown by 5 all round is (-5,
// -5, 105, 25).
gool::rect grow(const gool::rect& r, int32_t l, int32_t t, int32_t rt, int32_t b) {
  return gool::rect(r.left - l, r.top - t, r.right + rt, r.bottom + b);
}
gool::rect grow(const gool::rect& r, int32_t all) { return grow(r, all, all, all, all); }

// The four values are in the order left, top, right, bottom, as in the layout record's arrays.
template <typename Side>
gool::rect grow_sides(const gool::rect& r, const Side (&sides)[4]) {
  return grow(r, sides[0], sides[1], sides[2], sides[3]);
}

int32_t px(view* v, const style& s, const length_spec& l, int32_t base) {
  return l.to_pixels(s.character.font_size, base, base, v);
}

// The union of a rectangle and another one that may be empty.
void unite(gool::rect& r, const gool::rect& o) {
  // Empty rectangles are sorted out first, so that the position of one never stretches the union.
  if (o.is_empty()) return;
  if (r.is_empty()) {
    r = o;
    return;
  }
  r.unite(o);
}

bool has_outline(const style& s) {
  return is_set(s.box.outline_style) && s.box.outline_style != style_inherit &&
         s.box.outline_style != border_style_none;
}

// Grows by 2 x outline width + 30, then offset + 1, then the shift: the
// outline's painted extent.
gool::rect outline_extent(view* v, const style& s, const gool::rect& r) {
  // With width 2, offset 3 and no shift, each side grows by 34 and then by 4, 38 in all. A shift
  // widens both opposite sides instead of moving the box.
  int32_t w = px(v, s, s.box.outline_width, 0);
  int32_t off = px(v, s, s.box.outline_offset, 0);
  int32_t sx = px(v, s, s.box.outline_shift_x, 0), sy = px(v, s, s.box.outline_shift_y, 0);
  gool::rect out = grow(r, 2 * w + 30);
  out = grow(out, off + 1);
  return grow(out, sx, sy, sx, sy);
}

// Each outer or inset shadow with blur plus spread above 0 adds the border
// box grown by blur plus its offset.
void add_shadows(view* v, const style& s, const gool::rect& border, gool::rect& out) {
  // Each shadow starts from the border box and not from out, so shadows do not pile up on the
  // outline or on each other.
  for (const shadow_def* sh = s.box.box_shadow.ptr(); sh; sh = sh->next.ptr()) {
    int32_t blur = px(v, s, sh->blur, 0);
    if (blur < 0) blur = 0;
    int32_t spread = px(v, s, sh->spread, 0);
    // Spread counts only in this test. Blur 4, spread 1, x 3 and y 2 grow the border box by 7 left
    // and right and by 6 above and below; a shadow with an offset alone adds nothing.
    if (blur + spread <= 0) continue;
    int32_t gx = blur + px(v, s, sh->x, 0), gy = blur + px(v, s, sh->y, 0);
    unite(out, grow(border, gx, gy, gx, gy));
  }
}

// A length of the size properties: unset stays unset (returns false).
// Keywords min-content and max-content read the intrinsic widths.
bool width_length(view* v, const element* el, const style& s, const length_spec& l, int32_t container,
                  int32_t floor, int32_t& out) {
  // out is left alone here, so the caller's default stands.
  if (!l.is_set()) return false;
  const layout_data* ld = el->layout_record();
  // An intrinsic width not yet measured counts as 0, which keeps the unset marker out of the
  // arithmetic.
  int32_t min_content = ld->min_content_width == layout_data::unset ? 0 : ld->min_content_width;
  int32_t max_content = ld->max_content_width == layout_data::unset ? 0 : ld->max_content_width;
  if (l.is_keyword(LK_AUTO)) {
    // What the element's widgets want, else the min-content width.
    layout_engine* engine = installed_layout_engine();
    const int32_t wanted = engine ? engine->auto_width(v, const_cast<element&>(*el)) : layout_data::unset;
    out = wanted == layout_data::unset ? min_content : wanted;
  } else if (l.is_keyword(LK_MIN_CONTENT)) {
    out = min_content;
  } else if (l.is_keyword(LK_MAX_CONTENT)) {
    out = max_content;
  } else if (l.unit == LU_FLEX) {
    // A flex length is not resolved against the container here; the caller's floor stands in for
    // it.
    out = floor;
  } else {
    out = px(v, s, l, container);
  }
  return true;
}

}  // namespace

gool::rect element::content_box(view* v, int32_t space) {
  // Both settling steps may change the geometry, so they come before the layout record is read.
  settle_rows_of(*this);
  if (v && layout_data::has_pending_layout())
    if (layout_engine* engine = installed_layout_engine()) engine->settle_geometry(v, *this);
  const layout_data* ld = layout_record();
  gool::rect box(0, 0, ld->content_width, ld->content_height);
  if (!has_own_layout() && !is_table_row()) {
    // An inline element: the union of its line runs in its text block, in
    // that block's content coordinates, moved as the block's content box is
    // for the other spaces. Off the lines, the own-space box.
    layout_engine* engine = installed_layout_engine();
    element* block = nullptr;
    gool::rect runs;
    // If the block were this element, the content_box call below would recurse without end, so the
    // plain box is returned.
    if (!engine || !engine->line_runs_box(v, *this, block, runs) || !block || block == this) return box;
    if (space == space_content || space == space_layout) return runs;
    // Only the block's origin matters: runs starting at (10, 20) in a block whose content starts
    // at (100, 50) in the view come out at (110, 70).
    const gool::rect origin = block->content_box(v, space);
    return runs.moved(origin.left, origin.top);
  }
  gool::point o;
  switch (space) {
    case space_content:
    case space_layout: o = layout_pos(); break;
    case space_parent: o = pos_in_parent(v); break;
    case space_view: o = view_pos(v); break;
    case space_screen: o = screen_pos(v); break;
    case space_container: o = pos_in_container(v); break;
    default: break;
  }
  return box.moved(o.x, o.y);
}

// The padding, border and margin boxes each grow the next inner one, so all of them rest on
// content_box and its settling. Only padding_outside is added here; padding_inside is not.
gool::rect element::padding_box(view* v, int32_t space) {
  return grow_sides(content_box(v, space), layout_record()->padding_outside);
}

gool::rect element::border_box(view* v, int32_t space) {
  return grow_sides(padding_box(v, space), layout_record()->border);
}

gool::rect element::margin_box(view* v, int32_t space) {
  return grow_sides(border_box(v, space), layout_record()->margin);
}

// The result holds four thicknesses, not a position. It also counts inner_border and
// padding_inside, which border_box leaves out: border 1, inner border 0, outside padding 4 and
// inside padding 2 give 7 on that side.
gool::rect element::content_insets() const {
  const layout_data* ld = layout_record();
  int32_t side[4];
  for (int i = 0; i < 4; ++i) side[i] = ld->border[i] + ld->inner_border[i] + ld->padding_outside[i] + ld->padding_inside[i];
  return gool::rect(side[0], side[1], side[2], side[3]);
}

gool::rect element::padding_insets() const {
  const layout_data* ld = layout_record();
  return gool::rect(ld->padding_outside[0], ld->padding_outside[1], ld->padding_outside[2], ld->padding_outside[3]);
}

// Goes one layer further than content_insets, out to the margin edge: 7 from there and a margin of
// 10 make 17.
gool::rect element::frame_insets() const {
  gool::rect r = content_insets();
  const layout_data* ld = layout_record();
  return gool::rect(r.left + ld->margin[0], r.top + ld->margin[1], r.right + ld->margin[2], r.bottom + ld->margin[3]);
}

gool::rect element::ink_box(view* v) {
  const style& s = used(this, v);
  const layout_data* ld = layout_record();
  gool::rect border = border_box(v, space_self);
  gool::rect out = border;
  // A negative margin pushes that side of the ink outwards: a left margin of -8 moves the left
  // edge 8 pixels further left. Positive margins add nothing here.
  for (int i = 0; i < 4; ++i)
    if (ld->margin[i] < 0) {
      int32_t m = -ld->margin[i];
      out = grow(out, i == 0 ? m : 0, i == 1 ? m : 0, i == 2 ? m : 0, i == 3 ? m : 0);
    }
  if (has_outline(s)) out = outline_extent(v, s, out);
  // The shadows take the plain border box as their base, although out may already have grown.
  add_shadows(v, s, border, out);
  int32_t overflow_x = effective(s.box.overflow_x), overflow_y = effective(s.box.overflow_y);
  // Scrolling on either axis is enough to take in the whole margin box, on both axes.
  if (overflow_x == overflow_scroll || overflow_y == overflow_scroll) unite(out, margin_box(v, space_self));
  if (effective(s.box.display) == 5) unite(out, ld->marker_area);
  // Without a transform the box stands as it is (read here, while the
  // style is at hand).
  const bool transformed = s.transform != nullptr;
  if (content) {
    auto add_generated = [&](element* g, uint32_t busy) {
      // A set bit means this generated element is already being measured, so it is left out and
      // the recursion ends.
      if (!g || (flags2 & busy)) return;
      flags2 |= busy;
      // The generated element's box is in its own space; its layout position brings it into this
      // one.
      gool::point at = g->layout_pos();
      unite(out, g->ink_box(v).moved(at.x, at.y));
      flags2 &= ~busy;
    };
    add_generated(content->before.ptr(), ink_before_busy);
    add_generated(content->after.ptr(), ink_after_busy);
  }
  // The transform comes last, so that it also covers shadows, markers and generated content.
  return transformed ? transform_rect(v, out) : out;
}

gool::rect element::shadow_box(view* v) {
  const style& s = used(this, v);
  gool::rect border = border_box(v, space_self);
  gool::rect out = border;
  if (has_outline(s)) out = outline_extent(v, s, out);
  add_shadows(v, s, border, out);
  // A strongly negative outline offset can pull the extent inside the border box: width 2 and
  // offset -40 give 34 - 39 = -5 on each side. The union restores the border box.
  unite(out, border);
  return out;
}

gool::rect element::hit_box(view* v) {
  const style& s = used(this, v);
  gool::rect out = border_box(v, space_self);
  if (has_outline(s)) {
    // Uses the plain width plus offset, not the wider painted extent of outline_extent: width 2,
    // offset 3 and shift x 1 add 6 on the left and the right.
    int32_t grow_by = px(v, s, s.box.outline_width, 0) + px(v, s, s.box.outline_offset, 0);
    int32_t sx = px(v, s, s.box.outline_shift_x, 0), sy = px(v, s, s.box.outline_shift_y, 0);
    out = grow(out, grow_by + sx, grow_by + sy, grow_by + sx, grow_by + sy);
  }
  int32_t hm[4];
  for (int i = 0; i < 4; ++i)  // unset margins add nothing: spare the conversion
    hm[i] = s.box.hit_margin[i].is_set() ? px(v, s, s.box.hit_margin[i], i & 1 ? out.height() : out.width()) : 0;
  out = grow(out, hm[0], hm[1], hm[2], hm[3]);
  if (content) {
    auto add_generated = [&](element* g, uint32_t busy) {
      if (!g || (flags2 & busy)) return;
      flags2 |= busy;
      gool::point at = g->layout_pos();
      unite(out, g->hit_box(v).moved(at.x, at.y));
      flags2 &= ~busy;
    };
    // These are the same bits ink_box uses, so a generated element being measured by one method is
    // skipped by the other as well.
    add_generated(content->before.ptr(), ink_before_busy);
    add_generated(content->after.ptr(), ink_after_busy);
  }
  return out;
}

// How far the hit box reaches beyond the border box on each side: (0, 0, 100, 20) against (-4, -4,
// 104, 24) gives 4 four times. A side that lies inside the border box comes out negative.
gool::rect element::hit_insets(view* v) {
  gool::rect b = border_box(v, space_self), h = hit_box(v);
  return gool::rect(b.left - h.left, b.top - h.top, h.right - b.right, h.bottom - b.bottom);
}

gool::rect element::shadow_insets(view* v) {
  gool::rect b = border_box(v, space_self), h = shadow_box(v);
  return gool::rect(b.left - h.left, b.top - h.top, h.right - b.right, h.bottom - b.bottom);
}

gool::rect element::background_box(view* v) {
  const style& s = used(this, v);
  // These numbers do not match those of clip_box below: 1 is the padding box here and the content
  // box there. Other values mean the border box.
  switch (s.box.background.clip) {
    case 1: return padding_box(v, space_self);
    case 2: return margin_box(v, space_self);
    case 3: return gool::rect(0, 0, layout_record()->content_width, layout_record()->content_height);
    default: return border_box(v, space_self);
  }
}

gool::rect element::clip_box(view* v) {
  const style& s = used(this, v);
  // By the `clip-box` keyword: content-box 1, padding-box 2, border-box 3,
  // margin-box 4, hit-margin-box 5.
  switch (s.box.clip_box) {
    case 1: return gool::rect(0, 0, layout_record()->content_width, layout_record()->content_height);
    case 2: return padding_box(v, space_self);
    case 4: return margin_box(v, space_self);
    case 5: return hit_box(v);
    default: return border_box(v, space_self);
  }
}

gool::rect element::inner_area_box(view*) {
  // Tests the member itself, so an element without layout answers an empty rectangle. Otherwise
  // only the size of inner_rect is kept: (10, 10, 60, 40) gives (0, 0, 50, 30).
  if (!layout_) return gool::rect();
  const gool::rect& r = layout_record()->inner_rect;
  return gool::rect(0, 0, r.width(), r.height());
}

int32_t element::min_width(view* v, int32_t container_width) {
  const style& s = used(this, v);
  int32_t out = 0;
  return width_length(v, this, s, s.box.min_width, container_width, 0, out) ? out : 0;
}

int32_t element::max_width(view* v, int32_t container_width) {
  const style& s = used(this, v);
  // "none" has to be caught here, because width_length has no case for it and would convert it as
  // a length.
  if (s.box.max_width.is_keyword(LK_NONE)) return max_int;
  int32_t out = max_int;
  return width_length(v, this, s, s.box.max_width, container_width, 0, out) ? out : max_int;
}

int32_t element::min_height(view* v, int32_t container_height) {
  const style& s = used(this, v);
  if (!s.box.min_height.is_set() || s.box.min_height.is_keyword(LK_AUTO)) return 0;
  const layout_data* ld = layout_record();
  // The content keywords read heights recorded by earlier layout, and nothing is laid out here;
  // before there is such a height the answer is 0.
  if (s.box.min_height.is_keyword(LK_MIN_CONTENT))
    return ld->height_for_last_width == layout_data::unset ? 0 : ld->height_for_last_width;
  if (s.box.min_height.is_keyword(LK_MAX_CONTENT))
    return ld->laid_out_height == layout_data::unset ? 0 : ld->laid_out_height;
  return px(v, s, s.box.min_height, container_height);
}

int32_t element::max_height(view* v, int32_t container_height) {
  const style& s = used(this, v);
  // "auto" means no limit for the height, whereas max_width passes it on to width_length.
  if (!s.box.max_height.is_set() || s.box.max_height.is_keyword(LK_NONE) || s.box.max_height.is_keyword(LK_AUTO))
    return max_int;
  const layout_data* ld = layout_record();
  if (s.box.max_height.is_keyword(LK_MIN_CONTENT))
    return ld->height_for_last_width == layout_data::unset ? 0 : ld->height_for_last_width;
  if (s.box.max_height.is_keyword(LK_MAX_CONTENT))
    return ld->laid_out_height == layout_data::unset ? 0 : ld->laid_out_height;
  return px(v, s, s.box.max_height, container_height);
}

int32_t element::used_width(view* v, int32_t container_width) {
  // The layout engine answers (its layout made current first): the engine
  // and the document model share one rule. Without an engine nothing is laid
  // out and the record's width, if any, stands.
  const int32_t laid_out = layout_record()->content_width;
  // Both marker values stand for a width not known yet and must not reach the caller as pixels.
  const int32_t fallback = laid_out == layout_data::unset || laid_out == layout_data::unset_zero ? 0 : laid_out;
  layout_engine* engine = installed_layout_engine();
  if (!engine) return fallback;
  const int32_t w = engine->used_width(v, *this, container_width);
  // The engine may decline to answer, and then the width read before the call is used.
  return w == layout_data::unset ? fallback : w;
}

int32_t element::declared_width(view* v, bool use_width, int32_t container_width) {
  const style& s = used(this, v);
  const layout_data* ld = layout_record();
  int32_t result = 0;
  if (use_width && s.box.width.is_set() && !s.box.width.is_keyword(LK_AUTO)) {
    // Flex widths are converted directly, since width_length would answer its floor, 0 here.
    if (s.box.width.unit == LU_FLEX)
      result = px(v, s, s.box.width, container_width);
    else
      width_length(v, this, s, s.box.width, container_width, 0, result);
  }
  int32_t mw = 0;
  // The minimum can only raise the result: a width of 120 with a minimum of 150 gives 150.
  // max_width is not applied, so callers that need the limit have to add it.
  if (width_length(v, this, s, s.box.min_width, container_width, 0, mw) && mw > result) result = mw;
  // For a negative overflow_x the laid-out content width is a lower bound too: 180 would raise
  // that 150 to 180.
  if (is_set(s.box.overflow_x) && s.box.overflow_x < 0 && ld->content_width > result) result = ld->content_width;
  return result;
}

namespace {

// Margins (when asked), then paddings and borders outside the declared
// size, of two opposite sides; each converted and truncated first.
int32_t extra(view* v, const style& s, int32_t first_side, bool with_margins) {
  int32_t sum = 0;
  // Sides run left, top, right, bottom, so adding 2 gives the opposite one, and first_side has to
  // be side_left or side_top. Margins of 10, paddings of 5 and borders of 1 on both sides sum to
  // 32, or to 12 without margins.
  for (int32_t side : {first_side, first_side + 2}) {
    length_spec l;
    if (with_margins) sum += px(v, s, s.box.margin[side], 0);
    s.box.outer_padding(l, side);
    sum += px(v, s, l, 0);
    s.box.outer_border_width(l, side);
    sum += px(v, s, l, 0);
  }
  return sum;
}

}  // namespace

// These four read the style and not the layout record, so they do not depend on a finished layout,
// unlike the inset methods above.
int32_t element::outer_extra_width(view* v) { return extra(v, used(this, v), side_left, true); }
int32_t element::outer_extra_height(view* v) { return extra(v, used(this, v), side_top, true); }
int32_t element::inner_extra_width(view* v) { return extra(v, used(this, v), side_left, false); }
int32_t element::inner_extra_height(view* v) { return extra(v, used(this, v), side_top, false); }

gool::rect element::box_rect(view* v) {
  if (!has_own_layout()) return node::box_rect(v);
  // ink_box answers in the element's own space with any transform applied; adding the view
  // position afterwards places it in the view.
  gool::rect ink = ink_box(v);
  gool::point o = view_pos(v);
  return gool::rect(ink.left + o.x, ink.top + o.y, ink.right + o.x, ink.bottom + o.y);
}

}  // namespace html
