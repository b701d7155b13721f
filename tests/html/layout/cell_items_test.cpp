/*
 * Checks two ways of treating boxes as cells: fitting an element into a cell of given size, and
 * reading a block, a row or a table's row group as rows and columns of items. The placement tests
 * lay out a page, place one element again with a direct call and read its content position and
 * size from the layout record. The item tests change nothing and query the finished layout by
 * index or by position.
 */
#include <gtest/gtest.h>

#include "html/layout/block_items.h"
#include "html/layout/cell_placement.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::page;

// Clears the margins and paddings of html and body, so that the numbers in the tests come from the
// tested boxes alone.
std::string body(const std::string& css, const std::string& children) {
  return "<html><head><style>html, body { margin: 0; padding: 0 }" + css + "</style></head><body>" + children +
         "</body></html>";
}

TEST(cell_placement, horizontal_fill_centre_and_right) {
  page p(body("#f { border: 2px solid; padding: 0 3px } #w { width: 50px; margin: 0 5px }", "<div id=f></div><div id=w></div>"),
         1024);
  html::element* f = p.find("f");
  // No `*` part: the content width fills the cell between borders and paddings.
  html::place_in_cell_x(f, p.view.ptr(), 200, true, int32_t(0x80000001));
  // The 200 pixels lose 2 + 2 of border and 3 + 3 of padding, which leaves 190. The content starts
  // after the left border and padding, at 2 + 3 = 5.
  EXPECT_EQ(f->layout_record()->content_width, 190);
  EXPECT_EQ(f->layout_record()->content_x, 5);
  html::element* w = p.find("w");
  // The declared width of 50 is kept, unlike the automatic width above. The last argument decides
  // where the spare room goes: 2 centres the box with its margins, 3 puts it at the right.
  html::place_in_cell_x(w, p.view.ptr(), 200, true, 2);
  EXPECT_EQ(w->layout_record()->content_width, 50);
  EXPECT_EQ(w->layout_record()->content_x, 75);  // with margins 5 + (200 - 5 - 5 - 50) / 2
  html::place_in_cell_x(w, p.view.ptr(), 200, true, 3);
  EXPECT_EQ(w->layout_record()->content_x, 145);  // 200 - 50 - 5
  // A width in `*` shares with star margins.
  page q(body("#s { width: 1*; margin-left: 1*; margin-right: 2* }", "<div id=s></div>"), 1024);
  // The weights are 1 for the left margin, 1 for the width and 2 for the right margin. Four parts
  // share 400 pixels, so a part is 100: the content starts at 100 and is 100 wide.
  html::element* s = q.find("s");
  html::place_in_cell_x(s, q.view.ptr(), 400, true, int32_t(0x80000001));
  EXPECT_EQ(s->layout_record()->content_x, 100);
  EXPECT_EQ(s->layout_record()->content_width, 100);
}

TEST(cell_placement, vertical_fill_align_and_baseline) {
  page p(body("#a { margin: 3px 0; border: 2px solid; padding: 1px } #h { height: 10px } #t { }",
              "<div id=a></div><div id=h></div><div id=t>x</div>"),
         1024);
  html::element* a = p.find("a");
  html::vertical_cell cell;
  // The same cell is used for all the placements in this test, so the height of 40 holds
  // throughout and just the alignment changes.
  cell.height = 40;
  html::place_in_cell_y(a, p.view.ptr(), cell, true);
  EXPECT_EQ(a->layout_record()->content_height, 40 - 6 - 4 - 2) << p.dump();
  // The content lies below the top margin, border and padding: 3 + 2 + 1 = 6.
  EXPECT_EQ(a->layout_record()->content_y, 6);
  html::element* h = p.find("h");
  // A fixed height of 10 leaves 30 spare pixels. Alignment 2 puts half of them above, at 15, and
  // alignment 3 puts all of them above, at 30.
  cell.align = 2;
  html::place_in_cell_y(h, p.view.ptr(), cell, true);
  EXPECT_EQ(h->layout_record()->content_height, 10);
  EXPECT_EQ(h->layout_record()->content_y, 15);
  cell.align = 3;
  html::place_in_cell_y(h, p.view.ptr(), cell, true);
  EXPECT_EQ(h->layout_record()->content_y, 30);
  // Baseline: the text's ascent lands on the row's baseline.
  html::element* t = p.find("t");
  // With alignment 6 the offset is set by the baseline and not by the spare room: the box goes as
  // far down as the text needs to stand on 30.
  cell.align = 6;
  cell.baseline = 30;
  html::place_in_cell_y(t, p.view.ptr(), cell, true);
  // The default 13 px font: ascent 0.8 em, 10 px.
  EXPECT_EQ(t->layout_record()->content_y, 30 - 10);
}

// `*` on a side stretches it: margins and borders always, a padding only
// where it lies outside the declared size (content-box); the others keep
// their lengths and the content takes the rest.
TEST(cell_placement, star_sides_share_the_cell) {
  struct side_case {
    const char* name;
    const char* style;
    int32_t lead, content;  // content offset and size across (x) or down (y) in a cell 200 (60) long
  };
  // A width of 50 leaves 150 pixels for the stretching sides. One star padding takes them all.
  // Weights 1 and 2 split them into 50 and 100. With a 10 pixel left margin the right margin gets
  // 140. Padding inside a border-box width has no spare room to take, so the content stays at 0.
  const side_case across[] = {
      {"rigid box", "width: 50px; margin: 0 3px; padding: 0 2px", 5, 50},
      {"padding outside the width", "width: 50px; padding-left: 1*", 150, 50},
      {"two paddings share by weight", "width: 50px; padding-left: 1*; padding-right: 2*", 50, 50},
      {"padding inside a border-box width", "box-sizing: border-box; width: 50px; padding-left: 1*", 0, 50},
      {"star margin", "width: 50px; margin-right: 1*; margin-left: 10px", 10, 50},
      {"star border", "width: 50px; border-left: 1* solid black", 150, 50},
  };
  // The height of 10 leaves 50 of the 60 pixels. Star margins of 1 and 3 give the top a quarter,
  // 12.5, which comes out as 13.
  const side_case down[] = {
      {"rigid box", "height: 10px; margin: 3px 0; padding: 2px 0", 5, 10},
      {"padding outside the height", "height: 10px; padding-top: 1*", 50, 10},
      {"padding inside a border-box height", "box-sizing: border-box; height: 10px; padding-bottom: 1*", 0, 10},
      {"star margins", "height: 10px; margin-top: 1*; margin-bottom: 3*", 13, 10},
  };
  for (const auto& c : across) {
    SCOPED_TRACE(c.name);
    page p(body(std::string("#e { ") + c.style + " }", "<div id=e></div>"), 1024);
    html::element* e = p.find("e");
    html::place_in_cell_x(e, p.view.ptr(), 200, true, int32_t(0x80000001));
    EXPECT_EQ(e->layout_record()->content_x, c.lead);
    EXPECT_EQ(e->layout_record()->content_width, c.content);
  }
  for (const auto& c : down) {
    SCOPED_TRACE(c.name);
    page p(body(std::string("#e { ") + c.style + " }", "<div id=e></div>"), 1024);
    html::element* e = p.find("e");
    html::vertical_cell cell;
    cell.height = 60;
    // Alignment 1 keeps a box without star sides at the top, so the rigid case starts at its own 3
    // pixel margin plus 2 pixel padding.
    cell.align = 1;
    html::place_in_cell_y(e, p.view.ptr(), cell, true);
    EXPECT_EQ(e->layout_record()->content_y, c.lead);
    EXPECT_EQ(e->layout_record()->content_height, c.content);
  }
}

TEST(block_items, vertical_block_is_one_column) {
  page p(body("#b { width: 100px } #b > div { height: 20px; margin: 4px 0 } #b > #y { margin-top: 10px }",
              "<div id=b><div id=x></div><div id=y></div><div id=z></div></div>"),
         1024);
  html::element* b = p.find("b");
  EXPECT_EQ(html::row_count(b), 3);
  EXPECT_EQ(html::column_count(b), 1);
  EXPECT_EQ(html::element_child_count(b), 3);
  EXPECT_EQ(html::nth_element_child(b, 1), p.find("y"));
  EXPECT_EQ(html::item_at(b, 2, 0), p.find("z"));
  // The block has one column, so any column index past 0 finds no item, even in an existing row.
  EXPECT_EQ(html::item_at(b, 2, 1), nullptr);
  int32_t start = 0, end = 0;
  ASSERT_TRUE(html::row_range(b, 1, start, end));
  EXPECT_EQ(start, 20);  // x ends at 20; y's 10px margin starts there
  // The margins of x and y between them collapse to the larger, 10. The row of y is that margin,
  // its height and its own bottom margin: 20 + 10 + 20 + 4 = 54.
  EXPECT_EQ(end, 54);
  ASSERT_TRUE(html::column_range(b, 0, start, end));
  EXPECT_EQ(end, 100);
  // Row indexes run from 0 to 2, and an index past the last is refused.
  EXPECT_FALSE(html::row_range(b, 3, start, end));
  int32_t row = -1;
  // Position 35 lies in y itself, which covers 30 to 50.
  ASSERT_TRUE(html::row_at(p.view.ptr(), b, 35, row));
  EXPECT_EQ(row, 1);
  int32_t column = -1;
  EXPECT_TRUE(html::column_at(p.view.ptr(), b, 0, column));
  EXPECT_EQ(column, 0);
  tool::array<html::element*> items;
  EXPECT_TRUE(html::column_items(b, 0, items));
  EXPECT_EQ(items.length(), 3);
}

TEST(block_items, row_is_one_row) {
  page p(body("#r { flow: horizontal; width: 300px; height: 30px } #r > div { width: 50px }",
              "<div id=r><div id=x></div><div id=y></div></div>"),
         1024);
  html::element* r = p.find("r");
  EXPECT_EQ(html::row_count(r), 1);
  EXPECT_EQ(html::column_count(r), 2);
  EXPECT_EQ(html::item_at(r, 0, 1), p.find("y"));
  int32_t column = -1, start = 0, end = 0;
  // x covers 0 to 50 and y 50 to 100, so 60 falls in the second column.
  ASSERT_TRUE(html::column_at(p.view.ptr(), r, 60, column));
  EXPECT_EQ(column, 1);
  ASSERT_TRUE(html::column_range(r, 1, start, end));
  EXPECT_EQ(start, 50);
  EXPECT_EQ(end, 100);
  // The single row is as high as the block, 30 pixels, since the children set no height.
  ASSERT_TRUE(html::row_range(r, 0, start, end));
  EXPECT_EQ(end, 30);
  // Position 250 is inside the 300 pixel block but past the last child, and empty room belongs to
  // no column.
  EXPECT_FALSE(html::column_at(p.view.ptr(), r, 250, column));
}

// Consecutive bare rows of a table lie in one anonymous row group, which
// is not their parent: the group still lists its rows as its children and
// its cells as items, over the columns the table shares.
TEST(block_items, a_row_group_lists_its_rows_and_cells) {
  page p(body(".t { display: table } .r { display: table-row } .c { display: table-cell }",
              "<div class=t><div class=r id=r0><div class=c id=a colspan=2>a</div></div>"
              "<div class=r id=r1><div class=c id=c>c</div><div class=c id=d>d</div></div></div>"),
         640);
  // Climbs from the cell to its row and from the row to the group by layout parents. The anonymous
  // group has no element in the markup, so it cannot be found by id.
  html::element* g = p.find("a")->layout_parent()->layout_parent();
  ASSERT_TRUE(g && g->is_table_body());
  EXPECT_EQ(p.find("d")->layout_parent()->layout_parent(), g);
  // The document parent of the row is a different element, so a listing that compared parents
  // would leave the group without rows.
  EXPECT_NE(p.find("r0")->parent_element(), g);
  EXPECT_EQ(html::element_child_count(g), 2);
  EXPECT_EQ(html::nth_element_child(g, 1), p.find("r1"));
  EXPECT_EQ(html::nth_element_child(g, 2), nullptr);
  tool::array<html::element*> rows;
  html::element_children(g, rows);
  ASSERT_EQ(rows.length(), 2);
  EXPECT_EQ(rows[0], p.find("r0"));
  EXPECT_EQ(html::row_count(g), 2);
  // The first row has a single cell. It counts for two columns because of its span, which matches
  // the two cells of the second row.
  EXPECT_EQ(html::column_count(g), 2);
  // The spanned position holds no item.
  tool::array<html::element*> items;
  ASSERT_TRUE(html::row_items(g, 0, items));
  ASSERT_EQ(items.length(), 1);
  EXPECT_EQ(items[0], p.find("a"));
  EXPECT_EQ(html::item_at(g, 0, 1), nullptr);
  // Empties the array before it is used again, so that the length below counts the items of the
  // column alone.
  items.size(0);
  ASSERT_TRUE(html::column_items(g, 1, items));
  ASSERT_EQ(items.length(), 1);
  // Column 1 holds just d. The cell a reaches into that column but belongs to column 0, where it
  // starts.
  EXPECT_EQ(items[0], p.find("d"));
  EXPECT_FALSE(html::row_items(g, 5, items));
  EXPECT_EQ(html::item_at(g, 1, 1), p.find("d"));
  int32_t row = -1, start = -1, end = -1;
  // Two pixels past the top of r1 is safely inside the row, away from the edge it may share with
  // the row above.
  ASSERT_TRUE(html::row_at(p.view.ptr(), g, p.find("r1")->layout_record()->content_y + 2, row));
  EXPECT_EQ(row, 1);
  ASSERT_TRUE(html::row_range(g, 1, start, end));
  EXPECT_EQ(start, p.find("r1")->layout_record()->content_y);
}

}  // namespace
