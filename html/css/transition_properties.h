#pragma once
// Readers of the transition, animation and content-effect properties.

#include <cstdint>

#include "tool/string.h"
#include "tool/value.h"

namespace html {

class style;
struct transition_item;

// Content transition effects: "blend" 1, "blend-atop" 2, "slide-top" 3 ...
// "scroll-right" 18, compared exactly. False leaves `code` unchanged.
[[nodiscard]] bool parse_transition_effect_name(tool::chars word, int32_t& code);
// A name string, then durations (the first is the duration, later ones the
// delay) and at most one easing in any order; the easing defaults to
// "ease". False when the first value is no string or a value is neither.
bool parse_transition_item(transition_item& item, tool::string& name, const tool::value* values, int32_t count);
// True when the entry is a property transition to add (its property id is
// set). With a style, an effect word becomes the style's content effect
// instead (false); a name that is no property, or "transition", is false.
bool parse_transition_entry(style* s, transition_item& item, const tool::value* values, int32_t count);
// The transition shorthand: drops the old definition and effect, then reads
// none, a comma list of entries (effect words refused) or one entry.
void parse_transition(style& s, const tool::value* values, int32_t count);

}  // namespace html
