#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "html/css/element_style.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/layout/block_layout.h"
#include "html/layout/twin_run.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::page;

// Both pages lay out alike: the dump, and the boxes, sides and heights of
// the elements e0 … e<count - 1>.
void expect_same_boxes(page& alike, page& own, int count) {
  EXPECT_EQ(alike.dump(), own.dump());
  for (int i = 0; i < count; ++i) {
    const std::string id = "e" + std::to_string(i);
    SCOPED_TRACE(id);
    const html::layout_data* a = alike.find(id.c_str())->layout_record();
    const html::layout_data* b = own.find(id.c_str())->layout_record();
    EXPECT_EQ(alike.content(id.c_str()), own.content(id.c_str()));
    for (int side = 0; side < 4; ++side) {
      EXPECT_EQ(a->margin[side], b->margin[side]) << side;
      EXPECT_EQ(a->border[side], b->border[side]) << side;
      EXPECT_EQ(a->inner_border[side], b->inner_border[side]) << side;
      EXPECT_EQ(a->padding_outside[side], b->padding_outside[side]) << side;
      EXPECT_EQ(a->padding_inside[side], b->padding_inside[side]) << side;
    }
    EXPECT_EQ(a->height_for_last_width, b->height_for_last_width);
    EXPECT_EQ(a->laid_out_height, b->laid_out_height);
    EXPECT_EQ(a->content_shift_x, b->content_shift_x);
    EXPECT_EQ(a->content_shift_y, b->content_shift_y);
    // What a later pass reads of the record: its widths, caches and baseline.
    EXPECT_EQ(a->min_content_width, b->min_content_width);
    EXPECT_EQ(a->max_content_width, b->max_content_width);
    EXPECT_EQ(a->intrinsic_extra[0], b->intrinsic_extra[0]);
    EXPECT_EQ(a->intrinsic_extra[1], b->intrinsic_extra[1]);
    EXPECT_EQ(a->baseline, b->baseline);
    EXPECT_EQ(a->last_size, b->last_size);
    EXPECT_EQ(a->given_size, b->given_size);
    EXPECT_EQ(a->flags, b->flags);
  }
}

// Sets the style attribute of the element `id`, as a page script would.
void set_style_attribute(page& p, const char* id, const std::string& text) {
  const std::u16string wide(text.begin(), text.end());
  ASSERT_TRUE(p.find(id)->set_attribute(html::attribute_id("style"), tool::wchars(wide.data(), int32_t(wide.size())),
                                        p.view.ptr()));
}

void expect_same_at_widths(page& alike, page& own, int32_t second_width, int count);

// The page whose elements share a style and the one whose elements each
// have their own (the fixture checks which is which) lay out alike at 400
// pixels and again at `second_width`.
void expect_alike_as_own(const std::string& alike_markup, const std::string& own_markup, int32_t second_width,
                         int count) {
  page alike(alike_markup, 400);
  page own(own_markup, 400);
  ASSERT_EQ(alike.find("e0")->used_style_of(alike.view.ptr()), alike.find("e1")->used_style_of(alike.view.ptr()));
  ASSERT_NE(own.find("e0")->used_style_of(own.view.ptr()), own.find("e1")->used_style_of(own.view.ptr()));
  expect_same_at_widths(alike, own, second_width, count);
}

// Both pages lay out alike at 400 pixels and after a layout at `second_width`.
void expect_same_at_widths(page& alike, page& own, int32_t second_width, int count) {
  for (int32_t width : {400, second_width}) {
    SCOPED_TRACE(width);
    if (width != 400) {
      alike.doc->layout_to_size(alike.view.ptr(), width, 600);
      own.doc->layout_to_size(own.view.ptr(), width, 600);
    }
    expect_same_boxes(alike, own, count);
  }
}

// Children of one class share one computed style, so a flow measures a run
// of them once and copies the result (twin_run). Giving each child its own
// colour gives each its own style, which forces the full measure of every
// child: both pages must lay out alike, at a first layout and at another
// width after it.
TEST(twin_run, alike_children_lay_out_as_each_measured_in_full) {
  const char* const contexts[][2] = {
      {"horizontal wrap", "#c { flow: horizontal-wrap; width: 130px }"},
      {"horizontal wrap, spaced and centred",
       "#c { flow: horizontal-wrap; width: 150px; border-spacing: 3px 2px; text-align: center; "
       "vertical-align: middle; height: 200px }"},
      {"horizontal wrap, right to left, aligned right",
       "#c { flow: horizontal-wrap; width: 130px; direction: rtl; text-align: right }"},
      {"grid", "#c { flow: row(div, div, div, div); flow-columns: repeat(3, 40px) 1*; width: 220px }"},
  };
  const char* const styles[] = {
      "width: 20px; height: 10px",
      "width: 20px; height: 10px; margin: 3px 5px; padding: 2px 1px; border: 1px solid black",
      "box-sizing: border-box; width: 30px; height: 14px; padding: 4px; border: 2px solid black",
      "width: 1*; height: 8px; margin-left: 1*",
      "height: 10px",
      "width: 25%; height: 10px",
      "width: 20px; height: 1*; vertical-align: middle",
      "width: 20px; height: 10px; vertical-align: bottom; margin-top: 2px",
      "width: 20px; height: 10px; vertical-align: baseline; padding-top: 3px",
      "width: 20px; min-width: auto; max-width: auto; height: 6px",
      "width: 20px; min-width: 30px; max-width: 25px; min-height: 12px; max-height: 8px",
      "width: 20px; border-style: solid; height: 5px",
      "width: 2em; height: 1em; font-size: 7px",
      "width: 20px; height: 10px; margin: 0 1* 0 0",
      "width: 40px; height: 10px; clear: right",
      "width: 20px; height: 10px; overflow: scroll",
      "width: 20px; height: 10px; display: inline-block; vertical-align: middle",
      "width: 20px; height: 10px; position: relative; left: 3px",
      "width: 20px; height: 10px; position: absolute; top: 2px",
      "width: 20px; height: 10px; text-align: center; vertical-align: middle",
      "box-sizing: border-box; width: 4px; height: 10px; padding: 0 3px; border: 1px solid black",
  };
  // Ten children: a run, one of another class, another run, one not shown.
  const char* const classes[] = {"k", "k", "k", "k", "o", "k", "k", "k", "n", "k"};
  const auto markup = [&](const char* context, const char* style, bool own_styles) {
    std::string css = std::string(context) + " .k { " + style + " } .o { width: 15px; height: 12px } .n { display: none }";
    std::string children;
    for (int i = 0; i < 10; ++i) {
      children += "<div id=e" + std::to_string(i) + " class=" + classes[i];
      if (own_styles) children += " style='color: #0000" + std::to_string(10 + i) + "'";
      children += "></div>";
    }
    return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px } " + css +
           "</style></head><body><div id=c>" + children + "</div></body></html>";
  };
  for (const auto& context : contexts) {
    for (const char* style : styles) {
      SCOPED_TRACE(std::string(context[0]) + ": " + style);
      expect_alike_as_own(markup(context[1], style, false), markup(context[1], style, true), 260, 10);
    }
  }
}

// Grid cells carry their cell numbers inline, so each has a style of its
// own; cells alike but for those numbers still share one measure. In the
// second page every other cell also takes `overflow-x: visible` and
// `border-left-style: none` (as good as unset for layout, but fields the
// measures read), so no cell is alike the one before it and each is
// measured in full: both pages must lay out alike.
TEST(twin_run, grid_cells_alike_but_for_their_numbers_lay_out_as_each_measured_in_full) {
  const char* const grids[][2] = {
      {"fixed tracks", "#c { flow: grid; flow-columns: 40px 30px 50px }"},
      {"fractional tracks",
       "#c { flow: grid; flow-columns: 1* 2* 1*; flow-rows: 1* 12px 2*; width: 220px; height: 160px }"},
      {"automatic tracks, spaced", "#c { flow: grid; border-spacing: 3px 2px }"},
  };
  const char* const styles[] = {
      "width: 20px; height: 10px",
      "width: 20px; height: 10px; margin: 3px 5px; padding: 2px 1px; border: 1px solid black",
      "box-sizing: border-box; width: 30px; height: 14px; padding: 4px; border: 2px solid black",
      "width: 1*; height: 8px; margin-left: 1*",
      "height: 10px",
      "width: 25%; height: 10%",
      "width: 20px; height: 1*",
      "width: 20px; min-width: 30px; max-width: 25px; min-height: 12px; max-height: 8px",
      "width: 20px; border-style: solid; height: 5px",
      "width: 2em; height: 1em; font-size: 7px",
      "width: 20px; height: 10px; overflow-y: scroll",
      "width: 20px; height: 10px; overflow: hidden",
      "width: 20px; height: 10px; display: inline-block; vertical-align: middle",
      "width: 20px; height: 10px; position: relative",
      "width: 20px; height: 10px; position: absolute",
  };
  // Cells by number, a few of them spanning, one of another class, one not
  // shown, and insets other than cell numbers, which place nothing.
  const char* const cells[][2] = {
      {"k", "left: 1#; top: 1#"},           {"k", "left: 2#; top: 1#"},
      {"k", "left: 3#; top: 1#"},           {"k", "left: 1#; top: 2#"},
      {"o", "left: 2#; top: 2#"},           {"k", "left: 3#; top: 2#"},
      {"k", "left: 1#; right: 2#; top: 3#"}, {"k", "left: 3#; top: 3#; bottom: 4#"},
      {"k", "left: 1#; top: 4#"},           {"n", "left: 2#; top: 4#"},
      {"k", "left: 2#; top: 4#; right: 5px"}, {"k", "left: 10%; top: 5#"},
      {"k", ""},
  };
  constexpr int count = int(std::size(cells));
  const auto markup = [&](const char* grid, const char* style, bool each_in_full) {
    // `.z` comes first: the cells' own class wins wherever it sets the same.
    std::string css = std::string(grid) + " .z { overflow-x: visible; border-left-style: none } .k { " + style +
                      " } .o { width: 15px; height: 12px } .n { display: none }";
    std::string children;
    for (int i = 0; i < count; ++i) {
      children += "<div id=e" + std::to_string(i) + " class='" + cells[i][0];
      if (each_in_full && i % 2) children += " z";
      children += "' style='" + std::string(cells[i][1]) + "'></div>";
    }
    return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px } " + css +
           "</style></head><body><div id=c>" + children + "</div></body></html>";
  };
  for (const auto& grid : grids) {
    for (const char* style : styles) {
      SCOPED_TRACE(std::string(grid[0]) + ": " + style);
      page alike(markup(grid[1], style, false), 400);
      page own(markup(grid[1], style, true), 400);
      expect_same_at_widths(alike, own, 300, count);
    }
  }
}

// Grid cells restyled after a first layout (the first cell of the alike
// run among them), by their style attribute or a runtime style, must lay
// out as the same grid built with those styles: what the first layout
// measured alike is measured again.
TEST(twin_run, grid_cells_restyled_after_a_layout_lay_out_as_built_so) {
  const auto cell_style = [](int i, const std::string& extra) {
    return "left: " + std::to_string(1 + i % 3) + "#; top: " + std::to_string(1 + i / 3) + "#" +
           (extra.empty() ? "" : "; " + extra);
  };
  const auto markup = [&](const std::string& first, const std::string& fifth) {
    std::string children;
    for (int i = 0; i < 9; ++i)
      children += "<div id=e" + std::to_string(i) + " style='" +
                  cell_style(i, i == 0 ? first : i == 4 ? fifth : std::string()) + "'></div>";
    return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px } #c { flow: grid } "
           "#c > div { width: 20px; height: 10px }</style></head><body><div id=c>" +
           children + "</div></body></html>";
  };
  struct restyle_case {
    const char* name;
    const char* first;
    const char* fifth;
  };
  const restyle_case cases[] = {
      {"the run's first cell", "padding-left: 6px", ""},
      {"a cell within the run", "", "margin: 2px 5px"},
      {"both, alike again", "height: 14px", "height: 14px"},
      {"one cell taller", "", "height: 30px"},
      {"one cell placed by its size", "", "width: 40%"},
      {"one cell aligned otherwise", "", "width: 10px; content-horizontal-align: right"},
      {"the run's first cell wider", "width: 30px", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page changed(markup("", ""), 400);
    for (int i : {0, 4}) set_style_attribute(changed, i == 0 ? "e0" : "e4", cell_style(i, i == 0 ? c.first : c.fifth));
    changed.view->flush_updates();
    page built(markup(c.first, c.fifth), 400);
    expect_same_boxes(changed, built, 9);
  }
  // A runtime style gives the cell a record of its own.
  page changed(markup("", ""), 400);
  ASSERT_TRUE(
      html::set_runtime_style_text(*changed.find("e4"), tool::chars("padding-top"), tool::wchars(u"4px", 3)));
  changed.view->update(false);
  page built(markup("", "padding-top: 4px"), 400);
  expect_same_boxes(changed, built, 9);
  // Changed again, then back to the others' measures: what the cells
  // noted as alike before holds only for the records as they were.
  for (const char16_t* value : {u"9px", u"0"}) {
    SCOPED_TRACE("runtime padding-top again");
    ASSERT_TRUE(html::set_runtime_style_text(*changed.find("e4"), tool::chars("padding-top"),
                                             tool::wchars(value, int32_t(std::char_traits<char16_t>::length(value)))));
    changed.view->update(false);
    const std::u16string wide(value);
    page again(markup("", "padding-top: " + std::string(wide.begin(), wide.end())), 400);
    expect_same_boxes(changed, again, 9);
  }
}

// Wrapped children restyled after a first layout (the first of the alike
// run among them), by their style attribute or a runtime style as a page
// script's element.style sets it, must lay out as the same wrap built with
// those styles: what the first layout sized alike is sized again.
TEST(twin_run, wrapped_children_restyled_after_a_layout_lay_out_as_built_so) {
  const auto markup = [](const std::string& first, const std::string& fifth) {
    std::string children;
    for (int i = 0; i < 9; ++i) {
      children += "<div id=e" + std::to_string(i);
      const std::string& own = i == 0 ? first : i == 4 ? fifth : std::string();
      if (!own.empty()) children += " style='" + own + "'";
      children += "></div>";
    }
    return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px } "
           "#c { flow: horizontal-wrap; width: 75px } #c > div { width: 20px; height: 10px }</style></head>"
           "<body><div id=c>" + children + "</div></body></html>";
  };
  struct restyle_case {
    const char* name;
    const char* first;
    const char* fifth;
  };
  const restyle_case cases[] = {
      {"the run's first child", "padding-left: 6px", ""},
      {"a child within the run", "", "margin: 2px 5px"},
      {"both, alike again", "height: 14px", "height: 14px"},
      {"one child wider, breaking its line", "", "width: 60px"},
      {"one child sized by its container", "", "width: 40%"},
      {"one child clearing", "", "clear: left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page changed(markup("", ""), 400);
    if (*c.first) set_style_attribute(changed, "e0", c.first);
    if (*c.fifth) set_style_attribute(changed, "e4", c.fifth);
    changed.view->flush_updates();
    page built(markup(c.first, c.fifth), 400);
    expect_same_boxes(changed, built, 9);
  }
  // A runtime style gives the child a record of its own; a second edit
  // replaces it again.
  page changed(markup("", ""), 400);
  for (const char16_t* value : {u"4px", u"7px"}) {
    ASSERT_TRUE(html::set_runtime_style_text(*changed.find("e4"), tool::chars("padding-left"),
                                             tool::wchars(value, int32_t(std::char_traits<char16_t>::length(value)))));
    changed.view->update(false);
  }
  page built(markup("", "padding-left: 7px"), 400);
  expect_same_boxes(changed, built, 9);
}

// Table cells of one style take the sides of the last cell measured: the
// same table with a colour on each cell measures every cell in full.
TEST(twin_run, alike_table_cells_lay_out_as_each_measured_in_full) {
  const char* const tables[][2] = {
      {"automatic", "table { border-spacing: 2px 1px }"},
      {"fixed", "table { border-spacing: 0; width: 300px }"},
      {"collapsed", "table { border-collapse: collapse }"},
  };
  const char* const styles[] = {
      "padding: 1px",
      "padding: 2px 3px 4px 5px; margin: 1px 2px",
      "border: 3px solid black; padding: 1px",
      "border-width: 5px 1px 2px 4px; border-style: solid; padding: 0 2px",
      "box-sizing: border-box; width: 30px; height: 14px; padding: 4px; border: 2px solid black",
      "padding: 5% 3%",
      "border-style: solid",
      "padding: 1em 2px; font-size: 7px",
      "padding: 1* 2px",
      "width: 40px; min-width: 50px; height: 12px; padding: 1px 2px",
      "width: 20%; padding: 0 4px; vertical-align: bottom",
      "padding: 2px; direction: rtl; text-align: right",
  };
  // Twelve cells in three rows: a run, one of another class, one spanning
  // two columns and one not shown.
  const char* const classes[] = {"k", "k", "k", "k", "k", "o", "k", "k", "k", "k", "n", "k"};
  const auto markup = [&](const char* table, const char* style, bool fixed, bool own_styles) {
    std::string css = std::string(table) + " .k { " + style + " } .o { padding: 6px } .n { display: none }";
    std::string rows;
    for (int i = 0; i < 12; ++i) {
      if (i % 4 == 0) rows += "<tr>";
      rows += "<td id=e" + std::to_string(i) + " class=" + classes[i];
      if (i == 6) rows += " colspan=2";
      if (own_styles) rows += " style='color: #0000" + std::to_string(10 + i) + "'";
      rows += ">" + std::string(size_t(1 + i % 3), 'x') + " y</td>";
      if (i % 4 == 3) rows += "</tr>";
    }
    return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px } " + css +
           "</style></head><body><table" + (fixed ? " fixedlayout" : "") + ">" + rows + "</table></body></html>";
  };
  for (const auto& table : tables) {
    const bool fixed = std::string(table[0]) == "fixed";
    for (const char* style : styles) {
      SCOPED_TRACE(std::string(table[0]) + ": " + style);
      expect_alike_as_own(markup(table[1], style, fixed, false), markup(table[1], style, fixed, true), 120, 12);
    }
  }
}

}  // namespace

namespace {

// The fields a box's width layout leaves in its record, and its answer.
std::string width_outcome(html::element* el, int32_t answer) {
  const html::layout_data* d = el->layout_record();
  std::string out = std::to_string(answer);
  for (int32_t v : {d->content_width, d->content_height, d->content_shift_x, d->content_shift_y, d->min_content_width,
                    d->max_content_width, d->height_for_last_width, d->laid_out_height, d->intrinsic_extra[0],
                    d->intrinsic_extra[1], d->baseline, d->last_size.width, d->last_size.height,
                    int32_t(d->flags & html::layout_data::layout_pending)})
    out += " " + std::to_string(v);
  for (int side = 0; side < 4; ++side)
    out += " " + std::to_string(d->inner_border[side]) + "/" + std::to_string(d->padding_inside[side]);
  return out;
}

}  // namespace

// Leaves given widths in turn take the results of the leaf laid out before
// them only where set_width gives the same: each case lays e0 then e1 out
// through the memo in one page and through set_width in the same page
// built again, after the same preparation.
TEST(leaf_width_memo, copies_only_what_set_width_would_give) {
  struct memo_case {
    const char* name;
    const char* first;   // e0's style
    const char* second;  // e1's style
    const char* second_tag;
    int32_t width;
    // Lays e1 out at this width first (0: no).
    int32_t second_before;
    // Then lays both out at this width and gives both this content width,
    // as a flow that stretches its children does (0: no).
    int32_t both_before = 0, both_stretched = 0;
    // Both take `first` from one class rule, so they share one style object.
    bool one_style = false;
  };
  const memo_case cases[] = {
      {"alike", "height: 10px", "height: 10px", "div", 50, 0},
      {"alike, the width of the layout", "height: 10px", "height: 10px", "div", 300, 0},
      {"the second laid out before at another width", "height: 10px", "height: 10px", "div", 50, 80},
      {"the second laid out before at this width", "height: 10px", "height: 10px", "div", 50, 50},
      {"the second centred", "width: 20px", "width: 20px; content-horizontal-align: center", "div", 300, 0},
      {"the second aligned right, laid out before", "width: 20px", "width: 20px; content-horizontal-align: right",
       "div", 300, 300},
      {"both stretched, alike", "width: 20px", "width: 20px", "div", 300, 0, 300, 320},
      {"both stretched, the second centred", "width: 20px", "width: 20px; content-horizontal-align: center", "div",
       300, 0, 300, 320},
      {"both stretched, the second scrolls", "width: 20px", "width: 20px; overflow-x: hidden", "div", 300, 0, 300, 320},
      {"the second border-box with paddings", "padding: 4px", "padding: 4px; box-sizing: border-box", "div", 60, 0},
      {"other paddings", "padding: 4px", "padding: 2px 6px", "div", 60, 0},
      {"the second scrolls", "height: 10px", "height: 10px; overflow: auto", "div", 60, 0},
      {"the second hides its overflow", "height: 10px", "height: 10px; overflow: hidden", "div", 60, 0},
      {"the second a block br", "display: block", "display: block", "br", 60, 0},
      {"the second holds text", "height: 10px", "height: 10px", "p", 60, 0},
      {"the second a minimum width", "height: 10px", "height: 10px; min-width: 90px", "div", 60, 0},
      {"the second right to left", "height: 10px", "height: 10px; direction: rtl", "div", 60, 0},
      {"the second vertically centred", "height: 30px", "height: 30px; content-vertical-align: middle", "div", 60, 0},
      {"one style", "height: 10px; padding: 0 3px", "", "div", 60, 0, 0, 0, true},
      {"one style, centred, the second laid out before at another width",
       "width: 20px; content-horizontal-align: center", "", "div", 60, 90, 0, 0, true},
      {"one style, border-box, both stretched", "box-sizing: border-box; width: 10px; padding: 0 4px", "", "div", 60,
       0, 60, 70, true},
      {"one style that scrolls", "height: 10px; overflow: auto", "", "div", 60, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string second_content = std::string(c.second_tag) == "p" ? "some text" : "";
    const std::string rule = c.one_style ? " .k { " + std::string(c.first) + " }" : "";
    const std::string first = c.one_style ? "class=k" : "style='" + std::string(c.first) + "'";
    const std::string second = c.one_style ? "class=k" : "style='" + std::string(c.second) + "'";
    const std::string markup =
        "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }" + rule +
        "</style></head><body><div id=c><div id=e0 " + first + "></div><" + c.second_tag + " id=e1 " + second + ">" +
        second_content + (std::string(c.second_tag) == "br" ? "" : std::string("</") + c.second_tag + ">") +
        "</div></body></html>";
    page memo_page(markup, 400), plain_page(markup, 400);
    html::element *memo_second = memo_page.find("e1"), *plain_second = plain_page.find("e1");
    ASSERT_TRUE(memo_second && plain_second);
    if (c.one_style) {
      ASSERT_EQ(memo_page.find("e0")->used_style_of(memo_page.view.ptr()),
                memo_second->used_style_of(memo_page.view.ptr()));
    }
    if (c.second_before) {
      (void)html::set_width(memo_page.view.ptr(), memo_second, c.second_before);
      (void)html::set_width(plain_page.view.ptr(), plain_second, c.second_before);
    }
    for (page* p : {&memo_page, &plain_page}) {
      for (const char* id : {"e0", "e1"}) {
        if (c.both_before) (void)html::set_width(p->view.ptr(), p->find(id), c.both_before);
        if (c.both_stretched) p->find(id)->layout_record()->content_width = c.both_stretched;
      }
    }
    html::leaf_width_memo memo;
    const int32_t memo_first = memo.set_width(memo_page.view.ptr(), memo_page.find("e0"), c.width);
    const int32_t memo_answer = memo.set_width(memo_page.view.ptr(), memo_second, c.width);
    const int32_t plain_first = html::set_width(plain_page.view.ptr(), plain_page.find("e0"), c.width);
    const int32_t plain_answer = html::set_width(plain_page.view.ptr(), plain_second, c.width);
    EXPECT_EQ(width_outcome(memo_page.find("e0"), memo_first), width_outcome(plain_page.find("e0"), plain_first));
    EXPECT_EQ(width_outcome(memo_second, memo_answer), width_outcome(plain_second, plain_answer));
  }
}

namespace {

// The fields a box's height layout leaves in its record, and its answer.
std::string height_outcome(html::element* el, int32_t answer) {
  const html::layout_data* d = el->layout_record();
  std::string out = std::to_string(answer);
  for (int32_t v : {d->content_width, d->content_height, d->content_shift_x, d->content_shift_y,
                    d->height_for_last_width, d->laid_out_height, d->last_size.width, d->last_size.height,
                    d->given_size.width, d->given_size.height})
    out += " " + std::to_string(v);
  return out;
}

}  // namespace

// Blocks given heights in turn take the results of the block laid out
// before them only where set_height gives the same: each case gives e0
// and e1 a width, then lays both out at a height through the memo in one
// page and through set_height in the same page built again.
TEST(leaf_height_memo, copies_only_what_set_height_would_give) {
  struct memo_case {
    const char* name;
    const char* first;   // e0's style
    const char* second;  // e1's style
    const char* second_content;
    int32_t height;
    // Lays e1 out at this height first (0: no).
    int32_t second_before = 0;
  };
  const memo_case cases[] = {
      {"alike", "height: 10px", "height: 10px", "", 10},
      {"alike, taller than their content", "width: 20px", "width: 20px", "", 40},
      {"the second laid out before at another height", "width: 20px", "width: 20px", "", 40, 25},
      {"the second laid out before at this height", "width: 20px", "width: 20px", "", 40, 40},
      {"the second vertically centred", "width: 20px", "width: 20px; content-vertical-align: middle", "", 40},
      {"the second at the bottom by vertical-align", "width: 20px", "width: 20px; vertical-align: bottom", "", 40},
      {"other paddings", "padding: 4px", "padding: 6px 4px 2px", "", 40},
      {"the second a border", "width: 20px", "width: 20px; border-top: 3px solid black", "", 40},
      {"the second holds a block", "width: 20px; content-vertical-align: middle",
       "width: 20px; content-vertical-align: middle", "<div style='height: 12px'></div>", 40},
      {"the second holds more than it gets, and scrolls", "width: 20px; overflow-y: auto; content-vertical-align: bottom",
       "width: 20px; overflow-y: auto; content-vertical-align: bottom", "<div style='height: 60px'></div>", 40},
      {"the second shares its height by springs", "width: 20px", "width: 20px",
       "<div style='height: 1*'></div><div style='height: 2*'></div>", 40},
      {"the second a wrap", "width: 20px", "width: 20px; flow: horizontal-wrap", "<div style='width: 5px'></div>",
       40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markup = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                               "</style></head><body><div id=c><div id=e0 style='" +
                               std::string(c.first) + "'></div><div id=e1 style='" + c.second + "'>" +
                               c.second_content + "</div></div></body></html>";
    page memo_page(markup, 400), plain_page(markup, 400);
    for (page* p : {&memo_page, &plain_page}) {
      for (const char* id : {"e0", "e1"}) (void)html::set_width(p->view.ptr(), p->find(id), 60);
      if (c.second_before) (void)html::set_height(p->view.ptr(), p->find("e1"), c.second_before);
    }
    html::leaf_height_memo memo;
    const int32_t memo_first = memo.set_height(memo_page.view.ptr(), memo_page.find("e0"), c.height);
    const int32_t memo_answer = memo.set_height(memo_page.view.ptr(), memo_page.find("e1"), c.height);
    const int32_t plain_first = html::set_height(plain_page.view.ptr(), plain_page.find("e0"), c.height);
    const int32_t plain_answer = html::set_height(plain_page.view.ptr(), plain_page.find("e1"), c.height);
    EXPECT_EQ(height_outcome(memo_page.find("e0"), memo_first), height_outcome(plain_page.find("e0"), plain_first));
    EXPECT_EQ(height_outcome(memo_page.find("e1"), memo_answer), height_outcome(plain_page.find("e1"), plain_answer));
    EXPECT_EQ(memo_page.dump(), plain_page.dump());
  }
}
