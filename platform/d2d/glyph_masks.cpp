/*
 * Draws runs of glyphs by adding up cached 8-bit coverage masks and painting the sum once with the
 * caller's source. A glyph's position is split into a whole pixel and a quarter-pixel phase; the
 * phase, with face, size and glyph index, selects a mask that is rasterised on its first use. The
 * masks that meet the clip are summed into one temporary surface, which cairo then composites. The
 * cache is shared by the whole process, and its lock is held from the first lookup until the run
 * is drawn, because the run borrows surfaces that the cache owns.
 */
#include "platform/d2d/glyph_masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace d2d1 {

namespace {

// One glyph's coverage rasterised from its outline with its origin a
// fraction of a pixel right of a pixel corner; the mask's top left pixel
// lies at (left, top) from that corner.
struct glyph_mask {
  cairo_surface_t* surface = nullptr;  // A8; null for a glyph with no ink
  int left = 0, top = 0;
};

// Past this many masks the cache starts over: a page uses a few hundred.
constexpr size_t max_masks = 16384;

// The face is compared by address, which is sound only while the cache keeps its reference: a
// freed face's address could be reused by another face and match old masks.
struct mask_key {
  cairo_font_face_t* face;
  uint64_t em_bits;
  uint32_t glyph;
  int phase;
  bool operator==(const mask_key& o) const {
    return face == o.face && em_bits == o.em_bits && glyph == o.glyph && phase == o.phase;
  }
};

// The phase is 0 to 3, so multiplying by 4 leaves the low two bits free for it and the four phases
// of a glyph get different hashes.
struct mask_key_hash {
  size_t operator()(const mask_key& k) const {
    size_t h = std::hash<const void*>()(k.face);
    h = h * 31 + std::hash<uint64_t>()(k.em_bits);
    h = h * 31 + k.glyph;
    return h * 4 + size_t(k.phase);
  }
};

// Owns the surfaces and the face references. Copies of glyph_mask handed out by find_locked borrow
// their surface, so clear() must not run while one is in use.
struct mask_cache {
  std::mutex lock;
  std::unordered_map<mask_key, glyph_mask, mask_key_hash> masks;
  std::vector<cairo_font_face_t*> faces;  // one reference each

  void clear() {
    for (auto& [key, mask] : masks)
      if (mask.surface) cairo_surface_destroy(mask.surface);
    masks.clear();
    for (cairo_font_face_t* f : faces) cairo_font_face_destroy(f);
    faces.clear();
  }
  ~mask_cache() { clear(); }
};

mask_cache& cache() {
  static mask_cache c;
  return c;
}

// The size is keyed by its bit pattern, so equality and hash agree exactly: two sizes share masks
// only if they are the same double.
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Returns a mask whose surface the caller takes over, or one with a null surface when the font
// fails, the extents are out of range or the surface cannot be made.
glyph_mask rasterize(cairo_font_face_t* face, double em_size, uint32_t glyph, int phase) {
  glyph_mask m;
  cairo_matrix_t font_matrix, identity;
  cairo_matrix_init_scale(&font_matrix, em_size, em_size);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Without hinting the outline and its extents stay unrounded, so the quarter-pixel shift really
  // changes the shape.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* font = cairo_scaled_font_create(face, &font_matrix, &identity, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(font);
    return m;
  }
  const double shift = double(phase) / glyph_phases;
  cairo_glyph_t g{glyph, 0, 0};
  cairo_text_extents_t ext;
  cairo_scaled_font_glyph_extents(font, &g, 1, &ext);
  // A space has empty extents and ends here without a surface. The upper bound limits how large a
  // cached bitmap can get.
  if (ext.width > 0 && ext.height > 0 && ext.width < 4096 && ext.height < 4096) {
    // A pixel of room on each side for the antialiased edge.
    m.left = int(std::floor(ext.x_bearing + shift)) - 1;
    m.top = int(std::floor(ext.y_bearing)) - 1;
    // With phase 3, a bearing of 0.5 and a width of 5.2, the ink runs from 1.25 to 6.45: left is
    // 0, right is 8 and the mask is 8 pixels wide.
    const int right = int(std::ceil(ext.x_bearing + ext.width + shift)) + 1;
    const int bottom = int(std::ceil(ext.y_bearing + ext.height)) + 1;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, right - m.left, bottom - m.top);
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, font);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    // Moves the glyph's origin so that the pixel at (left, top) becomes the surface's (0, 0),
    // keeping the fractional shift.
    g.x = shift - m.left;
    g.y = -m.top;
    // The outline is filled as a path, so it lands at the exact fraction instead of being snapped
    // as a drawn glyph may be. The context's default source is opaque black, so the alpha written
    // is the coverage.
    cairo_glyph_path(cr, &g, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) m.surface = surface;
    else cairo_surface_destroy(surface);
  }
  cairo_scaled_font_destroy(font);
  return m;
}

// The caller must hold c.lock. Masks without a surface are stored too, so a blank glyph is not
// rasterised again on each use.
glyph_mask find_locked(mask_cache& c, cairo_font_face_t* face, double em_size, uint32_t glyph, int phase) {
  const mask_key key{face, bits_of(em_size), glyph, phase};
  auto it = c.masks.find(key);
  if (it != c.masks.end()) return it->second;
  // This linear search runs only on a miss, and keeps the cache to one reference per face.
  if (std::find(c.faces.begin(), c.faces.end(), face) == c.faces.end())
    c.faces.push_back(cairo_font_face_reference(face));
  const glyph_mask m = rasterize(face, em_size, glyph, phase);
  c.masks.emplace(key, m);
  return m;
}

}  // namespace

void fill_glyph_masks(cairo_t* cr, cairo_font_face_t* face, double em_size, const cairo_glyph_t* glyphs, int count) {
  struct placed {
    glyph_mask mask;
    int x, y;
  };
  // Only what the clip shows is composited: a long run mostly off the
  // target costs no more than its visible part.
  double clip_x1, clip_y1, clip_x2, clip_y2;
  // Under the identity matrix the clip extents come out in device pixels, the unit of the glyph
  // positions.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &clip_x1, &clip_y1, &clip_x2, &clip_y2);
  cairo_restore(cr);
  // Converting a double outside the range of int is undefined, so the values are bounded first.
  constexpr double limit = 1 << 24;
  const int clip_left = int(std::clamp(std::floor(clip_x1), -limit, limit));
  const int clip_top = int(std::clamp(std::floor(clip_y1), -limit, limit));
  const int clip_right = int(std::clamp(std::ceil(clip_x2), -limit, limit));
  const int clip_bottom = int(std::clamp(std::ceil(clip_y2), -limit, limit));
  if (clip_left >= clip_right || clip_top >= clip_bottom) return;
  mask_cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  // The cache starts over only here, before the run's masks are found:
  // later it would free the ones found first.
  if (c.masks.size() >= max_masks) c.clear();
  std::vector<placed> parts;
  parts.reserve(size_t(count));
  // The bounds start inside out, so the first visible glyph replaces all four.
  int left = clip_right, top = clip_bottom, right = clip_left, bottom = clip_top;
  for (int i = 0; i < count; ++i) {
    // Written as a negated test so that a NaN position is skipped as well.
    if (!(std::abs(glyphs[i].x) < limit && std::abs(glyphs[i].y) < limit)) continue;
    // Rounds to the nearest quarter: 10.3 becomes 10.25, giving whole 10 and phase 1, while 10.9
    // becomes 11 with phase 0. Using floor keeps the phase positive left of zero: -0.3 becomes
    // -0.25, giving whole -1 and phase 3.
    const double x = std::floor(glyphs[i].x * glyph_phases + 0.5) / glyph_phases;
    const int whole = int(std::floor(x));
    const int phase = int(std::lround((x - whole) * glyph_phases)) % glyph_phases;
    const int y = int(std::lround(glyphs[i].y));
    const glyph_mask m = find_locked(c, face, em_size, uint32_t(glyphs[i].index), phase);
    if (!m.surface) continue;
    const int gx = whole + m.left, gy = y + m.top;
    const int gr = gx + cairo_image_surface_get_width(m.surface), gb = gy + cairo_image_surface_get_height(m.surface);
    if (gr <= clip_left || gx >= clip_right || gb <= clip_top || gy >= clip_bottom) continue;
    left = std::min(left, gx), top = std::min(top, gy), right = std::max(right, gr), bottom = std::max(bottom, gb);
    parts.push_back({m, gx, gy});
  }
  left = std::max(left, clip_left), top = std::max(top, clip_top);
  right = std::min(right, clip_right), bottom = std::min(bottom, clip_bottom);
  if (parts.empty() || left >= right || top >= bottom) return;
  cairo_surface_t* run = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
  if (cairo_surface_status(run) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(run);
    return;
  }
  cairo_surface_flush(run);
  unsigned char* out = cairo_image_surface_get_data(run);
  const int out_stride = cairo_image_surface_get_stride(run);
  // Overlapping glyphs add their coverage, as one filled path of them would.
  for (const placed& p : parts) {
    const unsigned char* in = cairo_image_surface_get_data(p.mask.surface);
    const int in_stride = cairo_image_surface_get_stride(p.mask.surface);
    const int w = cairo_image_surface_get_width(p.mask.surface), h = cairo_image_surface_get_height(p.mask.surface);
    // Crops the mask to the run. With left 100, right 103 and an 8 pixel mask at 97, columns 3 to
    // 5 are read and land in columns 0 to 2.
    const int col0 = std::max(0, left - p.x), col1 = std::min(w, right - p.x);
    const int row0 = std::max(0, top - p.y), row1 = std::min(h, bottom - p.y);
    for (int row = row0; row < row1; ++row) {
      unsigned char* dst = out + size_t(p.y - top + row) * size_t(out_stride);
      const unsigned char* src = in + size_t(row) * size_t(in_stride);
      for (int col = col0; col < col1; ++col) {
        unsigned char& d = dst[p.x - left + col];
        // The sum is taken as int and capped: 200 + 100 gives 255, where a byte would wrap to 44.
        d = uint8_t(std::min(255, int(d) + int(src[col])));
      }
    }
  }
  // Cairo must be told that the pixels were written directly, or it may use stale contents.
  cairo_surface_mark_dirty(run);
  cairo_save(cr);
  // Places the run at its device pixel. The source keeps the matrix it was set under, so a
  // gradient or image does not move.
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, run, left, top);
  cairo_restore(cr);
  cairo_surface_destroy(run);
}

}  // namespace d2d1
