/*
 * Checks a grid of named cells laid over an image, the choice among several source images by
 * resolution, and the fragments that cut one cell out of the chosen image. Cell lists are nested
 * array values built with item, items, s and n; define_cells takes such a list, and cell_of reads
 * a cell back as a string. Fragments refer to a cell by name and turn its grid position into
 * pixels of the current source. The resolution comes from a global provider unless a view is
 * current, so tests that depend on it set the provider first.
 */
#include "html/dom/image_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>

#include "gool/bitmap.h"
#include "gool/resolution_provider.h"
#include "html/view/test_view.h"

namespace {

using html::image_map;

// Starts from an array of length 0 and sets the elements in order, so an empty list stays an empty
// array, which one of the bad cases relies on.
tool::value item(std::initializer_list<tool::value> parts) {
  tool::value a = tool::value::make_array(0);
  int32_t i = 0;
  for (const tool::value& p : parts) a.set_element(i++, p);
  return a;
}
tool::value s(const char16_t* text) { return tool::value::from_string(tool::ustring(text)); }
tool::value n(int32_t v) { return tool::value::from_int(v); }
tool::value items(std::initializer_list<tool::value> list) { return item(list); }

// Gives left, top, right and bottom in grid units counted from 0, with right and bottom exclusive:
// the first cell reads 0,0,1,1. A name that is not found gives "none".
std::string cell_of(const image_map& map, const char16_t* name) {
  gool::rect r;
  if (!map.cell(tool::ustring(name), r)) return "none";
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(image_map, items_with_the_running_index) {
  // Indexes count from 1 along the rows. In this grid of 4 columns the item x asks for 6, which is
  // column (6-1)%4 = 1 and row (6-1)/4 = 1 counted from 0, and y without a number takes 7. Three
  // numbers less one give column and row, as for p; four give column, row, width and height, as
  // for z.
  tool::handle<image_map> map(new image_map(4, 2));
  ASSERT_TRUE(map->define_cells(items({item({s(u"a")}), item({s(u"b")}), item({s(u"c")}), item({s(u"x"), n(6)}),
                                       item({s(u"y")}), item({s(u"z"), n(2), n(1), n(2), n(1)}), item({s(u"w")}),
                                       item({s(u"p"), n(1), n(2)}), item({s(u"q")})})));
  EXPECT_EQ(cell_of(*map, u"a"), "0,0,1,1");
  EXPECT_EQ(cell_of(*map, u"b"), "1,0,2,1");
  EXPECT_EQ(cell_of(*map, u"c"), "2,0,3,1");
  EXPECT_EQ(cell_of(*map, u"x"), "1,1,2,2");
  EXPECT_EQ(cell_of(*map, u"y"), "2,1,3,2");
  EXPECT_EQ(cell_of(*map, u"z"), "1,0,3,1");  // a span leaves the index alone
  EXPECT_EQ(cell_of(*map, u"w"), "3,1,4,2");
  EXPECT_EQ(cell_of(*map, u"p"), "0,1,1,2");
  // The item p at column 1, row 2 moved the index to (2-1)*4+1 = 5, so q takes 6.
  EXPECT_EQ(cell_of(*map, u"q"), "1,1,2,2");
  EXPECT_EQ(cell_of(*map, u""), "0,0,4,2");
}

TEST(image_map, one_bad_item_fails_the_map) {
  struct bad_case {
    const char* name;
    tool::value list;
  };
  // The grid has 8 cells, so index 9 fails, as does an unnumbered item after index 8. A span from
  // column 4 that is 2 wide would reach column 5. The extreme integers check that the range
  // arithmetic does not wrap round to a position that looks valid.
  const bad_case bad[] = {
      {"not an array", items({s(u"a")})},
      {"length 4", items({item({s(u"a"), n(1), n(1), n(1)})})},
      {"empty item", items({item({})})},
      {"name not a string", items({item({n(1)})})},
      {"number not an integer", items({item({s(u"a"), tool::value::from_float(1.5)})})},
      {"index past the grid", items({item({s(u"a")}), item({s(u"b"), n(9)})})},
      {"index 0", items({item({s(u"a"), n(0)})})},
      {"span past the grid", items({item({s(u"a"), n(4), n(1), n(2), n(1)})})},
      {"zero span", items({item({s(u"a"), n(1), n(1), n(0), n(1)})})},
      {"running index past the grid", items({item({s(u"a"), n(8)}), item({s(u"b")})})},
      {"extreme integers", items({item({s(u"a"), n(INT_MIN), n(INT_MAX), n(INT_MAX), n(INT_MAX)})})},
      {"extreme index", items({item({s(u"a"), n(INT_MIN)})})},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    tool::handle<image_map> map(new image_map(4, 2));
    EXPECT_FALSE(map->define_cells(b.list));
    EXPECT_EQ(cell_of(*map, u""), "none");
  }
  // Columns and rows below 1 become 1; no items still define the whole grid.
  tool::handle<image_map> map(new image_map(0, -3));
  EXPECT_TRUE(map->define_cells(tool::value()));
  EXPECT_EQ(cell_of(*map, u""), "0,0,1,1");
}

// Wraps an image in a fresh record, so one bitmap can serve as several sources, as low does below
// with two thresholds.
html::image_ref ref_of(gool::image* img) {
  html::image_ref r;
  struct rec : html::image_rec {};
  r.record = new rec();
  r.record->image = img;
  return r;
}

TEST(image_map, sources_by_resolution) {
  tool::handle<image_map> map(new image_map(1, 1));
  tool::handle<gool::bitmap> low(new gool::bitmap(10, 10, true)), high(new gool::bitmap(20, 20, true));
  // The larger threshold is added first, to show that the order of adding does not decide the
  // choice. The smallest threshold that reaches the resolution wins, so 144 passes over 96 and
  // takes 192.
  map->add_source(ref_of(high.ptr()), 192);
  map->add_source(ref_of(low.ptr()), 96);
  EXPECT_EQ(map->source_for(96)->threshold, 96);
  EXPECT_EQ(map->source_for(144)->threshold, 192);
  EXPECT_EQ(map->source_for(240)->threshold, 192);  // none reaches: the last
  // A threshold of 0 is stored as unlimited, so 240 now has a source that reaches it.
  map->add_source(ref_of(low.ptr()), 0);
  EXPECT_EQ(map->source_for(240)->threshold, image_map::unlimited_threshold);

  // The chosen source follows the resolution of the thread's view.
  gool::_resolution_provider.set_resolution(96, 96);
  EXPECT_EQ(map->chosen_image(), low.ptr());
  {
    tool::handle<html::test_view> v = html::test_view::create();
    v->set_resolution(144, 144);
    // The view counts only while this scope lives. After the block the provider's 96 applies
    // again, and with it the low image.
    html::current_view_scope scope(v.ptr());
    EXPECT_EQ(map->chosen_image(), high.ptr());
  }
  EXPECT_EQ(map->chosen_image(), low.ptr());

  tool::handle<image_map> empty(new image_map(1, 1));
  EXPECT_FALSE(empty->source_for(96));
  EXPECT_FALSE(empty->is_valid());
  EXPECT_EQ(empty->pixel_size(), gool::size());
}

TEST(image_map, fragments_cut_their_cell) {
  gool::_resolution_provider.set_resolution(96, 96);
  tool::handle<image_map> map(new image_map(4, 2));
  ASSERT_TRUE(map->define_cells(items({item({s(u"a")}), item({s(u"wide"), n(2), n(2), n(3), n(1)})})));
  // A sheet of 40 x 20 over 4 columns and 2 rows gives cells of 10 x 10.
  tool::handle<gool::bitmap> sheet(new gool::bitmap(40, 20, true));
  map->add_source(ref_of(sheet.ptr()), 0);
  struct rect_case {
    const char16_t* cell;
    int32_t transform;
    gool::rect expected;
  };
  // Mirroring measures from the right edge of the sheet: the new left is 40 minus the old right,
  // so 0..10 becomes 30..40 and 10..40 becomes 0..30. Top and bottom stay as they were.
  const rect_case rects[] = {
      {u"a", html::image_map_fragment::as_defined, {0, 0, 10, 10}},
      {u"a", html::image_map_fragment::mirrored_x, {30, 0, 40, 10}},
      {u"wide", html::image_map_fragment::as_defined, {10, 10, 40, 20}},
      {u"wide", html::image_map_fragment::mirrored_x, {0, 10, 30, 20}},
      // Transposed: cell width from height / rows, height from width / columns.
      {u"a", html::image_map_fragment::transposed_xy, {0, 0, 10, 10}},
      {u"", html::image_map_fragment::as_defined, {0, 0, 40, 20}},
      {u"missing", html::image_map_fragment::as_defined, {}},
  };
  for (const auto& r : rects) {
    SCOPED_TRACE(std::to_string(r.transform));
    tool::handle<html::image_map_fragment> f(new html::image_map_fragment(map.ptr(), tool::ustring(r.cell), nullptr,
                                                                          r.transform));
    EXPECT_EQ(f->pixel_rect(), r.expected);
    // A fragment counts as valid exactly when it has pixels to show, so an unknown cell name makes
    // it invalid.
    EXPECT_EQ(f->is_valid(), !r.expected.is_empty());
  }
  tool::handle<html::image_map_fragment> a(new html::image_map_fragment(map.ptr(), tool::ustring(u"a")));
  EXPECT_EQ(a->pixel_size(), gool::size(10, 10));
  tool::handle<gool::image> m = a->mirrored();
  EXPECT_EQ(static_cast<html::image_map_fragment*>(m.ptr())->transform(), html::image_map_fragment::mirrored_x);
  // A sheet smaller than the grid has no cells.
  tool::handle<image_map> tiny(new image_map(4, 2));
  ASSERT_TRUE(tiny->define_cells(tool::value()));
  // Cell width is a whole-number division, and 3 pixels over 4 columns give 0.
  tool::handle<gool::bitmap> three(new gool::bitmap(3, 3, true));
  tiny->add_source(ref_of(three.ptr()), 0);
  tool::handle<html::image_map_fragment> none(new html::image_map_fragment(tiny.ptr(), tool::ustring()));
  EXPECT_TRUE(none->pixel_rect().is_empty());
}

}  // namespace
