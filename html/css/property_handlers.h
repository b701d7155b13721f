#pragma once
// The dispatcher rows served by the property handlers of the box, font,
// interaction and transition readers. Each entry answers -1 for an id that
// is not one of its rows, else the row's result (0 false, 1 true).

#include <cstdint>

#include "tool/value.h"

namespace html {

class style;
class style_bag;
class style_value_context;

// The evaluated values of one call; reading at or past the count gives the
// shared undefined value.
struct value_list {
  const tool::value* items;
  int32_t count;

  const tool::value& operator[](int32_t i) const {
    return i >= 0 && i < count ? items[i] : tool::value::undefined_value();
  }
};

int32_t apply_box_property(style_value_context* context, style& s, int32_t id, value_list values);
int32_t apply_font_property(style_value_context* context, style& s, int32_t id, value_list values);
int32_t apply_interaction_property(style_value_context* context, style& s, int32_t id, value_list values);
int32_t apply_transition_property(style_value_context* context, style& s, int32_t id, style_bag* declaring_bag,
                                  value_list values);

// All four in turn.
inline int32_t apply_handler_property(style_value_context* context, style& s, int32_t id, style_bag* declaring_bag,
                                      value_list values) {
  int32_t r = apply_box_property(context, s, id, values);
  if (r < 0) r = apply_font_property(context, s, id, values);
  if (r < 0) r = apply_interaction_property(context, s, id, values);
  if (r < 0) r = apply_transition_property(context, s, id, declaring_bag, values);
  return r;
}

}  // namespace html
