// The constant keyword tables of the keyword properties.
#include "html/values/keyword_sets.h"

#include <iterator>

namespace html {

namespace {

// Folds only A to Z by adding 32, so u'K' (75) becomes u'k' (107) and other characters come back
// unchanged. No locale is involved: the Kelvin sign U+212A, which Unicode case folding would turn
// into k, stays different.
char16_t fold_ascii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

}  // namespace

// Tries the entries in table order and stops at the first match. The text is taken as it is,
// without trimming, so a space at either end makes the lookup fail. A caller may put a default in
// `value` beforehand, since only a match writes to it.
bool find_keyword(const keyword_set& set, tool::wchars text, int32_t& value) {
  for (const keyword_entry& e : set.items) {
    const char* k = e.name;
    // Counts how many leading characters agree. The tests run in this order so that neither string
    // is read past its end: the text is bounded by its length, the keyword by its closing zero.
    // The uint8_t step keeps a char above 127 from becoming a large char16_t by sign extension
    // where char is signed.
    int32_t n = 0;
    while (n < text.size() && k[n] && fold_ascii(text[n]) == fold_ascii(char16_t(uint8_t(k[n])))) ++n;
    // Both strings must be used up. For white-space, the text "prewrap" agrees with the entry
    // "pre" for three characters but has four left, so the search goes on to "prewrap". Empty text
    // matches none of the tables here, as their keywords all have at least one character.
    if (n == text.size() && !k[n]) {
      value = e.code;
      return true;
    }
  }
  return false;
}

// Goes from the stored number back to a word, and the entry order decides which synonym wins: in
// the display set 8 gives "table-body", not "table-row-group". The pointer refers to the table's
// own string, so the caller must not free it.
const char* keyword_of(const keyword_set& set, int32_t value) {
  for (const keyword_entry& e : set.items)
    if (e.code == value) return e.name;
  // Combined flags end here too: text-decoration 3, underline with overline, has no entry of its
  // own, so a caller must split such a value into its bits first.
  return nullptr;
}

// Each accessor builds its record on first use (constant-initialised, so
// thread-safe) and returns the same record on every call.
#define VORLIX_KEYWORD_SET(accessor, property_name, ...)                                 \
  const keyword_set& accessor() {                                                        \
    static constexpr keyword_entry entries[] = {__VA_ARGS__};                            \
    static constexpr keyword_set set{                                                    \
        property_name, tool::slice<keyword_entry>(entries, int32_t(std::size(entries)))}; \
    return set;                                                                          \
  }

// Braces do not shield the comma inside an entry from the preprocessor, so the macro takes the
// entries as __VA_ARGS__, which puts the commas back. The number is a code, not a position:
// text-align lists 3 before 2, list-style-type has no 10, and overflow uses -1 for "none". Order
// matters only between entries sharing a code, where the preferred spelling must come first;
// "lower-alpha" thus stands before "lower-latin", both 7.
VORLIX_KEYWORD_SET(float_keywords, "float", {0, "none"}, {1, "left"}, {2, "right"})
VORLIX_KEYWORD_SET(vertical_align_keywords, "vertical-align", {0, "auto"}, {1, "top"}, {2, "middle"},
                   {3, "bottom"}, {4, "sub"}, {5, "super"}, {6, "baseline"}, {7, "text-top"},
                   {8, "text-bottom"}, {9, "text-middle"})
VORLIX_KEYWORD_SET(text_align_keywords, "text-align", {0, "auto"}, {1, "left"}, {3, "right"}, {2, "center"},
                   {4, "justify"}, {5, "start"}, {6, "end"})
VORLIX_KEYWORD_SET(direction_keywords, "direction", {0, "ltr"}, {1, "rtl"}, {2, "ttb"})
VORLIX_KEYWORD_SET(display_keywords, "display", {0, "none"}, {3, "block"}, {1, "inline"}, {2, "inline-block"},
                   {5, "list-item"}, {4, "contents"}, {6, "table"}, {7, "inline-table"}, {9, "table-row"},
                   {10, "table-cell"}, {8, "table-body"}, {8, "table-row-group"}, {11, "table-header-group"},
                   {12, "table-footer-group"})
VORLIX_KEYWORD_SET(font_rendering_mode_keywords, "font-rendering-mode", {0, "sub-pixel"}, {1, "snap-pixel"},
                   {0, "enhanced"}, {0, "scaleable"}, {1, "classic"}, {2, "sub-pixel-scaled"})
VORLIX_KEYWORD_SET(white_space_keywords, "white-space", {0, "normal"}, {1, "nowrap"}, {2, "pre"},
                   {3, "prewrap"}, {1, "no-wrap"}, {3, "pre-wrap"}, {4, "pre-line"})
VORLIX_KEYWORD_SET(overflow_wrap_keywords, "overflow-wrap", {0, "normal"}, {1, "break-word"}, {2, "anywhere"})
VORLIX_KEYWORD_SET(word_break_keywords, "word-break", {0, "normal"}, {1, "keep-all"}, {2, "break-all"})
VORLIX_KEYWORD_SET(list_style_type_keywords, "list-style-type", {0, "none"}, {1, "disc"}, {2, "circle"},
                   {3, "square"}, {4, "decimal"}, {5, "lower-roman"}, {6, "upper-roman"}, {7, "lower-alpha"},
                   {8, "upper-alpha"}, {9, "index"}, {11, "tree-line"}, {7, "lower-latin"}, {8, "upper-latin"},
                   {12, "decimal-leading-zero"}, {13, "lower-greek"}, {14, "armenian"}, {15, "georgian"})
VORLIX_KEYWORD_SET(border_style_keywords, "border-style", {0, "none"}, {1, "solid"}, {4, "double"},
                   {2, "dotted"}, {3, "dashed"}, {5, "groove"}, {6, "ridge"}, {7, "inset"}, {8, "outset"},
                   {9, "glow"}, {10, "nwse-hatch"}, {11, "nesw-hatch"}, {12, "hidden"})
VORLIX_KEYWORD_SET(text_decoration_keywords, "text-decoration", {0, "none"}, {1, "underline"}, {2, "overline"},
                   {4, "line-through"})
VORLIX_KEYWORD_SET(clip_keywords, "clip", {0, "border-box"}, {1, "padding-box"}, {2, "margin-box"},
                   {3, "content-box"}, {4, "hit-margin-box"})
VORLIX_KEYWORD_SET(overflow_keywords, "overflow", {0, "visible"}, {-1, "none"}, {1, "hidden"}, {2, "scroll"},
                   {3, "auto"}, {4, "hidden-scroll"}, {5, "scroll-indicator"})
VORLIX_KEYWORD_SET(appearance_keywords, "appearance", {0, "auto"}, {1, "none"}, {2, "default"})
VORLIX_KEYWORD_SET(pointer_events_keywords, "pointer-events", {0, "auto"}, {1, "none"})
VORLIX_KEYWORD_SET(clear_keywords, "clear", {0, "none"}, {1, "left"}, {2, "right"}, {3, "both"},
                   {1, "before"}, {2, "after"})
VORLIX_KEYWORD_SET(text_transform_keywords, "text-tranform", {0, "none"}, {1, "capitalize"}, {2, "uppercase"},
                   {3, "lowercase"}, {4, "full-width"})
VORLIX_KEYWORD_SET(list_style_position_keywords, "list-style-position", {0, "outside"}, {1, "inside"})
VORLIX_KEYWORD_SET(text_decoration_style_keywords, "text-decoration-style", {0, "solid"}, {1, "double"},
                   {2, "dotted"}, {3, "dashed"}, {4, "wavy"})
VORLIX_KEYWORD_SET(font_variant_ligatures_keywords, "font-variant-ligatures", {0, "normal"}, {255, "none"},
                   {0, "common-ligatures"}, {1, "no-common-ligatures"}, {0, "discretionary-ligatures"},
                   {2, "no-discretionary-ligatures"}, {0, "historical-ligatures"}, {4, "no-historical-ligatures"},
                   {0, "contextual"}, {8, "no-contextual"})
VORLIX_KEYWORD_SET(font_variant_caps_keywords, "font-variant-caps", {0, "normal"}, {1, "small-caps"},
                   {2, "all-small-caps"}, {3, "petite-caps"}, {4, "all-petite-caps"}, {5, "unicase"},
                   {6, "titling-caps"})
const keyword_set& font_style_keywords() { return tool::font_style_enum; }
// A code means something only together with its set: "border-box" is 2 for box-sizing, 3 for
// clip-box and 0 for clip. A synonym is not kept when read back: "auto" for image-rendering-mode
// is stored as 2, which keyword_of turns into "optimize-quality". The flow codes skip 6, 12 and
// 15, so they cannot serve as positions in a list of names.
VORLIX_KEYWORD_SET(fill_rule_keywords, "fill-rule", {0, "nonzero"}, {1, "evenodd"})
VORLIX_KEYWORD_SET(animation_fill_mode_keywords, "animation-fill-mode", {0, "none"}, {1, "forwards"},
                   {2, "backwards"}, {3, "both"})
VORLIX_KEYWORD_SET(animation_direction_keywords, "animation-direction", {0, "normal"}, {1, "reverse"},
                   {2, "alternate"}, {3, "alternate-reverse"})
VORLIX_KEYWORD_SET(animation_play_state_keywords, "animation-play-state", {0, "running"}, {1, "paused"})
VORLIX_KEYWORD_SET(stroke_linecap_keywords, "stroke-linecap", {0, "butt"}, {2, "round"}, {1, "square"})
VORLIX_KEYWORD_SET(stroke_linejoin_keywords, "stroke-linejoin", {0, "miter"}, {2, "round"}, {1, "bevel"})
VORLIX_KEYWORD_SET(image_rendering_mode_keywords, "image-rendering-mode", {0, "default"}, {0, "crisp-edges"},
                   {1, "optimize-speed"}, {1, "pixelated"}, {2, "optimize-quality"}, {2, "auto"})
VORLIX_KEYWORD_SET(image_attachment_keywords, "image-attachment", {0, "scroll"}, {1, "fixed"}, {2, "local"})
VORLIX_KEYWORD_SET(text_overflow_keywords, "text-overflow", {0, "clip"}, {1, "ellipsis"}, {2, "path-ellipsis"})
VORLIX_KEYWORD_SET(position_keywords, "position", {0, "static"}, {1, "relative"}, {2, "absolute"},
                   {3, "fixed"}, {4, "popup"})
VORLIX_KEYWORD_SET(border_collapse_keywords, "border-collapse", {0, "separate"}, {1, "collapse"})
VORLIX_KEYWORD_SET(box_sizing_keywords, "box-sizing", {0, "content-box"}, {1, "padding-box"},
                   {2, "border-box"})
VORLIX_KEYWORD_SET(clip_box_keywords, "clip-box", {0, "default"}, {1, "content-box"}, {2, "padding-box"},
                   {3, "border-box"}, {4, "margin-box"}, {5, "hit-margin-box"})
VORLIX_KEYWORD_SET(visibility_keywords, "visibility", {0, "visible"}, {1, "hidden"}, {2, "collapse"},
                   {3, "none"})
VORLIX_KEYWORD_SET(flow_keywords, "flow", {0, "default"}, {1, "vertical"}, {2, "horizontal"},
                   {3, "horizontal-wrap"}, {3, "horizontal-flow"}, {3, "h-flow"}, {4, "vertical-wrap"},
                   {4, "vertical-flow"}, {4, "v-flow"}, {5, "grid"}, {13, "columns"}, {7, "table"},
                   {8, "table-fixed"}, {11, "table-row"}, {9, "stack"}, {14, "null"}, {10, "text"},
                   {16, "svg"}, {17, "svg-element"})
VORLIX_KEYWORD_SET(layer_keywords, "layer", {0, "auto"}, {1, "force"}, {2, "disable"})
VORLIX_KEYWORD_SET(content_isolate_keywords, "content-isolate", {0, "not-isolate"}, {1, "isolate"})
VORLIX_KEYWORD_SET(overscroll_behavior_keywords, "overscroll-behavior", {0, "auto"}, {2, "none"},
                   {1, "contain"})

#undef VORLIX_KEYWORD_SET

tool::slice<const keyword_set*> all_keyword_sets() {
  // Filled from the accessors, so these are the same addresses that enum values carry and can be
  // compared with them. The list is kept by hand: a new set needs its own line here, or code that
  // walks the sets will not see it. The array is static because the returned slice points into it
  // after the call.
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
  // The count comes from the array itself, so it follows when a line is added or removed.
  return tool::slice<const keyword_set*>(sets, int32_t(sizeof(sets) / sizeof(sets[0])));
}

}  // namespace html
