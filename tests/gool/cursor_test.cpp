#include "gool/cursor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include <string>

#include "gool/bitmap.h"
#include "platform/gdi32.h"
#include "platform/user32.h"
#include "tests/gool/image_fixtures.h"
#include "tests/temp_folder.h"

namespace {

using namespace gool;
using gool_test::bytes;

void put32le(bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

// A 2 x 2 CUR file of 32-bit pixels (0xAARRGGBB, top row first) with a hot spot.
bytes make_cur(const uint32_t (&px)[4], int hot_x, int hot_y) {
  bytes b;
  gool_test::put16le(b, 0);
  gool_test::put16le(b, 2);  // cursor
  gool_test::put16le(b, 1);
  b.insert(b.end(), {2, 2, 0, 0});
  gool_test::put16le(b, hot_x);
  gool_test::put16le(b, hot_y);
  const uint32_t image_size = 40 + 16 + 8;  // header, pixels, mask rows of 4 bytes
  put32le(b, image_size);
  put32le(b, 22);
  put32le(b, 40);
  put32le(b, 2);
  put32le(b, 4);  // height of pixels and mask together
  gool_test::put16le(b, 1);
  gool_test::put16le(b, 32);
  for (int i = 0; i < 6; ++i) put32le(b, 0);
  for (int row = 1; row >= 0; --row)  // bottom-up
    for (int x = 0; x < 2; ++x) put32le(b, px[row * 2 + x]);
  for (int i = 0; i < 8; ++i) b.push_back(0);
  return b;
}

// Cursor data passes through a temporary file; each test process counts them in a directory of its own,
// as other test processes make theirs at the same time.
const char* private_temp_dir() {
  // A plain array: it outlives the removal at exit.
  static char path[4096] = "";
  static const bool made = [] {
    const std::string folder = test_support::make_temp_folder("cursor-test");
    if (folder.empty() || folder.size() >= sizeof path) return false;
    folder.copy(path, folder.size());
    setenv("TMPDIR", path, 1);
    std::atexit([] { rmdir(path); });
    return true;
  }();
  return made ? path : "/tmp";
}

int temp_cursor_files() {
  int n = 0;
  if (DIR* d = opendir(private_temp_dir())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("cur", 0) == 0) ++n;
    closedir(d);
  }
  return n;
}

tool::bytes view(const bytes& b) { return tool::bytes(b.data(), int32_t(b.size())); }

TEST(cursor, stock_table) {
  EXPECT_EQ(cursor::stock(0), cursor::stock(0));
  EXPECT_TRUE(cursor::stock(0)->handle());
  EXPECT_EQ(cursor::stock(13)->number, 13);
  EXPECT_TRUE(cursor::stock(13)->handle());
  EXPECT_TRUE(cursor::stock(14)->handle());  // the drag cursors stand for the window system's
  EXPECT_NE(cursor::stock(14)->handle(), cursor::stock(15)->handle());
  ASSERT_TRUE(cursor::stock(16));
  EXPECT_FALSE(cursor::stock(16)->handle());
  EXPECT_FALSE(cursor::stock(17));
  EXPECT_FALSE(cursor::stock(-1));

  // The empty cursor elements show by default: one object, nothing in it.
  cursor* empty = cursor::default_cursor();
  ASSERT_EQ(empty, cursor::default_cursor());
  EXPECT_EQ(empty->number, -1);
  EXPECT_TRUE(empty->url.is_empty());
  EXPECT_FALSE(empty->handle());
}

TEST(cursor, from_cursor_file_data) {
  int temp_before = temp_cursor_files();
  const uint32_t px[4] = {0xFFFF0000u, 0x80000000u, 0x00000000u, 0xFF00FF00u};
  tool::handle<cursor> c = cursor::from_data(view(make_cur(px, 1, 0)), tool::string("http://x/a.cur"));
  ASSERT_TRUE(c);
  EXPECT_EQ(std::string(c->url.c_str()), "http://x/a.cur");
  ASSERT_TRUE(c->handle());
  point hot;
  tool::handle<bitmap> b = bitmap::from_hicon(c->handle(), hot);
  ASSERT_TRUE(b);
  EXPECT_EQ(hot, point(1, 0));
  EXPECT_EQ(b->pixel_size(), size(2, 2));
  EXPECT_EQ(b->pixels().row(0)[0].word(), 0xFFFF0000u);
  EXPECT_EQ(b->pixels().row(1)[1].word(), 0xFF00FF00u);
  EXPECT_EQ(temp_cursor_files(), temp_before);  // the temporary file is gone
}

TEST(cursor, from_image_data_and_bad_data) {
  bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  gool_test::png_chunk(png, "IHDR", gool_test::png_ihdr(2, 1));
  gool_test::png_chunk(png, "IDAT", gool_test::rgba_idat(2, 1, {0xFF0000FFu, 0x00FF00FFu}));
  gool_test::png_chunk(png, "IEND", {});
  tool::handle<cursor> c = cursor::from_data(view(png), tool::string("a.png"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hot_x, 0);
  EXPECT_EQ(c->hot_y, 0);
  point hot(9, 9);
  EXPECT_TRUE(bitmap::from_hicon(c->handle(), hot));
  EXPECT_EQ(hot, point(0, 0));

  int temp_before = temp_cursor_files();
  for (const bytes& bad : {bytes{}, bytes{0, 0, 2, 0, 1, 0, 1, 2, 3}, bytes(100, 0x41)}) {
    EXPECT_FALSE(cursor::from_data(view(bad), tool::string()));
  }
  EXPECT_EQ(temp_cursor_files(), temp_before);
}

TEST(cursor, handles_keep_or_unpremultiply_pixels) {
  tool::handle<bitmap> b(new bitmap(1, 1, true, true));
  b->ensure_pixels().row(0)[0] = argb::from_word(0x80400000u);  // premultiplied half-opaque red
  b->touch();
  // A cursor gets straight colour (the platform premultiplies it again).
  tool::handle<cursor> c = cursor::from_bitmap(tool::string("x"), 0, 0, b.ptr());
  ASSERT_TRUE(c);
  point hot;
  tool::handle<bitmap> back = bitmap::from_hicon(c->handle(), hot);
  ASSERT_TRUE(back);
  EXPECT_NEAR(int(back->pixels().row(0)[0].r), 0x40, 1);
  // A DIB section holds the premultiplied pixels unchanged.
  HBITMAP section = b->to_hbitmap();
  ASSERT_TRUE(section);
  tool::handle<bitmap> copy(new bitmap(section, true));
  EXPECT_EQ(copy->pixels().row(0)[0].word(), 0x80400000u);
  DeleteObject(section);
}

}  // namespace
