// The constant keyword tables of the keyword properties.
#include "html/values/keyword_sets.h"

namespace html {

namespace {

char16_t fold_ascii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

}  // namespace

bool keyword_set::find(tool::wchars text, int32_t& value) const {
  for (int32_t i = 0; i < count; ++i) {
    const char16_t* k = entries[i].keyword;
    int32_t n = 0;
    while (n < text.size() && k[n] && fold_ascii(text[n]) == fold_ascii(k[n])) ++n;
    if (n == text.size() && !k[n]) {
      value = entries[i].value;
      return true;
    }
  }
  return false;
}

const char16_t* keyword_set::keyword_of(int32_t value) const {
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].value == value) return entries[i].keyword;
  return nullptr;
}

// Each accessor builds its record on first use (constant-initialised, so
// thread-safe) and returns the same record on every call.
#define VORLIX_KEYWORD_SET(accessor, property_name, ...)                                 \
  const keyword_set& accessor() {                                                        \
    static constexpr keyword_entry entries[] = {__VA_ARGS__};                            \
    static constexpr keyword_set set{property_name, entries,                             \
                                     int32_t(sizeof(entries) / sizeof(entries[0]))};     \
    return set;                                                                          \
  }

VORLIX_KEYWORD_SET(float_keywords, u"float", {0, u"none"}, {1, u"left"}, {2, u"right"})
VORLIX_KEYWORD_SET(vertical_align_keywords, u"vertical-align", {0, u"auto"}, {1, u"top"}, {2, u"middle"},
                   {3, u"bottom"}, {4, u"sub"}, {5, u"super"}, {6, u"baseline"}, {7, u"text-top"},
                   {8, u"text-bottom"}, {9, u"text-middle"})
VORLIX_KEYWORD_SET(text_align_keywords, u"text-align", {0, u"auto"}, {1, u"left"}, {3, u"right"}, {2, u"center"},
                   {4, u"justify"}, {5, u"start"}, {6, u"end"})
VORLIX_KEYWORD_SET(direction_keywords, u"direction", {0, u"ltr"}, {1, u"rtl"}, {2, u"ttb"})
VORLIX_KEYWORD_SET(display_keywords, u"display", {0, u"none"}, {3, u"block"}, {1, u"inline"}, {2, u"inline-block"},
                   {5, u"list-item"}, {4, u"contents"}, {6, u"table"}, {7, u"inline-table"}, {9, u"table-row"},
                   {10, u"table-cell"}, {8, u"table-body"}, {8, u"table-row-group"}, {8, u"table-header-group"},
                   {8, u"table-footer-group"})
VORLIX_KEYWORD_SET(font_rendering_mode_keywords, u"font-rendering-mode", {0, u"sub-pixel"}, {1, u"snap-pixel"},
                   {0, u"enhanced"}, {0, u"scaleable"}, {1, u"classic"}, {2, u"sub-pixel-scaled"})
VORLIX_KEYWORD_SET(white_space_keywords, u"white-space", {0, u"normal"}, {1, u"nowrap"}, {2, u"pre"},
                   {3, u"prewrap"}, {1, u"no-wrap"}, {3, u"pre-wrap"})
VORLIX_KEYWORD_SET(overflow_wrap_keywords, u"overflow-wrap", {0, u"normal"}, {1, u"break-word"}, {2, u"anywhere"})
VORLIX_KEYWORD_SET(word_break_keywords, u"word-break", {0, u"normal"}, {1, u"keep-all"}, {2, u"break-all"})
VORLIX_KEYWORD_SET(list_style_type_keywords, u"list-style-type", {0, u"none"}, {1, u"disc"}, {2, u"circle"},
                   {3, u"square"}, {4, u"decimal"}, {5, u"lower-roman"}, {6, u"upper-roman"}, {7, u"lower-alpha"},
                   {8, u"upper-alpha"}, {9, u"index"}, {11, u"tree-line"})
VORLIX_KEYWORD_SET(border_style_keywords, u"border-style", {0, u"none"}, {1, u"solid"}, {4, u"double"},
                   {2, u"dotted"}, {3, u"dashed"}, {5, u"groove"}, {6, u"ridge"}, {7, u"inset"}, {8, u"outset"},
                   {9, u"glow"}, {10, u"nwse-hatch"}, {11, u"nesw-hatch"})
VORLIX_KEYWORD_SET(text_decoration_keywords, u"text-decoration", {0, u"none"}, {1, u"underline"}, {2, u"overline"},
                   {4, u"line-through"})
VORLIX_KEYWORD_SET(clip_keywords, u"clip", {0, u"border-box"}, {1, u"padding-box"}, {2, u"margin-box"},
                   {3, u"content-box"}, {4, u"hit-margin-box"})
VORLIX_KEYWORD_SET(overflow_keywords, u"overflow", {0, u"visible"}, {-1, u"none"}, {1, u"hidden"}, {2, u"scroll"},
                   {3, u"auto"}, {4, u"hidden-scroll"}, {5, u"scroll-indicator"})
VORLIX_KEYWORD_SET(appearance_keywords, u"appearance", {0, u"auto"}, {1, u"none"}, {2, u"default"})
VORLIX_KEYWORD_SET(pointer_events_keywords, u"pointer-events", {0, u"auto"}, {1, u"none"})
VORLIX_KEYWORD_SET(clear_keywords, u"clear", {0, u"none"}, {1, u"left"}, {2, u"right"}, {3, u"both"},
                   {1, u"before"}, {2, u"after"})
VORLIX_KEYWORD_SET(text_transform_keywords, u"text-tranform", {0, u"none"}, {1, u"capitalize"}, {2, u"uppercase"},
                   {3, u"lowercase"})
VORLIX_KEYWORD_SET(list_style_position_keywords, u"list-style-position", {0, u"outside"}, {1, u"inside"})
VORLIX_KEYWORD_SET(text_decoration_style_keywords, u"text-decoration-style", {0, u"solid"}, {1, u"double"},
                   {2, u"dotted"}, {3, u"dashed"}, {4, u"wavy"})
VORLIX_KEYWORD_SET(font_variant_ligatures_keywords, u"font-variant-ligatures", {0, u"normal"}, {255, u"none"},
                   {0, u"common-ligatures"}, {1, u"no-common-ligatures"}, {0, u"discretionary-ligatures"},
                   {2, u"no-discretionary-ligatures"}, {0, u"historical-ligatures"}, {4, u"no-historical-ligatures"},
                   {0, u"contextual"}, {8, u"no-contextual"})
VORLIX_KEYWORD_SET(font_variant_caps_keywords, u"font-variant-caps", {0, u"normal"}, {1, u"small-caps"},
                   {2, u"all-small-caps"}, {3, u"petite-caps"}, {4, u"all-petite-caps"}, {5, u"unicase"},
                   {6, u"titling-caps"})
VORLIX_KEYWORD_SET(font_style_keywords, u"font-style", {0, u"normal"}, {1, u"italic"}, {2, u"oblique"})
VORLIX_KEYWORD_SET(fill_rule_keywords, u"fill-rule", {0, u"nonzero"}, {1, u"evenodd"})
VORLIX_KEYWORD_SET(animation_fill_mode_keywords, u"animation-fill-mode", {0, u"none"}, {1, u"forwards"},
                   {2, u"backwards"}, {3, u"both"})
VORLIX_KEYWORD_SET(animation_direction_keywords, u"animation-direction", {0, u"normal"}, {1, u"reverse"},
                   {2, u"alternate"}, {3, u"alternate-reverse"})
VORLIX_KEYWORD_SET(animation_play_state_keywords, u"animation-play-state", {0, u"running"}, {1, u"paused"})
VORLIX_KEYWORD_SET(stroke_linecap_keywords, u"stroke-linecap", {0, u"butt"}, {2, u"round"}, {1, u"square"})
VORLIX_KEYWORD_SET(stroke_linejoin_keywords, u"stroke-linejoin", {0, u"miter"}, {2, u"round"}, {1, u"bevel"})
VORLIX_KEYWORD_SET(image_rendering_mode_keywords, u"image-rendering-mode", {0, u"default"}, {0, u"crisp-edges"},
                   {1, u"optimize-speed"}, {1, u"pixelated"}, {2, u"optimize-quality"}, {2, u"auto"})
VORLIX_KEYWORD_SET(image_attachment_keywords, u"image-attachment", {0, u"scroll"}, {1, u"fixed"}, {2, u"local"})
VORLIX_KEYWORD_SET(text_overflow_keywords, u"text-overflow", {0, u"clip"}, {1, u"ellipsis"}, {2, u"path-ellipsis"})
VORLIX_KEYWORD_SET(position_keywords, u"position", {0, u"static"}, {1, u"relative"}, {2, u"absolute"},
                   {3, u"fixed"}, {4, u"popup"})
VORLIX_KEYWORD_SET(border_collapse_keywords, u"border-collapse", {0, u"separate"}, {1, u"collapse"})
VORLIX_KEYWORD_SET(box_sizing_keywords, u"box-sizing", {0, u"content-box"}, {1, u"padding-box"},
                   {2, u"border-box"})
VORLIX_KEYWORD_SET(clip_box_keywords, u"clip-box", {0, u"default"}, {1, u"content-box"}, {2, u"padding-box"},
                   {3, u"border-box"}, {4, u"margin-box"}, {5, u"hit-margin-box"})
VORLIX_KEYWORD_SET(visibility_keywords, u"visibility", {0, u"visible"}, {1, u"hidden"}, {2, u"collapse"},
                   {3, u"none"})
VORLIX_KEYWORD_SET(flow_keywords, u"flow", {0, u"default"}, {1, u"vertical"}, {2, u"horizontal"},
                   {3, u"horizontal-wrap"}, {3, u"horizontal-flow"}, {3, u"h-flow"}, {4, u"vertical-wrap"},
                   {4, u"vertical-flow"}, {4, u"v-flow"}, {5, u"grid"}, {13, u"columns"}, {7, u"table"},
                   {8, u"table-fixed"}, {11, u"table-row"}, {9, u"stack"}, {14, u"null"}, {10, u"text"},
                   {16, u"svg"}, {17, u"svg-element"})
VORLIX_KEYWORD_SET(layer_keywords, u"layer", {0, u"auto"}, {1, u"force"}, {2, u"disable"})
VORLIX_KEYWORD_SET(content_isolate_keywords, u"content-isolate", {0, u"not-isolate"}, {1, u"isolate"})
VORLIX_KEYWORD_SET(overscroll_behavior_keywords, u"overscroll-behavior", {0, u"auto"}, {2, u"none"},
                   {1, u"contain"})

#undef VORLIX_KEYWORD_SET

tool::slice<const keyword_set*> all_keyword_sets() {
  static const keyword_set* const sets[] = {
      &float_keywords(),
      &vertical_align_keywords(),
      &text_align_keywords(),
      &direction_keywords(),
      &display_keywords(),
      &font_rendering_mode_keywords(),
      &white_space_keywords(),
      &overflow_wrap_keywords(),
      &word_break_keywords(),
      &list_style_type_keywords(),
      &border_style_keywords(),
      &text_decoration_keywords(),
      &clip_keywords(),
      &overflow_keywords(),
      &appearance_keywords(),
      &pointer_events_keywords(),
      &clear_keywords(),
      &text_transform_keywords(),
      &list_style_position_keywords(),
      &text_decoration_style_keywords(),
      &font_variant_ligatures_keywords(),
      &font_variant_caps_keywords(),
      &font_style_keywords(),
      &fill_rule_keywords(),
      &animation_fill_mode_keywords(),
      &animation_direction_keywords(),
      &animation_play_state_keywords(),
      &stroke_linecap_keywords(),
      &stroke_linejoin_keywords(),
      &image_rendering_mode_keywords(),
      &image_attachment_keywords(),
      &text_overflow_keywords(),
      &position_keywords(),
      &border_collapse_keywords(),
      &box_sizing_keywords(),
      &clip_box_keywords(),
      &visibility_keywords(),
      &flow_keywords(),
      &layer_keywords(),
      &content_isolate_keywords(),
      &overscroll_behavior_keywords(),
  };
  return tool::slice<const keyword_set*>(sets, int32_t(sizeof(sets) / sizeof(sets[0])));
}

}  // namespace html
