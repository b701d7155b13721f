#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "html/layout/block_grid.h"
#include "html/layout/block_items.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

using html::block_grid;
using layout_test::page;

// ---------------------------------------------------------------------------
// Track sets

block_grid::track_set tracks(std::initializer_list<std::pair<int32_t, int32_t>> min_flex) {
  block_grid::track_set set;
  int32_t i = 0;
  for (auto [min, flex] : min_flex) {
    block_grid::item_size item;
    item.min = min;
    item.flex = flex;
    set.add_item(i++, item, {}, {});
  }
  return set;
}

std::string sizes(const block_grid::track_set& set) {
  std::string out;
  for (int32_t i = 0; i < set.count(); ++i)
    out += std::to_string(set.entry(i).position) + "+" + std::to_string(set.entry(i).size) + " ";
  return out;
}

TEST(grid_tracks, sizes_and_alignment) {
  struct track_case {
    const char* name;
    block_grid::track_set set;
    int32_t available, alignment, shift;
    const char* expected;
  };
  const track_case cases[] = {
      {"fixed tracks keep their minimums, start", tracks({{50, 0}, {50, 0}, {50, 0}}), 300, 1, 0, "0+50 50+50 100+50 "},
      {"centre takes half the rest", tracks({{50, 0}, {50, 0}, {50, 0}}), 300, 2, 75, "0+50 50+50 100+50 "},
      {"end takes the rest", tracks({{50, 0}, {50, 0}, {50, 0}}), 300, 3, 150, "0+50 50+50 100+50 "},
      {"minimums past the room overflow", tracks({{200, 0}, {200, 0}}), 300, 3, -100, "0+200 200+200 "},
      {"weights 1 and 2 share 300", tracks({{0, 1000}, {0, 2000}}), 300, 1, 0, "0+100 100+200 "},
      {"a flex track takes what a fixed one leaves", tracks({{0, 1000}, {100, 0}}), 300, 1, 0, "0+200 200+100 "},
      // Two ratio violations cost more than one weaker minimum.
      {"flex minimums are weak", tracks({{250, 1000}, {0, 1000}}), 300, 1, 0, "0+150 150+150 "},
      {"a fixed track past the room keeps its size", tracks({{0, 1000}, {400, 0}}), 300, 1, 0, "0+0 0+300 "},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.set.solve(c.available, c.alignment), c.shift);
    EXPECT_EQ(sizes(c.set), c.expected);
  }
}

TEST(grid_tracks, spans_force_the_solver_and_give_way_when_they_must) {
  // Two fixed columns of 50 and a flex one; a cell over the first two asks
  // for 150: the spanned extent reaches it.
  block_grid::track_set set = tracks({{50, 0}, {50, 0}, {0, 1000}});
  block_grid::item_size wide;
  wide.min = 150;
  set.add_span_item(0, 1, wide, {}, {});
  ASSERT_EQ(set.spans.length(), 1);
  set.solve(400, 1);
  EXPECT_GE(set.span_extent(0, 1), 150);
  EXPECT_EQ(set.span_extent(0, 2), 400);

  // A span that contradicts the required sum is skipped; the rest holds.
  block_grid::track_set tight = tracks({{0, 1000}, {0, 1000}});
  block_grid::item_size huge;
  huge.min = 500;
  tight.add_span_item(0, 1, huge, {}, {});
  tight.solve(100, 1);
  EXPECT_EQ(tight.span_extent(0, 1), 100);
  EXPECT_EQ(tight.entry(0).size + tight.entry(1).size, 100);

  // A span the tracks already cover, without max or weight, records nothing.
  block_grid::track_set covered = tracks({{100, 0}, {100, 0}});
  block_grid::item_size small;
  small.min = 50;
  covered.add_span_item(0, 1, small, {}, {});
  EXPECT_EQ(covered.spans.length(), 0);
}

TEST(grid_tracks, large_sets_share_by_weights) {
  // Past the solver's size: weights share the room, a short span grows its
  // last track, the last weighted track takes what truncation leaves.
  block_grid::track_set set;
  for (int32_t i = 0; i < 40; ++i) {
    block_grid::item_size item;
    item.min = 1;
    item.flex = i % 2 ? 2000 : 1000;
    set.add_item(i, item, {}, {});
  }
  block_grid::item_size wide;
  wide.min = 200;
  set.add_span_item(3, 5, wide, {}, {});
  set.solve(1000, 1);
  EXPECT_EQ(set.entry(0).size, 1 + 16);  // 960 shared by 60 units: 16 a unit
  EXPECT_EQ(set.entry(1).size, 1 + 32);
  EXPECT_GE(set.span_extent(3, 5), 200);
  EXPECT_EQ(set.entry(39).position + set.entry(39).size, 1000 + 200 - (33 + 17 + 33));
}

TEST(grid_tracks, spacing_merges_and_solves_are_remembered) {
  block_grid::track_set set;
  block_grid::item_size item;
  item.min = 40;
  block_grid::gap_spec ten{10, 0}, five{5, 0}, star{block_grid::unset, 1000};
  set.add_item(0, item, {}, ten);
  set.add_item(1, item, five, {});
  set.add_item(1, item, {}, star);
  EXPECT_EQ(set.entry(1).gap, 10);  // the larger of 10 and 5
  EXPECT_EQ(set.entry(2).gap_flex, 1000);
  EXPECT_EQ(set.min_sum(), 90);
  set.solve(200, 1);
  // The flex spacing after the last track takes the rest.
  EXPECT_EQ(sizes(set), "0+40 50+40 ");
  EXPECT_EQ(set.entry(2).used_gap, 110);
  // Same arguments: the stored shift, nothing recomputed.
  set.entries[0].size = 7;
  set.solve(200, 1);
  EXPECT_EQ(set.entry(0).size, 7);
  set.reset_measures();
  EXPECT_EQ(set.count(), 2);
  EXPECT_EQ(set.entry(0).max, INT_MAX);
}

// ---------------------------------------------------------------------------
// Pages

std::string grid(const std::string& css, const std::string& children) {
  return "<html><head><style>html, body { margin: 0; padding: 0 } #g { flow: grid; width: 300px } "
         "#g > * { height: 20px }" +
         css + "</style></head><body><div id=g>" + children + "</div></body></html>";
}

// Every cell as "id:columns/rows" in cell order, ranges first-last.
std::string cells(page& p) {
  block_grid::layout_data* d = block_grid::record_of(p.find("g"));
  if (!d) return "no grid";
  std::string out;
  for (const auto& c : d->cells) {
    std::string id = "_";
    if (c.el) {
      tool::ustring wide = c.el->get_id();
      id.clear();
      for (char16_t ch : wide.chars()) id += char(ch);
    }
    out += id + ":" + std::to_string(c.first_column) + "-" + std::to_string(c.last_column) + "/" +
           std::to_string(c.first_row) + "-" + std::to_string(c.last_row) + " ";
  }
  return out;
}

const char* three = "<div id=a>a</div><div id=b>b</div><div id=c>c</div>";
const char* four = "<label id=a>a</label><input id=b><label id=c>c</label><input id=d>";

TEST(block_grid, placement) {
  struct placement_case {
    const char* name;
    const char* css;
    const char* children;
    const char* expected;
  };
  const placement_case cases[] = {
      {"no cell numbers: each child its own row", "", three, "a:0-0/0-0 b:0-0/1-1 c:0-0/2-2 "},
      {"left 2# right 3# top 1#", "#a { left: 2#; right: 3#; top: 1# }", "<div id=a></div>", "a:1-2/0-0 "},
      {"10000# counts as absent", "#a { left: 10000#; top: 1# }", "<div id=a></div>", "a:0-0/0-0 "},
      {"one number gives one track", "#a { right: 3#; bottom: 2# }", "<div id=a></div>", "a:2-2/1-1 "},
      {"reversed ranges fall back", "#a { left: 3#; right: 1#; top: 2#; bottom: 1# }", "<div id=a></div>",
       "a:0-0/0-0 "},
      {"row flow pairs labels and inputs", "#g { flow: row(label, input) }", four,
       "a:0-0/0-0 b:1-1/0-0 c:0-0/1-1 d:1-1/1-1 "},
      {"rtl mirrors the columns", "#g { flow: row(label, input); direction: rtl }", four,
       "a:1-1/0-0 b:0-0/0-0 c:1-1/1-1 d:0-0/1-1 "},
      {"a refused child takes a row across", "#g { flow: row(label, input) }",
       "<label id=a>a</label><button id=b>b</button><label id=c>c</label>", "a:0-0/0-0 b:0-1/1-1 c:0-0/2-2 "},
      {"row() without arguments", "#g { flow: row() }", three, "a:0-0/0-0 b:0-0/1-1 c:0-0/2-2 "},
      {"template areas grow down then right", "#g { flow: \"1 1 2\" \"3 4 2\" }",
       "<div id=a></div><div id=b></div><div id=c></div><div id=d></div>",
       "a:0-1/0-0 b:2-2/0-1 c:0-0/1-1 d:1-1/1-1 "},
      {"an area swallows what it covers", "#g { flow: \"1 1\" \"1 2\" }", "<div id=a></div><div id=b></div>",
       "a:0-1/0-1 b:0-1/2-2 "},
      {"a float string names an area",
       "#g { flow: \"1 side\" \"1 side\" } #b { float: \"side\" } #c { float: \"side\" }",
       "<div id=a></div><div id=b></div><div id=c></div>", "a:0-0/0-1 c:1-1/0-1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(grid(c.css, c.children), 1024);
    EXPECT_EQ(cells(p), c.expected) << p.dump();
  }
}

TEST(block_grid, tracks_from_declarations_and_spacing) {
  struct box_case {
    const char* name;
    const char* css;
    const char* children;
    const char* expected;  // x and width of a, b, c
  };
  const box_case cases[] = {
      {"repeat(3, 1*) gives three equal columns",
       "#g { flow-columns: repeat(3, 1*) } #a { left: 1# } #b { left: 2# } #c { left: 3# }", three,
       "0+100 100+100 200+100 "},
      {"border-spacing-x only between columns",
       "#g { flow-columns: 1* 1* 1*; border-spacing-x: 30px } #a { left: 1# } #b { left: 2# } #c { left: 3# }",
       three, "0+80 110+80 220+80 "},
      {"a margin widens the spacing before column 0",
       "#g { flow-columns: 1* 1* 1* } #a { left: 1#; margin-left: 6px } #b { left: 2# } #c { left: 3# }", three,
       "6+98 104+98 202+98 "},
      {"fixed and flex columns", "#g { flow-columns: 100px 1* } #a { left: 1# } #b { left: 2# } #c { left: 1# }",
       three, "0+100 100+200 0+100 "},
      {"a repeat bomb expands only as far as there are tracks",
       "#g { flow-columns: repeat(2000000000, 1*) } #a { left: 1# } #b { left: 2# } #c { left: 3# }", three,
       "0+100 100+100 200+100 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(grid(c.css, c.children), 1024);
    std::string got;
    for (const char* id : {"a", "b", "c"}) {
      layout_test::box b = p.content(id);
      got += std::to_string(b.x) + "+" + std::to_string(b.width) + " ";
    }
    EXPECT_EQ(got, c.expected) << p.dump();
  }
}

TEST(block_grid, rows_and_queries) {
  page p(grid("#g { flow-columns: 1* 1*; border-spacing: 10px } #a { left: 1#; top: 1# } "
              "#b { left: 1#; right: 2#; top: 1# } #c { left: 2#; top: 2#; height: 30px }",
              three),
         1024);
  html::element* g = p.find("g");
  EXPECT_EQ(html::row_count(g), 2);
  EXPECT_EQ(html::column_count(g), 2);
  // Two cells cover row 0, column 0: the earlier one answers.
  EXPECT_EQ(html::item_at(g, 0, 0), p.find("a"));
  EXPECT_EQ(html::item_at(g, 1, 1), p.find("c"));
  EXPECT_EQ(html::item_at(g, 1, 0), nullptr);
  int32_t start = 0, end = 0;
  ASSERT_TRUE(html::column_range(g, 1, start, end));
  EXPECT_EQ(start, 155);
  EXPECT_EQ(end, 300);
  ASSERT_TRUE(html::row_range(g, 1, start, end));
  EXPECT_EQ(start, 30);
  EXPECT_EQ(end, 60);
  EXPECT_FALSE(html::row_range(g, 2, start, end));
  int32_t index = -1;
  // The spacing after column 0 belongs to column 0, after row 0 to row 1.
  ASSERT_TRUE(html::column_at(nullptr, g, 150, index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(html::row_at(nullptr, g, 25, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(html::row_at(nullptr, g, 70, index));
  tool::array<html::element*> items;
  ASSERT_TRUE(html::row_items(g, 0, items));
  EXPECT_EQ(items.length(), 2);
  EXPECT_EQ(p.content("c").y, 30);
  EXPECT_EQ(p.content("c").height, 30);
  EXPECT_EQ(p.content("g").height, 60);
}

TEST(block_grid, relayout_at_the_same_extent_is_served_from_the_cache) {
  page p(grid("#a { left: 1# } #b { left: 2# }", three), 1024);
  html::element* g = p.find("g");
  block_grid::layout_data* d = block_grid::record_of(g);
  ASSERT_NE(d, nullptr);
  const int32_t h = html::layout_at_width(p.view.ptr(), g, 300);
  d->cells[0].x = 12345;  // a full layout would measure it again
  EXPECT_EQ(html::layout_at_width(p.view.ptr(), g, 300), h);
  EXPECT_EQ(d->cells[0].x, 12345);
}

// The first layout reuses the column measures of the intrinsic pass only
// when no cell length follows the grid's width: percentages are measured
// again at the width (the grid is 300 px wide).
TEST(block_grid, column_measures_follow_percentages_of_the_width) {
  struct measure_case {
    const char* name;
    const char* css;
    int32_t b_x;
  };
  const measure_case cases[] = {
      {"pixels", "#a { width: 150px }", 150},
      {"percent width", "#a { width: 50% }", 150},
      {"percent minimum", "#a { width: 10px; min-width: 40% }", 120},
      {"percent margin", "#a { width: 10px; margin-right: 10% }", 40},
      {"percent padding", "#a { width: 10px; padding-left: 20% }", 70},
      {"calc width", "#a { width: calc(50% + 10px) }", 160},
  };
  for (const measure_case& c : cases) {
    SCOPED_TRACE(c.name);
    page p(grid(std::string(c.css) + " #a { left: 1# } #b { left: 2#; width: 10px }",
                "<div id=a></div><div id=b></div>"),
           1024);
    EXPECT_EQ(p.content("b").x, c.b_x) << p.dump();
  }
}

// width(n%) and height(n%) take the cell's own box, not the grid's width:
// the column measures the intrinsic pass keeps for the layout that follows
// are what measuring again would give. A neutral percentage (`min-width:
// 0%`) makes the second page measure again; both agree at every width.
TEST(block_grid, kept_column_measures_of_own_size_lengths_match_measuring_again) {
  const char* const lengths[] = {
      "margin-right: width(20%)", "padding-left: width(10%)",  "width: width(50%)",
      "margin-right: height(50%)", "min-width: width(30%)",     "width: 1*; margin-left: width(10%)",
  };
  for (const char* grid_css : {"#g { width: auto }", "#g { width: auto; display: inline-block }"}) {
    for (const char* length : lengths) {
      SCOPED_TRACE(std::string(grid_css) + " " + length);
      const std::string css = std::string(grid_css) + " #a { left: 1#; width: 150px; " + length +
                              " } #b { left: 2#; width: 10px }";
      page kept(grid(css, "<div id=a></div><div id=b></div>"), 1024);
      page again(grid(css + " #a { min-width: 0% }", "<div id=a></div><div id=b></div>"), 1024);
      for (int32_t width : {1024, 400, 700}) {
        SCOPED_TRACE(width);
        kept.doc->layout_to_size(kept.view.ptr(), width, 600);
        again.doc->layout_to_size(again.view.ptr(), width, 600);
        EXPECT_EQ(kept.content("a"), again.content("a"));
        EXPECT_EQ(kept.content("b"), again.content("b"));
      }
    }
  }
}

// Alike cells share what each pass measures, and the later passes take the
// verdicts of the first. A cell the column pass passes over (floated,
// positioned, spanning columns) but the width pass measures must not lend
// its sides to the alike cell after it (c would take b's top margin); nor
// may a hidden or inline-level cell break the run. Laid out again at
// another width, the boxes are those of a page laid out there first.
TEST(block_grid, cells_between_alike_runs_keep_their_own_measures) {
  struct run_case {
    const char* name;
    const char* css;       // for #b, the odd cell
    const char* expected;  // x,y,width,height of a, b, c, d
  };
  const run_case cases[] = {
      {"alike", "", "0,0,20,20 20,0,20,20 0,20,20,20 20,20,20,20 "},
      {"another margin", "#b { margin: 9px 3px 0 }", "0,9,20,20 23,9,20,20 0,29,20,20 23,29,20,20 "},
      {"floated", "#b { float: left; margin: 9px 3px 0 }", "0,9,20,20 20,9,26,20 0,29,20,20 20,29,26,20 "},
      {"positioned", "#b { position: absolute; margin-top: 7px }", "0,7,20,20 2,8,20,20 0,27,20,20 20,27,20,20 "},
      {"spanning columns", "#b { right: 3#; margin: 9px 3px 0 }",
       "0,9,20,20 23,9,998,20 0,29,20,20 23,29,20,20 "},
      {"hidden", "#b { display: none; margin-top: 7px }", "0,0,20,20 0,0,0,0 0,20,20,20 20,20,20,20 "},
      {"inline-block", "#b { display: inline-block; margin: 9px 3px 0 }",
       "0,0,20,29 23,9,20,20 0,29,20,20 20,29,26,20 "},
  };
  const std::string base = "#g { width: auto } #g > div { width: 20px } #a { left: 1#; top: 1# } "
                           "#b { left: 2#; top: 1# } #c { left: 1#; top: 2# } #d { left: 2#; top: 2#; right: 2# } ";
  const auto boxes = [](page& p) {
    std::string out;
    for (const char* id : {"a", "b", "c", "d"}) {
      const layout_test::box b = p.content(id);
      out += std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.width) + "," +
             std::to_string(b.height) + " ";
    }
    return out;
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markup =
        grid(base + c.css, "<div id=a></div><div id=b></div><div id=c></div><div id=d></div>");
    page p(markup, 1024);
    EXPECT_EQ(boxes(p), c.expected) << p.dump();
    p.doc->layout_to_size(p.view.ptr(), 700, 600);
    page narrow(markup, 700);
    EXPECT_EQ(boxes(p), boxes(narrow)) << p.dump();
  }
}

TEST(block_grid, hostile_numbers_lay_out) {
  // A 9999-column cell number, contradictory spans and many rows.
  std::string children = "<div id=a style='left: 9999#; right: 1#'></div><div id=b style='left: 1#; right: 9999#; "
                         "width: 1*'></div>";
  for (int i = 0; i < 2000; ++i) children += "<div></div>";
  page p(grid("#g { flow-columns: repeat(100, 1*) 10px minmax(20px, 5px) }", children), 1024);
  html::element* g = p.find("g");
  EXPECT_EQ(html::column_count(g), 9999);
  EXPECT_EQ(html::row_count(g), 2002);
}

}  // namespace

namespace {

TEST(block_grid, baseline_of_the_first_child) {
  // A grid set in text stands on its first child's baseline, where that
  // child sits in the grid.
  page p("<html><head><style>html, body { margin: 0; padding: 0 } #g { flow: grid; display: inline-block; "
         "width: 100px; padding-top: 7px } #a { top: 1#; margin-top: 3px }</style></head><body><div>x<div id=g>"
         "<div id=a>a</div></div></div></body></html>",
         1024);
  html::element* g = p.find("g");
  int32_t ascent = 0, descent = 0, height = 0;
  g->baseline_metrics(p.view.ptr(), ascent, descent, height);
  // 7 padding + 3 margin + the text's ascent of 10.
  EXPECT_EQ(ascent, 20) << p.dump();
}

TEST(block_grid, baseline_cells_without_text_stand_on_their_bottom_border_edge) {
  // Inline-level cells aligned by baseline: a box without text puts its
  // bottom border edge on the row's baseline, so the shorter boxes move
  // down to meet the tallest and a text cell's baseline meets it too.
  page p("<html><head><style>html, body { margin: 0; padding: 0 } #g { flow: grid; flow-columns: 40px 40px 40px;"
         " width: 120px } #g > div { display: inline-block; vertical-align: baseline; width: 40px; top: 1# }"
         " #a { left: 1# } #b { left: 2#; height: 30px }"
         " #c { left: 3#; height: 20px; padding: 3px 0 5px; border-bottom: 2px solid; margin: 4px 0 6px }"
         "</style></head><body><div id=g><div id=a>x</div><div id=b></div><div id=c></div></div></body></html>",
         1024);
  const int32_t bottom = p.content("b").y + 30;
  EXPECT_EQ(p.content("c").y + 20 + 5 + 2, bottom) << p.dump();
  EXPECT_EQ(p.content("a").y + 10, bottom);
  // #c reaches highest: margin 4 and padding 3 above its content.
  EXPECT_EQ(p.content("c").y, 7);
  // A grid whose first child has no text stands on that child's bottom
  // border edge.
  page q("<html><head><style>html, body { margin: 0; padding: 0 } #g { flow: grid; display: inline-block;"
         " width: 100px; padding-top: 7px } #a { top: 1#; height: 12px; margin: 3px 0 5px; border-bottom: 2px solid }"
         "</style></head><body><div>x<div id=g><div id=a></div></div></div></body></html>",
         1024);
  int32_t ascent = 0, descent = 0, height = 0;
  q.find("g")->baseline_metrics(q.view.ptr(), ascent, descent, height);
  EXPECT_EQ(ascent, 7 + 3 + 12 + 2) << q.dump();
}

}  // namespace
