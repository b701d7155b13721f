/*
 * Works out the rectangle that a positioned box's clip style leaves visible, in the box's own
 * coordinates.
 */
#include "html/dom/box_clip.h"

#include "html/dom/element.h"
#include "html/dom/style.h"

namespace html {

bool clip_rect_of(view* v, element& el, const style& s, gool::rect& out) {
  const length_spec* sides = s.box.clip_rect;  // top, right, bottom, left
  // The top side alone decides whether a clip is set; on false, out stays untouched.
  if (sides[0].is_empty() || is_inherit_length(sides[0])) return false;
  const int32_t position = effective(s.box.position);
  if (position != position_absolute && position != 3) return false;  // 3: fixed
  const gool::rect box = el.border_box(v, element::space_self);
  auto offset = [&](const length_spec& l, int32_t auto_edge, int32_t origin) {
    if (l.unit == LU_KEYWORD) return auto_edge;
    return origin + l.to_pixels(s.character.font_size, 0, 0, v);
  };
  // Right and bottom count from the left and top edges: with left 0, a right side of 30px gives
  // 30.
  out = gool::rect(offset(sides[3], box.left, box.left), offset(sides[0], box.top, box.top),
                   offset(sides[1], box.right, box.left), offset(sides[2], box.bottom, box.top));
  return true;
}

}  // namespace html
