/*
 * Feeds encoded pictures to image::decode and image::create and checks the type, size, pixels,
 * delays and refusals that result. The input is a gradient() bitmap run through image::encode, a
 * file from the gool_test builders, or bytes laid out by hand or with libjpeg. Damaged input is
 * mostly a good file cut short or patched, and the expected answer is an empty handle. The limits
 * test and the SVG test replace process-wide settings and have to put the old ones back before
 * they end.
 */
#include "gool/image_reader.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "gool/exif.h"
#include "gool/image_writer.h"
#include "tests/gool/image_fixtures.h"
#include "tool/format.h"

using namespace gool;
using gool_test::bytes;

namespace {

// The slice only refers to the vector's memory, so b must outlive the call; a temporary passed as
// the argument does.
tool::handle<image> decode(const bytes& b, const char* url = "") {
  return image::decode(tool::slice<uint8_t>(b.data(), int32_t(b.size())), url);
}

bytes to_bytes(const tool::array<uint8_t>& a) { return bytes(a.begin(), a.end()); }

// Red rises from left to right and green from top to bottom, so a flipped or turned result can be
// told from a right one. With alpha, the width must stay within 256 or 255 - x would wrap round.
// Colours are stored premultiplied, as bitmaps expect.
tool::handle<bitmap> gradient(int w, int h, bool alpha) {
  tool::handle<bitmap> b = new bitmap(w, h, alpha);
  pixel_view v = b->ensure_pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v.row(y)[x] = argb(uint8_t(x * 255 / w), uint8_t(y * 255 / h), 77, alpha ? uint8_t(255 - x) : 255).premultiplied();
  return b;
}

// Builds a raw block: four signature bytes, big-endian width and height, then pixels of colour 200
// and alpha 128. The number of pixel bytes is given apart from the size, so a file can promise
// more than it holds.
bytes bgra_file(uint32_t w, uint32_t h, size_t pixel_bytes) {
  bytes b = {'B', 'G', 'R', 'A'};
  gool_test::put32be(b, w);
  gool_test::put32be(b, h);
  for (size_t i = 0; i < pixel_bytes; ++i) b.push_back(uint8_t(i % 4 == 3 ? 128 : 200));
  return b;
}

// The cast is unchecked, so the caller must know that the image is a bitmap and not an animation.
bitmap* as_bitmap(const tool::handle<image>& i) { return static_cast<bitmap*>(i.ptr()); }

}  // namespace

TEST(image_decode, short_data_and_raw_blocks) {
  EXPECT_FALSE(decode({'B', 'G', 'R', 'A'}));
  // 2 x 3 pixels of four bytes take exactly the 24 bytes supplied.
  auto raw = decode(bgra_file(2, 3, 24));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->type(), image_type::bmp);
  EXPECT_EQ(raw->pixel_size(), size(2, 3));
  // 200 x 128 / 255 is about 100.
  EXPECT_EQ(as_bitmap(raw)->row(0)[0], argb(100, 100, 100, 128));  // premultiplied after loading
  EXPECT_FALSE(decode(bgra_file(2, 3, 23)));  // one byte short
  // A 12-byte file whose sizes multiply past 32 bits.
  EXPECT_FALSE(decode(bgra_file(0x40000000, 4, 0)));
  // 65536 x 65536 is 2^32, as is 0x40000000 x 4 above. Cut to 32 bits the product would be 0 and
  // would agree with the empty pixel data.
  EXPECT_FALSE(decode(bgra_file(0x10000, 0x10000, 0)));
}

TEST(image_decode, png_round_trip_keeps_straight_colours) {
  tool::handle<bitmap> src = gradient(37, 21, true);
  tool::array<uint8_t> png;
  ASSERT_GT(image::encode(src.ptr(), png, image_type::png, 0), 0);
  auto img = decode(to_bytes(png), "x.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->type(), image_type::png);
  ASSERT_EQ(img->pixel_size(), size(37, 21));
  // Premultiplied -> straight -> premultiplied is stable up to rounding.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) {
      argb a = src->row(y)[x], b = as_bitmap(img)->row(y)[x];
      // Premultiplying leaves alpha alone, so it must match exactly; only the colours may be off
      // by rounding.
      ASSERT_EQ(a.a, b.a);
      ASSERT_NEAR(a.r, b.r, 1);
      ASSERT_NEAR(a.g, b.g, 1);
    }
  // Every truncation fails cleanly (the chain may still try later readers).
  bytes full = to_bytes(png);
  // Lengths start just past the 8-byte PNG signature, and the step of 7 places the cuts at varying
  // points inside the chunks.
  for (size_t n = 9; n < full.size(); n += 7) EXPECT_FALSE(decode(bytes(full.begin(), full.begin() + long(n))));
}

TEST(image_decode, opaque_png_and_data_url) {
  tool::handle<bitmap> src = gradient(5, 4, false);
  tool::array<uint8_t> png;
  ASSERT_GT(image::encode(src.ptr(), png, image_type::png, 0), 0);
  auto img = image::create(png, "y.png");
  ASSERT_TRUE(img);
  // Opaque pixels need no premultiplying, so here the colours must match exactly.
  EXPECT_EQ(as_bitmap(img)->row(3)[4], src->row(3)[4]);
  tool::string url = img->to_data_url();
  EXPECT_EQ(std::string(url.c_str(), 22), "data:image/png;base64,");
}

TEST(image_decode, apng_frames_delays_and_disposal) {
  using gool_test::apng_frame_spec;
  std::vector<apng_frame_spec> frames = {
      {4, 4, 0, 0, 0, 10, 1, 0, std::vector<uint32_t>(16, 0xFF0000FF)},   // delay 0/10: 1 ms; dispose background
      {2, 2, 1, 1, 1, 0, 2, 1, std::vector<uint32_t>(4, 0x00FF0080)},     // 1/0: 10 ms; dispose previous; blend over
      {2, 2, 2, 2, 3, 100, 0, 0, std::vector<uint32_t>(4, 0x0000FFFF)},   // 3/100: 30 ms
  };
  auto img = decode(gool_test::build_apng(4, 4, 2, frames), "a.png");
  ASSERT_TRUE(img);
  ASSERT_FALSE(img->is_bitmap());
  auto* a = static_cast<animated_image*>(img.ptr());
  ASSERT_EQ(a->frame_count(), 3);
  EXPECT_EQ(a->loop_count(), 2);
  // 0/10 of a second comes to 0 and is raised to 1 ms. A zero denominator counts as 100, so 1/0
  // means 1/100 s, or 10 ms.
  EXPECT_EQ(a->frame_info(0).delay, 1);
  EXPECT_EQ(a->frame_info(1).delay, 10);
  EXPECT_EQ(a->frame_info(2).delay, 30);
  EXPECT_EQ(a->frame_info(0).disposal, 0);
  // Each frame holds what must be done with the one before it, numbered as in GIF. Frame 0's APNG
  // value 1 (background) appears as 2 on frame 1, and frame 1's value 2 (previous) as 3 on frame
  // 2.
  EXPECT_EQ(a->frame_info(1).disposal, 2);
  EXPECT_EQ(a->frame_info(2).disposal, 3);
  // replace is the opposite of the blend field: blending over gives 0, overwriting gives 1.
  EXPECT_EQ(a->frame_info(1).replace, 0);
  EXPECT_EQ(a->frame_info(2).replace, 1);
  a->step(1);
  a->step(1);
  // The handle refers to the animation's working canvas: after the next step the checks below read
  // changed pixels through this same c.
  tool::handle<bitmap> c = a->frame_at(1);
  // Frame 0's area was cleared, then half-transparent green blended over it.
  EXPECT_EQ(c->row(0)[0].word(), 0u);
  // Green 255 at alpha 128 is stored as 128. Had the red of frame 0 not been cleared, some of it
  // would show through.
  EXPECT_EQ(c->row(1)[1], argb(0, 128, 0, 128));
  a->step(1);
  // Pixel (1, 1) lies in frame 1's area but outside frame 2's, so it shows the restored canvas;
  // (2, 2) lies in both and shows frame 2's blue.
  EXPECT_EQ(c->row(1)[1].word(), 0u);  // restored to before frame 1
  EXPECT_EQ(c->row(2)[2], argb(0, 0, 255, 255));

  // Truncated animations fail as a whole.
  bytes full = gool_test::build_apng(4, 4, 0, frames);
  // The results are discarded: the loop only requires that decode comes back from every cut.
  for (size_t n = 9; n < full.size(); n += 5) (void)decode(bytes(full.begin(), full.begin() + long(n)));
}

TEST(image_decode, webp_still_and_quality) {
  tool::handle<bitmap> src = gradient(16, 8, true);
  tool::array<uint8_t> lossless, lossy_high, lossy_clamped;
  // For WebP quality 0 selects lossless coding, which the marker check at the end confirms and
  // which lets alpha be compared exactly.
  ASSERT_GT(image::encode(src.ptr(), lossless, image_type::webp, 0), 0);
  ASSERT_GT(image::encode(src.ptr(), lossy_high, image_type::webp, 100), 0);
  ASSERT_GT(image::encode(src.ptr(), lossy_clamped, image_type::webp, 150), 0);
  EXPECT_EQ(to_bytes(lossy_high), to_bytes(lossy_clamped));  // 150 encodes as 100
  auto img = decode(to_bytes(lossless), "w.webp");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->type(), image_type::webp);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(as_bitmap(img)->row(3)[x].a, src->row(3)[x].a);
  // "VP8L" lossless marker in the RIFF header.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lossless.begin()) + 12, 4), "VP8L");
}

TEST(image_decode, jpeg_through_the_system_reader_with_orientation) {
  tool::handle<bitmap> src = gradient(40, 30, false);
  tool::array<uint8_t> jpeg;
  ASSERT_GT(image::encode(src.ptr(), jpeg, image_type::jpeg, 90), 0);
  auto plain = decode(to_bytes(jpeg), "p.jpg");
  ASSERT_TRUE(plain);
  // Pictures decoded by the system reader carry no format of their own, unlike the PNG and WebP
  // results above.
  EXPECT_EQ(plain->type(), image_type::none);
  EXPECT_EQ(plain->pixel_size(), size(40, 30));
  // Orientation 6: turned 90 degrees clockwise, 30 wide and 40 high.
  bytes rotated = gool_test::with_app1(to_bytes(jpeg), gool_test::exif_payload(true, {{274, 3, 1, 6}}));
  auto turned = decode(rotated, "r.jpg");
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->pixel_size(), size(30, 40));
  // The top-left pixel of the turned image is the source's bottom-left.
  argb tl = as_bitmap(turned)->row(0)[0], bl = as_bitmap(plain)->row(29)[0];
  // Green is 0 in the source's top row and 29 x 255 / 30 = 246 in its bottom row, so a wrong turn
  // would miss by far more than the 12 allowed for JPEG loss.
  EXPECT_NEAR(tl.g, bl.g, 12);
  // to_data_url re-encodes the system-decoded image as PNG.
  tool::handle<image> created = image::create(tool::array<uint8_t>(tool::slice<uint8_t>(rotated.data(), int32_t(rotated.size()))), "r.jpg");
  EXPECT_EQ(std::string(created->to_data_url().c_str(), 15), "data:image/png;");
}

TEST(image_decode, bmp_and_icons_through_the_system_reader) {
  // A 2 x 2 24-bit bottom-up BMP.
  bytes bmp = {'B', 'M'};
  auto p32 = [](bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
  // File size: a 14-byte file header, a 40-byte info header and two rows of 8 bytes. Pixels
  // therefore start at 14 + 40 = 54.
  p32(bmp, 14 + 40 + 16);
  p32(bmp, 0);
  p32(bmp, 54);
  p32(bmp, 40);
  p32(bmp, 2);
  // A positive height means that the bottom row is stored first.
  p32(bmp, 2);
  gool_test::put16le(bmp, 1);
  gool_test::put16le(bmp, 24);
  for (int i = 0; i < 6; ++i) p32(bmp, 0);
  // Each pixel is written blue, green, red. Two pixels take 6 bytes and rows are padded to a
  // multiple of 4, hence 8.
  bmp.insert(bmp.end(), {0, 0, 255, 0, 255, 0, 0, 0});      // bottom row: red, green (+ padding)
  bmp.insert(bmp.end(), {255, 0, 0, 255, 255, 255, 0, 0});  // top row: blue, white
  auto img = decode(bmp, "x.bmp");
  ASSERT_TRUE(img);
  // Row 0 of the bitmap is the top one, which the file stores last, so it starts with blue.
  EXPECT_EQ(as_bitmap(img)->row(0)[0], argb(0, 0, 255));
  EXPECT_EQ(as_bitmap(img)->row(1)[1], argb(0, 255, 0));
  // Removes the two padding bytes and also one byte of the white pixel.
  EXPECT_FALSE(decode(bytes(bmp.begin(), bmp.end() - 3)));
  // 24001 pixels wide is beyond the system reader (the header is checked
  // before any pixel is read).
  bytes wide = bmp;
  // The width field starts at byte 14 + 4 = 18. Its upper two bytes are already zero, so patching
  // the lower two is enough.
  wide[18] = uint8_t(24001 & 0xFF);
  wide[19] = uint8_t(24001 >> 8);
  EXPECT_FALSE(decode(wide));

  // A cursor holding a PNG entry, hotspot (1, 1).
  tool::handle<bitmap> src = gradient(3, 3, true);
  tool::array<uint8_t> png;
  ASSERT_GT(image::encode(src.ptr(), png, image_type::png, 0), 0);
  // Six bytes of directory header, where type 2 means a cursor and 1 is the entry count, then one
  // 16-byte entry. Its size and offset follow below; the picture starts at 6 + 16 = 22.
  bytes cur = {0, 0, 2, 0, 1, 0, 3, 3, 0, 0, 1, 0, 1, 0};
  p32(cur, uint32_t(png.length()));
  p32(cur, 22);
  cur.insert(cur.end(), png.begin(), png.end());
  // Starts with PNG bytes at 22 but with a cursor header: the PNG reader does not take it.
  auto icon = decode(cur, "x.cur");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->pixel_size(), size(3, 3));
}

TEST(image_decode, data_url_of_a_non_bitmap_without_bytes_is_empty) {
  tool::handle<animated_image> a = new animated_image(2, 2);
  // This animation was made in memory, so there are no file bytes to quote and no single bitmap to
  // encode.
  EXPECT_EQ(a->to_data_url().length(), 0);
  EXPECT_EQ(a->mirrored(), tool::handle<image>(a.ptr()));
}

TEST(image_decode, size_caps_are_settable) {
  tool::handle<bitmap> src = gradient(50, 10, false);
  tool::array<uint8_t> png;
  ASSERT_GT(image::encode(src.ptr(), png, image_type::png, 0), 0);
  // The limits hold for the whole process and must be restored for later tests. Only EXPECT is
  // used while they are changed, since a failed ASSERT would leave the function before the
  // restoring call.
  image_limits saved = image_limits::current();
  image_limits small;
  // The picture is 50 pixels wide, so a side limit of 40 refuses it although its height of 10
  // would pass.
  small.max_side = 40;
  image_limits::set(small);
  EXPECT_FALSE(decode(to_bytes(png)));
  image_limits::set(saved);
  EXPECT_TRUE(decode(to_bytes(png)));

  // Frames of one animation count together.
  gool_test::gif_file g;
  g.width = g.height = 10;
  for (int i = 0; i < 3; ++i) {
    gool_test::gif_frame f;
    f.width = f.height = 10;
    f.indices.assign(100, 1);
    g.frames.push_back(f);
  }
  bytes gif = g.build();
  image_limits total = saved;
  // Each frame has 10 x 10 = 100 pixels and would pass alone, but the three add up to 300. A limit
  // of exactly 300 is still accepted below.
  total.max_animation_pixels = 250;
  image_limits::set(total);
  EXPECT_FALSE(decode(gif));
  total.max_animation_pixels = 300;
  image_limits::set(total);
  EXPECT_TRUE(decode(gif));
  image_limits::set(saved);
}

TEST(image_decode, svg_is_recognised) {
  const bytes svg = {'<', 's', 'v', 'g', ' ', '/', '>'};
  EXPECT_TRUE(svg_reader::recognises(svg.data(), svg.size(), ""));
  // Puts the tag behind 600 blanks, beyond the 256 bytes that are searched, so only the URL can
  // decide.
  bytes late(600, ' ');
  late.insert(late.end(), svg.begin(), svg.end());
  EXPECT_FALSE(svg_reader::recognises(late.data(), late.size(), "a.png"));
  // The extension is compared without regard to case.
  EXPECT_TRUE(svg_reader::recognises(late.data(), late.size(), "a.SVG"));
  EXPECT_FALSE(decode(svg));  // no SVG document factory in this library

  // The URL's extension decides, not its last four characters; the warning
  // quotes at most the data there is.
  static std::string warnings;
  warnings.clear();
  tool::debug_output_handler saved = tool::set_debug_output(
      {[](void*, int, int, const char16_t* text, int32_t n) {
         for (int32_t i = 0; i < n; ++i) warnings += char(text[i]);
       },
       nullptr});
  // The query after the question mark is dropped before the extension is read: a.svg?v=2 counts as
  // SVG, a.png?x=.svg does not.
  EXPECT_TRUE(svg_reader::recognises(late.data(), late.size(), "http://x/a.svg?v=2"));
  EXPECT_NE(warnings.find("does not contain '<svg ' in first 256 bytes"), std::string::npos);
  EXPECT_NE(warnings.find("preambula(256):"), std::string::npos);
  EXPECT_FALSE(svg_reader::recognises(late.data(), late.size(), "http://x/a.png?x=.svg"));
  warnings.clear();
  const bytes short_data = {'a', 'b'};
  // The extension alone is not enough here: two bytes are refused even under a .svg name.
  EXPECT_FALSE(svg_reader::recognises(short_data.data(), short_data.size(), "s.svg"));
  EXPECT_NE(warnings.find("preambula(256):ab\n"), std::string::npos);
  tool::set_debug_output(saved);
}

TEST(image_writer, jpeg_rows_and_failures) {
  // Covers the three alpha cases: opaque, fully transparent and half transparent.
  const argb row[3] = {argb(10, 20, 30, 255), argb(9, 9, 9, 0), argb(50, 25, 0, 128)};
  uint8_t out[9];
  jpg_writer::write_row_rgb(row, 3, out);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 0);
  // JPEG has no alpha, so the row is written in straight colours: 50 x 255 / 128 is about 100, and
  // 25 becomes 50. The pixel with alpha 0 is written as black.
  EXPECT_EQ(out[6], 100);
  EXPECT_EQ(out[7], 50);
  tool::handle<bitmap> empty = new bitmap(0, 0, true);
  tool::array<uint8_t> o;
  EXPECT_EQ(image::encode(empty.ptr(), o, image_type::jpeg, 50), 0);
  EXPECT_EQ(image::encode(empty.ptr(), o, image_type::png, 50), 0);
  EXPECT_EQ(image::encode(gradient(2, 2, false).ptr(), o, image_type::gif, 50), 0);
  // None of the three refused encodings may leave bytes in the output.
  EXPECT_TRUE(o.is_empty());
}

TEST(image_decode, cmyk_jpeg_in_the_inverted_adobe_form) {
  // An 8 x 8 CMYK JPEG whose stored bytes are (255, 0, 0, 255): red.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  // libjpeg needs its error manager in place before the compressor is created.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  // Starting from a null pointer makes jpeg_mem_dest allocate the buffer itself, which the caller
  // then has to free.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // The defaults depend on the input colour space, so that must be set first.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  uint8_t row[32];
  // In the inverted form 255 means no ink: no cyan and no black with full magenta and yellow gives
  // red.
  for (int x = 0; x < 8; ++x) row[x * 4] = 255, row[x * 4 + 1] = 0, row[x * 4 + 2] = 0, row[x * 4 + 3] = 255;
  for (int y = 0; y < 8; ++y) {
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The pointer and size are final only after jpeg_finish_compress, so the copy is made here,
  // before the buffer is freed.
  bytes file(out, out + out_size);
  std::free(out);
  auto img = decode(file, "cmyk.jpg");
  ASSERT_TRUE(img);
  argb c = as_bitmap(img)->row(4)[4];
  EXPECT_NEAR(c.r, 255, 3);
  EXPECT_NEAR(c.g, 0, 3);
  EXPECT_NEAR(c.b, 0, 3);
  EXPECT_EQ(c.a, 255);
}

namespace {

// A grey baseline JPEG header of the given size whose data stops right after
// the scan header: a valid start, no pixels.
bytes jpeg_cut_after_scan_header(int w, int h) {
  bytes b = {0xFF, 0xD8};
  bytes quant = {0};
  // One byte for the table number, then 64 divisors of 1.
  quant.resize(65, 1);
  gool_test::jpeg_segment(b, 0xDB, quant);
  bytes frame = {8};
  gool_test::put16be(frame, h);
  gool_test::put16be(frame, w);
  // One component: its number, 1 x 1 sampling and quantisation table 0.
  frame.insert(frame.end(), {1, 1, 0x11, 0});
  gool_test::jpeg_segment(b, 0xC0, frame);
  for (uint8_t table : {0x00, 0x10}) {  // one 1-bit code each: DC diff 0, end of block
    bytes huffman = {table, 1};
    // After the table byte come 16 counts, one for each code length. Only the count for length 1
    // is set; the single symbol, 0, follows them.
    huffman.resize(17, 0);
    huffman.push_back(0);
    gool_test::jpeg_segment(b, 0xC4, huffman);
  }
  gool_test::jpeg_segment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
  return b;
}

}  // namespace

TEST(image_decode, small_damaged_files_claiming_huge_sizes_are_refused) {
  // Each claims a large picture in a few dozen bytes and must fail (kept to
  // 4096 x 4096 here; the JPEG is refused before any allocation).
  const int side = 4096;
  bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  gool_test::png_chunk(png, "IHDR", gool_test::png_ihdr(side, side));
  // Eight blank rows of four bytes per pixel, each with its filter byte. Zeros compress so well
  // that a few bytes already stand for a valid start.
  bytes rows(size_t(side) * 4 * 8 + 8, 0);
  uLongf n = compressBound(uLong(rows.size()));
  bytes z(n);
  compress(z.data(), &n, rows.data(), uLong(rows.size()));
  z.resize(std::min<size_t>(n, 60));  // the stream is cut
  bytes rgb_png = png;
  rgb_png[8 + 8 + 9] = 2;  // colour type RGB: an opaque bitmap
  gool_test::png_chunk(png, "IDAT", z);
  gool_test::png_chunk(rgb_png, "IDAT", z);
  // The sizes count what follows them in the finished 33 bytes: 33 - 8 = 25 for the file and 33 -
  // 20 = 13 for the VP8L chunk.
  bytes webp = {'R', 'I', 'F', 'F', 25, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 13, 0, 0, 0, 0x2F};
  // The lossless header packs width - 1 and height - 1 into 14 bits each, lowest bits first.
  const uint32_t sizes = uint32_t(side - 1) | uint32_t(side - 1) << 14;
  for (int i = 0; i < 4; ++i) webp.push_back(uint8_t(sizes >> (8 * i)));
  webp.resize(33, 0);
  struct damaged_case { const char* name; bytes data; };
  const damaged_case cases[] = {
      {"truncated RGBA PNG", png},
      {"truncated RGB PNG", rgb_png},
      {"WebP header only", webp},
      {"JPEG cut after its scan header", jpeg_cut_after_scan_header(16248, 16248)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode(c.data));
  }
}

// The largest resident size of the process so far, in kilobytes.
long peak_resident_kb() {
  // Linux reports this figure in kilobytes. It is a high-water mark that never falls, so a
  // difference of two readings shows only growth past the earlier peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(image_decode, text_chunks_longer_than_the_file_are_refused_before_allocation) {
  // 41 bytes: a 1 x 1 header, then a text chunk declaring 0x30000000 bytes
  // that are not there.
  const long before = peak_resident_kb();
  for (const char* type : {"iTXt", "tEXt", "zTXt"}) {
    SCOPED_TRACE(type);
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    gool_test::png_chunk(png, "IHDR", gool_test::png_ihdr(1, 1));
    // The length is written by hand because png_chunk would store the true one.
    gool_test::put32be(png, 0x30000000);
    png.insert(png.end(), type, type + 4);
    // 8 bytes of signature, 25 for the complete IHDR chunk, then 4 of length and 4 of type.
    ASSERT_EQ(png.size(), 41u);
    EXPECT_FALSE(decode(png));
  }
  // The declared length is 768 MiB, so a buffer of that size filled in advance would go far past
  // the 64 MiB allowed here.
  EXPECT_LT(peak_resident_kb() - before, 64 * 1024);
}

TEST(image_decode, jpeg_cut_inside_its_scan_is_refused_but_a_missing_end_marker_is_not) {
  tool::handle<bitmap> src = gradient(64, 64, false);
  tool::array<uint8_t> encoded;
  ASSERT_GT(image::encode(src.ptr(), encoded, image_type::jpeg, 90), 0);
  bytes jpeg = to_bytes(encoded);
  bytes without_end(jpeg.begin(), jpeg.end() - 2);  // no EOI: every row is there
  EXPECT_TRUE(decode(without_end));
  bytes half(jpeg.begin(), jpeg.begin() + ptrdiff_t(jpeg.size() * 2 / 3));
  EXPECT_FALSE(decode(half));
  // An ordinary 64 x 64 size, so the refusal comes from the absent pixel data and not from a size
  // limit.
  bytes small_cut = jpeg_cut_after_scan_header(64, 64);
  EXPECT_FALSE(decode(small_cut));
}

TEST(image_decode, animation_canvas_is_what_its_frames_cover) {
  gool_test::gif_file g;
  // A canvas of this size at four bytes a pixel would take 1 GiB, although the frames have one
  // pixel each.
  g.width = g.height = 16384;
  g.loops = 0;
  for (int i = 0; i < 2; ++i) {
    gool_test::gif_frame f;
    f.left = f.top = 0;
    f.width = f.height = 1;
    f.indices.assign(1, uint8_t(i + 1));
    g.frames.push_back(f);
  }
  g.frames[1].left = 2;  // the second frame reaches x = 3
  auto gif = decode(g.build());
  ASSERT_TRUE(gif);
  // The frames cover x from 0 to 1 and from 2 to 3 in a single row, so the canvas is 3 x 1 and the
  // gap between them belongs to it.
  EXPECT_EQ(gif->pixel_size(), size(3, 1));
  auto* a = static_cast<animated_image*>(gif.ptr());
  EXPECT_EQ(a->frame_at(1)->pixel_size(), size(3, 1));

  using gool_test::apng_frame_spec;
  std::vector<apng_frame_spec> frames = {
      {1, 1, 0, 0, 1, 10, 0, 0, {0xFF0000FF}},
      {1, 1, 0, 1, 1, 10, 0, 0, {0x00FF00FF}},
  };
  auto apng = decode(gool_test::build_apng(16384, 16384, 0, frames), "a.png");
  ASSERT_TRUE(apng);
  // The second frame sits one row lower, at (0, 1), so together they cover 1 x 2.
  EXPECT_EQ(apng->pixel_size(), size(1, 2));
}
