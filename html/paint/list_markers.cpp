#include "html/paint/list_markers.h"

#include <algorithm>
#include <cstdio>

#include "gool/graphics.h"
#include "gool/image.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/list_marker_text.h"
#include "html/paint/box_painters.h"
#include "html/paint/painting.h"

namespace html {

namespace {

bool is_rtl(const style& s) { return effective(s.character.direction) == direction_rtl; }

// The marker text element of a list item, kept in the item's layout record
// and re-made only when the marker type or the item's number changes.
class list_marker final : public tool::resource {
 public:
  int32_t type = 0;
  int32_t number = 0;
  tool::handle<element> marker;
};

// The marker element for the item, laid out at its max-content size.
tool::handle<element> marker_element(view* v, element& el, int32_t type) {
  const int32_t number = list_marker_number(v, el, type);
  layout_data* d = el.layout_record();
  // Elements without a record of their own share one: nothing is kept.
  const bool keeps = d && d != layout_data::empty_instance();
  list_marker* rec = keeps ? dynamic_cast<list_marker*>(d->helper_context.ptr()) : nullptr;
  if (rec && rec->marker && rec->type == type && rec->number == number) return rec->marker;
  const tool::ustring text = marker_text(type, number);
  tool::handle<element> made = make_marker(v, &el, text.chars());
  made->set_width(v, made->max_content_width(v));
  made->set_height(v, made->max_content_height(v));
  if (keeps) {
    if (!rec) {
      rec = new list_marker();
      d->helper_context = rec;
    }
    rec->type = type, rec->number = number, rec->marker = made;
  }
  return made;
}

// The first line of the item: its top, height and descent; a line of the
// font size when the item has no lines.
struct first_line {
  int32_t top = 0, height = 0, descent = 0;
};

// Blocks searched for the item's first line before it counts as lineless.
constexpr int32_t max_first_line_search = 4096;

// The first line box in the item's content coordinates: its own first line,
// or that of the first flow child holding one (an anonymous text block
// before a nested list, a paragraph), depth first in flow order; floats,
// out-of-flow and hidden children hold none.
bool find_first_line(view* v, element& item, int32_t& top, int32_t& bottom, int32_t& baseline) {
  struct probe {
    tool::handle<element> el;
    gool::point at;
  };
  tool::array<probe> stack;
  stack.push(probe{tool::handle<element>(&item), gool::point()});
  for (int32_t visited = 0; !stack.is_empty() && visited < max_first_line_search; ++visited) {
    const probe p = stack.pop();
    element& el = *p.el;
    if (el.layout_record()->line_metrics(v, el, false, top, bottom, baseline)) {
      top += p.at.y, bottom += p.at.y, baseline += p.at.y;
      return true;
    }
    const auto* d = dynamic_cast<const block_layout_data*>(el.layout_record());
    if (!d) continue;
    for (int32_t i = d->flow.length() - 1; i >= 0; --i) {
      element* c = d->flow[i].ptr();
      if (!c || c->is_collapsed(v) || c->is_out_of_flow(v) || c->is_view_owned()) continue;
      if (const style* cs = c->used_style_of(v); !cs || cs->is_null() || element::float_code(*cs) != 0) continue;
      const gool::point pos = c->layout_pos();
      stack.push(probe{tool::handle<element>(c), gool::point(p.at.x + pos.x, p.at.y + pos.y)});
    }
  }
  return false;
}

first_line first_line_of(view* v, const style& s, element& el) {
  int32_t top = 0, bottom = 0, baseline = 0;
  if (!find_first_line(v, el, top, bottom, baseline))
    top = 0, bottom = style_pixels(v, s, s.character.font_size, 0, 0), baseline = bottom;
  return first_line{top, bottom - top, bottom - baseline};
}

int32_t start_padding(const layout_data* d, int32_t side) { return d->padding_outside[side] + d->padding_inside[side]; }

// Tree connector lines in the parent's content coordinates: a vertical line
// down the parent's marker column and a horizontal one to the item's anchor.
void draw_tree_lines(view* v, gool::graphics* g, element& el, const style& s, gool::point pos, gool::argb color) {
  element* parent = el.parent_element();
  if (!parent) return;
  const layout_data* pd = parent->layout_record();
  const bool rtl = is_rtl(s);
  const gool::point at = el.layout_pos();
  const gool::rect b = moved_by(border_box(el), at);
  const gool::point anchor = marker_anchor(v, el);
  const gool::rect image = pd->marker_area;
  int32_t x = 0;
  if (!image.is_empty())
    x = rtl ? image.left - image.width() / 2 : image.left + std::abs(image.right - image.left) / 2;
  else
    x = rtl ? b.right + start_padding(pd, side_right) / 2 : b.left - start_padding(pd, side_left) / 2;
  gool::rect across = rtl ? gool::rect(anchor.x, anchor.y, x, anchor.y + 1) : gool::rect(x, anchor.y, anchor.x, anchor.y + 1);
  gool::rect down(x, b.top, x + 1, b.bottom);
  if (is_last_visible_sibling(v, el)) down.bottom = anchor.y;
  if (!image.is_empty() && is_first_list_item(v, el)) down.top = image.bottom;
  // Widths past any screen are cut, so the widened lines stay in range.
  constexpr int32_t widest_line = 4096;
  const int32_t w = std::clamp(s.paragraph.list_marker_size.is_set()
                                   ? style_pixels(v, s, s.paragraph.list_marker_size, 0, 0) : 1, 1, widest_line);
  const int32_t w1 = (w - 1) / 2, w2 = w - w1 - 1;
  const gool::point shift(pos.x - at.x, pos.y - at.y);
  const int32_t line_style = s.paragraph.list_marker_style;
  auto draw = [&](gool::rect r, bool vertical) {
    if (r.is_empty()) return;
    if (vertical) r.left -= w1, r.right += w2;
    else r.top -= w1, r.bottom += w2;
    r = moved_by(r, shift);
    if (line_style == 2) vertical ? g->fill_dashes_vertical(r, color, w) : g->fill_dashes_horizontal(r, color, w);
    else if (line_style == 3) vertical ? g->fill_dashes_vertical(r, color, 3 * w) : g->fill_dashes_horizontal(r, color, 3 * w);
    else g->fill_rect_color(color, r);
  };
  draw(down, true);
  draw(across, false);
}

}  // namespace

gool::point marker_anchor(view* v, element& item) {
  const layout_data* d = item.layout_record();
  const style* s = item.used_style_of(v);
  const bool rtl = s && !s->is_null() && is_rtl(*s);
  const gool::point at = item.layout_pos();
  const gool::rect& image = d->marker_area;
  if (!image.is_empty())
    return gool::point((rtl ? image.right : image.left) + at.x, (image.top + image.bottom) / 2 + at.y);
  const gool::rect b = moved_by(border_box(item), at);
  first_line line;
  if (s && !s->is_null()) line = first_line_of(v, *s, item);
  return gool::point(rtl ? b.right : b.left, at.y - item.content_insets().top + line.top + line.height / 2);
}

bool is_last_visible_sibling(view* v, element& item) {
  element* parent = item.parent_element();
  if (!parent) return false;
  bool after = false;
  for (const auto& n : parent->children) {
    if (n.ptr() == &item) {
      after = true;
      continue;
    }
    if (after && n->is_element() && static_cast<element&>(*n).is_visible_chain(v, nullptr)) return false;
  }
  return true;
}

bool is_first_list_item(view* v, element& item) {
  if (!item.is_visible_chain(v, nullptr)) return false;
  element* parent = item.parent_element();
  if (!parent) return true;
  for (const auto& n : parent->children) {
    if (n.ptr() == &item) break;
    if (n->is_element() && static_cast<element&>(*n).tag_id() == TAG_LI) return false;
  }
  return true;
}

void draw_list_marker(view* v, gool::graphics* g, element& el, gool::point pos) {
  const style* s = el.used_style_of(v);
  if (!s || s->is_null()) return;
  const int32_t type = list_marker_type(el, *s);
  if (type == 0) return;
  const layout_data* d = el.layout_record();
  const bool rtl = is_rtl(*s);
  const int32_t start = rtl ? side_right : side_left;
  // The marker area: the item's start margin, else its parent's start
  // margin, else the parent's start padding, else its own start padding.
  int32_t area = d->margin[start];
  bool from_own_padding = false;
  element* parent = el.parent_element();
  const layout_data* pd = parent ? parent->layout_record() : nullptr;
  if (area == 0 && pd) area = pd->margin[start];
  if (area == 0 && pd) area = pd->padding_outside[start] + pd->padding_inside[start];
  if (area == 0) {
    area = d->padding_outside[start] + d->padding_inside[start];
    from_own_padding = true;
  }
  area = std::max(area, 10);
  const bool outside = effective(s->paragraph.list_style_position) == 0;
  // An inside marker starts the first line: at the content edge, after the
  // text indent.
  const gool::rect edge = moved_by(from_own_padding || !outside ? content_box(el) : border_box(el), pos);
  int32_t x0 = rtl ? edge.right : edge.left;
  if (!outside && s->paragraph.text_indent.is_set()) {
    const int32_t indent = style_pixels(v, *s, s->paragraph.text_indent, 0, 0);
    x0 += rtl ? -indent : indent;
  }
  const first_line line = first_line_of(v, *s, el);
  const int32_t top = line.top, line_height = line.height, descent = line.descent;
  const color_value& mc = s->paragraph.list_marker_color;
  const gool::argb color = color_or_text(*s, mc);
  // A gradient marker: a square half the font's ascent wide (about 0.46
  // em), placed as a picture would be.
  if (const gradient* gr = s->paragraph.list_style_gradient.ptr(); gr && gr->kind() != 0 && gr->stops.length() > 0) {
    const int32_t side = std::max(1, int32_t(float(style_pixels(v, *s, s->character.font_size, 0, 0)) * 0.464f));
    int32_t x = rtl ? x0 - side : x0;
    if (outside) x = rtl ? edge.right + (area - side) / 2 : edge.left - (area + side) / 2;
    const int32_t y = edge.top + top + (line_height - side) / 2;
    fill_gradient(v, g, *s, *gr, gool::rect(x, y, x + side, y + side));
    return;
  }
  // An image marker.
  if (!s->paragraph.list_style_image.is_empty() && s->paragraph.list_style_image.record->image) {
    tool::handle<gool::image> img = s->paragraph.list_style_image.record->image;
    const gool::size sz = img->pixel_size();
    int32_t x = rtl ? x0 - sz.width : x0;
    if (outside) x = rtl ? edge.right + (area - sz.width) / 2 : edge.left - (area + sz.width) / 2;
    const int32_t y = edge.top + top + (line_height - sz.height) / 2;
    g->draw_image(img.ptr(), gool::rect(x, y, x + sz.width, y + sz.height), 255);
    return;
  }
  if (type >= 1 && type <= 3) {
    const length_spec& size_len = s->paragraph.list_marker_size.is_set() ? s->paragraph.list_marker_size
                                                                         : s->character.font_size;
    const int32_t font_px = s->paragraph.list_marker_size.is_set() ? style_pixels(v, *s, size_len, 0, 0)
                                                                   : style_pixels(v, *s, s->character.font_size, 0, 0);
    const int32_t r = font_px / 4;
    const float x = float(outside ? (rtl ? x0 + (area - r) / 2 : x0 - (area + r) / 2) : (rtl ? x0 - r - 1 : x0 + r + 1));
    const float y = float((line_height - 2 * descent) / 2 + pos.y + top + descent) + 0.5f;
    const int depth = g->state_depth();
    g->save_state();
    if (type == 1) {
      g->set_fill_color(color);
      g->set_stroke_color(gool::argb(0, 0, 0, 0));
      g->draw_ellipse(gool::pointf(x, y), gool::sizef(float(r), float(r)), true, false);
    } else if (type == 2) {
      g->set_fill_color(gool::argb(0, 0, 0, 0));
      g->set_stroke_width(1.0f);
      g->set_stroke_color(color);
      g->draw_ellipse(gool::pointf(x, y), gool::sizef(float(r) - 0.5f, float(r) - 0.5f), false, true);
    } else {
      const float h = std::max(float(r) / 1.5f, 1.0f);
      g->set_fill_color(color);
      g->set_stroke_color(gool::argb(0, 0, 0, 0));
      g->draw_rect(gool::rectf(x - h, y - h, x + h, y + h), true, false);
    }
    g->restore_to_depth(depth);
    return;
  }
  if (type == 11) {
    draw_tree_lines(v, g, el, *s, pos, color);
    return;
  }
  // The marker text is laid out by the view's fonts.
  if (type < 4 || type == style_unset || !v) return;
  tool::handle<element> marker = marker_element(v, el, type);
  const layout_data* md = marker->layout_record();
  int32_t mtop = 0, mbottom = 0, mbaseline = 0;
  if (!md->line_metrics(v, *marker, false, mtop, mbottom, mbaseline)) return;
  const int32_t marker_descent = mbottom - mbaseline;
  int32_t x = rtl ? x0 - md->content_width : x0;
  if (outside) {
    const int32_t m = marker_descent / 2;
    x = rtl ? x0 + m : x0 - (m + md->content_width);
  }
  const int32_t y = moved_by(content_box(el), pos).top - marker_descent + top + descent;
  paint_state& ps = paint_state_of(g);
  const gool::argb saved = ps.text_color_override;
  // A transparent marker colour paints nothing rather than its own colour.
  if (color.a == 0) return;
  ps.text_color_override = color;
  draw_items(v, g, *marker, gool::point(x, y));
  ps.text_color_override = saved;
}

}  // namespace html
