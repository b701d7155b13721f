/*
 * Turns a style length, a unit with an integer payload, into pixels or a resolved font size. The
 * length_spec conversions up to resolve_font_size use integer arithmetic and know no element;
 * pixels::measure works in floating point and adds the element's font, zoom and layout figures. On
 * both paths absolute units pass through points x 1000 before the resolution is applied.
 * Percentages in measure go through the virtual percent_of_width and percent_of_height, so a
 * subclass can change what they refer to. The layout and interpolation methods at the end build a
 * temporary pixels object for units that need one.
 */
#include "html/values/pixels.h"

#include <cmath>

#include "platform/mul_div.h"

namespace html {

namespace {

// Font sizes of the keywords xx-small .. xx-large in tenths of a point.
constexpr int font_size_table[7] = {75, 100, 120, 140, 180, 240, 360};

// Must list the same units as the switch in to_pt1000, where a unit without a case becomes 0.
bool is_absolute_unit(int32_t u) {
  return u == LU_IN || u == LU_CM || u == LU_MM || u == LU_PT || u == LU_PC || u == LU_DIP;
}

// An absolute length in points x 1000.
int to_pt1000(int32_t unit, int32_t payload) {
  // The metric ratios are scaled up to stay whole numbers: 2.54 cm has the payload 2540, and 2540
  // * 7200 / 254 = 72000, the 72 points of an inch.
  switch (unit) {
    case LU_IN: return platform::mul_div(payload, 72, 1);
    case LU_CM: return platform::mul_div(payload, 7200, 254);
    case LU_MM: return platform::mul_div(payload, 7200, 2540);
    case LU_PT: return payload;
    case LU_PC: return platform::mul_div(payload, 12, 1);
    case LU_DIP: return platform::mul_div(payload, 72, 96);
    default: return 0;
  }
}

// 72000 is 72 points per inch times 1000: 12 pt at 96 dpi is 12000 * 96 / 72000 = 16 pixels.
int pt1000_to_pixels(int pt1000, int dpi) { return platform::mul_div(pt1000, dpi, 72000); }

// payload / 1000, rounded away from zero whenever a fraction is left.
int device_pixels(int32_t payload) {
  // The remainder has the sign of the dividend, so each direction needs its own test: 1001 gives
  // 2, -1001 gives -2, and 2000 stays 2.
  int whole = payload / 1000;
  if (payload % 1000 > 0) return whole + 1;
  if (payload % 1000 < 0) return whole - 1;
  return whole;
}

int clamp_int(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int(v);
}

// The result 0 also means "not a border keyword"; callers test it and go on to other keywords.
int border_keyword_dips(int32_t code) {
  switch (code) {
    case LK_MEDIUM: return 2;
    case LK_THIN: return 1;
    case LK_THICK: return 3;
    default: return 0;
  }
}

// Relies on the system metrics being contiguous in the enum: a keyword inserted between these two
// would be taken for a metric.
bool is_system_metric(int32_t code) { return code >= LK_SYSTEM_SCROLLBAR_HEIGHT && code <= LK_WINDOW_FRAME_WIDTH; }

// Converting NaN or an out-of-range float to int is undefined, so those cases are settled first.
// The float constant 2147483647.0f rounds up to 2^31, hence the >= test. Other values are cut
// toward zero: -1.9 gives -1.
int truncate_to_int(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int(v);
}

}  // namespace

// --- without an element -----------------------------------------------------

int length_spec::absolute_pixels() const {
  // Takes the vertical resolution of the global provider. Units that need a font, a box or a
  // viewport give 0, while a plain number counts as pixels, unlike in to_pixels.
  gool::resolution_provider& p = gool::_resolution_provider;
  if (is_absolute_unit(unit)) return pt1000_to_pixels(to_pt1000(unit, value), p.get_resolution().y);
  switch (unit) {
    case LU_PX:
    case LU_NUMBER:
    case LU_PPX:
      return device_pixels(value);
    case LU_KEYWORD:
      if (int d = border_keyword_dips(value)) return d;
      // Font-size keywords give points x 1000 here, not pixels.
      if (value >= LK_XX_SMALL && value <= LK_XX_LARGE) return font_size_table[value - LK_XX_SMALL] * 100;
      if (is_system_metric(value)) return p.system_metric(value);
      return 0;
    default:
      return 0;
  }
}

int length_spec::to_pixels(const length_spec& font_size, int base_width, int base_height,
                           gool::resolution_provider* provider) const {
  // Cases that return have their pixels already; cases that break leave points x 1000 in pt1000
  // for the shared conversion at the end.
  gool::resolution_provider& p = provider ? *provider : gool::_resolution_provider;
  int pt1000;
  switch (unit) {
    case LU_EM:
    case LU_EX: {
      // An ex counts as half an em, hence the doubled divisor. 1.5em of a 12 pt font is 12000 *
      // 1500 / 1000 = 18000, which at 96 dpi becomes 24 pixels.
      int64_t divisor = unit == LU_EM ? 1000 : 2000;
      // A font size in another unit is first reduced to whole pixels, so this result must skip the
      // resolution step below.
      if (font_size.unit != LU_PT) return clamp_int(int64_t(font_size.absolute_pixels()) * value / divisor);
      pt1000 = clamp_int(int64_t(font_size.value) * value / divisor);
      break;
    }
    case LU_PERCENT:
    case LU_WIDTH_PERCENT:
      // The payload is in thousandths of a percent: 50% of 400 is 400 * 50000 / 100000 = 200. A
      // plain percentage refers to the width here, whichever axis the caller wants.
      return clamp_int(int64_t(base_width) * value / 100000);
    case LU_HEIGHT_PERCENT:
      return clamp_int(int64_t(base_height) * value / 100000);
    case LU_KEYWORD:
      if (int d = border_keyword_dips(value)) return p.dips_to_pixels_size(d, d).height;
      // Only the system metrics have a size of their own; auto, none and
      // the content keywords are no distance.
      return is_system_metric(value) ? p.system_metric(value) : 0;
    case LU_PX:
      // With the option flag a px is 1/96 inch, otherwise a device pixel. With the flag, 10px
      // gives 7500 and, at 192 dpi, 20 pixels.
      if (!provider || !provider->option_flag()) return device_pixels(value);
      pt1000 = platform::mul_div(value, 72, 96);
      break;
    case LU_PPX:
      return device_pixels(value);
    case LU_VW:
    case LU_VH:
    case LU_VMIN:
    case LU_VMAX: {
      // Viewport units need an explicit provider; the global fallback is not asked for a viewport.
      if (!provider) return 0;
      gool::size v = provider->viewport_size();
      int side = unit == LU_VW   ? v.width
                 : unit == LU_VH ? v.height
                 : unit == LU_VMIN ? (v.width < v.height ? v.width : v.height)
                                   : (v.width > v.height ? v.width : v.height);
      return clamp_int(int64_t(value) * side / 100000);
    }
    default:
      if (!is_absolute_unit(unit)) return 0;  // flex, numbers, calc(), rem, ch, relative steps
      pt1000 = to_pt1000(unit, value);
      break;
  }
  return pt1000_to_pixels(pt1000, p.get_resolution().y);
}

void length_spec::resolve_font_size(pixels_view* view, const length_spec& parent) {
  gool::resolution_provider& p = view ? static_cast<gool::resolution_provider&>(*view) : gool::_resolution_provider;
  // The parent's payload is taken as points x 1000 unless its unit is px or dip, so the parent
  // should be resolved before its children.
  int parent_pt = parent.value;
  if (parent.unit == LU_PX || parent.unit == LU_DIP) parent_pt = platform::mul_div(parent.value, 72, 96);
  auto pixels_to_pt1000 = [&p](int64_t px1000) {
    // Takes pixels x 1000: 16000 at 96 dpi gives 16000 * 72 / 96 = 12000, or 12 pt.
    return platform::mul_div(clamp_int(px1000), 72, p.get_resolution().y);
  };
  int pt1000;
  switch (unit) {
    case LU_EM:
    case LU_REM:
      pt1000 = platform::mul_div(value, parent_pt, 1000);
      break;
    case LU_EX:
      pt1000 = platform::mul_div(value, parent_pt, 2000);
      break;
    case LU_PERCENT:
      pt1000 = platform::mul_div(value, parent_pt, 100000);
      break;
    case LU_RELATIVE: {
      // Finds the first table size not below the parent's, then moves by the payload in whole
      // steps. For a 12 pt parent, 12000 / 100 = 120 stops at index 2, and a step of 1 gives index
      // 3, 14 pt.
      int i = 0;
      while (i < 7 && !(parent_pt / 100 <= font_size_table[i])) ++i;
      i += value;
      // Needed even for a step of 0: a parent above 36 pt leaves the search at 7, one past the
      // table.
      i = i < 0 ? 0 : i > 6 ? 6 : i;
      pt1000 = font_size_table[i] * 100;
      break;
    }
    case LU_KEYWORD:
      if (value >= LK_XX_SMALL && value <= LK_XX_LARGE) {
        pt1000 = font_size_table[value - LK_XX_SMALL] * 100;
      } else if (value == LK_INHERIT) {
        *this = parent;
        // Inheriting copies the parent with its unit, so the result need not be in points.
        return;
      } else {
        pt1000 = platform::mul_div(p.system_metric(value) * 1000, 72, p.get_resolution().y);
      }
      break;
    case LU_PX:
      pt1000 = p.option_flag() ? platform::mul_div(value, 72, 96) : pixels_to_pt1000(value);
      break;
    case LU_NUMBER:
    case LU_PPX:
      pt1000 = pixels_to_pt1000(value);
      break;
    case LU_IN:
    case LU_CM:
    case LU_MM:
    case LU_PT:
    case LU_PC:
    case LU_DIP:
      pt1000 = to_pt1000(unit, value);
      break;
    case LU_VW:
    case LU_VH:
    case LU_VMIN:
    case LU_VMAX: {
      // The result is stored as plain points and no longer shows that it came from the viewport,
      // so the view has to be marked here.
      if (view) view->set_viewport_dependent();
      gool::size v = p.viewport_size();
      int side = unit == LU_VW   ? v.width
                 : unit == LU_VH ? v.height
                 : unit == LU_VMIN ? (v.width < v.height ? v.width : v.height)
                                   : (v.width > v.height ? v.width : v.height);
      // Dividing by 100 rather than 100000 keeps pixels x 1000: 5vw of 800 is 5000 * 800 / 100 =
      // 40000, or 40 pixels.
      pt1000 = pixels_to_pt1000(int64_t(value) * side / 100);
      break;
    }
    case LU_EXPRESSION:
    case LU_WIDTH_PERCENT:
    case LU_HEIGHT_PERCENT:
      // These stay unresolved. A font size still in such a unit fails the LU_PT test in
      // pixels::measure, where em lengths then give 0.
      return;
    default:
      pt1000 = parent_pt;  // flex and anything else: the parent's size
      break;
  }
  clear();
  unit = LU_PT;
  value = pt1000;
}

// --- for an element on a view -----------------------------------------------

pixels::pixels(pixels_view* view, pixels_element* element, const length_spec& length, int base_width,
               int base_height)
    : view_(view), element_(element), length_(length), base_width_(base_width), base_height_(base_height) {}

pixels::~pixels() {
  length_.clear();
  element_ = nullptr;
}

gool::resolution_provider& pixels::provider() const {
  return view_ ? static_cast<gool::resolution_provider&>(*view_) : gool::_resolution_provider;
}

float pixels::scale_by_zoom(float x) const { return html::scale_by_zoom(element_, x); }

// Infinity marks an unset zoom and must not be multiplied in. An element without a parent is never
// scaled.
float scale_by_zoom(pixels_element* element, float x) {
  if (!element || !element->has_parent()) return x;
  float zoom = element->parent_zoom();
  return std::isinf(zoom) ? x : x * zoom;
}

float pixels::width() { return measure(true); }
float pixels::height() { return measure(false); }

// Zoom applies to font-relative, absolute, dip and number lengths, border keywords and system
// metrics, and to px only under the option flag. Percentages, viewport units, ch, ppx, content
// keywords and expression results are returned without it.
float pixels::measure(bool horizontal) {
  gool::resolution_provider& p = provider();
  const int32_t v = length_.value;
  const uint32_t flags = element_ ? element_->flags() : 0;
  auto dpi = [&p, horizontal]() {
    gool::point r = p.get_resolution();
    return float(horizontal ? r.x : r.y);
  };
  auto dips_to_pixels = [&p, horizontal](float d) {
    gool::sizef s = p.dips_to_pixels_f(d, d);
    return horizontal ? s.width : s.height;
  };
  switch (length_.unit) {
    case LU_EM:
    case LU_EX:
    case LU_REM: {
      if (!element_) return 0;
      length_spec font = length_.unit == LU_REM ? element_->root_font_size(view_) : element_->font_size(view_);
      if (font.unit != LU_PT) return 0;
      // Computed in double because the product of two payloads can exceed 32 bits.
      double pt1000 = double(font.value) * v / (length_.unit == LU_EX ? 2000 : 1000);
      return scale_by_zoom(float(pt1000 / 72000 * dpi()));
    }
    case LU_PERCENT:
      // The flag zeroes percentage heights but leaves percentage widths alone.
      if (!horizontal && (flags & pixels_element::no_size_flag)) return 0;
      return horizontal ? percent_of_width(float(v) / 1000) : percent_of_height(float(v) / 1000);
    case LU_FLEX:
    case LU_RELATIVE:
    case LU_NONE:
      return 0;
    case LU_KEYWORD: {
      if (v == LK_NONE || v == LK_AUTO) return 0;
      if (int d = border_keyword_dips(v)) return scale_by_zoom(dips_to_pixels(float(d)));
      if (v == LK_MIN_CONTENT || v == LK_MAX_CONTENT) {
        if (!element_) return 0;
        element_layout_metrics m = element_->layout_metrics();
        if (horizontal) return float(v == LK_MIN_CONTENT ? m.min_content_width : m.max_content_width);
        return float(v == LK_MIN_CONTENT ? m.height_for_last_width : m.laid_out_height);
      }
      return scale_by_zoom(float(p.system_metric(v)));
    }
    case LU_PX:
      if (p.option_flag()) return scale_by_zoom(dips_to_pixels(float(v) / 1000));
      return float(v) / 1000;
    case LU_IN:
    case LU_CM:
    case LU_MM:
    case LU_PT:
    case LU_PC:
      return scale_by_zoom(float(double(to_pt1000(length_.unit, v)) / 72000 * dpi()));
    case LU_DIP:
      return scale_by_zoom(dips_to_pixels(float(v) / 1000));
    case LU_NUMBER:
      return scale_by_zoom(float(v) / 1000);
    case LU_PPX:
      return float(v) / 1000;
    case LU_EXPRESSION:
      if (!element_ || !length_.expression) return 0;
      // Passing this object lets lengths inside the expression use the same view, element and
      // bases.
      return float(element_->eval_style_expression(length_.expression.ptr(), horizontal, *this));
    case LU_WIDTH_PERCENT: {
      if (!element_) return 0;
      if (horizontal) {
        if (flags & pixels_element::no_size_flag) return 0;
        return float(double(element_->content_dim().width) * v / 100000);
      }
      return float(double(element_->layout_metrics().content_width) * v / 100000);
    }
    case LU_HEIGHT_PERCENT: {
      if (!element_) return 0;
      if (horizontal) return float(double(element_->content_dim().height) * v / 100000);
      length_spec declared = element_->declared_height(view_);
      float base;
      // A declared height in one of these units gives no independent base. For a height
      // percentage, the nested conversion below would ask for the same declared height again
      // without end.
      if (declared.unit == LU_NONE || declared.unit == LU_PERCENT || declared.unit == LU_FLEX ||
          declared.unit == LU_WIDTH_PERCENT || declared.unit == LU_HEIGHT_PERCENT) {
        base = base_height_ > 0 ? float(base_height_) : float(element_->layout_metrics().laid_out_height);
      } else {
        element_layout_metrics m = element_->layout_metrics();
        pixels nested(view_, element_, declared, m.content_width, m.content_height);
        base = scale_by_zoom(nested.height());
      }
      return float(double(base) * v / 100000);
    }
    case LU_VW:
    case LU_VH:
    case LU_VMIN:
    case LU_VMAX: {
      // Marked before the flag test, so the view counts as dependent even when this call returns
      // 0.
      if (view_) view_->set_viewport_dependent();
      if (flags & pixels_element::no_size_flag) return 0;
      gool::size s = p.viewport_size();
      int side = length_.unit == LU_VW   ? s.width
                 : length_.unit == LU_VH ? s.height
                 : length_.unit == LU_VMIN ? (s.width < s.height ? s.width : s.height)
                                           : (s.width > s.height ? s.width : s.height);
      return float(double(v) * side / 100000);
    }
    case LU_CH:
      if (!element_) return 0;
      return float(double(element_->ch_width(view_)) * v / 1000);
    default:
      return 0;
  }
}

float pixels::percent_of_width(float x) {
  float base = float(base_width_);
  // A base of 0 counts as not given. Only a root element, or no element at all, falls back to the
  // monitor.
  if (base_width_ == 0) {
    if (element_ && element_->has_parent()) return 0;
    base = view_ ? float(view_->monitor_rect().width()) : 0;
  }
  return base * x / 100;
}

float pixels::percent_of_height(float x) {
  float base = float(base_height_);
  if (base_height_ == 0) {
    if (element_ && element_->has_parent()) return 0;
    base = view_ ? float(view_->monitor_rect().height()) : 0;
  }
  return base * x / 100;
}

// The qualified call is required: a plain width() would dispatch back to this override.
float dips::width() { return provider().point_to_dips(pixels::width(), 0).x; }
float dips::height() { return provider().point_to_dips(0, pixels::height()).y; }

// The image's own share is subtracted: 50% of a 300 box with a 100 image is 150 - 50 = 100,
// leaving 100 on both sides. There is no monitor fallback, so a base of 0 gives a negative offset.
float image_position_pixels::percent_of_width(float x) {
  return float(base_width_) * x / 100 - float(image_width_) * x / 100;
}

float image_position_pixels::percent_of_height(float x) {
  return float(base_height_) * x / 100 - float(image_height_) * x / 100;
}

// Flex is handed on unconverted for the layout to distribute, and an unset length leaves the
// default result. `reference` serves as the base for both axes, and fractions are cut: 33.3% of
// 100 gives 33.
layout_size length_spec::to_layout_width(pixels_view* view, pixels_element* element, int reference) const {
  layout_size out;
  if (unit == LU_NONE) return out;
  if (unit == LU_FLEX) {
    out.flex = value;
    return out;
  }
  pixels p(view, element, *this, reference, reference);
  out.pixels = truncate_to_int(p.width());
  return out;
}

layout_size length_spec::to_layout_height(pixels_view* view, pixels_element* element, int reference) const {
  layout_size out;
  if (unit == LU_NONE) return out;
  if (unit == LU_FLEX) {
    out.flex = value;
    return out;
  }
  pixels p(view, element, *this, reference, reference);
  out.pixels = truncate_to_int(p.height());
  return out;
}

bool length_spec::interpolate(const length_spec& from_in, const length_spec& to_in, double t, pixels_view* view,
                              pixels_element* element) {
  length_spec from = from_in, to = to_in;
  // Different units need a common one. Flex wins over percent and percent over the rest, with the
  // other end replaced by zero: from 50% to 20px at t = 0.5 gives 25%.
  if (from.unit != to.unit) {
    if (from.unit == LU_FLEX) {
      to = length_spec(LU_FLEX, 0);
    } else if (to.unit == LU_FLEX) {
      from = length_spec(LU_FLEX, 0);
    } else if (from.unit == LU_PERCENT) {
      to = length_spec(LU_PERCENT, 0);
    } else if (to.unit == LU_PERCENT) {
      from = length_spec(LU_PERCENT, 0);
    } else {
      // Both ends are measured as widths with no percentage base, even when the length is a
      // vertical one.
      int a = truncate_to_int(pixels(view, element, from, 0, 0).width());
      int b = truncate_to_int(pixels(view, element, to, 0, 0).width());
      from.set_ppx(a);
      to.set_ppx(b);
    }
  }
  double step = std::trunc((double(to.value) - double(from.value)) * t);
  // A NaN step leaves the start value, and the bounds keep the 64-bit cast defined when t lies far
  // outside 0..1.
  int32_t payload = clamp_int(int64_t(from.value) + int64_t(std::isnan(step) ? 0 : std::fmax(-4e9, std::fmin(4e9, step))));
  // Compared before clear(), while this object still holds its previous unit and payload.
  bool changed = unit != from.unit || value != payload;
  int32_t u = from.unit;
  clear();
  unit = u;
  value = payload;
  return changed;
}

}  // namespace html
