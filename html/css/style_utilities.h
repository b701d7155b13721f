#pragma once
// Small helpers the property converters share: the buffer of a
// declaration's values, length pairs, gradient colour stops, a cursor over
// a range of values, function-argument readers, numbers read from text,
// type tests of style objects and map copies.

#include <cstdint>

#include "html/dom/style.h"
#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

// The evaluated values of one declaration: up to 16 in place, more on the
// heap. Every value is released with the buffer.
class value_buffer {
 public:
  static constexpr int32_t inline_capacity = 16;

  value_buffer() = default;
  value_buffer(const value_buffer&) = delete;
  value_buffer& operator=(const value_buffer&) = delete;

  // False, the buffer unchanged, when the heap cannot grow.
  [[nodiscard]] bool push(const tool::value& v);
  int32_t size() const { return count_; }
  bool on_heap() const { return count_ > inline_capacity; }
  tool::value& operator[](int32_t i) { return on_heap() ? heap_[i] : in_place_[i]; }
  const tool::value& operator[](int32_t i) const { return on_heap() ? heap_[i] : in_place_[i]; }
  tool::slice<tool::value> values() const {
    return on_heap() ? heap_.as_slice() : tool::slice<tool::value>(in_place_, count_);
  }
  void clear();

 private:
  tool::value in_place_[inline_capacity];
  tool::array<tool::value> heap_;
  int32_t count_ = 0;
};

// Two lengths, x then y, assigned and compared together.
struct length_pair {
  length_spec x, y;
  bool operator==(const length_pair& o) const { return x == o.x && y == o.y; }
  bool operator!=(const length_pair& o) const { return !(*this == o); }
};

// The stops of a gradient, in a counted array.
class color_stops : public tool::resource {
 public:
  color_stops& operator=(const color_stops& other);
  // Equal counts, colour words and positions (+infinity counting as 0).
  bool equals(const color_stops& other) const;
  // New stops hold an unset colour at an unset position. Growing takes 3/2
  // of the old capacity (4, or n when larger, from nothing), at least n.
  void resize(int32_t n);
  int32_t size() const { return count_; }
  int32_t capacity() const { return stops_.length(); }
  color_stop& operator[](int32_t i) { return stops_[i]; }
  const color_stop& operator[](int32_t i) const { return stops_[i]; }
  // The stops from the first whose colour has alpha below 255 to the end;
  // empty when all are opaque.
  tool::slice<color_stop> first_translucent() const;

 protected:
  ~color_stops() override = default;

 private:
  tool::array<color_stop> stops_;
  int32_t count_ = 0;
};

// A cursor over {first value, count}.
class value_range {
 public:
  value_range(const tool::value* first, int32_t count) : at_(first), left_(count > 0 ? count : 0) {}
  // Undefined when empty.
  const tool::value& front() const;
  void skip(int32_t n) {
    n = n < 0 ? 0 : (n > left_ ? left_ : n);
    at_ += n;
    left_ -= n;
  }
  // Advances by one and gives the new front.
  const tool::value& next() {
    skip(1);
    return front();
  }
  int32_t size() const { return left_; }

 private:
  const tool::value* at_;
  int32_t left_;
};

// Scales the eight corner radii (x then y for top-left, top-right,
// bottom-right, bottom-left) by one factor so that the radii along each
// side fit its length; radii that fit stay as they are. Negative radii
// become 0.
void fit_corner_radii(int32_t radii[8], int32_t box_width, int32_t box_height);

// Readers of a function value (tag 11) named `name` with exactly one
// argument (two for the pair reader); false, `out` unchanged, otherwise.
// The argument reaches `f`, or is read as text (its printed form when it
// is not a string).
template <typename F>
bool with_function_argument(const tool::value& v, tool::chars name, F&& f);
bool function_argument(const tool::value& v, tool::chars name, tool::ustring& out);
bool function_argument(const tool::value& v, tool::chars name, tool::string& out);
bool function_arguments(const tool::value& v, tool::chars name, tool::ustring& first, tool::ustring& second);

// A decimal integer from the leading digits (and sign); 0 without digits.
int32_t integer_from_text(tool::wchars text);
// A number read from the whole text; `default_value` when characters remain.
double number_from_text(tool::wchars text, double default_value);

// Type tests of the style objects the dispatcher builds; false for null.
inline bool is_linear_gradient(const tool::resource* r) { return r && r->is_of_type(linear_gradient::type_tag()); }
inline bool is_radial_gradient(const tool::resource* r) { return r && r->is_of_type(radial_gradient::type_tag()); }
inline bool is_shadow_def(const tool::resource* r) { return r && r->is_of_type(shadow_def::type_tag()); }

// Makes `target` a new map holding every entry of the map or function
// `source`, in order; a value sharing target's old map keeps it unchanged.
void copy_map(tool::value& target, const tool::value& source);

template <typename F>
bool with_function_argument(const tool::value& v, tool::chars name, F&& f) {
  if (!v.is_function_named(name) || v.size() != 1) return false;
  f(v.get_function()->params.item_at(0).val);
  return true;
}

}  // namespace html
