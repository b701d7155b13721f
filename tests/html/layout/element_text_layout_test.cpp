/*
 * Checks a text layout that keeps its text in an element block of its own and relies on a page's
 * view for styles and measuring. Until the layout is attached to an element, its metrics read
 * zero, hit tests fail and drawing does nothing; the tests pin down both that state and the one
 * after attaching. The expected numbers come from the fixture's fixed font, so they can be worked
 * out by counting characters. Drawing goes to a recording graphics object, and one test also swaps
 * the process-wide text painter for a recorder to see what reaches it.
 */
#include "html/dom/element_text_layout.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gool/application.h"
#include "html/layout/text_flow.h"
#include "html/layout/text_paint.h"
#include "tests/gool/recording_graphics.h"
#include "tests/html/layout/layout_fixture.h"

namespace {

// The layout returned has text but no owner element, so a test must call attach before it expects
// any size, line or hit.
tool::handle<html::element_text_layout> make(const char16_t* text) {
  tool::handle<html::element_text_layout> layout(new html::element_text_layout());
  layout->set_text(tool::wchars(text));
  return layout;
}

TEST(element_text_layout, unattached_layout_measures_and_draws_nothing) {
  tool::handle<html::element_text_layout> layout = make(u"some text");
  EXPECT_FALSE(layout->ensure_laid_out());
  EXPECT_EQ(layout->get_size(), gool::sizef(0, 0));
  EXPECT_EQ(layout->min_width(), 0);
  EXPECT_EQ(layout->max_width(), 0);
  EXPECT_EQ(layout->min_height(), 0);
  EXPECT_EQ(layout->ascent(), 0);
  EXPECT_EQ(layout->line_count(), 0);
  gool::text_layout::line_metrics line;
  EXPECT_FALSE(layout->line_info(0, line));
  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  layout->draw(gfx.ptr(), 3, 4, gool::argb(255, 0, 0));
  EXPECT_TRUE(gfx->calls.empty());
  // Depth 0 means that each state pushed on the graphics was popped again, including when draw
  // gives up early.
  EXPECT_EQ(gfx->state_depth(), 0);
}

TEST(element_text_layout, text_and_attributes) {
  tool::handle<html::element_text_layout> layout = make(u"first");
  EXPECT_EQ(layout->text_block()->tag_id(), html::TAG_TEXT);
  layout->set_text(tool::wchars(u"second"));
  // A second set_text replaces the text node instead of adding one, so the block still has a
  // single child.
  ASSERT_EQ(layout->text_block()->children.length(), 1);
  EXPECT_EQ(tool::ustring(layout->get_text()), tool::ustring(u"second"));
  layout->set_class(tool::wchars(u"caption"));
  EXPECT_EQ(layout->text_block()->get_class(), tool::ustring(u"caption"));

  struct font_case {
    const char* name;
    const char16_t* style;
    const char16_t* font;
  };
  // The font is whatever follows a leading "font:", taken verbatim: "font: 12px serif" keeps its
  // space and gives " 12px serif". The match must begin at the first character, so " font: x"
  // gives an empty string.
  const font_case cases[] = {
      {"font prefix", u"font: 12px serif", u" 12px serif"},
      {"prefix alone", u"font:", u""},
      {"other property", u"color: red", u""},
      {"shorter than the prefix", u"font", u""},
      {"prefix not first", u" font: x", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layout->set_style(tool::wchars(c.style));
    EXPECT_EQ(tool::ustring(layout->font_of_style()), tool::ustring(c.font));
  }
}

TEST(element_text_layout, the_application_makes_layouts_through_the_factory) {
  // The factory has to be in place before make_text_layout is called, because that call gets its
  // layout from it.
  html::element_text_layout::install();
  tool::handle<gool::text_layout> made = gool::make_text_layout(tool::wchars(u"abc"));
  ASSERT_TRUE(made);
  EXPECT_EQ(tool::ustring(made->get_text()), tool::ustring(u"abc"));
}

TEST(element_text_layout, attached_layout_reads_its_metrics) {
  layout_test::page page("<div id=owner></div>", 400);
  tool::handle<html::element_text_layout> layout = make(u"hello big world");
  layout->attach(page.find("owner"), tool::wchars(u"label"));
  EXPECT_EQ(layout->text_block()->get_class(), tool::ustring(u"label"));
  ASSERT_TRUE(layout->ensure_laid_out());
  // Fixed metrics of the default 13 px font: 1 em per character and
  // space, lines ascent 10 + descent 3 high.
  EXPECT_EQ(layout->get_size(), gool::sizef(195, 13));
  // The narrowest width is that of the longest word, since lines break only at spaces: "hello" is
  // 5 x 13 = 65. The widest is the whole text on one line, 15 x 13 = 195.
  EXPECT_EQ(layout->min_width(), 65);
  EXPECT_EQ(layout->max_width(), 195);
  EXPECT_EQ(layout->min_height(), 13);
  EXPECT_EQ(layout->ascent(), 10);
  EXPECT_EQ(layout->line_count(), 1);
  gool::text_layout::line_metrics line;
  ASSERT_TRUE(layout->line_info(0, line));
  EXPECT_EQ(line.first, 0);
  EXPECT_EQ(line.length, 15);
  EXPECT_EQ(line.height, 13);
  EXPECT_EQ(line.top, 0);
  // Valid line indexes run from 0 to line_count() - 1; one past the end and a negative index both
  // return false.
  EXPECT_FALSE(layout->line_info(1, line));
  EXPECT_FALSE(layout->line_info(-1, line));

  // A layout the view makes hangs on its root.
  tool::handle<gool::text_layout> from_view = page.view->create_text_layout(tool::wchars(u"abc"));
  ASSERT_TRUE(from_view->ensure_laid_out());
  EXPECT_EQ(from_view->get_size(), gool::sizef(39, 13));

  // New text is measured again.
  layout->set_text(tool::wchars(u"hi"));
  // No ensure_laid_out call is needed after set_text: get_size itself measures the new text, 2 x
  // 13 = 26.
  EXPECT_EQ(layout->get_size(), gool::sizef(26, 13));
}

TEST(element_text_layout, drawing_colour_goes_into_a_private_record) {
  layout_test::page page("<div id=owner></div>", 400);
  tool::handle<html::element_text_layout> painted = make(u"one");
  tool::handle<html::element_text_layout> other = make(u"two");
  painted->attach(page.find("owner"));
  other->attach(page.find("owner"));
  html::view* v = page.view.ptr();
  html::style* shared = painted->text_block()->used_style_of(v);
  ASSERT_TRUE(shared);
  // Kept as a value, not read later through the pointer, so that a colour written into the shared
  // record would show as a difference.
  const html::color_value before = shared->character.color;

  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  painted->draw(gfx.ptr(), 5, 6, gool::argb(255, 0, 0));
  EXPECT_EQ(gfx->state_depth(), 0);
  html::style* own = painted->text_block()->used_style_of(v);
  // A different pointer proves the colour went into a new record and was not written in place.
  ASSERT_NE(own, shared);
  EXPECT_EQ(own->character.color, html::color_value(gool::argb(255, 0, 0)));
  // The record the two blocks shared is untouched.
  EXPECT_EQ(shared->character.color, before);
  EXPECT_EQ(other->text_block()->used_style_of(v)->character.color, before);

  // Colour word 0 leaves the style alone.
  other->draw(gfx.ptr(), 0, 0, gool::argb::from_word(0));
  EXPECT_EQ(other->text_block()->used_style_of(v)->character.color, before);
}

}  // namespace

namespace {

// Notes each paint as "tag@x,y length", plus " highlighted" when a highlight is passed, and draws
// nothing.
struct block_recorder final : html::text_flow_painter {
  std::vector<std::string> calls;
  void paint_text_flow(html::view*, gool::graphics*, html::element& block, html::tflow::text_flow& flow,
                       gool::point at, const html::text_highlight* h) override {
    calls.push_back(std::to_string(block.tag_id()) + "@" + std::to_string(at.x) + "," + std::to_string(at.y) +
                    " " + std::to_string(flow.text.length()) + (h ? " highlighted" : ""));
  }
};

TEST(element_text_layout, draws_its_text_block_through_the_text_painter) {
  layout_test::page page("<div id=owner></div>", 400);
  block_recorder recorder;
  // The installed painter is global and the recorder lives on this stack frame, so the previous
  // painter must be put back before the test returns. An ASSERT between the two calls could return
  // early and leave a dangling pointer installed.
  html::text_flow_painter* previous = html::installed_text_flow_painter();
  html::set_text_flow_painter(&recorder);
  tool::handle<html::element_text_layout> layout = make(u"abc");
  tool::handle<gool_test::recording_graphics> gfx(new gool_test::recording_graphics());
  layout->draw(gfx.ptr(), 5, 6, gool::argb(0, 0, 0, 0));  // no view yet: nothing
  EXPECT_TRUE(recorder.calls.empty());
  layout->attach(page.find("owner"));
  layout->draw(gfx.ptr(), 5, 6, gool::argb(0, 0, 0, 0));
  html::set_text_flow_painter(previous);
  // The graphics is moved to (5, 6); the block paints at its own origin.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{std::to_string(html::TAG_TEXT) + "@0,0 3"}));
  EXPECT_EQ(gfx->state_depth(), 0);
}

TEST(element_text_layout, hit_tests_give_text_positions) {
  layout_test::page page("<div id=owner></div>", 400);
  tool::handle<html::element_text_layout> layout = make(u"hello big world");
  int32_t position = -1;
  EXPECT_FALSE(layout->hit_test(gool::pointf(1, 1), position));
  layout->attach(page.find("owner"));
  // Character 2 spans x 26 to 39 with its middle at 32.5, so 27 gives position 2 and 35 gives 3.
  // At width 70 only one word fits per line, as "hello big" needs 117: "big" starts the second
  // line at position 6 and "world" the third at 10.
  struct hit_case {
    const char* name;
    float width;  // 0: as laid out
    gool::pointf at;
    bool ok;
    int32_t position;
  };
  // 13 px per character, lines 13 px high.
  const hit_case cases[] = {
      {"leading half of a character", 0, {27, 5}, true, 2},
      {"trailing half", 0, {35, 5}, true, 3},
      {"past the line end", 0, {900, 5}, true, 15},
      {"not a number", 0, {std::nanf(""), 5}, false, 0},
      {"second line once narrowed", 70, {3, 15}, true, 6},
      {"third line", 70, {3, 28}, true, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so a result left by the previous one cannot pass for a new answer.
    position = -1;
    const bool ok = c.width > 0 ? layout->hit_test_at_width(c.width, c.at, position) : layout->hit_test(c.at, position);
    ASSERT_EQ(ok, c.ok);
    // The position is compared only for hits; the 0 listed for the not-a-number case is never
    // checked.
    if (ok) {
      EXPECT_EQ(position, c.position);
    }
  }
}

}  // namespace
