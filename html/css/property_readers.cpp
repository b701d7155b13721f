#include "html/css/property_readers.h"

#include <algorithm>
#include <cmath>

#include "html/css/background_properties.h"
#include "html/css/border_image_properties.h"
#include "html/css/image_properties.h"
#include "html/css/keyword_converters.h"
#include "html/css/property_handlers.h"
#include "html/css/style_pools.h"
#include "html/css/transform_properties.h"
#include "html/dom/style.h"
#include "html/values/color_value.h"
#include "html/values/flow_value.h"
#include "html/values/keyword_sets.h"
#include "html/values/style_value_context.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

bool is_length_keyword(const tool::value& v, int32_t keyword) {
  const tool::value* l = &v;
  if (v.is_length_function()) {
    tool::function_value* f = v.get_function();
    if (f->params.size() == 0) return false;
    l = &f->params.item_at(0).val;
  }
  return l->is_length() && l->units() == LU_KEYWORD && int32_t(l->payload_int64()) == keyword;
}

// The fragment of a url string ("a.svg#grad" gives "grad"), else empty.
tool::string url_fragment(const tool::value& v) {
  if (!v.is_url()) return tool::string();
  tool::string text = v.to_narrow_text();
  for (int32_t i = 0; i < text.length(); ++i)
    if (text.c_str()[i] == '#') return tool::string(text.c_str() + i + 1, text.length() - i - 1);
  return tool::string();
}

// A colour, or a reference to a paint server by its fragment, kept as the
// document's one copy of the name.
void paint(color_value& field, tool::string& reference, const tool::value& v, style_value_context* context) {
  if (parse_color_field(field, v)) return;
  tool::string fragment = url_fragment(v);
  if (!fragment.is_empty()) reference = context ? context->intern_name(fragment) : fragment;
}

// A grid or columns flow given as a function: the function value itself,
// compared and hashed by content so that equal templates share records.
class function_flow_template final : public flow_template {
 public:
  explicit function_flow_template(tool::function_value* f) : function_(f) {}
  bool equals(const style_object& other) const override {
    auto* o = dynamic_cast<const function_flow_template*>(&other);
    return o && to_value() == o->to_value();
  }
  uint32_t hash() const override { return to_value().hash(); }
  tool::value to_value() const override { return tool::value::from_function(function_.ptr()); }

 private:
  ~function_flow_template() override = default;
  tool::handle<tool::function_value> function_;
};

// A 32-bit integer of the first value; none gives 0.
int32_t integer_of(const tool::value& v) { return is_none_value(v) ? 0 : v.get_int(0); }

// z-index: an integer, auto (no stacking level of its own), inherit, or
// none (0). Any other value (2.5) is no z-index: false, and the field keeps
// what it had.
bool read_z_index(int32_t& field, const tool::value& v) {
  if (is_none_value(v)) field = 0;
  else if (is_inherit_value(v)) field = style_inherit;
  else if (is_auto_value(v)) field = style_unset;
  else if (v.is_int()) field = std::max(v.get_int(0), style_inherit + 1);  // the two lowest are markers
  else return false;
  return true;
}

tool::value all_values(const tool::value* values, int32_t count) {
  tool::value a = tool::value::make_array(count);
  for (int32_t i = 0; i < count; ++i) a.get_array()->items[i] = values[i];
  return a;
}

// Rows handled by the property handlers of the box, font, background,
// effect, transform, transition and other property readers, which store
// their own fields.
bool is_property_handler_row(int32_t id) {
  switch (id) {
    case 5: case 7: case 8: case 11: case 12: case 14: case 20: case 22: case 27:
    case 117: case 122: case 131: case 135: case 154: case 157: case 161: case 185: case 201: case 203:
    case 218: case 219: case 220: case 221: case 229: case 233: case 234: case 235: case 236:
      return true;
    default:
      return (id >= 52 && id <= 61) || (id >= 67 && id <= 69) || id == 71 || (id >= 73 && id <= 77) ||
             (id >= 79 && id <= 105) || (id >= 111 && id <= 116) || (id >= 138 && id <= 153) ||
             (id >= 158 && id <= 160) || (id >= 182 && id <= 200) || (id >= 204 && id <= 217) ||
             (id >= 222 && id <= 226) || (id >= 230 && id <= 232);
  }
}

bool is_unsupported(int32_t id) {
  return id == 30 || (id >= 62 && id <= 66) || id == 72 || (id >= 175 && id <= 178) || id == 202 || id == 237 ||
         id == 238;
}

// clip: rect(top, right, bottom, left), the sides parted by commas or
// spaces, each a length or auto; auto clears the clip. Anything else drops
// the declaration.
bool read_clip_rect(length_spec (&sides)[4], const tool::value& v, style_value_context* context) {
  auto is_auto = [](const tool::value& a) { return is_auto_value(a) || value::is_symbol(a, u"auto"); };
  if (is_auto(v)) {
    for (length_spec& s : sides) s.clear();
    return true;
  }
  if (is_inherit_value(v)) {
    for (length_spec& s : sides) s = inherit_length();
    return true;
  }
  if (!v.is_function_named("rect")) return false;
  // All commas or all spaces: a mix of the two is no rectangle.
  tool::array<tool::value> args;
  const int32_t n = argument_count(v);
  if (n == 1 && argument(v, 0).is_array()) {
    for (const tool::value& item : argument(v, 0).elements()) args.push(item);
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (argument(v, i).is_array()) return false;
      args.push(argument(v, i));
    }
  }
  if (args.length() != 4) return false;
  length_spec read[4];
  for (int32_t i = 0; i < 4; ++i) {
    if (is_auto(args[i])) read[i] = length_spec(LU_KEYWORD, LK_AUTO);
    else if (!read[i].parse_value(args[i], bare_number::dips, context) || read[i].unit == LU_KEYWORD ||
             read[i].unit == LU_PERCENT)
      return false;
  }
  for (int32_t i = 0; i < 4; ++i) sides[i] = read[i];
  return true;
}

// A lone none or inherit kept as it came; none written as a word reads as
// the none value. False for anything else, the field left as it was.
bool read_none_or_inherit(tool::value& field, const tool::value* values, int32_t count) {
  if (count != 1) return false;
  if (is_none_value(values[0]) || is_inherit_value(values[0]))
    field = values[0];
  else if (value::is_symbol(values[0], u"none"))
    field = tool::value::make_null(tool::value::null_none);
  else
    return false;
  return true;
}

// counter-reset and counter-increment: counter names, each followed by an
// optional integer (`step` when none follows), kept as name, integer pairs;
// none or inherit stand alone. Anything else, a reserved word as a name
// included, drops the declaration.
bool read_counter_list(tool::value& field, const tool::value* values, int32_t count, int32_t step) {
  if (read_none_or_inherit(field, values, count)) return true;
  tool::value list = tool::value::make_array(0);
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& name = values[i];
    if (!name.is_symbol() || value::which_of(name, "none", "inherit", "initial", "default")) return false;
    int32_t n = step;
    if (i + 1 < count && values[i + 1].is_int()) n = values[++i].get_int(0);
    list.push(name);
    list.push(tool::value::from_int(n));
  }
  if (count == 0) return false;
  field = intern_content_value(list);
  return true;
}

// quotes: pairs of strings, open then close, or none or inherit alone.
bool read_quotes(tool::value& field, const tool::value* values, int32_t count) {
  if (read_none_or_inherit(field, values, count)) return true;
  if (count == 0 || count % 2) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!values[i].is_string() || values[i].is_symbol() || values[i].is_url()) return false;
  field = intern_content_value(all_values(values, count));
  return true;
}

}  // namespace

bool is_none_value(const tool::value& v) { return v.is_null() && v.units() == tool::value::null_none; }

bool is_inherit_value(const tool::value& v) {
  return (v.is_null() && v.units() == tool::value::null_inherit) || is_length_keyword(v, LK_INHERIT);
}

bool is_auto_value(const tool::value& v) {
  return (v.is_null() && v.units() == tool::value::null_auto) || is_length_keyword(v, LK_AUTO);
}

bool is_negative_measure(const length_spec& l) {
  return l.value < 0 && l.unit != LU_NONE && l.unit != LU_KEYWORD && l.unit != LU_RELATIVE &&
         l.unit != LU_EXPRESSION;
}

bool has_negative_measure(const tool::value* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    length_spec l;
    if (l.parse_value(values[i], bare_number::dips) && is_negative_measure(l)) return true;
  }
  return false;
}

bool parse_length_field(length_spec& field, const tool::value& v, bare_number mode, style_value_context* context) {
  return field.parse_value(v, mode, context);
}

bool parse_color_field(color_value& field, const tool::value& v) {
  field = color_value::from_value(v);
  return !field.is_undefined();
}

bool apply_value_property(style_value_context* context, style& target, int32_t id, style_bag* resolver,
                          const tool::value* values, int32_t count) {
  (void)resolver;  // only the animation rows keep the declaring bag
  const tool::value& first = values[0];
  const tool::value& second = count > 1 ? values[1] : tool::value::undefined_value();
  char_style& c = target.character;
  para_style& p = target.paragraph;
  rect_style& b = target.box;
  auto length = [&](length_spec& field, bare_number mode) {
    (void)parse_length_field(field, first, mode, context);
    return true;
  };
  // Sizes CSS forbids to be negative: a negative value drops the
  // declaration, so the field keeps what an earlier one gave it.
  auto size = [&](length_spec& field, bare_number mode) {
    length_spec l = field;
    (void)parse_length_field(l, first, mode, context);
    if (!is_negative_measure(l)) field = l;
    return true;
  };
  auto color = [&](color_value& field) {
    (void)parse_color_field(field, first);
    return true;
  };
  switch (id) {
    // Lengths.
    case 9: return size(c.font_size, bare_number::dips);
    case 17: return size(c.line_height, bare_number::fraction);
    case 18: return length(b.baseline_shift, bare_number::dips);
    case 24: return length(c.text_decoration_thickness, bare_number::dips);
    case 25: return length(p.text_indent, bare_number::number);
    case 39: return size(b.min_height, bare_number::number);
    case 40: return size(b.min_width, bare_number::number);
    case 41: return size(b.max_height, bare_number::number);
    case 42: return size(b.max_width, bare_number::number);
    case 43: return size(b.height, bare_number::dips);
    case 44: return size(b.width, bare_number::dips);
    case 109: return length(p.list_marker_size, bare_number::dips);
    case 119: return size(b.outline_width, bare_number::dips);
    case 121: return length(b.outline_offset, bare_number::dips);
    case 126: return length(b.left, bare_number::dips);
    case 127: return length(b.right, bare_number::dips);
    case 128: return length(b.top, bare_number::dips);
    case 129: return length(b.bottom, bare_number::dips);
    case 132: return length(b.border_spacing_x, bare_number::number);
    case 133: return length(b.border_spacing_y, bare_number::number);
    case 136: return length(b.outline_shift_x, bare_number::dips);
    case 137: return length(b.outline_shift_y, bare_number::dips);
    case 155: return length(b.transform_origin_x, bare_number::number);
    case 156: return length(b.transform_origin_y, bare_number::number);
    case 166: return length(c.stroke_width, bare_number::number);
    case 171: return length(c.stroke_dashoffset, bare_number::number);
    case 16:
      if (value::is_symbol(first, u"normal")) {
        c.letter_spacing = length_spec(LU_PPX, 0);
        return true;
      }
      return length(c.letter_spacing, bare_number::dips);
    case 241:
      if (value::is_symbol(first, u"normal")) {
        c.word_spacing = length_spec(LU_PPX, 0);
        return true;
      }
      return length(c.word_spacing, bare_number::dips);
    case 242: return read_clip_rect(b.clip_rect, first, context);

    // Colours.
    case 6:
      color(c.color);
      if (c.color == color_value::system(color_value::current_color_code)) c.color.set_undefined();
      return true;
    case 23: return color(c.text_decoration_color);
    case 34: return color(c.text_selection_color);
    case 35: return color(c.text_selection_background_color);
    case 36: return color(c.text_selection_caret_color);
    case 108: return color(p.list_marker_color);
    case 118: return color(b.outline_color);
    case 173: return color(c.stroke);
    case 188: return color(b.foreground_color);
    case 199: b.foreground.clip = make_keyword(first, clip_keywords()); return true;
    case 37:
      (void)parse_color_field(c.text_selection_color, first);
      if (count > 1) (void)parse_color_field(c.text_selection_background_color, second);
      return true;
    case 162: paint(c.fill, c.fill_reference, first, context); return true;
    case 165: paint(c.stroke, c.stroke_reference, first, context); return true;

    // Numbers, opacities and values kept as they are.
    case 33: c.tab_size = integer_of(first); return true;
    case 124: (void)read_z_index(b.z_index, first); return true;
    case 134: b.opacity = opacity_from_value(first); return true;
    case 163: c.fill_opacity = opacity_from_value(first); return true;
    case 172:
    case 174: c.stroke_opacity = opacity_from_value(first); return true;
    case 169:
      c.stroke_miterlimit = first.is_undefined() || first.is_null() ? number_unset : float(first.as_double(0));
      return true;
    case 170:
      if (count > 0) c.stroke_dasharray = all_values(values, count);
      else c.stroke_dasharray.clear();
      return true;
    case 180: b.flow_rows = all_values(values, count); return true;
    case 181: b.flow_columns = all_values(values, count); return true;
    // A list ("x" attr(t) "y") is kept whole: generated text joins its parts.
    case 130: b.content = intern_content_value(count > 1 ? all_values(values, count) : first); return true;
    case 243: return read_counter_list(b.counter_reset, values, count, 0);
    case 244: return read_counter_list(b.counter_increment, values, count, 1);
    case 245: return read_quotes(p.quotes, values, count);
    case 240:
      if (value::is_percentage(first)) c.zoom = float(double(int32_t(first.payload_int64())) / 100000.0);
      else if (first.is_int() || first.is_float()) c.zoom = float(first.get_double());
      return true;
    case 45:
      b.width.clear();
      b.height.clear();
      if (count == 1) {
        (void)parse_length_field(b.width, first, bare_number::dips, context);
        (void)parse_length_field(b.height, first, bare_number::dips, context);
      } else if (count == 2) {
        (void)parse_length_field(b.width, first, bare_number::dips, context);
        (void)parse_length_field(b.height, second, bare_number::dips, context);
      }
      return true;
    case 179: {
      flow_value flow;
      bool ok = count > 1 ? flow.set_template(values, count) : flow.set(first);
      if (!ok) return false;
      b.flow = flow.kind;
      b.flow_function = flow.layout_template
                            ? tool::handle<flow_template>(new function_flow_template(flow.layout_template.ptr()))
                            : tool::handle<flow_template>();
      return true;
    }
    default: break;
  }
  int32_t handled = apply_handler_property(context, target, id, resolver, value_list{values, count});
  if (handled >= 0) return handled != 0;
  if (is_unsupported(id)) return false;
  if (std::optional<bool> r = apply_background_property(target, id, values, count, context)) return *r;
  if (std::optional<bool> r = apply_border_image_property(target, id, values, count, context)) return *r;
  if (std::optional<bool> r = apply_image_property(target, id, values, count)) return *r;
  if (std::optional<bool> r = apply_transform_property(target, id, values, count)) return *r;
  if (is_property_handler_row(id)) {
    // FIXME: the property handlers of the box, font, background, effect,
    // transform, transition and behaviour rows store these fields; until
    // they exist the row is accepted without a change.
    return true;
  }
  return false;
}

}  // namespace html
