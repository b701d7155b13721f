#include "html/layout/list_marker_text.h"

#include <algorithm>
#include <cstdio>

#include "gool/image.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"

namespace html {

namespace {

// Roman numerals reach 3999; larger ordinals print in decimal.
constexpr int32_t max_roman = 3999;

tool::ustring ascii(const char* text) {
  tool::ustring out;
  for (const char* p = text; *p; ++p) (void)out.append(char16_t(*p));
  return out;
}

tool::ustring roman(int32_t n, bool upper) {
  static const struct { int32_t value; const char* upper; const char* lower; } table[] = {
      {1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"}, {100, "C", "c"},
      {90, "XC", "xc"}, {50, "L", "l"},     {40, "XL", "xl"}, {10, "X", "x"},   {9, "IX", "ix"},
      {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"}};
  tool::ustring out;
  for (const auto& t : table)
    while (n >= t.value) {
      (void)out.append(ascii(upper ? t.upper : t.lower).chars());
      n -= t.value;
    }
  return out;
}

tool::ustring alpha(int32_t n, bool upper) {
  char16_t buf[16];
  int32_t len = 0;
  while (n > 0 && len < 16) {
    --n;
    buf[len++] = char16_t((upper ? 'A' : 'a') + n % 26);
    n /= 26;
  }
  tool::ustring out;
  while (len > 0) (void)out.append(buf[--len]);
  return out;
}

tool::ustring decimal(int32_t n, bool dot) {
  char buf[24];
  std::snprintf(buf, sizeof buf, dot ? "%d." : "%d", int(n));
  return ascii(buf);
}

}  // namespace

int32_t list_marker_type(const element& item, const style& s) {
  const int32_t type = s.paragraph.list_style_type;
  if (type != style_unset && type != style_inherit) return type;
  // An LI takes its type from its list: outside one it is a menu item and
  // has none. Any other element made a list item starts with a disc.
  return item.tag_id() == TAG_LI ? 0 : 1;
}

int32_t list_marker_number(view* v, element& el, int32_t type) {
  if (type == 9) return el.element_index() + 1;
  if (type >= 4 && type <= 8) return el.list_item_number(v);
  return 0;
}

tool::ustring marker_text(int32_t type, int32_t n) {
  switch (type) {
    case 4: return decimal(n, true);
    case 5:
    case 6: {
      if (n < 1 || n > max_roman) return decimal(n, true);
      tool::ustring out = roman(n, type == 6);
      (void)out.append(u'.');
      return out;
    }
    case 7:
    case 8: {
      if (n < 1) return decimal(n, true);
      tool::ustring out = alpha(n, type == 8);
      (void)out.append(u'.');
      return out;
    }
    case 9: return decimal(n, false);
    default:
      if (type >= 10 && type != 11) {
        tool::ustring out;
        (void)out.append(char16_t(type & 0xFFFF));
        return out;
      }
      return tool::ustring();
  }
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
