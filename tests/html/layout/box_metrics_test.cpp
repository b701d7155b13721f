/*
 * Checks how borders, paddings and margins are turned into pixels and divided between the outside
 * and the inside of the declared size, and how layout stops at a nesting limit. The metric tests
 * lay out a page first and then call the metric functions again on one element with a containing
 * box given by hand. Results are read back from the element's layout record. The nesting test
 * changes settings that are shared by the whole process and puts them back before it ends.
 */
#include "html/layout/box_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "tests/html/layout/layout_fixture.h"
#include "tool/format.h"

namespace {

using layout_test::page;

struct metrics_case {
  const char* name;
  const char* css;
  int32_t outer_border, inner_border, outer_padding, inner_padding;  // left side
};

// Lays out a div styled by the case and compares its left side's parts
// (in a box 300 wide, 200 high).
void expect_left_side(const metrics_case& c) {
  SCOPED_TRACE(c.name);
  page p(std::string("<html><head><style>#x {") + c.css + "}</style></head><body><div id=x></div></body></html>", 400);
  html::element* x = p.find("x");
  ASSERT_TRUE(x);
  html::box_metrics m;
  // The containing box passed here is 300 wide although the page is 400, so percentages in the
  // cases resolve against 300.
  html::compute_h_metrics(p.view.ptr(), x, m, 300, 200);
  const html::layout_data* d = x->layout_record();
  EXPECT_EQ(d->border[0], c.outer_border);
  EXPECT_EQ(d->inner_border[0], c.inner_border);
  EXPECT_EQ(d->padding_outside[0], c.outer_padding);
  EXPECT_EQ(d->padding_inside[0], c.inner_padding);
}

TEST(box_metrics, box_sizing_splits_sides) {
  // The outside parts are added around the declared size and the inside parts are taken out of it.
  // A horizontally scrolling box with no box-sizing is split like padding-box: border outside,
  // padding inside. A border width without a style counts as no border at all.
  const metrics_case cases[] = {
      {"content-box", "border: 2px solid black; padding: 0 10px", 2, 0, 10, 0},
      {"border-box", "box-sizing: border-box; border: 2px solid black; padding: 0 10px", 0, 2, 0, 10},
      {"padding-box", "box-sizing: padding-box; border: 2px solid black; padding: 0 10px", 2, 0, 0, 10},
      {"scrolling box", "overflow-x: auto; border: 2px solid black; padding: 0 10px", 2, 0, 0, 10},
      {"border without style", "border-width: 2px; padding: 0 10px", 0, 0, 10, 0},
  };
  for (const auto& c : cases) expect_left_side(c);
}

TEST(box_metrics, zero_lengths_of_any_scaling_unit_are_zero) {
  // Zeros skip the conversion; the non-zero rows show the same units still
  // convert, and a keyword width (no number to scale) is measured.
  const metrics_case cases[] = {
      {"zero dip border", "border: 0dip solid black; padding: 0 3px", 0, 0, 3, 0},
      {"zero em padding", "border: 1px solid black; padding: 0em", 1, 0, 0, 0},
      {"zero percent padding", "padding-left: 0%", 0, 0, 0, 0},
      {"zero pt border", "border: 0pt solid black", 0, 0, 0, 0},
      {"em padding", "font-size: 10px; padding-left: 2em", 0, 0, 20, 0},
      {"percent padding", "padding-left: 10%", 0, 0, 30, 0},
      {"thin border", "border-left: thin solid black", 1, 0, 0, 0},
  };
  for (const auto& c : cases) expect_left_side(c);
}

TEST(box_metrics, percentages_resolve_horizontally_only) {
  page p("<html><head><style>#x { margin-left: 10%; margin-top: 10% } #m { border-left-style: solid;"
         "box-sizing: border-box }</style></head><body><div id=x></div><div id=m></div></body></html>",
         400);
  html::box_metrics m;
  html::element* x = p.find("x");
  html::compute_h_metrics(p.view.ptr(), x, m, 300, 200);
  html::compute_v_metrics(p.view.ptr(), x, m, 300, 200);
  // The left margin is 10% of 300. The same percentage on the top margin gives 0, although a width
  // and a height were both passed.
  EXPECT_EQ(x->layout_record()->margin[0], 30);
  EXPECT_EQ(x->layout_record()->margin[1], 0);
  EXPECT_EQ(m.maximum[html::box_metrics::margin_first], html::layout_data::unset);
  // A styled border without a width is medium wide.
  html::element* mb = p.find("m");
  html::compute_h_metrics(p.view.ptr(), mb, m, 300, 200);
  // The test asks just for more than zero, so it does not depend on how many pixels a medium
  // border takes. With border-box sizing the border is counted inside, which leaves the outer part
  // at 0.
  EXPECT_GT(mb->layout_record()->inner_border[0], 0);
  EXPECT_EQ(mb->layout_record()->border[0], 0);
}

TEST(layout_limits, nesting_beyond_the_limit_is_not_laid_out) {
  std::vector<std::string> lines;
  // Collects debug messages in a local vector through a raw pointer. The old handler has to be
  // back in place before the vector goes out of scope.
  tool::debug_output_handler old = tool::set_debug_output(
      {[](void* parameter, int, int, const char16_t* text, int32_t length) {
         static_cast<std::vector<std::string>*>(parameter)->push_back(std::string(text, text + length));
       },
       &lines});
  // The limit must be set before the page is made, because the page is laid out as it is
  // constructed.
  html::set_layout_depth_limit(6);
  std::string markup = "<html><body>";
  for (int i = 0; i < 10; ++i) markup += "<div id=d" + std::to_string(i) + " style='padding-top: 1px'>";
  markup += "text";
  for (int i = 0; i < 10; ++i) markup += "</div>";
  markup += "</body></html>";
  {
    page p(markup, 300);
    // These checks carry on after a failure. One that returned early would skip the two calls
    // below and leave the limit and the handler changed for later tests.
    EXPECT_GT(p.content("d0").height, 0);
    EXPECT_EQ(p.content("d9").height, 0);
  }
  html::set_layout_depth_limit(html::default_layout_depth_limit);
  tool::set_debug_output(old);
  int reports = 0;
  for (const auto& l : lines) reports += l.find("nested deeper") != std::string::npos;
  // Several of the ten nested blocks lie beyond a limit of 6, yet the message comes once and not
  // once for each block.
  EXPECT_EQ(reports, 1);
}

}  // namespace
