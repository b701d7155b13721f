// One animated property: reading and writing the animated values of a
// style, and the per-step blend of every kind of value (numbers, lengths,
// colours, transforms, gradients, shadows, images, keywords).

#include <cmath>

#include "gool/morphing_image.h"
#include "html/css/apply_style_property.h"
#include "html/css/element_context.h"
#include "html/css/style_animators.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "html/values/gradient.h"
#include "html/values/shadow_def.h"
#include "html/values/transform_functions.h"
#include "tool/saturate.h"

namespace html {

namespace {

using namespace animated_property;

// An unset keyword reads as 0, so an unset end and a stored 0 compare equal in set_record_ends and
// start no run.
tool::value field_value(int32_t field) { return tool::value::from_int(field == style_unset ? 0 : field); }

// An undefined value counts as auto too, which lets the min and max sizes fall back to the plain
// size when the style gives them nothing.
bool is_auto_length(const tool::value& v) {
  if (v.is_undefined()) return true;
  return v.is_length() && v.units() == LU_KEYWORD && int32_t(v.payload_int64()) == LK_AUTO;
}

// left or top in dip: the length in device pixels brought back to 1/96 in.
tool::value offset_in_dip(view* v, element* el, const length_spec& l, bool horizontal) {
  // Auto has no number to blend from, so it stands as 0 dip.
  if (l.is_auto()) return tool::value::from_length(0, LU_DIP);
  const style* s = el ? el->used_style.ptr() : nullptr;
  const length_spec font = s ? s->character.font_size : length_spec();
  const int32_t px = l.to_pixels(font, 0, 0, v);
  // The same number goes in for both axes because only the wanted one is read back. Without a view
  // the pixel count is taken as dips unchanged.
  gool::pointf dips = v ? v->point_to_dips(float(px), float(px)) : gool::pointf(float(px), float(px));
  return tool::value::from_length(horizontal ? dips.x : dips.y, LU_DIP);
}

gool::image* image_of(const image_ref& r) { return r.is_empty() ? nullptr : r.record->image.ptr(); }

bool is_gradient_value(const tool::value& v) { return dynamic_cast<gradient*>(v.get_resource()) != nullptr; }
bool is_shadow_value(const tool::value& v) { return v.get_object<shadow_def>() != nullptr; }
bool is_image_value(const tool::value& v) { return v.get_object<gool::image>() != nullptr; }

// Units that blend: em, %, flex, the absolute units, dip, the viewport
// units, rem, ppx and ch. ex and keywords jump.
bool unit_not_interpolable(int32_t unit) {
  switch (unit) {
    case LU_EM: case LU_PERCENT: case LU_FLEX: case LU_PX: case LU_IN: case LU_CM: case LU_MM: case LU_PT:
    case LU_PC: case LU_DIP: case LU_VW: case LU_VH: case LU_VMIN: case LU_VMAX: case LU_REM: case LU_PPX:
    case LU_CH:
      return false;
    default: return true;
  }
}

// The box the foreground clip names (border box by default).
gool::rect foreground_area(view* v, element& el, const style& s) {
  switch (s.box.foreground.clip) {
    case 1: return el.padding_box(v, element::space_self);
    case 2: return el.margin_box(v, element::space_self);
    case 3: return el.content_box(v, element::space_self);
    default: return el.border_box(v, element::space_self);
  }
}

// A colour as the element shows it: currentcolor is the element's colour.
color_value in_context(const tool::value& v, const element* el) {
  // The element's colour is looked up again on each step, so a run that ends in currentcolor
  // follows a colour that changes meanwhile. If that colour is not a literal itself, the value is
  // passed on unresolved.
  const color_value c = color_value::from_value(v);
  if (!el || !c.is_system() || c.word != color_value::current_color_code) return c;
  const color_value own = el->used_style->character.color;
  return own.is_literal() ? own : c;
}

bool is_length_like(const tool::value& v) { return v.is_length() || v.is_length_function(); }
bool is_color_like(const tool::value& v) { return v.is_color() || v.is_color_function(); }

}  // namespace

// Expects one of the two gradient properties: anything but the background one is answered with the
// foreground gradient.
const gradient* gradient_of(const style& s, int32_t property) {
  return property == prop_background_gradient ? s.box.background_gradient.ptr() : s.box.foreground_gradient.ptr();
}

// Prepares two lists that match kind by kind, which the blend needs. False means there is nothing
// to blend (both absent, different kinds, or equal), and the two handles are then left untouched.
// A single missing side is replaced by a neutral copy of the other, so a run from no transform to
// a rotation still has a rotation at both ends.
bool transform_ends(const transforms* a, const transforms* b, tool::handle<transforms>& from,
                    tool::handle<transforms>& to) {
  if (!a && !b) return false;
  if (a && b && (!a->same_kinds(*b) || a->equals(b))) return false;
  // The handle refers to the style's own list, not a copy, hence the const_cast. Blends must write
  // to a clone and treat both ends as read only.
  from = a ? const_cast<transforms*>(a) : b->neutral_copy().ptr();
  to = b ? const_cast<transforms*>(b) : a->neutral_copy().ptr();
  return true;
}


// A null pointer leaves the value in its default state, which apply_records later tests as
// undefined. The resource itself is shared, not cloned.
tool::value resource_value(tool::resource* r) {
  tool::value v;
  if (r) v.set_object(r, 0);
  return v;
}

tool::value animated_value_of(view* v, element* el, const style& s, int32_t property) {
  const rect_style& b = s.box;
  tool::value out;
  switch (property) {
    case prop_display: return field_value(b.display);
    case prop_visibility: return field_value(b.visibility);
    case prop_position: return field_value(b.position);
    case prop_text_shadow: return resource_value(s.character.text_shadow.ptr());
    case prop_box_shadow: return resource_value(b.box_shadow.ptr());
    case prop_background_gradient: return resource_value(b.background_gradient.ptr());
    case prop_foreground_gradient: return resource_value(b.foreground_gradient.ptr());
    case prop_background_image: return resource_value(image_of(b.background.image));
    case prop_foreground_image: return resource_value(image_of(b.foreground.image));
    case prop_left: return offset_in_dip(v, el, b.left, true);
    case prop_top: return offset_in_dip(v, el, b.top, false);
    case prop_min_height:
    case prop_max_height:
      s.get_property_value(out, property);
      // An auto limit has no size to run from, so the plain height stands in. If that is auto as
      // well, the keyword is returned and property_length_to_ppx measures the laid out box when
      // the units of the ends differ.
      if (is_auto_length(out)) s.get_property_value(out, prop_height);
      return out;
    case prop_min_width:
    case prop_max_width:
      s.get_property_value(out, property);
      if (is_auto_length(out)) s.get_property_value(out, prop_width);
      return out;
    default: return s.get_property_value(out, property);
  }
}

// Counterpart of animated_value_of: fields read directly there are stored directly here, and the
// rest go through the normal property path as a declaration of one value. A value of the wrong
// kind clears a shadow or gradient. Transforms do not pass through here; apply_records stores them
// itself.
void set_animated_value(view* v, element* el, style& s, int32_t property, const tool::value& value) {
  rect_style& b = s.box;
  switch (property) {
    case prop_display: b.display = value.get_int(); return;
    case prop_visibility: b.visibility = value.get_int(); return;
    case prop_position: b.position = value.get_int(); return;
    case prop_text_shadow: s.character.text_shadow = value.get_object<shadow_def>(); return;
    case prop_box_shadow: b.box_shadow = value.get_object<shadow_def>(); return;
    case prop_background_gradient: b.background_gradient = dynamic_cast<gradient*>(value.get_resource()); return;
    case prop_foreground_gradient: b.foreground_gradient = dynamic_cast<gradient*>(value.get_resource()); return;
    // Painting asks the animator for the cross-faded picture.
    case prop_background_image:
    case prop_foreground_image: return;
    default: break;
  }
  (void)v;
  element_context ctx(el);
  (void)apply_style_property(&ctx, s, property, nullptr, &value, 1);
}

// Rewrites the value in place as whole device pixels, so that ends in different units can be
// blended. For example, a width of 50% in a parent whose content box is 400 wide becomes 200 ppx.
// Values that are not lengths, or are ppx already, stay as they are.
void property_length_to_ppx(tool::value& value, view* v, element* el, int32_t property) {
  if (!value.is_length() || value.units() == LU_PPX) return;
  const length_spec l = length_spec::from_value(value);
  const style* s = el ? el->used_style.ptr() : style::null_style();
  const bool keyword = l.is_keyword(LK_AUTO) || l.is_keyword(LK_MIN_CONTENT) || l.is_keyword(LK_MAX_CONTENT);
  bool vertical = false;
  // Keeps its default when the property is not listed below, or when the element or view is
  // missing.
  gool::rect reference;
  switch (property) {
    // Background and foreground positions and sizes: the area their clip
    // names; corner radii: the border box.
    case 57: case 60: case 69: vertical = true; [[fallthrough]];
    case 58: case 59: case 68:
      if (el && v) reference = el->background_box(v);
      break;
    case 191: case 194: case 198: vertical = true; [[fallthrough]];
    case 192: case 193: case 197:
      if (el && v) reference = foreground_area(v, *el, *s);
      break;
    case 145: case 147: case 149: case 151: vertical = true; [[fallthrough]];
    case 144: case 146: case 148: case 150:
      if (el && v) reference = el->border_box(v, element::space_self);
      break;
    // Sizes resolve their percentages against the parent's content box:
    // a percentage of nothing would start the run from 0.
    case prop_height:
    case prop_min_height:
    case prop_max_height:
      vertical = true;
      [[fallthrough]];
    case prop_width:
    case prop_min_width:
    case prop_max_width:
      if (element* parent = el ? el->parent_element() : nullptr; parent && v)
        reference = parent->content_box(v, 0);
      break;
    default: break;
  }
  int32_t pixels = 0;
  if (keyword && el && v) {
    // Keywords resolve against a current layout of the element.
    (void)el->ensure_layout(v);
    const gool::rect box = el->content_box(v, 0);
    // The keyword becomes the size the element has at this moment.
    pixels = vertical ? box.height() : box.width();
  } else {
    // Percentages take the reference box's side along the axis.
    const int32_t along = vertical ? reference.height() : reference.width();
    pixels = l.to_pixels(s ? s->character.font_size : length_spec(), along, reference.height(), v);
  }
  value = tool::value::from_length(double(pixels), LU_PPX);
}

// Turns a clock time into the blend ratio and records progress in elapsed and done. With start
// 1000 and duration 400, time 1100 gives a linear share of 0.25. The easing may return values
// outside 0 to 1, so callers must cope with overshoot.
float property_ctx::ratio_at(int32_t t) {
  elapsed = t;
  // Added as unsigned, so a start near the top of the range wraps instead of overflowing a signed
  // integer.
  const int32_t end = int32_t(uint32_t(start) + duration);
  if (t >= end) {
    elapsed = end;
    done = true;
    return 1.0f;
  }
  // Together with the end test above, this keeps a zero duration from reaching the division.
  if (t <= start) return 0.0f;
  const float g = float(uint32_t(t - start)) / float(duration);
  if (!easing.fn) return g;
  // Plays the curve backwards. With an easing that squares its input, a share of 0.25 gives 1 -
  // 0.75 * 0.75 = 0.4375 instead of 0.0625.
  if (reverse) return 1.0f - easing.fn(easing.params, 1.0f - g, 0, 1, 1);
  return easing.fn(easing.params, g, 0, 1, 1);
}

// Computes current for time t from the ends stored by set_record_ends. The property decides first,
// then the kinds of the two ends; the order of the tests matters, since plain numbers are what
// remains after the others have been ruled out.
void property_ctx::step(view* v, element* el, int32_t t) {
  const float r = ratio_at(t);
  if (done) {
    // The last step takes the target itself rather than a blend, so neither rounding nor the
    // easing leaves a remainder.
    current = to;
    if (to_transforms) current_transforms = to_transforms->clone();
    if (gool::morphing_image* morph = current.get_object<gool::morphing_image>()) morph->ratio = 1;
    return;
  }
  switch (property) {
    case prop_background_image_frame:
    case prop_foreground_image_frame: {
      const int32_t a = from.get_int(), b = to.get_int();
      // An easing may overshoot far beyond the two frames.
      current = tool::value::from_int(tool::saturate_cast<int32_t>(a + std::trunc((double(b) - a) * r)));
      return;
    }
    case prop_display:
    case prop_visibility:
    // Keywords switch past the middle; at exactly 0.5 the old one still holds.
    case prop_position: current = r > 0.5f ? to : from; return;
    default: break;
  }
  if (from_transforms && to_transforms) {
    if (!current_transforms) current_transforms = from_transforms->clone();
    element_context ctx(el);
    view_pixels pv(v);
    current_transforms->interpolate(&pv, &ctx, *from_transforms, *to_transforms, r);
    done = current_transforms->equals(to_transforms.ptr());
    return;
  }
  if (is_length_like(from) || is_length_like(to)) {
    if (from.units() != to.units() || from.tag() != to.tag()) {
      // Flex is not converted to pixels, so the other end becomes zero flex: a run from 100px to 2
      // flex goes from 0 to 2 and passes 1 halfway.
      if (from.is_length() && from.units() == LU_FLEX)
        to = tool::value::from_length(0, LU_FLEX);
      else if (to.is_length() && to.units() == LU_FLEX)
        from = tool::value::from_length(0, LU_FLEX);
      else {
        // The converted ends stay in the record, so later steps find equal units and skip the
        // conversion, including the layout a keyword asks for.
        property_length_to_ppx(from, v, el, property);
        property_length_to_ppx(to, v, el, property);
      }
    }
    // Length functions, keywords and units that do not blend hold the start value until the ratio
    // has practically reached 1.
    if (!from.is_length() || !to.is_length() || unit_not_interpolable(from.units()) ||
        unit_not_interpolable(to.units())) {
      current = r >= 0.99999f ? to : from;
      return;
    }
    // Equal units blend without conversion: 10% to 50% at 0.5 gives 30%, still relative to
    // whatever the percentage refers to.
    const double a = from.length_as_double(), b = to.length_as_double();
    current = tool::value::from_length(a + (b - a) * double(r), to.units());
    return;
  }
  if (is_color_like(from) || is_color_like(to)) {
    current = color_value::blend(in_context(from, el), in_context(to, el), double(r)).to_value();
    return;
  }
  // The blend writes into current, so current must be the record's own clone, as set_record_ends
  // makes it; a shared gradient would alter the style it came from.
  if (is_gradient_value(from) && is_gradient_value(to) && is_gradient_value(current)) {
    auto* target = dynamic_cast<gradient*>(current.get_resource());
    element_context ctx(el);
    view_pixels pv(v);
    (void)target->interpolate(&pv, &ctx, *dynamic_cast<gradient*>(from.get_resource()),
                              *dynamic_cast<gradient*>(to.get_resource()), double(r));
    return;
  }
  if (is_shadow_value(from) && is_shadow_value(to) && is_shadow_value(current)) {
    element_context ctx(el);
    view_pixels pv(v);
    shadow_def::interpolate(*current.get_object<shadow_def>(), &pv, &ctx, *from.get_object<shadow_def>(),
                            *to.get_object<shadow_def>(), double(r));
    return;
  }
  if (is_image_value(from) && is_image_value(to)) {
    if (gool::morphing_image* morph = current.get_object<gool::morphing_image>()) {
      morph->from_image = from.get_object<gool::image>();
      morph->to_image = to.get_object<gool::image>();
      morph->ratio = r;
      return;
    }
  }
  // Integers and enums do not count through: they switch to the target once the ratio exceeds 0.
  // An undefined end gives way to the other one.
  if (from.is_int() || to.is_int() || from.is_enum() || to.is_enum()) {
    if (from.is_undefined()) current = to;
    else if (to.is_undefined()) current = from;
    else current = r > 0 ? to : from;
    return;
  }
  if (from.is_string() || to.is_string()) {
    current = r == 0 ? from : to;
    return;
  }
  // Other numbers blend linearly: 1 to 0 at 0.25 gives 0.75.
  const double a = from.get_double(), b = to.get_double();
  current = tool::value::from_float(a + (b - a) * double(r));
}

// Keeps one record per property, with index_ mapping the property to its place in records_. The
// caller learns through added whether the record is new and still needs its ends. Do not hold the
// reference across another add, which pushes to records_.
property_ctx& property_records::find_or_add(int32_t property, bool& added) {
  int32_t* at = index_.get_ptr(property, false);
  added = at == nullptr;
  if (at) return records_[*at];
  const int32_t i = records_.length();
  records_.push(property_ctx());
  *index_.get_ptr(property, true) = i;
  records_[i].property = property;
  return records_[i];
}

property_ctx* property_records::find(int32_t property) {
  int32_t* at = index_.get_ptr(property, false);
  return at ? &records_[*at] : nullptr;
}

// Both must be emptied together, or index_ would point at records that are gone.
void property_records::clear() {
  index_.clear();
  records_.size(0);
}

void apply_records(property_records& records, view* v, element* el, style& s) {
  // Goes from last to first, so where two records write the same field, the one added earlier has
  // the final word.
  for (int32_t i = records.size() - 1; i >= 0; --i) {
    property_ctx& r = records[i];
    if (r.property == prop_transform) {
      // Handed out as a copy: the record blends its own list in place.
      if (r.current_transforms) s.transform = r.current_transforms->clone();
      continue;
    }
    // A record whose ends could not be blended has no current value and shows its target at once.
    const tool::value& shown = r.current.is_undefined() ? r.to : r.current;
    if (shown.is_undefined()) continue;
    // Shadows and gradients are cloned because step blends them in place; a style sharing the list
    // would change with the next step.
    if (shadow_def* list = shown.get_object<shadow_def>())
      set_animated_value(v, el, s, r.property, resource_value(shadow_def::clone_list(list).ptr()));
    else if (auto* g = dynamic_cast<gradient*>(shown.get_resource()))
      set_animated_value(v, el, s, r.property, resource_value(g->clone().ptr()));
    else
      set_animated_value(v, el, s, r.property, shown);
  }
}

// Fills a record from the two styles and sets done when there is nothing to blend. It never resets
// done, so pass a record where it is still false.
void set_record_ends(view* v, element* el, property_ctx& r, const style& from, const style& to) {
  const int32_t property = r.property;
  switch (property) {
    case prop_text_shadow:
    case prop_box_shadow: {
      const shadow_def* a = property == prop_text_shadow ? from.character.text_shadow.ptr() : from.box.box_shadow.ptr();
      const shadow_def* b = property == prop_text_shadow ? to.character.text_shadow.ptr() : to.box.box_shadow.ptr();
      r.from = resource_value(const_cast<shadow_def*>(a));
      r.to = resource_value(const_cast<shadow_def*>(b));
      if (!shadow_def::compatible(a, b)) {
        r.done = true;
        return;
      }
      r.current = resource_value(shadow_def::clone_list(a).ptr());
      break;
    }
    case prop_transform:
      if (!transform_ends(from.transform.ptr(), to.transform.ptr(), r.from_transforms, r.to_transforms)) {
        r.done = true;
        return;
      }
      r.current_transforms = r.from_transforms->clone();
      // Leaves before the comparison at the end: transforms do not use from and to, and two
      // undefined values there would wrongly mark the run as done.
      return;
    case prop_background_gradient:
    case prop_foreground_gradient: {
      const gradient* a = gradient_of(from, property);
      const gradient* b = gradient_of(to, property);
      r.from = resource_value(const_cast<gradient*>(a));
      r.to = resource_value(const_cast<gradient*>(b));
      // Gradients blend only when both exist with the same shape; otherwise current stays unset
      // and the target shows directly.
      if (!a || !b || !a->same_shape(*b)) {
        r.done = true;
        return;
      }
      r.current = resource_value(a->clone().ptr());
      break;
    }
    default:
      r.from = animated_value_of(v, el, from, property);
      r.to = animated_value_of(v, el, to, property);
      r.current = r.from;
      break;
  }
  if (r.from.equals(r.to)) r.done = true;
}

}  // namespace html
