/*
 * Draws images made of path data and keeps the table of named icons they can come from. An image
 * keeps its text and builds the path when a size or a drawing first needs it, then reuses it until
 * the application, or the box of a size-dependent path, changes. Drawing sets fill and stroke,
 * maps the path to the destination and paints it; making a bitmap runs the same drawing on a
 * temporary graphics. The icon table is shared by the whole process, filled on first lookup and
 * used under its lock.
 */
#include "gool/path_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/fit_transform.h"
#include "gool/flattened_path.h"
#include "gool/graphics.h"
#include "gool/paint_hooks.h"
#include "gool/path_data_parser.h"
#include "tool/mutex.h"
#include "tool/ternary_index.h"

namespace gool {

namespace {

// A float size as an int: NaN gives 0, huge values the int range's edge.
int32_t clamped_int(float v) {
  if (!(v == v)) return 0;
  constexpr float limit = 2147483520.0f;  // the largest float below 2^31
  return int32_t(std::clamp(v, -limit, limit));
}

}  // namespace

tool::handle<bitmap> rasterize_vector(image* img, int width, int height) {
  application* app = process_application();
  if (!app || !img) return nullptr;
  if (width <= 0 || height <= 0) {
    size s = img->pixel_size();
    width = s.width;
    height = s.height;
  }
  if (!image_limits::current().allows(width, height)) return nullptr;
  tool::handle<bitmap> b = app->create_bitmap(width, height);
  if (!b) return nullptr;
  b->fill(argb(0, 0, 0, 0));  // made uncleared
  tool::handle<graphics> g = app->create_graphics_for(b.ptr());
  if (!g) return nullptr;
  img->draw_f(g.ptr(), rectf(0, 0, float(width), float(height)), rect(0, 0, width, height), 255);
  g->commit();
  return b;
}

path_image::path_image(tool::string data) : data_(std::move(data)) {}
path_image::~path_image() = default;

tool::handle<path> path_image::build(application* app, int32_t box_width, int32_t box_height, int32_t origin_x,
                                     int32_t origin_y) {
  bool same_box = box_width == box_width_ && box_height == box_height_ && origin_x == origin_x_ &&
                  origin_y == origin_y_;
  // Dropping the path here lets the next test take the new box. A path that does not depend on the
  // size keeps the box of its first build.
  if (path_ && size_dependent_ && !same_box) path_ = nullptr;
  if (!path_ || !built_) {
    box_width_ = box_width;
    box_height_ = box_height;
    origin_x_ = origin_x;
    origin_y_ = origin_y;
  }
  if (!app) app = process_application();
  // Without an application both pointers are null, so the flattened path is reused too; once one
  // exists, the path is built again for it.
  if (path_ && app_.ptr() == app) return path_;
  tool::handle<path> p;
  if (app) p = app->create_path();
  if (!p) p = new flattened_path();
  path_data_parser parser(p.ptr(), sizef(float(box_width_), float(box_height_)),
                          pointf(float(origin_x_), float(origin_y_)));
  size_dependent_ = parser.parse(data_.chars());
  path_ = p;
  app_ = app;
  built_ = true;
  return path_;
}

size path_image::viewbox_size() {
  tool::handle<path> p = build(app_.ptr(), box_width_, box_height_, origin_x_, origin_y_);
  if (size_dependent_) return size(10, 10);
  rectf b = p->bounds();
  return size(clamped_int(std::ceil(b.width())), clamped_int(std::ceil(b.height())));
}

tool::handle<bitmap> path_image::rasterize(void*, int width, int height) {
  return rasterize_vector(this, width, height);
}

void path_image::drop_caches() {
  path_ = nullptr;
  app_ = nullptr;
  built_ = false;
}

void path_image::draw_f(graphics* gfx, const rectf& d, const rect&, uint8_t opacity) {
  if (!gfx) return;
  float w = std::fabs(d.right - d.left), h = std::fabs(d.bottom - d.top);
  tool::handle<path> p = build(gfx->get_application(), clamped_int(w), clamped_int(h), 0, 0);
  rectf bounds = p->bounds();
  float bw = size_dependent_ ? 10 : bounds.width(), bh = size_dependent_ ? 10 : bounds.height();
  if (!gfx->state()) return;
  state_depth_guard guard(gfx);
  gfx->save();
  gfx->translate(d.left, d.top);
  // Rules out division by zero below; for a path that is scaled, bounds with no width or no height
  // draw nothing.
  if (w > 0 && h > 0 && bw > 0 && bh > 0) {
    if (size_dependent_) {
      set_fill_and_stroke(gfx, sizef(w, h), false, opacity, 1.0f);
    } else {
      float sw = set_fill_and_stroke(gfx, sizef(w, h), false, opacity, bw / w);
      // Bounds 20 wide with sw 2 are scaled by w / 22, and the shift leaves 1 unit free on each
      // side for the stroke.
      gfx->scale(w / (bw + sw), h / (bh + sw));
      gfx->translate(sw / 2 - bounds.left, sw / 2 - bounds.top);
    }
    gfx->draw_path(p.ptr(), true, true);
  }
}

void path_image::draw_tiled(graphics* gfx, const rect& destination, const rect& source, point offset) {
  if (!gfx || destination.is_empty()) return;
  size cell = source.is_empty() ? pixel_size() : source.size();
  if (cell.width <= 0 || cell.height <= 0) cell = pixel_size();
  // A zero step would keep the loops below from ending.
  if (cell.width <= 0 || cell.height <= 0) return;
  graphics::clip_guard clip(gfx, destination);
  // A destination from 0 to 50 with offset -10 and cells of 24 gets tiles at -10, 14 and 38; the
  // clip cuts the overhang.
  for (int y = destination.top + offset.y; y < destination.bottom; y += cell.height)
    for (int x = destination.left + offset.x; x < destination.right; x += cell.width)
      draw(gfx, rect(x, y, x + cell.width, y + cell.height), source, 255);
}

namespace {

struct icon_record {
  rectf view_box;
  tool::string data;
};

// Names map to positions in records, so the two are cleared and extended together. The methods do
// not lock; callers hold lock around them and for as long as they use a record.
struct icon_set {
  tool::mutex lock;
  bool loaded = false;
  tool::ternary_index index;
  std::vector<icon_record> records;

  void read(tool::chars text) {
    index = tool::ternary_index();
    records.clear();
    // Set even for empty text, so a list without icons is not read again on each lookup.
    loaded = true;
    const char* p = text.begin();
    const char* end = text.end();
    while (p < end) {
      const char* line_end = p;
      while (line_end < end && *line_end != '\n') ++line_end;
      add_line(p, line_end);
      p = line_end + 1;
    }
  }

  // "name:x y w h:path"; a line missing a field or its four integers is skipped.
  void add_line(const char* p, const char* end) {
    if (end > p && end[-1] == '\r') --end;
    const char* colon1 = p;
    while (colon1 < end && *colon1 != ':') ++colon1;
    if (colon1 == end || colon1 == p) return;
    const char* colon2 = colon1 + 1;
    while (colon2 < end && *colon2 != ':') ++colon2;
    if (colon2 == end) return;
    char numbers[96];
    size_t n = size_t(colon2 - colon1 - 1);
    if (n >= sizeof numbers) return;
    std::memcpy(numbers, colon1 + 1, n);
    numbers[n] = 0;
    int x, y, w, h;
    if (std::sscanf(numbers, "%d %d %d %d", &x, &y, &w, &h) != 4) return;
    // The position the record will get. A repeated name pushes nothing, so the next line tries the
    // same position again.
    int32_t index_of = int32_t(records.size());
    if (!index.insert(tool::chars(p, colon1), index_of)) return;
    if (index.find(tool::chars(p, colon1)) != index_of) return;  // a repeated name keeps its first line
    // Far edges are summed in 64 bits, since x + w may exceed the int range.
    records.push_back(icon_record{
        rectf(float(x), float(y), float(int64_t(x) + w), float(int64_t(y) + h)),
        tool::string(colon2 + 1, int32_t(end - colon2 - 1))});
  }
};

icon_set& icons() {
  static icon_set set;
  return set;
}

}  // namespace

void stock_path_image::load_icon_list(tool::chars text) {
  icon_set& set = icons();
  tool::cs_guard guard(set.lock);
  set.read(text);
}

void stock_path_image::forget_icon_list() {
  icon_set& set = icons();
  tool::cs_guard guard(set.lock);
  set.read(tool::chars());
  // read has just set this to true, so it must be cleared last.
  set.loaded = false;
}

tool::handle<stock_path_image> stock_path_image::by_name(tool::chars name) {
  icon_set& set = icons();
  tool::cs_guard guard(set.lock);
  if (!set.loaded) {
    tool::bytes text = engine_resource(tool::wchars(u"microns-icons.txt"));
    set.read(tool::chars(reinterpret_cast<const char*>(text.start), text.size()));
  }
  int32_t i = set.index.find(name);
  if (i < 0) return nullptr;
  struct maker : stock_path_image {
    maker(tool::string d, const rectf& vb) : stock_path_image(std::move(d), vb) {}
  };
  // The reference is valid only while the lock is held, as a new list clears records; the image is
  // made before the guard ends.
  const icon_record& r = set.records[size_t(i)];
  return new maker(r.data, r.view_box);
}

void stock_path_image::draw_f(graphics* gfx, const rectf& d, const rect&, uint8_t opacity) {
  if (!gfx || !gfx->state()) return;
  float w = std::fabs(d.right - d.left), h = std::fabs(d.bottom - d.top);
  tool::handle<path> p = build(gfx->get_application(), clamped_int(w), clamped_int(h), 0, 0);
  float box_width = std::fabs(view_box_.right - view_box_.left);
  state_depth_guard guard(gfx);
  gfx->save();
  // The last argument is view-box units per destination unit: 24 drawn at 48 gives 0.5.
  set_fill_and_stroke(gfx, sizef(w, h), false, opacity, w > 0 ? box_width / w : 1.0f);
  // Fitting the view box, not the path's bounds, keeps the empty margin an icon has around its
  // shape.
  gfx->transform(fit_transform(view_box_, d, 0));
  gfx->draw_path(p.ptr(), true, true);
}

}  // namespace gool
