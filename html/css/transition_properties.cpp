/*
 * Reads the transition and animation properties into a style. The dispatcher at the end picks a
 * reader by property id: the transition shorthand is parsed into the style's transition definition
 * or its content transition, the transition longhands are stored as declared, and the animation
 * values go into the style's box. The shorthands tell their values apart by trying one reader
 * after another, so the order of those tests is part of the result.
 */
#include "html/css/transition_properties.h"

#include "html/css/keyword_converters.h"
#include "html/css/property_handlers.h"
#include "html/css/property_readers.h"
#include "html/css/style_animators.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/style_pools.h"
#include "html/css/transition_def.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/values/easing.h"
#include "html/values/keyword_sets.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

const tool::string& transition_name() {
  static const tool::string name("transition");
  return name;
}

// One entry's values: an array's items, or the value alone.
value_list entry_values(const tool::value& v) {
  // The list points into v and copies nothing, so v must outlive it.
  if (v.is_array()) return value_list{v.elements().start, v.size()};
  return value_list{&v, 1};
}

// A longhand value as declared: one value as it is, several as one array.
tool::value declared(value_list v) {
  if (v.count == 1) return v[0];
  tool::value a = tool::value::make_array(v.count);
  for (int32_t i = 0; i < v.count; ++i) a.get_array()->items[i] = v[i];
  return a;
}

// Resets the timing fields, then gives each value to the first reader that accepts it, whatever
// its position. Names are tried last, so a word for fill mode, direction or easing is not taken
// for one.
void apply_animation(style& s, style_bag* declaring_bag, value_list v, style_value_context* context) {
  rect_style& b = s.box;
  b.animation_delay = duration_unset;
  b.animation_duration = duration_unset;
  b.animation_iteration_count = iterations_unset;
  b.animation_timing_function = ease::easing();
  b.animation_fill_mode = style_unset;
  b.animation_direction = style_unset;
  int32_t times = 0;
  for (int32_t i = 0; i < v.count; ++i) {
    const tool::value& item = v[i];
    // Zero means that the item is not an iteration count.
    if (int32_t n = iteration_count(item)) {
      b.animation_iteration_count = n;
      continue;
    }
    int32_t ms = duration_ms(item);
    if (ms != -1) {
      // The values 3s 500ms set a duration of 3000 and a delay of 500; a third time is consumed
      // but stored nowhere.
      if (times == 0) b.animation_duration = ms;
      else if (times == 1) b.animation_delay = ms;
      ++times;
      continue;
    }
    if (write_keyword(b.animation_fill_mode, item, animation_fill_mode_keywords())) continue;
    if (write_keyword(b.animation_direction, item, animation_direction_keywords())) continue;
    ease::easing e = ease::from_value(item);
    if (e.has_function()) {
      b.animation_timing_function = e;
      continue;
    }
    if (item.is_string()) {
      b.animation_name = intern_narrow_name(item.to_narrow_text(), context);
      // The bag is stored together with the name, so both come from the same declaration.
      b.animation_keyframes = declaring_bag;
    }
  }
}

}  // namespace

// An effect of 0 stands for an unknown word, and code then keeps its value.
bool parse_transition_effect_name(tool::chars word, int32_t& code) {
  const int32_t effect = effect_animator::effect_by_name(word);
  if (effect == 0) return false;
  code = effect;
  return true;
}

// The property name comes first, so count must be at least 1; times and an easing may follow in
// any order. The first time is the duration and a later one the delay: width 200ms 50ms gives 200
// and 50. On false, the item and name may be partly filled.
bool parse_transition_item(transition_item& item, tool::string& name, const tool::value* values, int32_t count) {
  value_list v{values, count};
  if (!v[0].is_string()) return false;
  name = v[0].to_narrow_text();
  int32_t times = 0;
  bool timed = false;
  for (int32_t i = 1; i < count; ++i) {
    int32_t ms = duration_ms(v[i]);
    if (ms != -1) {
      (times++ == 0 ? item.duration : item.delay) = ms;
      continue;
    }
    ease::easing e = ease::from_value(v[i]);
    if (!e.has_function()) return false;
    item.easing = e;
    timed = true;
  }
  // With no easing given, the default function is set, which also keeps add_item from turning the
  // item away as all zero.
  if (!timed) {
    item.easing = ease::easing();
    item.easing.fn = ease::ease_default();
  }
  return true;
}

// False means that the caller has nothing to store: either the entry did not read, or it named a
// content effect that is already written to the style. When s is null, effect names are not tried
// and the word has to be a property.
bool parse_transition_entry(style* s, transition_item& item, const tool::value* values, int32_t count) {
  tool::string name;
  if (!parse_transition_item(item, name, values, count)) return false;
  int32_t code = 0;
  if (s && parse_transition_effect_name(name.chars(), code)) {
    s->content_transition = intern_content_effect(item, code);
    return false;
  }
  if (name == transition_name()) return false;
  int32_t id = css_property_find(name.chars());
  if (id < 0) return false;
  item.property = id;
  return true;
}

// Both earlier results are dropped first, so a value that does not read leaves neither behind. An
// array as the first value marks a list of entries; otherwise all values together form one entry.
void parse_transition(style& s, const tool::value* values, int32_t count) {
  s.content_transition = nullptr;
  s.transitions = nullptr;
  value_list v{values, count};
  if (count == 1 && is_none_value(v[0])) {
    // Unlike null, the shared empty definition records that none was declared.
    s.transitions = transition_def::none();
    return;
  }
  if (v[0].is_array()) {
    for (int32_t i = 0; i < count; ++i) {
      value_list entry = entry_values(v[i]);
      // Each entry gets a new item, so the times of one do not carry over to the next.
      transition_item item;
      if (parse_transition_entry(nullptr, item, entry.items, entry.count)) (void)transition_def::add_item(s, item);
    }
    return;
  }
  transition_item item;
  if (parse_transition_entry(&s, item, values, count)) (void)transition_def::add_item(s, item);
}

// Returns 1 for an id handled here, even when its value did not read, and -1 for any other id.
int32_t apply_transition_property(style_value_context* context, style& s, int32_t id, style_bag* declaring_bag,
                                  value_list v) {
  (void)context;
  rect_style& b = s.box;
  switch (id) {
    case 204: parse_transition(s, v.items, v.count); return 1;
    // Going through ensure keeps these four writes out of a definition that other styles share.
    case 205: transition_def::ensure(s).delay = declared(v); return 1;
    case 206: transition_def::ensure(s).duration = declared(v); return 1;
    case 207: transition_def::ensure(s).property = declared(v); return 1;
    case 208: transition_def::ensure(s).timing_function = declared(v); return 1;
    case 209: apply_animation(s, declaring_bag, v, context); return 1;
    case 210:
      b.animation_keyframes = declaring_bag;
      // A value that is not a string gives an empty name.
      b.animation_name = v[0].is_string() ? intern_narrow_name(v[0].to_narrow_text(), context) : tool::string();
      return 1;
    case 211: b.animation_duration = duration_ms(v[0]); return 1;
    case 212: b.animation_delay = duration_ms(v[0]); return 1;
    case 213: b.animation_iteration_count = iteration_count(v[0]); return 1;
    case 214: b.animation_direction = make_keyword(v[0], animation_direction_keywords()); return 1;
    case 215: b.animation_timing_function = ease::from_value(v[0]); return 1;
    case 216: b.animation_fill_mode = make_keyword(v[0], animation_fill_mode_keywords()); return 1;
    case 217: b.animation_play_state = make_keyword(v[0], animation_play_state_keywords()); return 1;
    default: return -1;
  }
}

}  // namespace html
