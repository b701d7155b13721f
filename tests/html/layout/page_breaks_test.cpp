/*
 * Exercises pagination by laying out small HTML documents with fixed pixel sizes and comparing the
 * page ranges the document returns with positions worked out by hand. Each test builds its markup
 * through one wrapper, so block and line positions follow from simple sums. Most then paginate
 * through a shared helper that also checks the ranges join up. Tests that look at page marks read
 * them from the layout records, which pagination fills in place, so the marks have to be read
 * after paginating.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/layout_engine.h"
#include "html/layout/page_breaks.h"
#include "layout_fixture.h"

namespace {

using layout_test::page;

// The caller's css comes after the base rules, so a rule of equal weight overrides them: `p {
// font-size: 100px }` replaces the 10px here. Every div is 100px high unless the css says
// otherwise, which lets tests add up positions.
std::string wrap(const std::string& css, const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0; border: none } div { height: 100px }"
         "p { margin: 0; font-size: 10px; width: 40px }" +
         css + "</style></head><body>" + body + "</body></html>";
}

// Returns only the page tops, but also checks the returned count and the joins. The checks are
// EXPECT ones because gtest's fatal assertions need a function returning void.
std::vector<int32_t> tops_of(page& p, int32_t page_height) {
  tool::array<html::page_range> pages;
  const int32_t n = p.doc->paginate(p.view.ptr(), page_height, pages);
  std::vector<int32_t> tops;
  for (const auto& r : pages) tops.push_back(r.top);
  EXPECT_EQ(n, pages.length());
  // Pages must neither overlap nor leave a gap, or content would be drawn twice or lost.
  for (int32_t i = 1; i < pages.length(); ++i) EXPECT_EQ(pages[i].top, pages[i - 1].bottom);
  return tops;
}

const char* five_blocks = "<div id=a></div><div id=b></div><div id=c></div><div id=d></div><div id=e></div>";

// Percentages are measured against the 250 px page, so 50% is 125 px. A break before `b` at 100 is
// ignored, while one before `c` at 200 is taken; the next page then runs from 200 to 450 and a
// third holds the rest. For break-after the block's bottom counts: 100 for `a`, 200 for `b`.
TEST(page_breaks, boxes_ask_for_breaks_in_percentages_of_the_page) {
  struct break_case {
    const char* name;
    const char* css;
    std::vector<int32_t> tops;
  };
  // Five 100 px blocks on 250 px pages; `c` straddles the first page's bottom.
  const break_case cases[] = {
      {"no rule: the page ends at its height", "", {0, 250}},
      {"break before a later block", "#b { page-break-before: always }", {0, 100, 350}},
      {"break before the first block has nothing to push", "#a { page-break-before: always }", {0, 250}},
      {"break before ignored above its share", "#b { page-break-before: 50% }", {0, 250}},
      {"break before taken below its share", "#c { page-break-before: 50% }", {0, 200, 450}},
      {"keep together moves the page end to the block's top", "#c { page-break-inside: avoid }", {0, 200, 450}},
      {"break after in the lower half", "#b { page-break-after: 50% }", {0, 200, 450}},
      {"break after in the upper half is ignored", "#a { page-break-after: 50% }", {0, 250}},
      {"auto switches a rule off", "#c { page-break-before: auto; page-break-inside: auto }", {0, 250}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(c.css, five_blocks), 400, 100);
    EXPECT_EQ(tops_of(p, 250), c.tops) << p.dump();
  }
}

TEST(page_breaks, boxes_record_the_pages_they_appear_on) {
  // The wrapper needs `height: auto` to span all 500 px; the base rule would hold it at 100 px and
  // it would end on page one.
  page p(wrap("#wrap { height: auto }", std::string("<div id=wrap>") + five_blocks + "</div>"), 400, 100);
  tool::array<html::page_range> pages;
  ASSERT_EQ(p.doc->paginate(p.view.ptr(), 250, pages), 2) << p.dump();
  // The pair is the first and last page a box appears on, counted from 1, with 0 for no page. The
  // record is looked up on every call, so the same lambda serves after the reset.
  auto marks = [&](const char* id) {
    const html::layout_data* d = p.find(id)->layout_record();
    return std::pair<int, int>(d->page_marks[0], d->page_marks[1]);
  };
  EXPECT_EQ(marks("a"), std::make_pair(1, 1));
  EXPECT_EQ(marks("e"), std::make_pair(2, 2));
  EXPECT_EQ(marks("wrap"), std::make_pair(1, 2));
  // The reset before a pagination clears every mark.
  html::installed_layout_engine()->reset_page_breaks(p.view.ptr(), *p.doc);
  for (const char* id : {"a", "c", "e", "wrap"}) EXPECT_EQ(marks(id), std::make_pair(0, 0)) << id;
}

TEST(page_breaks, text_blocks_break_between_lines) {
  // Ten 10 px lines starting at 95: the first ends below the page, so the
  // page ends at its top and the block goes whole onto the next page.
  page p(wrap("#lead { height: 95px } #t { width: 20px }", "<div id=lead></div><p id=t>aa bb cc dd ee ff gg hh ii jj</p>"),
         400, 100);
  html::element* el = p.find("t");
  auto* d = dynamic_cast<html::text_block_data*>(el->layout_record());
  ASSERT_TRUE(d) << p.dump();
  // At 20px wide each two-letter word takes its own line. The positions below depend on that, so
  // the test stops here if the count differs.
  ASSERT_EQ(d->lines.length(), 10);
  EXPECT_EQ(tops_of(p, 100), (std::vector<int32_t>{0, 95})) << p.dump();
  // The page from 95 to 195 holds exactly all ten lines, so the block's first and last page are
  // both 2, though it starts above 100.
  EXPECT_EQ(d->page_marks[0], 2);
  EXPECT_EQ(d->page_marks[1], 2);

  // Pages of 37 px hold three lines each; lines are never cut.
  page q(wrap("#t { width: 20px }", "<p id=t>aa bb cc dd ee ff gg hh ii jj</p>"), 400, 100);
  // The fourth line spans 30 to 40 and would cross 37, so the page ends at 30. The next limits, 67
  // and 97, pull back to 60 and 90 in the same way, leaving the tenth line alone on page 4.
  EXPECT_EQ(tops_of(q, 37), (std::vector<int32_t>{0, 30, 60, 90})) << q.dump();
  auto* e = dynamic_cast<html::text_block_data*>(q.find("t")->layout_record());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->lines[2].page_mark, 1);
  EXPECT_EQ(e->lines[3].page_mark, 2);
  EXPECT_EQ(e->page_marks[0], 1);
  EXPECT_EQ(e->page_marks[1], 4);
}

// Without a rule seven lines fit between 30 and 100 and three follow. Either rule ends the first
// page at 30, and the second, reaching 130, just holds the whole block.
TEST(page_breaks, text_blocks_honour_the_break_rules) {
  struct rule_case {
    const char* name;
    const char* css;
    std::vector<int32_t> tops;
  };
  // Ten 10 px lines from 30 to 130 on 100 px pages.
  const rule_case cases[] = {
      {"lines fill the page", "", {0, 100}},
      {"break before", "#t { page-break-before: always }", {0, 30}},
      {"kept together", "#t { page-break-inside: avoid }", {0, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#lead { height: 30px } #t { width: 20px }") + c.css,
                "<div id=lead></div><p id=t>aa bb cc dd ee ff gg hh ii jj</p>"),
           400, 100);
    EXPECT_EQ(tops_of(p, 100), c.tops) << p.dump();
  }
}

// Four blocks end at exactly 400, so breaks, margins or padding after them add no page. A 5px
// border is drawn from 400 to 405 and therefore needs a third one.
TEST(page_breaks, pages_end_with_the_last_drawn_box) {
  struct end_case {
    const char* name;
    const char* css;
    const char* body;
    std::vector<int32_t> tops;
  };
  // 100 px blocks on 200 px pages: what trails the last block makes no page.
  const end_case cases[] = {
      {"four blocks fill two pages", "", "<div></div><div></div><div></div><div></div>", {0, 200}},
      {"a fifth block starts a third", "", "<div></div><div></div><div></div><div></div><div></div>", {0, 200, 400}},
      {"a break after the last block", "#d { page-break-after: always }",
       "<div></div><div></div><div></div><div id=d></div>", {0, 200}},
      {"an empty breaking paragraph at the end", "#e { margin: 10px 0; page-break-after: always }",
       "<div></div><div></div><div></div><div></div><p id=e></p>", {0, 200}},
      {"a trailing bottom margin", "body { margin-bottom: 30px }", "<div></div><div></div><div></div><div></div>",
       {0, 200}},
      {"trailing padding of a wrapper", "#w { padding-bottom: 30px }",
       "<section id=w><div></div><div></div><div></div><div></div></section>", {0, 200}},
      {"a wrapper's bottom border is drawn", "#w { border-bottom: 5px solid }",
       "<section id=w><div></div><div></div><div></div><div></div></section>", {0, 200, 400}},
      {"a break after a block that others follow", "#a { page-break-after: always }",
       "<div id=a></div><div></div>", {0, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(c.css, c.body), 400, 100);
    EXPECT_EQ(tops_of(p, 200), c.tops) << p.dump();
  }
}

TEST(page_breaks, degenerate_pages_still_advance) {
  // A line taller than the page cannot move the break to its own top.
  page tall(wrap("p { font-size: 100px }", "<p id=t>x</p>"), 400, 100);
  // Moving the break to the line's top would leave the page end at 0 and never advance, so the
  // line is cut every 30 px instead.
  EXPECT_EQ(tops_of(tall, 30), (std::vector<int32_t>{0, 30, 60, 90})) << tall.dump();
  // No height: one empty page.
  tool::array<html::page_range> pages;
  EXPECT_EQ(tall.doc->paginate(tall.view.ptr(), 0, pages), 1);
  EXPECT_EQ(pages[0], (html::page_range{0, 0}));
  // At most max_pages.
  page huge(wrap("#a { height: 5000px }", "<div id=a></div>"), 400, 100);
  // One-pixel pages over 5000 px would make 5000 of them, so the count stops at the limit.
  EXPECT_EQ(huge.doc->paginate(huge.view.ptr(), 1, pages), html::element::max_pages);
}

}  // namespace
