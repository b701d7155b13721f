#pragma once
// The computed-style record: one fixed slot per CSS property, split into
// the inherited character and paragraph parts, the box part and a tail of
// the record's own. The document model reads the fields and the inline
// style queries below; the record's operations (construction, copying,
// comparison, merging, inheritance, reading by id) and the shared null
// record live in html/css.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "gool/cursor.h"
#include "gool/image_filter.h"
#include "html/dom/id_value_list.h"
#include "html/values/color_value.h"
#include "html/values/easing.h"
#include "html/values/filter_list.h"
#include "html/values/gradient.h"
#include "html/values/handler_list.h"
#include "html/values/length_spec.h"
#include "html/values/shadow_def.h"
#include "html/values/style_object.h"
#include "html/values/transform_functions.h"
#include "html/values/value_conversions.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/truth.h"
#include "tool/value.h"

namespace gool {
class image;
}  // namespace gool

namespace html {

class element;
class mark_set;
class style;
class style_value_context;
class view;
class transition_def;
class animated_effect;
class style_bag;

// Property ids run from 0 (direction) to 252 (border-image-repeat).
inline constexpr int32_t last_css_property_id = 252;

// Markers of the 32-bit fields: nothing declared, and "inherit".
inline constexpr int32_t style_unset = int32_t(0x80000000);
inline constexpr int32_t style_inherit = int32_t(0x80000001);
// Opacity fields: opacity_unset (-1), opacity_inherit (-2), else 0
// (transparent) to 255.
// Durations in milliseconds: -1 unset, -2 inherit.
inline constexpr int32_t duration_unset = -1;
inline constexpr int32_t duration_inherit = -2;
// Iteration counts: 0 unset, -2 inherit, -3 infinite.
inline constexpr int32_t iterations_unset = 0;
inline constexpr int32_t iterations_inherit = -2;
inline constexpr int32_t iterations_infinite = -3;
// Number fields hold +infinity while unset.
inline constexpr float number_unset = std::numeric_limits<float>::infinity();

// Unset and inherit read as 0.
constexpr int32_t effective(int32_t v) { return v == style_unset || v == style_inherit ? 0 : v; }
constexpr bool is_set(int32_t v) { return v != style_unset; }
constexpr int32_t effective_opacity(int32_t v) { return v == opacity_unset || v == opacity_inherit ? 255 : v; }
constexpr int32_t effective_duration(int32_t v) { return v == duration_unset || v == duration_inherit ? 0 : v; }
constexpr int32_t effective_iterations(int32_t v) {
  return v == iterations_unset || v == iterations_inherit ? 1 : v;
}
inline float effective_number(float v) { return std::isinf(v) && v > 0 ? 0.0f : v; }

// Length holding the inherit keyword.
inline length_spec inherit_length() { return length_spec(LU_KEYWORD, LK_INHERIT); }
inline bool is_inherit_length(const length_spec& l) { return l.unit == LU_KEYWORD && l.value == LK_INHERIT; }

// The border shape; keeps the text it was built from.
class border_shape : public style_object {
 public:
  tool::ustring source;

 protected:
  ~border_shape() override = default;
};
// The template of a flow given in function form.
class flow_template : public style_object {
 protected:
  ~flow_template() override = default;
};

// A document's image record: the image once it arrived, keyed by its URL.
// FIXME: the document's image table fills and loads these.
class image_rec : public tool::resource {
 public:
  uint8_t state = 255;  // 255 nothing requested yet; 1 loaded or requested
  tool::handle<gool::image> image;
  tool::string url;

  // The process-wide record that references pointing nowhere hold.
  static image_rec* empty();

 protected:
  ~image_rec() override;
};

// An image used by a style: the record and, for a URL with a fragment, the
// record of the whole image the fragment names a part of.
struct image_ref {
  tool::handle<image_rec> record;
  tool::handle<image_rec> base;

  bool is_empty() const { return !record || record.ptr() == image_rec::empty(); }
  // Points to the shared empty record and drops the base.
  void set_empty();
  // The URL as a string value with units 3 (url); undefined without one.
  tool::value url_value() const;
  // Makes the image present now: a record never requested is marked
  // requested and loaded through the host's data loader. True when the
  // image is there; a failed load leaves the record requested and empty.
  bool load(view* v, element* requester) const;
  bool operator==(const image_ref& o) const { return record == o.record && base == o.base; }
};
using image_reference = image_ref;

// The easing curve of an animation or transition, copied by value.
using easing_curve = ease::easing;

// Inherited character properties. Comments give the property ids.
struct char_style {
  tool::ustring font_family;            // 8; the text "inherit" marks inherit
  length_spec font_size;                // 9
  int32_t font_style = style_unset;     // 10
  int32_t font_rendering_mode = style_unset;  // 15
  int32_t font_weight = style_unset;    // 14
  color_value color;                    // 6
  int32_t font_variant_ligatures = style_unset;  // 12; flags, "none" is 255
  int32_t font_variant_caps = style_unset;       // 13
  length_spec line_height;              // 17
  length_spec letter_spacing;           // 16
  int32_t white_space = style_unset;    // 29
  int32_t word_wrap = style_unset;      // 31
  int32_t word_break = style_unset;     // 32
  tool::handle<gool::cursor> cursor;    // 117
  int32_t direction = style_unset;      // 0
  color_value text_selection_color;     // 34
  color_value text_selection_background_color;  // 35
  color_value text_selection_caret_color;       // 36
  int32_t text_transform = style_unset;         // 28
  int32_t text_decoration_line = style_unset;   // 22; flags
  int32_t text_decoration_style = style_unset;  // 21
  color_value text_decoration_color;            // 23
  length_spec text_decoration_thickness;        // 24
  tool::handle<shadow_def> text_shadow;         // 27
  int32_t tab_size = style_unset;               // 33
  // 235: ten 3-bit fields (margin 0-2, padding 3-5, border 6-8, ...,
  // alignment 27-29), each 0 unset, 1 inherit, 2 none, 3 left-to-right,
  // 4 top-to-right; 0 as a whole is unset.
  uint32_t mapping = 0;
  color_value fill;                     // 162
  tool::string fill_reference;
  int32_t fill_opacity = opacity_unset;  // 163
  int32_t fill_rule = style_unset;       // 164
  color_value stroke;                    // 165 and stop-color 173
  tool::string stroke_reference;
  length_spec stroke_width;              // 166
  int32_t stroke_linecap = style_unset;  // 167
  int32_t stroke_linejoin = style_unset; // 168
  float stroke_miterlimit = number_unset;  // 169
  tool::value stroke_dasharray;          // 170
  length_spec stroke_dashoffset;         // 171
  int32_t stroke_opacity = opacity_unset;  // 172 and stop-opacity 174
  int32_t image_rendering = style_unset;   // 123
  float zoom = number_unset;               // 240
  tool::value scroll_manner_x;             // 183
  tool::value scroll_manner_y;             // 184
  length_spec word_spacing;                // 241; "normal" is 0

  enum { mapping_alignment_shift = 27 };

  // white-space normal (0), pre-wrap (3), pre-line (4), unset or inherit.
  bool wraps_lines() const { return effective(white_space) == 0 || white_space == 3 || white_space == 4; }
  // white-space normal, nowrap (1), pre-line or unset: runs of spaces and
  // tabs fold into one.
  bool collapses_white_space() const {
    return white_space == style_unset || white_space == 0 || white_space == 1 || white_space == 4;
  }
  // pre-line: spaces fold but line breaks stay.
  bool keeps_line_breaks_only() const { return white_space == 4; }
  bool metrics_differ(const char_style& previous) const;
};

// Inherited paragraph properties.
struct para_style {
  int32_t text_align = style_unset;           // 19
  length_spec text_indent;                    // 25
  image_ref list_style_image;                 // 105
  tool::handle<gradient> list_style_gradient; // 105, a gradient given as the image
  int32_t list_style_position = style_unset;  // 106
  int32_t list_style_type = style_unset;      // 107
  color_value list_marker_color;              // 108
  length_spec list_marker_size;               // 109
  int32_t list_marker_style = style_unset;    // 110
  tool::string style_set;                     // 225
  tool::string style_set_base;                // 226
  int32_t appearance = style_unset;           // 227
  int32_t pointer_events = style_unset;       // 228
  tool::string vertical_scrollbar;            // 222
  tool::string horizontal_scrollbar;          // 223
  int32_t content_isolate = style_unset;      // 38
  // The quote pairs: an array of strings, open and close by turns; null
  // with units none for "none"; undefined while unset.
  tool::value quotes;                         // 245
  // How the element's style set holds its subtree: 1 isolated (the
  // document's rules do not reach the descendants), 0 not. No property
  // writes it: resolution copies it from the rules that named the set (a
  // "content-isolate" declaration) or from the parent.
  int32_t style_set_mode = style_unset;
};

// The background or the foreground of a box.
struct image_layer {
  image_ref image;
  int32_t repeat = style_unset;      // repeat mode in the low four bits, flags above
  int32_t attachment = style_unset;
  length_spec position_left, position_top, position_right, position_bottom;
  length_spec width, height;
  tool::handle<gool::image_filter> transformation;  // the first filter of the chain
  int32_t transformation_marker = 0;  // 1: given as "~", the handle stays as it was
  int32_t clip = style_unset;
  int32_t image_frame = style_unset;
  // The box the image is placed in (246), box kinds as `clip`; unset
  // places it in the clip box.
  int32_t origin = style_unset;
};

// The second and later layers of a background, as the comma-separated
// lists of background-image, -position, -size, -repeat and -attachment give
// them; the first layer is the record's own `background` with
// `background_gradient`. Each list keeps its own length: layer i takes
// value i modulo that length, value 0 being the first layer's own field.
// Counted and never changed once a record holds it: writers copy it first.
class background_layer_list : public style_object {
 public:
  enum list_code : int32_t {
    image_list,
    position_list,
    size_list,
    repeat_list,
    attachment_list,
    clip_list,
    origin_list,
    list_count
  };
  struct layer {
    image_layer fields;                     // what the lists reaching this layer set
    tool::handle<gradient> image_gradient;  // the layer's image when it is a gradient
  };
  tool::array<layer> layers;  // the second layer first
  int32_t lengths[list_count] = {1, 1, 1, 1, 1, 1, 1};

  // As many layers as background-image names.
  int32_t layer_count() const { return lengths[image_list]; }
  tool::handle<background_layer_list> copy() const;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;

 protected:
  ~background_layer_list() override = default;
};

// A picture or gradient cut into nine pieces and laid over the border
// area in place of the border styles (border-image, 247-252). Sides run
// top, right, bottom, left as the properties write them. Counted and never
// changed once a record holds it: writers copy it first.
class border_image_def : public style_object {
 public:
  // How the edge and middle pieces fill their areas.
  enum tiling : int32_t { tile_stretch = 0, tile_repeat = 1, tile_round = 2, tile_space = 3 };
  image_ref source;
  tool::handle<gradient> source_gradient;  // the source when it is a gradient
  // Numbers (pixels of the source, LU_NUMBER) or percentages of its size.
  length_spec slice[4];
  bool fill = false;  // the middle piece is drawn too
  // Lengths, percentages of the border box, numbers (times the border
  // width, LU_NUMBER) or auto (the slice's size).
  length_spec width[4];
  // Lengths or numbers (times the border width).
  length_spec outset[4];
  int32_t repeat[2] = {tile_stretch, tile_stretch};  // horizontal, vertical

  // The initial value of every part: no source, slice 100%, width 1,
  // outset 0, stretch.
  border_image_def();
  bool has_source() const;
  tool::handle<border_image_def> copy() const;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;

 protected:
  ~border_image_def() override = default;
};

// Sides are numbered 0 left, 1 top, 2 right, 3 bottom.
enum side : int32_t { side_left = 0, side_top = 1, side_right = 2, side_bottom = 3 };

// Keyword values the queries test.
enum : int32_t {
  display_none = 0,
  display_inline = 1,
  display_inline_block = 2,
  display_contents = 4,
  display_inline_table = 7,
  visibility_visible = 0,
  visibility_collapse = 2,
  visibility_none = 3,
  overflow_none = -1,
  overflow_visible = 0,
  overflow_hidden = 1,
  overflow_scroll = 2,
  overflow_auto = 3,
  overflow_hidden_scroll = 4,
  overflow_scroll_indicator = 5,
  position_static = 0,
  position_relative = 1,
  position_absolute = 2,
  border_style_none = 0,
  border_style_solid = 1,
  box_sizing_content = 0,
  box_sizing_padding = 1,
  box_sizing_border = 2,
  vertical_align_auto = 0,
  vertical_align_top = 1,
  vertical_align_middle = 2,
  vertical_align_bottom = 3,
  vertical_align_sub = 4,
  vertical_align_super = 5,
  vertical_align_baseline = 6,
  text_align_auto = 0,
  text_align_left = 1,
  text_align_center = 2,
  text_align_right = 3,
  text_align_justify = 4,
  text_align_start = 5,
  text_align_end = 6,
  direction_ltr = 0,
  direction_rtl = 1,
  repeat_repeat = 1,
  repeat_stretch = 4,
};

// The box's own properties (not inherited).
struct rect_style {
  color_value background_color;               // 54
  tool::handle<gradient> background_gradient; // 233
  tool::handle<background_layer_list> background_layers;  // the layers after the first, from comma lists
  image_layer background;
  image_layer foreground;
  color_value foreground_color;               // 188
  tool::handle<gradient> foreground_gradient; // 234
  length_spec border_width[4];                // 83, 92, 87, 77
  color_value border_color[4];                // 81, 90, 85, 75
  int32_t border_style[4] = {style_unset, style_unset, style_unset, style_unset};  // 82, 91, 86, 76
  // top-left x, y (150, 151), top-right (144, 145), bottom-right (146,
  // 147), bottom-left (148, 149).
  length_spec border_radius[8];
  tool::handle<border_shape> shape;           // 138
  tool::handle<border_image_def> border_image;  // 247-252; null while no part is declared
  length_spec padding[4];                     // 101, 103, 102, 100
  length_spec margin[4];                      // 96, 98, 97, 95
  length_spec hit_margin[4];                  // 229
  int32_t box_sizing = style_unset;           // 46
  int32_t clip_box = style_unset;             // 47
  color_value outline_color;                  // 118
  length_spec outline_width;                  // 119
  int32_t outline_style = style_unset;        // 120
  length_spec outline_offset;                 // 121
  length_spec outline_shift_x, outline_shift_y;  // 136, 137
  length_spec width, height;                  // 44, 43
  length_spec min_width, min_height;          // 40, 39
  length_spec max_width, max_height;          // 42, 41
  length_spec baseline_shift;                 // 18
  int32_t display = style_unset;              // 1
  int32_t visibility = style_unset;           // 2
  tool::value float_value;                    // 5
  int32_t clear = style_unset;                // 4
  int32_t vertical_align = style_unset;       // 48
  int32_t content_vertical_align = style_unset;  // 49
  int32_t horizontal_align = style_unset;     // 50 and content-horizontal-align 51
  tool::handle<flow_template> flow_function;  // 179, function form
  int32_t flow = style_unset;                 // 179, keyword
  tool::value flow_columns;                   // 181
  tool::value flow_rows;                      // 180
  int32_t overflow_x = style_unset;           // 112
  int32_t overflow_y = style_unset;           // 113
  int32_t overscroll_behavior_x = style_unset;  // 115
  int32_t overscroll_behavior_y = style_unset;  // 116
  tool::string behavior;                      // 185
  tool::string prototype;                     // 218
  tool::string prototype_source;
  tool::string context_menu_selector;         // 224
  tool::string context_menu_url;
  tool::ustring role;                         // 203
  int32_t text_overflow = style_unset;        // 26
  tool::handle<gool::cursor> foreground_image_cursor;  // 201
  int32_t position = style_unset;             // 125
  length_spec border_spacing_x, border_spacing_y;  // 132, 133
  int32_t border_collapse = style_unset;      // 78
  int32_t opacity = opacity_unset;            // 134
  int32_t page_break_before = style_unset;    // 158
  int32_t page_break_after = style_unset;     // 159
  int32_t page_break_inside = style_unset;    // 160
  length_spec left, top, right, bottom;       // 126, 128, 127, 129
  int32_t z_index = style_unset;              // 124
  tool::value content;                        // 130
  // counter-reset and counter-increment: an array of name, integer pairs
  // (name a string, then an int); null with units none for "none".
  tool::value counter_reset;                  // 243
  tool::value counter_increment;              // 244
  int32_t draggable = style_unset;            // 231
  tool::string accept_drop;                   // 230
  int32_t drop = style_unset;                 // 232
  length_spec transform_origin_x, transform_origin_y;  // 155, 156
  int32_t popup_point_second = style_unset;   // the only point when one is given
  int32_t popup_point_first = style_unset;    // 236
  int32_t popup_attachment = style_unset;     // 239
  tool::handle<shadow_def> box_shadow;        // 161
  tool::handle<filter_v::list_t> filter;           // 152
  tool::handle<filter_v::list_t> backdrop_filter;  // 153
  // The bag that declared the animation and holds its keyframes (210);
  // never compared or hashed.
  tool::weak_handle<style_bag> animation_keyframes;
  tool::string animation_name;                // 210
  int32_t animation_delay = duration_unset;   // 212
  int32_t animation_duration = duration_unset;  // 211
  int32_t animation_iteration_count = iterations_unset;  // 213
  easing_curve animation_timing_function;     // 215
  int32_t animation_fill_mode = style_unset;  // 216
  int32_t animation_direction = style_unset;  // 214
  int32_t animation_play_state = style_unset; // 217
  int32_t layer = style_unset;                // 3
  // clip: rect() of an absolutely positioned box, as top, right, bottom,
  // left offsets from its border box's top-left; an "auto" side is the
  // keyword auto; all four empty for clip: auto.
  length_spec clip_rect[4];                   // 242

  // Copies every set field of `source`; the background colour, gradient,
  // layer and the opacity only with `with_background`.
  void merge_from(const rect_style& source, bool with_background);
  bool box_metrics_differ(const rect_style& previous) const;

  // Style queries of layout and painting. "Effective" reads unset and
  // inherit as 0.
  static bool scrolls(int32_t overflow) {
    return overflow == overflow_scroll || overflow == overflow_auto || overflow == overflow_hidden_scroll ||
           overflow == overflow_scroll_indicator;
  }
  bool is_scrollable_x() const { return scrolls(overflow_x); }
  bool is_scrollable_y() const { return scrolls(overflow_y); }
  // The declared box-sizing (inherit passes through); unset gives
  // padding-box on a scrolling axis, else content-box.
  int32_t box_sizing_x() const {
    return box_sizing != style_unset ? box_sizing : (is_scrollable_x() ? box_sizing_padding : box_sizing_content);
  }
  int32_t box_sizing_y() const {
    return box_sizing != style_unset ? box_sizing : (is_scrollable_y() ? box_sizing_padding : box_sizing_content);
  }
  int32_t box_sizing_of_side(int32_t s) const { return (s & 1) ? box_sizing_y() : box_sizing_x(); }
  // Unset when both axes are; else the larger effective value, signed so
  // that none (-1) loses to visible (0).
  void overflow_max(int32_t& out) const {
    if (overflow_x == style_unset && overflow_y == style_unset) {
      out = style_unset;
      return;
    }
    int32_t x = effective(overflow_x), y = effective(overflow_y);
    out = x > y ? x : y;
  }
  bool has_overflow_clip() const { return effective(overflow_x) > 0 || effective(overflow_y) > 0; }
  // The z-index when set; 0 for a box that clips its overflow; else unset.
  int32_t effective_z_index() const {
    if (z_index != style_unset && z_index != style_inherit) return z_index;
    return has_overflow_clip() ? 0 : style_unset;
  }
  bool is_display_none() const {
    return display == display_none || display == style_unset || display == style_inherit ||
           visibility == visibility_none;
  }
  bool is_none_or_collapsed() const { return is_display_none() || visibility == visibility_collapse; }
  bool is_visible() const {
    return !is_display_none() &&
           (visibility == visibility_visible || visibility == style_unset || visibility == style_inherit);
  }
  // hidden-scroll hides its scrollbars.
  bool has_scrollbars() const {
    auto shows = [](int32_t o) {
      return o == overflow_scroll || o == overflow_auto || o == overflow_scroll_indicator;
    };
    return shows(overflow_x) || shows(overflow_y);
  }
  void outer_border_width(length_spec& out, int32_t s) const {
    int32_t bs = border_style[s];
    if (bs == style_unset || bs == border_style_none || box_sizing_of_side(s) >= box_sizing_border) {
      out = length_spec();
      return;
    }
    out = border_width[s].is_set() ? border_width[s] : length_spec(LU_KEYWORD, LK_MEDIUM);
  }
  // 0-3 the paddings outside the declared size; 4-7 margins; 8-11 hit
  // margins (left, top, right, bottom each).
  void outer_padding(length_spec& out, int32_t index) const {
    if (index < 4)
      out = box_sizing_of_side(index) > 0 ? length_spec() : padding[index];
    else if (index < 8)
      out = margin[index - 4];
    else
      out = hit_margin[index - 8];
  }
  bool has_border(int32_t s) const {
    int32_t bs = border_style[s];
    if (bs == style_unset || bs == border_style_none) return false;
    return border_width[s].is_empty() || border_width[s].value != 0;
  }
  bool border_shows_background(int32_t s) const {
    return has_border(s) && (border_color[s].is_transparent() || border_style[s] != border_style_solid);
  }
  bool has_corner_offsets() const {
    if (effective(position) <= position_relative) return false;
    auto given = [](const length_spec& l) { return l.is_set() && !l.is_auto(); };
    return (given(left) && given(top)) || (given(right) && given(bottom));
  }
  bool size_depends_on_content() const {
    auto content_keyword = [](const length_spec& l) {
      return l.is_keyword(LK_MIN_CONTENT) || l.is_keyword(LK_MAX_CONTENT);
    };
    return content_keyword(width) || content_keyword(min_width) || content_keyword(max_width) ||
           height.is_auto() || content_keyword(height) || content_keyword(min_height) || content_keyword(max_height);
  }
  bool clips_overflow() const {
    int32_t o;
    overflow_max(o);
    if (o == style_unset || o < overflow_hidden) return false;
    auto given = [](const length_spec& l) { return l.is_set() && !l.is_auto(); };
    if (effective(position) > position_relative && given(left) && given(top)) return true;
    return display != display_inline && !size_depends_on_content();
  }
  bool has_animation() const {
    return !animation_name.is_empty() && animation_duration != 0 && animation_duration != duration_unset &&
           animation_duration != duration_inherit;
  }
  // Sums of the flex shares (unit 4, negatives as 0) along an axis.
  int32_t horizontal_flex() const;
  int32_t vertical_flex() const;
};

// The interface that rules, declared-property lists, the runtime style map
// and computed records share: each can apply itself to a record.
class style_prop_bag : public tool::resource {
 public:
  // Applies to `target`: pass 0 the normal declarations, pass 1 the
  // important ones. `part_flags` matter to records only.
  virtual bool apply(style_value_context* ctx, style& target, uint32_t part_flags, int32_t pass) = 0;
  virtual void apply_variables(const style* source, style& target) = 0;
  // Applies a rule set aside for text runs when `marks` (the run's mark
  // names) has every name the rule needs. Only rules answer it; the other
  // bags answer false.
  virtual bool apply_rule(style_value_context* ctx, style& target, const mark_set& marks) {
    (void)ctx, (void)target, (void)marks;
    return false;
  }
  virtual bool style_set_name(tool::string& out) const { return (void)out, false; }
  virtual bool style_set_base_name(tool::string& out) const { return (void)out, false; }
  // Writes the declared appearance into `out` when there is one.
  virtual void appearance(int32_t& out) const { (void)out; }
  // Writes the declared content-isolate code into `out` when there is one.
  virtual void content_isolate(int32_t& out) const { (void)out; }
  virtual bool has_important() const { return false; }
  virtual bool is_prop_list() const { return false; }
  virtual bool is_prop_map() const { return false; }
  virtual bool is_style() const { return false; }
  virtual bool is_style_def() const { return false; }
  virtual void to_value(tool::value& out) const { out = tool::value(); }

 protected:
  ~style_prop_bag() override = default;
};

// Part flags of merging and of cascade-list entries.
enum style_part : uint32_t {
  part_character = 0x01,
  part_paragraph = 0x02,
  part_box_background = 0x04,  // the box with background colour, gradient, layer and opacity
  part_box = 0x08,             // the box without those four
  part_transitions = 0x20,
  part_transform = 0x40,
  part_all = 127,
};

// The computed style of one element. Elements hold it through style_ref;
// a pooled record is shared and never changed.
class style : public style_prop_bag {
 public:
  style();
  style(const style& other);
  style& operator=(const style& other);

  // The shared record that stands for "no style". Created by html/css;
  // null in a program that never makes a record.
  static style* null_style() { return null_instance; }
  bool is_null() const { return this == null_instance; }
  static void set_null_style(style* s) { null_instance = s; }

  // A fresh default record with the private flag set.
  static tool::handle<style> make_private();

  // Records come from a bounded cache of freed record blocks (html/css): a
  // pool purge frees a hundred records at once, and handing that memory
  // back to the system only to fault it in again costs more than the
  // records themselves.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  char_style character;
  para_style paragraph;
  rect_style box;

  // Tail of the record.
  tool::string text;  // copied and hashed, not compared
  uint8_t private_flag = 0;
  uint8_t animated_flag = 0;
  uint8_t merged_flag = 0;
  mutable uint32_t cached_hash = 0;
  // Taken anew by every edit of the record (note_edit, wherever the hash is
  // dropped) and by every new or assigned record, from one counter: a
  // record showing a stamp once seen still holds the fields then seen, and
  // a freed record's stamp never shows up at another.
  uint64_t edit_stamp = next_edit_stamp();
  static uint64_t next_edit_stamp();
  // Marks the record changed: its hash is computed again, its stamp renewed.
  void note_edit() {
    cached_hash = 0;
    edit_stamp = next_edit_stamp();
  }
  // What the measures of a plain box read of the record, side by side: the
  // first four numbers (unit, bounds' units, number) of its margins,
  // paddings, border widths and sizes, its border styles, box sizing,
  // overflow, display, position, flow and float. Records that differ only
  // elsewhere (a grid's cells by their insets) are told alike by comparing
  // a few lines instead of fields spread over the whole record. Taken when
  // a resolution makes the record; it holds while `measures_key_stamp` is
  // the record's edit stamp, so a copy, an assignment or an edit drops it.
  struct measure_key {
    static constexpr int32_t lengths = 18;
    int32_t heads[lengths][4];
    int32_t border_style[4];
    int32_t box_sizing, overflow_x, overflow_y, display, position, flow, float_code, reserved;
    const void* flow_function;
  };
  measure_key measures_key;
  uint64_t measures_key_stamp = 0;  // 0: no key
  bool has_measures_key() const { return measures_key_stamp == edit_stamp; }
  void take_measures_key();
  tool::handle<tool::resource> font_cache;  // the view's font for this record; never copied
  tool::handle<animated_effect> content_transition;
  tool::handle<transition_def> transitions;
  tool::handle<transforms> transform;  // 157
  handler_list_v aspect;               // 219
  id_value_list attribute_assignments;
  id_value_list css_variables;
  tool::handle<style> animated_copy;
  uint32_t pseudo_element_mask = 0;

  // Comparison, hashing and merging.
  bool equals(const style& other) const;
  bool differs(const style& other) const { return !equals(other); }
  uint32_t hash() const;
  void merge(const style* source, uint32_t part_flags);
  // Completes the record from the parent's final record: inherited parts
  // take what is unset or inherit, the box what holds the inherit marker.
  void inherit_from(pixels_view* view, const style& parent, const style* root = nullptr);

  // Reading a property as a value; undefined for ids without a read form.
  tool::value& get_property_value(tool::value& out, int32_t id) const;
  // "-" names read the attribute assignments; others go by property id.
  tool::value& get_property_value_by_name(tool::value& out, tool::chars name) const;

  // Change predicates (this is the new record).
  bool layout_model_differs(const style& previous) const;
  bool positioning_differs(const style& previous) const;
  bool metrics_differ(const style& previous) const;

  // Queries of layout and painting over the whole record.
  bool is_inline_block_like() const {
    return !box.is_display_none() && (box.display == display_inline_block || box.display == display_inline_table);
  }
  int32_t text_align_resolved() const { return resolve_alignment(paragraph.text_align, true); }
  int32_t content_halign() const { return resolve_alignment(box.horizontal_align, false); }
  int32_t content_valign(int32_t default_value) const {
    int32_t c = box.content_vertical_align;
    if (c == vertical_align_top || c == vertical_align_middle || c == vertical_align_bottom) return c;
    if (c == style_unset && box.display != display_inline && box.display != display_inline_block &&
        is_set(box.vertical_align) && box.vertical_align != style_inherit && box.vertical_align != vertical_align_auto)
      return box.vertical_align;
    return default_value;
  }
  int32_t vertical_align_or_baseline() const {
    int32_t v = box.vertical_align;
    return v != style_unset && v != style_inherit && v != vertical_align_auto ? v : vertical_align_baseline;
  }
  // The float table value (none 0, left 1, right 2), else 0.
  int32_t float_value() const;
  // Whether scrolling along an axis (0 horizontal, else vertical) may
  // animate: a scroll-manner(...) value's "animation" parameter (true when
  // missing); any other value allows it.
  bool scroll_animation_enabled(int32_t axis) const {
    const tool::value& manner = axis == 0 ? character.scroll_manner_x : character.scroll_manner_y;
    if (!manner.is_function()) return true;
    tool::value animation = manner.get_item(tool::chars("animation"));
    return animation.is_undefined() || tool::get_bool(animation, true);
  }
  bool is_background_opaque() const;
  // Loads the list-style, background and foreground images.
  void load_images(view* v, element* el) const;
  // The corner radii in pixels, x then y for top-left, top-right,
  // bottom-right and bottom-left, scaled down to fit the box; true when a
  // corner has both non-zero.
  bool border_radii(pixels_view* view, int32_t box_width, int32_t box_height, int32_t out[8]) const;

  // The record as a property bag: pass 0 merges it into the target, pass 1
  // its animated copy. Every virtual member stays inline, so the document
  // model gets the class's type information without linking html/css.
  bool apply(style_value_context*, style& target, uint32_t part_flags, int32_t pass) override {
    if (pass == 0)
      target.merge(this, part_flags);
    else if (animated_copy)
      target.merge(animated_copy.ptr(), part_flags);
    return bool(animated_copy);
  }
  void apply_variables(const style*, style& target) override {
    if (css_variables.size()) target.css_variables.merge(css_variables);
  }
  bool style_set_name(tool::string& out) const override {
    if (paragraph.style_set.is_empty()) return false;
    out = paragraph.style_set;
    return true;
  }
  bool style_set_base_name(tool::string& out) const override {
    if (paragraph.style_set_base.is_empty()) return false;
    out = paragraph.style_set_base;
    return true;
  }
  void appearance(int32_t& out) const override {
    if (paragraph.appearance != style_unset) out = paragraph.appearance;
  }
  void content_isolate(int32_t& out) const override {
    if (paragraph.content_isolate != style_unset) out = paragraph.content_isolate;
  }
  bool has_important() const override { return bool(animated_copy); }
  bool is_style() const override { return true; }
  // Every defined property by name, then the animated copy's.
  void to_value(tool::value& out) const override { describe(out); }
  void describe(tool::value& out) const;
  tool::chars class_name() const override { return tool::chars("html::style"); }

 protected:
  // Releases the tail (animated copy first), then the parts.
  ~style() override = default;

 private:
  int32_t resolve_alignment(int32_t align, bool with_justify) const {
    bool rtl = direction_of() == direction_rtl;
    bool mirrored = ((character.mapping >> char_style::mapping_alignment_shift) & 7) == 3;
    int32_t r;
    switch (align) {
      case text_align_left: r = text_align_left; break;
      case text_align_center: r = text_align_center; break;
      case text_align_right: r = text_align_right; break;
      case text_align_justify:
        if (with_justify) {
          r = text_align_justify;
          break;
        }
        [[fallthrough]];
      default:
        if (align == text_align_start)
          r = direction_of() == direction_ltr ? text_align_left : text_align_right;
        else if (align == text_align_end)
          r = rtl ? text_align_left : text_align_right;
        else
          r = rtl ? text_align_right : text_align_left;
    }
    if (mirrored) {
      if (r == text_align_left)
        r = text_align_right;
      else if (r == text_align_right)
        r = text_align_left;
    }
    return r;
  }
  int32_t direction_of() const { return effective(character.direction); }

  static inline style* null_instance = nullptr;
};

// A style link that reads as the null record while empty, so that elements
// without a style keep no count on the shared instance.
class style_ref {
 public:
  style_ref() = default;
  style_ref(style* s) { *this = s; }

  style* ptr() const { return link_ ? link_.ptr() : style::null_style(); }
  style* operator->() const { return ptr(); }
  style& operator*() const { return *ptr(); }
  style_ref& operator=(style* s) {
    if (s == style::null_style())
      link_ = nullptr;
    else
      link_ = s;
    return *this;
  }
  bool is_null() const { return !link_; }
  bool operator==(const style* s) const { return ptr() == s; }

 private:
  tool::handle<style> link_;
};

}  // namespace html
