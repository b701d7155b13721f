/*
 * Value plumbing for the CSS property converters. Gradient stops live in an array with spare
 * capacity, and comparing, copying and searching look only at the counted part. A declaration's
 * values stay in place up to 16 and then all move to the heap, so readers find them in one run.
 * The text and function-argument readers check their input before they write a result, so a failed
 * read leaves the caller's output alone or gives its default.
 */
#include "html/css/style_utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace html {

namespace {

float effective_position(float p) { return std::isinf(p) && p > 0 ? 0.0f : p; }

}  // namespace

// Reuses the storage already held: a shorter source lowers the count but not the capacity. The
// resource base is not assigned, so this object's own base state stays as it was.
color_stops& color_stops::operator=(const color_stops& other) {
  if (this == &other) return *this;
  resize(other.count_);
  for (int32_t i = 0; i < other.count_; ++i) stops_[i] = other.stops_[i];
  return *this;
}

bool color_stops::equals(const color_stops& other) const {
  if (count_ != other.count_) return false;
  for (int32_t i = 0; i < count_; ++i) {
    if (stops_[i].color != other.stops_[i].color) return false;
    if (effective_position(stops_[i].position) != effective_position(other.stops_[i].position)) return false;
  }
  return true;
}

void color_stops::resize(int32_t n) {
  if (n < 0) n = 0;
  int32_t old_capacity = stops_.length();
  if (n > old_capacity) {
    // Capacity 4 asked for 5 stops grows to 6; from nothing, 3 stops take 4 places and 10 take 10.
    int32_t grown = old_capacity ? old_capacity * 3 / 2 : (n > 4 ? n : 4);
    if (grown < n) grown = n;
    (void)stops_.size(grown);  // new places are default stops
  }
  // Dropped places go back to default stops, so a later growth within the capacity cannot bring
  // old colours back.
  for (int32_t i = n; i < count_; ++i) stops_[i] = color_stop();
  for (int32_t i = count_; i < n; ++i) stops_[i] = color_stop();
  count_ = n;
}

// The slice points into stops_, so it is good only until the next resize or assignment.
tool::slice<color_stop> color_stops::first_translucent() const {
  for (int32_t i = 0; i < count_; ++i)
    if (stops_[i].color.to_argb().a < 255)
      return tool::slice<color_stop>(const_cast<color_stop*>(&stops_[i]), count_ - i);
  return tool::slice<color_stop>();
}

const tool::value& value_range::front() const {
  // One shared empty value lets front() return a reference even when the range has run out.
  static const tool::value none;
  return left_ > 0 ? *at_ : none;
}

// Leading spaces are not skipped: "-12px" gives -12 but " 12" gives 0. Clamping happens before the
// sign is applied, so the lowest result is -2147483647.
int32_t integer_from_text(tool::wchars text) {
  int32_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t v = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    if (v > INT32_MAX) v = INT32_MAX;  // clamp instead of overflowing
  }
  return int32_t(negative ? -v : v);
}

// strtod skips leading space but stops at trailing space, so " 1.5" reads as 1.5 and "1.5 " gives
// the default.
double number_from_text(tool::wchars text, double default_value) {
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7F) return default_value;
    narrow += char(c);
  }
  if (narrow.empty()) return default_value;
  char* end = nullptr;
  double v = std::strtod(narrow.c_str(), &end);
  return end && *end == 0 && end != narrow.c_str() ? v : default_value;
}

void fit_corner_radii(int32_t radii[8], int32_t box_width, int32_t box_height) {
  for (int32_t i = 0; i < 8; ++i) radii[i] = std::max(radii[i], 0);  // a negative radius draws as square
  // One factor for all corners, the smallest side length over the sum of
  // the radii along it, keeps the corners' shapes.
  const int32_t sides[4][3] = {
      {radii[0], radii[2], box_width},   // top: top-left x + top-right x
      {radii[3], radii[5], box_height},  // right: top-right y + bottom-right y
      {radii[4], radii[6], box_width},   // bottom
      {radii[7], radii[1], box_height},  // left
  };
  double factor = 1.0;
  for (const auto& side : sides) {
    // Summed as doubles, since two large int radii could overflow.
    double sum = double(side[0]) + double(side[1]);
    // A side without positive length counts as 0, so any radius along it brings the factor, and
    // with it all eight radii, to 0.
    double length = side[2] > 0 ? double(side[2]) : 0.0;
    if (sum > length && sum > 0) factor = std::min(factor, length / sum);
  }
  if (factor >= 1.0) return;
  // Rounding down keeps each pair within its side: radii 3 and 3 on a side of 5 become 2 and 2,
  // where rounding to nearest could give 3 and 3.
  for (int32_t i = 0; i < 8; ++i) radii[i] = int32_t(std::floor(double(radii[i]) * factor));
}

bool value_buffer::push(const tool::value& v) {
  if (count_ < inline_capacity) {
    in_place_[count_++] = v;
    return true;
  }
  // Room is reserved before anything moves, so a failed reserve leaves the in-place values whole.
  if (count_ == inline_capacity) {
    // Spill: the heap takes over every value from here on.
    if (!heap_.reserve(inline_capacity * 2)) return false;
    for (tool::value& held : in_place_) {
      (void)heap_.push(held);  // within the reserved room
      held.clear();
    }
  }
  if (heap_.push(v) < 0) return false;  // the spill's room always takes the first
  ++count_;
  return true;
}

void value_buffer::clear() {
  for (int32_t i = 0; i < count_ && i < inline_capacity; ++i) in_place_[i].clear();
  heap_.size(0);
  // A zero count also sends operator[] back to the in-place array.
  count_ = 0;
}

namespace {

tool::ustring argument_text(const tool::value& v) { return v.is_string() ? v.get_string() : v.to_string(); }

}  // namespace

bool function_argument(const tool::value& v, tool::chars name, tool::ustring& out) {
  return with_function_argument(v, name, [&](const tool::value& a) { out = argument_text(a); });
}

bool function_argument(const tool::value& v, tool::chars name, tool::string& out) {
  return with_function_argument(v, name, [&](const tool::value& a) { out = tool::string(argument_text(a)); });
}

bool function_arguments(const tool::value& v, tool::chars name, tool::ustring& first, tool::ustring& second) {
  // Both checks come before the first write, so `first` is never set without `second`.
  if (!v.is_function_named(name) || v.size() != 2) return false;
  const auto& params = v.get_function()->params;
  first = argument_text(params.item_at(0).val);
  second = argument_text(params.item_at(1).val);
  return true;
}

void copy_map(tool::value& target, const tool::value& source) {
  const tool::function_value* from = source.get_function();
  int32_t n = from ? from->params.size() : 0;
  tool::function_value* to = new tool::function_value(n);
  if (from)
    for (const auto& entry : from->params.items()) to->params.push_pair(entry.key, entry.val);
  // Assigned last, so `source` may be the same value as `target`. A source without a function or
  // map gives an empty map.
  target = tool::value::from_map(to);
}

}  // namespace html
