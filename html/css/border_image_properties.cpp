/*
 * Turns the value lists of border-image and its longhands into a border_image_def record on the
 * style's box. apply_border_image_property starts from a fresh record for the shorthand or a copy
 * of the current one for a longhand, lets the readers fill it, and stores it only once the whole
 * list has read. The side, slice and repeat readers take what they can from the front of a list
 * and report how many items that was; a longhand demands that nothing is left over, while the
 * shorthand carries on from there.
 */
#include "html/css/border_image_properties.h"

#include "html/css/background_properties.h"
#include "html/css/image_properties.h"
#include "html/css/property_readers.h"
#include "html/dom/style.h"
#include "html/values/gradient.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

// These sit between border_image_source_id (248) and border_image_repeat_id (252), so the range
// check in apply_border_image_property covers them.
constexpr int32_t slice_id = 249, width_id = 250, outset_id = 251;

bool is_word(const tool::value& v, const char16_t* word) { return value::string_equals(v, tool::wchars::from_cstr(word)); }

// The values with each "a / b" pair spread out as a, "/", b; nested pairs
// ("a / b / c" arrives as ((a / b) / c)) spread as well.
void flatten_pairs(const tool::value& v, tool::array<tool::value>& out) {
  constexpr int32_t pair_units = 3;
  if (v.is_array() && v.units() == pair_units && v.size() == 2) {
    flatten_pairs(v.elements()[0], out);
    out.push(tool::value(tool::wchars::from_cstr(u"/")));
    flatten_pairs(v.elements()[1], out);
    return;
  }
  out.push(v);
}

// What a side value may be.
enum accepts : uint32_t { numbers = 1, percents = 2, lengths = 4, autos = 8 };

// One non-negative side value of the kinds `kinds` allows.
bool read_side(length_spec& out, const tool::value& v, uint32_t kinds) {
  // Bare numbers are settled here and kept as LU_NUMBER; further down they would be parsed as dips
  // and become lengths.
  if (v.is_int() || v.is_float()) {
    if (!(kinds & numbers) || v.get_double() < 0) return false;
    out.set_number(LU_NUMBER, v.get_double());
    return true;
  }
  // The keyword can arrive as a null value tagged null_auto or as a plain word, so both forms are
  // tested.
  if ((kinds & autos) && v.is_null() && v.units() == tool::value::null_auto) {
    out = length_spec(LU_KEYWORD, LK_AUTO);
    return true;
  }
  if (is_word(v, u"auto")) {
    if (!(kinds & autos)) return false;
    out = length_spec(LU_KEYWORD, LK_AUTO);
    return true;
  }
  if (!v.is_length()) return false;
  const bool percent = value::is_percentage(v);
  if ((percent && !(kinds & percents)) || (!percent && !(kinds & lengths))) return false;
  length_spec l;
  if (!l.parse_value(v, bare_number::dips) || is_negative_measure(l)) return false;
  out = l;
  return true;
}

// One to four sides (top, right, bottom, left; missing ones copied from
// the opposite side) from the front of `items`; `used` counts them.
bool read_sides(length_spec sides[4], const tool::value* items, int32_t count, uint32_t kinds, int32_t& used) {
  // Read into a local array first, so that `sides` stays untouched when not even one item reads.
  // Stopping at an item that is no side value is not a failure here; the caller decides what may
  // follow.
  length_spec read[4];
  used = 0;
  while (used < count && used < 4 && read_side(read[used], items[used], kinds)) ++used;
  if (used == 0) return false;
  sides[0] = read[0];
  sides[1] = used > 1 ? read[1] : read[0];
  sides[2] = used > 2 ? read[2] : read[0];
  // Left copies the already resolved right side, which covers one to three values: "1 2 3" gives
  // 1, 2, 3, 2 and "1" gives 1 four times.
  sides[3] = used > 3 ? read[3] : sides[1];
  return true;
}

// Gives -1 for anything else; read_repeat tests the sign, so the tile constants must not be
// negative.
int32_t repeat_word(const tool::value& v) {
  if (is_word(v, u"stretch")) return border_image_def::tile_stretch;
  if (is_word(v, u"repeat")) return border_image_def::tile_repeat;
  if (is_word(v, u"round")) return border_image_def::tile_round;
  if (is_word(v, u"space")) return border_image_def::tile_space;
  return -1;
}

// One or two repeat words from the front of `items`.
bool read_repeat(int32_t repeat[2], const tool::value* items, int32_t count, int32_t& used) {
  used = 0;
  const int32_t first = count > 0 ? repeat_word(items[0]) : -1;
  if (first < 0) return false;
  // A second item that is no repeat word stays unconsumed, and the first word then serves both
  // entries.
  const int32_t second = count > 1 ? repeat_word(items[1]) : -1;
  repeat[0] = first;
  repeat[1] = second >= 0 ? second : first;
  used = second >= 0 ? 2 : 1;
  return true;
}

// The slice numbers and "fill" (before or after them).
bool read_slice(border_image_def& d, const tool::value* items, int32_t count, int32_t& used) {
  used = 0;
  bool fill = false;
  if (count > 0 && is_word(items[0], u"fill")) fill = true, used = 1;
  int32_t sides = 0;
  if (!read_sides(d.slice, items + used, count - used, numbers | percents, sides)) return false;
  used += sides;
  if (!fill && used < count && is_word(items[used], u"fill")) fill = true, ++used;
  // Written even when false, because a longhand works on a copy that may still carry an earlier
  // "fill".
  d.fill = fill;
  return true;
}

// A gradient is tried first, then an image. Storing either one clears the other, so the record
// never holds two sources.
bool read_source(border_image_def& d, const tool::value& v, style_value_context* context) {
  tool::handle<gradient> g;
  if (!is_none_value(v) && parse_gradient(g, v)) {
    if (!g || g->kind() == 0) return false;
    d.source = image_ref();
    d.source_gradient = g;
    return true;
  }
  image_ref image;
  if (!parse_image_ref(image, v, context)) return false;
  d.source = image;
  d.source_gradient = nullptr;
  return true;
}

// The shorthand: source, slice (with width and outset after slashes) and
// repeat in any order, each at most once; what it does not name goes back
// to its initial value.
bool read_shorthand(border_image_def& d, const tool::value* values, int32_t count, style_value_context* context) {
  tool::array<tool::value> items;
  for (int32_t i = 0; i < count; ++i) flatten_pairs(values[i], items);
  const int32_t n = items.length();
  bool have_source = false, have_slice = false, have_repeat = false;
  int32_t i = 0;
  // Each pass takes at least one item or fails, so the loop ends. A group that was already read is
  // not tried again, which leaves a repeated one to the remaining readers or to the final
  // rejection.
  while (i < n) {
    const tool::value* at = items.begin() + i;
    const int32_t rest = n - i;
    int32_t used = 0;
    if (!have_slice && read_slice(d, at, rest, used)) {
      have_slice = true;
      // "/ width", "/ width / outset" or "/ / outset".
      if (used < rest && is_word(at[used], u"/")) {
        ++used;
        int32_t sides = 0;
        // The width may be missing only if a second slash follows; `sides` is then 0 and nothing
        // is skipped. For "30 / 10 / 5" `used` goes 1, 2, 3, 4, 5.
        const bool width = read_sides(d.width, at + used, rest - used, numbers | percents | lengths | autos, sides);
        used += sides;
        if (used < rest && is_word(at[used], u"/")) {
          ++used;
          if (!read_sides(d.outset, at + used, rest - used, numbers | lengths, sides)) return false;
          used += sides;
        } else if (!width) {
          return false;
        }
      }
    } else if (!have_repeat && read_repeat(d.repeat, at, rest, used)) {
      have_repeat = true;
    } else if (!have_source && read_source(d, *at, context)) {
      have_source = true;
      used = 1;
    } else {
      return false;
    }
    i += used;
  }
  return true;
}

// A longhand's values, read whole into `d`.
bool read_longhand(border_image_def& d, int32_t id, const tool::value* values, int32_t count,
                   style_value_context* context) {
  int32_t used = 0;
  switch (id) {
    case border_image_source_id: return count == 1 && read_source(d, values[0], context);
    // Comparing with `count` rejects leftovers: five numbers read as four sides, and 4 is not 5.
    case slice_id: return read_slice(d, values, count, used) && used == count;
    case width_id: return read_sides(d.width, values, count, numbers | percents | lengths | autos, used) && used == count;
    case outset_id: return read_sides(d.outset, values, count, numbers | lengths, used) && used == count;
    // Only the repeat id gets here, since the caller keeps the shorthand and ids out of range
    // away.
    default: return read_repeat(d.repeat, values, count, used) && used == count;
  }
}

}  // namespace

std::optional<bool> apply_border_image_property(style& target, int32_t id, const tool::value* values, int32_t count,
                                                style_value_context* context) {
  if (id < border_image_id || id > border_image_repeat_id) return std::nullopt;
  rect_style& b = target.box;
  // "initial" (and "none" for the whole) give the initial record, which is
  // no record at all.
  if (count == 1 && (is_word(values[0], u"initial") || (id == border_image_id && is_none_value(values[0])))) {
    // A longhand set to "initial" has nothing to reset when there is no record; with one, it goes
    // on below so that the other longhands' values survive.
    if (id == border_image_id || !b.border_image) {
      b.border_image = nullptr;
      return true;
    }
  }
  tool::handle<border_image_def> next;
  if (id == border_image_id) {
    next = new border_image_def();
    if (!read_shorthand(*next, values, count, context)) return false;
  } else {
    // The record is held by handle and may be shared, so the edit goes into a copy and a failed
    // read discards only that.
    next = b.border_image ? b.border_image->copy() : tool::handle<border_image_def>(new border_image_def());
    if (count == 1 && is_word(values[0], u"initial")) {
      const tool::handle<border_image_def> initial(new border_image_def());
      if (id == border_image_source_id) next->source = image_ref(), next->source_gradient = nullptr;
      // At most one of the three tests holds for a given id; for source and repeat the loop
      // changes nothing.
      for (int32_t side = 0; side < 4; ++side) {
        if (id == slice_id) next->slice[side] = initial->slice[side], next->fill = false;
        if (id == width_id) next->width[side] = initial->width[side];
        if (id == outset_id) next->outset[side] = initial->outset[side];
      }
      // Stretch is named here instead of being taken from `initial`, so a changed default in
      // border_image_def has to be repeated on this line.
      if (id == border_image_repeat_id) next->repeat[0] = next->repeat[1] = border_image_def::tile_stretch;
    } else if (!read_longhand(*next, id, values, count, context)) {
      return false;
    }
  }
  b.border_image = next;
  return true;
}

}  // namespace html
