// Reading one property of a computed record as a value, by id or by name.

#include "html/css/keyword_converters.h"
#include "html/css/style_objects.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/values/repeat_code.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

// A missing object gives a default value, the same answer as for an id that has no case in the
// switch below.
tool::value object_value(const style_object* o) { return o ? o->to_value() : tool::value(); }

tool::value image_value(const image_ref& r) { return r.url_value(); }

// Only the unset sentinel reads as a default value; any other count, zero included, comes out as
// an integer.
tool::value iteration_value(int32_t n) { return n == iterations_unset ? tool::value() : tool::value::from_int(n); }

// Empty text stands for "not set" here, so an empty string is never reported as such.
tool::value wide_value(const tool::ustring& s) { return s.is_empty() ? tool::value() : tool::value::from_string(s); }

// The member pointer lets the four transition ids share one null check: a record without a
// transition definition answers a default value for each of them.
tool::value transition_value(const transition_def* t, const tool::value transition_def::*field) {
  return t ? t->*field : tool::value();
}

}  // namespace

// Maps a property id to the field that stores it, in the character, paragraph or box part or
// directly on the record, and converts the field by its storage type. `out` is overwritten on
// every path and also returned, so callers can use the call as an expression. The ids are the ones
// `css_property_find` yields for names, so a new property needs its case under that same number.
tool::value& style::get_property_value(tool::value& out, int32_t id) const {
  const char_style& c = character;
  const para_style& p = paragraph;
  const rect_style& b = box;
  switch (id) {
    // Keyword fields hold codes, and the table passed here has to be the one the code was made
    // with. Appearance shows the pair: `style_prop_list::set_value` makes its code with
    // `appearance_keywords()`, and case 227 reads with the same table.
    case 0: out = read_keyword(c.direction, direction_keywords()); break;
    case 1: out = read_keyword(b.display, display_keywords()); break;
    case 2: out = read_keyword(b.visibility, visibility_keywords()); break;
    case 3: out = read_keyword(b.layer, layer_keywords()); break;
    case 4: out = read_keyword(b.clear, clear_keywords()); break;
    // Stored as a value already, so it is handed over without conversion; content, the dash array,
    // the flow tracks, the scroll manners, the counters and the quotes work the same way.
    case 5: out = b.float_value; break;
    // Colors and lengths convert themselves through their own `to_value`, so no unset test is made
    // here for them.
    case 6: out = c.color.to_value(); break;
    case 8: out = tool::value::from_string(c.font_family); break;
    case 9: out = c.font_size.to_value(); break;
    case 10: out = read_keyword(c.font_style, font_style_keywords()); break;
    case 12: out = read_keyword(c.font_variant_ligatures, font_variant_ligatures_keywords()); break;
    case 14: out = read_integer(c.font_weight); break;
    case 15: out = read_keyword(c.font_rendering_mode, font_rendering_mode_keywords()); break;
    case 16: out = c.letter_spacing.to_value(); break;
    case 17: out = c.line_height.to_value(); break;
    case 18: out = b.baseline_shift.to_value(); break;
    case 19: out = read_keyword(p.text_align, text_align_keywords()); break;
    case 21: out = read_keyword(c.text_decoration_style, text_decoration_style_keywords()); break;
    case 22: out = read_keyword(c.text_decoration_line, text_decoration_keywords()); break;
    case 23: out = c.text_decoration_color.to_value(); break;
    case 24: out = c.text_decoration_thickness.to_value(); break;
    case 25: out = p.text_indent.to_value(); break;
    case 26: out = read_keyword(b.text_overflow, text_overflow_keywords()); break;
    case 27: out = object_value(c.text_shadow.ptr()); break;
    case 28: out = read_keyword(c.text_transform, text_transform_keywords()); break;
    case 29: out = read_keyword(c.white_space, white_space_keywords()); break;
    case 31: out = read_keyword(c.word_wrap, overflow_wrap_keywords()); break;
    case 32: out = read_keyword(c.word_break, word_break_keywords()); break;
    case 33: out = read_integer(c.tab_size); break;
    case 34: out = c.text_selection_color.to_value(); break;
    case 35: out = c.text_selection_background_color.to_value(); break;
    case 36: out = c.text_selection_caret_color.to_value(); break;
    case 38: out = read_keyword(p.content_isolate, content_isolate_keywords()); break;
    case 39: out = b.min_height.to_value(); break;
    case 40: out = b.min_width.to_value(); break;
    case 41: out = b.max_height.to_value(); break;
    case 42: out = b.max_width.to_value(); break;
    case 43: out = b.height.to_value(); break;
    case 44: out = b.width.to_value(); break;
    case 46: out = read_keyword(b.box_sizing, box_sizing_keywords()); break;
    case 47: out = read_keyword(b.clip_box, clip_box_keywords()); break;
    // The box's own alignment and that of its content are separate fields but share one keyword
    // table, so a word added to the table becomes readable for both.
    case 48: out = read_keyword(b.vertical_align, vertical_align_keywords()); break;
    case 49: out = read_keyword(b.content_vertical_align, vertical_align_keywords()); break;
    // Two ids read one field, so a value that arrived under either of them is reported for both.
    case 50:
    case 51: out = read_keyword(b.horizontal_align, text_align_keywords()); break;
    // Cases 53 to 71 have a twin block for the foreground at 187 to 200, with the same fields in
    // the same order. A change to how an image layer is read usually belongs in both.
    case 53: out = read_keyword(b.background.attachment, image_attachment_keywords()); break;
    case 54: out = b.background_color.to_value(); break;
    case 55: out = image_value(b.background.image); break;
    case 57: out = b.background.position_top.to_value(); break;
    case 58: out = b.background.position_left.to_value(); break;
    case 59: out = b.background.position_right.to_value(); break;
    case 60: out = b.background.position_bottom.to_value(); break;
    // Repeat is not a plain keyword code, so it is decoded by `repeat_code` instead of a keyword
    // table.
    case 61: out = repeat_code::to_value(b.background.repeat); break;
    case 68: out = b.background.width.to_value(); break;
    case 69: out = b.background.height.to_value(); break;
    case 70: out = read_keyword(b.background.clip, clip_keywords()); break;
    case 71: out = read_integer(b.background.image_frame); break;
    // Each side takes three ids, for color, style and width, and the sides run bottom, left,
    // right, top. The arrays are indexed by the named side constants, so the id order and the
    // array order need not agree; avoid computing an index from the id here.
    case 75: out = b.border_color[side_bottom].to_value(); break;
    case 76: out = read_keyword(b.border_style[side_bottom], border_style_keywords()); break;
    case 77: out = b.border_width[side_bottom].to_value(); break;
    case 78: out = read_keyword(b.border_collapse, border_collapse_keywords()); break;
    case 81: out = b.border_color[side_left].to_value(); break;
    case 82: out = read_keyword(b.border_style[side_left], border_style_keywords()); break;
    case 83: out = b.border_width[side_left].to_value(); break;
    case 85: out = b.border_color[side_right].to_value(); break;
    case 86: out = read_keyword(b.border_style[side_right], border_style_keywords()); break;
    case 87: out = b.border_width[side_right].to_value(); break;
    case 90: out = b.border_color[side_top].to_value(); break;
    case 91: out = read_keyword(b.border_style[side_top], border_style_keywords()); break;
    case 92: out = b.border_width[side_top].to_value(); break;
    // Margins, and the paddings after them, follow the same bottom, left, right, top order as the
    // borders.
    case 95: out = b.margin[side_bottom].to_value(); break;
    case 96: out = b.margin[side_left].to_value(); break;
    case 97: out = b.margin[side_right].to_value(); break;
    case 98: out = b.margin[side_top].to_value(); break;
    case 100: out = b.padding[side_bottom].to_value(); break;
    case 101: out = b.padding[side_left].to_value(); break;
    case 102: out = b.padding[side_right].to_value(); break;
    case 103: out = b.padding[side_top].to_value(); break;
    case 105: out = image_value(p.list_style_image); break;
    case 106: out = read_keyword(p.list_style_position, list_style_position_keywords()); break;
    case 107: out = read_keyword(p.list_style_type, list_style_type_keywords()); break;
    case 108: out = p.list_marker_color.to_value(); break;
    case 109: out = p.list_marker_size.to_value(); break;
    // The marker's line style uses the border style words, as the outline style does.
    case 110: out = read_keyword(p.list_marker_style, border_style_keywords()); break;
    case 112: out = read_keyword(b.overflow_x, overflow_keywords()); break;
    case 113: out = read_keyword(b.overflow_y, overflow_keywords()); break;
    case 115: out = read_keyword(b.overscroll_behavior_x, overscroll_behavior_keywords()); break;
    case 116: out = read_keyword(b.overscroll_behavior_y, overscroll_behavior_keywords()); break;
    case 117: out = read_cursor(c.cursor.ptr()); break;
    case 118: out = b.outline_color.to_value(); break;
    case 119: out = b.outline_width.to_value(); break;
    case 120: out = read_keyword(b.outline_style, border_style_keywords()); break;
    case 121: out = b.outline_offset.to_value(); break;
    case 123: out = read_keyword(c.image_rendering, image_rendering_mode_keywords()); break;
    case 124: out = read_integer(b.z_index); break;
    case 125: out = read_keyword(b.position, position_keywords()); break;
    case 126: out = b.left.to_value(); break;
    case 127: out = b.right.to_value(); break;
    case 128: out = b.top.to_value(); break;
    case 129: out = b.bottom.to_value(); break;
    case 130: out = b.content; break;
    case 132: out = b.border_spacing_x.to_value(); break;
    case 133: out = b.border_spacing_y.to_value(); break;
    case 134: out = opacity_to_value(b.opacity); break;
    case 136: out = b.outline_shift_x.to_value(); break;
    case 137: out = b.outline_shift_y.to_value(); break;
    // A shape is reported as the source text it keeps, not as its built form; without a shape the
    // answer is a default value.
    case 138:
      out = b.shape ? tool::value::from_string(b.shape->source, 6) : tool::value();
      break;
    // The eight radii sit in one array, but the ids start in its middle: 144 to 149 read elements
    // 2 to 7 (146 - 142 = 4), and 150 and 151 read elements 0 and 1 (151 - 150 = 1). The two
    // offsets must stay different, or two ids would report the same radius or run past the eighth
    // element.
    case 144: case 145: case 146: case 147: case 148: case 149:
      out = b.border_radius[id - 142].to_value();
      break;
    case 150: case 151: out = b.border_radius[id - 150].to_value(); break;
    // The origin is kept in the box part while the transform itself is an object on the record, so
    // these two cases and the next read from different places.
    case 155: out = b.transform_origin_x.to_value(); break;
    case 156: out = b.transform_origin_y.to_value(); break;
    case 157: out = object_value(transform.ptr()); break;
    // The three page break fields are read as plain integers, without a keyword table.
    case 158: out = read_integer(b.page_break_before); break;
    case 159: out = read_integer(b.page_break_after); break;
    case 160: out = read_integer(b.page_break_inside); break;
    case 161: out = object_value(b.box_shadow.ptr()); break;
    case 162: out = c.fill.to_value(); break;
    case 163: out = opacity_to_value(c.fill_opacity); break;
    case 164: out = read_keyword(c.fill_rule, fill_rule_keywords()); break;
    // Ids 165 and 173 both read the stroke color, and 172 and 174 below both read the stroke
    // opacity.
    case 165:
    case 173: out = c.stroke.to_value(); break;
    case 166: out = c.stroke_width.to_value(); break;
    case 167: out = read_keyword(c.stroke_linecap, stroke_linecap_keywords()); break;
    case 168: out = read_keyword(c.stroke_linejoin, stroke_linejoin_keywords()); break;
    case 169: out = float_to_value(c.stroke_miterlimit); break;
    case 170: out = c.stroke_dasharray; break;
    case 171: out = c.stroke_dashoffset.to_value(); break;
    case 172:
    case 174: out = opacity_to_value(c.stroke_opacity); break;
    case 179:
      // The order of the tests matters. An unset flow wins even if a function object is present;
      // then a function is reported as itself, which a bare keyword could not express; only a flow
      // without one is read from the keyword table.
      if (b.flow == style_unset)
        out = tool::value();
      else if (b.flow_function)
        out = b.flow_function->to_value();
      else
        out = read_keyword(b.flow, flow_keywords());
      break;
    case 180: out = b.flow_rows; break;
    case 181: out = b.flow_columns; break;
    case 183: out = c.scroll_manner_x; break;
    case 184: out = c.scroll_manner_y; break;
    // The second argument sets the kind of string the value carries. Here it is plain text, while
    // other narrow fields below ask for a symbol, a URL or a selector, so a reader can tell them
    // apart.
    case 185: out = read_narrow(b.behavior, tool::value::string_plain); break;
    case 187: out = read_keyword(b.foreground.attachment, image_attachment_keywords()); break;
    case 188: out = b.foreground_color.to_value(); break;
    case 189: out = image_value(b.foreground.image); break;
    case 191: out = b.foreground.position_top.to_value(); break;
    case 192: out = b.foreground.position_left.to_value(); break;
    case 193: out = b.foreground.position_right.to_value(); break;
    case 194: out = b.foreground.position_bottom.to_value(); break;
    case 195: out = repeat_code::to_value(b.foreground.repeat); break;
    case 197: out = b.foreground.width.to_value(); break;
    case 198: out = b.foreground.height.to_value(); break;
    case 199: out = read_keyword(b.foreground.clip, clip_keywords()); break;
    case 200: out = read_integer(b.foreground.image_frame); break;
    case 201: out = read_cursor(b.foreground_image_cursor.ptr()); break;
    // Goes through `wide_value`, so a box without a role gives a default value and not an empty
    // string.
    case 203: out = wide_value(b.role); break;
    case 205: out = transition_value(transitions.ptr(), &transition_def::delay); break;
    case 206: out = transition_value(transitions.ptr(), &transition_def::duration); break;
    case 207: out = transition_value(transitions.ptr(), &transition_def::property); break;
    case 208: out = transition_value(transitions.ptr(), &transition_def::timing_function); break;
    // Both ids report the animation name, marked as a symbol and not as plain text.
    case 209:
    case 210: out = read_narrow(b.animation_name, tool::value::string_symbol); break;
    case 211: out = read_duration(b.animation_duration); break;
    case 212: out = read_duration(b.animation_delay); break;
    case 213: out = iteration_value(b.animation_iteration_count); break;
    case 214: out = read_keyword(b.animation_direction, animation_direction_keywords()); break;
    case 216: out = read_keyword(b.animation_fill_mode, animation_fill_mode_keywords()); break;
    case 217: out = read_keyword(b.animation_play_state, animation_play_state_keywords()); break;
    case 218:
      // The name decides: without it the answer is a default value whatever the source holds.
      // Otherwise the result is a pair, the name as plain text followed by the place it comes from
      // as a URL.
      if (b.prototype.is_empty()) {
        out = tool::value();
      } else {
        out = tool::value::make_array(2);
        out.set_element(0, read_narrow(b.prototype, tool::value::string_plain));
        out.set_element(1, tool::value::from_string(tool::ustring(b.prototype_source), tool::value::string_url));
      }
      break;
    // An aspect with no entries is reported as a default value, not as an empty collection.
    case 219: out = aspect.size() ? aspect.to_value() : tool::value(); break;
    case 222: out = read_narrow(p.vertical_scrollbar, tool::value::string_plain); break;
    case 223: out = read_narrow(p.horizontal_scrollbar, tool::value::string_plain); break;
    case 224:
      // A menu is given either by URL or by selector, and the URL takes precedence when both
      // fields are filled. The string kind tells the caller which of the two it received.
      if (!b.context_menu_url.is_empty())
        out = read_narrow(b.context_menu_url, tool::value::string_url);
      else
        out = read_narrow(b.context_menu_selector, tool::value::string_selector);
      break;
    case 225: out = read_narrow(p.style_set, tool::value::string_plain); break;
    case 227: out = read_keyword(p.appearance, appearance_keywords()); break;
    case 228: out = read_keyword(p.pointer_events, pointer_events_keywords()); break;
    case 229: out = b.hit_margin[side_left].to_value(); break;
    case 230: out = read_narrow(b.accept_drop, tool::value::string_selector); break;
    // Gradients are separate objects beside the layer's image, so a layer can answer for its
    // gradient here and for its image under another id.
    case 233: out = object_value(b.background_gradient.ptr()); break;
    case 234: out = object_value(b.foreground_gradient.ptr()); break;
    case 236:
      // Only the first number is tested for being unset; the second is taken to be valid whenever
      // the first is. The result is a pair of integers in that order.
      if (b.popup_point_first == style_unset) {
        out = tool::value();
      } else {
        out = tool::value::make_array(2);
        out.set_element(0, tool::value::from_int(b.popup_point_first));
        out.set_element(1, tool::value::from_int(b.popup_point_second));
      }
      break;
    case 239: out = read_keyword(b.popup_attachment, popup_attachment_keywords()); break;
    case 240: out = float_to_value(c.zoom); break;
    case 241: out = c.word_spacing.to_value(); break;
    case 242:
      // An empty first edge stands for the whole rectangle being unset. Otherwise all four edges
      // are returned in storage order, including any later one that is itself empty.
      if (b.clip_rect[0].is_empty()) {
        out = tool::value();
      } else {
        out = tool::value::make_array(4);
        for (int32_t i = 0; i < 4; ++i) out.set_element(i, b.clip_rect[i].to_value());
      }
      break;
    case 243: out = b.counter_reset; break;
    case 244: out = b.counter_increment; break;
    case 245: out = p.quotes; break;
    // The origin reuses the clip keyword table, since both properties name a box of the element.
    case 246: out = read_keyword(b.background.origin, clip_keywords()); break;
    default: out = tool::value(); break;  // shorthands, ids without a field, out of range
  }
  return out;
}

// Clears `out` first, so an empty name returns a default value and nothing of the caller's earlier
// content is left. The size test also has to come before `name[0]` is read.
tool::value& style::get_property_value_by_name(tool::value& out, tool::chars name) const {
  out = tool::value();
  if (name.size() == 0) return out;
  // A leading dash sends the name to the record's attribute assignments and never to the property
  // table: "-x" is looked up there, "color" goes on to `css_property_find`. Variables set by
  // `apply_variables` are kept in another map and are not searched here.
  if (name[0] == '-') {
    // The key is built with `attribute_id_str`, as `style_prop_list::apply` does when it stores
    // the assignments; a different conversion on either side would make the lookups miss. The text
    // is copied with its explicit length because a character range need not end in a zero.
    int32_t id = attribute_id_str(tool::string(name.start, name.size()));
    (void)attribute_assignments.try_get(id, out);
    return out;
  }
  // If the id found for the name has no case in the switch, its default branch supplies the
  // answer, so no separate check is made here.
  return get_property_value(out, css_property_find(name));
}

}  // namespace html
