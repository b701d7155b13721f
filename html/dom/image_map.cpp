/*
 * Divides one picture into a grid of named cells and presents single cells as images of their own.
 * The map keeps its sources sorted by threshold, picks one anew for each image operation and
 * passes the operation on to it. A fragment holds the map, a cell name, a filter and a transform.
 * To draw, it turns the cell's grid rectangle into pixels of the chosen source, shifts the
 * caller's area into that rectangle and draws from the transformed, filtered source. Cells and
 * sources must have been added to the map before a fragment can show anything.
 */
#include "html/dom/image_map.h"

#include <algorithm>

#include "gool/bitmap.h"
#include "gool/image_filter.h"
#include "gool/resolution_provider.h"

namespace html {

namespace {

// One item's grid rectangle with the running cell index; false when the
// item is malformed or leaves the grid. 64-bit arithmetic: item numbers are
// any 32-bit integers.
bool read_item(const tool::value& item, int64_t columns, int64_t rows, int64_t& index, tool::ustring& name,
               gool::rect& out) {
  if (!item.is_array()) return false;
  tool::slice<tool::value> parts = item.elements();
  int32_t n = parts.size();
  if (n != 1 && n != 2 && n != 3 && n != 5) return false;
  if (!parts[0].is_string()) return false;
  for (int32_t i = 1; i < n; ++i)
    if (!parts[i].is_int()) return false;
  name = parts[0].get_string();
  int64_t c0, r0, c1, r1;
  // Three forms can reach the same cell. In a grid of 4 columns, a running index of 5 gives column
  // 1, row 1 (0-based); so do [name, 6] and [name, 2, 2]. Each leaves index at 6, so a following
  // [name] takes column 2, row 1.
  switch (n) {
    case 1:
      c0 = index % columns, r0 = index / columns;
      c1 = c0 + 1, r1 = r0 + 1;
      ++index;
      break;
    case 2: {
      int64_t at = int64_t(parts[1].get_int()) - 1;
      if (at < 0) return false;
      c0 = at % columns, r0 = at / columns;
      c1 = c0 + 1, r1 = r0 + 1;
      index = at + 1;
      break;
    }
    case 3:
      c0 = int64_t(parts[1].get_int()) - 1, r0 = int64_t(parts[2].get_int()) - 1;
      c1 = c0 + 1, r1 = r0 + 1;
      index = c0 + 1 + r0 * columns;
      break;
    default:
      // An item with spans leaves the running index alone, so a [name] after it goes on from the
      // last item without spans.
      c0 = int64_t(parts[1].get_int()) - 1, r0 = int64_t(parts[2].get_int()) - 1;
      c1 = c0 + int64_t(parts[3].get_int()), r1 = r0 + int64_t(parts[4].get_int());
      break;
  }
  // Zero or negative spans are refused here, since they make c0 >= c1 or r0 >= r1. The upper
  // bounds also guarantee that the casts below fit in int.
  if (c0 < 0 || r0 < 0 || c0 >= c1 || r0 >= r1 || c1 > columns || r1 > rows) return false;
  out = gool::rect(int(c0), int(r0), int(c1), int(r1));
  return true;
}

}  // namespace

image_map::image_map(int32_t columns, int32_t rows) : columns_(std::max(columns, 1)), rows_(std::max(rows, 1)) {}

bool image_map::define_cells(const tool::value& items) {
  // Cells wait here until all items have been read, so that a bad item late in the list cannot
  // leave the map half changed.
  std::vector<std::pair<tool::ustring, gool::rect>> cells;
  if (!items.is_undefined() && !items.is_null()) {
    if (!items.is_array()) return false;
    int64_t index = 0;
    for (const tool::value& item : items.elements()) {
      tool::ustring name;
      gool::rect r;
      if (!read_item(item, columns_, rows_, index, name, r)) return false;
      cells.emplace_back(name, r);
    }
  }
  // Cells are stored in item order, so the last of several items with one name wins. The
  // whole-grid cell comes after them and replaces an item that was itself named "".
  for (const auto& [name, r] : cells)
    if (gool::rect* slot = cells_.get_ptr(name, true)) *slot = r;
  if (gool::rect* whole = cells_.get_ptr(tool::ustring(), true)) *whole = gool::rect(0, 0, columns_, rows_);
  return true;
}

void image_map::add_source(const image_ref& image, int32_t threshold) {
  source s{image, threshold == 0 ? unlimited_threshold : threshold};
  // upper_bound places a new source behind those with an equal threshold, so among equals
  // source_for returns the one added first.
  auto at = std::upper_bound(sources_.begin(), sources_.end(), s.threshold,
                             [](int32_t t, const source& x) { return t < x.threshold; });
  sources_.insert(at, s);
}

bool image_map::cell(const tool::ustring& name, gool::rect& out) const {
  return cells_.get(name, out);
}

// With thresholds 96, 192 and unlimited, 120 ppi picks the 192 source. The result points into
// sources_, so it must not be kept across add_source, which may move the elements.
const image_map::source* image_map::source_for(int32_t ppi) const {
  if (sources_.empty()) return nullptr;
  for (const source& s : sources_)
    if (s.threshold >= ppi) return &s;
  return &sources_.back();
}

// The resolution of the thread's current view, else the screen's.
gool::image* image_map::chosen_image() const {
  // Only the horizontal resolution counts. Nothing is remembered between calls, so the choice
  // follows the current view, and pixel sizes can differ from one call to the next.
  const source* s = source_for(gool::current_resolution_provider().get_resolution().x);
  if (!s || !s->image.record) return nullptr;
  return s->image.record->image.ptr();
}

bool image_map::is_valid() const {
  gool::image* img = chosen_image();
  return img && img->is_valid() && columns_ && rows_;
}
bool image_map::has_alpha() const {
  gool::image* img = chosen_image();
  return img && img->has_alpha();
}
tool::handle<gool::bitmap> image_map::rasterize(void* context, int width, int height) {
  gool::image* img = chosen_image();
  return img ? img->rasterize(context, width, height) : nullptr;
}
void image_map::draw_f(gool::graphics* gfx, const gool::rectf& d, const gool::rect& s, uint8_t opacity) {
  if (gool::image* img = chosen_image()) img->draw_f(gfx, d, s, opacity);
}
void image_map::draw(gool::graphics* gfx, const gool::rect& d, const gool::rect& s, uint8_t opacity) {
  if (gool::image* img = chosen_image()) img->draw(gfx, d, s, opacity);
}
void image_map::draw_expanded(gool::graphics* gfx, const gool::rect& d, const gool::nine_grid& slices,
                              const gool::rect& s) {
  if (gool::image* img = chosen_image()) img->draw_expanded(gfx, d, slices, s);
}
bool image_map::single_color(const gool::rect& area, gool::argb& out) const {
  gool::image* img = chosen_image();
  return img && img->single_color(area, out);
}
gool::size image_map::pixel_size() const {
  gool::image* img = chosen_image();
  return img ? img->pixel_size() : gool::size();
}
void image_map::drop_caches() {
  if (gool::image* img = chosen_image()) img->drop_caches();
}
bool image_map::is_bitmap() const {
  gool::image* img = chosen_image();
  return img && img->is_bitmap();
}

image_map_fragment::image_map_fragment(image_map* map, tool::ustring cell, gool::image_filter* filter,
                                       int32_t transform)
    : map_(map), cell_(std::move(cell)), filter_(filter), transform_(transform) {}

image_map_fragment::~image_map_fragment() = default;

gool::rect image_map_fragment::pixel_rect() const {
  gool::image* img = map_->chosen_image();
  gool::rect grid;
  if (!img || !map_->cell(cell_, grid)) return gool::rect();
  gool::size s = img->pixel_size();
  // Integer division drops leftover pixels: a source 100 wide with 3 columns has cells 33 wide.
  int32_t cw = s.width / map_->columns(), ch = s.height / map_->rows();
  // The size is that of the untransposed source, so the cell's sides swap. A 60x20 source with 3
  // columns and 2 rows has 20x10 cells, or 10x20 transposed.
  if (transform_ == transposed_xy) cw = s.height / map_->rows(), ch = s.width / map_->columns();
  if (cw <= 0 || ch <= 0) return gool::rect();
  // The grid rectangle must follow the transform, because drawing reads from the transformed
  // image. In that 60x20 source, cell {2, 0, 3, 1} becomes {0, 0, 1, 1} mirrored and {0, 2, 1, 3}
  // transposed, which is pixels {0, 40, 10, 60}.
  if (transform_ == mirrored_x) grid = gool::rect(map_->columns() - grid.right, grid.top, map_->columns() - grid.left, grid.bottom);
  else if (transform_ == transposed_xy) grid = gool::rect(grid.top, grid.left, grid.bottom, grid.right);
  return gool::rect(grid.left * cw, grid.top * ch, grid.right * cw, grid.bottom * ch);
}

tool::handle<gool::image> image_map_fragment::source_image() const {
  tool::handle<gool::image> img = map_->chosen_image();
  if (!img) return nullptr;
  if (transform_ == mirrored_x) img = img->mirrored();
  else if (transform_ == transposed_xy) img = img->transposed();
  // The transform comes first and may return null, hence the new check of img before filtering.
  if (img && filter_) img = img->filtered(filter_.ptr());
  return img;
}

tool::handle<gool::bitmap> image_map_fragment::rasterize(void* context, int width, int height) {
  return map_->rasterize(context, width, height);
}

bool image_map_fragment::is_valid() const { return map_->is_valid() && !pixel_rect().is_empty(); }

gool::size image_map_fragment::pixel_size() const {
  gool::rect r = pixel_rect();
  return gool::size(std::abs(r.width()), std::abs(r.height()));
}

namespace {
// The caller's area is relative to the cell; an empty one is the whole cell.
gool::rect in_source(const gool::rect& area, const gool::rect& cell) {
  if (area.is_empty()) return cell;
  // For a cell starting at (20, 10), the area {2, 3, 8, 9} becomes {22, 13, 28, 19}.
  return gool::rect(area.left + cell.left, area.top + cell.top, area.right + cell.left, area.bottom + cell.top);
}
}  // namespace

void image_map_fragment::draw_f(gool::graphics* gfx, const gool::rectf& d, const gool::rect& s, uint8_t opacity) {
  gool::rect cell = pixel_rect();
  // Without this check, an area given for an unknown cell would still be passed on as a part of
  // the sheet.
  if (cell.is_empty()) return;
  if (tool::handle<gool::image> img = source_image()) img->draw_f(gfx, d, in_source(s, cell), opacity);
}
void image_map_fragment::draw(gool::graphics* gfx, const gool::rect& d, const gool::rect& s, uint8_t opacity) {
  gool::rect cell = pixel_rect();
  if (cell.is_empty()) return;
  if (tool::handle<gool::image> img = source_image()) img->draw(gfx, d, in_source(s, cell), opacity);
}
void image_map_fragment::draw_expanded(gool::graphics* gfx, const gool::rect& d, const gool::nine_grid& slices,
                                       const gool::rect& s) {
  gool::rect cell = pixel_rect();
  if (cell.is_empty()) return;
  if (tool::handle<gool::image> img = source_image()) img->draw_expanded(gfx, d, slices, in_source(s, cell));
}
bool image_map_fragment::single_color(const gool::rect& area, gool::argb& out) const {
  gool::rect cell = pixel_rect();
  if (cell.is_empty()) return false;
  tool::handle<gool::image> img = source_image();
  return img && img->single_color(in_source(area, cell), out);
}

// The new fragment shares the map and keeps the transform, but the given chain takes the place of
// the current filter; this fragment stays unchanged.
tool::handle<gool::image> image_map_fragment::filtered(gool::image_filter* chain) {
  return new image_map_fragment(map_.ptr(), cell_, chain, transform_);
}
tool::handle<gool::image> image_map_fragment::mirrored() {
  return new image_map_fragment(map_.ptr(), cell_, filter_.ptr(), mirrored_x);
}
tool::handle<gool::image> image_map_fragment::transposed() {
  return new image_map_fragment(map_.ptr(), cell_, filter_.ptr(), transposed_xy);
}

}  // namespace html
