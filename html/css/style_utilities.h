#pragma once
// Small helpers the property converters share: gradient colour stops, a
// cursor over a range of values and numbers read from text.

#include <cstdint>

#include "html/values/color_value.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/value.h"

namespace html {

// A gradient colour stop; the position is +infinity while unset.
struct color_stop {
  color_value color;
  float position = __builtin_inff();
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

// A decimal integer from the leading digits (and sign); 0 without digits.
int32_t integer_from_text(tool::wchars text);
// A number read from the whole text; `default_value` when characters remain.
double number_from_text(tool::wchars text, double default_value);

}  // namespace html
