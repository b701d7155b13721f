#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gool/cursor.h"
#include "html/behavior/column_resizer.h"
#include "html/dom/deferred_rows.h"
#include "html/layout/table_layout.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::column_resizer_ctl;
using widget_test::widget_page;

std::string table_markup(const char* second_width, const char* first_style = "") {
  std::string out =
      "<style>body{margin:0} table{behavior:column-resizer;border-spacing:0} th,td{padding:0;border:none}</style>"
      "<table id=t><thead><tr><th id=a style='width:100px;";
  out += first_style;
  out += "'>A</th><th id=b style='width:";
  out += second_width;
  out += "'>B</th><th id=c style='width:100px'>C</th></tr></thead>"
         "<tbody><tr><td>1</td><td>2</td><td>3</td></tr></tbody></table>";
  return out;
}

column_resizer_ctl* resizer(widget_page& page) {
  return widget_test::behavior_of<column_resizer_ctl>(page.find("#t"));
}

// The x of a cell's right border-box edge relative to the table.
int32_t edge_in_table(widget_page& page, html::element* cell) {
  html::element* t = page.find("#t");
  return cell->pos_relative_to(page.view.ptr(), t).x + cell->border_box(page.view.ptr(), html::element::space_self).right;
}

// Every row and cell of the two pages' row groups has the same size and
// place in its table, in document order; each is asked for its place
// before its record is read.
void expect_same_rows(widget_page& page, widget_page& other) {
  html::element* t = page.find("#t");
  html::element* ot = other.find("#t");
  std::vector<html::element*> all, other_all;
  widget_test::all_elements(page.find("tbody"), all);
  widget_test::all_elements(other.find("tbody"), other_all);
  ASSERT_EQ(all.size(), other_all.size());
  int32_t differing = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const gool::point pa = all[i]->pos_relative_to(page.view.ptr(), t);
    const gool::point pb = other_all[i]->pos_relative_to(other.view.ptr(), ot);
    const html::layout_data* a = all[i]->layout_record();
    const html::layout_data* b = other_all[i]->layout_record();
    if (a->content_width != b->content_width || a->content_height != b->content_height || pa != pb)
      if (++differing <= 3)
        ADD_FAILURE() << "element " << i << ": " << a->content_width << "x" << a->content_height << " at " << pa.x
                      << "," << pa.y << " vs " << b->content_width << "x" << b->content_height << " at " << pb.x
                      << "," << pb.y;
  }
  EXPECT_EQ(differing, 0);
}

// The view x of a header cell's right border-box edge.
int32_t right_edge(widget_page& page, const char* id) {
  return page.find(id)->border_box(page.view.ptr(), html::element::space_view).right;
}

TEST(column_resizer, the_drag_zone_is_three_pixels_each_side) {
  widget_page page(table_markup("100px"));
  column_resizer_ctl* r = resizer(page);
  ASSERT_TRUE(r);
  html::element* a = page.find("#a");
  html::element* t = page.find("#t");
  const int32_t edge = edge_in_table(page, a);
  struct zone_case {
    int32_t dx;
    bool on_border;
  };
  const zone_case cases[] = {{-4, false}, {-3, true}, {0, true}, {3, true}, {4, false}};
  for (const auto& c : cases) EXPECT_EQ(r->gap_at(page.view.ptr(), t, a, edge + c.dx, 5) != nullptr, c.on_border) << c.dx;
  // A fixed-width cell offers no border.
  widget_page fixed(table_markup("100px", "min-width:50px;max-width:50px"));
  html::element* fa = fixed.find("#a");
  EXPECT_EQ(resizer(fixed)->gap_at(fixed.view.ptr(), fixed.find("#t"), fa, edge_in_table(fixed, fa), 5), nullptr);
}

TEST(column_resizer, dragging_writes_the_width_within_min_width) {
  widget_page page(table_markup("100px", "min-width:40px"));
  column_resizer_ctl* r = resizer(page);
  ASSERT_TRUE(r);
  html::element* a = page.find("#a");
  const int32_t y = 5, edge = right_edge(page, "#a");
  const int32_t before = a->layout_record()->content_width;
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {edge - 1, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {edge - 1, y}, 0);
  EXPECT_TRUE(r->is_dragging());
  EXPECT_EQ(page.view->get_capture(), a);
  (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {edge + 29, y}, 0);
  page.view->pump();
  EXPECT_EQ(a->layout_record()->content_width, before + 30);
  EXPECT_NE(page.view->take("post 149").find("post 149 a<a"), std::string::npos);
  // Far to the left: never below min-width.
  (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {0, y}, 0);
  EXPECT_GE(a->layout_record()->content_width, 40);
  EXPECT_LT(a->layout_record()->content_width, before);
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, {0, y}, 0);
  EXPECT_FALSE(r->is_dragging());
  EXPECT_EQ(page.view->get_capture(), nullptr);
}

// A drag step lays the table out once and measures only the dragged
// header cell: the body cell of its column keeps its line at the new width
// and is only resized; the other cells keep everything.
TEST(column_resizer, a_drag_step_measures_only_the_dragged_column) {
  widget_page page(table_markup("100px"));
  ASSERT_TRUE(resizer(page));
  const int32_t y = 5, edge = right_edge(page, "#a");
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {edge - 1, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {edge - 1, y}, 0);
  const int64_t before = html::table_cell_height_measures();
  (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {edge + 9, y}, 0);
  page.view->pump();
  EXPECT_EQ(html::table_cell_height_measures() - before, 1);
  EXPECT_EQ(page.find("#a")->layout_record()->content_width, 110);
  EXPECT_EQ(page.find("tbody td")->layout_record()->content_width, 110);
}

// Cells resized without a new layout must still be laid out where their
// lines change: far rows of a scrolled table whose text wraps at the new
// width grow and push the rows below, also after a cell's text changed
// between two steps; widths, positions and hit tests agree after
// scrolling there.
TEST(column_resizer, narrowing_wraps_far_cells_and_moves_the_rows_below) {
  constexpr int32_t rows = 300, wrapping = 250, edited = 280, probe = 290;
  std::string markup =
      "<style>body{margin:0} #s{height:200px;overflow:auto} table{behavior:column-resizer;border-spacing:0}"
      " th,td{padding:0;border:none} td:first-child{width:10px}</style><div id=s><table id=t><thead><tr><th id=a style='width:100px'>A</th>"
      "<th style='width:100px'>B</th></tr></thead><tbody>";
  for (int32_t i = 0; i < rows; ++i)
    markup += "<tr><td>" + std::string(i == wrapping ? "w w w" : "1") + "</td><td>b</td></tr>";
  widget_page page(markup + "</tbody></table></div>");
  html::view* v = page.view.ptr();
  auto cell = [&](int32_t row, int32_t column) {
    return page.find(("tbody tr:nth-child(" + std::to_string(row + 1) + ") td:nth-child(" +
                      std::to_string(column + 1) + ")").c_str());
  };
  auto row_top = [&](int32_t row) { return cell(row, 1)->pos_relative_to(v, page.find("#t")).y; };
  const int32_t line = cell(0, 0)->layout_record()->content_height;
  ASSERT_GT(line, 0);
  ASSERT_EQ(cell(wrapping, 0)->layout_record()->content_height, line);
  const int32_t probe_top = row_top(probe);

  const int32_t y = 5, edge = right_edge(page, "#a");
  auto drag_to = [&](int32_t x) {
    (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {x, y}, 0);
    page.view->pump();
  };
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {edge - 1, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {edge - 1, y}, 0);
  // The body cells ask for 10 pixels: the header's width makes the column's.
  // A first small step resizes every body cell in place.
  drag_to(edge - 5);
  drag_to(edge - 80);
  const int32_t narrow = page.find("#a")->layout_record()->content_width;
  ASSERT_LT(narrow, 30);
  const int32_t grown = cell(wrapping, 0)->layout_record()->content_height;
  EXPECT_GE(grown, 2 * line);
  EXPECT_EQ(row_top(probe), probe_top + grown - line);
  EXPECT_EQ(cell(rows - 1, 0)->layout_record()->content_width, narrow);
  EXPECT_EQ(cell(edited, 0)->layout_record()->content_height, line);

  // A far cell edited between two steps is laid out at the next one.
  cell(edited, 0)->set_text(v, tool::wchars(u"w w w", 5));
  page.update();
  drag_to(edge - 79);
  EXPECT_EQ(cell(edited, 0)->layout_record()->content_width, narrow + 1);
  EXPECT_GE(cell(edited, 0)->layout_record()->content_height, 2 * line);
  const int32_t edited_growth = cell(edited, 0)->layout_record()->content_height - line;
  EXPECT_EQ(row_top(probe), probe_top + grown - line + edited_growth);
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, {edge - 79, y}, 0);

  // Scrolled to the probe row, the point over its second cell hits it.
  html::element* s = page.find("#s");
  ASSERT_TRUE(s->scroll_to_y(v, row_top(probe), 0));
  page.update();
  html::element* target = cell(probe, 1);
  const gool::rect box = target->border_box(v, html::element::space_view);
  ASSERT_GT(box.top, 0);
  ASSERT_LT(box.bottom, 200);
  EXPECT_EQ(v->element_at({(box.left + box.right) / 2, (box.top + box.bottom) / 2}), target);
  EXPECT_EQ(cell(probe, 0)->layout_record()->content_width, narrow + 1);
}

// Drag steps that only resize cells in place, and those that lay cells
// out again (a far cell wrapping, a far cell edited wider than its
// column), leave the table as a full layout at the final width does.
TEST(column_resizer, drag_steps_end_as_a_full_layout_at_the_final_width) {
  constexpr int32_t rows = 200, wrapping = 150, edited = 170;
  auto markup = [&](int32_t first_width, bool edited_wide) {
    std::string out =
        "<style>body{margin:0} table{behavior:column-resizer;border-spacing:0} th,td{padding:0;border:none}"
        " td:first-child{width:10px}</style><table id=t><thead><tr><th id=a style='width:" +
        std::to_string(first_width) + "px'>A</th><th style='width:60px'>B</th><th style='width:60px'>C</th></tr>"
        "</thead><tbody>";
    for (int32_t i = 0; i < rows; ++i) {
      out += "<tr><td>" + std::string(i == wrapping ? "w w w" : "1") + "</td><td>b</td><td>";
      out += i == edited && edited_wide ? "cccccccccccccccccccccccccccccccccccccccc" : "c";
      out += "</td></tr>";
    }
    return out + "</tbody></table>";
  };
  widget_page page(markup(100, false));
  const int32_t y = 5, edge = right_edge(page, "#a");
  auto step = [&](int32_t x) {
    (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {x, y}, 0);
    page.view->pump();
  };
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {edge - 1, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {edge - 1, y}, 0);
  for (int32_t x : {edge - 10, edge - 20, edge + 15}) step(x);
  html::element* far = page.find(("tbody tr:nth-child(" + std::to_string(edited + 1) + ") td:nth-child(3)").c_str());
  far->set_text(page.view.ptr(), tool::wchars(u"cccccccccccccccccccccccccccccccccccccccc", 40));
  page.update();
  for (int32_t x : {edge - 30, edge - 80, edge - 79}) step(x);
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, {edge - 79, y}, 0);
  page.update();

  widget_page full(markup(page.find("#a")->layout_record()->content_width, true));
  html::element* t = page.find("#t");
  html::element* ft = full.find("#t");
  EXPECT_EQ(t->layout_record()->content_width, ft->layout_record()->content_width);
  EXPECT_EQ(t->layout_record()->content_height, ft->layout_record()->content_height);
  expect_same_rows(page, full);
}

// Drag steps that leave far rows of a long table to be placed later: those
// rows read as a fresh layout at the final width does, whether reached by
// a position query, a hit test or painting after scrolling there, also
// after a far cell's text changed between two steps.
TEST(column_resizer, rows_placed_late_read_as_a_fresh_layout) {
  constexpr int32_t rows = 300, edited = 280, probe = 290;
  auto markup = [&](int32_t first_width, bool edited_wide) {
    std::string out =
        "<style>body{margin:0} #s{height:200px;overflow:auto} table{behavior:column-resizer;border-spacing:0}"
        " th,td{padding:0;border:none} td:first-child{width:10px}</style><div id=s><table id=t><thead><tr>"
        "<th id=a style='width:" +
        std::to_string(first_width) + "px'>A</th><th style='width:60px'>B</th><th style='width:60px'>C</th></tr>"
        "</thead><tbody>";
    for (int32_t i = 0; i < rows; ++i)
      out += "<tr><td>" + std::string(i == edited && edited_wide ? "1 1" : "1") + "</td><td>b</td><td>c</td></tr>";
    return out + "</tbody></table></div>";
  };
  widget_page page(markup(100, false));
  html::view* v = page.view.ptr();
  const int32_t y = 5, edge = right_edge(page, "#a");
  auto step = [&](int32_t x) {
    (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {x, y}, 0);
    page.view->pump();
  };
  auto cell_of = [](widget_page& p, int32_t row, int32_t column) {
    return p.find(("tbody tr:nth-child(" + std::to_string(row + 1) + ") td:nth-child(" + std::to_string(column + 1) +
                   ")").c_str());
  };
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {edge - 1, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {edge - 1, y}, 0);
  // The first step resizes every cell; the next ones leave far rows waiting.
  step(edge - 5);
  step(edge - 10);
  EXPECT_GT(html::unsettled_row_groups, 0);
  // A far cell edited while its row waits: the next step lays it out.
  html::element* far = cell_of(page, edited, 0);
  far->set_text(v, tool::wchars(u"1 1", 3));
  page.update();
  for (int32_t x : {edge + 15, edge - 20, edge - 25, edge - 22}) step(x);
  EXPECT_GT(html::unsettled_row_groups, 0);
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, {edge - 22, y}, 0);
  page.view->pump();
  // A repaint of the window walks the rows the scroller shows, not the
  // waiting ones (the recording surface takes a window's clip for it).
  page.surface->set_clip_rect(gool::rect(0, 0, 800, 600));
  page.view->render_document(nullptr, false);
  page.surface->set_clip_rect(gool::rect());
  EXPECT_GT(html::unsettled_row_groups, 0);

  widget_page fresh(markup(page.find("#a")->layout_record()->content_width, true));
  html::element* t = page.find("#t");
  html::element* ft = fresh.find("#t");
  // A far row's cells asked for their place before anything painted them.
  for (int32_t column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    html::element* c = cell_of(page, probe, column);
    html::element* fc = cell_of(fresh, probe, column);
    EXPECT_EQ(c->pos_relative_to(v, t), fc->pos_relative_to(fresh.view.ptr(), ft));
    EXPECT_EQ(c->border_box(v, html::element::space_self), fc->border_box(fresh.view.ptr(), html::element::space_self));
  }
  // Scrolled to that row, both paint alike and a point over its cells hits them.
  for (widget_page* p : {&page, &fresh}) {
    (void)p->view->on_mouse(html::MOUSE_MOVE, 0, 0, {790, 590}, 0);
    html::element* cell = cell_of(*p, probe - 5, 1);
    ASSERT_TRUE(p->find("#s")->scroll_to_y(p->view.ptr(), cell->pos_relative_to(p->view.ptr(), p->find("#t")).y, 0));
    p->update();
    p->surface->calls.clear();
    p->view->render_document(nullptr, false);
  }
  EXPECT_EQ(page.surface->calls, fresh.surface->calls);
  for (int32_t column = 0; column < 3; ++column) {
    html::element* target = cell_of(page, probe, column);
    const gool::rect box = target->border_box(v, html::element::space_view);
    ASSERT_GT(box.top, 0);
    ASSERT_LT(box.bottom, 200);
    EXPECT_EQ(v->element_at({(box.left + box.right) / 2, (box.top + box.bottom) / 2}), target) << column;
  }
  expect_same_rows(page, fresh);
}

TEST(column_resizer, a_flex_column_makes_the_neighbour_give_way) {
  widget_page page(table_markup("2*"));
  column_resizer_ctl* r = resizer(page);
  ASSERT_TRUE(r);
  html::element* t = page.find("#t");
  html::element* c = page.find("#c");
  // The last cell's border after a flex column does not move.
  EXPECT_EQ(r->gap_at(page.view.ptr(), t, c, edge_in_table(page, c), 5), nullptr);
  // Dragging the second cell's border: the third cell gives up the change.
  html::element* b = page.find("#b");
  const int32_t c_before = c->layout_record()->content_width;
  const int32_t y = 5, edge = right_edge(page, "#b");
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {edge, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {edge, y}, 0);
  ASSERT_TRUE(r->is_dragging());
  EXPECT_EQ(r->cell(), b);
  (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {edge + 10, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, {edge + 10, y}, 0);
  EXPECT_EQ(c->layout_record()->content_width, c_before - 10);
}

}  // namespace
