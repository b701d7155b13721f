/*
 * Translates between the keywords of a repeat declaration and one packed integer. parse takes the
 * mode from the first value, adds flag bits from function arguments or from the values that
 * follow, and writes the field only on success. to_value goes the other way and rebuilds a single
 * keyword or a list from the bits.
 */
#include "html/values/repeat_code.h"

#include <string_view>

namespace html::repeat_code {

namespace {

bool text_is(const tool::value& v, std::u16string_view word) {
  if (!v.is_string()) return false;
  tool::ustring s = v.get_string();
  return s.chars().equals(tool::wchars(word));
}

// Returns 0 for an unknown word, so callers can OR the result in without a check. "stretch-center"
// is a second spelling of the middle flag, accepted only when `allow_center` is set.
int32_t side_flag(const tool::value& v, bool allow_center) {
  if (text_is(v, u"stretch-top")) return stretch_top;
  if (text_is(v, u"stretch-bottom")) return stretch_bottom;
  if (text_is(v, u"stretch-left")) return stretch_left;
  if (text_is(v, u"stretch-right")) return stretch_right;
  if (text_is(v, u"stretch-middle") || (allow_center && text_is(v, u"stretch-center"))) return stretch_middle;
  return 0;
}

tool::value symbol(const char* word) { return tool::value::from_symbol(tool::chars::from_cstr(word)); }

tool::value list(std::initializer_list<const char*> words) {
  tool::value out = tool::value::make_array(0);
  for (const char* w : words) out.get_array()->items.push(symbol(w));
  return out;
}

}  // namespace

bool parse(int32_t& field, const tool::value* values, int32_t count) {
  if (!values || count < 1) return false;
  const tool::value& first = values[0];
  if (first.is_function()) {
    tool::function_value* f = first.get_function();
    if (first.is_function_named("expand")) {
      int32_t code = expand;
      // Flags accumulate on the mode: expand(stretch-top, stretch-left) gives 5 | 0x20 | 0x10 =
      // 0x35. Unrecognised arguments add nothing and do not fail the parse.
      for (int32_t i = 0; i < f->params.size(); ++i) code |= side_flag(f->params.item_at(i).val, false);
      field = code;
      return true;
    }
    bool is_stretch = first.is_function_named("stretch");
    if (is_stretch || first.is_function_named("no-repeat")) {
      int32_t code = is_stretch ? stretch : no_repeat;
      for (int32_t i = 0; i < f->params.size(); ++i)
        if (text_is(f->params.item_at(i).val, u"keep-ratio")) code |= keep_ratio;
      field = code;
      return true;
    }
    return false;
  }
  int32_t code;
  if (text_is(first, u"repeat")) code = repeat;
  else if (text_is(first, u"no-repeat")) code = no_repeat;
  else if (text_is(first, u"repeat-x")) code = repeat_x;
  else if (text_is(first, u"repeat-y")) code = repeat_y;
  else if (text_is(first, u"expand")) code = expand;
  else if (text_is(first, u"stretch")) code = stretch;
  else return false;
  // A modifier counts only with a mode that uses it: "repeat keep-ratio" stays 1, while "stretch
  // keep-ratio" becomes 0x8004. Other words after the first are ignored.
  for (int32_t i = 1; i < count; ++i) {
    const tool::value& v = values[i];
    int32_t mode = code & mode_mask;
    if (text_is(v, u"keep-ratio")) {
      if (mode == no_repeat || mode == stretch) code |= keep_ratio;
    } else if (int32_t side = side_flag(v, true)) {
      if (mode == expand) code |= side;
    }
  }
  field = code;
  return true;
}

tool::value to_value(int32_t code) {
  // Must come before the switch: the low four bits of `unset` are zero and would read as
  // no_repeat.
  if (code == unset) return tool::value();
  switch (code & mode_mask) {
    case no_repeat: return code & keep_ratio ? list({"no-repeat", "keep-ratio"}) : symbol("no-repeat");
    case repeat: return symbol("repeat");
    case repeat_x: return symbol("repeat-x");
    case repeat_y: return symbol("repeat-y");
    case stretch: return code & keep_ratio ? list({"stretch", "keep-ratio"}) : symbol("stretch");
    case expand: {
      if (!(code & (stretch_top | stretch_bottom | stretch_left | stretch_right | stretch_middle)))
        return symbol("expand");
      tool::value out = list({"expand"});
      // Sides come out in this fixed order, whatever order they were declared in, and
      // "stretch-center" returns as "stretch-middle".
      if (code & stretch_top) out.get_array()->items.push(symbol("stretch-top"));
      if (code & stretch_bottom) out.get_array()->items.push(symbol("stretch-bottom"));
      if (code & stretch_left) out.get_array()->items.push(symbol("stretch-left"));
      if (code & stretch_right) out.get_array()->items.push(symbol("stretch-right"));
      if (code & stretch_middle) out.get_array()->items.push(symbol("stretch-middle"));
      return out;
    }
    default: return tool::value();
  }
}

}  // namespace html::repeat_code
