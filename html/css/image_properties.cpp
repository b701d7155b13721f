/*
 * Turns already tokenised CSS values into the gradient, shadow, filter and image-transformation
 * objects that a style holds. apply_image_property is the entry for a declaration: it picks the
 * style field by property id and hands the values to the parser for that kind. The gradient parser
 * splits the call into a leading direction, shape or start and the colour stops after it, trying
 * the newer spelling of a radial shape before the older one. Image transformations become a linked
 * chain of filter objects, while CSS filter functions are checked and kept as values. Parsers
 * report failure by false or null, and transformations also write a message to the debug output.
 */
#include "html/css/image_properties.h"

#include <algorithm>
#include <cmath>

#include "gool/color_spaces.h"
#include "gool/image_filter.h"
#include "html/css/function_values.h"
#include "html/css/property_readers.h"
#include "html/css/style_objects.h"
#include "html/dom/style.h"
#include "html/values/filter_list.h"
#include "html/values/gradient.h"
#include "html/values/gradient_forms.h"
#include "html/values/shadow_def.h"
#include "html/values/style_value_context.h"
#include "html/values/value_conversions.h"
#include "tool/format.h"

namespace html {

namespace {

// Diagnostics go to the style-sheet channel as errors.
constexpr int debug_channel_css = 2;
constexpr int debug_severity_error = 2;

bool is_word(const tool::value& v, const char16_t* word) { return value::string_equals(v, tool::wchars::from_cstr(word)); }

// Shadows and drop-shadow() accept a colour function as well as a plain colour. Gradient stops
// test is_color() alone, so there the function has to be evaluated beforehand.
bool is_color_like(const tool::value& v) { return v.is_color() || v.is_color_function(); }

// The items of a value: an array's elements, else the value alone.
tool::slice<tool::value> items_of(const tool::value& v) {
  if (v.is_array()) return v.elements();
  // The one-item slice points at `v` itself, so `v` must outlive the result; a temporary passed
  // here would leave it dangling.
  return tool::slice<tool::value>(&v, 1);
}

// A length() function stands for its single argument.
const tool::value& unwrap_length(const tool::value& v) {
  // Callers test with is_length_item first and pass the item through here before parse_value, so
  // length(4px) and 4px are read alike. A call with another number of arguments comes back
  // unchanged.
  return v.is_length_function() && argument_count(v) == 1 ? argument(v, 0) : v;
}

bool is_length_item(const tool::value& v) { return v.is_length() || v.is_length_function(); }

length_spec percent(float p) {
  length_spec l;
  l.set_percentage(p);
  return l;
}

// The positional arguments of a function; one array argument spreads.
tool::array<tool::value> arguments_of(const tool::value& f) {
  tool::array<tool::value> out;
  const int32_t n = argument_count(f);
  for (int32_t i = 0; i < n; ++i) out.push(argument(f, i));
  // drop-shadow(2px 2px red) arrives as one array argument and leaves here as three values. The
  // array is copied to `spread` first, because emptying `out` destroys the element being read.
  if (n == 1 && out[0].is_array()) {
    tool::value spread = out[0];
    out.size(0);
    for (const tool::value& item : spread.elements()) out.push(item);
  }
  return out;
}

// --- gradients ---------------------------------------------------------------

// What stop positions may be: a conic gradient's turn around its centre
// takes angles, a line lengths.
enum class stop_axis { line, turn };

// A stop position: a percentage, a unitless zero, a length along a line
// (kept in `offset`, `fraction` left unset) or an angle of a turn.
bool read_stop_position(const tool::value& v, stop_axis axis, color_stop& out) {
  if (value::is_percentage(v)) {
    // Positions are fractions of the line or turn, so 25% is stored as 0.25.
    out.position = float(v.get_double() / 100);
    return true;
  }
  // The default of 1 keeps a value that yields no integer from passing as zero.
  if (v.is_int() && v.get_int(1) == 0) {
    out.position = 0;
    return true;
  }
  if (axis == stop_axis::turn) {
    if (!v.is_angle()) return false;
    constexpr double whole_turn = 6.283185307179586;
    // Angles are held in radians: 90deg is 1.5708, and divided by a whole turn that gives 0.25,
    // the same position as 25%.
    out.position = float(v.get_double() / whole_turn);
    return true;
  }
  if (!is_length_item(v)) return false;
  length_spec l;
  if (!l.parse_value(unwrap_length(v), bare_number::number) || !l.is_set()) return false;
  out.offset = l;
  return true;
}

// A colour with no, one or two positions (two make two stops of that
// colour).
bool read_stop(gradient& g, const tool::value& v, stop_axis axis) {
  if (v.is_color()) {
    g.add_stop(color_stop::no_position, color_value::from_value(v));
    return true;
  }
  // The limit of three items, a colour and two positions, also keeps the index i - 1 inside at[2].
  if (!v.is_array() || v.size() < 2 || v.size() > 3) return false;
  tool::slice<tool::value> items = v.elements();
  if (!items[0].is_color()) return false;
  color_stop at[2];
  for (int32_t i = 1; i < items.size(); ++i)
    if (!read_stop_position(items[i], axis, at[i - 1])) return false;
  const color_value c = color_value::from_value(items[0]);
  // All positions have parsed by now, so a bad one adds no stop at all. For "red 10% 30%" this
  // pushes red at 0.1 and red at 0.3, a solid band between them.
  for (int32_t i = 0; i + 1 < items.size(); ++i) {
    at[i].color = c;
    g.stops.push(at[i]);
  }
  return true;
}

// The stops from args[from]; a lone position between two colours is a
// colour hint. Stops placed by lengths wait for the painter to know the
// line's length; the others settle here.
bool read_stops(gradient& g, const tool::array<tool::value>& args, int32_t from, stop_axis axis) {
  bool ok = true;
  bool hint_last = false;
  for (int32_t i = from; i < args.length() && ok; ++i) {
    color_stop hint;
    // An array is left to read_stop, since a position inside it belongs to a colour. In "red, 30%,
    // blue" the middle argument becomes a hint, whereas "30%, red, blue", "red, 30%" and "red,
    // 30%, 40%, blue" all fail.
    if (!args[i].is_array() && read_stop_position(args[i], axis, hint)) {
      // Only between two colours, and never two in a row.
      ok = g.stops.length() > 0 && i + 1 < args.length() && !hint_last;
      hint.is_hint = true;
      if (ok) g.stops.push(hint);
      hint_last = true;
      continue;
    }
    hint_last = false;
    ok = read_stop(g, args[i], axis);
  }
  // Settling needs every position as a fraction, so a single stop placed by a length postpones it
  // for the whole gradient.
  if (!has_length_stops(g)) settle_stops(g);
  return ok && g.stops.length() > 0;
}

// --- image transformations ---------------------------------------------------

// Arguments given as text read like the words of a style sheet.
tool::array<tool::value> transformation_arguments(const tool::value& f) {
  tool::array<tool::value> args;
  const int32_t n = argument_count(f);
  for (int32_t i = 0; i < n; ++i) {
    tool::value a = argument(f, i);
    // Symbols and URLs keep their type; other text is read as a word, so the string "red" becomes
    // a colour that read_argb accepts.
    if (a.is_string() && !a.is_symbol() && !a.is_url()) {
      tool::ustring text = a.get_string();
      tool::value word;
      a = value_from_word(word, text.chars());
    }
    args.push(a);
  }
  return args;
}

bool read_argb(const tool::value& v, gool::argb& out) {
  if (!v.is_color()) return false;
  out = color_value::from_value(v).to_argb();
  return true;
}

// A number clamped to lo..hi; NaN gives the default.
float clamped(const tool::value& v, float lo, float hi, float default_value) {
  const double d = v.get_double(default_value);
  // std::clamp would return NaN unchanged, as every comparison with it is false. Infinities need
  // no such test and end at `lo` or `hi`.
  if (std::isnan(d)) return default_value;
  return float(std::clamp(d, double(lo), double(hi)));
}

// Logs the message and returns null, so a caller can report and fail in one return statement.
// `format` must hold one %S when `v` is given and no conversion otherwise, because nothing else is
// passed to the printf call.
tool::handle<gool::image_filter> bad(const char* format, const tool::value* v = nullptr) {
  if (v) {
    tool::ustring text = v->to_string();
    tool::debug_printf(debug_channel_css, debug_severity_error, format, text.c_str());
  } else {
    tool::debug_printf(debug_channel_css, debug_severity_error, format);
  }
  return nullptr;
}

tool::handle<gool::image_filter> contrast_brightness_gamma(float contrast, float brightness, float gamma) {
  tool::handle<gool::image_filter_contrast_brightness_gamma> f(new gool::image_filter_contrast_brightness_gamma());
  f->contrast = contrast;
  f->brightness = brightness;
  f->gamma = gamma;
  return f.ptr();
}

// `T` must be an image filter with a `value` field that takes a float.
template <typename T>
tool::handle<gool::image_filter> number_filter(float value) {
  tool::handle<T> f(new T());
  f->value = value;
  return f.ptr();
}

// Builds one filter from one value, choosing by name and then checking the argument count and
// types. Null means failure and has been logged; "none" gives a real filter object, so callers can
// tell the two apart.
tool::handle<gool::image_filter> transformation_of(const tool::value& v) {
  if (is_none_value(v)) return new gool::image_filter_none();
  // A bare word names a function without arguments (flip-x).
  tool::ustring name;
  if (v.is_function()) name = v.get_function()->name;
  else if (v.is_string()) name = v.get_string();
  else return bad("image-transformation, function '%S' is not supported\n", &v);
  const tool::wchars n = name.chars();
  // A bare word leaves this empty, so a function that needs arguments, written without
  // parentheses, fails on its argument count.
  tool::array<tool::value> args;
  if (v.is_function()) args = transformation_arguments(v);
  const int32_t count = args.length();
  if (n.equals(u"flip-x")) return new gool::image_filter_flip_x();
  if (n.equals(u"flip-y")) return new gool::image_filter_flip_y();
  if (n.equals(u"color-schema")) {
    if (count == 1) {
      // The word has to be tested before the single-colour form, which would reject it as a bad
      // colour.
      if (is_word(args[0], u"system")) {
        // Dark shadow, button shadow, button face, light, highlight.
        static const uint32_t codes[5] = {21, 16, 15, 22, 20};
        tool::handle<gool::image_filter_color_schema_5> f(new gool::image_filter_color_schema_5());
        for (int i = 0; i < 5; ++i) f->colors[i] = gool::argb::resolve_system_color(0xFF000000u | codes[i]);
        f->color = f->colors[0];
        return f.ptr();
      }
      tool::handle<gool::image_filter_color_schema_1> f(new gool::image_filter_color_schema_1());
      if (!read_argb(args[0], f->color)) return bad("image-transformation, color-schema() function: bad color value\n");
      return f.ptr();
    }
    if (count == 5) {
      tool::handle<gool::image_filter_color_schema_5> f(new gool::image_filter_color_schema_5());
      for (int i = 0; i < 5; ++i)
        if (!read_argb(args[i], f->colors[i]))
          return bad("image-transformation, color-schema() function: bad color value\n");
      // `color` repeats the first of the five, as in the system form above, so both ways of
      // filling this filter leave the two fields in step.
      f->color = f->colors[0];
      return f.ptr();
    }
    return bad("image-transformation, color-schema() function: wrong number of arguments - either 1 or 5\n");
  }
  if (n.equals(u"contrast-brightness-gamma")) {
    if (count != 3) return bad("image-transformation, contrast-brightness-gamma() function: wrong number of arguments - 3\n");
    return contrast_brightness_gamma(clamped(args[0], 0, 1, 0.5f), clamped(args[1], 0, 1, 0.5f),
                                     clamped(args[2], 0, 4, 1.0f));
  }
  if (n.equals(u"contrast")) {
    if (count != 1) return bad("image-transformation, contrast() function: wrong number of arguments - 1\n");
    return contrast_brightness_gamma(clamped(args[0], 0, 1, 0.5f), 0.5f, 1.0f);
  }
  if (n.equals(u"brightness")) {
    if (count != 1) return bad("image-transformation, brightness() function: wrong number of arguments - 1\n");
    return contrast_brightness_gamma(0.5f, clamped(args[0], 0, 1, 0.5f), 1.0f);
  }
  if (n.equals(u"gamma")) {
    if (count != 1) return bad("image-transformation, gamma() function: wrong number of arguments - 1\n");
    return contrast_brightness_gamma(0.5f, 0.5f, clamped(args[0], 0, 1, 1.0f));
  }
  if (n.equals(u"colorize")) {
    if (count != 1) return bad("image-transformation, colorize() function: wrong number of arguments - 1\n");
    tool::handle<gool::image_filter_colorize> f(new gool::image_filter_colorize());
    if (!read_argb(args[0], f->color)) return bad("image-transformation, colorize() function: bad color value: %S\n", &args[0]);
    return f.ptr();
  }
  if (n.equals(u"hue")) {
    if (count != 1) return bad("image-transformation, hue() function: wrong number of arguments - 1\n");
    const tool::value& a = args[0];
    gool::argb c;
    // A colour lends its own hue. A plain number is taken as degrees and an angle is converted
    // from radians, so hue(180) and hue(0.5turn) store the same value.
    if (read_argb(a, c)) return number_filter<gool::image_filter_hue>(gool::hsv::from_rgb(c.r, c.g, c.b).hue);
    if (a.is_int() || a.is_float()) return number_filter<gool::image_filter_hue>(float(a.get_double()));
    if (a.is_angle()) return number_filter<gool::image_filter_hue>(float(a.get_double() * tool::value::degrees_per_radian));
    return bad("image-transformation, hue() function: bad hue value: %S\n", &a);
  }
  if (n.equals(u"saturation")) {
    if (count != 1) return bad("image-transformation, saturation() function: wrong number of arguments - 1\n");
    const tool::value& a = args[0];
    gool::argb c;
    if (read_argb(a, c))
      return number_filter<gool::image_filter_saturation>(gool::hsv::from_rgb(c.r, c.g, c.b).saturation);
    if (a.is_int() || a.is_float()) return number_filter<gool::image_filter_saturation>(float(a.get_double()));
    return bad("image-transformation, saturation() function: bad color value: %S\n", &a);
  }
  if (n.equals(u"opacity")) {
    if (count != 1) return bad("image-transformation, opacity() function: wrong number of arguments - 1\n");
    const tool::value& a = args[0];
    // The numeric type picks the scale: a float is the opacity itself, an integer counts in
    // 255ths. opacity(0.5) stores 0.5 and opacity(128) about 0.502, while opacity(1) stores 1/255
    // and opacity(1.0) stores 1.
    if (a.is_float()) return number_filter<gool::image_filter_opacity>(float(a.get_double()));
    if (a.is_int()) return number_filter<gool::image_filter_opacity>(float(a.get_double() / 255));
    return bad("image-transformation, opacity() function: bad opacity value\n");
  }
  tool::debug_printf(debug_channel_css, debug_severity_error, "image-transformation, function '%S' is not supported\n",
                     name.c_str());
  return nullptr;
}

// --- filters -----------------------------------------------------------------

bool is_filter_function(const tool::value& v) {
  if (!v.is_function()) return false;
  tool::array<tool::value> args = arguments_of(v);
  const int32_t n = args.length();
  if (v.is_function_named("blur")) return n == 1 && is_length_item(args[0]);
  for (const char* name : {"brightness", "contrast", "grayscale", "opacity", "saturate", "sepia"})
    if (v.is_function_named(tool::chars::from_cstr(name)))
      return n == 1 && (args[0].is_int() || args[0].is_float() || value::is_percentage(args[0]));
  if (v.is_function_named("hue-rotate")) return n == 1 && args[0].is_angle();
  if (v.is_function_named("invert")) return true;
  if (v.is_function_named("drop-shadow")) {
    // Lengths and the colour may come in any order; their counts decide. "2px 2px 4px red" gives
    // three lengths and one colour and passes, and a value of another kind, such as the word
    // inset, fails at once.
    int32_t lengths = 0, colors = 0;
    for (const tool::value& a : args) {
      if (value::is_length_like(a)) ++lengths;
      else if (is_color_like(a)) ++colors;
      else return false;
    }
    return lengths >= 2 && lengths <= 4 && colors <= 1;
  }
  return false;
}

// The values of a shadow property as comma-list items, or an empty slice
// when the value is no comma list. A declared comma list arrives as its
// groups; a single array of groups is unwrapped.
tool::slice<tool::value> comma_items(const tool::value* values, int32_t count) {
  // An empty result means "not a comma list", and parse_shadow_list then reads the values as one
  // shadow.
  if (count <= 0 || !values[0].is_array()) return tool::slice<tool::value>();
  // Two shadows may come as two arrays (count 2) or as one array holding two arrays, and both give
  // a slice of two groups. One flat array, such as [1px 1px red], falls through and counts as a
  // list of one shadow.
  if (count == 1) {
    tool::slice<tool::value> inner = values[0].elements();
    if (inner.size() > 0 && inner[0].is_array()) return inner;
  }
  return tool::slice<tool::value>(values, count);
}

}  // namespace

// --- gradients ---------------------------------------------------------------

bool parse_gradient_point(const tool::value& v, gradient_point& point) {
  tool::slice<tool::value> items = items_of(v);
  // One or two items, or "to" and two sides (a corner).
  if (items.size() < 1 || items.size() > 3 || (items.size() == 3 && !is_word(items[0], u"to"))) return false;
  length_spec x, y;
  bool to = false;
  int32_t first = 0;  // the first item after an optional "to"
  for (int32_t i = 0; i < items.size(); ++i) {
    const tool::value& item = items[i];
    if (i == 0 && is_word(item, u"to")) {
      to = true;
      first = 1;
    } else if (is_word(item, u"left")) {
      x = percent(to ? 100 : 0);
    } else if (is_word(item, u"right")) {
      x = percent(to ? 0 : 100);
    } else if (is_word(item, u"top")) {
      y = percent(to ? 100 : 0);
    } else if (is_word(item, u"bottom")) {
      y = percent(to ? 0 : 100);
    } else if (is_word(item, u"center")) {
    } else if (is_length_item(item)) {
      const bool first_is_vertical_side =
          first < items.size() && (is_word(items[first], u"top") || is_word(items[first], u"bottom"));
      // The first length is x and a later one y, except after a leading top or bottom, which has
      // already taken y. So "left 10px" gives x 0% and y 10px, and "top 10px" gives x 10px and y
      // 0%.
      length_spec& target = i == first || first_is_vertical_side ? x : y;
      if (!target.parse_value(unwrap_length(item), bare_number::number)) return false;
    } else {
      return false;
    }
  }
  if (x.is_empty()) x = percent(50);
  if (y.is_empty()) y = percent(50);
  point.x = x;
  point.y = y;
  return true;
}

// "contain" is read as closest-side and "cover" as farthest-corner. `extent` keeps its value when
// the word is none of these, so callers can preset a default.
bool parse_radial_extent(const tool::value& v, int32_t& extent) {
  switch (value::which_of(v, "closest-side", "contain", "closest-corner", "farthest-side")) {
    case 1:
    case 2: extent = radial_gradient::closest_side; return true;
    case 3: extent = radial_gradient::closest_corner; return true;
    case 4: extent = radial_gradient::farthest_side; return true;
    default: break;
  }
  if (value::which_of(v, "farthest-corner", "cover")) {
    extent = radial_gradient::farthest_corner;
    return true;
  }
  return false;
}

// Reads the newer form: a shape word, then radii or an extent word, then "at" and two lengths.
// False means that the first item is no shape word; nothing has been written then, so
// parse_gradient can go on to try the older form.
bool parse_radial_shape(int32_t& shape, const tool::value& v, int32_t& extent, gradient_point& center,
                        gradient_point& radius) {
  tool::slice<tool::value> items = items_of(v);
  const int32_t n = items.size();
  auto length_at = [&](int32_t i, length_spec& out) {
    return i < n && is_length_item(items[i]) && out.parse_value(unwrap_length(items[i]), bare_number::number);
  };
  if (n == 0) return false;
  // Counts the items consumed by shape and size, which is where "at" is looked for. In "circle
  // 50px at 10px 20px" it becomes 2, items[2] is "at" and the centre is read from items 3 and 4.
  int32_t used = 0;
  length_spec a, b;
  const bool circle = is_word(items[0], u"circle");
  if (circle || is_word(items[0], u"ellipse")) {
    if (circle && length_at(1, a)) {
      shape = radial_gradient::explicit_radii;
      radius.x = a;
      radius.y = a;
      used = 2;
    } else if (!circle && length_at(1, a) && length_at(2, b)) {
      // Both lengths must parse before the ellipse gets explicit radii. They go through `a` and
      // `b`, so `radius` never receives one without the other.
      shape = radial_gradient::explicit_radii;
      radius.x = a;
      radius.y = b;
      used = 3;
    } else if (n > 1 && parse_radial_extent(items[1], extent)) {
      shape = circle ? radial_gradient::circle : radial_gradient::ellipse;
      used = 2;
    } else {
      // A shape word alone keeps the default extent.
      shape = circle ? radial_gradient::circle : radial_gradient::ellipse;
      used = 1;
    }
  }
  if (!used) return false;
  // `a` and `b` can be reused because the radii have already been copied out. Without two lengths
  // after "at", `center` stays as the caller set it.
  if (used < n && is_word(items[used], u"at") && length_at(used + 1, a) && length_at(used + 2, b)) {
    center.x = a;
    center.y = b;
  }
  return true;
}

// Reads the older form, whose centre was a separate argument before this one: a shape word with an
// optional extent, or one or two bare radii. Here a shape word alone sets farthest_corner, where
// the newer form leaves `extent` untouched.
bool parse_radial_shape_old(const tool::value& v, int32_t& shape, int32_t& extent, gradient_point& radius) {
  tool::slice<tool::value> items = items_of(v);
  const int32_t n = items.size();
  if (n < 1 || n > 2) return false;
  const bool circle = is_word(items[0], u"circle");
  if (circle || is_word(items[0], u"ellipse")) {
    int32_t e = radial_gradient::farthest_corner;
    if (n == 2 && !parse_radial_extent(items[1], e)) return false;
    shape = circle ? radial_gradient::circle : radial_gradient::ellipse;
    extent = e;
    return true;
  }
  length_spec a, b;
  if (!is_length_item(items[0]) || !a.parse_value(unwrap_length(items[0]), bare_number::number)) return false;
  // A single length serves for both radii, so "50px" gives a circle of 50px and "50px 20px" an
  // ellipse.
  b = a;
  if (n == 2 && (!is_length_item(items[1]) || !b.parse_value(unwrap_length(items[1]), bare_number::number)))
    return false;
  shape = radial_gradient::explicit_radii;
  radius.x = a;
  radius.y = b;
  return true;
}

namespace {

// "from <angle>" and "at <position>", either or both, in that order.
bool read_conic_start(conic_gradient& g, const tool::value& v) {
  tool::slice<tool::value> items = items_of(v);
  int32_t i = 0;
  if (i + 1 < items.size() && is_word(items[i], u"from") && items[i + 1].is_angle()) {
    g.from_angle = float(items[i + 1].get_double());
    i += 2;
  }
  if (i + 1 < items.size() && is_word(items[i], u"at")) {
    // The items after "at". For "from 90deg at 30% 40%" there are five items, i is 2 and `rest` is
    // 2, so the pair is packed into an array for parse_gradient_point; a single item is passed on
    // as it is.
    const int32_t rest = items.size() - i - 1;
    if (rest > 2) return false;
    tool::value where = rest == 1 ? items[i + 1] : tool::value::make_array(0);
    if (rest == 2) {
      where.push(items[i + 1]);
      where.push(items[i + 2]);
    }
    if (!parse_gradient_point(where, g.center)) return false;
    i = items.size();
  }
  // Every item must have been used. A first argument such as "red 10%" fails here and is then read
  // as a stop.
  return i > 0 && i == items.size();
}

// `to <corner>`: two side words after "to".
bool names_corner(const tool::value& v) {
  tool::slice<tool::value> items = items_of(v);
  return items.size() == 3 && is_word(items[0], u"to");
}

}  // namespace

bool parse_gradient(tool::handle<gradient>& out, const tool::value& v) {
  if (is_none_value(v)) {
    // "none" stores a shared null gradient rather than a null handle, so it overrides a gradient
    // set earlier.
    out = null_gradient::shared();
    return true;
  }
  // At least two arguments are required, so the branches below may read args[0] and args[1]
  // without a further check.
  if (!v.is_function() || argument_count(v) < 2) return false;
  tool::array<tool::value> args;
  for (int32_t i = 0; i < argument_count(v); ++i) args.push(argument(v, i));
  const bool repeating =
      v.is_function_named("repeating-linear-gradient") || v.is_function_named("repeating-radial-gradient");
  if (v.is_function_named("linear-gradient") || v.is_function_named("repeating-linear-gradient")) {
    // A corner direction depends on the shape of the painted box, so the words are recorded as a
    // flag on linear_gradient_form. A plain gradient that does not repeat uses the simpler class.
    const bool corner = !args[0].is_angle() && names_corner(args[0]);
    tool::handle<linear_gradient> g;
    if (repeating || corner) {
      tool::handle<linear_gradient_form> form(new linear_gradient_form());
      form->repeating = repeating;
      form->towards_corner = corner;
      g = form.ptr();
    } else {
      g = new linear_gradient();
    }
    int32_t i = 0;
    constexpr double quarter_turn = 1.5707963267948966;
    if (args[0].is_angle()) {
      // A leading angle points up at 0 and turns clockwise; the line's
      // angle is kept from the x axis, as the point forms give it.
      g->angle = float(args[0].get_double() - quarter_turn);
      i = 1;
    } else if (parse_gradient_point(args[0], g->start)) {
      // After a start point may come an end point and then an angle, which is stored without the
      // quarter-turn shift. A corner takes no end point, because its direction is already
      // complete.
      ++i;
      if (!corner && parse_gradient_point(args[1], g->end)) ++i;
      if (i < args.length() && args[i].is_angle()) g->angle = float(args[i++].get_double());
    } else {
      // No direction: top to bottom.
      g->angle = float(quarter_turn);
    }
    out = g.ptr();
    // `i` is the index of the first stop; with no arguments left after the direction the gradient
    // fails.
    return i < args.length() && read_stops(*g, args, i, stop_axis::line);
  }
  if (v.is_function_named("radial-gradient") || v.is_function_named("repeating-radial-gradient")) {
    tool::handle<radial_gradient> g(repeating ? new repeating_radial_gradient() : new radial_gradient());
    int32_t i = 0;
    if (parse_radial_shape(g->shape, args[0], g->extent, g->center(), g->radius())) {
      // In "circle, red, blue" the stops start at 1. In the older "50% 50%, circle cover, red,
      // blue" the centre and the shape take two arguments, so they start at 2, and with neither
      // form the stops start at 0.
      i = 1;
    } else if (parse_gradient_point(args[0], g->center())) {
      i = 1;
      if (parse_radial_shape_old(args[1], g->shape, g->extent, g->radius())) i = 2;
    }
    out = g.ptr();
    return i < args.length() && read_stops(*g, args, i, stop_axis::line);
  }
  if (v.is_function_named("conic-gradient") || v.is_function_named("repeating-conic-gradient")) {
    tool::handle<conic_gradient> g(new conic_gradient());
    g->repeating = v.is_function_named("repeating-conic-gradient");
    int32_t i = 0;
    if (!args[0].is_color() && read_conic_start(*g, args[0])) i = 1;
    out = g.ptr();
    return i < args.length() && read_stops(*g, args, i, stop_axis::turn);
  }
  return false;
}

// --- shadows -----------------------------------------------------------------

tool::handle<shadow_def> parse_shadow(const tool::value* values, int32_t count) {
  tool::handle<shadow_def> s(new shadow_def());
  bool inset = false, colored = false;
  int32_t lengths = 0;
  // Lengths fill these by position: "2px 3px 4px red" sets x, y and blur and leaves spread at its
  // default.
  length_spec* slots[4] = {&s->x, &s->y, &s->blur, &s->spread};
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    if (is_none_value(v)) return nullptr;
    if (v.is_symbol()) {
      if (inset || !is_word(v, u"inset")) return nullptr;
      inset = true;
      s->inset = 1;
    } else if (is_color_like(v)) {
      if (colored) return nullptr;
      colored = true;
      s->color = color_value::from_value(v);
    } else if (value::is_length_like(v)) {
      if (lengths == 4) return nullptr;
      (void)slots[lengths++]->parse_value(v, bare_number::dips);
    }
  }
  return s;
}

bool parse_shadow_list(tool::handle<shadow_def>& out, const tool::value* values, int32_t count) {
  tool::slice<tool::value> list = comma_items(values, count);
  if (list.size() == 0) {
    out = parse_shadow(values, count);
    return bool(out);
  }
  tool::handle<shadow_def> chain;
  // Runs from last to first so that each shadow can point to the one declared after it. For "a, b,
  // c" it makes c, then b with next c, then a with next b, and `out` is a.
  for (int32_t i = list.size() - 1; i >= 0; --i) {
    tool::slice<tool::value> items = items_of(list[i]);
    tool::handle<shadow_def> s = parse_shadow(items.start, items.size());
    if (!s) {
      // One bad entry drops the whole list, including the shadows already chained.
      out = nullptr;
      return false;
    }
    s->next = chain;
    chain = s;
  }
  out = chain;
  return bool(out);
}

// --- filters -----------------------------------------------------------------

bool parse_filter_list(tool::handle<filter_v::list_t>& out, const tool::value* values, int32_t count) {
  if (count <= 0) return true;
  for (int32_t i = 0; i < count; ++i) {
    if (is_none_value(values[i])) {
      out = new filter_v::list_t();
      return true;
    }
    if (!is_filter_function(values[i])) return false;
  }
  tool::handle<filter_v::list_t> list(new filter_v::list_t());
  for (int32_t i = 0; i < count; ++i) list->items.push(values[i]);
  out = list;
  return true;
}

// --- image transformations ---------------------------------------------------

tool::handle<gool::image_filter> parse_image_transformation(const tool::value& v) { return transformation_of(v); }

void parse_image_transformation_list(image_layer& layer, const tool::value* values, int32_t count) {
  if (count <= 0) return;
  gool::image_filter* last = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    // The marker has to be caught before parsing, where it would be taken for an unknown function
    // name. It may stand anywhere in the list and adds no filter to the chain.
    if (values[i].is_string() && is_word(values[i], u"~")) {
      layer.transformation_marker = 1;
      continue;
    }
    tool::handle<gool::image_filter> f = parse_image_transformation(values[i]);
    if (!f) {
      // A failure drops the whole chain and the marker, so the layer never keeps the first part of
      // a bad list.
      layer.transformation = nullptr;
      layer.transformation_marker = 0;
      return;
    }
    // The first filter becomes the layer's and each later one hangs off its predecessor, so they
    // stay in declared order.
    if (last) last->set_next(f.ptr());
    else layer.transformation = f;
    last = f.ptr();
  }
}

// --- the dispatcher's rows ---------------------------------------------------

std::optional<bool> apply_image_property(style& target, int32_t id, const tool::value* values, int32_t count) {
  rect_style& b = target.box;
  const tool::value& first = values[0];
  switch (id) {
    case 27:
    case 161: {
      tool::handle<shadow_def>& field = id == 27 ? target.character.text_shadow : b.box_shadow;
      // The marker object records "inherit" in the field itself, to be told apart from a null
      // handle, which means no shadow.
      if (is_inherit_value(first)) {
        // The parser is not consulted for this word, because parse_shadow would reject it and
        // clear the field.
        field = shadow_inherit_marker();
      } else if (shadow_def* ready = dynamic_cast<shadow_def*>(first.get_resource())) {
        field = ready;  // a shadow object handed over as it is
      } else {
        (void)parse_shadow_list(field, values, count);
      }
      return true;
    }
    case 152: (void)parse_filter_list(b.filter, values, count); return true;
    case 153: (void)parse_filter_list(b.backdrop_filter, values, count); return true;
    case 220: parse_image_transformation_list(b.background, values, count); return true;
    case 221: parse_image_transformation_list(b.foreground, values, count); return true;
    case 233:
    case 234: {
      tool::handle<gradient>& field = id == 233 ? b.background_gradient : b.foreground_gradient;
      // An object handed over is stored directly; otherwise the first value alone is parsed. The
      // cast gives null for a null resource or one of another type, which leads to the parser.
      if (gradient* ready = dynamic_cast<gradient*>(first.get_resource())) field = ready;
      else (void)parse_gradient(field, first);
      return true;
    }
    default: return std::nullopt;
  }
}

}  // namespace html
