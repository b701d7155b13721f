#pragma once

#include <cstdint>

#include "tool/enum_def.h"
#include "tool/slice.h"

namespace html {

// The words a keyword property accepts, with the small integers its
// computed style stores: {property name, ordered {value, keyword} pairs}.
// A lookup takes the first entry whose keyword matches, so synonyms share a
// value and a search by value finds the first spelling. Each set is one
// constant record reached through its accessor; an enum value (tag 20)
// carries the record's address, so code compares sets by identity and must
// always take them from the accessors below. The record is the foundation's
// enumeration record, which the enum value points at.
using keyword_set = tool::enum_def;
using keyword_entry = tool::enum_item;

// The value of the first keyword equal to `text` ignoring ASCII case; false
// (and `value` untouched) when none is.
[[nodiscard]] bool find_keyword(const keyword_set& set, tool::wchars text, int32_t& value);
// The first keyword carrying `value`, or null.
const char* keyword_of(const keyword_set& set, int32_t value);

const keyword_set& float_keywords();
const keyword_set& vertical_align_keywords();
const keyword_set& text_align_keywords();
const keyword_set& direction_keywords();
const keyword_set& display_keywords();
const keyword_set& font_rendering_mode_keywords();
const keyword_set& white_space_keywords();
const keyword_set& overflow_wrap_keywords();
const keyword_set& word_break_keywords();
const keyword_set& list_style_type_keywords();
const keyword_set& border_style_keywords();
const keyword_set& text_decoration_keywords();  // values 1, 2, 4 combine as flags
const keyword_set& clip_keywords();
const keyword_set& overflow_keywords();
const keyword_set& appearance_keywords();
const keyword_set& pointer_events_keywords();
const keyword_set& clear_keywords();
const keyword_set& text_transform_keywords();  // carries the name "text-tranform"
const keyword_set& list_style_position_keywords();
const keyword_set& text_decoration_style_keywords();
const keyword_set& font_variant_ligatures_keywords();  // flags: "none" 255, "no-..." 1, 2, 4, 8
const keyword_set& font_variant_caps_keywords();
const keyword_set& font_style_keywords();  // the foundation's font-style table
const keyword_set& fill_rule_keywords();
const keyword_set& animation_fill_mode_keywords();
const keyword_set& animation_direction_keywords();
const keyword_set& animation_play_state_keywords();
const keyword_set& stroke_linecap_keywords();
const keyword_set& stroke_linejoin_keywords();
const keyword_set& image_rendering_mode_keywords();
const keyword_set& image_attachment_keywords();
const keyword_set& text_overflow_keywords();
const keyword_set& position_keywords();
const keyword_set& border_collapse_keywords();
const keyword_set& box_sizing_keywords();
const keyword_set& clip_box_keywords();
const keyword_set& visibility_keywords();
const keyword_set& flow_keywords();
const keyword_set& layer_keywords();
const keyword_set& content_isolate_keywords();
const keyword_set& overscroll_behavior_keywords();

// Every set above, in declaration order (for diagnostics and tests).
tool::slice<const keyword_set*> all_keyword_sets();

}  // namespace html
