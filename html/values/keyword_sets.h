#pragma once

#include <cstdint>

#include "tool/slice.h"

namespace html {

// One {value, keyword} pair of a keyword set.
struct keyword_entry {
  int32_t value;
  const char16_t* keyword;
};

// The words a keyword property accepts, with the small integers its computed
// style stores. The sets are ordered: a lookup takes the first entry whose
// keyword matches, so synonyms share a value and a search by value finds the
// first spelling. Each set is one constant record reached through its
// accessor; an enum value carries the record's address, so code compares
// sets by identity and must always take them from the accessors below.
struct keyword_set {
  const char16_t* name;  // the property name the set carries
  const keyword_entry* entries;
  int32_t count;

  // The value of the first keyword equal to `text` ignoring ASCII case;
  // false (and `value` untouched) when none is.
  [[nodiscard]] bool find(tool::wchars text, int32_t& value) const;
  // The first keyword carrying `value`, or null.
  const char16_t* keyword_of(int32_t value) const;
};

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
const keyword_set& font_style_keywords();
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
