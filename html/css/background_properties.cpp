#include "html/css/background_properties.h"

#include "gool/image.h"

#include "html/css/image_properties.h"
#include "html/css/keyword_converters.h"
#include "html/css/property_readers.h"
#include "html/dom/style.h"
#include "html/values/gradient.h"
#include "html/values/keyword_sets.h"
#include "html/values/repeat_code.h"
#include "html/values/style_value_context.h"
#include "html/values/value_conversions.h"
#include "tool/hash_table.h"
#include "tool/mutex.h"

namespace html {

namespace {

bool is_word(const tool::value& v, const char16_t* word) { return value::string_equals(v, tool::wchars::from_cstr(word)); }

// Records compare by identity, so equal URLs must give one record. A style
// made for an element takes its document's record, which goes with the
// document; one made outside any document (no context) takes it from a
// process-wide table.
tool::handle<image_rec> detached_image_record(const tool::string& url) {
  static tool::mutex lock;
  static tool::hash_table<tool::string, tool::handle<image_rec>> records;
  tool::cs_guard guard(lock);
  tool::handle<image_rec>* slot = records.get_ptr(url, true);
  if (!slot) return nullptr;
  if (!*slot) {
    *slot = new image_rec();
    (*slot)->url = url;
  }
  return *slot;
}

bool set_image_url(image_ref& slot, const tool::string& url, style_value_context* context) {
  if (url.is_empty()) return false;
  image_rec* from_document = context ? context->image_record(url) : nullptr;
  tool::handle<image_rec> rec = from_document ? tool::handle<image_rec>(from_document) : detached_image_record(url);
  if (!rec) return false;
  slot.record = rec;
  slot.base = nullptr;
  return true;
}

length_spec auto_length() { return length_spec(LU_KEYWORD, LK_AUTO); }

length_spec percent(float p) {
  length_spec l;
  l.set_percentage(p);
  return l;
}

// left 0, top 1, right 2, bottom 3; -1 for another value.
int side_of(const tool::value& v) {
  if (is_word(v, u"left")) return 0;
  if (is_word(v, u"top")) return 1;
  if (is_word(v, u"right")) return 2;
  if (is_word(v, u"bottom")) return 3;
  return -1;
}

bool is_vertical_side(int side) { return side == 1 || side == 3; }

// The repeat reader takes the first value and the flag words after it.
int32_t repeat_values_used(const tool::value* values, int32_t count) {
  int32_t used = 1;
  while (used < count && values[used].is_string()) {
    tool::ustring s = values[used].get_string();
    tool::wchars t = s.chars();
    if (!t.equals(u"keep-ratio") && !(t.size() > 8 && tool::wchars(t.start, 8).equals(u"stretch-"))) break;
    ++used;
  }
  return used;
}

void reset_layer(image_layer& layer) {
  layer.image = image_ref();
  layer.attachment = 0;
  layer.position_left = layer.position_top = layer.position_right = layer.position_bottom = auto_length();
  layer.repeat = 0;
  layer.width = layer.height = auto_length();
}

void corner_colors(rect_style& b, const color_value colors[4]) {
  tool::handle<linear_gradient> g(new linear_gradient());
  g->start.x = percent(0);
  g->start.y = percent(0);
  if (colors[0] == colors[1] && colors[2] == colors[3]) {
    g->end.x = percent(0);
    g->end.y = percent(100);
  } else if (colors[0] == colors[3] && colors[1] == colors[2]) {
    g->end.x = percent(100);
    g->end.y = percent(0);
  } else {
    return;
  }
  g->add_stop(0, colors[0]);
  g->add_stop(1, colors[2]);
  b.background_gradient = g.ptr();
}

// The longest position (four values down to one) the values start with: a
// position followed by other parts ("right url(x)", "10px 20px no-repeat")
// reads only its own values.
bool read_leading_position(image_layer& layer, const tool::value* values, int32_t count, int32_t& used) {
  for (int32_t n = count < 4 ? count : 4; n >= 1; --n)
    if (parse_image_position(layer, values, n, used)) return true;
  return false;
}

// The comma-separated groups of a declared value (each group's items); a
// value without commas is one group. A declared comma list arrives as its
// groups, arrays of units 0 with the last of units 1.
tool::array<tool::slice<tool::value>> value_groups(const tool::value* values, int32_t count) {
  tool::array<tool::slice<tool::value>> groups;
  bool listed = count > 1;
  for (int32_t i = 0; i < count && listed; ++i)
    listed = values[i].is_array() && values[i].units() == (i + 1 == count ? 1 : 0);
  if (!listed) {
    groups.push(tool::slice<tool::value>(values, count));
    return groups;
  }
  for (int32_t i = 0; i < count; ++i) groups.push(values[i].elements());
  return groups;
}

// The items of one group with each "a / b" pair spread out as a, "/", b.
tool::array<tool::value> spread_pairs(tool::slice<tool::value> items) {
  constexpr int32_t pair_units = 3;
  tool::array<tool::value> out;
  for (const tool::value& v : items) {
    if (v.is_array() && v.units() == pair_units && v.size() == 2) {
      out.push(v.elements()[0]);
      out.push(tool::value(tool::wchars::from_cstr(u"/")));
      out.push(v.elements()[1]);
    } else {
      out.push(v);
    }
  }
  return out;
}

// A box keyword of background-clip and background-origin (the dialect's
// margin-box and hit-margin-box too).
bool read_box_kind(int32_t& out, const tool::value& v) {
  int32_t code = style_unset;
  if (!write_keyword(code, v, clip_keywords()) || code == style_unset || code == style_inherit) return false;
  out = code;
  return true;
}

// One layer of a layer shorthand: what its values set.
struct shorthand_layer {
  image_layer fields;
  tool::handle<gradient> image_gradient;
  color_value colors[4];
  int32_t color_count = 0;
};

// The values of one layer of the shorthand, read from the front; a value
// that fits nothing ends the scan.
void read_shorthand_layer(shorthand_layer& out, tool::slice<tool::value> group, style_value_context* context) {
  reset_layer(out.fields);
  out.image_gradient = null_gradient::shared();
  const tool::array<tool::value> items = spread_pairs(group);
  int32_t i = 0;
  int32_t boxes = 0;
  while (i < items.length()) {
    const tool::value* at = items.begin() + i;
    const tool::value& v = *at;
    const int32_t rest = items.length() - i;
    int32_t used = 0;
    int32_t word;
    if (parse_image_ref(out.fields.image, v, context)) {
      used = 1;
    } else if (parse_image_attachment(word, v)) {
      out.fields.attachment = word;
      used = 1;
    } else if (boxes < 2 && v.is_string() && read_box_kind(word, v)) {
      // One box is the origin and the clip; a second is the clip.
      if (boxes++ == 0) out.fields.origin = word;
      out.fields.clip = word;
      used = 1;
    } else if (parse_gradient(out.image_gradient, v)) {
      used = 1;
    } else if (out.color_count < 4 && v.is_color()) {
      out.colors[out.color_count++] = color_value::from_value(v);
      used = 1;
    } else if (read_leading_position(out.fields, at, rest, used)) {
      // A size follows the position after a slash.
      if (used < rest && is_word(at[used], u"/")) {
        int32_t size_used = 0;
        if (!parse_image_size(at + used + 1, rest - used - 1, out.fields.width, out.fields.height, size_used)) break;
        used += 1 + size_used;
      }
    } else if (repeat_code::parse(out.fields.repeat, at, rest)) {
      used = repeat_values_used(at, rest);
    } else {
      break;
    }
    i += used > 0 ? used : 1;
  }
}

// The layer shorthands; `corners` (the background only) makes four colours
// a two-colour gradient. Comma-separated layers (the background only) put
// the first in the box's own layer and the others in its layer list; the
// colour is the last layer's.
void parse_layer_shorthand(style& target, image_layer& layer, color_value& color, tool::handle<gradient>& gradient_field,
                           bool corners, const tool::value* values, int32_t count, style_value_context* context) {
  const tool::array<tool::slice<tool::value>> groups = value_groups(values, count);
  tool::array<shorthand_layer> read(groups.length());
  for (int32_t g = 0; g < groups.length(); ++g) read_shorthand_layer(read[g], groups[g], context);
  const shorthand_layer& last = read.last();
  // The background takes the first colour it reads (four make corner
  // colours), the foreground the last.
  color = last.color_count > 0 ? last.colors[corners ? 0 : last.color_count - 1]
                               : color_value(gool::argb(255, 255, 255, 0));
  layer = read[0].fields;
  gradient_field = read[0].image_gradient;
  // A layer that names a gradient shows no picture under it.
  if (groups.length() > 1 && gradient_field->kind() != 0) layer.image = image_ref();
  if (!corners) return;
  rect_style& b = target.box;
  b.background_layers = nullptr;
  if (groups.length() == 1) {
    if (last.color_count == 4) corner_colors(b, last.colors);
    return;
  }
  tool::handle<background_layer_list> list(new background_layer_list());
  for (int32_t g = 1; g < groups.length(); ++g) {
    background_layer_list::layer l;
    l.fields = read[g].fields;
    if (read[g].image_gradient->kind() != 0) {
      l.image_gradient = read[g].image_gradient;
      l.fields.image = image_ref();
    }
    list->layers.push(l);
  }
  for (int32_t& length : list->lengths) length = groups.length();
  b.background_layers = list;
}

// Readers of one group of a background list into one layer; false when
// the group does not read whole. `first` tells the box's own layer, where
// the dialect's rules hold.
using layer_reader = bool (*)(image_layer& layer, tool::handle<gradient>& image_gradient, tool::slice<tool::value> items,
                              bool first, style_value_context* context);

bool read_layer_image(image_layer& layer, tool::handle<gradient>& image_gradient, tool::slice<tool::value> items,
                      bool first, style_value_context* context) {
  if (items.size() != 1) return false;
  // A gradient is an image too: it takes the layer's gradient and leaves
  // no picture under it.
  if (!is_none_value(items[0]) && parse_gradient(image_gradient, items[0])) {
    layer.image = image_ref();
    return true;
  }
  image_ref image;
  if (!parse_image_ref(image, items[0], context)) return false;
  layer.image = image;
  // The box's own layer keeps a gradient the dialect's background-gradient
  // gave it, painted over the picture.
  if (!first) image_gradient = nullptr;
  return true;
}

bool read_layer_position(image_layer& layer, tool::handle<gradient>&, tool::slice<tool::value> items, bool,
                         style_value_context*) {
  int32_t used = 0;
  return parse_image_position(layer, items.start, items.size(), used);
}

bool read_layer_size(image_layer& layer, tool::handle<gradient>&, tool::slice<tool::value> items, bool,
                     style_value_context*) {
  int32_t used = 0;
  return parse_image_size(items.start, items.size(), layer.width, layer.height, used);
}

bool read_layer_repeat(image_layer& layer, tool::handle<gradient>&, tool::slice<tool::value> items, bool,
                       style_value_context*) {
  return repeat_code::parse(layer.repeat, items.start, items.size());
}

bool read_layer_attachment(image_layer& layer, tool::handle<gradient>&, tool::slice<tool::value> items, bool,
                           style_value_context*) {
  return items.size() == 1 && parse_image_attachment(layer.attachment, items[0]);
}

bool read_layer_clip(image_layer& layer, tool::handle<gradient>&, tool::slice<tool::value> items, bool,
                     style_value_context*) {
  return items.size() == 1 && read_box_kind(layer.clip, items[0]);
}

bool read_layer_origin(image_layer& layer, tool::handle<gradient>&, tool::slice<tool::value> items, bool,
                       style_value_context*) {
  return items.size() == 1 && read_box_kind(layer.origin, items[0]);
}

// The fields of one list go back to unset in a layer the list no longer
// reaches.
void clear_list_fields(background_layer_list::layer& l, int32_t list) {
  const image_layer unset;
  switch (list) {
    case background_layer_list::image_list:
      l.fields.image = image_ref();
      l.image_gradient = nullptr;
      break;
    case background_layer_list::position_list:
      l.fields.position_left = l.fields.position_top = l.fields.position_right = l.fields.position_bottom =
          length_spec();
      break;
    case background_layer_list::size_list: l.fields.width = l.fields.height = length_spec(); break;
    case background_layer_list::repeat_list: l.fields.repeat = unset.repeat; break;
    case background_layer_list::clip_list: l.fields.clip = unset.clip; break;
    case background_layer_list::origin_list: l.fields.origin = unset.origin; break;
    default: l.fields.attachment = unset.attachment; break;
  }
}

// A background list property: the first group goes into the box's own
// layer, the others into the layer list, whose length for this property
// becomes the number of groups. A group that does not read drops the whole
// declaration. A single value (the dialect's form) reads as it always did
// and shortens the list to one.
bool apply_layer_list(rect_style& b, int32_t list, const tool::value* values, int32_t count,
                      style_value_context* context, layer_reader read) {
  const tool::array<tool::slice<tool::value>> groups = value_groups(values, count);
  image_layer first = b.background;
  tool::handle<gradient> first_gradient = b.background_gradient;
  if (!read(first, first_gradient, groups[0], true, context)) return false;
  tool::handle<background_layer_list> next;
  if (groups.length() > 1 || (b.background_layers && b.background_layers->lengths[list] != 1)) {
    next = b.background_layers ? b.background_layers->copy() : new background_layer_list();
    if (next->layers.length() < groups.length() - 1) next->layers.size(groups.length() - 1);
    for (int32_t g = 0; g < next->layers.length(); ++g) {
      background_layer_list::layer& l = next->layers[g];
      clear_list_fields(l, list);
      if (g + 1 >= groups.length()) continue;
      if (!read(l.fields, l.image_gradient, groups[g + 1], false, context)) return false;
    }
    next->lengths[list] = groups.length();
    // Layers no list reaches any more go; a list of single values is none.
    int32_t longest = 1;
    for (int32_t length : next->lengths) longest = length > longest ? length : longest;
    next->layers.size(longest - 1);
    if (longest == 1) next = nullptr;
  } else {
    next = b.background_layers;
  }
  // In a list the first layer is a picture or a gradient, not both.
  if (groups.length() > 1 && list == background_layer_list::image_list && !first.image.is_empty())
    first_gradient = nullptr;
  b.background = first;
  b.background_gradient = first_gradient;
  b.background_layers = next;
  return true;
}

// The background list properties: id, list and reader of one group.
struct layer_list_row {
  int32_t id;
  background_layer_list::list_code list;
  layer_reader read;
};
constexpr layer_list_row layer_list_rows[] = {
    {55, background_layer_list::image_list, &read_layer_image},
    {56, background_layer_list::position_list, &read_layer_position},
    {61, background_layer_list::repeat_list, &read_layer_repeat},
    {53, background_layer_list::attachment_list, &read_layer_attachment},
    {67, background_layer_list::size_list, &read_layer_size},
    {70, background_layer_list::clip_list, &read_layer_clip},
    {246, background_layer_list::origin_list, &read_layer_origin},
};

// A list marker's image: a picture, or a gradient, which wins over a
// picture inherited beside it; a picture sets the "none" gradient so that
// an inherited gradient does not win over it.
bool read_list_image(para_style& p, const tool::value& v, style_value_context* context) {
  tool::handle<gradient> g;
  if (!is_none_value(v) && parse_gradient(g, v) && g->kind() != 0) {
    p.list_style_gradient = g;
    return true;
  }
  if (!parse_image_ref(p.list_style_image, v, context)) return false;
  p.list_style_gradient = null_gradient::shared();
  return true;
}

}  // namespace

bool parse_image_ref(image_ref& slot, const tool::value& v, style_value_context* context) {
  if (is_none_value(v)) {
    slot = image_ref();
    return true;
  }
  if (v.is_url()) return set_image_url(slot, v.to_narrow_text(), context);
  if (v.is_function_named("url")) {
    const tool::value& a = argument(v, 0);
    return argument_count(v) == 1 && a.is_string() && set_image_url(slot, a.to_narrow_text(), context);
  }
  // Path data and image-map(name[, cell]) name images of the document's
  // table.
  auto set_record = [&slot](image_rec* rec) {
    if (!rec) return false;
    slot.record = rec;
    slot.base = nullptr;
    return true;
  };
  if (v.is_string() && !value::path_text(v).is_empty()) {
    const tool::ustring path = value::path_text(v);
    return context && set_record(context->path_image_record(path.chars()));
  }
  if (v.is_function_named("image-map")) {
    const int32_t n = argument_count(v);
    if (n < 1 || n > 2 || !argument(v, 0).is_string() || (n == 2 && !argument(v, 1).is_string())) return false;
    const tool::ustring map = argument(v, 0).to_string();
    const tool::ustring cell = n == 2 ? argument(v, 1).to_string() : tool::ustring();
    return context && set_record(context->image_map_record(map.chars(), cell.chars()));
  }
  if (v.is_string()) {
    tool::string text = v.to_narrow_text();
    const int32_t n = text.length();
    if (n > 5 && text.chars().start[n - 1] == ')' && tool::chars(text.c_str(), 4).equals(tool::chars("url(")))
      return set_image_url(slot, tool::string(text.c_str() + 4, n - 5), context);
  }
  return false;
}

bool parse_position_component(length_spec& out, const tool::value& v) {
  length_spec l;
  if (v.is_length() || v.is_length_function() || v.is_number() || v.is_null()) {
    if (!l.parse_value(v, bare_number::dips)) return false;
    out = l;
    return true;
  }
  if (is_word(v, u"left") || is_word(v, u"top")) out = percent(0);
  else if (is_word(v, u"center")) out = percent(50);
  else if (is_word(v, u"right") || is_word(v, u"bottom")) out = percent(100);
  else return false;
  return true;
}

bool parse_position_pair(const tool::value& first, const tool::value& second, length_spec& horizontal,
                         length_spec& vertical) {
  const bool swap = is_word(first, u"top") || is_word(first, u"bottom") || is_word(second, u"left") ||
                    is_word(second, u"right");
  const tool::value& h = swap ? second : first;
  const tool::value& v = swap ? first : second;
  length_spec x, y;
  if (!parse_position_component(x, h) || !parse_position_component(y, v)) return false;
  horizontal = x;
  vertical = y;
  return true;
}

bool parse_image_position(image_layer& layer, const tool::value* values, int32_t count, int32_t& used) {
  used = 0;
  if (!values || count <= 0) return false;
  length_spec sides[4] = {auto_length(), auto_length(), auto_length(), auto_length()};  // left, top, right, bottom
  auto side_length = [&](int side, const tool::value& v) {
    return sides[side].parse_value(v, bare_number::number);
  };
  int32_t n = 0;
  if (count >= 4) {
    const int s0 = side_of(values[0]), s2 = side_of(values[2]);
    if (s0 >= 0 && value::is_length_like(values[1]) && s2 >= 0 && value::is_length_like(values[3])) {
      if (!side_length(s0, values[1]) || !side_length(s2, values[3])) return false;
    } else {
      // Components of top, right, bottom and left in that order.
      static const int order[4] = {1, 2, 3, 0};
      for (int k = 0; k < 4; ++k)
        if (!parse_position_component(sides[order[k]], values[k])) return false;
    }
    n = 4;
  } else if (count == 3) {
    const int s0 = side_of(values[0]), s1 = side_of(values[1]);
    if (s0 >= 0 && value::is_length_like(values[1])) {
      if (!side_length(s0, values[1]) || !parse_position_component(sides[is_vertical_side(s0) ? 0 : 1], values[2]))
        return false;
      n = 3;
    } else if (s1 >= 0 && value::is_length_like(values[2])) {
      if (!side_length(s1, values[2]) || !parse_position_component(sides[is_vertical_side(s1) ? 0 : 1], values[0]))
        return false;
      n = 3;
    }
  }
  if (n == 0 && count >= 2) {
    if (!parse_position_pair(values[0], values[1], sides[0], sides[1])) return false;
    n = 2;
  } else if (n == 0) {
    // One value: `top` and `bottom` give the vertical place, the other
    // value the horizontal one; the other axis is centred.
    const bool vertical = is_vertical_side(side_of(values[0]));
    if (!parse_position_component(sides[vertical ? 1 : 0], values[0])) return false;
    sides[vertical ? 0 : 1] = percent(50);
    n = 1;
  }
  layer.position_left = sides[0];
  layer.position_top = sides[1];
  layer.position_right = sides[2];
  layer.position_bottom = sides[3];
  used = n;
  return true;
}

bool parse_image_size(const tool::value* values, int32_t count, length_spec& width, length_spec& height,
                      int32_t& used) {
  used = 0;
  if (!values || count <= 0) return false;
  if (is_word(values[0], u"cover") || is_word(values[0], u"contain")) {
    const int32_t code = is_word(values[0], u"cover") ? LK_COVER : LK_CONTAIN;
    width = height = length_spec(LU_KEYWORD, code);
    used = 1;
    return true;
  }
  length_spec w;
  if (!w.parse_value(values[0], bare_number::dips)) return false;
  width = w;
  length_spec h;
  if (count > 1 && h.parse_value(values[1], bare_number::dips)) {
    height = h;
    used = 2;
  } else {
    height = auto_length();
    used = 1;
  }
  return true;
}

bool parse_image_attachment(int32_t& out, const tool::value& v) {
  const int which = value::which_of(v, "scroll", "fixed", "local");
  if (!which) return false;
  out = which - 1;
  return true;
}

bool parse_image_frame(int32_t& out, const tool::value& v) {
  switch (value::which_of(v, "first", "last", "current", "animate")) {
    case 1: out = 1; return true;
    case 2:
    case 3: out = -2; return true;
    case 4: out = 0; return true;
    default: break;
  }
  if (!v.is_int()) return false;
  out = v.get_int();
  return true;
}

void parse_background_shorthand(style& target, const tool::value* values, int32_t count,
                                style_value_context* context) {
  rect_style& b = target.box;
  parse_layer_shorthand(target, b.background, b.background_color, b.background_gradient, true, values, count, context);
}

void parse_foreground_shorthand(style& target, const tool::value* values, int32_t count,
                                style_value_context* context) {
  rect_style& b = target.box;
  parse_layer_shorthand(target, b.foreground, b.foreground_color, b.foreground_gradient, false, values, count, context);
}

void parse_list_style(style& target, const tool::value* values, int32_t count, style_value_context* context) {
  para_style& p = target.paragraph;
  // The shorthand sets all three parts: "inherit" takes each from the
  // parent (an empty image is inherited), and a part the values do not
  // name goes back to its initial value.
  p.list_style_image = image_ref();
  p.list_style_gradient = nullptr;
  if (count == 1 && is_inherit_value(values[0])) {
    p.list_style_type = p.list_style_position = style_inherit;
    return;
  }
  p.list_style_gradient = null_gradient::shared();
  p.list_style_type = p.list_style_position = style_unset;
  for (int32_t i = 0; i < count; ++i) {
    const tool::value& v = values[i];
    if (is_none_value(v)) p.list_style_type = 0;
    else if (read_list_image(p, v, context)) continue;
    else if (write_keyword(p.list_style_position, v, list_style_position_keywords())) continue;
    else (void)write_keyword(p.list_style_type, v, list_style_type_keywords());
  }
}

std::optional<bool> apply_background_property(style& target, int32_t id, const tool::value* values, int32_t count,
                                              style_value_context* context) {
  rect_style& b = target.box;
  const bool foreground = id >= 186 && id <= 200;
  image_layer& layer = foreground ? b.foreground : b.background;
  const tool::value& first = values[0];
  int32_t used = 0;
  length_spec w, h;
  for (const layer_list_row& row : layer_list_rows)
    if (row.id == id) {
      (void)apply_layer_list(b, row.list, values, count, context, row.read);
      return true;
    }
  switch (id) {
    case 52: parse_background_shorthand(target, values, count, context); return true;
    case 186: parse_foreground_shorthand(target, values, count, context); return true;
    case 104: parse_list_style(target, values, count, context); return true;
    case 105: (void)read_list_image(target.paragraph, first, context); return true;
    case 189: {
      // A gradient is an image too: it takes the layer's gradient and
      // leaves no picture under it.
      if (!is_none_value(first) && parse_gradient(b.foreground_gradient, first)) {
        layer.image = image_ref();
        return true;
      }
      (void)parse_image_ref(layer.image, first, context);
      return true;
    }
    case 190: (void)parse_image_position(layer, values, count, used); return true;
    case 57:
    case 191: (void)parse_position_component(layer.position_top, first); return true;
    case 58:
    case 192: (void)parse_position_component(layer.position_left, first); return true;
    case 59:
    case 193: (void)parse_position_component(layer.position_right, first); return true;
    case 60:
    case 194: (void)parse_position_component(layer.position_bottom, first); return true;
    case 195: (void)repeat_code::parse(layer.repeat, values, count); return true;
    case 187: (void)parse_image_attachment(layer.attachment, first); return true;
    case 71:
    case 200: (void)parse_image_frame(layer.image_frame, first); return true;
    case 196: (void)parse_image_size(values, count, layer.width, layer.height, used); return true;
    case 68:
    case 197:
      if (parse_image_size(values, count, w, h, used)) layer.width = w;
      return true;
    case 69:
    case 198: (void)layer.height.parse_value(first, bare_number::dips); return true;
    case 54: {
      color_value colors[4];
      int32_t read = 0;
      for (int32_t i = 0; i < count && i < 4; ++i)
        if (values[i].is_color() || values[i].is_null()) colors[read++] = color_value::from_value(values[i]);
      (void)parse_color_field(b.background_color, first);
      if (count == 4 && read == 4) corner_colors(b, colors);
      return true;
    }
    default: return std::nullopt;
  }
}

}  // namespace html
