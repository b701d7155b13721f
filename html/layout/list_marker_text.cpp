#include "html/layout/list_marker_text.h"

#include <algorithm>

#include "gool/image.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/values/counter_styles.h"

namespace html {

int32_t list_marker_type(const element& item, const style& s) {
  const int32_t type = s.paragraph.list_style_type;
  if (type != style_unset && type != style_inherit) return type;
  // An LI takes its type from its list: outside one it is a menu item and
  // has none. Any other element made a list item starts with a disc.
  return item.tag_id() == TAG_LI ? 0 : 1;
}

int32_t list_marker_number(view* v, element& el, int32_t type) {
  if (type == counter_index) return el.element_index() + 1;
  if (is_numeric_counter_style(type)) return el.list_item_number(v);
  return 0;
}

tool::ustring marker_text(int32_t type, int32_t n) {
  if (type == counter_index) return counter_text(type, n);
  if (is_numeric_counter_style(type)) {
    tool::ustring out = counter_text(type, n);
    (void)out.append(u'.');
    return out;
  }
  // Codes past the keyword table are characters shown as they are.
  if (type >= 32) {
    tool::ustring out;
    (void)out.append(char16_t(type & 0xFFFF));
    return out;
  }
  return tool::ustring();
}

int32_t inside_marker_width(view* v, element* item) {
  const style* s = item ? item->used_style_of(v) : nullptr;
  if (!s || s->box.display != 5 || effective(s->paragraph.list_style_position) != 1) return 0;
  const int32_t type = list_marker_type(*item, *s);
  if (type == 0 || type == 11) return 0;
  const image_ref& image = s->paragraph.list_style_image;
  const gradient* gr = s->paragraph.list_style_gradient.ptr();
  // A gradient marker is a square about 0.46 em wide (as painted).
  const int32_t gradient_side =
      gr && gr->kind() != 0 && gr->stops.length() > 0
          ? std::max(1, int32_t(float(s->character.font_size.to_pixels(s->character.font_size, 0, 0, v)) * 0.464f))
          : 0;
  tool::ustring text;
  if (gradient_side > 0 || (!image.is_empty() && image.record->image)) {
    text = tool::ustring(u"\u00A0");
  } else if (type >= 1 && type <= 3) {
    text = tool::ustring(u"\u2022\u00A0");  // drawn as a shape the size of a bullet
  } else {
    text = marker_text(type, list_marker_number(v, *item, type));
    (void)text.append(u'\u00A0');  // a space the line end does not trim
  }
  tool::handle<element> marker = make_marker(v, item, text.chars());
  int32_t width = marker->max_content_width(v);
  if (gradient_side > 0) width += gradient_side;
  else if (!image.is_empty() && image.record->image) width += image.record->image->pixel_size().width;
  return width;
}

}  // namespace html
