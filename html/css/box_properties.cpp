#include "html/css/box_properties.h"

#include "html/css/keyword_converters.h"
#include "html/css/property_handlers.h"
#include "html/css/property_readers.h"
#include "html/dom/style.h"
#include "html/values/keyword_sets.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

// The radius slot of a corner and axis (top-left x, y, top-right x, y, ...).
length_spec& radius(style& s, int32_t corner, int32_t axis) { return s.box.border_radius[corner * 2 + axis]; }

bool read_length(length_spec& field, const tool::value& v, style_value_context* context) {
  return parse_length_field(field, v, bare_number::dips, context);
}

// What a box rule copies when one value is given.
enum class single_value { copy_when_read, copy_always };

// margin, padding, hit-margin, border-width: 1 to 4 lengths by the box rule
// (left, top, right, bottom); 5 or more change nothing.
void read_box_lengths(length_spec (&sides)[4], value_list v, single_value single, style_value_context* context) {
  switch (v.count) {
    case 1: {
      bool ok = read_length(sides[side_left], v[0], context);
      if (ok || single == single_value::copy_always)
        sides[side_top] = sides[side_right] = sides[side_bottom] = sides[side_left];
      break;
    }
    case 2:
      (void)read_length(sides[side_top], v[0], context);
      (void)read_length(sides[side_bottom], v[0], context);
      (void)read_length(sides[side_left], v[1], context);
      (void)read_length(sides[side_right], v[1], context);
      break;
    case 3:
      (void)read_length(sides[side_top], v[0], context);
      (void)read_length(sides[side_right], v[1], context);
      (void)read_length(sides[side_bottom], v[2], context);
      (void)read_length(sides[side_left], v[1], context);
      break;
    case 4:
      (void)read_length(sides[side_top], v[0], context);
      (void)read_length(sides[side_right], v[1], context);
      (void)read_length(sides[side_bottom], v[2], context);
      (void)read_length(sides[side_left], v[3], context);
      break;
    default: break;
  }
}

// border-color by the same rule; one unreadable colour is copied to no
// other side.
void read_box_colors(color_value (&sides)[4], value_list v) {
  switch (v.count) {
    case 1:
      if (parse_color_field(sides[side_left], v[0]))
        sides[side_top] = sides[side_right] = sides[side_bottom] = sides[side_left];
      break;
    case 2:
      (void)parse_color_field(sides[side_top], v[0]);
      (void)parse_color_field(sides[side_bottom], v[0]);
      (void)parse_color_field(sides[side_left], v[1]);
      (void)parse_color_field(sides[side_right], v[1]);
      break;
    case 3:
      (void)parse_color_field(sides[side_top], v[0]);
      (void)parse_color_field(sides[side_right], v[1]);
      (void)parse_color_field(sides[side_bottom], v[2]);
      (void)parse_color_field(sides[side_left], v[1]);
      break;
    case 4:
      (void)parse_color_field(sides[side_top], v[0]);
      (void)parse_color_field(sides[side_right], v[1]);
      (void)parse_color_field(sides[side_bottom], v[2]);
      (void)parse_color_field(sides[side_left], v[3]);
      break;
    default: break;
  }
}

// A colour only when the value is one: the side shorthands try a colour
// last and must not clear the side's colour on a value that is not.
bool try_color(color_value& field, const tool::value& v) {
  color_value c = color_value::from_value(v);
  if (c.is_undefined()) return false;
  field = c;
  return true;
}

// Horizontal or vertical radii by the corner pattern; false for a count
// outside 1..4.
bool read_radii(style& s, int32_t axis_first, int32_t axis_last, value_list v) {
  auto set = [&](int32_t corner, const tool::value& value) {
    for (int32_t axis = axis_first; axis <= axis_last; ++axis)
      (void)parse_length_field(radius(s, corner, axis), value, bare_number::dips);
  };
  switch (v.count) {
    case 1:
      for (int32_t corner = 0; corner < 4; ++corner) set(corner, v[0]);
      return true;
    case 2:
      set(0, v[0]), set(2, v[0]), set(1, v[1]), set(3, v[1]);
      return true;
    case 3:
      set(0, v[0]), set(1, v[1]), set(3, v[1]), set(2, v[2]);
      return true;
    case 4:
      set(0, v[0]), set(1, v[1]), set(2, v[2]), set(3, v[3]);
      return true;
    default: return false;
  }
}

// The border-style keyword of a side or outline shorthand. A bare integer is
// no style here: in "outline: 2 solid" the 2 is the width.
bool try_style(int32_t& field, const tool::value& v) {
  return !v.is_int() && write_keyword(field, v, border_style_keywords());
}

bool is_slash(const tool::value& v) { return v.is_string() && value::string_equals(v, tool::wchars(u"/", 1)); }
bool is_pair(const tool::value& v) { return v.is_array() && v.units() == 3; }

// Side of the per-side longhands: border-{side}-{color,style,width}.
struct side_row {
  int32_t side;
  char part;  // 'c' colour, 's' style, 'w' width, 'b' the side shorthand
};

bool find_side_row(int32_t id, side_row& out) {
  switch (id) {
    case 74: out = {side_bottom, 'b'}; return true;
    case 75: out = {side_bottom, 'c'}; return true;
    case 76: out = {side_bottom, 's'}; return true;
    case 77: out = {side_bottom, 'w'}; return true;
    case 80: out = {side_left, 'b'}; return true;
    case 81: out = {side_left, 'c'}; return true;
    case 82: out = {side_left, 's'}; return true;
    case 83: out = {side_left, 'w'}; return true;
    case 84: out = {side_right, 'b'}; return true;
    case 85: out = {side_right, 'c'}; return true;
    case 86: out = {side_right, 's'}; return true;
    case 87: out = {side_right, 'w'}; return true;
    case 89: out = {side_top, 'b'}; return true;
    case 90: out = {side_top, 'c'}; return true;
    case 91: out = {side_top, 's'}; return true;
    case 92: out = {side_top, 'w'}; return true;
    default: return false;
  }
}

}  // namespace

void parse_border_side(style& s, int32_t side, const tool::value* values, int32_t count) {
  if (side < 0 || side > 3) return;
  rect_style& b = s.box;
  value_list v{values, count};
  if (count == 1 && is_inherit_value(v[0])) {
    b.border_style[side] = style_inherit;
    b.border_width[side] = inherit_length();
    b.border_color[side] = color_value::inherit();
    return;
  }
  // The shorthand sets all three parts: one it does not name goes back to
  // its initial value (no style, medium width, the text colour), so that
  // "border: solid" never keeps an earlier width or colour.
  b.border_style[side] = style_unset;
  b.border_width[side] = length_spec();
  b.border_color[side] = color_value();
  for (int32_t i = 0; i < count; ++i) {
    if (try_style(b.border_style[side], v[i])) continue;
    if (read_length(b.border_width[side], v[i], nullptr)) continue;
    (void)try_color(b.border_color[side], v[i]);
  }
}

bool parse_border_radius(style& s, const tool::value* values, int32_t count) {
  s.box.shape = nullptr;  // radii and a border shape exclude each other
  // Horizontal values up to "/" and vertical ones after it. A pair ("a / b"
  // inside a longer list) splits the same way: its first item ends the
  // horizontal values and its second starts the vertical ones.
  constexpr int32_t most = 9;
  tool::value horizontal[most], vertical[most];
  int32_t a = 0, b = 0;
  bool after_slash = false;
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& item = values[i];
    if (!after_slash && is_slash(item)) {
      after_slash = true;
      continue;
    }
    if (!after_slash && is_pair(item) && item.size() == 2) {
      if (a < most) horizontal[a] = item.elements()[0];
      ++a;
      if (b < most) vertical[b] = item.elements()[1];
      ++b;
      after_slash = true;
      continue;
    }
    if (after_slash) {
      if (b < most) vertical[b] = item;
      ++b;
    } else {
      if (a < most) horizontal[a] = item;
      ++a;
    }
  }
  if (!read_radii(s, 0, 1, value_list{horizontal, a})) return false;
  if (b == 0) return true;
  return read_radii(s, 1, 1, value_list{vertical, b});
}

bool parse_corner_radius(style& s, int32_t corner, const tool::value* values, int32_t count) {
  if (corner < 0 || corner > 3) return false;
  value_list v{values, count};
  if (count == 1) {
    (void)parse_length_field(radius(s, corner, 0), v[0], bare_number::dips);
    (void)parse_length_field(radius(s, corner, 1), v[0], bare_number::dips);
    return true;
  }
  if (count == 2) {
    (void)parse_length_field(radius(s, corner, 0), v[0], bare_number::dips);
    (void)parse_length_field(radius(s, corner, 1), v[1], bare_number::dips);
    return true;
  }
  return false;
}

bool parse_corner_radius_axis(style& s, int32_t corner, int32_t axis, const tool::value* values, int32_t count) {
  if (corner < 0 || corner > 3 || axis < 0 || axis > 1 || count < 1) return false;
  return parse_length_field(radius(s, corner, axis), values[0], bare_number::dips);
}

namespace {

// The border shape as its path text.
// FIXME: a path image built from the text, once the graphics layer has
// path images; the text is what shapes compare by.
class path_shape final : public border_shape {
 public:
  explicit path_shape(const tool::ustring& text) { source = text; }

 protected:
  ~path_shape() override = default;
};

}  // namespace

bool parse_border_shape(style& s, const tool::value* values, int32_t count) {
  if (count < 1) return false;
  if (!values[0].is_string() || values[0].units() != 6) return false;
  s.box.shape = new path_shape(value::path_text(values[0]));
  return true;
}

void parse_outline(style& s, const tool::value* values, int32_t count) {
  rect_style& b = s.box;
  bool width_read = false;
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    if (try_style(b.outline_style, v)) continue;
    length_spec l;
    if (parse_length_field(l, v, bare_number::number)) {
      (width_read ? b.outline_offset : b.outline_width) = l;
      width_read = true;
      continue;
    }
    (void)try_color(b.outline_color, v);
  }
}

int32_t apply_box_property(style_value_context* context, style& s, int32_t id, value_list v) {
  rect_style& b = s.box;
  side_row row;
  // Border widths may not be negative: a declaration giving one (the
  // shorthands included) is dropped.
  const bool border_width_part = id == 73 || id == 93 ||
                                 (find_side_row(id, row) && (row.part == 'b' || row.part == 'w'));
  if (border_width_part && has_negative_measure(v.items, v.count)) return 1;
  if (find_side_row(id, row)) {
    switch (row.part) {
      case 'b': parse_border_side(s, row.side, v.items, v.count); break;
      case 'c': (void)parse_color_field(b.border_color[row.side], v[0]); break;
      case 's': b.border_style[row.side] = make_keyword(v[0], border_style_keywords()); break;
      case 'w': (void)read_length(b.border_width[row.side], v[0], context); break;
    }
    return 1;
  }
  switch (id) {
    case 73:  // border: the left side, copied to the other three; border-image back to none
      parse_border_side(s, side_left, v.items, v.count);
      b.border_image = nullptr;
      for (int32_t side : {side_top, side_right, side_bottom}) {
        b.border_width[side] = b.border_width[side_left];
        b.border_style[side] = b.border_style[side_left];
        b.border_color[side] = b.border_color[side_left];
      }
      return 1;
    case 79: read_box_colors(b.border_color, v); return 1;
    case 88: {
      // One to four styles: top, right, bottom, left, the missing ones
      // copied from the opposite side (from top for all with one value).
      if (v.count < 1 || v.count > 4) return 1;
      int32_t styles[4];
      for (int32_t i = 0; i < v.count; ++i)
        if (!write_keyword(styles[i], v[i], border_style_keywords())) return 1;
      const int32_t top = styles[0], right = v.count > 1 ? styles[1] : top;
      const int32_t bottom = v.count > 2 ? styles[2] : top, left = v.count > 3 ? styles[3] : right;
      b.border_style[side_top] = top, b.border_style[side_right] = right;
      b.border_style[side_bottom] = bottom, b.border_style[side_left] = left;
      return 1;
    }
    case 93: read_box_lengths(b.border_width, v, single_value::copy_when_read, context); return 1;
    case 94: read_box_lengths(b.margin, v, single_value::copy_when_read, context); return 1;
    case 95: (void)read_length(b.margin[side_bottom], v[0], context); return 1;
    case 96: (void)read_length(b.margin[side_left], v[0], context); return 1;
    case 97: (void)read_length(b.margin[side_right], v[0], context); return 1;
    case 98: (void)read_length(b.margin[side_top], v[0], context); return 1;
    case 99: read_box_lengths(b.padding, v, single_value::copy_always, context); return 1;
    case 100: (void)read_length(b.padding[side_bottom], v[0], context); return 1;
    case 101: (void)read_length(b.padding[side_left], v[0], context); return 1;
    case 102: (void)read_length(b.padding[side_right], v[0], context); return 1;
    case 103: (void)read_length(b.padding[side_top], v[0], context); return 1;
    case 229: read_box_lengths(b.hit_margin, v, single_value::copy_always, context); return 1;
    case 122: parse_outline(s, v.items, v.count); return 1;
    case 131: {
      // One length for both axes or two (across, then down); a third value,
      // a percentage or a negative length drops the declaration.
      if (v.count < 1 || v.count > 2) return 1;
      length_spec x, y;
      if (!parse_length_field(x, v[0], bare_number::dips, context) ||
          !parse_length_field(y, v[v.count - 1], bare_number::dips, context))
        return 1;
      for (const length_spec* l : {&x, &y})
        if (l->unit == LU_PERCENT || is_negative_measure(*l)) return 1;
      b.border_spacing_x = x;
      b.border_spacing_y = y;
      return 1;
    }
    case 135:
      if (v.count == 1 || v.count == 2) {
        (void)read_length(b.outline_shift_x, v[0], context);
        (void)read_length(b.outline_shift_y, v[v.count - 1], context);
      }
      return 1;
    case 138: (void)parse_border_shape(s, v.items, v.count); return 1;
    case 139: (void)parse_border_radius(s, v.items, v.count); return 1;
    case 140: (void)parse_corner_radius(s, 1, v.items, v.count); return 1;
    case 141: (void)parse_corner_radius(s, 2, v.items, v.count); return 1;
    case 142: (void)parse_corner_radius(s, 3, v.items, v.count); return 1;
    case 143: (void)parse_corner_radius(s, 0, v.items, v.count); return 1;
    case 144: (void)parse_corner_radius_axis(s, 1, 0, v.items, v.count); return 1;
    case 145: (void)parse_corner_radius_axis(s, 1, 1, v.items, v.count); return 1;
    case 146: (void)parse_corner_radius_axis(s, 2, 0, v.items, v.count); return 1;
    case 147: (void)parse_corner_radius_axis(s, 2, 1, v.items, v.count); return 1;
    case 148: (void)parse_corner_radius_axis(s, 3, 0, v.items, v.count); return 1;
    case 149: (void)parse_corner_radius_axis(s, 3, 1, v.items, v.count); return 1;
    case 150: (void)parse_corner_radius_axis(s, 0, 0, v.items, v.count); return 1;
    case 151: (void)parse_corner_radius_axis(s, 0, 1, v.items, v.count); return 1;
    default: return -1;
  }
}

}  // namespace html
