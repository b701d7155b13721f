/*
 * Checks bitmaps, the premultiplied arithmetic on their pixels and a small ring buffer. A bitmap
 * carries a generation number that its pixel-writing calls advance, with in-place mirroring as an
 * exception. Mirrored and filtered copies are cached, so repeated requests return the same object
 * until the cache is dropped or the entry is pushed out.
 */
#include "gool/bitmap.h"

#include <gtest/gtest.h>

#include "gool/image_filter.h"
#include "gool/pixel_ops.h"
#include "tool/ring.h"

#include <vector>

using namespace gool;

TEST(ring, drops_the_oldest_when_full) {
  tool::ring<int, 4> r;
  // Six pushes into four slots overwrite 1 and 2, so index 0 is the oldest survivor, 3.
  for (int i = 1; i <= 6; ++i) r.push(i);
  EXPECT_TRUE(r.is_full());
  ASSERT_EQ(r.count(), 4);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[3], 6);
  r.clear();
  EXPECT_EQ(r.count(), 0);
  r.push(9);
  EXPECT_EQ(r[0], 9);
}

TEST(argb_pixels, premultiply_and_demultiply) {
  EXPECT_EQ(premultiply(argb(255, 128, 0, 128)), argb(128, 64, 0, 128));
  // 64 x 255 / 128 would truncate to 127; the expected 128 fits a factor of 256.
  EXPECT_EQ(demultiply(argb(64, 32, 0, 128)), argb(128, 64, 0, 128));
  EXPECT_EQ(demultiply(argb(200, 200, 200, 100)), argb(255, 255, 255, 100));  // capped
  EXPECT_EQ(demultiply(argb(9, 9, 9, 0)).word(), 0u);
  EXPECT_EQ(premultiply(argb(1, 2, 3, 255)), argb(1, 2, 3, 255));
}

TEST(argb_pixels, blend_over_is_premultiplied_over) {
  // Half-transparent red (premultiplied 128) over opaque blue.
  EXPECT_EQ(blend_over(argb(0, 0, 255, 255), argb(128, 0, 0, 128)), argb(128, 0, 127, 255));
  // Over transparent the source is unchanged (no second multiplication by alpha).
  EXPECT_EQ(blend_over(argb(0, 0, 0, 0), argb(100, 50, 0, 128)), argb(100, 50, 0, 128));
  // An empty source must return the destination exactly, with no rounding loss.
  EXPECT_EQ(blend_over(argb(1, 2, 3, 4), argb(0, 0, 0, 0)), argb(1, 2, 3, 4));
}

TEST(bitmap, construction_and_list) {
  // A zero width gives an object that can be held and queried but is neither listed nor valid.
  tool::handle<bitmap> empty = new bitmap(0, 10, true);
  EXPECT_FALSE(empty->is_listed());
  EXPECT_FALSE(empty->is_valid());
  tool::handle<bitmap> a = new bitmap(3, 2, false);
  EXPECT_TRUE(a->is_listed());
  EXPECT_TRUE(a->is_valid());
  // Without alpha, fresh pixels start as opaque black instead of zero.
  EXPECT_EQ(a->pixels().pixels[0].word(), 0xFF000000u);
  // The last argument postpones the pixels. ensure_pixels then creates them zeroed, which counts
  // as the first generation.
  tool::handle<bitmap> lazy = new bitmap(3, 2, true, false);
  EXPECT_FALSE(lazy->is_valid());
  EXPECT_EQ(lazy->ensure_pixels().pixels[5].word(), 0u);
  EXPECT_EQ(lazy->generation(), 1);
  // A copy gets its own id and pixel storage, and its generation starts again at 0.
  tool::handle<bitmap> b = new bitmap(*a);
  EXPECT_GT(b->id(), a->id());
  EXPECT_EQ(b->generation(), 0);
  EXPECT_NE(b->pixels().pixels, a->pixels().pixels);
  EXPECT_TRUE(b->is_of_type(image::type_tag()));
  EXPECT_TRUE(b->is_of_type(bitmap::type_tag()));
}

TEST(bitmap, set_pixels_needs_the_exact_length) {
  tool::handle<bitmap> b = new bitmap(2, 2, true);
  argb three[3]{};
  // The length is checked before anything is written, so a refused call leaves the generation
  // alone.
  EXPECT_FALSE(b->set_pixels(tool::slice<argb>(three, 3)));
  EXPECT_EQ(b->generation(), 0);
  argb four[4] = {argb(1, 1, 1, 1), argb(2, 2, 2, 2), argb(3, 3, 3, 3), argb(4, 4, 4, 4)};
  EXPECT_TRUE(b->set_pixels(tool::slice<argb>(four, 4)));
  EXPECT_EQ(b->generation(), 1);
  EXPECT_EQ(b->row(1)[1], argb(4, 4, 4, 4));
  // A row past the bottom is null, so callers can test for it instead of reading beyond the
  // pixels.
  EXPECT_EQ(b->row(2), nullptr);
}

TEST(bitmap, single_color) {
  tool::handle<bitmap> b = new bitmap(4, 4, true);
  b->fill(argb(255, 0, 0, 255));
  argb c{};
  // The rectangle is clipped first; the area outside the bitmap does not count as another colour.
  EXPECT_TRUE(b->single_color(rect(-5, -5, 10, 10), c));
  EXPECT_EQ(c, argb(255, 0, 0, 255));
  c = argb(9, 9, 9, 9);
  EXPECT_TRUE(b->single_color(rect(10, 10, 20, 20), c));  // outside: colour 0
  EXPECT_EQ(c.word(), 0u);
  // Index 15 is the corner (3, 3). The full rectangle now holds two colours, while 0 to 3, with
  // its end excluded, misses the corner.
  b->ensure_pixels().pixels[15] = argb(0, 0, 0, 0);
  EXPECT_FALSE(b->single_color(rect(0, 0, 4, 4), c));
  EXPECT_TRUE(b->single_color(rect(0, 0, 3, 3), c));
}

TEST(bitmap, mirror_and_transpose) {
  tool::handle<bitmap> b = new bitmap(3, 2, true);
  argb* p = b->ensure_pixels().pixels;
  // Red holds the pixel index: row 0 is 0, 1, 2 and row 1 is 3, 4, 5.
  for (int i = 0; i < 6; ++i) p[i] = argb(uint8_t(i), 0, 0, 255);
  auto m = b->mirrored();
  EXPECT_EQ(m, b->mirrored());
  EXPECT_EQ(static_cast<bitmap*>(m.ptr())->row(0)[0].r, 2);
  auto t = b->transposed();
  auto* tb = static_cast<bitmap*>(t.ptr());
  EXPECT_EQ(tb->width(), 2);
  EXPECT_EQ(tb->height(), 3);
  EXPECT_EQ(tb->row(2)[1].r, 5);  // (2, 1) -> (1, 2)
  b->drop_caches();
  // m still holds the old copy, so its address cannot be reused and the comparison is meaningful.
  EXPECT_NE(m, b->mirrored());
  const int gen = b->generation();
  b->mirror_vertically();
  EXPECT_EQ(b->row(0)[0].r, 3);
  // Mirroring in place swaps the rows but keeps the generation, so code watching that number sees
  // no change.
  EXPECT_EQ(b->generation(), gen);
}

TEST(bitmap, copy_and_blend_regions_clamp) {
  tool::handle<bitmap> canvas = new bitmap(4, 4, true);
  tool::handle<bitmap> src = new bitmap(3, 3, true);
  src->fill(argb(0, 0, 255, 128));  // premultiplied (0, 0, 128, 128)
  // Source columns 1 and 2 land in columns 0 and 1, and the third source row falls below the
  // canvas.
  canvas->copy_region(point(-1, 2), *src, rect(0, 0, 3, 3));
  EXPECT_EQ(canvas->row(2)[0], argb(0, 0, 128, 128));
  EXPECT_EQ(canvas->row(2)[1], argb(0, 0, 128, 128));
  EXPECT_EQ(canvas->row(2)[2].word(), 0u);
  EXPECT_EQ(canvas->row(1)[0].word(), 0u);
  canvas->blend_region(point(0, 3), *src, rect(0, 0, 3, 3));
  // Row 3 already holds 128 from the copy; about half of it, 64, shows through the new 128, giving
  // 192.
  EXPECT_EQ(canvas->row(3)[0], argb(0, 0, 192, 192));
  canvas->fill_region(rect(1, 1, 100, 2), argb(1, 2, 3, 4));
  // Unlike fill above, fill_region stores the colour as given, without multiplying by alpha.
  EXPECT_EQ(canvas->row(1)[3], argb(1, 2, 3, 4));
  EXPECT_EQ(canvas->generation(), 3);
}

TEST(bitmap, data_url_and_encoded_bytes) {
  EXPECT_STREQ(image::mime_type(image_type::ico), "image/vnd.microsoft.icon");
  EXPECT_STREQ(image::mime_type(image_type::svg), "image/svg");
  EXPECT_EQ(image::mime_type(image_type(8)), nullptr);
  tool::handle<bitmap> b = new bitmap(2, 2, true);
  b->fill(argb(10, 20, 30, 255));
  tool::string url = b->to_data_url();
  // 22 is the length of the prefix; the encoded data after it is not compared.
  EXPECT_EQ(std::string(url.c_str(), 22), "data:image/png;base64,");
  EXPECT_EQ(b->type(), image_type::png);
  // JPEG bytes with type 0 are replaced by a PNG encoding.
  tool::handle<bitmap> j = new bitmap(1, 1, false);
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
  j->set_encoded_bytes(tool::array<uint8_t>(tool::slice<uint8_t>(jpeg, 4)));
  // A PNG signature has 'P' as its second byte, where the JPEG had 0xD8.
  EXPECT_EQ(j->encoded_bytes()[1], 'P');
  EXPECT_EQ(j->type(), image_type::png);
}

TEST(bitmap, filtered_copies_are_cached) {
  // The slots the cache never calls.
  struct test_filter : image_filter {
    tool::handle<image_filter> clone() const override { return nullptr; }
    uint32_t hash() const override { return 0; }
    void to_css(tool::string&) const override {}
  };
  struct invert : test_filter {
    int32_t kind() const override { return 1; }
    int32_t color_count() const override { return 0; }
    // Equality rests on kind alone, so two separate invert objects count as the same filter.
    bool equals(const image_filter& o) const override { return o.kind() == 1; }
    void apply(bitmap& b) const override {
      for (int64_t i = 0; i < b.pixels().length(); ++i) b.pixels().pixels[i].r ^= 0xFF;
    }
  };
  struct tagged : test_filter {
    int tag;
    explicit tagged(int t) : tag(t) {}
    int32_t kind() const override { return 2; }
    int32_t color_count() const override { return 0; }
    // The cast has no check of its own and relies on the caller having matched kind() first.
    bool equals(const image_filter& o) const override { return static_cast<const tagged&>(o).tag == tag; }
    void apply(bitmap&) const override {}
  };
  tool::handle<bitmap> b = new bitmap(1, 1, false);
  tool::handle<image_filter> f1 = new invert(), f2 = new invert();
  auto a = b->filtered(f1.ptr());
  EXPECT_EQ(a, b->filtered(f2.ptr()));  // an equal chain hits
  EXPECT_EQ(static_cast<bitmap*>(a.ptr())->row(0)[0].r, 255);
  // The filter runs on a copy; the source bitmap keeps its black pixel.
  EXPECT_EQ(b->row(0)[0].r, 0);
  tool::handle<image_filter> others[8];
  for (int i = 0; i < 8; ++i) {
    // Different tags make the filters unequal, so each one takes a cache entry of its own.
    others[i] = new tagged(i);
    b->filtered(others[i].ptr());
  }
  // a is still held, so a recomputed copy cannot appear at the same address.
  EXPECT_NE(a, b->filtered(f1.ptr()));  // the ninth chain evicted the first
}

TEST(argb_pixels, premultiply_pixels_matches_the_formula_for_every_pair) {
  // Every colour byte against every alpha, in runs that exercise the wide
  // path and its tail.
  std::vector<argb> px;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) px.push_back(argb(uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)));
  px.push_back(argb(7, 8, 9, 10));  // a tail of one
  // premultiply_pixels works in place, so px keeps the input for the comparison.
  std::vector<argb> out = px;
  premultiply_pixels(out.data(), int64_t(out.size()));
  for (size_t i = 0; i < px.size(); ++i) {
    const argb& s = px[i];
    ASSERT_EQ(out[i], argb(uint8_t(s.r * s.a / 255), uint8_t(s.g * s.a / 255), uint8_t(s.b * s.a / 255), s.a)) << i;
  }
}
