/*
 * Turns SVG elements into sizes, paths, brushes, drawing calls and hit tests. Each root keeps a
 * viewport record and each drawn element a shape record in its layout record; both are rebuilt
 * when marked dirty or when the style or attributes differ. The viewport supplies the base for
 * percentages and the fit into the content box, while the shape record holds geometry, transform,
 * bounds and paint. Drawing walks down from draw_root, applying transforms on the way, and
 * root_element_at walks the same tree through the inverse transforms, so a change to one walk
 * usually needs its match in the other.
 */
#include "html/layout/svg_drawing.h"

#include <algorithm>
#include <cmath>

#include "gool/fit_transform.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/spring_list.h"
#include "html/layout/svg_document.h"
#include "html/layout/svg_path_data.h"
#include "html/values/transform_order.h"
#include "tool/scan_float.h"
#include "tool/value_float_array.h"

namespace html::svg {

namespace {

// A float size in whole pixels, kept within the layout's range (sizes far
// beyond it, infinities and NaN do not convert).
int32_t whole_pixels(float v) {
  // 2^25 is exact in a float and fits an int32_t, so the cast is defined after the clamp. NaN has
  // to go first because clamp lets it through. The cast cuts toward zero, 2.9 to 2 and -2.9 to -2,
  // so callers that need an outer edge apply floor or ceil before.
  constexpr float limit = float(1 << 25);
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(v, -limit, limit));
}

// Attribute ids looked up once by name.
struct attribute_ids {
  int32_t d, rx, ry, r, x1, y1, x2, y2, cx, cy, points, view_box, preserve, href, offset, units, anchor;
  attribute_ids()
      : d(attribute_id("d")), rx(attribute_id("rx")), ry(attribute_id("ry")), r(attribute_id("r")),
        x1(attribute_id("x1")), y1(attribute_id("y1")), x2(attribute_id("x2")), y2(attribute_id("y2")),
        cx(attribute_id("cx")), cy(attribute_id("cy")), points(attribute_id("points")),
        view_box(attribute_id("viewbox")), preserve(attribute_id("preserveaspectratio")),
        href(attribute_id("xlink:href")), offset(attribute_id("offset")), units(attribute_id("gradientunits")),
        anchor(attribute_id("text-anchor")) {}
};

const attribute_ids& ids() {
  // Built on the first call rather than at program start, and once for all threads.
  static const attribute_ids known;
  return known;
}

const style* used_style(view* v, const element& el) {
  // A missing style and the null style both come out as nullptr, so callers need a single test.
  const style* s = el.used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

// Compares identity, not content: two records with equal values count as different, which costs a
// rebuild but gives the same result.
bool equal_styles(const style* a, const style* b) { return a == b; }

// Only `a` is folded, and only its ASCII letters, so `b` must be given in lower case. Both have to
// end together: "None" matches "none", but "none " with a trailing space does not.
bool equals_ignoring_case(tool::wchars a, const char* b) {
  int32_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char16_t c = a[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (c != char16_t(b[i])) return false;
  }
  return i == a.size() && !b[i];
}

// A coordinate attribute in pixels: numbers (with px or none) as they are,
// percentages of `base`, other units through the element's length rules.
bool read_length(view* v, element& el, tool::wchars text, float base, bool horizontal, float& out) {
  // Values are held in thousandths: "12.5" is 12500 and gives 12.5, and "50%" is 50000 and gives
  // 100 on a base of 200. Text that does not scan leaves `out` untouched, which lets callers put a
  // default there first.
  tool::wchars stream = text;
  length_spec l;
  if (!l.scan(stream)) return false;
  switch (l.unit) {
    case LU_NUMBER:
    case LU_PX: out = float(l.value) / 1000.0f; break;
    case LU_PERCENT: out = float(l.value) / 1000.0f / 100.0f * base; break;
    default: {
      // The base is a viewBox size, which has no bound of its own.
      const int32_t whole_base = whole_pixels(base);
      out = float(length_pixels(v, &el, l, whole_base, whole_base, horizontal));
      break;
    }
  }
  return std::isfinite(out);
}

// The root's viewBox size, the base of percentages inside it.
gool::sizef viewbox_size(view* v, element& el) {
  // The search starts at the element itself, so a nested root is measured by its own viewBox.
  // Outside a drawing the base is 0 and percentages become 0.
  element* root = nearest_root(&el);
  if (!root) return gool::sizef(0, 0);
  const svg_viewport_record& rec = compute_viewport(v, *root);
  return gool::sizef(rec.view_box_width, rec.view_box_height);
}

// A style length in pixels, keeping the fraction of plain numbers.
float float_pixels(view* v, element& el, const length_spec& l) {
  if (l.unit == LU_PX || l.unit == LU_NUMBER) return float(l.value) / 1000.0f;
  return float(length_pixels(v, &el, l, 0, 0));
}

// Bundles what reading coordinates needs. It holds references, so the element and the list must
// outlive it. The list can be a merged one made for a `use` instead of the element's own, while
// font-relative units still go through `el`. `base` has its width used for horizontal values and
// its height for the others.
struct length_reader {
  view* v;
  element& el;
  const attribute_list& attributes;
  gool::sizef base;

  float get(int32_t id, bool horizontal, float fallback = 0) const {
    tool::ustring text;
    float out = fallback;
    if (!attributes.try_get(id, text) || !read_length(v, el, text.chars(), horizontal ? base.width : base.height,
                                                      horizontal, out))
      return fallback;
    return out;
  }
  bool has(int32_t id) const { return attributes.contains(id); }
};

template <typename Record>
Record* record_of(element& el, bool create) {
  // Elements without a layout record of their own share the empty instance, which cannot carry a
  // helper. The cast also accepts derived records, so a root's root_data answers a request for
  // shape_data. A helper of another type is replaced when `create` is set, which releases the old
  // one unless somebody holds it.
  layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance()) return nullptr;
  if (auto* own = dynamic_cast<Record*>(d->helper_context.ptr())) return own;
  if (!create) return nullptr;
  d->helper_context = new Record();
  return static_cast<Record*>(d->helper_context.ptr());
}

// The `points` list: pairs of lengths separated by white space and commas.
void add_points(const length_reader& r, tool::wchars text, gool::path& path, bool polygon) {
  auto skip = [&] {
    while (text.size() > 0 && (text[0] == ' ' || text[0] == ',' || text[0] == '\t' || text[0] == '\n' ||
                               text[0] == '\r'))
      (void)text.pop_front();
  };
  // The scan is used to find where the length ends; the slice it passed over is then read again
  // with the right percentage base. `text` moves on as a side effect, so calls must follow the
  // order of the list.
  auto number = [&](bool horizontal, float& out) {
    skip();
    length_spec l;
    tool::wchars before = text;
    if (!l.scan(text)) return false;
    return read_length(r.v, r.el, tool::wchars(before.start, int32_t(text.start - before.start)),
                       horizontal ? r.base.width : r.base.height, horizontal, out);
  };
  gool::pointf first, last;
  int32_t count = 0;
  for (;;) {
    float x = 0, y = 0;
    // A pair counts only when both halves read, so "0,0 10,0 5" gives two points and the odd 5 is
    // dropped. Whatever was added before an unreadable value stays in the path.
    if (!number(true, x) || !number(false, y)) break;
    if (count == 0) {
      path.begin_figure(x, y, true);
      first = gool::pointf(x, y);
    } else {
      path.line_to(x, y, false);
    }
    last = gool::pointf(x, y);
    ++count;
  }
  // A polygon is closed in any case, a polyline only when it returns exactly to its first point.
  // Closing adds a join at that corner instead of two line ends.
  if (count > 0 && (polygon || (count > 1 && last.x == first.x && last.y == first.y))) path.close_figure();
}

void add_ellipse(gool::path& path, float cx, float cy, float rx, float ry) {
  // Two half arcs, left to right and back, because an arc that ends where it starts does not
  // determine an ellipse.
  path.begin_figure(cx - rx, cy, true);
  path.arc_to(gool::pointf(cx + rx, cy), gool::sizef(rx, ry), 0, false, true, false);
  path.arc_to(gool::pointf(cx - rx, cy), gool::sizef(rx, ry), 0, false, true, false);
  path.close_figure();
}

bool even_odd(const style* s) { return s && s->character.fill_rule == 1; }

// Adds the geometry of a shape tag from an attribute list to `path`; false
// for tags without geometry.
bool shape_geometry(view* v, element& el, int32_t tag, const attribute_list& attributes, const style* s,
                    gool::path* path) {
  // Percentages are based on the root of `el`, also when tag and attributes come from the target
  // of a `use`.
  const length_reader r{v, el, attributes, viewbox_size(v, el)};
  const attribute_ids& a = ids();
  switch (tag) {
    case tag_path: {
      path->set_even_odd(even_odd(s));
      tool::ustring d;
      if (attributes.try_get(a.d, d)) (void)parse_path_data(d.chars(), *path);
      break;
    }
    case tag_rect: {
      const float x = r.get(ATTR_X, true), y = r.get(ATTR_Y, false);
      const float w = r.get(ATTR_WIDTH, true), h = r.get(ATTR_HEIGHT, false);
      // Plain corners only when neither radius is given. With one of them the other copies it, so
      // rx="5" alone rounds by 5 in both directions.
      if (!r.has(a.rx) && !r.has(a.ry)) {
        path->add_rect_xywh(x, y, w, h);
        break;
      }
      float rx = r.get(a.rx, true, -1), ry = r.get(a.ry, false, -1);
      if (!r.has(a.rx)) rx = ry;
      if (!r.has(a.ry)) ry = rx;
      const gool::sizef corner(rx, ry);
      path->add_round_rect(x, y, w, h, corner, corner, corner, corner);
      break;
    }
    case tag_circle: {
      const float radius = r.get(a.r, true);
      add_ellipse(*path, r.get(a.cx, true), r.get(a.cy, false), radius, radius);
      break;
    }
    case tag_ellipse:
      add_ellipse(*path, r.get(a.cx, true), r.get(a.cy, false), r.get(a.rx, true), r.get(a.ry, false));
      break;
    case tag_line:
      path->begin_figure(r.get(a.x1, true), r.get(a.y1, false), false);
      path->line_to(r.get(a.x2, true), r.get(a.y2, false), false);
      break;
    case tag_polyline:
    case tag_polygon: {
      path->set_even_odd(even_odd(s));
      tool::ustring points;
      if (attributes.try_get(a.points, points)) add_points(r, points.chars(), *path, tag == tag_polygon);
      break;
    }
    default: return false;
  }
  return true;
}

// The tag and attributes the element's geometry comes from: a `use`
// takes its target's tag and the merged list (one level); false when
// there is none.
bool geometry_source(element& el, int32_t& tag, attribute_list& attributes);

// The id a paint reference names: the style keeps the bare id; "#id" and
// "url(#id)" are read too.
tool::wchars referenced_id(tool::wchars reference) {
  // "url(#g1)" has 8 characters: the middle 3 from index 4 are "#g1", and without the hash "g1" is
  // left. An empty "url()" ends as an empty id, which find_in_root answers with null.
  tool::wchars t = reference.trim();
  if (t.starts_with(tool::wchars(u"url(")) && t.ends_with(u')')) t = t.substr(4, t.size() - 5).trim();
  if (t.size() > 0 && t[0] == '#') t = t.substr(1);
  return t;
}

element* find_in_root(element* root, tool::wchars id) {
  if (!root || id.size() == 0) return nullptr;
  if (root->is_document()) return static_cast<document*>(root)->get_element_by_id(id);
  return root->find_by_id(id, true, true);
}

gool::affine_mtx style_transform(const style& s, gool::size box) {
  gool::affine_mtx m;
  if (!s.transform) return m;
  transform_target target;
  target.border_box = box;
  apply_transform_list(*s.transform, target, m);
  return m;
}

tool::handle<gool::brush> paint_brush(view* v, element& el, const color_value& color, const tool::string& reference,
                                      int32_t opacity) {
  // A gradient that resolves wins; a reference that is "none", "inherit" or leads nowhere falls
  // through to the colour. Opacity scales the colour's own alpha: 128 with an opacity of 128 gives
  // 128 * 128 / 255 = 64. Null means that no colour is defined, while a fully transparent colour
  // still makes a brush.
  const int32_t alpha = effective_opacity(opacity);
  if (!reference.is_empty()) {
    tool::ustring wide;
    // Going through uint8_t keeps bytes above 127 from being sign-extended into other characters.
    for (char c : reference) wide.append(char16_t(uint8_t(c)));
    const tool::wchars text = wide.chars();
    if (!equals_ignoring_case(text, "none") && !equals_ignoring_case(text, "inherit"))
      if (tool::handle<gool::brush> b = gradient_brush(v, el, text, alpha)) return b;
  }
  if (color.is_undefined() || color.is_inherit()) return nullptr;
  gool::argb c = color.to_argb();
  c.a = uint8_t(c.a * alpha / 255);
  return tool::handle<gool::brush>(new gool::solid_brush(c));
}

// Bounds and paint from the style.
void compute_paint(view* v, element& el, shape_data& data, const style& s) {
  data.bounds = gool::rectf();
  if (data.geometry) {
    // A path without points has no bounds (its own are inverted).
    const gool::rectf b = data.geometry->bounds();
    const float w = data.stroke_width;
    if (b.right >= b.left && b.bottom >= b.top) data.bounds = gool::rectf(b.left - w, b.top - w, b.right + w, b.bottom + w);
  }
  // The transform is resolved against the shape's own bounds, before children widen them below. A
  // group has no geometry, so its box here is 0 by 0.
  data.transform = style_transform(
      s, gool::size(std::max(0, whole_pixels(data.bounds.width())), std::max(0, whole_pixels(data.bounds.height()))));
  // gradient_brush reads the geometry from this same record for its bounding box, so
  // build_geometry has to store the path before it computes the paint.
  data.fill = paint_brush(v, el, s.character.fill, s.character.fill_reference, s.character.fill_opacity);
  data.stroke = paint_brush(v, el, s.character.stroke, s.character.stroke_reference, s.character.stroke_opacity);
  if (data.stroke) {
    data.stroke_width = s.character.stroke_width.is_set() ? float_pixels(v, el, s.character.stroke_width) : 1.0f;
    data.line_cap = s.character.stroke_linecap == style_unset ? 0 : std::clamp(s.character.stroke_linecap, 0, 3);
    data.line_join = s.character.stroke_linejoin == style_unset ? 0 : std::clamp(s.character.stroke_linejoin, 0, 3);
    data.miter_limit = s.character.stroke_miterlimit == number_unset ? 4.0f : s.character.stroke_miterlimit;
    data.dashes.clear();
    const tool::value& list = s.character.stroke_dasharray;
    if (list.is_array()) {
      data.dashes = tool::to_float_array(list);
      if (data.dashes.size() % 2) data.dashes.insert(data.dashes.end(), data.dashes.begin(), data.dashes.end());
    }
    data.dash_offset =
        s.character.stroke_dashoffset.is_set() ? float_pixels(v, el, s.character.stroke_dashoffset) : 0.0f;
  }
  // Reached only when neither fill nor stroke is a defined colour or a gradient that resolved; the
  // text colour then fills the shape. A transparent fill is a brush too and does not end up here.
  if (!data.fill && !data.stroke) {
    gool::argb c = s.character.color.to_argb();
    data.fill = new gool::solid_brush(c);
  }
  // Children that are SVG elements widen the bounds of a box that does
  // not clip (down to the nesting limit: deeper groups add nothing).
  static thread_local int32_t depth = 0;
  // The recursion runs through svg_bounds and build_geometry, which carry no level of their own,
  // so the count is kept per thread and must be taken back after the loop.
  if (effective(s.box.overflow_x) <= 0 && effective(s.box.overflow_y) <= 0 && depth < max_depth) {
    ++depth;
    for (const auto& n : el.children) {
      if (!n || !n->is_element()) continue;
      element& child = static_cast<element&>(*n);
      if (!child.in_svg()) continue;
      const gool::rectf cb = svg_bounds(v, child);
      if (cb.is_empty()) continue;
      if (data.bounds.is_empty())
        data.bounds = cb;
      else
        data.bounds.unite(cb);
    }
    --depth;
  }
}

bool is_visible_here(view* v, element& el) {
  const style* s = used_style(v, el);
  return s && !s->box.is_display_none() && s->box.is_visible();
}

uint8_t opacity_of(const style& s) { return uint8_t(effective_opacity(s.box.opacity)); }

// Maps a point through the inverse of `m`; false when it has none.
bool unmap(const gool::affine_mtx& m, gool::pointf& p) {
  // Points are row vectors, x' = x * m11 + y * m21 + dx, and this solves for x and y. With scale 2
  // and shift 10 the determinant is 4, and x = 30 goes back to (30 - 10) * 2 / 4 = 10. A zero
  // determinant means the plane was flattened and no single source point exists.
  const double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
  if (det == 0 || !std::isfinite(det)) return false;
  const double x = p.x - m.dx, y = p.y - m.dy;
  p = gool::pointf(float((x * m.m22 - y * m.m21) / det), float((y * m.m11 - x * m.m12) / det));
  return std::isfinite(p.x) && std::isfinite(p.y);
}

element* shape_at(view* v, element& el, gool::pointf p, int32_t depth);

// Tags drawn as SVG elements; other children are placed HTML content.
bool is_svg_shape_tag(int32_t tag) { return (tag >= tag_g && tag <= tag_use) || tag == tag_svg; }

// The children from the last to the first.
element* children_at(view* v, element& el, gool::pointf p, int32_t depth) {
  if (depth >= max_depth) return nullptr;
  // Later children are painted over earlier ones, so the topmost has to be asked first.
  for (int32_t i = el.children.length() - 1; i >= 0; --i) {
    node* n = el.children[i].ptr();
    if (!n || !n->is_element()) continue;
    element& child = static_cast<element&>(*n);
    if (child.tag_id() >= tag_defs && child.tag_id() <= tag_stop) continue;  // never drawn
    if (!is_svg_shape_tag(child.tag_id())) {
      // Placed HTML content answers in its own space.
      const gool::point pos = child.layout_pos();
      // Converting a float outside the int32_t range is undefined. The limit of 1e8 also leaves
      // room for subtracting the position.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e8f || std::fabs(p.y) > 1e8f) continue;
      const gool::point local(int32_t(p.x) - pos.x, int32_t(p.y) - pos.y);
      if (element* hit = child.element_at(v, local, 0)) return hit;
      continue;
    }
    if (element* hit = shape_at(v, child, p, depth + 1)) return hit;
  }
  return nullptr;
}

// `p` arrives in the parent's space and is passed by value, so undoing this element's transform
// does not disturb the test of its siblings. Children are asked before the shape itself because
// they are drawn on top of it.
element* shape_at(view* v, element& el, gool::pointf p, int32_t depth) {
  if (!is_visible_here(v, el)) return nullptr;
  const int32_t tag = el.tag_id();
  if (tag == tag_defs || tag == tag_linear_gradient || tag == tag_radial_gradient || tag == tag_stop) return nullptr;
  shape_data* data = build_geometry(v, el);
  if (!data) return nullptr;
  if (!unmap(data->transform, p)) return nullptr;  // a singular transform: no hit
  const style* s = used_style(v, el);
  const bool clips = s && (effective(s->box.overflow_x) > 0 || effective(s->box.overflow_y) > 0);
  bool inside = false;
  // When the element clips, a point outside its path cannot hit a child either, so the search ends
  // early. Without clipping children may stick out, and the path is tested only after them.
  if (data->geometry && clips) {
    inside = data->geometry->contains_point(p);
    if (!inside) return nullptr;
  }
  if (element* hit = children_at(v, el, p, depth)) return hit;
  if (!data->geometry) return nullptr;
  return inside || data->geometry->contains_point(p) ? &el : nullptr;
}

// How far a text element's box top lies above its baseline, by its
// vertical alignment.
int32_t baseline_offset(view* v, element& el) {
  // draw_placed subtracts the answer from y, so it is measured downward from the top of the outer
  // box. With a top inset of 3 and a last line whose baseline is at 12 it is 15, and text at y =
  // 100 starts at 85. Without line metrics the lower edge of the box stands in for the baseline;
  // `sub` and `super` count as baseline.
  const style* s = used_style(v, el);
  int32_t align = s ? s->box.vertical_align : style_unset;
  if (align == style_unset || align == style_inherit || align == vertical_align_auto) align = vertical_align_baseline;
  const layout_data* d = el.layout_record();
  const int32_t top_inset = d->padding_outside[side_top] + d->border[side_top] + layout_value(d->margin[side_top]);
  const int32_t used = el.used_height(v, 0, 0), outer = el.outer_extra_height(v);
  switch (align) {
    case vertical_align_top:
    case 7: return top_inset;  // text-top
    case vertical_align_middle: return (used + outer) / 2;
    case vertical_align_bottom:
    case 8: return used + outer;  // text-bottom
    case vertical_align_baseline:
    case vertical_align_sub:
    case vertical_align_super: {
      int32_t line_top = 0, line_bottom = 0, line_baseline = 0;
      if (el.last_line_metrics(v, line_top, line_bottom, line_baseline)) return top_inset + line_baseline;
      return layout_value(d->margin[side_top]) + used + el.inner_extra_height(v);
    }
    default: return 0;
  }
}

// An HTML element (text) inside a drawing: laid out at its own size and
// painted at its `x` and `y`, `text-anchor` and baseline applied.
void draw_placed(view* v, gool::graphics* g, element& el) {
  if (!el.is_rendered(v)) return;
  const length_reader r{v, el, el.attributes, viewbox_size(v, el)};
  float x = r.get(ATTR_X, true), y = r.get(ATTR_Y, false);
  // Content without a valid layout gets its shrink-to-fit width first, because the height of
  // flowing text depends on the width it was given.
  if (!(el.flags & EF_LAYOUT_VALID) || el.layout_record() == layout_data::empty_instance()) {
    ensure_layout(v, &el);
    (void)html::set_width(v, &el, shrink_width(v, &el, 0));
    (void)html::set_height(v, &el, flow_height(v, &el, 0, 0));
  }
  const style* s = used_style(v, el);
  if (!s) return;
  const layout_data* d = el.layout_record();
  if (el.tag_id() == TAG_TEXT) {
    const int32_t anchor = text_anchor(el.attributes);
    const bool rtl = s->character.direction == direction_rtl;
    const float width = float(d->content_width);
    // x names the start, middle or end of the text, and the start of right-to-left text is its
    // right edge. For x = 100 and width 40 the left edge is 100 for a left-to-right start, 60 for
    // a right-to-left start, 80 for middle, 60 for a left-to-right end and 100 for a right-to-left
    // end.
    if ((anchor == 0 || anchor == style_unset) && rtl) x -= width;
    if (anchor == 1) x -= width / 2;
    if (anchor == 2 && !rtl) x -= width;
    y -= float(baseline_offset(v, el));
  }
  // HTML content is placed on whole pixels. The clamp comes before lround so that a huge
  // coordinate still fits the integer.
  const gool::point at(int32_t(std::lround(std::clamp(x, -1e7f, 1e7f))), int32_t(std::lround(std::clamp(y, -1e7f, 1e7f))));
  el.set_content_pos(at.x, at.y);
  g->save_state();
  if (s->transform) g->transform(style_transform(*s, gool::size(d->content_width, d->content_height)));
  const uint8_t opacity = opacity_of(*s);
  // Full opacity needs no layer. A layer may be popped only if the push succeeded, hence the flag.
  const bool layered = opacity < 255 && g->push_state_layer(gool::rect(0, 0, d->content_width, d->content_height), opacity);
  paint_element(v, g, el, at);
  if (layered) (void)g->pop_state_layer();
  g->restore_state();
}

}  // namespace

// Words are searched anywhere in the lower-cased text, and "none" overrides the rest. An axis
// without a min or max word counts as mid, so "xMidYMin slice" gives 0x80 | 0x04 | 0x08 = 0x8C and
// unknown text gives 0x24.
int32_t preserve_flags(tool::wchars text) {
  tool::ustring lower;
  for (char16_t c : text) lower.append(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
  auto has = [&](const char16_t* word) {
    const tool::wchars hay = lower.chars(), needle = tool::wchars::from_cstr(word);
    for (int32_t i = 0; i + needle.size() <= hay.size(); ++i)
      if (hay.substr(i, needle.size()) == needle) return true;
    return false;
  };
  if (has(u"none")) return 0x40;
  int32_t flags = has(u"slice") ? 0x80 : 0;
  flags |= has(u"xmin") ? 0x01 : has(u"xmax") ? 0x02 : 0x04;
  flags |= has(u"ymin") ? 0x08 : has(u"ymax") ? 0x10 : 0x20;
  return flags;
}

// Missing or unknown text answers style_unset rather than 0; draw_placed treats the two alike.
int32_t text_anchor(const attribute_list& attributes) {
  tool::ustring text;
  if (!attributes.try_get(ids().anchor, text)) return style_unset;
  if (equals_ignoring_case(text.chars(), "inherit")) return style_inherit;
  if (equals_ignoring_case(text.chars(), "start")) return 0;
  if (equals_ignoring_case(text.chars(), "middle")) return 1;
  if (equals_ignoring_case(text.chars(), "end")) return 2;
  return style_unset;
}

bool is_root(const element& el) {
  return el.tag_id() == tag_svg || (el.is_document() && el.tag == TAG_SVG) ||
         el.get_layout_class() == element::layout_class::svg;
}

// Includes `el` itself. Callers that ask whether an element lies inside a drawing therefore start
// from its parent, as build_geometry does.
element* nearest_root(element* el) {
  for (element* e = el; e; e = e->parent_element())
    if (is_root(*e)) return e;
  return nullptr;
}

namespace {

// The viewBox of `attributes` into the record, with the preserve flags of
// `preserve_from` when it has a size; without a viewBox the record's width
// and height (when above 0) become its size. An unreadable viewBox changes
// nothing.
void apply_view_box(const attribute_list& attributes, const attribute_list& preserve_from, svg_viewport_record& rec) {
  tool::ustring box;
  if (!attributes.try_get(ids().view_box, box)) {
    if (rec.width > 0 && rec.height > 0) {
      rec.view_box_width = rec.width;
      rec.view_box_height = rec.height;
    }
    return;
  }
  tool::wchars t = box.chars();
  // All four numbers are read before the record is touched, so "0 0 100" cannot leave half of a
  // new viewBox behind. A size that is zero or negative is stored, which is why users of the
  // record test for above 0.
  float values[4] = {0, 0, 0, 0};
  if (!read_number(t, values[0]) || !read_number(t, values[1]) || !read_number(t, values[2]) ||
      !read_number(t, values[3]))
    return;
  rec.view_box_x = values[0];
  rec.view_box_y = values[1];
  rec.view_box_width = values[2];
  rec.view_box_height = values[3];
  if (values[2] > 0 && values[3] > 0) {
    tool::ustring preserve;
    rec.preserve = preserve_from.try_get(ids().preserve, preserve) ? preserve_flags(preserve.chars())
                                                                   : svg_viewport_record::default_preserve;
  }
}

}  // namespace

// Without a layout record the answer is the thread's scratch record, and the next such call
// overwrites it. Callers that need the values for longer take a copy, as compute_fragment does.
svg_viewport_record& compute_viewport(view* v, element& root) {
  static thread_local svg_viewport_record scratch;
  root_data* data = record_of<root_data>(root, true);
  svg_viewport_record& rec = data ? data->viewport : (scratch = svg_viewport_record(), scratch);
  const style* s = used_style(v, root);
  // Runs for a cached record as well, so the intrinsic sizes are in the layout record after each
  // call.
  auto write_intrinsics = [&] {
    layout_data* d = root.layout_record();
    if (d == layout_data::empty_instance()) return;
    d->min_content_width = 0;
    d->height_for_last_width = 0;
    d->max_content_width = whole_pixels(rec.width);
    d->laid_out_height = whole_pixels(rec.height);
  };
  if (data && !rec.dirty && equal_styles(data->viewport_style.ptr(), s) && !data->viewport_attributes.differs(root.attributes)) {
    write_intrinsics();
    return rec;
  }
  rec.dirty = 0;
  if (data) {
    // The handle keeps the old style alive. Otherwise a new style could be created at the same
    // address and pass the identity test by accident. build_geometry keeps its last style for the
    // same reason.
    data->viewport_style = const_cast<style*>(s);
    data->viewport_attributes = root.attributes;
  }
  // The base is 0 because viewbox_size would lead back into this function. A root width of "50%"
  // therefore reads as 0 and takes the default below.
  const length_reader r{v, root, root.attributes, gool::sizef(0, 0)};
  rec.x = r.get(ATTR_X, true);
  rec.y = r.get(ATTR_Y, false);
  // The attribute wins over the style, even when it cannot be read. A result that is not above 0
  // and finite becomes 100, so the record's width and height are positive and can stand in for a
  // missing viewBox.
  auto side = [&](int32_t id, const length_spec* styled, bool horizontal) {
    float out = 0;
    if (r.has(id))
      out = r.get(id, horizontal);
    else if (styled && styled->is_set() && !styled->is_auto())
      out = float(length_pixels(v, &root, *styled, 0, 0, horizontal));
    return out > 0 && std::isfinite(out) ? out : 100.0f;
  };
  rec.width = side(ATTR_WIDTH, s ? &s->box.width : nullptr, true);
  rec.height = side(ATTR_HEIGHT, s ? &s->box.height : nullptr, false);
  apply_view_box(root.attributes, root.attributes, rec);
  write_intrinsics();
  return rec;
}

bool compute_fragment(view* v, document& doc, tool::wchars id, svg_viewport_record& out) {
  // Copied because later viewport calls may rewrite the record, and the shares below need the
  // document's original numbers.
  const svg_viewport_record whole = compute_viewport(v, doc);
  out = whole;
  element* part = doc.get_element_by_id(id);
  if (!part) return false;
  apply_view_box(part->attributes, doc.attributes, out);
  // The part's share of the document's size; a document viewBox without
  // width or height keeps the size copied.
  if (whole.view_box_width > 0) out.width = out.view_box_width / whole.view_box_width * whole.width;
  // A document 100 high that shows a viewBox 200 high gives a part with a viewBox 50 high 50 / 200
  // * 100 = 25.
  if (whole.view_box_height > 0) out.height = out.view_box_height / whole.view_box_height * whole.height;
  return true;
}

int32_t root_layout_at_width(view* v, element& root, int32_t width) {
  const svg_viewport_record& rec = compute_viewport(v, root);
  layout_data* d = root.layout_record();
  if (d == layout_data::empty_instance()) return 0;
  // compute_viewport has just stored a minimum width of 0. A document is not to shrink below its
  // size, so its minimum is raised to its maximum.
  if (root.is_document()) {
    d->min_content_width = d->max_content_width = whole_pixels(rec.width);
    d->height_for_last_width = d->laid_out_height = whole_pixels(rec.height);
  }
  // The extent is computed again only when the width changes. Its height is stored as 0 here and
  // filled in by root_layout_at_height, so the width pass comes first.
  if (width != d->content_width) {
    d->content_width = width;
    d->last_size = box_size{root.content_extent(v).width(), 0};
  }
  return whole_pixels(rec.height);
}

int32_t root_layout_at_height(view* v, element& root, int32_t height) {
  layout_data* d = root.layout_record();
  if (d == layout_data::empty_instance()) return 0;
  if (height != d->content_height) {
    d->content_height = height;
    d->last_size.height = root.content_extent(v).height();
  }
  return std::max(0, d->content_width);
}

gool::affine_mtx viewbox_transform(const svg_viewport_record& rec, float width, float height) {
  return gool::viewbox_transform(
      gool::rectf(rec.view_box_x, rec.view_box_y, rec.view_box_x + rec.view_box_width,
                  rec.view_box_y + rec.view_box_height),
      gool::rectf(0, 0, width, height), uint32_t(rec.preserve));
}

int32_t intrinsic_width(view* v, element& root) {
  const svg_viewport_record& rec = compute_viewport(v, root);
  // Rounds to the nearest pixel, so 99.6 becomes 100, where whole_pixels would give 99.
  return rec.view_box_width > 0 ? int32_t(std::lround(std::min(rec.view_box_width, float(1 << 25))))
                                : layout_data::unset;
}

int32_t intrinsic_height(view* v, element& root) {
  const svg_viewport_record& rec = compute_viewport(v, root);
  return rec.view_box_height > 0 ? int32_t(std::lround(std::min(rec.view_box_height, float(1 << 25))))
                                 : layout_data::unset;
}

gool::size image_size(view* v, element& root) {
  const svg_viewport_record& rec = compute_viewport(v, root);
  const length_reader r{v, root, root.attributes, gool::sizef(0, 0)};
  // Unlike compute_viewport this gives no default of 100: 0 marks a side as not given, so it can
  // be derived from the other one.
  auto given = [&](int32_t id, bool horizontal) {
    const float f = r.has(id) ? r.get(id, horizontal) : 0;
    return f > 0 && std::isfinite(f) ? std::min(f, float(1 << 25)) : 0.0f;
  };
  float width = given(ATTR_WIDTH, true), height = given(ATTR_HEIGHT, false);
  if (rec.view_box_width > 0 && rec.view_box_height > 0) {
    // One given side brings the other along in the viewBox's proportion: viewBox 200 by 100 with
    // height 50 gives a width of 100. With both given the proportion is ignored, and with neither
    // the viewBox size is used.
    if (width <= 0 && height > 0) width = height * rec.view_box_width / rec.view_box_height;
    if (height <= 0 && width > 0) height = width * rec.view_box_height / rec.view_box_width;
  }
  const int32_t w = width > 0 ? int32_t(std::lround(width)) : intrinsic_width(v, root);
  const int32_t h = height > 0 ? int32_t(std::lround(height)) : intrinsic_height(v, root);
  return gool::size(w == layout_data::unset ? 0 : w, h == layout_data::unset ? 0 : h);
}

shape_data* build_geometry(view* v, element& el) {
  // Elements of a drawing that was never laid out (an SVG document's) get
  // their records here.
  if (el.layout_record() == layout_data::empty_instance()) ensure_layout(v, &el);
  // A root keeps its shape record in its root record.
  shape_data* data = is_root(el) ? record_of<root_data>(el, true) : record_of<shape_data>(el, true);
  if (!data) return nullptr;
  // Work below can replace the element's helper record, and this handle keeps `data` valid until
  // the final check has compared it.
  tool::handle<shape_data> hold(data);
  const style* s = used_style(v, el);
  if (!s) return data;
  // All three tests are needed: the flag covers changes that show in neither the style's identity
  // nor the attributes.
  if (!data->dirty && equal_styles(data->last_style.ptr(), s) && !data->last_attributes.differs(el.attributes))
    return data;
  data->dirty = 0;
  data->last_style = const_cast<style*>(s);
  data->last_attributes = el.attributes;
  data->geometry = nullptr;
  // The outermost root is not a shape in any drawing, so it keeps a record without geometry. A
  // nested root goes on and gets its transform, bounds and paint.
  if (!nearest_root(el.parent_element())) return data;
  // The back-end path was made from the old geometry; drawn_path makes a new one at the next
  // drawing.
  data->drawn = nullptr;
  int32_t tag = 0;
  attribute_list attributes;
  // For a tag without geometry, such as a group, the path stays null but the paint is still
  // computed, because its transform and bounds are needed for its children.
  if (geometry_source(el, tag, attributes)) {
    tool::handle<gool::flattened_path> path(new gool::flattened_path());
    if (shape_geometry(v, el, tag, attributes, s, path.ptr())) data->geometry = path;
  }
  compute_paint(v, el, *data, *s);
  // Still the element's record (the paint may have looked up its root).
  return record_of<shape_data>(el, false) == data ? data : nullptr;
}

namespace {

bool geometry_source(element& el, int32_t& tag, attribute_list& attributes) {
  tag = el.tag_id();
  if (tag != tag_use) {
    attributes = el.attributes;
    return true;
  }
  // One level: the referenced element's attributes win over the use's.
  tool::ustring href;
  element* target = el.attributes.try_get(ids().href, href) && href.chars().starts_with(tool::wchars(u"#"))
                        ? find_in_root(nearest_root(&el), href.chars().substr(1))
                        : nullptr;
  // An element that refers to itself is refused here, and a target that is again a `use` is
  // refused by the return below, so a ring of references cannot loop.
  if (!target || target == &el) return false;
  tag = target->tag_id();
  attributes = el.attributes;
  attributes.merge(target->attributes);
  return tag != tag_use;
}

// The back-end's own path of the geometry, made on first drawing.
gool::path* drawn_path(view* v, gool::graphics* g, element& el, shape_data& data) {
  if (data.drawn) return data.drawn.ptr();
  int32_t tag = 0;
  attribute_list attributes;
  // A second path beside the flattened one: that one serves bounds and hit tests and needs no
  // graphics object, this one belongs to the back-end. Both come from shape_geometry with the same
  // source, so what is hit matches what is drawn.
  tool::handle<gool::path> path = g->create_path();
  if (!path || !geometry_source(el, tag, attributes)) return nullptr;
  (void)shape_geometry(v, el, tag, attributes, used_style(v, el), path.ptr());
  path->seal();
  data.drawn = path;
  return path.ptr();
}

}  // namespace

gool::rectf svg_bounds(view* v, element& el) {
  shape_data* data = build_geometry(v, el);
  return data ? data->bounds : gool::rectf();
}

tool::handle<gool::brush> gradient_brush(view* v, element& el, tool::wchars reference, int32_t opacity) {
  element* root = nearest_root(&el);
  element* gradient = find_in_root(root, referenced_id(reference));
  if (!gradient) return nullptr;
  const int32_t tag = gradient->tag_id();
  if (tag != tag_linear_gradient && tag != tag_radial_gradient) return nullptr;
  const svg_viewport_record& rec = compute_viewport(v, *root);
  // User-space coordinates refer to the viewBox. Otherwise the box becomes the bounds of the
  // shape's path, unless they are empty, as for a shape without area.
  gool::rectf box(0, 0, rec.view_box_width, rec.view_box_height);
  tool::ustring units;
  const bool user_space =
      gradient->attributes.try_get(ids().units, units) && equals_ignoring_case(units.chars(), "userspaceonuse");
  if (!user_space) {
    // Takes the record as it stands and does not build it, since this runs while build_geometry is
    // computing the paint.
    shape_data* data = record_of<shape_data>(el, false);
    if (data && data->geometry) {
      const gool::rectf b = data->geometry->bounds();
      if (!b.is_empty()) box = b;
    }
  }
  tool::array<gool::gradient_brush::stop> stops;
  tool::ustring href;
  // Only the stops are taken from a linked gradient, one level deep. Units, coordinates and
  // transform are read from the gradient that was referenced.
  element* source = gradient;
  if (gradient->attributes.try_get(ids().href, href) && href.chars().starts_with(tool::wchars(u"#")))
    if (element* linked = find_in_root(root, href.chars().substr(1))) source = linked;
  (void)gradient_stops(v, stops, *source);
  // With bounding-box units a bare number is a fraction of the box.
  auto coordinate = [&](int32_t id, bool horizontal, float fraction) {
    // With a box starting at 20 and 200 wide, both "0.25" and "25%" give 20 + 50 = 70. In user
    // space a bare "25" means 25 pixels. An attribute that is missing or does not scan uses
    // `fraction`.
    const float extent = horizontal ? box.width() : box.height();
    tool::ustring text;
    float out = fraction * extent;
    if (gradient->attributes.try_get(id, text)) {
      tool::wchars stream = text.chars();
      length_spec l;
      if (l.scan(stream)) {
        if (l.unit == LU_PERCENT)
          out = float(l.value) / 100000.0f * extent;
        else if (!user_space && (l.unit == LU_NUMBER || l.unit == LU_PX))
          out = float(l.value) / 1000.0f * extent;
        else
          (void)read_length(v, el, text.chars(), extent, horizontal, out);
      }
    }
    return (horizontal ? box.left : box.top) + out;
  };
  tool::handle<gool::gradient_brush> brush;
  gool::affine_mtx m;
  const style* gs = used_style(v, *gradient);
  const bool transformed = gs && gs->transform;
  if (transformed) m = style_transform(*gs, gool::size(whole_pixels(box.width()), whole_pixels(box.height())));
  const attribute_ids& a = ids();
  if (tag == tag_radial_gradient) {
    const float cx = coordinate(a.cx, true, 0.5f), cy = coordinate(a.cy, false, 0.5f);
    // The helper answers positions and so adds the left edge of the box; a radius is a length, so
    // that edge is taken off again.
    const float r = coordinate(a.r, true, 0.5f) - box.left;
    brush = new gool::radial_brush(cx, cy, r, r, 0, 0);
    if (transformed) brush->set_transform(m);
  } else {
    gool::pointf p1(coordinate(a.x1, true, 0), coordinate(a.y1, false, 0));
    gool::pointf p2(coordinate(a.x2, true, 1), coordinate(a.y2, false, 0));
    // The colour bands run at right angles to the line between the two points, and a skew does not
    // preserve right angles. The band direction is therefore mapped too, and p2 is moved along it
    // until the line is perpendicular again. For (0,0) to (10,0) under x' = x + y the band
    // direction is (10,10), k is 0.5 and p2 becomes (5,-5).
    if (transformed) {
      auto map = [&](gool::pointf p) {
        return gool::pointf(p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy);
      };
      // The normal of the direction, mapped without translation.
      const gool::pointf d(p2.x - p1.x, p2.y - p1.y);
      const gool::pointf normal(-d.y * m.m11 + d.x * m.m21, -d.y * m.m12 + d.x * m.m22);
      p1 = map(p1);
      p2 = map(p2);
      const float nn = normal.x * normal.x + normal.y * normal.y;
      // Zero when both points coincide or the transform flattens the direction; there is nothing
      // to correct then, and the division must not run.
      if (nn != 0) {
        const float k = ((p2.x - p1.x) * normal.x + (p2.y - p1.y) * normal.y) / nn;
        p2 = gool::pointf(p2.x - k * normal.x, p2.y - k * normal.y);
      }
    }
    brush = new gool::linear_brush(p1.x, p1.y, p2.x, p2.y);
  }
  for (const auto& stop : stops) {
    gool::argb c = stop.color;
    // The stop's alpha already includes its own opacity, and the opacity of the painted shape
    // multiplies it here.
    c.a = uint8_t(c.a * std::clamp(opacity, 0, 255) / 255);
    brush->add_stop(stop.position, c);
  }
  return tool::handle<gool::brush>(brush.ptr());
}

// Appends to `stops` without clearing it and answers whether an offset was written as a
// percentage.
bool gradient_stops(view* v, tool::array<gool::gradient_brush::stop>& stops, element& gradient) {
  bool percent = false;
  for (const auto& n : gradient.children) {
    if (!n || !n->is_element()) continue;
    element& stop = static_cast<element&>(*n);
    if (stop.tag_id() != tag_stop) continue;
    tool::ustring text;
    float offset = INFINITY;
    if (stop.attributes.try_get(ids().offset, text)) {
      tool::wchars stream = text.chars();
      const float scanned = tool::scan_float(stream, INFINITY);
      offset = scanned;
      // "25%" scans as 25 and becomes 0.25, the same as "0.25". The clamp below comes after this
      // division, otherwise the percentage would be cut to 1 first.
      if (stream.size() > 0 && stream[0] == '%') {
        offset /= 100.0f;
        percent = true;
      }
    }
    offset = std::isnan(offset) ? 0.0f : std::clamp(offset, 0.0f, 1.0f);
    gool::argb color(0, 0, 0, 255);
    if (const style* s = used_style(v, stop)) {
      // The colour and opacity of a stop are kept in the stroke fields of its style. Without a
      // defined colour it stays black.
      if (!s->character.stroke.is_undefined() && !s->character.stroke.is_inherit()) color = s->character.stroke.to_argb();
      color.a = uint8_t(color.a * effective_opacity(s->character.stroke_opacity) / 255);
    }
    stops.push(gool::gradient_brush::stop{color, offset});
  }
  return percent;
}

// The transform is set before the layer is opened, so the layer's box is in the element's own
// space. The shape goes first and the children over it, all inside the layer, so a group fades as
// a whole. Popping and restoring have to mirror that order.
void draw_element(view* v, gool::graphics* g, element& el) {
  if (!g || !is_visible_here(v, el)) return;
  shape_data* data = build_geometry(v, el);
  if (!data) return;
  const style* s = used_style(v, el);
  g->save_state();
  if (!data->transform.is_identity(1e-7f)) g->transform(data->transform);
  const uint8_t opacity = s ? opacity_of(*s) : 255;
  // Rounded outward, since whole_pixels would cut a left edge of -0.5 to 0 and lose part of the
  // shape in the layer.
  const gool::rect layer_box(whole_pixels(std::floor(data->bounds.left)), whole_pixels(std::floor(data->bounds.top)),
                             whole_pixels(std::ceil(data->bounds.right)), whole_pixels(std::ceil(data->bounds.bottom)));
  const bool layered = opacity < 255 && g->push_state_layer(layer_box, opacity);
  if (data->geometry) {
    g->set_fill_brush(data->fill.ptr());
    g->set_stroke_brush(data->stroke.ptr(), data->stroke_width, gool::cap_style(data->line_cap),
                        gool::join_style(data->line_join), data->miter_limit);
    if (!data->dashes.empty()) g->set_dashes(data->dashes.data(), int(data->dashes.size()), data->dash_offset);
    // Without a back-end path only the shape itself is left out; its children are still drawn.
    if (gool::path* path = drawn_path(v, g, el, *data))
      g->draw_path(path, data->fill != nullptr, data->stroke != nullptr);
  }
  draw_children(v, g, el);
  if (layered) (void)g->pop_state_layer();
  g->restore_state();
}

void draw_children(view* v, gool::graphics* g, element& el) {
  // Depth is bounded by the nesting limit of the tree builder and layout;
  // the guard keeps a hostile tree from running the stack out.
  static thread_local int32_t depth = 0;
  if (depth >= max_depth) return;
  ++depth;
  // Only the first group inside a switch is drawn. This branch returns on its own, so it has to
  // lower the depth itself.
  if (el.tag_id() == tag_switch) {
    for (const auto& n : el.children)
      if (n && n->is_element() && static_cast<element&>(*n).tag_id() == tag_g) {
        draw_element(v, g, static_cast<element&>(*n));
        break;
      }
    --depth;
    return;
  }
  for (const auto& n : el.children) {
    if (!n || !n->is_element()) continue;
    element& child = static_cast<element&>(*n);
    const int32_t tag = child.tag_id();
    // These take effect through references from other elements and are not painted where they
    // stand.
    if (tag == tag_defs || tag == tag_linear_gradient || tag == tag_radial_gradient || tag == tag_stop ||
        tag == tag_mask)
      continue;
    if (is_svg_shape_tag(tag))
      draw_element(v, g, child);
    else
      draw_placed(v, g, child);
  }
  --depth;
}

void draw_root(view* v, gool::graphics* g, element& root, gool::point at) {
  if (!g) return;
  tool::handle<element> hold(&root);
  const svg_viewport_record& rec = compute_viewport(v, root);
  const layout_data* d = root.layout_record();
  const float width = float(d->content_width), height = float(d->content_height);
  g->save_state();
  // The clip is pushed before the viewBox transform, so it is given in the caller's pixels.
  const bool clipped = g->push_clip_rect(gool::rect(at.x, at.y, at.x + d->content_width, at.y + d->content_height));
  // Computed before any child is drawn, because `rec` may be the scratch record that a nested root
  // would overwrite.
  gool::affine_mtx m = viewbox_transform(rec, width, height);
  // The shift follows the fit, so `at` counts in outer pixels and is not scaled by the viewBox.
  m.multiply(gool::affine_mtx(1, 0, 0, 1, float(at.x), float(at.y)));
  g->transform(m);
  const bool antialiasing = g->set_antialiasing(true);
  draw_children(v, g, root);
  (void)g->set_antialiasing(antialiasing);
  if (clipped) g->pop_clip();
  g->restore_state();
}

// `p` is relative to the root's content box, which is why no offset is undone here as draw_root
// applies one. With content of 200 by 200 over a viewBox of 100 by 100, (50,50) is tested as
// (25,25). Outside the hit box the answer is null; inside it the root answers when no child does.
element* root_element_at(view* v, element& root, gool::point p) {
  const layout_data* d = root.layout_record();
  if (!root.hit_box(v).contains(p)) return nullptr;
  const svg_viewport_record& rec = compute_viewport(v, root);
  gool::pointf q(float(p.x), float(p.y));
  // A fit that cannot be inverted leaves no point to look up among the children, so the root takes
  // the hit.
  if (!unmap(viewbox_transform(rec, float(d->content_width), float(d->content_height)), q)) return &root;
  if (element* hit = children_at(v, root, q, 0)) return hit;
  return &root;
}

}  // namespace html::svg
