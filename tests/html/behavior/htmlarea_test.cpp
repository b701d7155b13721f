#include "html/behavior/edit/htmlarea.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "html/dom/clipboard.h"
#include "html/dom/command_routes.h"
#include "html/dom/edit_commands.h"
#include "html/dom/node.h"
#include "tests/gool/recording_application.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::htmlarea_ctl;
using widget_test::narrow;
using widget_test::widget_page;

htmlarea_ctl* area_of(html::element* el) { return widget_test::behavior_of<htmlarea_ctl>(el); }

bool run(widget_page& page, html::element* el, tool::ustring (*name)(), bool extend = false) {
  return html::execute_command(page.view.ptr(), el, name().chars(), tool::value::from_bool(extend));
}

const char* page_markup =
    "<style>p { font: 10px monospace; margin: 0; width: 400px }</style>"
    "<p id=s selectable>Hello world<br>second line</p>";

TEST(htmlarea, select_all_and_copy_put_the_text_and_the_markup_on_the_clipboard) {
  widget_page page(page_markup);
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->control_type(), 12);
  EXPECT_TRUE(run(page, s, html::commands::edit_selectall));
  EXPECT_EQ(area->selection_kind(page.view.ptr()), html::selection_text);
  html::clipboard::empty();
  EXPECT_TRUE(run(page, s, html::commands::edit_copy));
  const std::string copied = narrow(html::clipboard::get_text().chars());
  EXPECT_NE(copied.find("Hello world"), std::string::npos) << copied;
  EXPECT_NE(copied.find("second line"), std::string::npos) << copied;
  const tool::handle<html::clipboard::data> held = html::clipboard::get_data();
  const html::clipboard::item* markup = held->find_html();
  ASSERT_TRUE(markup);
  const std::string html(markup->narrow.c_str());
  EXPECT_NE(html.find("Hello world<br/>second line"), std::string::npos) << html;
  // Every selection change posts "statechange".
  EXPECT_NE(page.view->take("post 149").find("s<s"), std::string::npos);
}

TEST(htmlarea, selectable_text_is_read_only) {
  widget_page page(page_markup);
  html::element* s = page.find("#s");
  ASSERT_TRUE(area_of(s));
  EXPECT_TRUE(run(page, s, html::commands::edit_selectall));
  const char* refused[] = {"edit:cut", "edit:paste", "edit:delete-prev", "edit:undo"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    tool::ustring wide = tool::from_utf8(tool::chars::from_cstr(name));
    EXPECT_FALSE(html::execute_command(page.view.ptr(), s, wide.chars(), tool::value()));
  }
  EXPECT_TRUE(area_of(s)->is_readonly(page.view.ptr(), s));
}

TEST(htmlarea, navigation_commands_move_and_extend_the_caret) {
  widget_page page(page_markup);
  html::view* v = page.view.ptr();
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(area);
  ASSERT_TRUE(run(page, s, html::commands::navigate_start));
  const html::bookmark start = area->caret;
  ASSERT_TRUE(start.valid());
  // Shift+End: to the end of the first line, the anchor stays.
  EXPECT_TRUE(page.key(s, 0, html::behavior::KEY_END, html::MOD_SHIFT));
  EXPECT_TRUE(area->anchor.equals_exact(start));
  EXPECT_EQ(area->selection_kind(v), html::selection_text);
  const std::string line = narrow(area->selection_as_text(v).chars());
  EXPECT_EQ(line.rfind("Hello world", 0), 0u) << line;
  EXPECT_EQ(line.find("second"), std::string::npos) << line;
  // Right without Shift collapses at the later end and goes no further.
  const html::bookmark end = area->caret;
  EXPECT_TRUE(page.key(s, 0, html::behavior::KEY_RIGHT));
  EXPECT_TRUE(area->caret.equals_exact(end));
  EXPECT_EQ(area->selection_kind(v), html::selection_caret);
  // Down then Up keeps the column.
  ASSERT_TRUE(run(page, s, html::commands::navigate_start));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(page, s, html::commands::navigate_forward));
  const int32_t column = area->caret_x;
  const html::bookmark third = area->caret;
  EXPECT_TRUE(run(page, s, html::commands::navigate_down));
  EXPECT_GT(area->caret.caret_rect(v).top, third.caret_rect(v).top);
  EXPECT_TRUE(run(page, s, html::commands::navigate_up));
  EXPECT_EQ(area->caret_x, column);
  EXPECT_TRUE(html::bookmark::same_place(area->caret, third));
}

TEST(htmlarea, the_caret_fades_out_within_a_second) {
  widget_page page(page_markup);
  html::view* v = page.view.ptr();
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(run(page, s, html::commands::navigate_start));
  EXPECT_EQ(area->fade_level, 255);
  EXPECT_EQ(area->caret_color(v).a, 255);
  int ticks = 0;
  while (area->on_timer(v, s, 0, 1) && ticks < 100) ++ticks;
  EXPECT_EQ(ticks, 49);
  EXPECT_EQ(area->fade_level, 0);
  EXPECT_EQ(area->caret_color(v).a, 0);
}

const char* two_paragraphs =
    "<style>div { font: 10px monospace; width: 400px } p { margin: 0 0 20px }</style>"
    "<div id=s selectable><p id=a>Hello world</p><p id=b>second line</p></div>";

TEST(htmlarea, selection_refreshes_cover_the_caret_or_the_selected_block_only) {
  widget_page page(two_paragraphs);
  html::view* v = page.view.ptr();
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(run(page, s, html::commands::navigate_start));
  page.update();
  // A fade tick repaints the caret's few pixels, not the whole area.
  v->dirty_rect = gool::rect();
  EXPECT_TRUE(area->on_timer(v, s, 0, 1));
  EXPECT_FALSE(v->dirty_rect.is_empty());
  EXPECT_LE(v->dirty_rect.width(), 10);
  EXPECT_LE(v->dirty_rect.height(), 20);
  // A selection inside the first paragraph repaints that paragraph, one
  // across both repaints the area.
  auto refreshed_by = [&](tool::ustring (*command)()) {
    page.update();
    v->dirty_rect = gool::rect();
    EXPECT_TRUE(run(page, s, command, true));
    return v->dirty_rect;
  };
  const gool::rect first = refreshed_by(html::commands::navigate_line_end);
  const gool::rect second = page.find("#b")->border_box(v, html::element::space_view);
  EXPECT_LT(first.bottom, second.top);
  EXPECT_GE(first.width(), 50);
  const gool::rect both = refreshed_by(html::commands::navigate_end);
  EXPECT_GE(both.bottom, second.bottom);
}

// The area scrolls itself; it lies well below the view's origin, so an
// area measured from its own origin would scroll short of the caret.
TEST(htmlarea, moving_the_caret_scrolls_it_into_view) {
  widget_page page(
      "<style>p { font: 10px monospace; margin: 0 }</style><div style='height: 60px'></div>"
      "<div id=s selectable style='overflow: auto; height: 40px; width: 300px'>"
      "<p>one</p><p>two</p><p>three</p><p>four</p><p>five</p><p>six</p><p>seven</p><p>eight</p></div>");
  html::view* v = page.view.ptr();
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(area);
  const gool::rect box = s->border_box(v, html::element::space_view);
  ASSERT_GE(box.top, 60);
  for (auto command : {html::commands::navigate_end, html::commands::navigate_start}) {
    ASSERT_TRUE(run(page, s, command));
    const gool::rect caret = area->caret.caret_rect(v);
    SCOPED_TRACE(::testing::Message() << "scrolled to " << s->scroll_offset().y << ", caret " << caret.top << ".."
                                      << caret.bottom << ", box " << box.top << ".." << box.bottom);
    EXPECT_GE(caret.top, box.top);
    EXPECT_LE(caret.bottom, box.bottom);
  }
  EXPECT_EQ(s->scroll_offset().y, 0);
}

TEST(htmlarea, inactive_selection_alpha_is_216) {
  widget_page page(page_markup);
  htmlarea_ctl* area = area_of(page.find("#s"));
  ASSERT_TRUE(area);
  EXPECT_EQ(area->selection_back_color_inactive(page.view.ptr()).a, 216);
}

TEST(htmlarea, a_double_click_selects_the_whole_word_under_the_pointer) {
  // Shrink-wrapped, so that the element's centre lies inside "Selectable".
  widget_page page(
      "<style>p { font: 10px monospace; margin: 0; display: inline-block }</style>"
      "<p id=s selectable>Selectable an</p><p id=t selectable>an Selectable word</p>");
  html::view* v = page.view.ptr();
  // The word first in its text and one inside it.
  for (const char* id : {"#s", "#t"}) {
    SCOPED_TRACE(id);
    html::element* el = page.find(id);
    htmlarea_ctl* area = area_of(el);
    ASSERT_TRUE(area);
    page.mouse(el, html::MOUSE_DOWN);
    page.mouse(el, html::MOUSE_UP);
    page.mouse(el, html::MOUSE_DCLICK);
    page.mouse(el, html::MOUSE_UP);
    EXPECT_EQ(narrow(area->selection_as_text(v).chars()), "Selectable");
  }
  // Ctrl+double click: the line; a triple click: the paragraph.
  html::element* t = page.find("#t");
  htmlarea_ctl* area = area_of(t);
  page.mouse(t, html::MOUSE_DCLICK, 1, html::MOD_CTRL);
  EXPECT_EQ(narrow(area->selection_as_text(v).chars()), "an Selectable word");
  ASSERT_TRUE(area->select_range(v, html::bookmark(), html::bookmark()));
  page.mouse(t, html::MOUSE_TCLICK);
  EXPECT_EQ(narrow(area->selection_as_text(v).chars()), "an Selectable word");
}

// A word runs on over inline element edges ("bold" in <b> and the "text"
// after it are one word) and stops at its block's edges: a double click on
// a word in bold, or on a paragraph's first word, selects the whole word.
TEST(htmlarea, a_double_click_selects_a_word_across_inline_edges) {
  struct word_case {
    const char* name;
    const char* id;  // the element whose centre is clicked
    const char* selected;
  };
  const word_case cases[] = {
      {"in bold, text after", "#b", "boldtext"},
      {"in italics, text before", "#i", "Endtail"},
      {"a paragraph's first word", "#first", "Second"},
      {"a paragraph's last word", "#last", "word"},
  };
  widget_page page(
      "<style>p { font: 10px monospace; margin: 0; display: inline-block } div p { display: block }</style>"
      "<p id=s selectable>Some <b id=b>bold</b>text more</p> <p id=e selectable>End<i id=i>tail</i></p>"
      "<div selectable style='width: 200px'><p>First one</p><p><span id=first>Second</span> para</p>"
      "<p>last <span id=last>word</span></p></div>");
  html::view* v = page.view.ptr();
  for (const word_case& c : cases) {
    SCOPED_TRACE(c.name);
    html::element* el = page.find(c.id);
    ASSERT_TRUE(el);
    page.mouse(el, html::MOUSE_DOWN);
    page.mouse(el, html::MOUSE_UP);
    page.mouse(el, html::MOUSE_DCLICK);
    page.mouse(el, html::MOUSE_UP);
    html::element* area_element = el;
    while (area_element && !area_of(area_element)) area_element = area_element->parent_element();
    ASSERT_TRUE(area_element);
    EXPECT_EQ(narrow(area_of(area_element)->selection_as_text(v).chars()), c.selected);
  }
}

TEST(htmlarea, focus_places_an_absent_caret_unless_a_press_gave_it) {
  widget_page page(
      "<style>p { font: 10px monospace; margin: 0 }</style>"
      "<p id=a selectable tabindex=0>first</p><p id=b selectable tabindex=0>second</p>");
  html::view* v = page.view.ptr();
  ASSERT_TRUE(v->set_focus(page.find("#a"), 1, false));  // a mouse press
  EXPECT_FALSE(area_of(page.find("#a"))->caret.valid());
  ASSERT_TRUE(v->set_focus(page.find("#b"), 2, false));  // Tab
  htmlarea_ctl* b = area_of(page.find("#b"));
  ASSERT_TRUE(b->caret.valid());
  EXPECT_TRUE(html::bookmark::same_place(b->caret, page.find("#b")->first_caret_position(v)));
}

// Dragging selected text out of a "selectable" paragraph carries an image
// of the selection alone (its box, only the selected band of the text); a
// read-only selection is offered for copying and nothing is removed. Its
// end past the last letter of "Hello world" may be written either way: an
// end at the text node's length is not the flow's end, so the next line
// stays out.
TEST(htmlarea, a_dragged_selection_shows_only_the_selected_text) {
  tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
  gool_test::process_application_scope use_app(app.ptr());
  widget_page page(page_markup);
  html::view* v = page.view.ptr();
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(area);
  html::node* text = s->children[0].ptr();
  ASSERT_EQ(text->text_chars().size(), 11);
  struct end_case {
    const char* name;
    html::bookmark end;
  };
  int32_t drags = 0;
  for (const end_case& c : {end_case{"after the last letter", html::bookmark(text, 10, true)},
                            end_case{"at the text's length", html::bookmark(text, 11, false)}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(area->select_range(v, c.end, html::bookmark(text, 6, false)));
    ASSERT_EQ(narrow(area->selection_as_text(v).chars()), "world");
    ASSERT_EQ(area->selection_kind(v), html::selection_text);
    const gool::rect from = html::bookmark(text, 6, false).caret_rect(v);
    const gool::rect to = html::bookmark(text, 10, true).caret_rect(v);
    area->mouse_state = 1;
    page.view->drag_effect = 1;
    page.view->shaped_runs.clear();
    tool::handle<html::event_mouse> drag(new html::event_mouse(s, html::MOUSE_DRAG_REQUEST));
    drag->buttons_word = 1;
    EXPECT_FALSE(area->on_mouse(v, s, *drag)) << "a copy leaves nothing to remove";
    EXPECT_EQ(page.view->drag_calls, ++drags);
    ASSERT_TRUE(page.view->drag_image);
    EXPECT_EQ(page.view->drag_image->dimension(), gool::size(to.right - from.left, from.height()));
    // The first line's run, clipped to the selection; not the second line's.
    ASSERT_EQ(page.view->shaped_runs.size(), 1u);
    EXPECT_EQ(page.view->shaped_runs[0].rfind("text \"Hello world\"", 0), 0u) << page.view->shaped_runs[0];
    EXPECT_EQ(narrow(area->selection_as_text(v).chars()), "world");
  }
}

}  // namespace

// Home and End land where a hit test far beyond that side of the caret's
// line does, at every caret stop: wrapped lines, an inline element ending a
// line, an empty line, right-to-left text.
TEST(htmlarea, line_edges_match_a_hit_test_beyond_the_line) {
  const char* cases[] = {
      "<p id=s selectable style='width: 60px'>alpha beta gamma delta epsilon</p>",
      "<p id=s selectable>one <b>bold end</b><br><br>third <i>x</i></p>",
      "<p id=s selectable>abc \u05d0\u05d1\u05d2 \u05d3\u05d4 def<br>\u05d5\u05d6 ghi</p>",
      "<p id=s selectable dir=rtl style='width: 60px'>\u05d0\u05d1\u05d2 \u05d3\u05d4\u05d5 abc \u05d6\u05d7</p>",
  };
  for (const char* markup : cases) {
    SCOPED_TRACE(markup);
    widget_page page(std::string("<style>p { font: 10px monospace; margin: 0 }</style>") + markup);
    html::view* v = page.view.ptr();
    html::element* s = page.find("#s");
    htmlarea_ctl* area = area_of(s);
    ASSERT_TRUE(area);
    // Forward from the start and back from the end.
    int stops = 0;
    for (bool forward : {true, false})
    for (bool more = run(page, s, forward ? html::commands::navigate_start : html::commands::navigate_end);
         more && stops < 160; ++stops) {
      const html::bookmark at = area->caret;
      const gool::rect r = at.caret_rect(v);
      html::element* block = at.target->text_block_container();
      ASSERT_TRUE(block);
      const gool::point origin = block->view_pos(v);
      const int32_t y = (r.top + r.bottom) / 2 - origin.y;
      for (bool end : {false, true}) {
        // A caret with no rectangle has no line: the command refuses.
        const html::bookmark expected =
            r.height() > 0 ? block->bookmark_at(v, gool::point(end ? 1000000 : -1000000, y)) : at;
        ASSERT_TRUE(area->select_range(v, at, html::bookmark()));
        EXPECT_EQ(run(page, s, end ? html::commands::navigate_line_end : html::commands::navigate_line_start),
                  r.height() > 0);
        EXPECT_TRUE(area->caret.equals_exact(expected)) << "stop " << stops << (end ? " end" : " start");
      }
      ASSERT_TRUE(area->select_range(v, at, html::bookmark()));
      more = run(page, s, forward ? html::commands::navigate_forward : html::commands::navigate_backward) &&
             !area->caret.equals_exact(at);
    }
    EXPECT_GT(stops, 8);
  }
}

// A text block that scrolls itself: the edges are those of the caret's
// line, wherever the block is scrolled to.
TEST(htmlarea, line_edges_in_a_scrolled_text_block) {
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "line " + std::to_string(i) + " text<br>";
  widget_page page("<style>div { font: 10px monospace }</style>"
                   "<div id=s selectable style='overflow: auto; height: 30px; width: 300px'>" +
                   lines + "the last line</div>");
  html::view* v = page.view.ptr();
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(area);
  ASSERT_TRUE(run(page, s, html::commands::navigate_end));
  ASSERT_GT(s->scroll_offset().y, 0);
  EXPECT_TRUE(run(page, s, html::commands::navigate_line_start));
  EXPECT_TRUE(run(page, s, html::commands::navigate_line_end, true));
  EXPECT_EQ(narrow(area->selection_as_text(v).chars()), "the last line");
}

// A new selection repaints the old one too: through its own block when
// that block holds the old ends (the old caret's box included), apart when
// it does not.
TEST(htmlarea, a_new_selection_repaints_the_old_caret) {
  widget_page page(two_paragraphs);
  html::view* v = page.view.ptr();
  html::element* s = page.find("#s");
  htmlarea_ctl* area = area_of(s);
  ASSERT_TRUE(area);
  html::element* a = page.find("#a");
  html::element* b = page.find("#b");
  const gool::rect b_box = b->border_box(v, html::element::space_view);
  // The caret's box reaches 3 pixels beyond its rectangle (the view clips
  // at its origin).
  auto covers = [](const gool::rect& outer, const gool::rect& inner, int32_t margin) {
    return outer.left <= std::max(0, inner.left - margin) && outer.top <= std::max(0, inner.top - margin) &&
           outer.right >= inner.right + margin && outer.bottom >= inner.bottom + margin;
  };
  for (html::element* old_block : {a, b}) {
    SCOPED_TRACE(old_block == a ? "old caret in the new block" : "old caret elsewhere");
    const html::bookmark old_caret = old_block->first_caret_position(v);
    ASSERT_TRUE(area->select_range(v, old_caret, html::bookmark()));
    const gool::rect old_rect = old_caret.caret_rect(v);
    ASSERT_GT(old_rect.height(), 0);
    page.update();
    v->dirty_rect = gool::rect();
    ASSERT_TRUE(area->select_range(v, a->last_caret_position(v), a->first_caret_position(v)));
    EXPECT_TRUE(covers(v->dirty_rect, old_rect, 3));
    EXPECT_TRUE(covers(v->dirty_rect, a->border_box(v, html::element::space_view), 0));
    // Only the first paragraph repaints when the old caret was in it.
    if (old_block == a) {
      EXPECT_LT(v->dirty_rect.bottom, b_box.top);
    }
  }
}
