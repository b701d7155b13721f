#pragma once
// Geometry the box painters share: the element's boxes relative to its
// content origin, border widths, corner radii and rounded paths.

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"

namespace gool {
class graphics;
class path;
}

namespace html {

class element;
class style;
class view;

struct side_widths {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Eight radii: x then y of the top-left, top-right, bottom-right and
// bottom-left corners, fitted into the box.
struct corner_radii {
  int32_t r[8] = {};
  bool any() const {
    for (int32_t v : r)
      if (v) return true;
    return false;
  }
};

inline gool::rect moved_by(const gool::rect& r, gool::point by) {
  return gool::rect(r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y);
}
inline gool::rect grown_by(const gool::rect& r, const side_widths& w) {
  return gool::rect(r.left - w.left, r.top - w.top, r.right + w.right, r.bottom + w.bottom);
}
inline gool::rect shrunk_by(const gool::rect& r, const side_widths& w) {
  return gool::rect(r.left + w.left, r.top + w.top, r.right - w.right, r.bottom - w.bottom);
}

// The border widths painting uses: the outer and inner parts summed.
side_widths border_widths(const element& el);
gool::rect border_box(const element& el);
gool::rect padding_box(const element& el);
gool::rect margin_box(const element& el);
gool::rect content_box(const element& el);
// The box of a background-clip / foreground-clip value: 0 border, 1
// padding, 2 margin, 3 content (unset reads 0).
gool::rect box_of_kind(const element& el, int32_t kind);

// The style's corner radii for a box; false (all 0) without a non-zero one.
bool resolve_radii(view* v, const style& s, const gool::rect& box, corner_radii& out);
// The radii inside a border ring: the outer ones less the widths of the
// sides meeting at each corner.
corner_radii inner_radii(const corner_radii& outer, const side_widths& w);
// A path of a rounded rectangle; null when the graphics makes no paths.
// Whether `p` lies in one of the box's corner squares but outside that
// corner's ellipse.
bool outside_corners(const gool::rect& box, const corner_radii& radii, gool::point p);
class path_lease;
path_lease rounded_rect_path(gool::graphics* g, const gool::rect& box, const corner_radii& radii, float shift = 0);
// The style's rounded border-box path for `box`, empty without a non-zero
// radius.
path_lease rounded_box_path(view* v, gool::graphics* g, const style& s, const gool::rect& box);

// The border box (relative to the content origin), border widths and
// fitted corner radii of an element, shared by its background, borders,
// shadows and rounded clip.
struct box_metrics {
  gool::rect border;
  side_widths widths;
  corner_radii radii;
  bool rounded = false;
};
// The element's box metrics under its used style `s`. While the element
// paints (inside its box_metrics_scope) they are worked out once and kept;
// elsewhere each call works them out into `scratch`. The reference is read
// before anything paints or lays out again.
const box_metrics& box_metrics_of(view* v, const element& el, const style& s, box_metrics& scratch);

// Keeps an element's box metrics for the length of its paint; scopes nest
// (a child's paint inside its parent's) and each makes the one it hid
// current again.
class box_metrics_scope {
 public:
  explicit box_metrics_scope(const element& el);
  box_metrics_scope(const box_metrics_scope&) = delete;
  box_metrics_scope& operator=(const box_metrics_scope&) = delete;
  ~box_metrics_scope();

  // What the innermost scope keeps. The pointers are compared, never
  // followed, and live no longer than the scope (the paint entry holds the
  // element and its style meanwhile).
  struct kept {
    const element* el = nullptr;
    const style* s = nullptr;
    const void* layout = nullptr;
    int32_t width = 0, height = 0;
    bool made = false;
    box_metrics metrics;
  };

 private:
  kept kept_;
  kept* outer_;
};

// A path lent for building and filling at once, for no longer than the
// call that took it; empty when the graphics makes no paths. It is the
// spare path of a slot, reset for reuse, when no lease and nobody else
// holds that one (a pushed clip keeps its path, so the next lease gets a
// new one), else a path of its own: boxes build their paths without
// allocating or counting references.
struct box_path_key;
// How long the caller uses a kept path: `graphics_calls_only` when it only
// hands it to graphics calls before the lease ends (nothing that may paint
// or lay out, which could drop the element's record and the path with it),
// so the lease need not hold it.
enum class kept_path_use { held, graphics_calls_only };
using box_path_builder = void (*)(gool::path* p, const box_path_key& key);

class path_lease {
 public:
  path_lease() = default;
  path_lease(path_lease&& other) noexcept : lent_(other.lent_), path_(other.path_), own_(other.own_) {
    other.lent_ = nullptr;
    other.path_ = nullptr;
    other.own_ = nullptr;
  }
  path_lease& operator=(path_lease&& other) noexcept {
    if (this != &other) {
      end();
      lent_ = other.lent_, path_ = other.path_, own_ = other.own_;
      other.lent_ = nullptr, other.path_ = nullptr, other.own_ = nullptr;
    }
    return *this;
  }
  path_lease(const path_lease&) = delete;
  path_lease& operator=(const path_lease&) = delete;
  ~path_lease() { end(); }

  gool::path* ptr() const { return path_; }
  gool::path* operator->() const { return path_; }
  explicit operator bool() const { return path_ != nullptr; }
  // The path for keeping beyond the lease: once held this way, the slot
  // makes a new spare for the next lease.
  tool::handle<gool::path> keep() const;

 private:
  friend path_lease reusable_path(gool::graphics* g, int32_t slot);
  friend path_lease kept_box_path(gool::graphics* g, element* el, const box_path_key& key, box_path_builder build,
                                  kept_path_use use);
  void end() {
    if (lent_) *lent_ = false;
    if (own_) own_->release();
    lent_ = nullptr, path_ = nullptr, own_ = nullptr;
  }
  bool* lent_ = nullptr;  // the slot's mark, when the path is its spare
  gool::path* path_ = nullptr;
  tool::resource* own_ = nullptr;  // the reference to a path made for this lease alone
};

// A path of `g` to build and fill at once. Slot 0 serves plain fills, slot
// 1 even-odd rings, so each spare keeps its fill rule.
path_lease reusable_path(gool::graphics* g, int32_t slot);

// What an element's kept box path is built from: its border box in
// graphics coordinates, the border widths (rings only), the fitted outer
// radii and the shift of pixel-centred back-ends. Compared byte for byte.
struct box_path_key {
  enum kind_t : int32_t { rounded_box = 0, border_ring = 1 };
  int32_t kind = rounded_box;
  gool::rect box;
  side_widths widths;
  corner_radii radii;
  float shift = 0;
};
// The path `key` describes. A shape asked for again by the element's next
// paint on the same graphics is built once more and then kept in the
// element's layout record; a new shape or graphics builds into a spare and
// drops what was kept. An element without a record of its own, or whose
// record keeps another cache (a content layer), builds into a spare each
// time. Empty when the graphics makes no paths.
path_lease kept_box_path(gool::graphics* g, element* el, const box_path_key& key, box_path_builder build,
                         kept_path_use use);

// A length of the style in pixels against a reference size.
int32_t style_pixels(view* v, const style& s, const struct length_spec& l, int32_t ref_width, int32_t ref_height);

}  // namespace html
