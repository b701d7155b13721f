// css21-compare: the verdict of one page of the CSS 2.1 suite, the engine's
// picture against the browser's.
//
//   css21-compare ENGINE.png REFERENCE.png [--diff OUT.png]
//
// The pictures match when, for some uniform vertical shift of 0 to 8 px (the
// engine's picture read that many rows lower: BODY keeps its first child's
// top margin inside), fewer than 0.5 % of the pixels compared differ by more
// than 48 in a channel, and no solid region of differing pixels wider than
// 10 px remains once the difference map is reduced 5x5 (a cell counts when
// all 25 of its pixels differ). The second test catches a small box missing
// or misplaced, which the share alone lets through.
//
// Prints one line, "match shift=S share=P" or "differ share=P region=W"
// (the best shift's share in percent and its widest solid region in pixels),
// and exits 0 on a match, 1 on a difference, 2 when a picture cannot be read.
// --diff writes the difference map at the best shift: the reference in pale
// grey, differing pixels red, solid cells of wide regions blue.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int max_shift = 8;
constexpr int channel_tolerance = 48;
constexpr double max_share = 0.005;
constexpr int cell = 5;
constexpr int max_region_width = 10;
constexpr int max_side = 16384;

struct picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
  const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// Reads any PNG as 8-bit RGB over white. False, with a message, when the
// file is missing or is no PNG libpng reads.
bool read_png(const char* path, picture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    std::fprintf(stderr, "css21-compare: cannot read %s: %s\n", path, image.message);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
    std::fprintf(stderr, "css21-compare: %s: size %ux%u out of range\n", path, image.width, image.height);
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  png_color white = {255, 255, 255};
  if (!png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "css21-compare: cannot decode %s: %s\n", path, image.message);
    png_image_free(&image);
    return false;
  }
  return true;
}

bool differs(const uint8_t* a, const uint8_t* b) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(a[c]) - int(b[c])) > channel_tolerance) return true;
  return false;
}

struct shift_result {
  int shift = 0;
  int64_t differing = 0;
  int64_t compared = 0;
  int widest_region = 0;           // pixels
  std::vector<uint8_t> map;        // 1 where a pixel differs, over the compared rows
  std::vector<uint8_t> wide_cells; // 1 for solid cells of regions wider than allowed
  int rows = 0;
  int cells_x = 0, cells_y = 0;
  double share() const { return compared ? double(differing) / double(compared) : 0.0; }
  bool matches() const { return share() < max_share && widest_region <= max_region_width; }
};

// Compares engine row y + shift with reference row y over the columns and
// rows both pictures have.
shift_result compare_at(const picture& engine, const picture& reference, int shift) {
  shift_result r;
  r.shift = shift;
  const int width = std::min(engine.width, reference.width);
  const int rows = std::min(engine.height - shift, reference.height);
  if (rows <= 0 || width <= 0) return r;
  r.rows = rows;
  r.map.assign(static_cast<size_t>(width) * rows, 0);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      if (differs(engine.at(x, y + shift), reference.at(x, y))) {
        r.map[static_cast<size_t>(y) * width + x] = 1;
        ++r.differing;
      }
  // The rows the shift moves out are not compared; the pixels a picture of
  // the wrong size lacks count as differing, so it never matches by its
  // overlap alone.
  r.compared = static_cast<int64_t>(width) * rows;
  const int64_t missing = static_cast<int64_t>(reference.width) * reference.height -
                          static_cast<int64_t>(width) * std::min(engine.height, reference.height);
  r.differing += missing;
  r.compared += missing;
  if (r.share() >= max_share) return r;  // fails already; the regions do not matter

  // The 5x5 reduction: a cell is solid when every one of its pixels differs.
  r.cells_x = width / cell;
  r.cells_y = rows / cell;
  std::vector<uint8_t> solid(static_cast<size_t>(r.cells_x) * r.cells_y, 0);
  for (int cy = 0; cy < r.cells_y; ++cy)
    for (int cx = 0; cx < r.cells_x; ++cx) {
      bool all = true;
      for (int y = cy * cell; all && y < (cy + 1) * cell; ++y)
        for (int x = cx * cell; x < (cx + 1) * cell; ++x)
          if (!r.map[static_cast<size_t>(y) * width + x]) {
            all = false;
            break;
          }
      solid[static_cast<size_t>(cy) * r.cells_x + cx] = all;
    }
  // Regions of solid cells, 4-connected, walked with an explicit stack.
  r.wide_cells.assign(solid.size(), 0);
  std::vector<int> region, stack;
  std::vector<uint8_t> seen(solid.size(), 0);
  for (size_t start = 0; start < solid.size(); ++start) {
    if (!solid[start] || seen[start]) continue;
    region.clear();
    stack.assign(1, static_cast<int>(start));
    seen[start] = 1;
    int left = r.cells_x, right = -1;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      region.push_back(i);
      const int cx = i % r.cells_x, cy = i / r.cells_x;
      left = std::min(left, cx);
      right = std::max(right, cx);
      const int next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= r.cells_x || n[1] >= r.cells_y) continue;
        const int j = n[1] * r.cells_x + n[0];
        if (solid[j] && !seen[j]) {
          seen[j] = 1;
          stack.push_back(j);
        }
      }
    }
    const int region_width = (right - left + 1) * cell;
    r.widest_region = std::max(r.widest_region, region_width);
    if (region_width > max_region_width)
      for (int i : region) r.wide_cells[i] = 1;
  }
  return r;
}

bool write_diff(const char* path, const picture& reference, const shift_result& r) {
  picture out;
  out.width = reference.width;
  out.height = reference.height;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  const int width = r.rows ? static_cast<int>(r.map.size() / r.rows) : 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      uint8_t* p = out.rgb.data() + (static_cast<size_t>(y) * out.width + x) * 3;
      const uint8_t* ref = reference.at(x, y);
      const int grey = (ref[0] + ref[1] + ref[2]) / 3;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(192 + grey / 4);
      const bool inside = x < width && y < r.rows;
      if (!inside || r.map[static_cast<size_t>(y) * width + x]) p[0] = 255, p[1] = 0, p[2] = 0;
      if (inside && r.cells_x && x / cell < r.cells_x && y / cell < r.cells_y &&
          !r.wide_cells.empty() && r.wide_cells[static_cast<size_t>(y / cell) * r.cells_x + x / cell])
        p[0] = 0, p[1] = 0, p[2] = 255;
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(out.width);
  image.height = static_cast<png_uint_32>(out.height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path, 0, out.rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "css21-compare: cannot write %s: %s\n", path, image.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* diff_path = nullptr;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--diff") && i + 1 < argc) diff_path = argv[++i];
    else files.push_back(argv[i]);
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: css21-compare ENGINE.png REFERENCE.png [--diff OUT.png]\n");
    return 2;
  }
  picture engine, reference;
  if (!read_png(files[0], engine) || !read_png(files[1], reference)) return 2;

  // The first shift that matches wins; otherwise the one with the fewest
  // differing pixels is reported.
  shift_result best;
  bool have_best = false;
  for (int shift = 0; shift <= max_shift; ++shift) {
    shift_result r = compare_at(engine, reference, shift);
    if (r.matches()) {
      std::printf("match shift=%d share=%.3f\n", shift, 100.0 * r.share());
      if (diff_path && !write_diff(diff_path, reference, r)) return 2;
      return 0;
    }
    if (!have_best || r.differing < best.differing) {
      best = std::move(r);
      have_best = true;
    }
  }
  std::printf("differ shift=%d share=%.3f region=%d\n", best.shift, 100.0 * best.share(), best.widest_region);
  if (diff_path && !write_diff(diff_path, reference, best)) return 2;
  return 1;
}
