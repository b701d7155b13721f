/*
 * Builds small JPEG files in memory and checks which orientation exif_orientation finds in them
 * and whether it got as far as the start of the scan. The tables come from exif_payload as entries
 * of tag, type, count and value, and some tests then patch single bytes to make them malformed.
 * The last test applies each orientation to a bitmap and follows one pixel.
 */
#include "gool/exif.h"

#include <gtest/gtest.h>

#include "gool/bitmap.h"
#include "tests/gool/image_fixtures.h"

using namespace gool;
using gool_test::bytes;
using gool_test::exif_entry;

namespace {

// Puts the markers in file order: start of image, APP0, optional APP1, optional start of scan. An
// empty app1 leaves the segment out, and scan = false gives a file that ends early.
bytes jpeg_with(const bytes& app1, bool scan = true) {
  bytes b = {0xFF, 0xD8};
  gool_test::jpeg_segment(b, 0xE0, {'J', 'F', 'I', 'F', 0});
  if (!app1.empty()) gool_test::jpeg_segment(b, 0xE1, app1);
  if (scan) gool_test::jpeg_segment(b, 0xDA, {1, 2, 3});
  return b;
}

exif_scan scan(const bytes& b) { return exif_orientation(b.data(), b.size()); }

}  // namespace

TEST(exif_orientation, cases) {
  struct exif_case {
    const char* name;
    bytes file;
    bool reached;
    int orientation;
  };
  // Tag 274 is the orientation and 34665 links to the Exif sub-IFD; types 3 and 4 are 16-bit and
  // 32-bit integers. Values outside 1 to 8 count as 0, and IFD0 wins over the sub-IFD.
  const exif_case cases[] = {
      {"no APP1", jpeg_with({}), true, 0},
      {"little endian", jpeg_with(gool_test::exif_payload(true, {{274, 3, 1, 6}})), true, 6},
      {"big endian", jpeg_with(gool_test::exif_payload(false, {{274, 3, 1, 3}})), true, 3},
      {"value 9 is none", jpeg_with(gool_test::exif_payload(true, {{274, 3, 1, 9}})), true, 0},
      {"long type", jpeg_with(gool_test::exif_payload(false, {{274, 4, 1, 8}})), true, 8},
      {"sub-IFD does not override", jpeg_with(gool_test::exif_payload(true, {{274, 3, 1, 2}, {34665, 4, 1, 0}}, {{274, 3, 1, 5}})), true, 2},
      {"found in sub-IFD", jpeg_with(gool_test::exif_payload(true, {{34665, 4, 1, 0}}, {{274, 3, 1, 7}})), true, 7},
      {"ends before the scan", jpeg_with(gool_test::exif_payload(true, {{274, 3, 1, 6}}), false), false, 6},
      {"not a JPEG", bytes{0x89, 'P', 'N', 'G'}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exif_scan r = scan(c.file);
    EXPECT_EQ(r.reached_scan, c.reached);
    EXPECT_EQ(r.orientation, c.orientation);
  }
  // Any other byte-order mark reads as big-endian.
  bytes odd = gool_test::exif_payload(false, {{274, 3, 1, 4}});
  // The byte-order mark follows the six bytes of "Exif" and two zeros.
  odd[6] = 'X';
  odd[7] = 'Y';
  EXPECT_EQ(scan(jpeg_with(odd)).orientation, 4);
}

TEST(exif_orientation, hostile_tables_are_bounded) {
  // An entry count far beyond the segment, a value offset that would wrap,
  // and a sub-IFD that points at itself.
  bytes p = gool_test::exif_payload(true, {{274, 3, 1, 6}});
  p[14] = 0xFF;
  p[15] = 0xFF;  // IFD0 claims 65535 entries
  EXPECT_EQ(scan(jpeg_with(p)).orientation, 6);
  // 0x4000 values of 4 bytes take 0x10000 bytes; added to 0xFFFFFFF0 in 32 bits, that wraps to
  // 0xFFF0.
  bytes wrap = gool_test::exif_payload(true, {{274, 4, 0x4000, 0xFFFFFFF0u}});
  EXPECT_EQ(scan(jpeg_with(wrap)).orientation, 0);
  std::vector<exif_entry> loop;
  for (int i = 0; i < 3; ++i) loop.push_back({34665, 4, 1, 0});
  bytes cyclic = gool_test::exif_payload(true, loop);
  // Point every sub-IFD link back at IFD0 (offset 8).
  for (int i = 0; i < 3; ++i) {
    // Exif header 6, TIFF header 8, entry count 2, then 12 bytes per entry with the value at byte
    // 8: the first link is at 24.
    size_t at = 6 + 8 + 2 + size_t(i) * 12 + 8;
    cyclic[at] = 8, cyclic[at + 1] = 0, cyclic[at + 2] = 0, cyclic[at + 3] = 0;
  }
  EXPECT_EQ(scan(jpeg_with(cyclic)).orientation, 0);
  // Truncations never read past the data.
  bytes full = jpeg_with(gool_test::exif_payload(true, {{274, 3, 1, 6}}));
  for (size_t n = 0; n < full.size(); ++n) (void)exif_orientation(full.data(), n);
}

TEST(exif_orientation, transforms) {
  // A 3 x 2 bitmap with distinct pixels; check where pixel (0, 0) lands.
  struct turn { int orientation; int w, h; int x, y; };
  // Orientations 5 to 8 swap width and height. For 6, a clockwise quarter turn, the top left pixel
  // lands at the top right, (1, 0) of the 2 x 3 result.
  const turn turns[] = {{1, 3, 2, 0, 0}, {2, 3, 2, 2, 0}, {3, 3, 2, 2, 1}, {4, 3, 2, 0, 1},
                        {5, 2, 3, 0, 0}, {6, 2, 3, 1, 0}, {7, 2, 3, 1, 2}, {8, 2, 3, 0, 2}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.orientation);
    tool::handle<bitmap> b = new bitmap(3, 2, false);
    pixel_view v = b->ensure_pixels();
    for (int i = 0; i < 6; ++i) v.pixels[i] = argb(uint8_t(i + 1), 0, 0);
    apply_orientation(*b, t.orientation);
    ASSERT_EQ(b->width(), t.w);
    EXPECT_EQ(b->row(t.y)[t.x].r, 1);
  }
}
