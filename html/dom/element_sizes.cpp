// An element's intrinsic sizes and the sizes its style asks for: specified
// widths and heights, the used and declared heights. Layout work goes
// through the installed layout engine.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "html/dom/airborn_ctx.h"
#include "html/dom/element.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

constexpr int32_t unset = layout_data::unset;

const style& used(const element* el, view* v) { return *el->used_style_of(v); }
int32_t or_zero(int32_t v) { return v == unset || v == layout_data::unset_zero ? 0 : v; }
bool has_own_record(const element* el) { return el->layout_record() != layout_data::empty_instance(); }

// Overflow-y unset or visible-like (below 1): the content's height counts.
bool grows_with_content(const style& s) { return !is_set(s.box.overflow_y) || s.box.overflow_y < 1; }

int32_t px(view* v, const style& s, const length_spec& l, int32_t base_width, int32_t base_height) {
  return l.to_pixels(s.character.font_size, base_width, base_height, v);
}

int32_t forced_size(const element* el, bool width) {
  const airborn_ctx* placed = airborn_ctx::of(el);
  if (!placed) return unset;
  return width ? placed->width : placed->height;
}

// A size property in pixels: auto as the widgets want it, the content
// keywords as the intrinsic sizes, other lengths converted. Unset for an
// unset length, a share, or an auto no widget answers.
int32_t size_length(element* el, view* v, const style& s, const length_spec& l, bool width, int32_t cw, int32_t ch) {
  if (!l.is_set() || l.unit == LU_FLEX) return unset;
  if (l.is_keyword(LK_AUTO)) {
    layout_engine* engine = installed_layout_engine();
    if (!engine) return unset;
    return width ? engine->auto_width(v, *el) : engine->auto_height(v, *el, or_zero(el->layout_record()->content_width));
  }
  if (l.is_keyword(LK_MIN_CONTENT)) return width ? el->min_content_width(v) : el->min_content_height(v);
  if (l.is_keyword(LK_MAX_CONTENT)) return width ? el->max_content_width(v) : el->max_content_height(v);
  if (l.unit == LU_KEYWORD) return unset;  // none and other words give no size
  return px(v, s, l, cw, ch);
}

int32_t specified(element* el, view* v, bool width, int32_t cw, int32_t ch) {
  if (int32_t forced = forced_size(el, width); forced != unset) return forced;
  const style& s = used(el, v);
  const rect_style& b = s.box;
  int32_t result = size_length(el, v, s, width ? b.width : b.height, width, cw, ch);
  if (result == unset) return unset;
  // The maximum lowers the result, then the minimum raises it: a minimum
  // above the maximum wins. A share as the maximum ends it here.
  const length_spec& most = width ? b.max_width : b.max_height;
  if (most.unit == LU_FLEX) return result;
  if (int32_t cap = size_length(el, v, s, most, width, cw, ch); cap != unset) result = std::min(result, cap);
  const length_spec& least = width ? b.min_width : b.min_height;
  if (int32_t floor = size_length(el, v, s, least, width, cw, ch); floor != unset) result = std::max(result, floor);
  return result;
}

}  // namespace

int32_t element::min_content_width(view* v) {
  ensure_layout(v);
  layout_data* ld = layout_record();
  if (ld->min_content_width == unset && has_own_record(this))
    if (layout_engine* engine = installed_layout_engine()) engine->compute_intrinsic_widths(v, *this);
  return or_zero(layout_record()->min_content_width);
}

int32_t element::max_content_width(view* v) {
  int32_t least = min_content_width(v);
  layout_data* ld = layout_record();
  if (ld->max_content_width == unset && has_own_record(this))
    if (layout_engine* engine = installed_layout_engine()) engine->compute_intrinsic_widths(v, *this);
  return std::max(least, or_zero(layout_record()->max_content_width));
}

int32_t element::min_content_height(view* v) {
  ensure_layout(v);
  // Laying out at the current width fills both heights.
  if (layout_record()->height_for_last_width == unset && has_own_record(this))
    (void)set_width(v, or_zero(layout_record()->content_width));
  return or_zero(layout_record()->height_for_last_width);
}

int32_t element::max_content_height(view* v) {
  int32_t least = min_content_height(v);
  if (layout_record()->laid_out_height == unset && has_own_record(this))
    (void)set_width(v, or_zero(layout_record()->content_width));
  return std::max(least, or_zero(layout_record()->laid_out_height));
}

int32_t element::specified_width(view* v, int32_t container_width, int32_t container_height) {
  return specified(this, v, true, container_width, container_height);
}

int32_t element::specified_height(view* v, int32_t container_width, int32_t container_height) {
  return specified(this, v, false, container_width, container_height);
}

int32_t element::used_height(view* v, int32_t container_width, int32_t container_height) {
  const style& s = used(this, v);
  const rect_style& b = s.box;
  int32_t result = forced_size(this, false);
  const bool forced = result != unset;
  if (!forced) {
    if (!b.height.is_set() || b.height.unit == LU_FLEX) {
      result = grows_with_content(s) ? min_content_height(v) : 0;
    } else if (b.height.is_keyword(LK_AUTO)) {
      result = size_length(this, v, s, b.height, false, container_width, container_height);
      if (result == unset) result = min_content_height(v);
    } else {
      result = size_length(this, v, s, b.height, false, container_width, container_height);
      if (result == unset) result = 0;
    }
  }
  result = std::max(result, min_height(v, container_height));
  if (int32_t cap = max_height(v, container_height); cap != 0 && cap < result) result = cap;
  // A forced height never hides content that does not scroll.
  if (forced && grows_with_content(s)) result = std::max(result, min_content_height(v));
  return result;
}

int32_t element::declared_height(view* v, bool use_height) {
  const style& s = used(this, v);
  if (!use_height || !s.box.height.is_set()) return 0;
  int32_t result = used_height(v, 0, 0);
  if (is_set(s.box.overflow_y) && s.box.overflow_y < 0)
    result = std::max(result, or_zero(layout_record()->height_for_last_width));
  return result;
}

}  // namespace html
