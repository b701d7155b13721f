#include "html/paint/box_geometry.h"

#include <algorithm>
#include <cstring>

#include "gool/graphics.h"
#include "gool/path.h"
#include "html/css/style_utilities.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

side_widths border_widths(const element& el) {
  const layout_data* d = el.layout_record();
  return side_widths{d->border[side_left] + d->inner_border[side_left], d->border[side_top] + d->inner_border[side_top],
                     d->border[side_right] + d->inner_border[side_right],
                     d->border[side_bottom] + d->inner_border[side_bottom]};
}

gool::rect content_box(const element& el) {
  const layout_data* d = el.layout_record();
  return gool::rect(0, 0, d->content_width, d->content_height);
}

gool::rect padding_box(const element& el) {
  const layout_data* d = el.layout_record();
  return grown_by(content_box(el), side_widths{d->padding_outside[0], d->padding_outside[1], d->padding_outside[2],
                                               d->padding_outside[3]});
}

gool::rect border_box(const element& el) {
  const layout_data* d = el.layout_record();
  return grown_by(padding_box(el), side_widths{d->border[0], d->border[1], d->border[2], d->border[3]});
}

gool::rect margin_box(const element& el) {
  const layout_data* d = el.layout_record();
  return grown_by(border_box(el), side_widths{d->margin[0], d->margin[1], d->margin[2], d->margin[3]});
}

gool::rect box_of_kind(const element& el, int32_t kind) {
  switch (effective(kind)) {
    case 1: return padding_box(el);
    case 2: return margin_box(el);
    case 3: return content_box(el);
    default: return border_box(el);
  }
}

int32_t style_pixels(view* v, const style& s, const length_spec& l, int32_t ref_width, int32_t ref_height) {
  if (!l.is_set()) return 0;
  return l.to_pixels(s.character.font_size, ref_width, ref_height, v);
}

namespace {

// The last radii resolved on this thread: sibling boxes often share them.
// Only pixel and percentage radii are kept, whose pixels depend on nothing
// but their numbers, the box size and the view's pixel option.
struct radii_memo {
  bool valid = false;
  // The edit stamp of the last record that matched: a record showing it
  // still holds the radii then read, so no bytes need comparing.
  uint64_t stamp = 0;
  // The bytes of the eight lengths resolved: equal bytes are equal numbers
  // and units with no bounds and no expression (only such are kept).
  unsigned char specs[8 * sizeof(length_spec)] = {};
  int32_t width = 0, height = 0;
  bool option = false;
  corner_radii radii;
};

// A radius whose pixels depend on its number, the box and the view's pixel
// option alone.
bool memoable(const length_spec& l) {
  const int32_t u = l.unit;
  return (u == LU_NONE || u == LU_PX || u == LU_PPX || u == LU_PERCENT || u == LU_WIDTH_PERCENT ||
          u == LU_HEIGHT_PERCENT) &&
         l.min_unit == LU_NONE && l.max_unit == LU_NONE && !l.expression;
}

thread_local radii_memo last_radii;

}  // namespace

bool resolve_radii(view* v, const style& s, const gool::rect& box, corner_radii& out) {
  const length_spec* radius = s.box.border_radius;
  const int32_t w = box.width(), h = box.height();
  radii_memo& m = last_radii;
  const bool option = v && v->option_flag();
  // The memo keeps only memoable radii, so equal numbers and units with no
  // bounds or expression give the same pixels.
  if (m.valid && m.width == w && m.height == h && m.option == option &&
      (m.stamp == s.edit_stamp || std::memcmp(m.specs, static_cast<const void*>(radius), sizeof m.specs) == 0)) {
    m.stamp = s.edit_stamp;
    out = m.radii;
    return out.any();
  }
  out = corner_radii{};
  bool any = false, keep = true;
  for (int32_t i = 0; i < 8; ++i) {
    if (radius[i].is_set() && radius[i].value != 0) any = true;
    keep = keep && memoable(radius[i]);
  }
  if (!any) return false;
  for (int32_t corner = 0; corner < 4; ++corner) {
    const length_spec& x = radius[corner * 2];
    const length_spec& y = radius[corner * 2 + 1];
    out.r[corner * 2] = std::max(0, style_pixels(v, s, x, w, w));
    // An unset y radius repeats the x radius.
    out.r[corner * 2 + 1] = std::max(0, y.is_set() ? style_pixels(v, s, y, h, h) : style_pixels(v, s, x, h, h));
  }
  fit_corner_radii(out.r, w, h);
  if (keep) {
    m.valid = true;
    std::memcpy(m.specs, static_cast<const void*>(radius), sizeof m.specs);
    m.stamp = s.edit_stamp;
    m.width = w, m.height = h, m.option = option, m.radii = out;
  }
  return out.any();
}

namespace {

// The innermost scope's record; null outside any.
thread_local box_metrics_scope::kept* painted_box = nullptr;

void make_metrics(view* v, const element& el, const style& s, box_metrics& m) {
  m.border = border_box(el);
  m.widths = border_widths(el);
  m.rounded = resolve_radii(v, s, m.border, m.radii);
}

struct spare_paths {
  tool::weak_handle<gool::graphics> graphics;
  tool::handle<gool::path> paths[2];
  bool lent[2] = {false, false};
};

thread_local spare_paths spares;

}  // namespace

box_metrics_scope::box_metrics_scope(const element& el) : outer_(painted_box) {
  kept_.el = &el;
  painted_box = &kept_;
}

box_metrics_scope::~box_metrics_scope() { painted_box = outer_; }

const box_metrics& box_metrics_of(view* v, const element& el, const style& s, box_metrics& scratch) {
  if (!painted_box || painted_box->el != &el) {
    make_metrics(v, el, s, scratch);
    return scratch;
  }
  // A restyle or relayout during the paint gives a new style, record or
  // size.
  box_metrics_scope::kept& k = *painted_box;
  const layout_data* d = el.layout_record();
  if (!k.made || k.s != &s || k.layout != d || k.width != d->content_width || k.height != d->content_height) {
    make_metrics(v, el, s, k.metrics);
    k.s = &s;
    k.layout = d;
    k.width = d->content_width;
    k.height = d->content_height;
    k.made = true;
  }
  return k.metrics;
}

tool::handle<gool::path> path_lease::keep() const { return tool::handle<gool::path>(path_); }

path_lease reusable_path(gool::graphics* g, int32_t slot) {
  path_lease lease;
  const int32_t i = slot & 1;
  const bool same_graphics = spares.graphics.ptr() == g;
  // Spares lent for another graphics stay until their leases end.
  if (!same_graphics && !spares.lent[0] && !spares.lent[1]) {
    spares.graphics = g;
    spares.paths[0] = nullptr;
    spares.paths[1] = nullptr;
  }
  if ((same_graphics || spares.graphics.ptr() == g) && !spares.lent[i]) {
    tool::handle<gool::path>& p = spares.paths[i];
    if (p && p->ref_count() == 1) p->reset();
    else p = g->create_path();
    if (p) {
      spares.lent[i] = true;
      lease.lent_ = &spares.lent[i];
      lease.path_ = p.ptr();
    }
  } else if (tool::handle<gool::path> own = g->create_path()) {
    lease.path_ = own.ptr();
    lease.own_ = own.detach();
  }
  return lease;
}

corner_radii inner_radii(const corner_radii& outer, const side_widths& w) {
  corner_radii in = outer;
  const int32_t side_x[4] = {w.left, w.right, w.right, w.left};
  const int32_t side_y[4] = {w.top, w.top, w.bottom, w.bottom};
  for (int32_t c = 0; c < 4; ++c) {
    in.r[c * 2] = std::max(0, outer.r[c * 2] - side_x[c]);
    in.r[c * 2 + 1] = std::max(0, outer.r[c * 2 + 1] - side_y[c]);
  }
  return in;
}

bool outside_corners(const gool::rect& box, const corner_radii& radii, gool::point p) {
  // Corners top-left, top-right, bottom-right, bottom-left: the ellipse
  // centre lies inward from the corner by the radii.
  const double x = p.x + 0.5, y = p.y + 0.5;
  for (int32_t corner = 0; corner < 4; ++corner) {
    const double rx = radii.r[corner * 2], ry = radii.r[corner * 2 + 1];
    if (rx <= 0 || ry <= 0) continue;
    const bool right = corner == 1 || corner == 2, bottom = corner >= 2;
    const double cx = right ? box.right - rx : box.left + rx;
    const double cy = bottom ? box.bottom - ry : box.top + ry;
    if ((right ? x <= cx : x >= cx) || (bottom ? y <= cy : y >= cy)) continue;
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    if (dx * dx + dy * dy > 1) return true;
  }
  return false;
}

namespace {

// An element's kept box paths, one per kind, for the graphics that made
// them, with the shape each was last asked for.
class kept_box_paths final : public tool::resource_x<kept_box_paths> {
 public:
  struct kept {
    box_path_key key;
    bool asked = false;  // `key` holds the shape last asked for
    tool::handle<gool::path> path;
  };
  tool::weak_handle<gool::graphics> graphics;
  kept paths[2];

 protected:
  ~kept_box_paths() override = default;
};

// Whether two keys hold the same bytes. The key is a few words of plain
// numbers without padding; comparing them here, word by word without a
// branch, costs less than a call to the library's memcmp, and every box
// compares two keys per paint.
bool same_key(const box_path_key& a, const box_path_key& b) {
  static_assert(sizeof(box_path_key) % sizeof(uint32_t) == 0, "a key is whole words");
  constexpr size_t words = sizeof(box_path_key) / sizeof(uint32_t);
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  uint32_t differ = 0;
  for (size_t i = 0; i < words; ++i) {
    uint32_t u, w;
    std::memcpy(&u, x + i * sizeof u, sizeof u);
    std::memcpy(&w, y + i * sizeof w, sizeof w);
    differ |= u ^ w;
  }
  return differ == 0;
}

}  // namespace

path_lease kept_box_path(gool::graphics* g, element* el, const box_path_key& key, box_path_builder build,
                         kept_path_use use) {
  layout_data* d = el ? el->layout_record() : nullptr;
  const int32_t slot = key.kind & 1;
  if (!d || d == layout_data::empty_instance() ||
      (d->cached && d->cached->type_id() != kept_box_paths::type_tag())) {
    path_lease spare = reusable_path(g, slot);
    if (spare) build(spare.ptr(), key);
    return spare;
  }
  if (!d->cached) d->cached = new kept_box_paths();
  auto* paths = static_cast<kept_box_paths*>(d->cached.ptr());
  if (paths->graphics.ptr() != g) {
    // Paths belong to the graphics that made them.
    paths->graphics = g;
    for (kept_box_paths::kept& k : paths->paths) k.asked = false, k.path = nullptr;
  }
  kept_box_paths::kept& k = paths->paths[slot];
  if (!k.asked || !same_key(k.key, key)) {
    // A new shape is remembered and built into a spare: a path is kept only
    // when the next paint asks for the same shape, so a box that moves
    // every frame keeps none.
    k.key = key;
    k.asked = true;
    k.path = nullptr;
    path_lease spare = reusable_path(g, slot);
    if (spare) build(spare.ptr(), key);
    return spare;
  }
  if (!k.path) {
    k.path = g->create_path();
    if (!k.path) return path_lease();
    build(k.path.ptr(), key);
  }
  path_lease lease;
  lease.path_ = k.path.ptr();
  // A held lease keeps the path: painting meanwhile may relayout the
  // element and drop its record.
  if (use == kept_path_use::held) {
    k.path->add_ref();
    lease.own_ = k.path.ptr();
  }
  return lease;
}

path_lease rounded_rect_path(gool::graphics* g, const gool::rect& box, const corner_radii& radii, float shift) {
  path_lease p = reusable_path(g, 0);
  if (!p) return p;
  const int32_t* r = radii.r;
  p->add_round_rect(float(box.left) + shift, float(box.top) + shift, float(box.width()), float(box.height()),
                    gool::sizef(float(r[0]), float(r[1])), gool::sizef(float(r[2]), float(r[3])),
                    gool::sizef(float(r[4]), float(r[5])), gool::sizef(float(r[6]), float(r[7])));
  return p;
}

path_lease rounded_box_path(view* v, gool::graphics* g, const style& s, const gool::rect& box) {
  corner_radii radii;
  if (!resolve_radii(v, s, box, radii)) return path_lease();
  return rounded_rect_path(g, box, radii);
}

}  // namespace html
