/*
 * Writes one CSS property, chosen by its numeric id, into a style. A declared value is first
 * spread into a run of values, which are then evaluated against the context. The keyword table is
 * asked first: an id found there stores its first value straight into a style field, and the other
 * ids pass on to apply_value_property with the whole evaluated run. Paths that go on to change the
 * style also call note_edit on it, while an empty run or an unknown id leaves it untouched.
 */
#include "html/css/apply_style_property.h"

#include "html/css/function_values.h"
#include "html/css/keyword_converters.h"
#include "html/css/property_readers.h"
#include "html/dom/style.h"
#include "html/values/keyword_sets.h"
#include "html/values/style_value_context.h"

namespace html {

namespace {

// How a keyword property stores its first value: reset (an unusable value
// leaves the field unset), in place (the parser's result is the result) or
// keep (an unusable value keeps the old one).
enum class keyword_store { reset, in_place, keep };

// The field points into the style given to find_keyword_property, so an entry must not outlive
// that style.
struct keyword_property {
  int32_t* field;
  const keyword_set* set;
  keyword_store store;
};

// Maps an id to the field it writes, the keywords it accepts and the way it is stored. On false,
// out is left as it was, and the caller must treat the property as one that takes general values.
bool find_keyword_property(style& s, int32_t id, keyword_property& out) {
  char_style& c = s.character;
  para_style& p = s.paragraph;
  rect_style& b = s.box;
  using k = keyword_store;
  switch (id) {
    case 0: out = {&c.direction, &direction_keywords(), k::in_place}; return true;
    case 1: out = {&b.display, &display_keywords(), k::in_place}; return true;
    case 2: out = {&b.visibility, &visibility_keywords(), k::in_place}; return true;
    case 3: out = {&b.layer, &layer_keywords(), k::in_place}; return true;
    case 4: out = {&b.clear, &clear_keywords(), k::reset}; return true;
    case 10: out = {&c.font_style, &font_style_keywords(), k::reset}; return true;
    // The one entry that keeps its old value when the new one is unusable.
    case 13: out = {&c.font_variant_caps, &font_variant_caps_keywords(), k::keep}; return true;
    case 15: out = {&c.font_rendering_mode, &font_rendering_mode_keywords(), k::reset}; return true;
    case 19: out = {&p.text_align, &text_align_keywords(), k::reset}; return true;
    case 21: out = {&c.text_decoration_style, &text_decoration_style_keywords(), k::reset}; return true;
    case 26: out = {&b.text_overflow, &text_overflow_keywords(), k::reset}; return true;
    case 28: out = {&c.text_transform, &text_transform_keywords(), k::reset}; return true;
    case 29: out = {&c.white_space, &white_space_keywords(), k::reset}; return true;
    case 31: out = {&c.word_wrap, &overflow_wrap_keywords(), k::reset}; return true;
    case 32: out = {&c.word_break, &word_break_keywords(), k::reset}; return true;
    case 38: out = {&p.content_isolate, &content_isolate_keywords(), k::reset}; return true;
    case 46: out = {&b.box_sizing, &box_sizing_keywords(), k::reset}; return true;
    case 47: out = {&b.clip_box, &clip_box_keywords(), k::reset}; return true;
    case 48: out = {&b.vertical_align, &vertical_align_keywords(), k::reset}; return true;
    case 49: out = {&b.content_vertical_align, &vertical_align_keywords(), k::reset}; return true;
    // Both ids write the same field, so the one applied later wins.
    case 50:
    case 51: out = {&b.horizontal_align, &text_align_keywords(), k::reset}; return true;
    case 78: out = {&b.border_collapse, &border_collapse_keywords(), k::reset}; return true;
    case 106: out = {&p.list_style_position, &list_style_position_keywords(), k::reset}; return true;
    case 107: out = {&p.list_style_type, &list_style_type_keywords(), k::reset}; return true;
    case 110: out = {&p.list_marker_style, &border_style_keywords(), k::reset}; return true;
    case 120: out = {&b.outline_style, &border_style_keywords(), k::reset}; return true;
    case 123: out = {&c.image_rendering, &image_rendering_mode_keywords(), k::reset}; return true;
    case 125: out = {&b.position, &position_keywords(), k::reset}; return true;
    case 164: out = {&c.fill_rule, &fill_rule_keywords(), k::reset}; return true;
    case 167: out = {&c.stroke_linecap, &stroke_linecap_keywords(), k::reset}; return true;
    case 168: out = {&c.stroke_linejoin, &stroke_linejoin_keywords(), k::reset}; return true;
    case 227: out = {&p.appearance, &appearance_keywords(), k::reset}; return true;
    case 228: out = {&p.pointer_events, &pointer_events_keywords(), k::reset}; return true;
    case 239: out = {&b.popup_attachment, &popup_attachment_keywords(), k::reset}; return true;
    default: return false;
  }
}

// The evaluated values of one call: up to 16 in place, more on the heap;
// reading past the count gives the shared undefined value.
class evaluated_values {
 public:
  static constexpr int32_t in_place = 16;

  // The heap array is sized before data() is asked for, since data() picks the storage from the
  // count alone: 16 values stay in local_, 17 go to heap_. Without a context the values are copied
  // unevaluated.
  evaluated_values(style_value_context* ctx, const tool::value* values, int32_t count) : count_(count) {
    if (count > in_place) heap_.size(count);
    tool::value* out = data();
    for (int32_t i = 0; i < count; ++i) out[i] = ctx ? eval_style_value(*ctx, values[i]) : values[i];
  }
  tool::value* data() { return count_ > in_place ? heap_.begin() : local_; }
  const tool::value& operator[](int32_t i) { return i >= 0 && i < count_ ? data()[i] : tool::value::undefined_value(); }

 private:
  int32_t count_;
  tool::value local_[in_place];
  tool::array<tool::value> heap_;
};

}  // namespace

// The result does not always tell whether a value was usable: reset and keep answer true even for
// an unusable keyword, while in_place passes on the parser's answer.
bool apply_style_property(style_value_context* ctx, style& target, int32_t id, style_bag* resolver,
                          const tool::value* values, int32_t count) {
  // This test comes first, so an empty run succeeds and changes nothing even when values is null
  // or the id is unknown.
  if (count <= 0) return true;
  // Unsigned: an unknown property (-1) is above the last id too.
  if (!values || uint32_t(id) > uint32_t(last_css_property_id)) return false;
  // Checks the value as declared, before evaluation can replace the function with a result.
  if (id == 6 && values[0].is_function_named("currentcolor")) {
    // The colour being set cannot refer to itself: it stays unset.
    target.character.color.set_undefined();
    target.note_edit();
    return true;
  }
  evaluated_values evaluated(ctx, values, count);
  const tool::value& first = evaluated[0];
  keyword_property k;
  // Keyword properties use the first value only; further ones are evaluated but ignored.
  if (find_keyword_property(target, id, k)) {
    target.note_edit();
    switch (k.store) {
      case keyword_store::reset: *k.field = make_keyword(first, *k.set); return true;
      case keyword_store::in_place: return write_keyword(*k.field, first, *k.set);
      case keyword_store::keep: (void)write_keyword(*k.field, first, *k.set); return true;
    }
  }
  target.note_edit();
  // The pointer leads into the local evaluated object, so it is good only for the length of this
  // call.
  return apply_value_property(ctx, target, id, resolver, evaluated.data(), count);
}

}  // namespace html

namespace html {

namespace {

// The id of border-radius.
constexpr int32_t border_radius_id = 139;
// Units of an array written "a / b".
constexpr int32_t pair_units = 3;

}  // namespace

// An array is passed on as separate values and anything else as a run of one. An empty array gives
// a count of 0, which succeeds without touching the style.
bool apply_declared_value(style_value_context* ctx, style& target, int32_t id, style_bag* resolver,
                          const tool::value& declared) {
  // The slash is recorded in the array's units, not in its elements, so splitting would lose it: a
  // radius of "4px / 8px" goes on as one value, whereas a plain array of two lengths goes on as
  // two.
  const bool radius_pair = id == border_radius_id && declared.units() == pair_units;
  if (!declared.is_array() || radius_pair) return apply_style_property(ctx, target, id, resolver, &declared, 1);
  tool::slice<tool::value> items = declared.elements();
  return apply_style_property(ctx, target, id, resolver, items.start, items.size());
}

}  // namespace html
