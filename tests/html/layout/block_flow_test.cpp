/*
 * Checks block layout end to end: how widths fill a container, how vertical margins collapse, and
 * what floats, hidden, positioned and generated boxes do to the flow around them. Most tests build
 * markup with wrap(), let a page lay it out at a given viewport width, then read content boxes
 * back by id and compare them with sizes worked out by hand. Table-driven tests build a fresh page
 * for each row, so no layout carries over within the table. The tests of caching, runtime sizes,
 * behaviors and layers go further: they change an element or its layout record after the first
 * layout, lay out again, and check what was recomputed and what was kept.
 */
#include <gtest/gtest.h>

#include "html/dom/airborn_ctx.h"
#include "html/dom/ctl.h"
#include "html/dom/names.h"
#include "html/layout/block_layout.h"
#include "html/layout/trans_ctx.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

using layout_test::box;
using layout_test::page;

// The reset comes before the caller's css and strips margins, paddings and borders from html and
// body. Content coordinates therefore start at 0,0 and body is as wide as the page, which the
// absolute numbers in the tests count on.
std::string wrap(const std::string& css, const std::string& body) {
  return "<html><head><style>html, body { margin: 0; padding: 0; border: none }" + css +
         "</style></head><body>" + body + "</body></html>";
}

// The viewport is 1024 px, so an inner width of 280 can only come from the container: 300 less 10
// on each side.
TEST(block_flow, auto_width_child_fills_its_container_less_margins) {
  page p(wrap("#outer { width: 300px } #inner { margin: 0 10px; height: 20px }",
              "<div id=outer><div id=inner></div></div>"),
         1024);
  EXPECT_EQ(p.content("outer").width, 300) << p.dump();
  box inner = p.content("inner");
  EXPECT_EQ(inner.width, 280) << p.dump();
  EXPECT_EQ(inner.x, 10);
}

// Margins are css text so that a case can hold auto as well as lengths; distance is in pixels and
// goes negative when the boxes overlap.
struct gap_case {
  const char* name;
  const char* first_margin;
  const char* second_margin;
  int32_t distance;  // second's top less first's bottom
};

// The gap is the largest positive margin plus the most negative one, not the sum of both: 20 and
// 30 give 30, 20 and -5 give 15, -10 and -20 give -20. Two auto margins give 12pt, which is 16 px
// at 96 px to the inch.
TEST(block_flow, sibling_margins_collapse) {
  const gap_case cases[] = {
      {"larger positive", "20px", "30px", 30},
      {"mixed signs add", "20px", "-5px", 15},
      {"two negatives: the more negative", "-10px", "-20px", -20},
      {"auto facing margins stand 12pt apart", "auto", "auto", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#a { height: 40px; margin-bottom: ") + c.first_margin + " } #b { height: 40px; margin-top: " +
                    c.second_margin + " }",
                "<div id=a></div><div id=b></div>"),
           400);
    box a = p.content("a"), b = p.content("b");
    // Neither box has padding or border, so the content edges are also the border edges and their
    // difference is exactly the collapsed margin.
    EXPECT_EQ(b.y - (a.y + a.height), c.distance) << p.dump();
  }
}

TEST(block_flow, first_child_margin_passes_through_its_parent) {
  page p(wrap("#parent { margin-top: 5px } #child { margin-top: 20px; height: 10px }"
              "#boxed { border-top: 1px solid black } #boxed-child { margin-top: 20px; height: 10px }",
              "<div id=parent><div id=child></div></div><div id=boxed><div id=boxed-child></div></div>"),
         400);
  // The child's margin collapses with the parent's: no gap inside the parent.
  EXPECT_EQ(p.content("child").y, p.content("parent").y) << p.dump();
  // The larger of the parent's 5 and the child's 20 wins; they are not added to 25.
  EXPECT_EQ(p.content("parent").y, 20);
  // A top border keeps the margin inside.
  EXPECT_EQ(p.content("boxed-child").y - p.content("boxed").y, 20) << p.dump();
  // The 20 px margin held inside plus the child's 10 px height. The border itself lies outside the
  // content box and is not counted.
  EXPECT_EQ(p.content("boxed").height, 30);
}

// Each case nests #a, #a1 and #a2 without padding, border or height on the outer two, so their
// margins touch and must resolve as one set.
struct chain_case {
  const char* name;
  const char* css;  // margins of #a, its child #a1 and grandchild #a2, and #next
  int32_t a_top;    // #a's top below the 10 px #top
  int32_t next_top; // #next's top below #a's bottom
};

// The rule is the largest positive plus the most negative margin over the whole chain. Tops of 10,
// -20 and 30 give 30 - 20 = 10. Bottoms of 4, 12 and -30 meeting a top of 6 give 12 - 30 = -18.
// Collapsing pair by pair could give another result, which is why the chains mix signs at several
// depths.
TEST(block_flow, margins_meeting_through_nested_edges_collapse_together) {
  const chain_case cases[] = {
      {"positive and negative tops: largest positive less largest negative",
       "#a { margin-top: 10px } #a1 { margin-top: -20px } #a2 { margin-top: 30px }", 10, 0},
      {"negative first child margins pass through",
       "#a { margin-top: -10px } #a1 { margin-top: -5px }", -10, 0},
      {"bottom chain with a negative last child margin",
       "#a { margin-bottom: 4px } #a1 { margin-bottom: 12px } #a2 { margin-bottom: -30px } #next { margin-top: 6px }",
       0, -18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#top { height: 10px } #a2 { height: 10px } #next { height: 10px } ") + c.css,
                "<div id=top></div><div id=a><div id=a1><div id=a2></div></div></div><div id=next></div>"),
           400);
    box a = p.content("a"), a2 = p.content("a2");
    // #top is 10 px high and starts at 0, so taking 10 away leaves only the collapsed margin above
    // #a.
    EXPECT_EQ(a.y - 10, c.a_top) << p.dump();
    // The margins went outside: the innermost box fills its ancestors.
    EXPECT_EQ(a2.y, a.y);
    // Only #a2's own 10 px: a margin wrongly kept inside would make #a taller.
    EXPECT_EQ(a.height, 10);
    EXPECT_EQ(p.content("next").y - (a.y + a.height), c.next_top);
  }
}

// The css is added to #parent's rule after its margin-bottom, so an empty string leaves the parent
// sized by its content.
struct bottom_pass_case {
  const char* name;
  const char* parent_css;
  int32_t next_top;  // #next's top: the parent's bottom plus the collapsed margin
};

// When the margins collapse, #next stands at 20 + max(10, 30) = 50. With a height or min-height of
// 100 the child's 20 + 30 fit inside, and only the parent's own margin follows: 100 + 10 = 110.
// The bottom border separates the two margins, so everything adds up: 20 + 30 + 2 + 10 = 62.
TEST(block_flow, last_child_margin_passes_only_through_a_content_sized_parent) {
  // #parent has margin-bottom 10px, its last child margin-bottom 30px.
  const bottom_pass_case cases[] = {
      {"auto height: the child's margin collapses with the parent's", "", 50},
      {"a given height keeps the child's margin inside", "height: 100px", 110},
      {"a min-height keeps it inside", "min-height: 100px", 110},
      {"a zero min-height does not", "min-height: 0", 50},
      {"a bottom border keeps it inside", "border-bottom: 2px solid black", 62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#parent { margin-bottom: 10px; ") + c.parent_css +
                    " } #child { height: 20px; margin-bottom: 30px } #next { height: 5px }",
                "<div id=parent><div id=child></div></div><div id=next></div>"),
           400);
    EXPECT_EQ(p.content("next").y, c.next_top) << p.dump();
  }
}

// Three children of 10 px with two gaps of 10 make 50. Spacing before the first child or after the
// last would move #a off the list's top or raise the height.
TEST(block_flow, border_spacing_separates_only_between_children) {
  page p(wrap("#list { border-spacing: 0 10px } #list > div { height: 10px }",
              "<div id=list><div id=a></div><div id=b></div><div id=c></div></div>"),
         400);
  EXPECT_EQ(p.content("a").y, p.content("list").y);
  EXPECT_EQ(p.content("b").y - p.content("a").y, 20) << p.dump();
  EXPECT_EQ(p.content("list").height, 50);
}

TEST(block_flow, absolute_child_takes_no_room_and_collapse_takes_no_height) {
  page p(wrap("#a { height: 10px } #abs { position: absolute; height: 30px; width: 30px }"
              "#gone { visibility: collapse; height: 30px } #b { height: 10px }",
              "<div id=a></div><div id=abs></div><div id=gone></div><div id=b></div>"),
         400);
  EXPECT_EQ(p.content("b").y, 10) << p.dump();
  // With no top given, the absolute box stays where the flow had reached, just below #a, though #b
  // then starts at the same place.
  EXPECT_EQ(p.content("abs").y, 10);
  EXPECT_EQ(p.content("gone").height, 0);
}

// Centring halves the difference even when it is negative: (200 - 100) / 2 = 50 and (200 - 300) /
// 2 = -50. With overflow-x: none the overwide child starts at the container's edge instead, at 0.
TEST(block_flow, centred_children_and_overwide_ones) {
  page p(wrap("#c { width: 200px; content-horizontal-align: center } #narrow { width: 100px; height: 5px }"
              "#wide { width: 300px; height: 5px }"
              "#n { width: 200px; content-horizontal-align: center; overflow-x: none } #wide2 { width: 300px; height: 5px }",
              "<div id=c><div id=narrow></div><div id=wide></div></div><div id=n><div id=wide2></div></div>"),
         400);
  EXPECT_EQ(p.content("narrow").x, 50) << p.dump();
  EXPECT_EQ(p.content("wide").x, -50);
  EXPECT_EQ(p.content("wide2").x, 0);
}

// The 200 px that the fixed width leaves of 300 are shared by the two equal weights, 100 on each
// side.
TEST(block_flow, star_margins_centre_a_fixed_width) {
  page p(wrap("#outer { width: 300px } #inner { width: 100px; margin-left: 1*; margin-right: 1*; height: 5px }",
              "<div id=outer><div id=inner></div></div>"),
         1024);
  EXPECT_EQ(p.content("inner").x, 100) << p.dump();
  EXPECT_EQ(p.content("inner").width, 100);
}

// Asking for the width a box already has must return the stored height without walking its
// children. The test plants a false height in a child's record: a real layout would overwrite it,
// so its survival proves the short path was taken.
TEST(block_flow, same_width_relayout_keeps_the_stored_height) {
  page p(wrap("#a { height: 10px }", "<div id=a></div><p id=t>some words here</p>"), 400);
  html::element* body = p.doc->body_element();
  const int32_t h = body->layout_record()->height_for_last_width;
  // More than #a's own 10 px shows that the paragraph was laid out too, so the stored height is a
  // real one.
  ASSERT_GT(h, 10);
  // Change a child behind the cache's back: the cached path does not visit it.
  p.find("a")->layout_record()->content_height = 999;
  EXPECT_EQ(html::set_width(p.view.ptr(), body, body->layout_record()->content_width), h);
  EXPECT_EQ(p.find("a")->layout_record()->content_height, 999);
}

// The text on either side of the paragraph in #d becomes an anonymous block, giving three flow
// entries. The blank between the paragraphs in #e makes none, leaving two.
TEST(block_flow, text_runs_get_wrappers_and_blank_runs_none) {
  page p(wrap("", "<div id=d>text <p id=p>para</p> more</div><div id=e><p>a</p> <p>b</p></div>"), 400);
  html::block_layout_data* d = dynamic_cast<html::block_layout_data*>(p.find("d")->layout_record());
  ASSERT_TRUE(d);
  ASSERT_EQ(d->flow.length(), 3) << p.dump();
  EXPECT_TRUE(html::is_anonymous_text_block(d->flow[0].ptr()));
  EXPECT_EQ(d->flow[1].ptr(), p.find("p"));
  EXPECT_TRUE(html::is_anonymous_text_block(d->flow[2].ptr()));
  html::block_layout_data* e = dynamic_cast<html::block_layout_data*>(p.find("e")->layout_record());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->flow.length(), 2) << p.dump();
}

TEST(block_flow, transform_context_restarts_at_the_identity) {
  page p(wrap("#t { transform: rotate(10deg) } #p { }", "<div id=t></div><div id=p></div>"), 300);
  html::trans_ctx* t = html::trans_ctx::of(p.find("t"), false);
  ASSERT_TRUE(t);
  // A rotation by 10 degrees would put about 0.98 here, so a value of 1 shows the context holds
  // the identity and not the styled transform.
  EXPECT_EQ(t->matrix.m11, 1.0f);
  t->matrix.dx = 5;
  // The width goes from 300 to 200 so that the pass really runs; it must clear the dx written
  // above.
  p.doc->layout_to_size(p.view.ptr(), 200, 600);
  EXPECT_EQ(html::trans_ctx::of(p.find("t"), false)->matrix.dx, 0.0f);
  // #p has no transform, so asking with false yields no context for it.
  EXPECT_EQ(html::trans_ctx::of(p.find("p"), false), nullptr);
}

// A widget that wants a fixed size for its element.
class sized_widget : public html::ctl {
 public:
  // The returned true tells layout that the widget has a width to offer; the value itself goes out
  // through w.
  bool intrinsic_width(html::view*, html::element*, int32_t& w) override {
    w = 120;
    return true;
  }
  // Ignores the int32_t it is handed, so the height is 30 whatever the layout passes in.
  bool intrinsic_height(html::view*, html::element*, int32_t, int32_t& h) override {
    h = 30;
    return true;
  }
};

TEST(block_flow, behaviors_give_auto_sizes) {
  page p(wrap("#b { width: auto; height: auto } #r { flow: horizontal } #i { width: auto; height: auto }"
              "#f { width: 50px; height: 7px }",
              "<div id=b></div><div id=r><div id=i></div></div><div id=f></div>"),
         1024);
  // Behaviors are attached after the page's first layout, so their sizes can only show after the
  // explicit layout that follows, done at another width.
  for (const char* id : {"b", "i", "f"}) p.find(id)->append_behavior(p.view.ptr(), new sized_widget());
  p.doc->layout_to_size(p.view.ptr(), 500, 600);
  // A block grows up to the widget's width; a row item takes it.
  EXPECT_EQ(p.content("b").width, 120) << p.dump();
  // Neither height in the style is a length, so the widget's 30 px applies in the block and in the
  // row alike.
  EXPECT_EQ(p.content("b").height, 30);
  EXPECT_EQ(p.content("i").width, 120);
  EXPECT_EQ(p.content("i").height, 30);
  // Given sizes win over the widget's.
  EXPECT_EQ(p.content("f").width, 50);
  EXPECT_EQ(p.content("f").height, 7);
}

// A runtime size replaces the style's width and height side by side: a side left unset keeps its
// styled or automatic value. Here #b sets both, #f only the width and #t only the height.
TEST(block_flow, runtime_size_wins_over_the_style_until_cleared) {
  page p(wrap("#c { width: 300px } #b { height: 20px } #f { float: left; width: 40px; height: 10px }"
              "#n { display: none } #t { width: 50px }",
              "<div id=c><div id=b>some words of text here</div><div id=f></div><div id=t></div></div>"
              "<div id=n></div>"),
         1024);
  EXPECT_EQ(p.content("b"), (box{0, 0, 300, 20})) << p.dump();
  const int32_t unset = html::layout_data::unset;
  p.find("b")->set_runtime_size(p.view.ptr(), 120, 45);
  p.find("f")->set_runtime_size(p.view.ptr(), 70, unset);
  p.find("t")->set_runtime_size(p.view.ptr(), unset, 9);
  p.find("n")->set_runtime_size(p.view.ptr(), 10, 10);
  // The viewport keeps its 1024 px, so the new sizes appear only if set_runtime_size made the
  // stored layout stale.
  p.doc->layout_to_size(p.view.ptr(), 1024, 600);
  // Block, float and an explicit width all give way to the set sides.
  EXPECT_EQ(p.content("b"), (box{0, 0, 120, 45})) << p.dump();
  // The float starts at 45, below the taller #b. Its width is the set 70, its height still the
  // styled 10.
  EXPECT_EQ(p.content("f"), (box{0, 45, 70, 10}));
  // A float takes no room in the block flow, so #t starts at the same point as #f.
  EXPECT_EQ(p.content("t"), (box{0, 45, 50, 9}));
  // A hidden element with an override still gets a layout of its own (its
  // parent's flow leaves it out).
  html::ensure_layout(p.view.ptr(), p.find("n"));
  // Getting a record other than the shared empty one matters because elements without a box share
  // that instance, and sizes must not be written there.
  EXPECT_NE(p.find("n")->layout_record(), html::layout_data::empty_instance());
  // #b's 45 plus #t's 9. The float ends at 55 and does not stretch the container.
  EXPECT_EQ(p.content("c").height, 54);

  // Negative sides read as unset: the style sizes come back.
  p.find("b")->set_runtime_size(p.view.ptr(), -5, unset);
  // A side of -5 and an unset one leave no override at all, rather than an override with nothing
  // in it.
  EXPECT_FALSE(p.find("b")->has_runtime_size());
  p.doc->layout_to_size(p.view.ptr(), 1024, 600);
  EXPECT_EQ(p.content("b"), (box{0, 0, 300, 20})) << p.dump();
}

}  // namespace

namespace {

// The given size covers paddings and borders but cannot shrink below them. #a asks for 30 by 10
// but has 20 px of padding on every side, so it becomes 40 by 40. #b needs 6 + 2 + 2 + 6 = 16
// across and 6 + 1 + 1 + 6 = 14 down.
TEST(block_flow, border_box_sizes_never_go_below_their_paddings_and_borders) {
  page p(wrap("#a { box-sizing: border-box; width: 30px; height: 10px; padding: 20px }"
              "#b { box-sizing: border-box; width: 10px; height: 4px; border: 6px solid; padding: 1px 2px }"
              "#next { height: 5px }",
              "<div id=a></div><div id=b></div><div id=next></div>"),
         800);
  // The layout box of a border-box element holds its paddings and borders.
  EXPECT_EQ(p.content("a"), (box{0, 0, 40, 40})) << p.dump();
  EXPECT_EQ(p.content("b"), (box{0, 40, 16, 14}));
  // 40 + 14: the flow advances by the enlarged boxes, not by the heights in the style.
  EXPECT_EQ(p.content("next").y, 54);
}

// The expected box is x, y, width and height of the content, so in the padding case x is 10 and
// the width 800 - 20 = 780.
struct auto_margin_case {
  const char* name;
  const char* style;
  box expected;
};

// Auto margins share what is left once the width is settled. A width of 100 leaves 700: 350 on
// each side, or all 700 on the left when only that margin is auto. A max-width of 300 leaves 500,
// hence 250.
TEST(block_flow, auto_margins_centre_only_what_is_narrower_than_its_room) {
  const auto_margin_case cases[] = {
      // An auto width fills the room first: nothing is left to the margins.
      {"auto width", "margin: 0 auto", {0, 0, 800, 10}},
      {"fixed width", "margin: 0 auto; width: 100px", {350, 0, 100, 10}},
      {"width up to a maximum", "margin: 0 auto; max-width: 300px", {250, 0, 300, 10}},
      {"left margin only", "margin-left: auto; width: 100px", {700, 0, 100, 10}},
      {"auto width beside paddings", "margin: 0 auto; padding: 0 10px", {10, 0, 780, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page p(wrap(std::string("#d { height: 10px; ") + c.style + " }", "<div id=d></div>"), 800);
    EXPECT_EQ(p.content("d"), c.expected) << p.dump();
  }
}

// A ::before or ::after rule makes an element only when it gives content: colour or box-sizing
// alone do not, nor does content: none, while an empty string does.
TEST(block_flow, pseudo_elements_without_content_make_no_box) {
  page p(wrap("::before { color: red } *, ::before, ::after { box-sizing: border-box }"
              "#b::after { content: '' } #c::before { content: none } #d::before { content: 'x' }",
              "<div id=a>\n<p id=p style='margin: 0'>a</p>\n</div><div id=b>\n<p style='margin: 0'>b</p>\n</div>"
              "<div id=c></div><div id=d></div>"),
         800);
  // Returns null both when the element has no content record and when that record has no such
  // pseudo-element, so one comparison covers both.
  auto generated = [&](const char* id, bool after) -> html::element* {
    html::element* el = p.find(id);
    if (!el || !el->content) return nullptr;
    return (after ? el->content->after : el->content->before).ptr();
  };
  EXPECT_EQ(generated("a", false), nullptr);
  EXPECT_EQ(generated("p", false), nullptr);
  EXPECT_EQ(generated("c", false), nullptr);
  EXPECT_NE(generated("d", false), nullptr);
  // An empty ::after is made but puts no line between the blocks.
  EXPECT_NE(generated("b", true), nullptr);
  // One line of the 13 px default font each.
  EXPECT_EQ(p.content("a").height, 13) << p.dump();
  // The same height as #a, which has no ::after, so the empty generated element adds no second
  // line.
  EXPECT_EQ(p.content("b").height, 13);
}

// A box with no record of its own (an empty generated inline standing in
// its block's flow, a line break on a line) has nothing to place: placing
// it must not write the record all boxless elements share, or a later page
// finds its inline elements moved.
TEST(block_flow, a_flow_child_without_a_box_leaves_later_pages_alone) {
  const struct {
    const char* name;
    std::string sheet;
    const char* body;
  } cases[] = {
      {"static", "#b::after { content: '' }", "<div id=b>x</div><div>y</div>"},
      {"relative", "#b::after { content: ''; position: relative; top: 3px; left: 2px }", "<div id=b>x</div><div>y</div>"},
      {"flexible height", "#b::after { content: ''; height: 1* }", "<div id=b>x</div><div>y</div>"},
      {"line break", "", "<div id=b>x</div><br><div>y<br>z</div>"},
  };
  const std::string later = wrap("", "<p id=p>a <span id=s>b</span></p>");
  // Measured before the cases run, as the reference position. Each case then lays out this same
  // markup again, and a write to the shared record would show as a difference.
  const box alone = page(later, 400).content("s");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope destroys this page before the next is built, so a leftover can only travel
      // through state that outlives a page.
      page first(wrap(c.sheet, c.body), 800);
      ASSERT_NE(first.find("b"), nullptr);
    }
    page p(later, 400);
    EXPECT_EQ(p.content("s"), alone) << p.dump();
  }
}

// Restyling has to be triggered by attributes that appear only in a content value, either alone or
// within a list. The test checks the initial text, then whether the element reports a dependency
// on the attribute, then the text after the attribute has changed.
TEST(block_flow, generated_text_follows_the_attribute_it_names) {
  // No selector tests `title`, so only the generated content's own use of
  // attr() makes the change restyle the element.
  page p(wrap("#p::before { content: attr(title) } #q::after { content: parent-attr(lang) }"
              "#r::before { content: \"[\" attr(title) \"]\" }",
              "<div id=d lang=en><p id=p title=ab>x</p><p id=q>y</p><p id=r title=t>z</p></div>"),
         800);
  // Copies each UTF-16 unit into a char, which is enough because the test's texts are plain ASCII.
  // A missing pseudo-element gives an empty string.
  auto text_of = [&](const char* id, bool after) {
    html::element* el = p.find(id);
    html::element* g = el && el->content ? (after ? el->content->after : el->content->before).ptr() : nullptr;
    std::string out;
    if (g && g->content && g->content->content)
      for (char16_t c : g->content->content->text_content()) out += char(c);
    return out;
  };
  ASSERT_EQ(text_of("p", false), "ab");
  ASSERT_EQ(text_of("q", true), "en");
  // A list joins its parts.
  EXPECT_EQ(text_of("r", false), "[t]");
  // The generated text is on the line before the element's own.
  EXPECT_NE(p.dump(html::dump_detail::lines).find("\"abx\""), std::string::npos) << p.dump(html::dump_detail::lines);
  html::element* el = p.find("p");
  bool relayout = false;
  // Returns whether a change of this attribute concerns the element, and reports through relayout
  // that a new style pass alone is not enough: the generated text changes the line.
  EXPECT_TRUE(el->match_state_selector(html::attribute_id_str(tool::string("title")), relayout));
  EXPECT_TRUE(relayout);
  // Nothing reads `note`.
  EXPECT_FALSE(el->match_state_selector(html::attribute_id_str(tool::string("note")), relayout));
  el->set_attribute(html::attribute_id_str(tool::string("title")), tool::wchars(u"abcd"), p.view.ptr());
  // Setting the attribute queues the work; the generated text is read only after the queue has
  // been flushed.
  p.view->flush_updates();
  EXPECT_EQ(text_of("p", false), "abcd");
  // An attribute named inside a list restyles too.
  html::element* r = p.find("r");
  EXPECT_TRUE(r->match_state_selector(html::attribute_id_str(tool::string("title")), relayout));
  EXPECT_TRUE(relayout);
  r->set_attribute(html::attribute_id_str(tool::string("title")), tool::wchars(u"uv"), p.view.ptr());
  p.view->flush_updates();
  EXPECT_EQ(text_of("r", false), "[uv]");
  EXPECT_NE(p.dump(html::dump_detail::lines).find("\"abcdx\""), std::string::npos) << p.dump(html::dump_detail::lines);
}

// Giving an element a placement takes it out of the flow without any change of style. The test
// compares the same page before and after, then switches the placement to a mode that counts as in
// flow.
TEST(block_flow, an_element_lifted_into_a_layer_leaves_the_flow_at_its_static_position) {
  page p(wrap("#box { width: 300px } #lifted { height: 30px } #next { height: 10px }",
              "<div id=box><div id=first style='height: 5px'></div><div id=lifted>aaa</div><div id=next></div></div>"),
         800);
  EXPECT_EQ(p.content("next").y, 35) << p.dump();
  html::element* lifted = p.find("lifted");
  // The handle is kept so that the mode of the placement in use can be changed at the end of the
  // test.
  tool::handle<html::airborn_ctx> placed(new html::airborn_ctx());
  lifted->ensure_rare().placement = placed;
  EXPECT_TRUE(lifted->is_out_of_flow(p.view.ptr()));
  // The page is laid out again at its old width of 800, where stored heights would be reused, so
  // the records of the element and each of its ancestors are dropped first.
  for (html::element* e = lifted; e; e = e->parent_element()) e->drop_layout(p.view.ptr());
  p.doc->layout_to_size(p.view.ptr(), 800, 600);
  // It takes no room and keeps where it would have stood.
  EXPECT_EQ(p.content("next").y, 5) << p.dump();
  EXPECT_EQ(p.content("lifted").y, 5);
  // The 5 px of #first plus the 10 px of #next; the lifted 30 px no longer count.
  EXPECT_EQ(p.content("box").height, 15);
  // The attached form that stays in the flow is in flow.
  placed->mode = html::airborn_ctx::attached_second;
  EXPECT_FALSE(lifted->is_out_of_flow(p.view.ptr()));
}

// A box with nothing in its flow takes a short way through the width pass.
// Beside it, the same box holding one absolutely positioned child (which
// adds nothing to its sizes) goes the general way: both must come out the
// same in every flow that holds them.
TEST(block_flow, an_empty_box_lays_out_as_one_whose_child_is_out_of_flow) {
  // Each pair is a name for the trace and the css for #c. The grid also places #t and #next in
  // swapped cells, so that cell order differs from document order.
  const char* const contexts[][2] = {
      {"block flow", "#c { width: 200px; height: 120px }"},
      {"vertical flow", "#c { flow: vertical; width: 200px; height: 120px }"},
      {"grid", "#c { flow: grid; flow-columns: 60px 1*; width: 200px } #t { left: 2#; top: 1# } #next { left: 1#; top: 2# }"},
      {"horizontal wrap", "#c { flow: horizontal-wrap; width: 100px }"},
      {"row", "#c { flow: horizontal; width: 200px }"},
  };
  // These go into a single-quoted style attribute, so an entry must not contain a single quote.
  // They vary what the two paths could treat differently: paddings, borders, minimum and
  // percentage heights, scrollbars, baselines and flexible heights.
  const char* const styles[] = {
      "width: 20px; height: 10px",
      "padding: 3px 4px; border: 2px solid black; height: 12px",
      "box-sizing: border-box; padding: 5px; border: 1px solid black; width: 40px; height: 30px",
      "min-height: 25px; margin: 7px",
      "height: 50%; text-align: center",
      "overflow: auto; height: 20px; padding: 2px",
      "overflow: scroll; height: 20px; width: 50px",
      "display: inline-block; width: 10px; height: 5px; padding-bottom: 3px; vertical-align: middle",
      "height: 1*",
  };
  // #next follows the tested box so that an error in that box's outer size also shows as a shift
  // of its neighbour.
  const auto markup = [](const char* context, const char* style, const char* inside) {
    return wrap(std::string(context) + " #next { width: 30px; height: 8px }",
                std::string("<div id=c><div id=t style='") + style + "'>" + inside +
                    "</div><div id=next></div></div>");
  };
  for (const auto& context : contexts) {
    for (const char* style : styles) {
      SCOPED_TRACE(std::string(context[0]) + ": " + style);
      page empty(markup(context[1], style, ""), 400);
      // The absolute child keeps #t from counting as empty yet adds nothing to its size, so both
      // pages should agree in every number.
      page general(markup(context[1], style, "<i style='position: absolute'></i>"), 400);
      for (const char* id : {"c", "t", "next"}) EXPECT_EQ(empty.content(id), general.content(id)) << id;
      const html::layout_data* a = empty.find("t")->layout_record();
      const html::layout_data* b = general.find("t")->layout_record();
      // Equal content boxes are not enough: the record also keeps intrinsic widths, the height for
      // the last width and the baseline, and a mismatch there could surface only in a later layout
      // or in another container.
      EXPECT_EQ(a->min_content_width, b->min_content_width);
      EXPECT_EQ(a->max_content_width, b->max_content_width);
      EXPECT_EQ(a->height_for_last_width, b->height_for_last_width);
      EXPECT_EQ(a->laid_out_height, b->laid_out_height);
      EXPECT_EQ(a->intrinsic_extra[0], b->intrinsic_extra[0]);
      EXPECT_EQ(a->intrinsic_extra[1], b->intrinsic_extra[1]);
      EXPECT_EQ(a->baseline, b->baseline);
      EXPECT_EQ(a->content_shift_x, b->content_shift_x);
      EXPECT_EQ(a->content_shift_y, b->content_shift_y);
      EXPECT_TRUE(a->last_size == b->last_size);
    }
  }
}

}  // namespace
