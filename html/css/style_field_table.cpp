/*
 * Maps a property id to the record field that holds it and to the style parts that a declaration
 * of it writes. The fields array is indexed by id, so inserting or removing a row shifts the ids
 * after it. style_field_of reads a row directly, while style_parts_of reads a second table that
 * parts_from_field derives from the field names once, on the first call. Renaming a field here can
 * therefore change its part as well as the text that diagnostics show. Ids may share a field, as
 * 50 and 51 do with box.horizontal_align, but each still has its own row.
 */
#include "html/css/style_field_table.h"

#include <array>

#include "html/dom/style.h"
#include "tool/slice.h"

namespace html {

namespace {

// By property id: the record field that holds it and the field's kind;
// empty for shorthands and ids without a field.
const style_field_info fields[] = {
    {"character.direction", "keyword"},  // 0
    {"box.display", "keyword"},  // 1
    {"box.visibility", "keyword"},  // 2
    {"box.layer", "keyword"},  // 3
    {"box.clear", "keyword"},  // 4
    {"box.float_value", "variant"},  // 5
    {"character.color", "color"},  // 6
    {"", ""},  // 7
    {"character.font_family", "font_family"},  // 8
    {"character.font_size", "length"},  // 9
    {"character.font_style", "keyword"},  // 10
    {"", ""},  // 11
    {"character.font_variant_ligatures", "flags"},  // 12
    {"character.font_variant_caps", "keyword"},  // 13
    {"character.font_weight", "keyword"},  // 14
    {"character.font_rendering_mode", "keyword"},  // 15
    {"character.letter_spacing", "length"},  // 16
    {"character.line_height", "length"},  // 17
    {"box.baseline_shift", "length"},  // 18
    {"paragraph.text_align", "keyword"},  // 19
    {"", ""},  // 20
    {"character.text_decoration_style", "keyword"},  // 21
    {"character.text_decoration_line", "flags"},  // 22
    {"character.text_decoration_color", "color"},  // 23
    {"character.text_decoration_thickness", "length"},  // 24
    {"paragraph.text_indent", "length"},  // 25
    {"box.text_overflow", "keyword"},  // 26
    {"character.text_shadow", "shadow"},  // 27
    {"character.text_transform", "keyword"},  // 28
    {"character.white_space", "keyword"},  // 29
    {"", ""},  // 30
    {"character.word_wrap", "keyword"},  // 31
    {"character.word_break", "keyword"},  // 32
    {"character.tab_size", "keyword"},  // 33
    {"character.text_selection_color", "color"},  // 34
    {"character.text_selection_background_color", "color"},  // 35
    {"character.text_selection_caret_color", "color"},  // 36
    {"", ""},  // 37
    {"paragraph.content_isolate", "keyword"},  // 38
    {"box.min_height", "length"},  // 39
    {"box.min_width", "length"},  // 40
    {"box.max_height", "length"},  // 41
    {"box.max_width", "length"},  // 42
    {"box.height", "length"},  // 43
    {"box.width", "length"},  // 44
    {"", ""},  // 45
    {"box.box_sizing", "keyword"},  // 46
    {"box.clip_box", "keyword"},  // 47
    {"box.vertical_align", "keyword"},  // 48
    {"box.content_vertical_align", "keyword"},  // 49
    {"box.horizontal_align", "keyword"},  // 50
    {"box.horizontal_align", "keyword"},  // 51
    {"", ""},  // 52
    {"box.background.attachment", "keyword"},  // 53
    {"box.background_color", "color"},  // 54
    {"box.background.image", "image"},  // 55
    {"", ""},  // 56
    {"box.background.position_top", "length"},  // 57
    {"box.background.position_left", "length"},  // 58
    {"box.background.position_right", "length"},  // 59
    {"box.background.position_bottom", "length"},  // 60
    {"box.background.repeat", "repeat"},  // 61
    {"", ""},  // 62
    {"", ""},  // 63
    {"", ""},  // 64
    {"", ""},  // 65
    {"", ""},  // 66
    {"", ""},  // 67
    {"box.background.width", "length"},  // 68
    {"box.background.height", "length"},  // 69
    {"box.background.clip", "keyword"},  // 70
    {"box.background.image_frame", "keyword"},  // 71
    {"", ""},  // 72
    {"", ""},  // 73
    {"", ""},  // 74
    {"box.border_color[3]", "color"},  // 75
    {"box.border_style[3]", "keyword"},  // 76
    {"box.border_width[3]", "length"},  // 77
    {"box.border_collapse", "keyword"},  // 78
    {"", ""},  // 79
    {"", ""},  // 80
    {"box.border_color[0]", "color"},  // 81
    {"box.border_style[0]", "keyword"},  // 82
    {"box.border_width[0]", "length"},  // 83
    {"", ""},  // 84
    {"box.border_color[2]", "color"},  // 85
    {"box.border_style[2]", "keyword"},  // 86
    {"box.border_width[2]", "length"},  // 87
    {"", ""},  // 88
    {"", ""},  // 89
    {"box.border_color[1]", "color"},  // 90
    {"box.border_style[1]", "keyword"},  // 91
    {"box.border_width[1]", "length"},  // 92
    {"", ""},  // 93
    {"", ""},  // 94
    {"box.margin[3]", "length"},  // 95
    {"box.margin[0]", "length"},  // 96
    {"box.margin[2]", "length"},  // 97
    {"box.margin[1]", "length"},  // 98
    {"", ""},  // 99
    {"box.padding[3]", "length"},  // 100
    {"box.padding[0]", "length"},  // 101
    {"box.padding[2]", "length"},  // 102
    {"box.padding[1]", "length"},  // 103
    {"", ""},  // 104
    {"paragraph.list_style_image", "image"},  // 105
    {"paragraph.list_style_position", "keyword"},  // 106
    {"paragraph.list_style_type", "keyword"},  // 107
    {"paragraph.list_marker_color", "color"},  // 108
    {"paragraph.list_marker_size", "length"},  // 109
    {"paragraph.list_marker_style", "keyword"},  // 110
    {"", ""},  // 111
    {"box.overflow_x", "keyword"},  // 112
    {"box.overflow_y", "keyword"},  // 113
    {"", ""},  // 114
    {"box.overscroll_behavior_x", "keyword"},  // 115
    {"box.overscroll_behavior_y", "keyword"},  // 116
    {"character.cursor", "cursor"},  // 117
    {"box.outline_color", "color"},  // 118
    {"box.outline_width", "length"},  // 119
    {"box.outline_style", "keyword"},  // 120
    {"box.outline_offset", "length"},  // 121
    {"", ""},  // 122
    {"character.image_rendering", "keyword"},  // 123
    {"box.z_index", "keyword"},  // 124
    {"box.position", "keyword"},  // 125
    {"box.left", "length"},  // 126
    {"box.right", "length"},  // 127
    {"box.top", "length"},  // 128
    {"box.bottom", "length"},  // 129
    {"box.content", "variant"},  // 130
    {"", ""},  // 131
    {"box.border_spacing_x", "length"},  // 132
    {"box.border_spacing_y", "length"},  // 133
    {"box.opacity", "opacity"},  // 134
    {"", ""},  // 135
    {"box.outline_shift_x", "length"},  // 136
    {"box.outline_shift_y", "length"},  // 137
    {"box.shape", "shape"},  // 138
    {"", ""},  // 139
    {"", ""},  // 140
    {"", ""},  // 141
    {"", ""},  // 142
    {"", ""},  // 143
    {"box.border_radius[2]", "length"},  // 144
    {"box.border_radius[3]", "length"},  // 145
    {"box.border_radius[4]", "length"},  // 146
    {"box.border_radius[5]", "length"},  // 147
    {"box.border_radius[6]", "length"},  // 148
    {"box.border_radius[7]", "length"},  // 149
    {"box.border_radius[0]", "length"},  // 150
    {"box.border_radius[1]", "length"},  // 151
    {"box.filter", "object"},  // 152
    {"box.backdrop_filter", "object"},  // 153
    {"", ""},  // 154
    {"box.transform_origin_x", "length"},  // 155
    {"box.transform_origin_y", "length"},  // 156
    {"transform", "tail"},  // 157
    {"box.page_break_before", "keyword"},  // 158
    {"box.page_break_after", "keyword"},  // 159
    {"box.page_break_inside", "keyword"},  // 160
    {"box.box_shadow", "shadow"},  // 161
    {"character.fill", "color"},  // 162
    {"character.fill_opacity", "opacity"},  // 163
    {"character.fill_rule", "keyword"},  // 164
    {"character.stroke", "color"},  // 165
    {"character.stroke_width", "length"},  // 166
    {"character.stroke_linecap", "keyword"},  // 167
    {"character.stroke_linejoin", "keyword"},  // 168
    {"character.stroke_miterlimit", "number"},  // 169
    {"character.stroke_dasharray", "variant"},  // 170
    {"character.stroke_dashoffset", "length"},  // 171
    {"character.stroke_opacity", "opacity"},  // 172
    {"character.stroke", "color"},  // 173
    {"character.stroke_opacity", "opacity"},  // 174
    {"", ""},  // 175
    {"", ""},  // 176
    {"", ""},  // 177
    {"", ""},  // 178
    {"box.flow", "keyword"},  // 179
    {"box.flow_rows", "variant"},  // 180
    {"box.flow_columns", "variant"},  // 181
    {"", ""},  // 182
    {"character.scroll_manner_x", "variant"},  // 183
    {"character.scroll_manner_y", "variant"},  // 184
    {"box.behavior", "narrow_string"},  // 185
    {"", ""},  // 186
    {"box.foreground.attachment", "keyword"},  // 187
    {"box.foreground_color", "color"},  // 188
    {"box.foreground.image", "image"},  // 189
    {"", ""},  // 190
    {"box.foreground.position_top", "length"},  // 191
    {"box.foreground.position_left", "length"},  // 192
    {"box.foreground.position_right", "length"},  // 193
    {"box.foreground.position_bottom", "length"},  // 194
    {"box.foreground.repeat", "repeat"},  // 195
    {"", ""},  // 196
    {"box.foreground.width", "length"},  // 197
    {"box.foreground.height", "length"},  // 198
    {"box.foreground.clip", "keyword"},  // 199
    {"box.foreground.image_frame", "keyword"},  // 200
    {"box.foreground_image_cursor", "cursor"},  // 201
    {"", ""},  // 202
    {"box.role", "wide_string"},  // 203
    {"", ""},  // 204
    {"transitions", "tail"},  // 205
    {"transitions", "tail"},  // 206
    {"transitions", "tail"},  // 207
    {"transitions", "tail"},  // 208
    {"box.animation_name", "narrow_string"},  // 209
    {"box.animation_name", "narrow_string"},  // 210
    {"box.animation_duration", "duration"},  // 211
    {"box.animation_delay", "duration"},  // 212
    {"box.animation_iteration_count", "iterations"},  // 213
    {"box.animation_direction", "keyword"},  // 214
    {"box.animation_timing_function", "easing"},  // 215
    {"box.animation_fill_mode", "keyword"},  // 216
    {"box.animation_play_state", "keyword"},  // 217
    {"box.prototype", "narrow_string"},  // 218
    {"aspect", "tail"},  // 219
    {"box.background.transformation", "filter"},  // 220
    {"box.foreground.transformation", "filter"},  // 221
    {"paragraph.vertical_scrollbar", "narrow_string"},  // 222
    {"paragraph.horizontal_scrollbar", "narrow_string"},  // 223
    {"box.context_menu_url", "narrow_string"},  // 224
    {"paragraph.style_set", "narrow_string"},  // 225
    {"paragraph.style_set_base", "narrow_string"},  // 226
    {"paragraph.appearance", "keyword"},  // 227
    {"paragraph.pointer_events", "keyword"},  // 228
    {"box.hit_margin[0]", "length"},  // 229
    {"box.accept_drop", "narrow_string"},  // 230
    {"box.draggable", "keyword"},  // 231
    {"box.drop", "keyword"},  // 232
    {"box.background_gradient", "object"},  // 233
    {"box.foreground_gradient", "object"},  // 234
    {"character.mapping", "mapping"},  // 235
    {"box.popup_point_first", "keyword"},  // 236
    {"", ""},  // 237
    {"", ""},  // 238
    {"box.popup_attachment", "keyword"},  // 239
    {"character.zoom", "number"},  // 240
    {"character.word_spacing", "length"},  // 241
    {"box.clip_rect", "length"},  // 242
    {"box.counter_reset", "variant"},  // 243
    {"box.counter_increment", "variant"},  // 244
    {"paragraph.quotes", "variant"},  // 245
    {"box.background.origin", "keyword"},  // 246
    {"", ""},  // 247
    {"box.border_image", "object"},  // 248
    {"box.border_image", "object"},  // 249
    {"box.border_image", "object"},  // 250
    {"box.border_image", "object"},  // 251
    {"box.border_image", "object"},  // 252
};

}  // namespace

// Takes any id: one outside the table gets a pair of empty strings, the same answer as a
// shorthand's row, so callers can't tell the two apart. The pointers refer to string literals and
// stay valid for the whole run.
style_field_info style_field_of(int32_t id) {
  // The cast turns a negative id into a huge unsigned number, so one comparison covers both ends.
  // With 253 rows, 252 passes, while 253 and -1 (4294967295) are turned away.
  if (uint32_t(id) >= sizeof(fields) / sizeof(fields[0])) return {"", ""};
  return fields[id];
}

namespace {

// Derives the part from the text of the field name, with the switch on ids as a fallback for empty
// names. It indexes fields without a check, so id must be in range; style_parts_of calls it only
// with 0 to count - 1.
uint32_t parts_from_field(int32_t id) {
  // An empty field name matches no prefix and none of the whole names below, which is how
  // shorthands reach the switch.
  const tool::chars field = tool::chars::from_cstr(fields[id].field);
  // Prefixes are passed with their dot, so a match means a member of that part and not just a name
  // with the same first letters.
  auto starts = [&](const char* prefix) { return field.starts_with(tool::chars::from_cstr(prefix)); };
  // Each test returns at once, so a named field gets exactly one part; id 6, character.color,
  // stops at this line. Only the switch below can combine two flags.
  if (starts("character.")) return part_character;
  if (starts("paragraph.")) return part_paragraph;
  // These four whole-name tests must come before the "box." prefix test, which would match them
  // too and answer part_box. For id 134, box.opacity, the result is part_box_background; box.width
  // fails all four and moves on.
  if (field == tool::chars("box.background_color") || field == tool::chars("box.background_gradient") ||
      field == tool::chars("box.layer") || field == tool::chars("box.opacity"))
    return part_box_background;
  // aspect (id 219) carries no "box." prefix, so it needs its own test to be placed by name and
  // not by the switch.
  if (starts("box.") || field == tool::chars("aspect")) return part_box;
  // transform and transitions have no dot prefix either, so their full text is compared. Ids 205
  // to 208 all name transitions and so share one part.
  if (field == tool::chars("transform")) return part_transform;
  if (field == tool::chars("transitions")) return part_transitions;
  // Shorthands and ids without a field: the parts their longhands write.
  switch (id) {
    // Only empty names get this far, so these ids have to be kept in step with the table by hand:
    // a new shorthand that is not listed is treated as box.
    case 7: case 11: case 20: case 30: case 37: case 182:  // font, font-variant, text-decoration, ...
      return part_character;
    case 104:  // list-style
      return part_paragraph;
    // The one answer with two flags, because the longhands write both parts: box.background_color
    // belongs to part_box_background, box.background.image to part_box.
    case 52:  // background
      return part_box | part_box_background;
    // Row 204 is empty while the four rows after it name transitions; both routes must give the
    // same flag.
    case 204:  // transition
      return part_transitions;
    // Catches the other empty rows, whatever they stand for: id 79, for example, gets part_box. An
    // answer of 0 comes only from style_parts_of, for ids beyond the table.
    default:
      return part_box;
  }
}

}  // namespace

// Hands out precomputed flags, so after the first call a lookup costs one bounds test and one
// array read, with no string comparison.
uint32_t style_parts_of(int32_t id) {
  // A compile-time constant, as it sizes the std::array; it follows the number of rows by itself
  // when fields grows.
  constexpr int32_t count = int32_t(sizeof(fields) / sizeof(fields[0]));
  // The lambda runs once, on the first call, and the language guards that initialisation against
  // concurrent first calls. Later calls see a finished constant table.
  static const auto table = [] {
    // One byte per id, so each part flag has to fit in eight bits. A flag of 0x100 would be cut to
    // 0 by the explicit cast below, with no warning.
    std::array<uint8_t, count> t{};
    for (int32_t i = 0; i < count; ++i) t[size_t(i)] = uint8_t(parts_from_field(i));
    return t;
  }();
  // Same unsigned test as in style_field_of: -1 and 253 both give 0, meaning that no part is
  // written.
  return uint32_t(id) < uint32_t(count) ? table[size_t(id)] : 0;
}

}  // namespace html
