// The BMP decoder's compressed forms: run-length coded indices and whole
// PNG or JPEG files carried as the pixels.

#include "platform/system_imaging.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Palette entry i is an opaque red of level 16 * i + 15, so decoded pixels map back to their index.
uint32_t palette_colour(uint32_t i) { return 0xFF000000u | (16 * i + 15) << 16; }

// A BMP with a 40-byte info header, `palette_count` palette entries and `pixels` as its data.
bytes bmp(int32_t width, int32_t height, uint32_t bit_count, uint32_t compression, uint32_t palette_count,
          const bytes& pixels) {
  const uint32_t bits_at = 14 + 40 + 4 * palette_count;
  bytes b = {'B', 'M'};
  put32(b, bits_at + uint32_t(pixels.size()));
  put32(b, 0);
  put32(b, bits_at);
  put32(b, 40);
  put32(b, uint32_t(width));
  put32(b, uint32_t(height));
  put16(b, 1);
  put16(b, bit_count);
  put32(b, compression);
  put32(b, uint32_t(pixels.size()));
  put32(b, 0);
  put32(b, 0);
  put32(b, palette_count);
  put32(b, 0);
  for (uint32_t i = 0; i < palette_count; ++i) {
    const uint32_t c = palette_colour(i);
    b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// The decoded picture top row first, one character a pixel: the palette index
// in hex, '.' for a transparent pixel, '?' for anything else.
std::string picture(const platform::decoded_image& img) {
  std::string s;
  for (int32_t y = 0; y < img.height; ++y) {
    if (y) s += '/';
    for (int32_t x = 0; x < img.width; ++x) {
      const uint32_t p = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
      char c = p == 0 ? '.' : '?';
      for (uint32_t i = 0; i < 16; ++i)
        if (p == palette_colour(i)) c = "0123456789abcdef"[i];
      s += c;
    }
  }
  return s;
}

struct rle_case {
  const char* name;
  int32_t width, height;
  uint32_t bit_count, compression, palette_count;
  bytes stream;
  bool ok;
  const char* expected;  // rows top to bottom, separated by '/'
};

const rle_case rle_cases[] = {
    // Encoded and absolute runs (odd length: padded), end of line, delta, end of bitmap with data after it.
    {"rle8 with every escape", 5, 3, 8, 1, 16,
     {2, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 1, 5, 0, 3, 6, 7, 8, 0, 0, 1, 3, 9},
     true, ".5678/...../11234"},
    {"rle8 top-down", 2, -2, 8, 1, 16, {2, 1, 0, 0, 2, 2, 0, 1}, true, "11/22"},
    // Encoded runs alternate nibbles; an absolute run of 5 nibbles fills 3 bytes and a pad byte.
    {"rle4 with every escape", 6, 2, 4, 2, 16,
     {5, 0x12, 0, 0, 0, 2, 1, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1}, true, ".34567/12121."},
    {"rle4 absolute run of 4 nibbles is not padded", 4, 1, 4, 2, 16, {0, 4, 0x12, 0x34, 0, 1}, true, "1234"},
    // Hostile streams: everything past the row or the image is dropped.
    {"encoded run past the row", 2, 2, 8, 1, 16, {5, 1, 0, 0, 1, 2}, true, "2./11"},
    {"rle4 run past the row", 3, 1, 4, 2, 16, {7, 0x12}, true, "121"},
    {"absolute run past the row", 2, 1, 8, 1, 16, {0, 4, 1, 2, 3, 4}, true, "12"},
    {"delta past the image", 3, 1, 8, 1, 16, {0, 2, 200, 200, 3, 1}, true, "..."},
    {"delta to the right of the row", 3, 1, 8, 1, 16, {0, 2, 250, 0, 255, 1, 0, 255, 1, 2}, true, "..."},
    {"lines past the image end", 2, 1, 8, 1, 16, {0, 0, 0, 0, 2, 1}, true, ".."},
    {"absolute run cut short", 4, 1, 8, 1, 16, {1, 1, 0, 9, 1, 2}, true, "1..."},
    {"pad byte missing at the end", 4, 1, 8, 1, 16, {0, 3, 1, 2, 3}, true, "123."},
    {"stream cut inside a pair", 4, 1, 8, 1, 16, {1, 1, 2}, true, "1..."},
    {"delta cut short", 3, 1, 8, 1, 16, {1, 1, 0, 2, 1}, true, "1.."},
    {"empty stream", 2, 1, 8, 1, 16, {}, true, ".."},
    {"index beyond the palette", 2, 1, 8, 1, 2, {1, 1, 1, 200}, true, "1."},
    {"rle8 needs 8-bit indices", 2, 1, 4, 1, 16, {2, 1}, false, ""},
    {"rle4 needs 4-bit indices", 2, 1, 8, 2, 16, {2, 1}, false, ""},
};

TEST(system_imaging, run_length_bmp) {
  for (const auto& c : rle_cases) {
    SCOPED_TRACE(c.name);
    const bytes file = bmp(c.width, c.height, c.bit_count, c.compression, c.palette_count, c.stream);
    platform::decoded_image img;
    ASSERT_EQ(platform::decode_system_image(file.data(), file.size(), 1 << 20, img), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(picture(img), c.expected);
  }
}

TEST(system_imaging, run_length_stream_limited_to_the_image_size_field) {
  // The header's image size covers the first pair only: the second run is not part of the pixels.
  bytes file = bmp(2, 1, 8, 1, 16, {1, 1, 1, 2});
  file[14 + 20] = 2;
  platform::decoded_image img;
  ASSERT_TRUE(platform::decode_system_image(file.data(), file.size(), 1 << 20, img));
  EXPECT_EQ(picture(img), "1.");
}

bytes png_file(uint32_t width, uint32_t height, const std::vector<uint32_t>& bgra) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), 0, nullptr));
  bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// An 8 x 8 JPEG of one colour.
bytes jpeg_file(uint8_t red, uint8_t green, uint8_t blue) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  uint8_t row[8 * 3];
  for (int x = 0; x < 8; ++x) row[x * 3] = red, row[x * 3 + 1] = green, row[x * 3 + 2] = blue;
  while (cinfo.next_scanline < 8) {
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

TEST(system_imaging, embedded_png_and_jpeg) {
  {
    const bytes file = bmp(8, 8, 0, 4, 0, jpeg_file(0x20, 0x80, 0xC0));
    platform::decoded_image img;
    ASSERT_TRUE(platform::decode_system_image(file.data(), file.size(), 1 << 20, img));
    ASSERT_EQ(img.width, 8);
    ASSERT_EQ(img.height, 8);
    const uint32_t p = img.pixels[9];
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(int(p >> 16 & 0xFF), 0x20, 3);
    EXPECT_NEAR(int(p >> 8 & 0xFF), 0x80, 3);
    EXPECT_NEAR(int(p & 0xFF), 0xC0, 3);
  }

  // A 2 x 1 PNG: opaque blue, then half-transparent white (premultiplied on the way out).
  const bytes png = png_file(2, 1, {0xFF0000FFu, 0x80FFFFFFu});
  platform::decoded_image img;
  const bytes file = bmp(2, 1, 0, 5, 0, png);
  ASSERT_TRUE(platform::decode_system_image(file.data(), file.size(), 1 << 20, img));
  ASSERT_EQ(img.width, 2);
  ASSERT_EQ(img.height, 1);
  EXPECT_EQ(img.pixels[0], 0xFF0000FFu);
  EXPECT_EQ(img.pixels[1], 0x80808080u);

  // The embedded picture's own size limit applies.
  EXPECT_FALSE(platform::decode_system_image(file.data(), file.size(), 1, img));
  EXPECT_TRUE(img.pixels.empty());

  // Damaged payloads: refused, whatever the header claims.
  bytes cut(png.begin(), png.begin() + 20);
  for (const bytes& payload : {cut, bytes{}, bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}}) {
    for (uint32_t compression : {4u, 5u}) {
      const bytes damaged = bmp(2, 1, 0, compression, 0, payload);
      EXPECT_FALSE(platform::decode_system_image(damaged.data(), damaged.size(), 1 << 20, img));
      EXPECT_TRUE(img.pixels.empty());
    }
  }
}

}  // namespace

TEST(system_imaging, pixels_go_into_lent_memory) {
  struct lender {
    std::vector<uint32_t> memory;
    int32_t width = 0, height = 0;
    bool refuse = false;
    static uint32_t* lend(void* context, int32_t w, int32_t h) {
      auto* self = static_cast<lender*>(context);
      self->width = w;
      self->height = h;
      if (self->refuse) return nullptr;
      self->memory.assign(size_t(w) * size_t(h), 0xDEADBEEFu);
      return self->memory.data();
    }
  };
  const bytes files[] = {jpeg_file(0x20, 0x80, 0xC0), bmp(8, 8, 0, 5, 0, png_file(2, 1, {0xFF0000FFu, 0x80FFFFFFu})),
                         bmp(2, 1, 8, 1, 16, {1, 1, 1, 2})};
  for (const bytes& file : files) {
    lender target;
    platform::decoded_image img;
    img.lender = &lender::lend;
    img.lender_context = &target;
    ASSERT_TRUE(platform::decode_system_image(file.data(), file.size(), 1 << 20, img));
    // Written once, in place: nothing of its own, every lent pixel written.
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_EQ(img.data, target.memory.data());
    EXPECT_EQ(target.width, img.width);
    EXPECT_EQ(target.height, img.height);
    for (uint32_t p : target.memory) EXPECT_NE(p, 0xDEADBEEFu);
    // A lender that refuses the memory refuses the picture.
    target.refuse = true;
    EXPECT_FALSE(platform::decode_system_image(file.data(), file.size(), 1 << 20, img));
    EXPECT_EQ(img.data, nullptr);
  }
}
