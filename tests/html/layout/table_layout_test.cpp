#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "html/css/element_style.h"
#include "html/dom/bookmark.h"
#include "html/dom/table_cells.h"
#include "html/layout/box_painter.h"
#include "html/paint/painting.h"
#include "tests/gool/recording_graphics.h"
#include "html/layout/current_item_marker.h"
#include "html/layout/relayout.h"
#include "html/layout/table_layout.h"
#include "tests/html/layout/layout_fixture.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace {

using layout_test::box;
using layout_test::page;

// A page with the box font's 16 px squares: "ab" is 32 px wide and 16 tall.
std::string table_page(const std::string& css, const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 16px } "
         "table { border-spacing: 0; padding: 0 } td { padding: 0 } " +
         css + "</style></head><body>" + body + "</body></html>";
}

html::element* group_of(page& p, const char* cell_id) {
  html::element* cell = p.find(cell_id);
  return cell && cell->layout_parent() ? cell->layout_parent()->layout_parent() : nullptr;
}

struct span_case {
  const char* name;
  const char16_t* value;
  int32_t expected;
};

TEST(table_cells, spans_are_clamped) {
  const span_case cases[] = {
      {"absent", nullptr, 1},        {"zero", u"0", 1},          {"negative", u"-3", 1},
      {"plain", u"4", 4},            {"over the cap", u"50000", 20000},
      {"huge digits", u"99999999999999999999999", 20000},        {"not a number", u"x", 1},
      {"leading space", u" 2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::attribute_list attributes;
    if (c.value) {
      std::u16string_view text(c.value);
      attributes.set(html::attribute_id("colspan"), tool::wchars(text.data(), int32_t(text.size())));
      attributes.set(html::attribute_id("rowspan"), tool::wchars(text.data(), int32_t(text.size())));
    }
    EXPECT_EQ(html::cell_colspan(attributes), c.expected);
    EXPECT_EQ(html::cell_rowspan(attributes), c.expected);
  }
}

TEST(table_layout, cells_line_up_in_columns) {
  page p(table_page("", "<table id=t><tr><td id=a>ab<td id=b>abcd</tr><tr><td id=c>abc<td id=d>a</tr></table>"),
         640);
  EXPECT_TRUE(p.find("t")->is_table());
  EXPECT_EQ(p.content("a"), (box{0, 0, 48, 16})) << p.dump();
  EXPECT_EQ(p.content("b"), (box{48, 0, 64, 16}));
  EXPECT_EQ(p.content("c"), (box{0, 16, 48, 16}));
  EXPECT_EQ(p.content("d"), (box{48, 16, 64, 16}));
  EXPECT_EQ(p.content("t").width, 112);
  // The document model finds cells through their rows and row groups.
  const gool::point at = p.find("d")->view_pos(p.view.ptr());
  EXPECT_EQ(at, gool::point(48, 16));
  html::element* group = group_of(p, "a");
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->is_table_body());
  EXPECT_TRUE(p.find("a")->layout_parent()->is_table_row());
  EXPECT_EQ(html::table_row_count(group), 2);
  EXPECT_EQ(html::table_column_count(group), 2);
}

TEST(table_layout, spacing_and_collapse) {
  // Spacing lies between columns and rows; collapsing borders takes it
  // away and starts the content in the middle of the table's border.
  page spaced(table_page("table { border-spacing: 4px 6px }",
                         "<table id=t><tr><td id=a>ab<td id=b>ab</tr><tr><td id=c>ab<td>ab</tr></table>"),
              640);
  EXPECT_EQ(spaced.content("b").x, 36) << spaced.dump();
  EXPECT_EQ(spaced.content("c").y, 22);
  EXPECT_EQ(spaced.content("t").width, 68);

  page collapsed(table_page("table { border-spacing: 4px; border-collapse: collapse; border: 5px solid black }",
                            "<table id=t><tr><td id=a>ab<td id=b>ab</tr></table>"),
                 640);
  const html::layout_data* d = collapsed.find("t")->layout_record();
  EXPECT_EQ(d->padding_outside[0], -2) << collapsed.dump();
  EXPECT_EQ(d->padding_outside[2], -3);
  EXPECT_EQ(d->padding_outside[1], -2);
  EXPECT_EQ(d->padding_outside[3], -3);
  EXPECT_EQ(collapsed.content("b").x - collapsed.content("a").x, 32);
}

TEST(table_layout, spans_take_free_positions) {
  page p(table_page("", "<table><tr><td id=a rowspan=2>ab<td id=b>ab<td id=c colspan=0>ab</tr>"
                        "<tr><td id=d>ab<td id=e>ab</tr>"
                        "<tr><td id=f colspan=2>abcd<td id=g rowspan=3>ab</tr></table>"),
         640);
  html::element* group = group_of(p, "a");
  ASSERT_TRUE(group);
  int32_t rows = 0, columns = 0;
  ASSERT_TRUE(group->layout_record()->grid_size(rows, columns));
  // The rowspan of the last row leaves no empty rows behind it.
  EXPECT_EQ(rows, 3) << p.dump();
  EXPECT_EQ(columns, 3);
  // Below the row span the next cell takes the first free position.
  EXPECT_EQ(group->layout_record()->cell_at(1, 1), p.find("d"));
  EXPECT_EQ(group->layout_record()->cell_at(1, 0), nullptr);  // spanned
  EXPECT_EQ(group->layout_record()->cell_at(2, 2), p.find("g"));
  EXPECT_EQ(p.content("d").x, p.content("b").x);
  // The cell spanning two rows is as tall as both, and is hit in both.
  EXPECT_EQ(p.content("a").height, 32);
  EXPECT_EQ(html::table_body_element_at(p.view.ptr(), group, {4, 24}, html::table_hit::exact), p.find("a"));
  int32_t fr = 0, lr = 0, fc = 0, lc = 0;
  EXPECT_EQ(static_cast<html::table_body_data*>(group->layout_record())->cell_covering(1, 0, fr, lr, fc, lc),
            p.find("a"));
  EXPECT_EQ((std::vector<int32_t>{fr, lr, fc, lc}), (std::vector<int32_t>{0, 1, 0, 0}));
  ASSERT_TRUE(group->layout_record()->cell_position(*group, *p.find("f")->first_child(), fr, lr, fc, lc));
  EXPECT_EQ((std::vector<int32_t>{fr, lr, fc, lc}), (std::vector<int32_t>{2, 2, 0, 1}));
}

TEST(table_layout, spanning_cells_widen_their_columns) {
  page p(table_page("", "<table><tr><td id=a>a<td id=b>a</tr><tr><td id=c colspan=2>abcdefgh</tr></table>"), 640);
  // The 128 px cell spreads its excess over both columns.
  EXPECT_EQ(p.content("a").width + p.content("b").width, 128) << p.dump();
  EXPECT_EQ(p.content("c").width, 128);
}

TEST(table_layout, row_groups_by_tag) {
  // TBODY after TFOOT goes before it; the table's columns are shared.
  page p(table_page("", "<table id=t><thead id=h><tr><td>ab</tr></thead><tfoot id=f><tr><td>abcd</tr></tfoot>"
                        "<tbody id=b><tr><td id=x>a</tr></tbody></table>"),
         640);
  const auto* d = dynamic_cast<const html::table_layout_data*>(p.find("t")->layout_record());
  ASSERT_TRUE(d);
  ASSERT_EQ(d->flow.length(), 3);
  EXPECT_EQ(d->flow[0].ptr(), p.find("h"));
  EXPECT_EQ(d->flow[1].ptr(), p.find("b"));
  EXPECT_EQ(d->flow[2].ptr(), p.find("f"));
  EXPECT_EQ(d->flow[2]->flow_index, 2);
  EXPECT_EQ(p.content("x").width, 64) << p.dump();
  EXPECT_LT(p.content("b").y, p.content("f").y);
}

TEST(table_layout, bare_rows_get_anonymous_groups) {
  std::vector<std::string> lines;
  tool::debug_output_handler old = tool::set_debug_output(
      {[](void* parameter, int, int, const char16_t* text, int32_t length) {
         static_cast<std::vector<std::string>*>(parameter)->push_back(std::string(text, text + length));
       },
       &lines});
  {
    page p(table_page(".t { display: table } .r { display: table-row } .c { display: table-cell }",
                      "<div class=t id=t><div class=r id=r1><div class=c id=a>ab</div><div class=c>a</div></div>"
                      "<div id=odd>x</div>"
                      "<div class=r id=r2><div class=c>a</div><div class=c id=d>abcd</div></div></div>"),
           640);
    html::element* t = p.find("t");
    EXPECT_TRUE(t->is_table());
    html::element* g1 = p.find("r1")->layout_parent();
    html::element* g2 = p.find("r2")->layout_parent();
    ASSERT_TRUE(g1 && g2);
    EXPECT_NE(g1, g2);
    EXPECT_TRUE(g1->is_table_body());
    EXPECT_NE(g1->flags & html::EF_MANAGED_CHILDREN, 0u);
    EXPECT_EQ(g1->tag_id(), html::TAG_TBODY);
    EXPECT_EQ(t->element_child_count(), 3);  // no document child added
    // The groups share the columns.
    EXPECT_EQ(p.content("a").width, 32) << p.dump();
    EXPECT_EQ(p.content("d").x, 32);
  }
  tool::set_debug_output(old);
  int reports = 0;
  for (const auto& l : lines) reports += l == "<DIV> element is not expected in <table>\n";
  EXPECT_EQ(reports, 1);
}

TEST(table_layout, a_bare_row_joins_a_row_group_set_up_after_it) {
  page p(table_page(".t { display: table } .r { display: table-row } .c { display: table-cell }",
                    "<div class=t id=t><div class=r id=x><div class=c>a</div></div></div>"),
         640);
  html::view* v = p.view.ptr();
  html::element* t = p.find("t");
  tool::handle<html::element> group = html::element::create(html::TAG_TBODY);
  tool::handle<html::element> row = html::element::create(html::tag_id("tr", 2));
  row->append_child(html::element::create(html::TAG_TD).ptr(), v);
  group->append_child(row.ptr(), v);
  t->append_child(group.ptr(), v);
  // First set-up: the group after the row is not set up yet.
  html::update_layout(v, t);
  EXPECT_NE(p.find("x")->layout_parent(), group.ptr());
  html::update_layout(v, t);
  EXPECT_EQ(p.find("x")->layout_parent(), group.ptr()) << p.dump();
  // Building the group again keeps the row it adopted.
  html::update_layout(v, group.ptr());
  EXPECT_EQ(p.find("x")->layout_parent(), group.ptr());
  EXPECT_EQ(html::table_row_count(group.ptr()), 2);
}

// A sheet and the content widths it gives cells #a and #b.
struct width_case {
  const char* name;
  const char* css;
  int32_t a, b;
};

template <size_t N>
void expect_cell_widths(const width_case (&cases)[N], const char* table) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(table_page(c.css, table), 640);
    EXPECT_EQ(p.content("a").width, c.a) << p.dump();
    EXPECT_EQ(p.content("b").width, c.b);
  }
}

TEST(table_layout, widths_share_the_room) {
  const width_case cases[] = {
      {"auto fits at max-content", "", 32, 64},
      {"fixed width grows by max", "table { width: 192px }", 64, 128},
      {"percent weights", "table { width: 200px } #a { width: 25% } #b { width: 75% }", 50, 150},
      {"narrow room gives mins", "table { width: 10px }", 32, 64},
  };
  expect_cell_widths(cases, "<table><tr><td id=a>ab<td id=b>abcd</tr></table>");
}

// A cell's specified width sets both of its column measures: a keyword
// width is measured, a length taken as it stands.
TEST(table_layout, a_cell_width_sets_its_column_measures) {
  const width_case cases[] = {
      {"auto narrow takes mins", "table { width: 10px }", 32, 32},
      {"max-content keeps one line", "table { width: 10px } #a { width: max-content }", 80, 32},
      {"min-content shares the room", "table { width: 400px } #a { width: min-content }", 200, 200},
      {"length below min-content keeps the longest word", "table { width: 10px } #a { width: 20px }", 32, 32},
      {"length above max", "#a { width: 120px }", 120, 32},
  };
  expect_cell_widths(cases, "<table><tr><td id=a>ab cd<td id=b>ab</tr></table>");
}

TEST(table_layout, rtl_places_column_zero_rightmost) {
  page p(table_page("table { direction: rtl }", "<table id=t><tr><td id=a>ab<td id=b>abcd<td id=c colspan=1>a</tr></table>"),
         640);
  EXPECT_GT(p.content("a").x, p.content("b").x) << p.dump();
  EXPECT_GT(p.content("b").x, p.content("c").x);
  EXPECT_EQ(p.content("a").x + p.content("a").width, p.content("t").x + p.content("t").width);
}

TEST(table_layout, fixed_layout_rows_copy_the_first) {
  const std::string rows =
      "<thead><tr><td id=h1>a<tr><td id=h2>a<br>a</thead>"
      "<tbody><tr><td id=a>a<tr><td id=b>a<br>a<br>a<tr><td id=c>a</tbody>";
  const int64_t before = html::table_cell_height_measures();
  page p(table_page("", "<table fixedlayout id=t>" + rows + "</table>"), 640);
  const int64_t measured = html::table_cell_height_measures() - before;
  EXPECT_TRUE(p.find("t")->layout_kind() == 8);
  // THEAD measures every row; TBODY only its first.
  EXPECT_EQ(p.content("h2").height, 32) << p.dump();
  EXPECT_EQ(p.content("b").height, 16);
  EXPECT_EQ(p.content("c").y - p.content("b").y, 16);
  EXPECT_LE(measured, 3 * 2);  // two THEAD rows and the first TBODY row, per pass
}

// Laying a table out again after a column's width changed keeps the cells
// whose columns stayed as they were: the boxes must still be those of a
// fresh layout at the new width (wrapping text, spans, paddings and
// fixed layout's copied rows).
TEST(table_layout, a_column_width_change_lays_out_as_a_fresh_table) {
  struct table_case {
    const char* name;
    const char* attributes;
  };
  struct padding_case {
    const char* name;
    const char* css;
  };
  const table_case tables[] = {{"auto", ""}, {"fixed", " fixedlayout"}};
  // Percent paddings resolve against the row group: the widths it had
  // before must not reach the columns.
  const padding_case paddings[] = {{"pixels", ".p { padding: 0 3px }"}, {"percent", ".p { padding: 0 5% 0 2% }"}};
  const char* widths[] = {"32px", "96px", "64px", "200px"};
  auto markup = [](const table_case& t, const padding_case& pad, const char* width) {
    return table_page(std::string("#h { width: ") + width + " } " + pad.css,
                      std::string("<table id=t") + t.attributes +
                          "><tr><td id=h>ab<td id=x class=p>abcd<td id=y rowspan=2>a b c</tr>"
                          "<tr><td id=c>ab ab ab<td>abc</tr>"
                          "<tr><td colspan=2 id=s>ab ab ab ab<td>a b</tr>"
                          "<tr><td>abc abc<td>a<td>ab ab</tr></table>");
  };
  for (const table_case& t : tables) {
    for (const padding_case& pad : paddings) {
      SCOPED_TRACE(std::string(t.name) + ", " + pad.name);
      page changed(markup(t, pad, "48px"), 640);
      for (const char* width : widths) {
        SCOPED_TRACE(width);
        const std::u16string wide(width, width + std::char_traits<char>::length(width));
        ASSERT_TRUE(html::set_runtime_style_text(*changed.find("h"), tool::chars("width"),
                                                 tool::wchars(wide.data(), int32_t(wide.size()))));
        changed.view->update(false);
        page fresh(markup(t, pad, width), 640);
        EXPECT_EQ(changed.dump(), fresh.dump());
      }
    }
  }
}

// A fixed table measures its first row alone; cells of the later rows
// still get their paddings on the very first layout.
TEST(table_layout, fixed_layout_pads_cells_of_later_rows) {
  page p(table_page(".p { padding: 2px 5px }",
                    "<table fixedlayout id=t><tr><td id=a class=p>ab<td id=b class=p>ab</tr>"
                    "<tr><td id=c class=p>ab<td id=d class=p>ab</tr>"
                    "<tr><td id=e class=p>ab<td id=f>ab</tr></table>"),
         640);
  EXPECT_EQ(p.content("a"), (box{5, 2, 32, 16})) << p.dump();
  EXPECT_EQ(p.content("b"), (box{47, 2, 32, 16}));
  EXPECT_EQ(p.content("c"), (box{5, 22, 32, 16}));
  EXPECT_EQ(p.content("d"), (box{47, 22, 32, 16}));
  EXPECT_EQ(p.content("e"), (box{5, 42, 32, 16}));
  // An unpadded cell fills its column.
  EXPECT_EQ(p.content("f"), (box{42, 40, 42, 20}));
  for (const char* id : {"c", "d", "e"}) {
    SCOPED_TRACE(id);
    const html::layout_data* d = p.find(id)->layout_record();
    EXPECT_EQ(d->padding_outside[html::side_left], 5);
    EXPECT_EQ(d->padding_outside[html::side_right], 5);
    EXPECT_EQ(d->padding_outside[html::side_top], 2);
  }
}

// A cell restyled between layouts is measured again, not served from what
// its earlier layout kept.
TEST(table_layout, a_restyled_cell_is_measured_again) {
  struct restyle_case {
    const char* name;
    const char* property;
    const char16_t* value;
    const char* css;
  };
  const restyle_case cases[] = {
      {"padding", "padding-left", u"7px", "#c { padding-left: 7px }"},
      {"font size", "font-size", u"32px", "#c { font-size: 32px }"},
      {"width", "width", u"80px", "#c { width: 80px }"},
  };
  const char* body = "<table><tr><td id=a>ab<td id=b>abcd</tr><tr><td id=c>ab ab<td>a</tr></table>";
  for (const restyle_case& c : cases) {
    SCOPED_TRACE(c.name);
    page changed(table_page("", body), 640);
    const std::u16string_view value(c.value);
    ASSERT_TRUE(html::set_runtime_style_text(*changed.find("c"), tool::chars::from_cstr(c.property),
                                             tool::wchars(value.data(), int32_t(value.size()))));
    changed.view->update(false);
    page fresh(table_page(c.css, body), 640);
    EXPECT_EQ(changed.dump(), fresh.dump());
  }
}

// A cell takes the style of the cell above it only when nothing tells
// their rows apart: equal rows share, rules that pick rows by position or
// attributes keep the cells' own styles.
TEST(table_layout, cells_share_the_style_of_the_cell_above_only_in_equal_rows) {
  struct share_case {
    const char* name;
    const char* css;
    const char* second_row;
    bool shared;
    int32_t second_height;
  };
  const share_case cases[] = {
      {"plain rows", "", "<tr>", true, 16},
      {"odd and even rows", "tr:nth-child(even) td { font-size: 32px }", "<tr>", false, 32},
      {"first row", "tr:first-child td { font-size: 32px }", "<tr>", false, 16},
      {"a row after a row", "tr + tr td { font-size: 32px }", "<tr>", false, 32},
      {"row classes", "tr.big td { font-size: 32px }", "<tr class=big>", false, 32},
  };
  for (const share_case& c : cases) {
    SCOPED_TRACE(c.name);
    page p(table_page(c.css, std::string("<table><tr><td id=a>ab<td>ab</tr>") + c.second_row +
                                 "<td id=b>ab<td>ab</tr></table>"),
           640);
    EXPECT_EQ(p.find("a")->used_style.ptr() == p.find("b")->used_style.ptr(), c.shared);
    EXPECT_EQ(p.content("b").height, c.second_height) << p.dump();
  }
}

TEST(table_layout, hidden_rows_take_no_room_and_keep_columns) {
  page p(table_page("", "<table><tr><td id=a>a</tr><tr style='display: none'><td>abcdefgh</tr>"
                        "<tr><td id=c>a</tr></table>"),
         640);
  EXPECT_EQ(p.content("c").y, 16) << p.dump();
}

// Row heights: a row's own height is its least; a table's height beyond
// its rows goes to the rows in proportion to their heights; cells aligned
// by baseline move down to the row's baseline (box font: ascent 0.8 em).
TEST(table_layout, row_heights) {
  struct height_case {
    const char* name;
    const char* css;
    const char* body;
    const char* id;
    int32_t height;
  };
  const height_case cases[] = {
      {"row height", "", "<table><tr style='height: 40px'><td id=a>ab</tr></table>", "a", 40},
      {"row height below the content", "", "<table><tr style='height: 4px'><td id=a>ab</tr></table>", "a", 16},
      {"table height, short row", "table { height: 96px }",
       "<table><tr><td id=a>ab</tr><tr><td id=b>ab<br>ab</tr></table>", "a", 32},
      {"table height, tall row", "table { height: 96px }",
       "<table><tr><td id=a>ab</tr><tr><td id=b>ab<br>ab</tr></table>", "b", 64},
      {"table height, two groups", "table { height: 64px }",
       "<table><thead><tr><td id=a>ab</tr></thead><tbody><tr><td id=b>ab</tr></tbody></table>", "b", 32},
      // Baselines 26 (a) and 13 (b): b, 48 px tall, ends 13 px lower than
      // it would at the row's top.
      {"baseline row", "td { vertical-align: baseline }",
       "<table><tr><td id=a style='font-size: 32px'>ab<td id=b>ab<br>ab<br>ab</tr></table>", "a", 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(table_page(c.css, c.body), 640);
    EXPECT_EQ(p.content(c.id).height, c.height) << p.dump();
  }
}

TEST(table_layout, baseline_cells_stand_on_the_row_baseline) {
  page p(table_page("td { vertical-align: baseline }",
                    "<table><tr><td id=a style='font-size: 32px'>ab<td id=b>ab<td id=c style='vertical-align: top'>ab"
                    "</tr></table>"),
         640);
  // Baselines at 26 (a) and 13 (b): b's lines move 13 px down, c's stay.
  EXPECT_EQ(p.find("a")->layout_record()->content_shift_y, 0);
  EXPECT_EQ(p.find("b")->layout_record()->content_shift_y, -13) << p.dump();
  EXPECT_EQ(p.find("c")->layout_record()->content_shift_y, 0);
}

// A row group's columns are its table's: re-measuring the group in place
// measures the table, and a bar the group shows narrows the table's
// columns so that they fit beside it.
TEST(table_layout, a_row_group_answers_through_its_table) {
  std::string rows;
  for (int i = 0; i < 10; ++i) rows += "<tr><td>ab<td>ab</tr>";
  page p(table_page("table { width: 200px } tbody { height: 40px; overflow-y: auto }",
                    "<table id=t><tbody id=g><tr><td id=a>ab<td id=b>ab</tr>" + rows + "</tbody></table>"),
         640);
  html::view* v = p.view.ptr();
  html::element* group = p.find("g");
  ASSERT_TRUE(group && group->is_table_body());
  (void)v->process_updates();
  ASSERT_TRUE(group->has_vscrollbar()) << p.dump();
  const int32_t client_right = group->content_extent(v).right;
  EXPECT_LT(client_right, 200);
  const box b = p.content("b");
  EXPECT_LE(b.x + b.width, client_right) << p.dump();
  EXPECT_EQ(p.content("a").width + b.width, client_right);

  // New, wider content in a cell: the group re-measures through the table,
  // whose first column widens.
  p.find("a")->set_text(v, u"abcdefgh");
  p.find("a")->drop_layout(v);
  v->invalidate_intrinsics(p.find("t"));
  EXPECT_TRUE(html::layout_if_needed(v, *group));
  EXPECT_GE(p.content("a").width, 8 * 16) << p.dump();
  EXPECT_FALSE(html::layout_if_needed(v, *group));
}

TEST(table_hit, exact_and_nearest) {
  page p(table_page("table { border-spacing: 4px }",
                    "<table id=t><tr id=r0><td id=a>ab<td id=b>ab</tr><tr><td id=c>ab<td id=d>ab</tr></table>"),
         640);
  html::element* group = group_of(p, "a");
  ASSERT_TRUE(group);
  html::view* v = p.view.ptr();
  using html::table_hit;
  // Inside a cell, both modes.
  EXPECT_EQ(html::table_body_element_at(v, group, {5, 5}, table_hit::exact), p.find("a")) << p.dump();
  EXPECT_EQ(html::table_body_element_at(v, group, {40, 24}, table_hit::nearest), p.find("d"));
  // In the spacing: exact finds the row's band, nearest the cell before.
  EXPECT_EQ(html::table_body_element_at(v, group, {33, 5}, table_hit::exact), p.find("r0"));
  EXPECT_EQ(html::table_body_element_at(v, group, {33, 5}, table_hit::nearest), p.find("a"));
  // Far right of the last column: the row's last cell.
  EXPECT_EQ(html::table_body_element_at(v, group, {600, 24}, table_hit::nearest), p.find("d"));
  int32_t row = -1;
  ASSERT_TRUE(html::table_row_at(v, group, -5, row));
  EXPECT_EQ(row, 0);
  ASSERT_TRUE(html::table_row_at(v, group, 5000, row));
  EXPECT_EQ(row, 1);
  int32_t column = -1;
  EXPECT_TRUE(html::table_column_at(group, 40, column));
  EXPECT_EQ(column, 1);
  EXPECT_FALSE(html::table_column_at(group, 5000, column));
  // Through the document's hit walk.
  html::element* hit = p.doc->element_at(v, gool::point(p.content("d").x + 2, p.content("d").y + 2), 0);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit == p.find("d") || hit->parent_element() == p.find("d"));
}

// The element a bookmark lies in: its node, or the node's parent for text.
const html::element* element_of(const html::bookmark& bm) {
  if (!bm.valid()) return nullptr;
  return bm.target->is_element() ? static_cast<const html::element*>(bm.target.ptr()) : bm.target->parent_element();
}

TEST(table_caret, rows_stop_the_caret_and_points_find_the_nearest_cell) {
  page p(table_page("table { border-spacing: 4px; margin-left: 20px }",
                    "<table id=t><tr id=r0><td id=a>ab<td id=b>ab</tr><tr id=r1><td id=c>ab<td id=d>ab</tr></table>"),
         640);
  html::view* v = p.view.ptr();
  // A row stops the caret at its start; at its end only when it is last.
  html::element* r0 = p.find("r0");
  html::element* r1 = p.find("r1");
  EXPECT_TRUE(r0->is_caret_stop(v, r0->start_position()));
  EXPECT_FALSE(r0->is_caret_stop(v, r0->end_position()));
  EXPECT_TRUE(r1->is_caret_stop(v, r1->end_position()));
  EXPECT_FALSE(r1->is_caret_stop(v, html::bookmark(p.find("c"), 0, false)));

  // Points of the table's content box; cells are 32 x 16, 4 apart.
  html::element* t = p.find("t");
  const struct {
    const char* name;
    gool::point at;
    const char* cell;
  } cases[] = {
      {"inside a cell", {10, 10}, "a"},
      {"spacing right of a cell", {34, 10}, "a"},
      {"left of the table", {-15, 30}, "c"},
      {"far right of the last column", {500, 30}, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const html::bookmark bm = t->bookmark_at(v, c.at);
    EXPECT_EQ(element_of(bm), p.find(c.cell)) << (element_of(bm) ? tool::to_utf8(element_of(bm)->short_debug_name()).c_str() : "none") << " pos " << bm.linear_pos();
  }
}

struct painted {
  html::element* el;
  gool::point at;
  html::box_painter::op what;
  bool operator==(const painted&) const = default;
};

struct recording_boxes final : html::box_painter {
  std::vector<painted> calls;
  void paint(html::view*, html::element* el, gool::point at, op what) override { calls.push_back({el, at, what}); }
};

class row_marker final : public html::current_item_marker {
 public:
  html::element* row = nullptr;
  int32_t marker_mode = mode_row;
  gool::rect area;
  int32_t size = -1;
  bool is_active() const override { return true; }
  html::element* marked() const override { return row; }
  int32_t mode() const override { return marker_mode; }
  void paint(html::view*, gool::graphics*, const gool::rect& a, int32_t s) override { area = a, size = s; }
};

// Bare rows under a caption: their anonymous row group stands below it,
// and every position counts from the group's origin.
TEST(table_paint, rows_then_the_outline_pass_over_rows_cells_and_the_marker) {
  page p(table_page("table { border-spacing: 4px } .o { outline: 1px solid red } td.clip { overflow: hidden }",
                    "<table><caption>ab</caption><tr id=r0 class=o><td id=a>ab<td id=b class=clip>ab</tr>"
                    "<tr id=r1><td id=c>ab<td id=d>ab</tr></table>"),
         640);
  html::view* v = p.view.ptr();
  html::element* group = group_of(p, "a");
  ASSERT_TRUE(group && group->is_table_body());
  using op = html::box_painter::op;
  const gool::point at(100, 200);
  html::element *r0 = p.find("r0"), *r1 = p.find("r1");
  const gool::point r0_at(100, 200), r1_at(100, 220);

  // Rows, then the outline pass if any is pending.
  recording_boxes rows;
  html::draw_table_rows(v, nullptr, *group, at, rows);
  const std::vector<painted> painted_rows = {{r0, r0_at, op::paint}, {r1, r1_at, op::paint}, {group, at, op::draw_content}};
  EXPECT_EQ(rows.calls, painted_rows) << p.dump();

  // The pass: the row's own outline, then its cells (a clipping cell keeps
  // its outlines to itself).
  recording_boxes outlines;
  html::draw_table_outlines(v, nullptr, *group, at, true, outlines);
  const std::vector<painted> expected = {
      {r0, r0_at, op::own_outline},          {p.find("a"), {100, 200}, op::draw_outline},
      {p.find("b"), {136, 200}, op::own_outline}, {p.find("c"), {100, 220}, op::draw_outline},
      {p.find("d"), {136, 220}, op::draw_outline},
  };
  EXPECT_EQ(outlines.calls, expected);

  // The view's marker on a row in the row mode makes the pass run and is
  // painted over the row; in another mode it is left alone.
  tool::handle<row_marker> marker(new row_marker());
  marker->row = r1;
  html::set_current_item_marker(v, marker.ptr());
  recording_boxes marked;
  html::draw_table_rows(v, nullptr, *group, at, marked);
  ASSERT_FALSE(marked.calls.empty());
  EXPECT_EQ(marked.calls.back(), (painted{group, at, op::outline_pass}));
  html::draw_table_outlines(v, nullptr, *group, at, false, marked);
  EXPECT_EQ(marker->area, gool::rect(100, 220, 100 + 68, 220 + 16));
  EXPECT_EQ(marker->size, 16);
  marker->marker_mode = 1;
  marker->area = gool::rect();
  recording_boxes other;
  html::draw_table_rows(v, nullptr, *group, at, other);
  html::draw_table_outlines(v, nullptr, *group, at, false, other);
  EXPECT_EQ(other.calls[2].what, op::draw_content);
  EXPECT_TRUE(marker->area.is_empty());
  html::set_current_item_marker(v, nullptr);
  EXPECT_EQ(html::current_item_marker_of(v), nullptr);
}

// Painted for real: a row's outline lies where the row does, once, also
// for a bare row whose anonymous row group (not its parent) places it.
TEST(table_paint, a_row_outline_is_drawn_once_where_the_row_lies) {
  const struct {
    const char* name;
    const char* body;
    const char* fills;
  } cases[] = {
      {"row group under a caption",
       "<table><caption>ab</caption><tr><td>ab<td>ab</tr><tr id=r1><td>ab<td>ab</tr></table>",
       "-2,44,0,64 64,44,66,64 -2,44,66,46 -2,62,66,64 "},
      {"bare rows, a group each",
       "<div class=t><div class=r><div class=c>ab</div><div class=c>ab</div></div>"
       "<div class=r id=r1><div class=c>ab</div><div class=c>ab</div></div></div>",
       "-2,14,0,34 64,14,66,34 -2,14,66,16 -2,32,66,34 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(table_page("caption { height: 30px } #r1 { outline: 2px solid #ff0000 } .t { display: table } "
                      ".r { display: table-row } .c { display: table-cell }",
                      c.body),
           640);
    html::view* v = p.view.ptr();
    tool::handle<gool_test::recording_graphics> g(new gool_test::recording_graphics());
    html::paint(v, g.ptr(), *p.doc, gool::point(0, 0), true);
    html::draw_outlines(v, g.ptr(), *p.doc, gool::point(0, 0), true, false, true);
    std::string red;
    for (const auto& call : g->calls)
      if (call.rfind("fill ffff0000 ", 0) == 0) red += call.substr(14) + " ";
    EXPECT_EQ(red, c.fills) << p.dump();
  }
}

TEST(table_limits, huge_spans_and_long_tables) {
  html::set_table_position_limit(1 << 16);
  {
    page p(table_page("", "<table><tr><td id=a colspan=20000 rowspan=20000>a<td id=b>b</tr></table>"), 640);
    html::element* group = group_of(p, "a");
    ASSERT_TRUE(group);
    int32_t rows = 0, columns = 0;
    ASSERT_TRUE(group->layout_record()->grid_size(rows, columns));
    EXPECT_LE(int64_t(rows) * columns, int64_t(1) << 17);
    EXPECT_EQ(rows, 1);
  }
  html::set_table_position_limit(html::default_table_position_limit);
  std::string many = "<table id=t>";
  for (int i = 0; i < 5000; ++i) many += "<tr><td>a<td>b</tr>";
  many += "</table>";
  page p(table_page("", many), 640);
  EXPECT_EQ(p.content("t").height, 5000 * 16);
  // Stray structure: cells outside rows, rows outside tables.
  page stray(table_page("", "<td id=x>a</td><tr><td>b</td></tr><div style='display: table-row'>c</div>"), 640);
  EXPECT_GE(stray.content("x").width, 0);
}

// Spans whose positions just reach the limit are kept; one more is cut to
// what the rows there are leave room for.
TEST(table_limits, spans_at_the_edge_of_the_limit) {
  struct edge_case { const char* name; std::string rows; int32_t columns, column_of_x; };
  std::string below_tall;
  for (int i = 1; i < 10; ++i) below_tall += "<tr><td" + std::string(i == 9 ? " id=x" : "") + ">x</tr>";
  const edge_case cases[] = {
      {"one row at the limit", "<tr><td id=a colspan=100></tr>", 100, -1},
      {"one row past it", "<tr><td id=a colspan=101></tr>", 100, -1},
      {"second row at the limit", "<tr><td id=a>a</tr><tr><td colspan=50></tr>", 50, -1},
      {"second row past it", "<tr><td id=a>a</tr><tr><td colspan=51></tr>", 50, -1},
      // A 10 x 10 span fits: row 9's cell moves past it. An 11 x 10 one
      // keeps 9 rows (the cells beside it take a twelfth column): row 9's
      // cell stays in column 0.
      {"rows at the limit", "<tr><td id=a colspan=10 rowspan=10></tr>" + below_tall, 11, 10},
      {"rows past it", "<tr><td id=a colspan=11 rowspan=10></tr>" + below_tall, 12, 0},
  };
  html::set_table_position_limit(100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(table_page("", "<table>" + c.rows + "</table>"), 640);
    html::element* group = group_of(p, "a");
    ASSERT_TRUE(group);
    int32_t rows = 0, columns = 0;
    ASSERT_TRUE(group->layout_record()->grid_size(rows, columns));
    EXPECT_EQ(columns, c.columns);
    if (c.column_of_x >= 0) {
      ASSERT_TRUE(p.find("x"));
      EXPECT_EQ(p.find("x")->flow_index, c.column_of_x);
    }
  }
  html::set_table_position_limit(html::default_table_position_limit);
}

}  // namespace
