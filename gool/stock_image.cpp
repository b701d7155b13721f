/*
 * Supplies a fixed set of small vector glyphs, filled and hollow, with one shared image object per
 * id. A name is found in a static index as a row, the row is turned into an id, and the id selects
 * a table slot that is filled on first request under a lock. Drawing computes the outline afresh
 * from the destination rectangle, so no scaled bitmap is involved. Mirroring hands out another
 * shared glyph, or the same one when it has no left-right counterpart.
 */
#include "gool/stock_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/paint_hooks.h"
#include "gool/path.h"
#include "gool/path_image.h"
#include "gool/resolution_provider.h"
#include "tool/mutex.h"
#include "tool/name_index.h"

namespace gool {

namespace {

// A name's position within its half of the table below is the number that `mirror_of`,
// `pixel_size` and `draw_f` switch on, so entries cannot be reordered alone.
constexpr int glyph_count = 20;

// Filled names by id, then the hollow names by id - 100.
constexpr const char* glyph_names[2 * glyph_count] = {
    "arrow-left",         "arrow-right",         "arrow-down",          "arrow-up",
    "arrow-ne",           "arrow-se",            "arrow-sw",            "arrow-nw",
    "arrow-n",            "arrow-s",             "arrow-w",             "arrow-e",
    "checkmark",          "cross-x",             "disk",                "block",
    "chevron-right",      "chevron-left",        "chevron-up",          "chevron-down",
    "arrow-left-hollow",  "arrow-right-hollow",  "arrow-down-hollow",   "arrow-up-hollow",
    "arrow-ne-hollow",    "arrow-se-hollow",     "arrow-sw-hollow",     "arrow-nw-hollow",
    "arrow-n-hollow",     "arrow-s-hollow",      "arrow-w-hollow",      "arrow-e-hollow",
    "checkmark-hollow",   "cross-x-hollow",      "circle",              "frame",
    "chevron-right-hollow", "chevron-left-hollow", "chevron-up-hollow", "chevron-down-hollow",
};

// The lengths of the shortest and longest names, "disk" and "chevron-right-hollow". `by_name`
// refuses others before the lookup, so a name outside this range needs new bounds.
constexpr int32_t min_name_length = 4, max_name_length = 20;

const char* name_of_row(int row) { return glyph_names[row]; }

const tool::detail::name_index<128>& names() {
  static const tool::detail::name_index<128> index(2 * glyph_count, name_of_row);
  return index;
}

// Row 25 becomes id 105, since 25 - 20 + 100 = 105; `name` does the reverse.
int32_t id_of_row(int row) { return row < glyph_count ? row : row - glyph_count + stock_image::hollow; }

// The shared glyphs by id (0-19 and 100-119), made on first request.
tool::mutex& table_lock() {
  static tool::mutex m;
  return m;
}
tool::handle<stock_image>* glyph_table() {
  // Indexed directly by id, so the slots between the two groups stay empty.
  static tool::handle<stock_image> table[200];
  return table;
}

// The left-right counterpart of each filled glyph.
int32_t mirror_of(int32_t base) {
  switch (base) {
    case 0: return 1;
    case 1: return 0;
    case 4: return 7;
    case 7: return 4;
    case 5: return 6;
    case 6: return 5;
    case 10: return 11;
    case 11: return 10;
    case 16: return 17;
    case 17: return 16;
    default: return base;
  }
}

}  // namespace

tool::handle<stock_image> stock_image::by_id(int32_t id) {
  // The remainder tests both groups at once: 119 leaves 19 and passes, 120 leaves 20 and is
  // refused.
  if (id < 0 || id >= 200 || id % hollow >= glyph_count) return nullptr;
  struct maker : stock_image {
    explicit maker(int32_t i) : stock_image(i) {}
  };
  // Held across both the test and the creation, so two threads asking for the same glyph get one
  // object.
  tool::cs_guard guard(table_lock());
  tool::handle<stock_image>& slot = glyph_table()[id];
  if (!slot) {
    slot = new maker(id);
    tool::string url("stock:");
    url += tool::string(slot->name());
    slot->set_url(url);
  }
  return slot;
}

tool::handle<stock_image> stock_image::by_name(tool::chars name) {
  if (name.size() < min_name_length || name.size() > max_name_length) return nullptr;
  int row = names().find(name.start, size_t(name.size()), name_of_row);
  if (row < 0) return nullptr;
  return by_id(id_of_row(row));
}

tool::chars stock_image::name() const {
  int row = id_ >= hollow ? id_ - hollow + glyph_count : id_;
  return tool::chars::from_cstr(glyph_names[row]);
}

size stock_image::pixel_size() const {
  int w = 1, h = 1;
  switch (id_ % hollow) {
    case 0: case 1: case 10: case 11: w = 4, h = 7; break;
    case 2: case 3: case 8: case 9: w = 7, h = 4; break;
    case 4: case 5: case 6: case 7: w = 5, h = 5; break;
    case 12: case 13: case 14: case 15: w = 7, h = 7; break;
    case 16: case 17: w = 6, h = 7; break;
    case 18: case 19: w = 7, h = 6; break;
    default: break;
  }
  // Takes the process-wide provider, not the calling thread's, and truncates: a side of 7 at 144
  // dpi is 10.5 and becomes 10.
  sizef px = _resolution_provider.dips_to_pixels_f(float(w), float(h));
  return size(int(px.width), int(px.height));
}

tool::handle<image> stock_image::mirrored() {
  int32_t base = id_ % hollow;
  int32_t other = mirror_of(base);
  if (other == base) return this;
  // `id_ - base` is 0 or 100, which keeps the filled or hollow kind: 104 becomes 107.
  return by_id(other + (id_ - base)).ptr();
}

tool::handle<bitmap> stock_image::rasterize(void*, int width, int height) {
  return rasterize_vector(this, width, height);
}

void stock_image::draw_f(graphics* gfx, const rectf& d, const rect&, uint8_t opacity) {
  if (!gfx || !gfx->state()) return;
  const bool filled = !is_hollow();
  const float x1 = d.left, y1 = d.top, x2 = d.right, y2 = d.bottom;
  const float width = std::fabs(x2 - x1);
  const float sw = set_fill_and_stroke(gfx, sizef(width, std::fabs(y2 - y1)), filled, opacity, 1.0f);
  const float e = sw / 2;
  // Inset by half the stroke width, so an outline centred on this rectangle's edge stays inside
  // the destination.
  const rectf r(x1 + e, y1 + e, x2 - e, y2 - e);
  const float middle = (r.top + r.bottom) / 2, centre = (r.left + r.right) / 2;

  // Room for the cross, the largest outline with 12 corners. `add` does not check the count, so a
  // longer shape needs a larger array.
  pointf points[12];
  int count = 0;
  auto add = [&](float x, float y) { points[count++] = pointf(x, y); };
  // Points in units of `u` from (ox, oy).
  auto add_units = [&](float ox, float oy, float u, std::initializer_list<int> coords) {
    // Reads two values per step, so the list must hold an even number of them.
    for (auto it = coords.begin(); it != coords.end(); it += 2) add(ox + float(it[0]) * u, oy + float(it[1]) * u);
  };
  // Whole units keep the corners evenly spaced: width 20 divided by 6 gives 3, and the glyph
  // covers 18. The minimum of 1 means that a very narrow destination is overrun rather than left
  // empty.
  auto unit = [&](float divisor) { return std::max(1.0f, std::floor(width / divisor)); };

  switch (id_ % hollow) {
    case 0: case 10: add(r.left, middle), add(r.right, r.top), add(r.right, r.bottom); break;
    case 1: case 11: add(r.left, r.top), add(r.right, middle), add(r.left, r.bottom); break;
    case 2: case 9: add(r.left, r.top), add(r.right, r.top), add(centre, r.bottom); break;
    case 3: case 8: add(centre, r.top), add(r.right, r.bottom), add(r.left, r.bottom); break;
    case 4: add(r.left, r.top), add(r.right, r.top), add(r.right, r.bottom); break;
    case 5: add(r.right, r.top), add(r.right, r.bottom), add(r.left, r.bottom); break;
    case 6: add(r.left, r.top), add(r.right, r.bottom), add(r.left, r.bottom); break;
    case 7: add(r.left, r.top), add(r.right, r.top), add(r.left, r.bottom); break;
    case 12: {
      // At width 7 the unit is 2, so the three units across take 6.
      float t = std::max(1.0f, std::floor((width - 1) / 3));
      add_units(x1, y1 - 1, t, {0, 1, 0, 2, 1, 3, 3, 1, 3, 0, 1, 2});
      break;
    }
    case 13:
      add_units(x1, y1, unit(6), {1, 0, 3, 2, 5, 0, 6, 1, 4, 3, 6, 5, 5, 6, 3, 4, 1, 6, 0, 5, 2, 3, 0, 1});
      break;
    case 14:
      // The disk and the block are drawn directly and return, as they need no polygon. The ellipse
      // takes its centre and radii, hence the halves.
      gfx->draw_ellipse(pointf(centre, middle), sizef(r.width() / 2, r.height() / 2), true, true);
      return;
    case 15:
      gfx->draw_rect(rectf(r.left, r.top, r.left + std::trunc(r.width()), r.top + std::trunc(r.height())), true,
                     true);
      return;
    // The four chevrons are six-corner bands; these two are 4 units wide and 6 high, the next two
    // the other way round.
    case 16: add_units(x1, y1, unit(5), {1, 0, 4, 3, 1, 6, 0, 5, 2, 3, 0, 1}); break;
    case 17: add_units(x1, y1, unit(5), {3, 0, 0, 3, 3, 6, 4, 5, 2, 3, 4, 1}); break;
    case 18: add_units(x1, y1, unit(6), {0, 3, 3, 0, 6, 3, 5, 4, 3, 2, 1, 4}); break;
    case 19: add_units(x1, y1, unit(6), {1, 0, 3, 2, 5, 0, 6, 1, 3, 4, 0, 1}); break;
    default: return;
  }
  tool::handle<path> p = gfx->create_path();
  if (!p) return;
  p->add_polygon(tool::slice<pointf>(points, count), true);
  gfx->draw_path(p.ptr(), filled, true);
}

}  // namespace gool
