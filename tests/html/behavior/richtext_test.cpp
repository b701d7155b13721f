/*
 * Drives the rich-text editor on small pages and compares its markup, selection, undo history,
 * posted events, layout and drawing with expected values. Many tests build an editor_page, place
 * the selection with caret_in or select_range, act through keys, commands or direct calls, and
 * read the result with text(). Undo and redo often follow, because a step must give back the exact
 * markup in both directions. Script-facing tests pass a method name and arguments through call or
 * own_call, and the transaction tests wrap a C++ lambda as the function handed to "update".
 * Process-wide settings, such as the application, the spelling provider and the script mask, are
 * put back by small scope objects.
 */
#include "html/behavior/richtext/richtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "gool/bitmap.h"
#include "html/dom/animation.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"

#include "html/behavior/richtext/actions.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/behavior/richtext/transact.h"
#include "html/behavior/behavior.h"
#include "html/dom/event.h"
#include "tool/native_functor.h"
#include "html/dom/command_routes.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/attribute_list.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/dom/node.h"
#include "tests/html/behavior/widget_page.h"
#include "tool/engine_options.h"
#include "tool/exception.h"
#include "html/behavior/richtext/plaintext.h"
#include "html/dom/clipboard_data.h"
#include "html/css/element_style.h"
#include "html/layout/layout_dump.h"
#include "html/dom/ui_state.h"
#include "tests/html/paint/paint_dump_graphics.h"
#include "tool/spell_checker.h"
#include "html/behavior/edit/textarea.h"

namespace {

using html::behavior::richtext_ctl;
using widget_test::narrow;
using widget_test::widget_page;

// These are the event codes handed to widget_page::key. type() sends key_press with a character,
// while press() sends key_down with a key code, so a test has to pick the helper that matches the
// handler it wants to reach.
constexpr uint32_t key_down = 0, key_press = 2;
constexpr int32_t key_backspace = 259, key_delete = 261;

richtext_ctl* editor_of(html::element* el) { return widget_test::behavior_of<richtext_ctl>(el); }

// The fixed font and box give the editor a known size of 400 by 300 pixels, with a scrolling or
// wrapping behaviour that does not depend on the page around it. Tests that need other editor
// markup reuse this sheet through own_editor.
const char* page_style = "<style>htmlarea { font: 10px monospace; width: 400px; height: 300px }</style>";

// The editor's content as markup, with [ at the anchor and | at the caret.
std::string content(richtext_ctl* ed) {
  html::ostream_8 out;
  html::element* from = ed->root_of();
  html::emit_range marks;
  // The emitter wants its range in document order, so the two ends are sorted here and the marks
  // follow them. In "abcd" with the anchor at 1 and the caret at 3 this is true and gives
  // "a[bc|d"; with the two exchanged it is false and gives "a|bc[d".
  const bool anchor_first = ed->anchor.valid() && ed->caret.valid() && !ed->caret.is_before(ed->anchor) &&
                            !ed->caret.equals_exact(ed->anchor);
  marks.start = anchor_first ? ed->anchor : ed->caret;
  marks.end = anchor_first ? ed->caret : ed->anchor;
  // Both lambdas capture anchor_first by reference. That holds because marks is consumed by
  // emit_children below, before this function returns.
  marks.start_marker = [&](html::ostream& s) { s.write_narrow(anchor_first ? "[" : "|", 1); };
  marks.end_marker = [&](html::ostream& s) { s.write_narrow(anchor_first ? "|" : "[", 1); };
  const bool collapsed = !ed->anchor.valid() || ed->caret.equals_exact(ed->anchor);
  // A missing anchor counts as collapsed too. Both ends then sit at the caret and the end marker
  // is replaced by one that writes nothing, so a single "|" appears instead of "|[" at one place.
  if (collapsed) {
    marks.end = marks.start = ed->caret;
    marks.end_marker = [](html::ostream&) {};
  }
  // Without a valid caret the markup is emitted with no range, so the result holds neither mark.
  // Tests that clear the selection can still compare the content this way.
  if (ed->caret.valid())
    html::emit_children(out, from, &marks);
  else
    html::emit_children(out, from);
  tool::string s = out.text();
  return std::string(s.c_str(), size_t(s.length()));
}

// The first node without children below `n` (engine-made TEXT wrappers
// are passed through).
html::node* first_leaf(html::node* n) {
  while (n && n->first_child()) n = n->first_child();
  // A null argument comes back as null, and a node without children is its own leaf. Callers
  // therefore check the result for null and, where they need characters, for being a text.
  return n;
}

// The members are initialised in the order they are declared: the element is looked up in the
// finished page, and the behavior is then taken from that element. Reordering them would read page
// or el before it exists. Both el and ed are plain pointers, usable only while the page keeps the
// element and its behavior.
struct editor_page {
  widget_page page;
  html::element* el;
  richtext_ctl* ed;

  explicit editor_page(const std::string& body)
      : page(std::string(page_style) + "<htmlarea id=e>" + body + "</htmlarea>"),
        el(page.find("#e")),
        ed(editor_of(el)) {
    // Focus comes first, then a layout pass, and the log is cleared last. What events() returns in
    // a test then starts with that test's own actions and not with the posts of setting up the
    // page.
    page.view->set_focus(el, 0, false);
    page.update();
    page.view->log.clear();
  }
  html::view* v() { return page.view.ptr(); }
  // The caret at character `offset` of the text found by `selector`'s first
  // text child.
  void caret_in(const char* selector, int32_t offset, int32_t anchor_offset = -1) {
    html::element* holder = page.find(selector);
    // An ASSERT that fails here leaves only caret_in, and the calling test goes on with the
    // selection it had before. A wrong markup further down can therefore be the echo of a failure
    // reported here.
    ASSERT_TRUE(holder);
    html::node* t = first_leaf(holder);
    ASSERT_TRUE(t && t->is_text());
    const int32_t length = t->text_chars().length;
    // An offset at or past the end is expressed as the last character with the "after" flag. For
    // "hello" offset 5 becomes character 4, after; offset 2 stays character 2, before. An empty
    // text has no last character, which the length > 0 test guards: there offset 0 is used as it
    // is.
    auto at = [&](int32_t o) { return o >= length && length > 0 ? html::bookmark(t, length - 1, true) : html::bookmark(t, o, false); };
    // select_range takes the caret first and the anchor second. A negative anchor_offset passes an
    // invalid bookmark, which leaves a collapsed caret, so caret_in("#a", 4, 1) on "hello" selects
    // "ell" with the caret behind it.
    ASSERT_TRUE(ed->select_range(v(), at(offset), anchor_offset < 0 ? html::bookmark() : at(anchor_offset)));
  }
  // Sends one key press per byte, so the text has to be ASCII. The answers are dropped; a test
  // sees a refused character only in the markup.
  void type(const char* text) {
    for (const char* c = text; *c; ++c) page.key(el, key_press, *c);
  }
  bool command(const char16_t* name, const tool::value& value = tool::value()) {
    return html::execute_command(v(), el, tool::wchars::from_cstr(name), value);
  }
  bool press(int32_t key, int32_t mods = 0) { return page.key(el, key_down, key, mods); }
  // Some tests call this and ignore the result, to get rid of the posts made so far before the
  // action whose posts they examine.
  std::string events() { return page.view->take("post"); }
  std::string text() { return content(ed); }
};

// Markup without the selection marks.
std::string plain(std::string markup) {
  // Drops every "|" and "[" of the markup, including any that belong to the content, so fixtures
  // compared through this function must not use these characters as text.
  std::string out;
  for (char c : markup)
    if (c != '|' && c != '[') out += c;
  return out;
}

// Markup without the selection marks and the fixtures' id attributes.
std::string bare(const std::string& markup) {
  // The search text ends with the opening quote, so at + 5 is the first character of the value. In
  // <p id="a"> the match is at 2 and the closing quote at 8, and 8 + 1 - 2 = 7 characters go,
  // which leaves <p>. The leading space in the pattern keeps attributes whose names merely end in
  // "id" out of it.
  std::string out = plain(markup);
  for (size_t at = out.find(" id=\""); at != std::string::npos; at = out.find(" id=\""))
    out.erase(at, out.find('"', at + 5) + 1 - at);
  return out;
}

// The state a command's query answers.
int32_t query(editor_page& p, const char16_t* name) {
  const html::command_state state = html::query_command(p.v(), p.el, p.el, tool::wchars::from_cstr(name), tool::value());
  // The answer -1 stands for a command that nobody handled or whose state is not an integer, so it
  // cannot be mistaken for a real state. In the tests below 1 is a format that is on, 0 one that
  // is off or a command that can run, and 2 a command that is not available at the position.
  return state.handled && state.state.is_int() ? state.state.get_int() : -1;
}

// Three key presses make one history entry because the second and third character extend the
// insertion that the first one recorded. Undo therefore takes "abc" away at once and redo brings
// it back at once.
TEST(richtext, typing_is_one_step_that_undo_and_redo_replay) {
  editor_page p("<p id=a>hello</p>");
  ASSERT_TRUE(p.ed);
  EXPECT_EQ(p.ed->control_type(), 20);
  EXPECT_FALSE(p.ed->is_modified());
  p.caret_in("#a", 5);
  p.type("abc");
  EXPECT_EQ(p.text(), "<p id=\"a\">helloabc|</p>");
  EXPECT_EQ(p.ed->history.length(), 1);
  EXPECT_TRUE(p.ed->is_modified());
  const std::string typed = p.events();
  // The first character commits (reason 0) and makes the editor modified;
  // the others extend the step (reason 5).
  EXPECT_NE(typed.find("post 26 e<e r1"), std::string::npos) << typed;
  EXPECT_NE(typed.find("post 4 e<e r0"), std::string::npos) << typed;
  EXPECT_NE(typed.find("post 4 e<e r5"), std::string::npos) << typed;
  ASSERT_TRUE(p.command(u"edit:undo"));
  EXPECT_EQ(p.text(), "<p id=\"a\">hello|</p>");
  // Undoing the only step returns the editor to its unmodified state, and the redo below makes it
  // modified again. The post 26 that goes with it carries r1 on becoming modified and r0 on
  // becoming unmodified.
  EXPECT_FALSE(p.ed->is_modified());
  const std::string undone = p.events();
  EXPECT_NE(undone.find("post 26 e<e r0"), std::string::npos) << undone;
  EXPECT_NE(undone.find("post 4 e<e r4"), std::string::npos) << undone;
  ASSERT_TRUE(p.command(u"edit:redo"));
  EXPECT_EQ(p.text(), "<p id=\"a\">helloabc|</p>");
  EXPECT_TRUE(p.ed->is_modified());
  // Undo, then typing drops the redo entry.
  ASSERT_TRUE(p.ed->undo(p.v()));
  p.caret_in("#a", 0);
  // At this point the "abc" step has been undone but could still be redone. The new character
  // takes its place in the history, so the length stays 1 and the redo that follows has nothing to
  // do.
  p.type("X");
  EXPECT_EQ(p.text(), "<p id=\"a\">X|hello</p>");
  EXPECT_FALSE(p.ed->redo(p.v()));
  EXPECT_EQ(p.ed->history.length(), 1);
}

// The paragraph's BR is a placeholder that the first character takes the place of. The replacement
// and its undo both have to leave a paragraph that can hold the caret.
TEST(richtext, typing_into_a_paragraph_of_one_br_replaces_the_br) {
  editor_page p("<p id=a>x</p><p id=b><br></p>");
  html::element* b = p.page.find("#b");
  html::node* br = first_leaf(b);
  ASSERT_TRUE(br && br->is_br());
  // caret_in cannot be used here because it insists on a text leaf. The bookmark names the BR
  // itself with offset 0, that is the position before it.
  ASSERT_TRUE(p.ed->select_range(p.v(), html::bookmark(br, 0, false), html::bookmark()));
  p.type("ab");
  EXPECT_EQ(p.text(), "<p id=\"a\">x</p><p id=\"b\">ab|</p>");
  // The first character made a new text (no insertion to extend): "b" is a
  // step of its own.
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">x</p><p id=\"b\">a|</p>");
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">x</p><p id=\"b\">|<br/></p>");
}

}  // namespace

namespace {

// Both rows remove "cde" from "abcdef" with three key presses. Delete starts at 2 and takes c, d,
// e while the caret stays; Backspace starts at 5 and takes e, d, c while the caret moves back to
// 2. The markup after is the same, but undo puts the caret back where each run began.
TEST(richtext, delete_and_backspace_runs_are_one_step) {
  struct run_case {
    const char* name;
    int32_t key;
    int32_t caret;
    const char* after;
    const char* undone;
  };
  const run_case cases[] = {
      {"delete", key_delete, 2, "<p id=\"a\">ab|f</p>", "<p id=\"a\">ab|cdef</p>"},
      {"backspace", key_backspace, 5, "<p id=\"a\">ab|f</p>", "<p id=\"a\">abcde|f</p>"},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page p("<p id=a>abcdef</p>");
    p.caret_in("#a", c.caret);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.press(c.key));
    EXPECT_EQ(p.text(), c.after);
    EXPECT_EQ(p.ed->history.length(), 1);
    const std::string events = p.events();
    // The posts of a deletion run carry r2 and r6, where those of typing carry r0 and r5. The pair
    // shows that the run was both started and extended and not recorded as three separate
    // deletions.
    EXPECT_NE(events.find("post 4 e<e r2"), std::string::npos) << events;
    EXPECT_NE(events.find("post 4 e<e r6"), std::string::npos) << events;
    ASSERT_TRUE(p.ed->undo(p.v()));
    EXPECT_EQ(p.text(), c.undone);
    ASSERT_TRUE(p.ed->redo(p.v()));
    EXPECT_EQ(p.text(), c.after);
  }
}

// Deleting "b" leaves the "a" in front of three collapsing spaces, which the editor normalises to
// one no-break space, so the text is rewritten and not just shortened. The next Delete cannot
// extend such a step and is recorded on its own. Two undos then have to bring back all three
// original spaces.
TEST(richtext, deleting_before_spaces_leaves_one_no_break_space_and_starts_a_new_step_after) {
  editor_page p("<p id=a>ab   cd</p>");
  p.caret_in("#a", 1);
  EXPECT_TRUE(p.press(key_delete));
  EXPECT_EQ(p.text(), "<p id=\"a\">a|&nbsp;cd</p>");
  EXPECT_TRUE(p.press(key_delete));
  EXPECT_EQ(p.ed->history.length(), 2);
  ASSERT_TRUE(p.ed->undo(p.v()));
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">a|b   cd</p>");
}

// Backspace at offset 0 has no character to remove in its own paragraph. It works as a range
// deletion across the paragraph boundary, which the step's name shows, and the first paragraph
// keeps its id while the second element disappears until undo.
TEST(richtext, backspace_at_a_paragraph_start_joins_it_to_the_previous_one) {
  editor_page p("<p id=a>one</p><p id=b>two</p>");
  p.caret_in("#b", 0);
  EXPECT_TRUE(p.press(key_backspace));
  EXPECT_EQ(p.text(), "<p id=\"a\">one|two</p>");
  ASSERT_EQ(p.ed->history.length(), 1);
  EXPECT_EQ(narrow(p.ed->history[0]->name.chars()), "delete range");
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">one</p><p id=\"b\">|two</p>");
  ASSERT_TRUE(p.ed->redo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">one|two</p>");
}

TEST(richtext, a_range_over_two_paragraphs_is_deleted_and_restored) {
  editor_page p("<p id=a>hello</p><p id=b>world</p>");
  html::node* first = first_leaf(p.page.find("#a"));
  html::node* second = first_leaf(p.page.find("#b"));
  const html::bookmark end(second, 2, false);
  // The caret is passed first, so it stands in the second paragraph and the anchor in the first.
  // The deletion removes "llo" and "wo" and joins what is left to "herld" in the first paragraph.
  ASSERT_TRUE(p.ed->select_range(p.v(), end, html::bookmark(first, 2, false)));
  EXPECT_TRUE(p.press(key_delete));
  EXPECT_EQ(p.text(), "<p id=\"a\">he|rld</p>");
  ASSERT_TRUE(p.ed->undo(p.v()));
  // The range comes back with caret and anchor exchanged.
  EXPECT_EQ(p.text(), "<p id=\"a\">he|llo</p><p id=\"b\">wo[rld</p>");
  ASSERT_TRUE(p.ed->redo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">he|rld</p>");
}

// A range with one end in a cell and the other outside the table cannot be deleted without tearing
// the table apart. The editor refuses it as a whole: no position comes back, nothing is recorded,
// and a beep is the only effect.
TEST(richtext, a_range_from_a_cell_into_a_paragraph_beeps_and_deletes_nothing) {
  editor_page p("<table><tr><td id=c>cell</td></tr></table><p id=a>after</p>");
  html::node* cell_text = first_leaf(p.page.find("#c"));
  html::node* para_text = first_leaf(p.page.find("#a"));
  ASSERT_TRUE(cell_text && para_text);
  const std::string before = plain(p.text());
  // The counter belongs to the process and earlier tests may have raised it, so the test compares
  // with the value read here and not with 1.
  const int32_t beeps = html::behavior::beep_count();
  const html::bookmark pos =
      p.ed->delete_range(p.v(), html::bookmark(cell_text, 1, false), html::bookmark(para_text, 2, false), false);
  EXPECT_FALSE(pos.valid());
  EXPECT_EQ(html::behavior::beep_count(), beeps + 1);
  EXPECT_EQ(plain(p.text()), before);
  EXPECT_EQ(p.ed->history.length(), 0);
}

TEST(richtext, the_whole_content_deleted_leaves_one_empty_line) {
  editor_page p("<p id=a>hello</p><p id=b>world</p>");
  ASSERT_TRUE(p.command(u"edit:selectall"));
  EXPECT_TRUE(p.press(key_delete));
  EXPECT_EQ(p.text(), "|");
  // The markup shows nothing except the caret, yet the root is not empty: one child stays, so that
  // the caret has a line to stand in.
  ASSERT_EQ(p.ed->root_of()->children.length(), 1);
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_NE(p.text().find("<p id=\"b\">world"), std::string::npos) << p.text();
}

// The caret stands at 4 and the anchor at 1, so "ell" is selected. Removing it and inserting the
// "X" share one history entry, and a single undo restores the word together with the selection,
// its two ends exchanged.
TEST(richtext, typed_text_replaces_the_selection_in_one_step) {
  editor_page p("<p id=a>hello</p>");
  p.caret_in("#a", 4, 1);
  p.type("X");
  EXPECT_EQ(p.text(), "<p id=\"a\">hX|o</p>");
  ASSERT_EQ(p.ed->history.length(), 1);
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">h|ell[o</p>");
}

TEST(richtext, spaces_typed_in_collapsing_text_become_no_break_spaces) {
  editor_page p("<p id=a>ab</p>");
  p.caret_in("#a", 2);
  // A space at the end of the block shows as U+00A0; a space after a space
  // too, and it turns back into U+0020 once text follows.
  p.type(" ");
  EXPECT_EQ(p.text(), "<p id=\"a\">ab&nbsp;|</p>");
  p.type(" c");
  // Traced: the first space, at the end of the block, became U+00A0. The second space follows it,
  // so the earlier one turns into U+0020 and the new one into U+00A0. The "c" then goes in behind
  // them, which leaves "ab", a plain space, a no-break space and "c".
  EXPECT_EQ(p.text(), "<p id=\"a\">ab &nbsp;c|</p>");
  // The loop runs until undo answers false, so the test does not depend on how many steps the
  // spaces and the letter were grouped into. It only asks that the start is reached.
  while (p.ed->undo(p.v())) {
  }
  EXPECT_EQ(p.text(), "<p id=\"a\">ab|</p>");
}

TEST(richtext, enter_breaks_paragraphs) {
  struct enter_case {
    const char* name;
    const char* markup;
    int32_t caret;
    const char* after;
  };
  // A split in the middle copies the class to the second part but not the id, which would
  // otherwise occur twice. At the end of a block the new paragraph is plain, and at its start an
  // empty paragraph goes in front while the heading keeps its element. In a list the new block is
  // an item, and in a PRE the break is just a newline character.
  const enter_case cases[] = {
      {"middle", "<p id=a class=x>abcd</p>", 2, "<p id=\"a\" class=\"x\">ab</p><p class=\"x\">|cd</p>"},
      {"end", "<p id=a class=x>ab</p>", 2, "<p id=\"a\" class=\"x\">ab</p><p>|</p>"},
      {"start", "<h1 id=a>ab</h1>", 0, "<p></p><h1 id=\"a\">|ab</h1>"},
      {"after a list item", "<ul><li id=a>ab</li></ul>", 2, "<ul><li id=\"a\">ab</li><li>|</li></ul>"},
      {"pre", "<pre id=a>ab</pre>", 1, "<pre id=\"a\">a\n|b</pre>"},
  };
  for (const enter_case& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page p(c.markup);
    p.caret_in("#a", c.caret);
    // The markup is taken after the caret was placed, so the comparison after undo covers the
    // caret as well as the elements.
    const std::string before = p.text();
    EXPECT_TRUE(p.press(html::behavior::KEY_ENTER));
    EXPECT_EQ(p.text(), c.after);
    ASSERT_EQ(p.ed->history.length(), 1);
    EXPECT_EQ(narrow(p.ed->history[0]->name.chars()), "insert break");
    ASSERT_TRUE(p.ed->undo(p.v()));
    EXPECT_EQ(p.text(), before);
  }
}

TEST(richtext, enter_in_an_empty_item_lifts_it_out_of_the_list) {
  // The item holds a single space because caret_in needs a text to stand in. For the editor it
  // still counts as empty, so Enter ends the list instead of adding another item, and the element
  // turns into a paragraph with the same id.
  editor_page p("<ul id=l><li>one</li><li id=a> </li></ul>");
  p.caret_in("#a", 0);
  EXPECT_TRUE(p.press(html::behavior::KEY_ENTER));
  const std::string after = p.text();
  EXPECT_EQ(after, "<ul id=\"l\"><li>one</li></ul><p id=\"a\">| </p>");
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<ul id=\"l\"><li>one</li><li id=\"a\">| </li></ul>");
}

TEST(richtext, shift_enter_inserts_a_line_break) {
  editor_page p("<p id=a>abcd</p>");
  p.caret_in("#a", 2);
  EXPECT_TRUE(p.press(html::behavior::KEY_ENTER, html::MOD_SHIFT));
  EXPECT_NE(p.text().find("ab<br/>"), std::string::npos) << p.text();
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">ab|cd</p>");
}

TEST(richtext, multi_line_text_splits_the_paragraph_once_per_line) {
  editor_page p("<p id=a class=x>abcd</p>");
  p.caret_in("#a", 2);
  // The invalid bookmark lets the text go in at the caret. The first line joins the characters
  // before the caret, the last one those behind it, and lines between get a paragraph of their
  // own: "ab" + "1", "2", "3" + "cd". The class is copied to the new paragraphs, the id is not.
  ASSERT_TRUE(p.ed->insert_text(p.v(), tool::wchars::from_cstr(u"1\r\n2\r\n3"), html::bookmark()));
  EXPECT_EQ(p.text(), "<p id=\"a\" class=\"x\">ab1</p><p class=\"x\">2</p><p class=\"x\">3|cd</p>");
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\" class=\"x\">ab|cd</p>");
}

// The typed "c" leaves an insertion that further characters could extend. Text with a line break
// must not be taken for such an extension, or the break would end up inside one text. The undo
// shows the boundary: it stops at "abc", with the typed character still there.
TEST(richtext, multi_line_text_typed_after_characters_still_splits_lines) {
  editor_page p("<p id=a>ab</p>");
  p.caret_in("#a", 2);
  p.type("c");
  ASSERT_TRUE(p.ed->insert_text(p.v(), tool::wchars::from_cstr(u"1\r\n2"), html::bookmark()));
  EXPECT_EQ(p.text(), "<p id=\"a\">abc1</p><p>2|</p>");
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">abc|</p>");
}

// Layout adds no text before a block that starts an editable block of the
// editor: the editor does, inside the step, so undo and redo give back the
// exact markup.
TEST(richtext_history, caret_anchors_and_moved_text_follow_undo_and_redo) {
  struct anchor_case {
    const char* name;
    const char* markup;
    int32_t caret;
    const char16_t* command;
    const char* after;
    // This default serves the rows that name no value of their own. The block-break rows send it
    // too, but their expected markup contains nothing of it; the edit:insert-text row uses it as
    // two lines.
    const char16_t* value = u"l1\nl2";
  };
  // In the expected markup, the single space in front of a <p> that starts a cell or a nested DIV
  // is the text added to hold a caret before that block. In the row "lines wrapped in a cell",
  // "l1" joins "other" in one paragraph, "l2" gets the next, and the space goes in before the
  // first of them.
  const anchor_case cases[] = {
      {"paragraph before a cell's text", "<table><tr><td id=a>cell</td></tr></table>", 0, u"edit:insert-block-break",
       "<table><tr><td id=\"a\"> <p>|</p>cell</td></tr></table>"},
      {"item split into a paragraph", "<ul><li id=a>mone</li></ul>", 1, u"edit:insert-block-break",
       "<ul><li id=\"a\">m<p>|one</p></li></ul>"},
      {"lines wrapped in a cell", "<table><tr><td id=a>other</td></tr></table>", 5, u"edit:insert-text",
       "<table><tr><td id=\"a\"> <p>otherl1</p><p>l2|</p></td></tr></table>"},
      // Deep inside pasted markup, far from the caret's paragraph.
      {"pasted cell starting with a paragraph", "<p id=a>x</p>", 1, u"edit:insert-html",
       "<p id=\"a\">x</p><table><tr><td> <p>in|</p></td></tr></table>",
       u"<table><tr><td><p>in</p></td></tr></table>"},
      // Several pasted blocks, nested ones and an empty cell, each found once.
      {"pasted blocks each needing an anchor", "<p id=a>x</p>", 1, u"edit:insert-html",
       "<p id=\"a\">x</p><div> <p>a</p></div><table><tr><td> <div> <p>b</p></div></td><td></td></tr></table>"
       "<div> <div> <p>c|</p></div></div>",
       u"<div><p>a</p></div><table><tr><td><div><p>b</p></div></td><td></td></tr></table><div><div><p>c</p></div></div>"},
  };
  for (const anchor_case& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page p(c.markup);
    p.caret_in("#a", c.caret);
    const std::string before = p.text();
    ASSERT_TRUE(p.command(c.command, tool::value::from_string(tool::ustring(c.value))));
    // A layout pass runs after the command, after the undo and after the redo, and the markup is
    // read only then. Any text added by layout outside the step would show up here as a
    // difference.
    p.page.update();
    const std::string after = p.text();
    EXPECT_EQ(after, c.after);
    ASSERT_TRUE(p.ed->undo(p.v()));
    p.page.update();
    EXPECT_EQ(p.text(), before);
    ASSERT_TRUE(p.ed->redo(p.v()));
    p.page.update();
    EXPECT_EQ(p.text(), after);
  }
}

// With a collapsed caret there is no text to wrap, so Ctrl+B records the tag in pending_apply and
// leaves both the document and the history alone. The next insertion uses the pending tag.
TEST(richtext_spans, ctrl_b_at_a_caret_is_pending_until_typing_or_a_move) {
  editor_page p("<p id=a>ab</p>");
  p.caret_in("#a", 1);
  p.events();
  EXPECT_TRUE(p.press('B', html::MOD_CTRL));
  EXPECT_EQ(p.ed->pending_apply.length(), 1);
  EXPECT_NE(p.page.view->take("post 149").find("post 149 e<e"), std::string::npos);
  EXPECT_EQ(p.ed->history.length(), 0);
  // The query already answers 1 although the markup holds no B yet, so that a toolbar button shows
  // what the next character will look like.
  EXPECT_EQ(query(p, u"format:toggle-span:b|strong"), 1);
  p.type("xy");
  EXPECT_EQ(p.text(), "<p id=\"a\">a<b>xy|</b>b</p>");
  while (p.ed->undo(p.v())) {
  }
  EXPECT_EQ(plain(p.text()), "<p id=\"a\">ab</p>");
  // A second Ctrl+B takes the pending span back; a caret move drops it.
  p.caret_in("#a", 1);
  EXPECT_TRUE(p.press('B', html::MOD_CTRL));
  EXPECT_TRUE(p.press('B', html::MOD_CTRL));
  // The second press empties pending_apply and does not put the tag on the removal list either.
  // The editor is back to having no pending change, not to a pending "not bold".
  EXPECT_TRUE(p.ed->pending_apply.is_empty());
  EXPECT_TRUE(p.ed->pending_remove.is_empty());
  EXPECT_TRUE(p.press('I', html::MOD_CTRL));
  p.caret_in("#a", 2);
  // Moving the caret gives the pending italic up, so the "y" typed next goes in as plain text. A
  // pending format is bound to the place where it was asked for.
  EXPECT_TRUE(p.ed->pending_apply.is_empty());
  p.type("y");
  EXPECT_EQ(p.text(), "<p id=\"a\">aby|</p>");
  // Inserted lines each get the pending span.
  EXPECT_TRUE(p.press('U', html::MOD_CTRL));
  ASSERT_TRUE(p.ed->insert_text(p.v(), tool::wchars::from_cstr(u"1\n2"), html::bookmark()));
  // The text is split at the newline and the pending U wraps the part of each line separately,
  // since an inline element cannot run across two paragraphs. The "aby" typed before the key press
  // stays outside of it.
  EXPECT_EQ(plain(p.text()), "<p id=\"a\">aby<u>1</u></p><p><u>2</u></p>");
}

TEST(richtext_spans, applying_wraps_each_blocks_part_and_undo_restores) {
  struct span_case {
    const char* name;
    const char* markup;
    const char* from;  // the selection: anchor in `from`, caret in `to`
    int32_t from_offset;
    const char* to;
    int32_t to_offset;
    const char16_t* command;
    const char* after;
  };
  // A toggle looks at what the selection touches: in the third row just the "o" of "bold" is
  // selected, and the whole B is unwrapped instead of being cut in two. The second row shows the
  // opposite direction, where one selection over two paragraphs produces one U in each.
  const span_case cases[] = {
      {"inside one text", "<p id=a>abcd</p>", "#a", 1, "#a", 3, u"format:toggle-span:i|em",
       "<p id=\"a\">a<i>bc</i>d</p>"},
      {"over two paragraphs", "<p id=a>ab</p><p id=b>cd</p>", "#a", 1, "#b", 1, u"format:apply-span:u",
       "<p id=\"a\">a<u>b</u></p><p id=\"b\"><u>c</u>d</p>"},
      {"removal unwraps a partly selected b whole", "<p id=a>x<b id=b>bold</b>y</p>", "#b", 1, "#b", 2,
       u"format:toggle-span:b|strong", "<p id=\"a\">xboldy</p>"},
      {"removal with attributes keeps other values", "<p id=a><span class=k>ab</span><span class=m>cd</span></p>",
       "#a", 0, "#a", 0, u"format:remove-span:span", "<p id=\"a\"><span class=\"k\">ab</span>cd</p>"},
  };
  for (const span_case& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page p(c.markup);
    const std::string original = plain(p.text());
    // The row whose name contains "attributes" takes this branch. It goes to remove_spans
    // directly, because the attribute filter is an argument there; its command, offsets and
    // selectors in the table are not used. Renaming the row would send it down the other path.
    if (std::string(c.name).find("attributes") != std::string::npos) {
      // The whole paragraph, and only spans of class "m" go.
      html::element* para = p.page.find("#a");
      ASSERT_TRUE(p.ed->select_range(p.v(), para->last_caret_position(p.v()), para->first_caret_position(p.v())));
      html::attribute_list attrs;
      (void)attrs.set(html::attribute_id("class"), tool::wchars::from_cstr(u"m"));
      const int32_t span = html::tag_id(tool::string("span"), true);
      // The slice points at the single tag id in the local variable above, which outlives the
      // call. With the list holding class "m", the SPAN of class "k" stays and the other is
      // unwrapped.
      ASSERT_TRUE(p.ed->remove_spans(p.v(), tool::slice<int32_t>(&span, 1), attrs));
    } else {
      html::node* from = first_leaf(p.page.find(c.from));
      html::node* to = first_leaf(p.page.find(c.to));
      // The caret goes to the `to` end and the anchor to the `from` end, matching the table.
      // Offset 0 or larger is taken directly as a position before that character, so unlike
      // caret_in this cannot address the end of a text.
      ASSERT_TRUE(p.ed->select_range(p.v(), html::bookmark(to, c.to_offset, false), html::bookmark(from, c.from_offset, false)));
      ASSERT_TRUE(p.command(c.command));
    }
    const std::string before_undo = plain(p.text());
    EXPECT_EQ(before_undo, c.after);
    ASSERT_EQ(p.ed->history.length(), 1);
    ASSERT_TRUE(p.ed->undo(p.v()));
    p.page.update();
    EXPECT_EQ(plain(p.text()), original);
    ASSERT_TRUE(p.ed->redo(p.v()));
    EXPECT_EQ(plain(p.text()), before_undo);
  }
}

// run_action has to leave the document as it found it when the function it runs throws. The
// insertion is made before the throw on purpose, so there is something to take back.
TEST(richtext, the_runner_undoes_a_step_that_raises) {
  editor_page p("<p id=a>abc</p>");
  html::node* t = first_leaf(p.page.find("#a"));
  const bool done = p.ed->run_action(p.v(), tool::wchars::from_cstr(u"broken"), [&](html::behavior::action& step) {
    html::bookmark at(t, 0, false);
    (void)html::behavior::insert_chars(p.ed, p.v(), step, at, tool::wchars::from_cstr(u"XY"));
    // The return after the throw is never reached. It gives the lambda its bool result, which
    // would otherwise be deduced as void.
    throw tool::exception("r");
    return true;
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(narrow(t->text_chars()), "abc");
  EXPECT_EQ(p.ed->history.length(), 0);
  // A step that changes nothing is not recorded and sends nothing.
  p.events();
  // Success and recording are separate: a function that returns true without changing anything
  // makes run_action answer true, but no entry goes into the history and no post 4 is sent.
  EXPECT_TRUE(p.ed->run_action(p.v(), tool::wchars::from_cstr(u"nothing"), [](html::behavior::action&) { return true; }));
  EXPECT_EQ(p.ed->history.length(), 0);
  EXPECT_EQ(p.events().find("post 4"), std::string::npos);
}

// Pulling removes the B and leaves its children in place, with the caret before and the anchor
// behind them. The tag of the removed element is part of the step's name.
TEST(richtext, pulling_an_element_selects_its_former_content) {
  editor_page p("<p>x<b id=b>yz</b></p>");
  ASSERT_TRUE(p.ed->perform_pull_element(p.v(), p.page.find("#b")));
  EXPECT_EQ(p.text(), "<p>x|yz[</p>");
  ASSERT_EQ(p.ed->history.length(), 1);
  EXPECT_EQ(narrow(p.ed->history[0]->name.chars()), "pull <b> element");
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p>|x<b id=\"b\">yz</b></p>");
}

TEST(richtext, set_text_makes_one_line_per_break) {
  struct lines_case {
    const char* name;
    const char16_t* text;
    int32_t lines;
  };
  // CR LF, a lone CR and a lone LF count as one break each, and a break at the very end opens no
  // further line: "a\r\nb\rc\n" gives a, b and c. Empty text and a lone break both leave one line,
  // since the editor is not left without a child.
  const lines_case cases[] = {
      {"mixed breaks", u"a\r\nb\rc\n", 3},
      {"empty", u"", 1},
      {"one break", u"\r\n", 1},
  };
  for (const lines_case& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page p("<p>old</p>");
    // The typed character puts a step into the history and makes the editor modified. Without it
    // the two checks after set_text would hold even if set_text cleared nothing.
    p.type("x");
    ASSERT_TRUE(p.ed->set_text(p.v(), p.el, tool::wchars::from_cstr(c.text)));
    EXPECT_EQ(p.el->children.length(), c.lines);
    EXPECT_EQ(p.ed->history.length(), 0);
    EXPECT_FALSE(p.ed->is_modified());
  }
}

// The page was built with an empty editor, so the line exists by the time the test looks. Its
// synthetic state tells it from content of the page, and a further ensure_content finds a child
// and answers false without adding a second line.
TEST(richtext, ensure_content_adds_one_synthetic_line_once) {
  editor_page p("");
  html::element* r = p.ed->root_of();
  ASSERT_EQ(r->children.length(), 1);
  html::node* line = r->children[0].ptr();
  ASSERT_TRUE(line->is_element());
  EXPECT_TRUE(static_cast<html::element*>(line)->state.has_low(html::STATE_SYNTHETIC));
  html::bookmark pos;
  EXPECT_FALSE(p.ed->ensure_content(p.v(), pos));
  EXPECT_EQ(r->children.length(), 1);
}

}  // namespace

namespace {

using html::behavior::range_action;

tool::handle<range_action> new_step(editor_page& p) {
  // The step is created by hand and not through run_action, so nothing puts it into the editor's
  // history. The tests that use it call undo and redo on the step itself.
  return tool::handle<range_action>(new range_action(p.ed, tool::wchars::from_cstr(u"test")));
}

// Redo has to reuse the node made by the first split and not create a fresh one, because later
// recorded actions may refer to that node.
TEST(richtext_actions, split_node_redo_moves_the_part_back_into_the_same_node) {
  editor_page p("<p id=a>abcd</p>");
  html::node* t = first_leaf(p.page.find("#a"));
  tool::handle<range_action> step = new_step(p);
  // At an edge nothing splits without at_edges, and nothing is recorded.
  EXPECT_FALSE(html::behavior::split_node(*step, t, 0, false, p.v()));
  EXPECT_FALSE(html::behavior::split_node(*step, t, 4, false, p.v()));
  EXPECT_TRUE(step->is_empty());
  tool::handle<html::node> second = html::behavior::split_node(*step, t, 2, false, p.v());
  ASSERT_TRUE(second);
  EXPECT_EQ(narrow(second->text_chars()), "cd");
  step->undo(p.v(), p.ed);
  EXPECT_EQ(narrow(t->text_chars()), "abcd");
  // After the undo the part is out of the tree but still alive, since `second` holds a handle on
  // it. The redo check below can then compare addresses.
  EXPECT_FALSE(second->parent_element());
  step->redo(p.v(), p.ed);
  EXPECT_EQ(narrow(t->text_chars()), "ab");
  EXPECT_EQ(t->next_sibling(), second.ptr());
  EXPECT_EQ(narrow(second->text_chars()), "cd");
  // With at_edges an edge split leaves an empty part.
  tool::handle<range_action> edge = new_step(p);
  // The text is "ab" at this point, because of the redo above, so offset 2 is its end. The same
  // position without at_edges would answer null.
  tool::handle<html::node> empty = html::behavior::split_node(*edge, t, 2, true, p.v());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text_chars().length, 0);
}

TEST(richtext_actions, deleting_a_node_between_texts_joins_them_and_undo_restores_both) {
  editor_page p("<p id=a>x<b id=b>y</b>z</p>");
  html::element* para = p.page.find("#a");
  html::node* x = para->children[0].ptr();
  // This handle keeps the second text alive while it is merged away. Without it the address could
  // be reused, and the comparison after the undo would prove nothing.
  tool::handle<html::node> z(para->children[2].ptr());
  tool::handle<range_action> step = new_step(p);
  const html::bookmark at = html::behavior::delete_node(p.v(), p.ed, *step, p.page.find("#b"));
  EXPECT_EQ(narrow(x->text_chars()), "xz");
  EXPECT_EQ(at.target.ptr(), x);
  // The returned position is the seam: one character, "x", lies in front of it in the merged text
  // "xz", which is where the caret belongs after the deletion.
  EXPECT_EQ(at.linear_pos(), 1);
  step->undo(p.v(), p.ed);
  ASSERT_EQ(para->children.length(), 3);
  EXPECT_EQ(narrow(x->text_chars()), "x");
  // The second text is the node that was there, not a copy.
  EXPECT_EQ(para->children[2].ptr(), z.ptr());
  step->redo(p.v(), p.ed);
  ASSERT_EQ(para->children.length(), 1);
  EXPECT_EQ(narrow(x->text_chars()), "xz");
}

// Three changes go into one step, the first of them without effect. Undo must not turn the removal
// of a missing "title" into an attribute with an empty value, which the exact comparison with the
// initial markup would reveal.
TEST(richtext_actions, attribute_and_tag_changes_undo_exactly) {
  editor_page p("<div id=d><ul id=u><li>i</li></ul></div>");
  html::element* d = p.page.find("#d");
  const std::string before = p.text();
  tool::handle<range_action> step = new_step(p);
  // Removing an attribute that is not there invents no value.
  ASSERT_TRUE(html::behavior::remove_attribute(*step, d, "title", p.v()));
  ASSERT_TRUE(html::behavior::set_attribute(*step, d, "lang", tool::wchars::from_cstr(u"en"), p.v()));
  // A paragraph holds no list: it moves out, right after the paragraph.
  ASSERT_TRUE(html::behavior::morph_element(*step, d, html::TAG_P, p.v(), p.ed));
  const std::string after = p.text();
  EXPECT_EQ(after.find("<p id=\"d\" lang=\"en\">"), 0u) << after;
  EXPECT_NE(after.find("</p><ul id=\"u\"><li>i</li></ul>"), std::string::npos) << after;
  step->undo(p.v(), p.ed);
  EXPECT_EQ(p.text(), before);
  step->redo(p.v(), p.ed);
  EXPECT_EQ(p.text(), after);
}

tool::value call(editor_page& p, const char* name, std::initializer_list<tool::value> args = {}) {
  html::method_params params;
  params.id = html::method_params::script_call;
  params.name = tool::string(name);
  for (const tool::value& a : args) params.arguments.push(a);
  // An unknown method answers with an ordinary string, not an error string. It fails is_true and
  // gives "" from error_of, yet stays readable in a failure message. own_call answers undefined in
  // the same situation.
  if (!p.ed->on_script_call(p.v(), p.el, params)) return tool::value::from_string(tool::ustring(u"not handled"));
  return params.result;
}

// Requires a real boolean: an error text, undefined and a number are all not true.
// EXPECT_FALSE(is_true(...)) thus also passes for an error, which is why some tests check is_bool
// as well.
bool is_true(const tool::value& v) { return v.is_bool() && v.to_int() != 0; }

tool::value text_value(const char16_t* s) { return tool::value::from_string(tool::ustring(tool::wchars::from_cstr(s))); }

std::string error_of(const tool::value& v) {
  // Errors travel as string values marked by their unit. The test of the unit keeps a normal
  // string result, such as a URL or markup, from being taken for an error; those give "".
  if (!v.is_string() || v.units() != tool::value::string_error) return "";
  return narrow(v.get_string().chars());
}

TEST(richtext_content, source_round_trips_with_the_selection) {
  editor_page p("<p>x</p>");
  // Offsets 4 and 7 of "<p>abcdef</p>" select "bcd".
  for (const auto& ends : {std::pair<int, int>{4, 7}, std::pair<int, int>{7, 4}}) {
    SCOPED_TRACE(ends.first);
    // The offsets count characters of the source: 0 to 2 are "<p>", 3 is "a", 4 is "b" and 7 is
    // "e". The pair 4, 7 and the pair 7, 4 lead to the same selection.
    const tool::value loaded = call(p, "sourceToContent", {text_value(u"<p>abcdef</p>"), text_value(u"t.htm"),
                                                            tool::value::from_int(ends.first), tool::value::from_int(ends.second)});
    ASSERT_TRUE(is_true(loaded));
    // The caret goes to the start marker, the anchor to the end marker.
    EXPECT_EQ(p.text(), "<p>a|bcd[ef</p>");
    const tool::value out = call(p, "contentToSource");
    ASSERT_TRUE(out.is_array());
    // Loading put the content into a BODY.
    EXPECT_EQ(narrow(out.elements().start[0].to_string().chars()), "<body><p>abcdef</p></body>");
    // The numbers differ from the ones passed in because the source now begins with "<body>", six
    // characters: 7 + 6 = 13 and 4 + 6 = 10. A caller that stores the offsets has to store them
    // with the source they came with.
    EXPECT_EQ(out.elements().start[2].get_int(), 13);  // the anchor
    EXPECT_EQ(out.elements().start[3].get_int(), 10);  // the caret
  }
  // Without a selection both offsets are undefined.
  ASSERT_TRUE(p.ed->select_range(p.v(), html::bookmark(), html::bookmark()));
  const tool::value out = call(p, "contentToSource");
  EXPECT_TRUE(out.elements().start[2].is_undefined());
  EXPECT_TRUE(out.elements().start[3].is_undefined());
}

TEST(richtext_content, load_empty_keeps_the_history_and_is_unmodified) {
  editor_page p("<p id=a>x</p>");
  p.caret_in("#a", 1);
  p.type("y");
  ASSERT_EQ(p.ed->history.length(), 1);
  ASSERT_TRUE(is_true(call(p, "loadEmpty")));
  // loadEmpty leaves the recorded step in the history and merely resets the modified state,
  // whereas the "load" further down empties the history.
  EXPECT_EQ(p.ed->history.length(), 1);
  EXPECT_FALSE(p.ed->is_modified());
  ASSERT_TRUE(p.ed->body);
  ASSERT_EQ(p.ed->root_of()->children.length(), 1);
  ASSERT_TRUE(p.ed->caret.valid());
  // The caret must be inside the single line of the new body. A caret left in the replaced content
  // would be valid on its own but point outside the document being edited.
  EXPECT_TRUE(p.ed->caret.target->is_descendant_of(p.ed->root_of()->first_element_child(), true));
  ASSERT_TRUE(is_true(call(p, "load", {text_value(u"<p>new</p>"), text_value(u"n.htm")})));
  EXPECT_EQ(p.ed->history.length(), 0);
  EXPECT_EQ(error_of(call(p, "load", {tool::value::from_int(1)})), "html,url expected");
}

TEST(richtext_content, url_body_and_document_follow_the_loaded_document) {
  editor_page p("<p>x</p>");
  // Before a load: the editor's own element, no document, no URL.
  EXPECT_EQ(call(p, "body").get_resource(), static_cast<tool::resource*>(p.el));
  EXPECT_TRUE(call(p, "document").is_null());
  EXPECT_EQ(narrow(call(p, "url").to_string().chars()), "");
  // Before a load there is no document to carry an address, so setting one is refused and answers
  // false. The same call succeeds at the end of the test, once a document is loaded.
  EXPECT_FALSE(is_true(call(p, "url", {text_value(u"test://elsewhere.htm")})));
  ASSERT_TRUE(is_true(call(p, "load", {text_value(u"<p>new</p>"), text_value(u"test://dir/n.htm")})));
  EXPECT_EQ(call(p, "body").get_resource(), static_cast<tool::resource*>(p.ed->body.ptr()));
  EXPECT_EQ(call(p, "document").get_resource(), static_cast<tool::resource*>(p.ed->loaded_document()));
  EXPECT_EQ(narrow(call(p, "url").to_string().chars()), "test://dir/n.htm");
  EXPECT_TRUE(is_true(call(p, "url", {text_value(u"test://dir/renamed.htm")})));
  EXPECT_EQ(narrow(call(p, "url").to_string().chars()), "test://dir/renamed.htm");
}

TEST(richtext_content, bytes_and_save) {
  editor_page p("<p>x</p>");
  EXPECT_EQ(error_of(call(p, "bytesToContent", {text_value(u"<p>a</p>"), text_value(u"u")})), "bad source");
  const char page[] = "<html><body><p>a</p></body></html>";
  // The length 34 counts the markup without the terminating zero of the array: 6 + 6 + 3 + 1 + 4 +
  // 7 + 7. Passing sizeof page would hand a zero byte to the parser.
  const tool::value bytes = tool::value::from_bytes(tool::bytes(reinterpret_cast<const uint8_t*>(page), 34));
  EXPECT_EQ(error_of(call(p, "bytesToContent", {bytes, tool::value::from_int(3)})), "bad document url");
  ASSERT_TRUE(is_true(call(p, "bytesToContent", {bytes, text_value(u"b.htm")})));
  const tool::value out = call(p, "contentToBytes");
  ASSERT_TRUE(out.is_bytes());
  const tool::bytes written = out.get_bytes();
  ASSERT_GT(written.length, 3);
  // contentToBytes writes no byte order mark, while the file written by "save" starts with the
  // three bytes EF BB BF of the UTF-8 mark. The checks at the end of the test cover that
  // difference.
  EXPECT_NE(written.start[0], 0xEF);
  // Files stay closed to scripts unless the host opens them.
  const std::string path = ::testing::TempDir() + "richtext_save.htm";
  const tool::value path_value = tool::value::from_string(tool::from_utf8(tool::chars(path.c_str(), int32_t(path.size()))));
  // The mask is process-wide: the test leaves it as it found it.
  struct kept_mask {
    uint32_t value = vorlix::script_feature_mask;
    // The destructor also runs when an ASSERT leaves the test early, so a failure here cannot
    // change what scripts are allowed to do in later tests.
    ~kept_mask() { vorlix::script_feature_mask = value; }
  } keep;
  vorlix::script_feature_mask = 0;
  EXPECT_EQ(error_of(call(p, "save", {path_value})), "file I/O is disabled");
  vorlix::script_feature_mask = 1;
  p.type("z");
  // The typed "z" makes the editor modified, so the check after the save shows that a successful
  // save clears that state.
  EXPECT_TRUE(p.ed->is_modified());
  EXPECT_TRUE(is_true(call(p, "save", {path_value})));
  vorlix::script_feature_mask = 0;
  EXPECT_FALSE(p.ed->is_modified());
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  unsigned char head[3] = {};
  EXPECT_EQ(std::fread(head, 1, 3, f), 3u);
  std::fclose(f);
  EXPECT_EQ(head[0], 0xEF);
  EXPECT_EQ(head[1], 0xBB);
  EXPECT_EQ(head[2], 0xBF);
  std::remove(path.c_str());
}

// An editor page with its own markup for the HTMLAREA.
struct own_editor {
  // Differs from editor_page in that the caller writes the whole HTMLAREA tag, and in that nothing
  // is focused, laid out or cleared from the log. Tests therefore call page.update() themselves
  // where they need styles or arrived data.
  widget_page page;
  html::element* el;
  richtext_ctl* ed;
  explicit own_editor(const std::string& markup)
      : page(std::string(page_style) + markup), el(page.find("#e")), ed(editor_of(el)) {}
  html::view* v() { return page.view.ptr(); }
  // The first match below the loaded document's body.
  html::element* in_body(const char* selector) {
    // The body exists only after a load, so a lookup before that answers null. The search starts
    // at the loaded body because the content is a document of its own inside the editor.
    if (!ed->body) return nullptr;
    const tool::ustring text = tool::from_utf8(tool::chars::from_cstr(selector));
    return html::find_first_element(v(), ed->body.ptr(), false, true, text.chars());
  }
};

tool::value own_call(own_editor& p, const char* name, std::initializer_list<tool::value> args) {
  html::method_params params;
  params.id = html::method_params::script_call;
  params.name = tool::string(name);
  for (const tool::value& a : args) params.arguments.push(a);
  if (!p.ed->on_script_call(p.v(), p.el, params)) return tool::value();
  return params.result;
}

TEST(richtext_content, a_loaded_document_takes_the_content_style_and_the_editors_media_variables) {
  const struct {
    const char* name;
    const char* sheet;
    bool styled;
  } cases[] = {
      {"sheet", "data:text/css,p{color:rgb(255,0,0)}", true},
      {"missing sheet", "file:///nonexistent-dir/missing.css", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    own_editor p(std::string("<htmlarea id=e content-style='") + c.sheet + "'><p>x</p></htmlarea>");
    ASSERT_TRUE(p.ed);
    // The load has to succeed in both rows: a content style that cannot be read costs the styling,
    // not the document.
    ASSERT_TRUE(is_true(own_call(p, "load", {text_value(u"<p id=q>text</p>"), text_value(u"n.htm")})));
    p.page.update();
    html::element* q = p.in_body("#q");
    ASSERT_TRUE(q);
    const html::color_value color = q->used_style->character.color;
    // The colour word keeps red in its lowest byte, so rgb(255,0,0) reads 0x0000FF here and not
    // 0xFF0000.
    const bool red = color.flags == 0 && color.word == 0x0000FFu;
    EXPECT_EQ(red, c.styled);
    // The document asks the editor for media variables first.
    html::document* doc = static_cast<html::document*>(p.ed->loaded_document());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->media_source, static_cast<html::media_vars_source*>(p.ed));
    // The variable is put into the editor's table after the load and found through the document,
    // which shows that the document asks at lookup time and does not work from a copy.
    p.ed->media_vars_table.set(tool::ustring(u"editor-kind"), tool::value::from_int(7));
    tool::value found;
    ASSERT_TRUE(doc->get_media_var(tool::wchars(u"editor-kind", 11), found));
    EXPECT_EQ(found.get_int(), 7);
    // A document replaced by the next load lets go of the editor.
    tool::handle<html::document> old(doc);
    // The handle above keeps the replaced document alive, so its media_source can still be read.
    // The pointer has to be null by then, because the document could otherwise call into an editor
    // that no longer knows it.
    ASSERT_TRUE(is_true(own_call(p, "loadEmpty", {})));
    EXPECT_EQ(old->media_source, nullptr);
    // So does a document that outlives its editor.
    tool::handle<html::document> last(static_cast<html::document*>(p.ed->loaded_document()));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->media_source, static_cast<html::media_vars_source*>(p.ed));
    (void)p.el->remove(true, p.v());
    p.page.update();
    EXPECT_EQ(last->media_source, nullptr);
  }
}

TEST(richtext_content, arriving_data_is_decoded_by_its_charset_unless_a_byte_order_mark_says_otherwise) {
  const struct {
    const char* name;
    std::string bytes;
    const char* charset;
  } cases[] = {
      {"charset", "<p id=q>\xE9</p>", "windows-1252"},
      {"mark wins", "\xEF\xBB\xBF<p id=q>\xC3\xA9</p>", "windows-1252"},
      {"no charset", "<p id=q>\xC3\xA9</p>", ""},
  };
  // The byte E9 is "é" in windows-1252, and the bytes C3 A9 are "é" in UTF-8. The second row names
  // windows-1252 but starts with the UTF-8 mark, so decoding by the charset would give two
  // characters; the third names nothing and is read as UTF-8.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    own_editor p("<htmlarea id=e><p>x</p></htmlarea>");
    tool::handle<html::request> rq = html::request::create(tool::wchars(u"test://doc.htm", 14), 0);
    rq->requester = p.el;
    rq->charset = tool::string(c.charset);
    rq->data.append(reinterpret_cast<const uint8_t*>(c.bytes.data()), int32_t(c.bytes.size()));
    // The request is made the editor's pending one by hand and then delivered by a direct call, so
    // no loader and no waiting are involved.
    p.ed->pending_request = rq;
    (void)p.ed->on_data_arrived(p.v(), p.el, rq.ptr());
    EXPECT_EQ(rq->delivery_state, 1);
    html::node* t = first_leaf(p.in_body("#q"));
    ASSERT_TRUE(t && t->is_text());
    EXPECT_EQ(t->text_chars(), tool::wchars(u"\u00E9", 1));
  }
}

TEST(richtext_content, a_load_runs_as_the_elements_content_transition) {
  // The transition's pictures come from the process application.
  tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
  gool::application* previous = gool::process_application();
  gool::set_process_application(app.ptr());
  // Declared before the page, so it is destroyed after it: the page goes away while the recording
  // application is still installed. The application's own handle is declared earlier still and is
  // released last, when the process no longer points at it.
  struct restore_app {
    gool::application* app;
    ~restore_app() { gool::set_process_application(app); }
  } restore{previous};
  own_editor p("<style>#e { transition: blend 200ms linear }</style><htmlarea id=e><p>old</p></htmlarea>");
  ASSERT_TRUE(p.ed);
  ASSERT_TRUE(p.el->used_style->content_transition);
  // Building the page may already have logged calls. Clearing them makes the count of two below
  // belong to the load: one picture of the old content and one of the new.
  app->calls.clear();
  ASSERT_TRUE(is_true(own_call(p, "load", {text_value(u"<p id=q>new</p>"), text_value(u"n.htm")})));
  EXPECT_TRUE(p.in_body("#q"));
  // Pictures before and after the load, the animation running between them.
  EXPECT_EQ(std::count(app->calls.begin(), app->calls.end(), "bitmap-graphics"), 2);
  EXPECT_TRUE(html::animation::chain_of(p.el));
}

TEST(richtext_content, src_loads_a_document_in_place_of_the_children) {
  own_editor p("<htmlarea id=e src='data:text/html,<p id=q>from src</p>' content-style='data:text/css,p{margin:0}'><p>own</p></htmlarea>");
  ASSERT_TRUE(p.ed);
  p.page.update();
  ASSERT_TRUE(p.ed->loaded_document());
  EXPECT_EQ(p.ed->pending_request, nullptr);
  html::element* q = p.in_body("#q");
  ASSERT_TRUE(q);
  html::node* t = first_leaf(q);
  ASSERT_TRUE(t && t->is_text());
  EXPECT_EQ(narrow(t->text_chars()), "from src");
  // The content style is in before the markup and adds nothing to it.
  html::ostream_8 out;
  html::emit_children(out, p.ed->loaded_document());
  // The sheet from content-style takes effect without becoming part of the document's markup. If
  // it did, saving the content would write it out along with the author's text.
  EXPECT_EQ(narrow(tool::from_utf8(out.text().chars()).chars()), "<body><p id=\"q\">from src</p></body>");
  // The load leaves the history alone and the editor unmodified.
  EXPECT_EQ(p.ed->history.length(), 0);
  EXPECT_FALSE(p.ed->is_modified());
  ASSERT_TRUE(p.ed->caret.valid());
  EXPECT_TRUE(p.ed->caret.target->is_descendant_of(p.ed->body.ptr(), true));
  // "load" with a URL alone answers at once; the data replaces the content
  // when it arrives.
  ASSERT_TRUE(is_true(own_call(p, "load", {text_value(u"data:text/html,<p id=r>later</p>")})));
  // The call above returned true before any data was there. This update lets the data arrive, and
  // the old paragraph is gone after it because the load replaces the content.
  p.page.update();
  EXPECT_TRUE(p.in_body("#r"));
  EXPECT_FALSE(p.in_body("#q"));
}

}  // namespace

namespace {

// A script function stand-in: runs `body` with the transaction's methods.
class mutator : public tool::value_object {
 public:
  using body_fn = std::function<tool::value(const tool::value& tx)>;
  explicit mutator(body_fn fn) : body_(std::move(fn)) {}
  tool::value invoke(const tool::value&, tool::slice<tool::value> args) override {
    // "update" passes the transaction as the first argument. Called without arguments the body
    // still gets a value, an undefined one.
    return body_(args.length ? args.start[0] : tool::value());
  }

 private:
  body_fn body_;
};

tool::value tx_call(const tool::value& tx, const char* name, std::initializer_list<tool::value> args) {
  const tool::value fn = tx.get_item(tool::chars::from_cstr(name));
  auto* f = fn.get_object<tool::native_functor_holder>();
  // A name that the transaction does not have gives undefined instead of a crash, which then fails
  // the caller's is_true or error_of check.
  if (!f) return tool::value();
  tool::array<tool::value> list;
  for (const tool::value& a : args) list.push(a);
  tool::value out;
  (void)f->call(out, list.length(), list.begin());
  return out;
}

tool::value node_arg(html::node* n) {
  tool::value v;
  v.set_object(n, 0);
  return v;
}

tool::value run_update(editor_page& p, mutator::body_fn body) {
  tool::value fn;
  // The value holds the new mutator, and "update" calls it like a script function. The second
  // argument of "update" becomes the name of the recorded step, "scripted".
  fn.set_native_object(new mutator(std::move(body)), 0);
  return call(p, "update", {fn, text_value(u"scripted")});
}

TEST(richtext_transaction, a_committed_update_is_one_quiet_step) {
  editor_page p("<p id=a>abc</p>");
  html::element* para = p.page.find("#a");
  html::node* t = first_leaf(para);
  const std::string before = p.text();
  // The body runs inside the call to "update", so the references captured here are alive while
  // they are used. The text insertion and the attribute change both go into one history entry, and
  // the single undo at the end takes back both.
  const tool::value kept = run_update(p, [&](const tool::value& tx) {
    const tool::value at = tx_call(tx, "insertText", {node_arg(t), tool::value::from_int(3), text_value(u"de")});
    // The answer is where the text went in, not behind it.
    EXPECT_EQ(at.elements().start[1].get_int(), 3);
    EXPECT_TRUE(is_true(tx_call(tx, "setAttribute", {node_arg(para), text_value(u"title"), text_value(u"x")})));
    return tool::value::from_bool(true);
  });
  EXPECT_TRUE(is_true(kept));
  EXPECT_EQ(narrow(t->text_chars()), "abcde");
  ASSERT_EQ(p.ed->history.length(), 1);
  EXPECT_EQ(narrow(p.ed->history[0]->name.chars()), "scripted");
  // The flag that keeps "input" quiet is cleared again.
  EXPECT_EQ(p.el->flags2 & 0x20000u, 0u);
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), before);
}

TEST(richtext_transaction, a_refused_or_empty_update_leaves_nothing) {
  editor_page p("<p id=a>abc</p>");
  html::node* t = first_leaf(p.page.find("#a"));
  tool::value saved;
  EXPECT_FALSE(is_true(run_update(p, [&](const tool::value& tx) {
    tx_call(tx, "insertText", {node_arg(t), tool::value::from_int(0), text_value(u"zz")});
    // Keeps the transaction object beyond the function it was given to. Later calls on it must be
    // refused, since the step they would write to is finished.
    saved = tx;
    return tool::value::from_bool(false);
  })));
  EXPECT_EQ(narrow(t->text_chars()), "abc");
  EXPECT_EQ(p.ed->history.length(), 0);
  // After the function returned the object changes nothing.
  EXPECT_FALSE(is_true(tx_call(saved, "insertText", {node_arg(t), tool::value::from_int(0), text_value(u"q")})));
  EXPECT_EQ(narrow(t->text_chars()), "abc");
  // A mutator that answers true but changes nothing is a success without a history entry, in the
  // same way as an empty run_action.
  EXPECT_TRUE(is_true(run_update(p, [](const tool::value&) { return tool::value::from_bool(true); })));
  EXPECT_EQ(p.ed->history.length(), 0);
  EXPECT_TRUE(call(p, "update", {tool::value::from_int(1)}).is_undefined());
}

TEST(richtext_transaction, a_throwing_mutator_rolls_back_and_a_native_exception_becomes_an_error_text) {
  struct row {
    const char* name;
    std::function<void()> raise;
    const char* error;  // "" when "update" answers false
  };
  // The kind of exception decides the answer: a standard exception comes back as an error string
  // with its message, and the engine's own tool::exception as plain false. In each row the text
  // inserted before the throw has to be gone.
  const row rows[] = {
      {"runtime error", [] { throw std::runtime_error("mutator broke"); }, "mutator broke"},
      {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      // An editing consistency failure only undoes the step.
      {"editing exception", [] { throw tool::exception("bad node"); }, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    editor_page p("<p id=a>abc</p>");
    html::node* t = first_leaf(p.page.find("#a"));
    const tool::value answer = run_update(p, [&](const tool::value& tx) {
      tx_call(tx, "insertText", {node_arg(t), tool::value::from_int(0), text_value(u"zz")});
      r.raise();
      return tool::value::from_bool(true);
    });
    // The false answer is checked with is_bool as well, because is_true alone would also accept an
    // error text as "not true".
    if (*r.error)
      EXPECT_EQ(error_of(answer), r.error);
    else
      EXPECT_TRUE(answer.is_bool() && !is_true(answer));
    EXPECT_EQ(narrow(t->text_chars()), "abc");
    EXPECT_EQ(p.ed->history.length(), 0);
    EXPECT_EQ(p.el->flags2 & 0x20000u, 0u);
    // The transaction is closed: a later update records its own step.
    EXPECT_TRUE(is_true(run_update(p, [&](const tool::value& tx) {
      tx_call(tx, "insertText", {node_arg(t), tool::value::from_int(0), text_value(u"y")});
      return tool::value::from_bool(true);
    })));
    EXPECT_EQ(narrow(t->text_chars()), "yabc");
    // One entry, not two: the failed update left nothing behind and the following one was recorded
    // by itself.
    EXPECT_EQ(p.ed->history.length(), 1);
  }
}

TEST(richtext_transaction, methods_report_bad_arguments_and_split_paragraphs) {
  editor_page p("<div id=d><p id=a>abc</p></div>");
  html::element* para = p.page.find("#a");
  html::node* t = first_leaf(para);
  // Bad arguments produce an error text from the single method and do not end the transaction. The
  // split after the three failing calls still works, and the update as a whole answers true.
  EXPECT_TRUE(is_true(run_update(p, [&](const tool::value& tx) {
    EXPECT_EQ(error_of(tx_call(tx, "insertText", {tool::value(), tool::value::from_int(0), text_value(u"x")})),
              "invalid insertion position");
    EXPECT_EQ(error_of(tx_call(tx, "deleteRange", {node_arg(t), tool::value::from_int(0), tool::value(), tool::value()})),
              "invalid range");
    EXPECT_EQ(error_of(tx_call(tx, "setText", {tool::value(), text_value(u"x")})), "invalid node");
    // The third argument names the ancestor at which splitting stops. The text and its paragraph
    // are divided at 1, the DIV is not, and the answer is a position in the DIV: the DIV itself
    // and the index just behind the left paragraph.
    const tool::value at = tx_call(tx, "split", {node_arg(t), tool::value::from_int(1), node_arg(p.page.find("#d"))});
    // Right behind the left part, among the DIV's children.
    EXPECT_EQ(at.elements().start[0].get_object<html::node>(), p.page.find("#d"));
    EXPECT_EQ(at.elements().start[1].get_int(), para->node_index() + 1);
    return tool::value::from_bool(true);
  })));
  EXPECT_NE(p.text().find("<p id=\"a\">a</p><p>bc</p></div>"), std::string::npos) << p.text();
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_NE(p.text().find("<p id=\"a\">abc</p></div>"), std::string::npos) << p.text();
  // An `until` that is no ancestor (here a text) stops the split at the
  // editing root: the editor's element stays whole.
  html::element* editor_parent = p.el->parent_element();
  const int32_t siblings = editor_parent->children.length();
  EXPECT_TRUE(is_true(run_update(p, [&](const tool::value& tx) {
    const tool::value at = tx_call(tx, "split", {node_arg(t), tool::value::from_int(1), node_arg(t)});
    EXPECT_EQ(at.elements().start[0].get_object<html::node>(), p.ed->root_of());
    return tool::value::from_bool(true);
  })));
  EXPECT_EQ(editor_parent->children.length(), siblings);
  // Because the split went up to the editing root, the DIV is divided as well. The spaces in front
  // of both paragraphs are the caret texts added before a block that starts another block.
  EXPECT_NE(p.text().find("<div id=\"d\"> <p id=\"a\">a</p></div><div> <p>bc</p></div>"), std::string::npos) << p.text();
}

}  // namespace


namespace {

TEST(richtext, compositions_show_without_undo_and_commit_as_one_insertion) {
  editor_page p("<p id=a>ab</p>");
  p.caret_in("#a", 1);
  // The codes 3 and 4 stand for the running and the finished composition here. The running text is
  // shown in the document but stays out of the history, because it is replaced again with each
  // further change.
  html::event_key compose(p.el, 3, 0, 0);
  compose.composition_text = tool::ustring(u"x y");
  ASSERT_TRUE(p.ed->on_composition(p.v(), p.el, compose));
  // A composed space shows as a no-break space; nothing is recorded.
  EXPECT_EQ(p.text(), "<p id=\"a\">ax&nbsp;y|b</p>");
  EXPECT_EQ(p.ed->history.length(), 0);
  html::event_key done(p.el, 4, 0, 0);
  done.composition_text = tool::ustring(u"XY");
  ASSERT_TRUE(p.ed->on_composition_end(p.v(), p.el, done));
  // The final text takes the place of the provisional one, so nothing of "x y" remains. Undo then
  // goes back to the text before the composition began and not to the provisional state.
  EXPECT_EQ(p.text(), "<p id=\"a\">aXY|b</p>");
  EXPECT_EQ(p.ed->history.length(), 1);
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.text(), "<p id=\"a\">a|b</p>");
}

// ---- lists, blocks and preformatted text ------------------------------------------

TEST(richtext_blocks, lists_join_neighbours_and_cover_selected_cells) {
  {
    editor_page p("<ul><li>a</li></ul><p id=b>b</p><p>c</p>");
    p.caret_in("#b", 0);
    // A paragraph right after a list becomes its last item.
    ASSERT_TRUE(p.command(u"format:toggle-list:ul"));
    // The paragraph joins the list that ends right before it instead of starting a second one,
    // while the paragraph "c" behind it was not selected and stays as it is.
    EXPECT_EQ(bare(p.text()), "<ul><li>a</li><li>b</li></ul><p>c</p>");
    EXPECT_EQ(query(p, u"format:toggle-list:ul"), 1);
    EXPECT_EQ(query(p, u"format:toggle-list:ol"), 0);
    EXPECT_FALSE(p.command(u"format:toggle-list:table"));
  }
  {
    editor_page p("<table><tr><td id=c1>x</td><td id=c2>y</td></tr></table>");
    html::element* c1 = p.page.find("#c1");
    html::element* c2 = p.page.find("#c2");
    // The cell selection is assembled by hand: the cells, the caret and anchor, the table, and the
    // row and column range 0, 0 to 1. The check below confirms that the fields agree before they
    // are used.
    p.ed->selected_elements.push(tool::handle<html::element>(c1));
    p.ed->selected_elements.push(tool::handle<html::element>(c2));
    p.ed->caret = c1->first_caret_position();
    p.ed->anchor = c2->last_caret_position();
    p.ed->cell_table = p.page.find("table");
    p.ed->first_row = p.ed->last_row = 0;
    p.ed->first_col = 0;
    p.ed->last_col = 1;
    ASSERT_TRUE(p.ed->has_cell_selection());
    // The two cells each get a list of their own. A single list around both would have to enclose
    // table cells, which the table structure does not allow.
    ASSERT_TRUE(p.ed->apply_list(p.v(), p.ed->caret, p.ed->anchor, html::TAG_UL, html::attribute_list()));
    EXPECT_NE(bare(p.text()).find("<ul><li>x</li></ul></td><td>"), std::string::npos) << p.text();
    EXPECT_NE(bare(p.text()).find("<ul><li>y</li></ul></td>"), std::string::npos) << p.text();
  }
}

TEST(richtext_blocks, indent_queries_follow_the_list_position) {
  editor_page p("<ul><li id=a>a</li><li id=b>b</li></ul><p id=c>c</p>");
  p.caret_in("#a", 0);
  // The first item cannot be indented because there is no item before it to hold the nested list.
  // The second item can, and moves into a new UL at the end of the first.
  EXPECT_EQ(query(p, u"format:indent"), 2);
  // A top-level item can step out of its list.
  EXPECT_EQ(query(p, u"format:unindent"), 0);
  p.caret_in("#b", 0);
  EXPECT_EQ(query(p, u"format:indent"), 0);
  ASSERT_TRUE(p.command(u"format:indent"));
  EXPECT_EQ(bare(p.text()), "<ul><li>a<ul><li>b</li></ul></li></ul><p>c</p>");
  // A nested list already ending the previous item is reused.
  EXPECT_EQ(query(p, u"format:unindent"), 0);
  ASSERT_TRUE(p.command(u"format:unindent"));
  EXPECT_EQ(bare(p.text()), "<ul><li>a</li><li>b</li></ul><p>c</p>");
  // A paragraph directly in the editor cannot step out of it.
  p.caret_in("#c", 0);
  EXPECT_EQ(query(p, u"format:unindent"), 2);
  // The call is made directly, past the query, and has to refuse by itself. The markup comparison
  // after it makes sure that the refusal changed nothing.
  EXPECT_FALSE(p.ed->unindent(p.v(), p.ed->caret, p.ed->caret));
  EXPECT_EQ(bare(p.text()), "<ul><li>a</li><li>b</li></ul><p>c</p>");
}

TEST(richtext_blocks, an_empty_pre_cannot_be_taken_apart) {
  editor_page p("<p id=a>a</p><pre id=x></pre>");
  p.caret_in("#a", 0);
  EXPECT_EQ(query(p, u"format:toggle-pre"), 0);
  // The caret is put in the empty PRE directly: it offers no caret stop.
  html::element* pre = p.page.find("#x");
  // start_position addresses the inside of the element without needing a text in it. Assigning the
  // fields avoids select_range, which would look for a caret stop.
  p.ed->caret = p.ed->anchor = pre->start_position();
  const std::string before = bare(p.text());
  const int32_t steps = p.ed->history.length();
  EXPECT_FALSE(p.ed->remove_pre(p.v()));
  EXPECT_EQ(bare(p.text()), before);
  EXPECT_EQ(p.ed->history.length(), steps);
}

TEST(richtext_blocks, morph_block_turns_a_cell_content_into_an_element_inside_it) {
  editor_page p("<table><tr><td id=c>x</td></tr></table>");
  p.caret_in("#c", 0);
  EXPECT_EQ(query(p, u"format:morph-block:h2"), 0) << p.text();
  // A cell cannot be turned into a heading without breaking its row, so the heading is created
  // inside the TD around the content. Undo removes it and leaves the cell's text as it was.
  ASSERT_TRUE(p.command(u"format:morph-block:h2"));
  EXPECT_NE(bare(p.text()).find("<h2>x</h2></td>"), std::string::npos) << p.text();
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_NE(bare(p.text()).find("<td>x</td>"), std::string::npos) << p.text();
  // The part after the colon names the tag, and an empty one is refused.
  EXPECT_FALSE(p.command(u"format:morph-block:"));
}

// ---- HTML paste and import ---------------------------------------------------------

// Pastes at a caret at `at`.
bool paste(editor_page& p, const char* markup, const html::bookmark& at) {
  // An empty block offers no caret stop: the caret is put there directly.
  p.ed->caret = p.ed->anchor = at;
  // The markup is passed without its terminating zero. The null item marks a paste that is not
  // offered to handlers; the test that compares both ways of pasting passes an item there.
  return p.ed->insert_html(p.v(), tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(std::strlen(markup))),
                           at, nullptr);
}

TEST(richtext_paste, blocks_replace_an_empty_block_and_lists_merge_into_an_empty_item) {
  {
    editor_page p("<p>a</p><p id=x></p><p>z</p>");
    html::element* e = p.page.find("#x");
    html::node* t = e->children.is_empty() ? nullptr : e->children[0].ptr();
    // The empty paragraph may or may not have been given a text by the layout. If there is one the
    // position is inside it, otherwise it is the start of the element, and both must lead to the
    // same paste.
    const html::bookmark at = t && t->is_text() ? html::bookmark(t, 0, false) : e->start_position();
    ASSERT_TRUE(paste(p, "<h1>one</h1><h2>two</h2>", at));
    EXPECT_EQ(bare(p.text()), "<p>a</p><h1>one</h1><h2>two</h2><p>z</p>");
    ASSERT_TRUE(p.ed->undo(p.v()));
    EXPECT_EQ(bare(p.text()).find("<h1>"), std::string::npos);
  }
  {
    editor_page p("<ul><li>a</li><li id=x></li><li>z</li></ul>");
    // The pasted list does not become a nested one: its items take the place of the empty item in
    // the list around them.
    ASSERT_TRUE(paste(p, "<ul><li>b</li><li>c</li></ul>", p.page.find("#x")->start_position()));
    EXPECT_EQ(bare(p.text()), "<ul><li>a</li><li>b</li><li>c</li><li>z</li></ul>");
  }
}

TEST(richtext_paste, table_rows_go_before_or_after_the_row) {
  editor_page p("<table><tr id=r><td>x</td></tr></table>");
  html::element* row = p.page.find("#r");
  // The position decides the side: the start of the row puts the pasted rows before it in their
  // order, the end puts them after it. The cells of the wrapping table are taken over, the table
  // element is not nested.
  ASSERT_TRUE(paste(p, "<table><tr><td>b1</td></tr><tr><td>b2</td></tr></table>", row->start_position()));
  ASSERT_TRUE(paste(p, "<table><tr><td>a1</td></tr></table>", row->end_position()));
  const std::string text = bare(p.text());
  const size_t b1 = text.find("b1"), b2 = text.find("b2"), x = text.find(">x<"), a1 = text.find("a1");
  // A missing text would be npos, the largest value. With a1 known to be found, the chain of
  // comparisons also proves that the other three were found.
  ASSERT_NE(a1, std::string::npos) << text;
  EXPECT_TRUE(b1 < b2 && b2 < x && x < a1) << text;
}

// A block toggle refused after it split the selection's text must leave the
// text whole: the paste's step still names the pasted node, so undo gives
// back the cell and redo the paste.
TEST(richtext_paste, a_refused_block_toggle_leaves_the_paste_undoable) {
  const std::string original = "<table><tr><td>c1</td><td>c2</td></tr><tr><td>c3</td><td></td></tr></table><p>z</p>";
  editor_page p("<table><tr><td>c1</td><td id=x>c2</td></tr><tr><td>c3</td><td></td></tr></table><p>z</p>");
  html::element* cell = p.page.find("#x");
  // Offset 2 is the end of "c2". The markup has no tag in it, so it goes in as plain characters
  // and the ">" is written back as an entity.
  ASSERT_TRUE(paste(p, "ble>", html::bookmark(cell->children[0].ptr(), 2, false)));
  const std::string pasted = bare(p.text());
  ASSERT_NE(pasted.find("c2ble&gt;"), std::string::npos) << pasted;
  html::element* r = p.ed->root_of();
  // The range runs from inside the cell to the end of the whole content, so it leaves the table
  // halfway. That is what the block toggle cannot wrap, after it has already begun to split the
  // text at the range's end.
  ASSERT_TRUE(p.ed->select_range(p.v(), html::bookmark(cell->children.last().ptr(), 2, false),
                                 html::bookmark(r, r->children.length(), false)));
  (void)p.command(u"format:toggle-block:blockquote");
  EXPECT_EQ(bare(p.text()), pasted);
  while (p.ed->undo(p.v())) {
  }
  EXPECT_EQ(bare(p.text()), original);
  while (p.ed->redo(p.v())) {
  }
  EXPECT_EQ(bare(p.text()), pasted);
}

TEST(richtext_paste, fragments_and_marks) {
  struct fragment_case {
    const char* markup;
    bool found;
    const char* first;  // markup of the first node of the fragment
  };
  // The cases below keep a pointer into this string, so it has to be declared before them and stay
  // unchanged while they are in use.
  std::string many_marks;
  for (int i = 0; i < 70; ++i) many_marks += "<p>m</p><!--EndFragment-->";
  many_marks += "<p>last</p><!--StartFragment-->";
  // An empty `first` on a row where a fragment is found skips the text check; the two searches are
  // still compared with each other for it.
  const fragment_case cases[] = {
      {"<p>a</p><!--StartFragment--><p>b</p><!--EndFragment-->", true, "b"},
      // Reversed marks still make a pair.
      {"<p>a</p><!--EndFragment--><p>c</p><!--StartFragment-->", true, "c"},
      {"<p>x<!-- StartFragment --><!--EndFragment-->y</p>", false, ""},
      {"<p>whole</p>", true, "whole"},
      {"", false, ""},
      // Marks at different depths, other comments between them.
      {"<div><p>a<!--StartFragment-->b</p><!-- note --></div><p>c</p><!--EndFragment--><p>d</p>", true, "b"},
      {"<!--StartFragment--><div><p>e<!--StartFragment-->f</p></div><p>g<!--EndFragment--></p>", true, "f"},
      {"<p>h</p><!--EndFragment--><!--EndFragment--><p>i</p><!--StartFragment--><p>j</p>", true, ""},
      // Marks around the whole markup, as a clipboard writes them.
      {"<!--StartFragment--><p>n</p><p>o</p><!--EndFragment-->", true, "n"},
      // Without marks, the first body's content.
      {"<html><head><title>t</title></head><body><p>q</p><!-- note --></body></html>", true, "q"},
      {"<html><body><div>r</div><body><p>s</p></body></body></html>", true, "r"},
      // Marks among a table's misplaced content.
      {"<table><!--StartFragment--><b>k<!--EndFragment--></b><tr><td>l</td></tr></table>", true, ""},
      {"<p>only a start<!--StartFragment--></p>", true, "only a start"},
      // More marks than the parse's list is searched for.
      {many_marks.c_str(), true, "m"},
  };
  auto parse = [](const char* markup, html::parse_result& parsed) {
    tool::handle<html::document> doc = html::document::create(tool::wchars(), html::TAG_HTML);
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(std::strlen(markup))),
                     tool::string());
    in.set_code_page(html::istream::code_page_utf8);
    html::parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);
    return doc;
  };
  // Turns a position into its chain of child indexes below the document. The two searches run on
  // separate documents, so node addresses cannot be compared, but equal paths mean equal places.
  auto where = [](const html::bookmark& bm, html::element* doc) {
    tool::array<int32_t> path;
    bm.path(path, doc);
    std::string out;
    for (int32_t step : path) out += std::to_string(step) + " ";
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    // The walk over the whole document, then the search among the
    // comments the parse made: the same fragment from both.
    html::parse_result walked, listed;
    // The markup is parsed twice because a search may change its document. The emitted markup of
    // both is compared afterwards, so the two ways must also leave the same tree behind.
    tool::handle<html::document> a = parse(c.markup, walked), b = parse(c.markup, listed);
    html::bookmark s, e, ls, le;
    ASSERT_EQ(html::behavior::find_fragment(a.ptr(), s, e), c.found);
    ASSERT_EQ(html::behavior::find_fragment(b.ptr(), ls, le, &listed.comments_and_bodies), c.found);
    if (!c.found) continue;
    EXPECT_EQ(where(s, a.ptr()), where(ls, b.ptr()));
    EXPECT_EQ(where(e, a.ptr()), where(le, b.ptr()));
    html::ostream_8 left, right;
    html::emit_children(left, a.ptr());
    html::emit_children(right, b.ptr());
    EXPECT_EQ(std::string(left.text().c_str()), std::string(right.text().c_str()));
    if (!*c.first) continue;
    tool::ustring text;
    s.target->append_text(text);
    EXPECT_EQ(narrow(text.chars()), c.first);
  }
}

// A paste that no handler saw moves the parsed nodes without visiting
// their subtrees; one offered to handlers visits them. Both must leave the
// same document: markup and caret, every element's style and the layout,
// after the paste, its undo and redo, and a second paste over a styled,
// laid-out page.
// Clipboard markup whose start mark stands first, where the parse passes
// comments over: the fragment ends at the end mark, and no mark is left in
// the content.
TEST(richtext_paste, marks_standing_first_frame_the_fragment) {
  const struct {
    const char* markup;
    const char* expected;
  } cases[] = {
      {"<!--StartFragment--><p>a</p><!--EndFragment-->", "<p>one two</p><p>a</p>"},
      {"<!--StartFragment-->bc<!--EndFragment-->", "<p>one twobc</p>"},
      {"<!-- note --><!--StartFragment--><p>a</p><p>b</p><!--EndFragment--><p>c</p>",
       "<p>one two</p><p>a</p><p>b</p>"},
      {"<!--StartFragment--><table><tr><td>c</td></tr></table><!--EndFragment-->",
       "<p>one two</p><table><tr><td>c</td></tr></table>"},
  };
  auto pasted = [](const char* markup) {
    editor_page p("<p id=a>one two</p>");
    html::element* e = p.page.find("#a");
    // The position is the end of the text "one two". Pasted blocks therefore go in after the
    // paragraph, as in the first row, while pasted inline text continues it, as "one twobc" in the
    // second row.
    EXPECT_TRUE(paste(p, markup, e->children[0]->end_position()));
    return bare(p.text());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(pasted(c.markup), c.expected);
  }
  // An end mark deeper down: as when the start mark stands inside too.
  const std::string nested = pasted("<!--StartFragment--><div><p>a</p><p>b<!--EndFragment--></p><p>c</p></div>");
  // Compares the two pastes with each other instead of with a fixed text: whether the start mark
  // stands in front of the DIV or as its first child must make no difference to the result.
  EXPECT_EQ(nested, pasted("<div><!--StartFragment--><p>a</p><p>b<!--EndFragment--></p><p>c</p></div>"));
  EXPECT_EQ(nested.find("<!--"), std::string::npos) << nested;
}

TEST(richtext_paste, unseen_and_offered_pastes_leave_the_same_styles_and_layout) {
  // The rules depend on ancestors, parents, position among siblings and attributes. A pasted node
  // whose style was worked out for another place would match a different set of them and show up
  // in the dump.
  const char* sheet =
      "<style>htmlarea div b { color: red } htmlarea li > p { margin: 3px } htmlarea td i { font-size: 14px }"
      " htmlarea p:first-child { padding-left: 5px } htmlarea [lang=x] { letter-spacing: 1px }</style>";
  struct paste_case {
    const char* name;
    const char* body;
    const char* markup;
  };
  const paste_case cases[] = {
      {"blocks with nested blocks and spans", "<p id=a>one two</p>",
       "<!--StartFragment--><div><p>a <b>b</b></p><ul><li>i1</li><li><p>i2 <b>x</b></p></li></ul></div>"
       "<p lang=x>t <i>it</i></p><table><tr><td><i>c</i><div>d</div></td></tr></table><!--EndFragment-->"},
      {"inline run, then blocks", "<p id=a>one two</p>", "x <b>y</b><div><b>z</b></div>"},
      {"blocks into an empty paragraph", "<p>a</p><p id=a></p><p>z</p>", "<div><p>q <b>r</b></p></div><p>s</p>"},
      {"list items merged into an empty item", "<ul><li>a</li><li id=a></li></ul>",
       "<ul><li><p>b</p></li><li><b>c</b></li></ul>"},
      // Blocks lacking caret anchors: the unseen paste examines those the
      // parse listed, the offered one walks the pasted trees.
      {"blocks needing anchors", "<p id=a>one two</p>",
       "<div><p>a</p></div><table><tr><td><div><p>b</p></div></td><td></td></tr></table>"
       "<ul><li><ul><li>n</li></ul></li></ul><dl><dd><p>x</p></dd><dt></dt></dl><pre></pre>"},
      {"a mark that started a block", "<p id=a>one two</p>",
       "<div><!--StartFragment--><div><p>q</p></div><p>r</p></div><!--EndFragment-->"},
      {"formatting reopened across blocks", "<p id=a>one two</p>", "<b>x<div><p>y</p></div>z</b><i><li>w</li></i>"},
  };
  auto state_of = [](editor_page& p) {
    // The layout is brought up to date before anything is read, so that markup, boxes and styles
    // belong to the same state.
    p.page.update();
    std::string out = p.text() + "\n" + html::dump_layout(p.v(), p.ed->root_of()) + "\n";
    tool::array<html::element*> stack;
    stack.push(p.ed->root_of());
    while (!stack.is_empty()) {
      html::element* el = stack.pop();
      out += std::to_string(el->tag_id()) + " " + narrow(html::used_style_properties(*el, p.v()).to_string().chars()) + "\n";
      // The children are pushed from last to first and popped from the top, which visits the
      // elements in document order. The line per element then stands at the same place in both
      // dumps.
      for (int32_t i = el->children.length() - 1; i >= 0; --i)
        if (el->children[i]->is_element()) stack.push(static_cast<html::element*>(el->children[i].ptr()));
    }
    return out;
  };
  for (const paste_case& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page unseen(std::string(sheet) + c.body), offered(std::string(sheet) + c.body);
    html::clipboard::item item;
    item.kind = html::clipboard::ITEM_HTML;
    const tool::bytes markup(reinterpret_cast<const uint8_t*>(c.markup), int32_t(std::strlen(c.markup)));
    auto paste_both = [&] {
      for (editor_page* p : {&unseen, &offered}) {
        // At the end of #a's first text, else at the caret the last paste left.
        html::element* a = p->page.find("#a");
        html::node* t = a ? first_leaf(a) : nullptr;
        html::bookmark at;
        if (t && t->is_text())
          at = t->text_chars().length ? html::bookmark(t, t->text_chars().length - 1, true) : html::bookmark(t, 0, false);
        else if (a)
          at = a->start_position();
        // After a paste the element #a may be gone, as when an empty paragraph or item was
        // replaced. `at` is then invalid and the paste goes in at the caret that the previous one
        // left.
        if (at.valid()) p->ed->caret = p->ed->anchor = at;
        // The item decides the path: null moves the parsed nodes in unseen, while an item makes
        // the editor offer the paste to handlers first. Page and position are otherwise the same.
        ASSERT_TRUE(p->ed->insert_html(p->v(), markup, at, p == &offered ? &item : nullptr));
      }
    };
    paste_both();
    const std::string pasted = state_of(unseen);
    EXPECT_EQ(pasted, state_of(offered));
    for (editor_page* p : {&unseen, &offered}) ASSERT_TRUE(p->ed->undo(p->v()));
    EXPECT_EQ(state_of(unseen), state_of(offered));
    for (editor_page* p : {&unseen, &offered}) ASSERT_TRUE(p->ed->redo(p->v()));
    EXPECT_EQ(state_of(unseen), pasted);
    EXPECT_EQ(state_of(offered), pasted);
    // The second paste meets a document that has been laid out and styled and has gone through
    // undo and redo, unlike the fresh page of the first.
    paste_both();
    EXPECT_EQ(state_of(unseen), state_of(offered));
  }
  // Nodes undone out of the page and redone after their surroundings
  // changed are styled for where they land, as a paste there would be.
  const char* warm_sheet = "<style>htmlarea.warm p b { color: blue } htmlarea.warm li { margin-left: 7px }</style>";
  const char* markup = cases[0].markup;
  const tool::bytes bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(std::strlen(markup)));
  editor_page redone(std::string(warm_sheet) + cases[0].body), pasted(std::string(warm_sheet) + cases[0].body);
  for (editor_page* p : {&redone, &pasted}) p->caret_in("#a", 3);
  ASSERT_TRUE(redone.ed->insert_html(redone.v(), bytes, html::bookmark(), nullptr));
  redone.page.update();
  // The undone nodes now live only in the history, with the styles they had on a page without the
  // class. The class "warm" is added to the editor while they are out, so the redo has to style
  // them anew.
  ASSERT_TRUE(redone.ed->undo(redone.v()));
  redone.page.update();
  for (editor_page* p : {&redone, &pasted}) {
    (void)p->el->set_attribute(html::attribute_id("class"), tool::wchars(u"warm", 4), p->v());
    p->page.update();
  }
  ASSERT_TRUE(redone.ed->redo(redone.v()));
  ASSERT_TRUE(pasted.ed->insert_html(pasted.v(), bytes, html::bookmark(), nullptr));
  // The reference is a page that got the class first and the paste after it. Equality shows that
  // redone nodes carry nothing over from their earlier place.
  EXPECT_EQ(state_of(redone), state_of(pasted));
}

TEST(richtext_paste, an_image_goes_in_as_a_data_url) {
  editor_page p("<p id=a>ab</p>");
  p.caret_in("#a", 1);
  tool::handle<gool::bitmap> picture(new gool::bitmap(2, 2, false));
  ASSERT_TRUE(p.ed->insert_image(p.v(), picture.ptr(), html::bookmark()));
  EXPECT_NE(p.text().find("<img src=\"data:image/"), std::string::npos) << p.text();
}

TEST(richtext_paste, loading_moves_head_elements_into_the_head) {
  editor_page p("<p>x</p>");
  // The STYLE stands behind a paragraph in the source, so the parser leaves it in the body. The
  // load moves it to the head, which keeps the body down to editable content.
  ASSERT_TRUE(is_true(call(p, "load", {text_value(u"<p>a</p><style>p { color: red }</style>"), text_value(u"n.htm")})));
  html::element* doc = p.ed->loaded_document();
  ASSERT_TRUE(doc);
  html::ostream_8 out;
  html::emit_children(out, doc);
  const tool::string s = out.text();
  const std::string markup(s.c_str(), size_t(s.length()));
  EXPECT_NE(markup.find("<head><style>"), std::string::npos) << markup;
  EXPECT_NE(markup.find("<body><p>a</p></body>"), std::string::npos) << markup;
  // A document already in order is left alone.
  EXPECT_FALSE(p.ed->normalize_document(p.v(), p.el));
}

// ---- tables -----------------------------------------------------------------

// Selects from the start of cell `from` to the end of cell `to` (a caret in
// `from` when `to` is null), after the layout is up to date.
void select_cells(editor_page& p, const char* from, const char* to) {
  p.page.update();
  html::element* a = p.page.find(from);
  ASSERT_TRUE(a);
  if (!to) {
    ASSERT_TRUE(p.ed->select_range(p.v(), a->first_caret_position(p.v()), html::bookmark()));
    return;
  }
  html::element* b = p.page.find(to);
  ASSERT_TRUE(b);
  // The caret goes to the end of `to` and the anchor to the start of `from`. When the two lie in
  // different cells of one table, the editor makes a cell selection out of them.
  ASSERT_TRUE(p.ed->select_range(p.v(), b->last_caret_position(p.v()), a->first_caret_position(p.v())));
}

struct table_case {
  const char* markup;
  const char* from;
  const char* to;
  const char16_t* command;
  const char* expected;
};

TEST(richtext_tables, commands_change_the_grid_in_one_step_that_undo_and_redo_replay) {
  // The case of the cell reaching out, traced: "s" covers columns 2 to 5 while the selection
  // covers 0 to 3. It is first split into "s" at 2 and empty cells at 3, 4 and 5. Columns 0 to 3
  // of both rows then merge into one cell with "12s3456", and the two empty cells at 4 and 5 stay
  // behind it in the first row.
  const table_case cases[] = {
      // Every row and column: the table goes, the text after it stays.
      {"<table><tr><td id=a>a</td><td>b</td></tr><tr><td>c</td><td id=d>d</td></tr></table><p>z</p>", "#a", "#d",
       u"edit:delete-table-rows", "<p>z</p>"},
      // The middle row of a cell spanning four.
      {"<table><tr><td rowspan=4>s</td><td>1</td></tr><tr><td id=x>2</td></tr><tr><td>3</td></tr><tr><td>4</td></tr></table>",
       "#x", nullptr, u"edit:delete-table-rows",
       "<table><tr><td rowspan=\"3\">s</td><td>1</td></tr><tr><td>3</td></tr><tr><td>4</td></tr></table>"},
      // The last two rows of a cell spanning three from above: no span left.
      {"<table><tr><td rowspan=3>s</td><td>1</td></tr><tr><td id=x>2</td></tr><tr><td id=y>3</td></tr></table>", "#x",
       "#y", u"edit:delete-table-rows", "<table><tr><td>s</td><td>1</td></tr></table>"},
      // A cell starting in the deleted row moves down, at its column.
      {"<table><tr><td id=x>1</td><td rowspan=2>s</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>", "#x",
       nullptr, u"edit:delete-table-rows", "<table><tr><td>3</td><td>s</td><td>4</td></tr></table>"},
      // Columns: a spanning cell narrows, the others of the column go.
      {"<table><tr><td colspan=2>s</td><td>1</td></tr><tr><td>2</td><td id=x>3</td><td>4</td></tr></table>", "#x",
       nullptr, u"edit:delete-table-columns",
       "<table><tr><td>s</td><td>1</td></tr><tr><td>2</td><td>4</td></tr></table>"},
      // Two rows by three columns: spans written, contents in row order.
      {"<table><tr><td id=a>1</td><td>2</td><td>3</td></tr><tr><td>4</td><td>5</td><td id=f>6</td></tr><tr><td>7</td><td>8</td><td>9</td></tr></table>",
       "#a", "#f", u"edit:merge-table-cells",
       "<table><tr><td colspan=\"3\" rowspan=\"2\">123456</td></tr><tr></tr><tr><td>7</td><td>8</td><td>9</td></tr></table>"},
      // One row: "rowspan" 1 is written all the same.
      {"<table><tr><td id=a>1</td><td id=b>2</td></tr><tr><td>3</td><td>4</td></tr></table>", "#a", "#b",
       u"edit:merge-table-cells",
       "<table><tr><td colspan=\"2\" rowspan=\"1\">12</td></tr><tr><td>3</td><td>4</td></tr></table>"},
      // A cell reaching out of the rectangle is split first.
      {"<table><tr><td id=a>1</td><td>2</td><td colspan=4>s</td></tr><tr><td>3</td><td>4</td><td>5</td><td id=d>6</td><td>7</td><td>8</td></tr></table>",
       "#a", "#d", u"edit:merge-table-cells",
       "<table><tr><td colspan=\"4\" rowspan=\"2\">12s3456</td><td></td><td></td></tr><tr><td>7</td><td>8</td></tr></table>"},
      // A header cell over two rows and columns: column 0 keeps "th".
      {"<table><tr><td>1</td><td>2</td></tr><tr><th id=x rowspan=2 colspan=2>h</th></tr><tr></tr></table>", "#x",
       nullptr, u"edit:split-table-cells",
       "<table><tr><td>1</td><td>2</td></tr><tr><th>h</th><td></td></tr><tr><th></th><td></td></tr></table>"},
      // After the last row: a cell for every column.
      {"<table><tr><td>1</td><td>2</td></tr><tr><td id=x>3</td><td>4</td></tr></table>", "#x", nullptr,
       u"edit:insert-table-row:after",
       "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr><tr><td></td><td></td></tr></table>"},
      // Inside a two-row span the cell grows instead.
      {"<table><tr><td rowspan=2 colspan=2>s</td><td id=x>1</td></tr><tr><td>2</td></tr></table>", "#x", nullptr,
       u"edit:insert-table-row:after",
       "<table><tr><td rowspan=\"3\" colspan=\"2\">s</td><td>1</td></tr><tr><td></td></tr><tr><td>2</td></tr></table>"},
      // After a cell spanning two columns: it grows to three.
      {"<table><tr><td id=x colspan=2>s</td></tr><tr><td>1</td><td>2</td></tr></table>", "#x", nullptr,
       u"edit:insert-table-column:after",
       "<table><tr><td colspan=\"3\">s</td></tr><tr><td>1</td><td></td><td>2</td></tr></table>"},
      // Before column 0: new cells start their rows, with the column's tags.
      {"<table><tr><th id=x>h</th></tr><tr><td>1</td></tr></table>", "#x", nullptr, u"edit:insert-table-column:before",
       "<table><tr><th></th><th>h</th></tr><tr><td></td><td>1</td></tr></table>"},
  };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.markup);
    editor_page p(c.markup);
    select_cells(p, c.from, c.to);
    const std::string before = bare(p.text());
    // The length is compared with this start value plus one. A command that touches many cells
    // still has to be a single step, or one undo would leave the grid half changed.
    const int32_t steps = p.ed->history.length();
    ASSERT_TRUE(p.command(c.command));
    const std::string after = bare(p.text());
    EXPECT_EQ(after, c.expected);
    EXPECT_EQ(p.ed->history.length(), steps + 1);
    ASSERT_TRUE(p.ed->undo(p.v()));
    EXPECT_EQ(bare(p.text()), before);
    ASSERT_TRUE(p.ed->redo(p.v()));
    EXPECT_EQ(bare(p.text()), after);
  }
}

// A cell spanning the most columns splits in a few recorded actions: its
// new cells go in with their caret anchors, as one insertion.
TEST(richtext_tables, splitting_the_widest_cell_records_a_few_actions) {
  editor_page p("<table><tr><td id=x colspan=20000>s</td></tr></table>");
  select_cells(p, "#x", nullptr);
  ASSERT_TRUE(p.command(u"edit:split-table-cells"));
  html::element* row = p.page.find("tr");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->element_child_count(), 20000);
  int32_t actions = 0;
  // Counts the recorded changes by following the chain from the first one. With 20000 cells, one
  // record per cell would be thousands of times over the limit of 4, and the time and memory of
  // undo would grow with it.
  for (html::behavior::atomic_action* a = p.ed->current_action()->first.ptr(); a; a = a->next.ptr()) ++actions;
  EXPECT_LE(actions, 4);
  ASSERT_TRUE(p.ed->undo(p.v()));
  // The check uses the same row pointer as before, so undo must keep the row element and remove
  // the added cells from it.
  EXPECT_EQ(row->element_child_count(), 1);
  ASSERT_TRUE(p.ed->redo(p.v()));
  EXPECT_EQ(row->element_child_count(), 20000);
}

TEST(richtext_tables, typing_or_enter_at_a_row_edge_adds_a_row_of_copied_cells) {
  const char* markup = "<table><tr id=r><td rowspan=2>s</td><td class=k>1</td></tr><tr><td>2</td></tr></table>";
  {
    editor_page p(markup);
    html::element* row = p.page.find("#r");
    p.ed->caret = p.ed->anchor = row->end_position();
    // A caret at the row's end is not inside a cell, so there is no text to put the "x" into. The
    // editor adds a row after this one instead, and the character itself does not appear. The
    // spanning cell grows from 2 to 3, so the new row needs just the one cell copied from column
    // 1.
    ASSERT_TRUE(p.ed->insert_text(p.v(), tool::wchars(u"x", 1), html::bookmark()));
    EXPECT_EQ(bare(p.text()), "<table><tr><td rowspan=\"3\">s</td><td class=\"k\">1</td></tr>"
                              "<tr><td class=\"k\"></td></tr><tr><td>2</td></tr></table>");
    ASSERT_TRUE(p.ed->undo(p.v()));
    EXPECT_EQ(bare(p.text()), "<table><tr><td rowspan=\"2\">s</td><td class=\"k\">1</td></tr><tr><td>2</td></tr></table>");
  }
  {
    editor_page p(markup);
    html::element* row = p.page.find("#r");
    p.ed->caret = p.ed->anchor = row->start_position();
    ASSERT_TRUE(p.command(u"edit:insert-break"));
    // In front of the first row no span reaches across the new row, so it gets a cell for both
    // columns. The copy of the first cell leaves out "rowspan"; with it the cell would claim the
    // row below too.
    EXPECT_EQ(bare(p.text()), "<table><tr><td></td><td class=\"k\"></td></tr><tr><td rowspan=\"2\">s</td>"
                              "<td class=\"k\">1</td></tr><tr><td>2</td></tr></table>");
  }
}

TEST(richtext_tables, cell_selections_are_walked_cell_by_cell) {
  editor_page p("<table><tr><td id=a><b>1</b></td><td id=b>2</td></tr><tr><td id=c>3</td><td id=d>4</td></tr></table>"
                "<p id=z>z</p>");
  select_cells(p, "#a", "#b");
  ASSERT_TRUE(p.ed->has_multi_cell_selection(p.v()));
  // The span query finds the B inside the first selected cell.
  EXPECT_EQ(query(p, u"format:toggle-span:b|strong"), 1);
  EXPECT_EQ(query(p, u"format:toggle-span:i|em"), 0);
  // Positions inside a selected cell are selected; others are not.
  EXPECT_TRUE(p.ed->is_selected(p.v(), p.page.find("#b")->first_caret_position(p.v())));
  // The cell #d lies in the same table but not in the selected row. The walk goes by cells and not
  // by document range, which the count of two matches below confirms.
  EXPECT_FALSE(p.ed->is_selected(p.v(), p.page.find("#d")->first_caret_position(p.v())));
  tool::array<tool::handle<html::element>> cells;
  ASSERT_TRUE(p.ed->collect_matching(p.v(), tool::wchars(u"td", 2), cells));
  ASSERT_EQ(cells.length(), 2);
  EXPECT_EQ(cells[1].ptr(), p.page.find("#b"));
}

TEST(richtext_tables, queries_follow_the_selection) {
  editor_page p("<table><tr><td id=a>1</td><td id=b colspan=2>2</td></tr></table><p id=z>z</p>");
  select_cells(p, "#a", nullptr);
  EXPECT_EQ(query(p, u"edit:merge-table-cells"), 2);
  EXPECT_EQ(query(p, u"edit:delete-table-rows"), 0);
  EXPECT_EQ(query(p, u"edit:insert-table-column:after"), 0);
  // Splitting needs a cell that spans something, so #a answers 2 and #b with its colspan answers
  // 0. With both selected one spanning cell is enough, while merging needs more than the one cell.
  EXPECT_EQ(query(p, u"edit:split-table-cells"), 2);
  select_cells(p, "#b", nullptr);
  EXPECT_EQ(query(p, u"edit:split-table-cells"), 0);
  select_cells(p, "#a", "#b");
  EXPECT_EQ(query(p, u"edit:merge-table-cells"), 0);
  EXPECT_EQ(query(p, u"edit:split-table-cells"), 0);
  // Outside a table nothing is offered and nothing runs.
  p.caret_in("#z", 0);
  EXPECT_EQ(query(p, u"edit:delete-table-columns"), 2);
  EXPECT_FALSE(p.command(u"edit:insert-table-row:before"));
  // The context menu's table items follow the same condition.
  tool::handle<html::element> menu = html::element::create(html::behavior::tag("menu"));
  tool::handle<html::element> item = html::element::create(html::behavior::tag("li"));
  (void)item->attributes.set(html::attribute_id("class"), tool::wchars(u"table-operations", 16));
  menu->append_child(item.ptr(), nullptr);
  auto menu_setup = [&] {
    // The code 15 asks the editor to prepare the menu before it opens. The editor sets or clears
    // the disabled state of the items by their class, and the lambda answers whether the item
    // ended up enabled.
    html::event_behavior setup(p.el, menu.ptr(), 15, 0);
    (void)p.v()->send_event(setup);
    return (item->state.low & html::STATE_DISABLED) == 0;
  };
  EXPECT_FALSE(menu_setup());
  select_cells(p, "#a", nullptr);
  EXPECT_TRUE(menu_setup());
  // Read-only: neither offered nor run.
  (void)p.el->set_state(p.v(), html::STATE_READONLY, 0);
  EXPECT_EQ(query(p, u"edit:delete-table-rows"), 2);
  EXPECT_FALSE(menu_setup());
}


// ---- caret, markers, walks, drag and drop ---------------------------------------------

bool has_timer(editor_page& p, uint64_t key, int32_t* period = nullptr) {
  for (const auto& t : p.v()->timers)
    if (t.el.ptr() == p.el && t.key == key) {
      // `period` is written only when a matching timer exists, so callers give it a start value
      // and check the result first.
      if (period) *period = t.period;
      return true;
    }
  return false;
}

TEST(richtext_caret, blinks_while_collapsed_in_a_focused_editor) {
  editor_page p("<p id=a>hello</p>");
  p.caret_in("#a", 1);
  int32_t period = 0;
  ASSERT_TRUE(has_timer(p, 0, &period));
  EXPECT_EQ(period, 500);
  // The state 2 is the phase in which the caret is drawn and 1 the phase in which it is not; the
  // ticks below switch between them. on_timer answers true to keep the timer running and false to
  // stop it.
  EXPECT_EQ(p.ed->caret_state, 2);
  EXPECT_TRUE(p.ed->on_timer(p.v(), p.el, 0, 1));
  EXPECT_EQ(p.ed->caret_state, 1);
  EXPECT_TRUE(p.ed->on_timer(p.v(), p.el, 0, 1));
  EXPECT_EQ(p.ed->caret_state, 2);
  // Other kinds and ids are not ours.
  EXPECT_FALSE(p.ed->on_timer(p.v(), p.el, 0, 2));
  EXPECT_FALSE(p.ed->on_timer(p.v(), p.el, 9, 1));
  // A range hides the caret at the next tick and the timer stops.
  p.caret_in("#a", 3, 1);
  EXPECT_FALSE(p.ed->on_timer(p.v(), p.el, 0, 1));
  EXPECT_EQ(p.ed->caret_state, int32_t(0x80000000));
  // The window owns the focus, the element does not: steady.
  p.caret_in("#a", 2);
  (void)p.el->clear_state(p.v(), html::STATE_FOCUS, 0);
  // The flag is set by hand to reach the case where the element has lost the focus state but still
  // owns the window's focus. The caret is then in state 3, neither blinking nor switched off.
  p.el->state.high |= html::STATE2_OWNS_FOCUS;
  EXPECT_TRUE(p.ed->on_timer(p.v(), p.el, 0, 1));
  EXPECT_EQ(p.ed->caret_state, 3);
  p.el->state.high &= ~uint32_t(html::STATE2_OWNS_FOCUS);
  p.ed->show_caret(p.v(), true);
  EXPECT_EQ(p.ed->caret_state, 1);
  // Read-only: nothing drawn, the caret switched off.
  p.ed->caret_state = 2;
  (void)p.el->set_state(p.v(), html::STATE_READONLY, 0);
  tool::handle<paint_test::dump_graphics> g(new paint_test::dump_graphics());
  // A read-only editor refuses to draw and also switches itself off, so the check after it finds
  // the state changed and the blink timer gone. Drawing is thus not free of side effects here.
  EXPECT_FALSE(p.ed->draw_caret(p.v(), g.ptr(), gool::rect(0, 0, 1, 10)));
  EXPECT_EQ(p.ed->caret_state, int32_t(0x80000000));
  EXPECT_FALSE(has_timer(p, 0));
}

// Logs where each filled path lands in device pixels.
class marker_graphics : public paint_test::dump_graphics {
 public:
  std::vector<std::string> paths;
  void draw_path(gool::path* path, bool fill, bool) override {
    const gool::rectf b = path->bounds();
    // The bounds are converted corner by corner with the current transformation, so the log shows
    // where the path lands on the device and not the coordinates it was built with.
    const gool::pointf a = to_device_point(gool::pointf(b.left, b.top));
    const gool::pointf z = to_device_point(gool::pointf(b.right, b.bottom));
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g,%g,%g%s", a.x, a.y, z.x, z.y, fill ? " fill" : "");
    paths.push_back(buf);
  }
};

TEST(richtext_caret, an_element_caret_draws_the_bar_marker_in_whole_device_pixels) {
  editor_page p("<p id=a>x<img id=i style='width:20px;height:20px'></p>");
  html::element* img = p.page.find("#i");
  ASSERT_TRUE(p.ed->select_range(p.v(), img->end_position(), img->start_position()));
  ASSERT_EQ(p.ed->selection_kind(p.v()), html::selection_element);
  p.ed->caret_state = 2;
  struct dpi_case { int dpi; const char* expected; };
  // The editor may put the caret on either side of the image, so the expected boxes are chosen by
  // the side it took. At 96 dpi the box for the point (10, 20) is 9 by 11 and starts at 10 - 1 and
  // 20 - 5; at 192 dpi the distances and sizes double to 10 - 2, 20 - 10, 18 and 22.
  const bool after = p.ed->caret.after;
  // The reference point is the element's top-left corner, its bottom-left
  // when the caret is after it; the bar stands one unit left of it.
  const dpi_case cases[] = {{96, after ? "9,25,18,36 fill" : "9,15,18,26 fill"},
                            {192, after ? "8,20,26,42 fill" : "8,10,26,32 fill"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    p.v()->set_resolution(c.dpi, c.dpi);
    tool::handle<marker_graphics> g(new marker_graphics());
    // The painter's square for an element at (10, 20), 2 pixels a side.
    const int32_t top = after ? 20 + 10 - html::element_caret_width : 20;
    ASSERT_TRUE(p.ed->draw_caret(p.v(), g.ptr(), gool::rect(10, top, 12, top + 2)));
    ASSERT_EQ(g->paths.size(), 1u);
    EXPECT_EQ(g->paths[0], c.expected);
  }
  // Off phase: nothing.
  p.ed->caret_state = 1;
  tool::handle<marker_graphics> g(new marker_graphics());
  EXPECT_TRUE(p.ed->draw_caret(p.v(), g.ptr(), gool::rect(10, 20, 12, 22)));
  EXPECT_TRUE(g->paths.empty());
}

TEST(richtext_caret, the_colour_stands_out_on_the_background_under_the_caret) {
  struct colour_case { const char* name; const char* style; uint32_t expected; };
  // Inverting #202020 gives #DFDFDF, which is well visible. Inverting #808080 would give #7F7F7F,
  // nearly the same grey, so there the brightness decides and black is used. An explicit caret
  // colour goes before both.
  const colour_case cases[] = {
      {"own caret colour", "text-selection-caret-color: #ff0000; background: #202020", 0xFFFF0000u},
      {"dark: inverted", "background: #202020", 0xFFDFDFDFu},
      {"mid grey: by luma", "background: #808080", 0xFF000000u},
      {"none: as on white", "", 0xFF000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page p(std::string("<p id=a style='") + c.style + "'>hello</p>");
    p.caret_in("#a", 1);
    EXPECT_EQ(p.ed->caret_color(p.v()).word(), c.expected);
  }
  // Without a caret the editor's own background decides: transparent is black.
  editor_page p("<p>hello</p>");
  (void)p.el->set_attribute(html::attribute_id("style"), tool::wchars(u"background: transparent", 23), p.v());
  p.page.update();
  // With the selection cleared there is no element under a caret to ask, so the colour falls back
  // to the editor's own background.
  ASSERT_TRUE(p.ed->select_range(p.v(), html::bookmark(), html::bookmark()));
  EXPECT_EQ(p.ed->caret_color(p.v()).word(), 0xFF000000u);
}

TEST(richtext_caret, matching_queries_walk_the_selection) {
  editor_page p("<p id=a><b id=x>one</b> two <b id=y>three</b></p><p id=z>four</p>");
  p.caret_in("#z", 2);
  html::element* first = p.page.find("#x");
  // The caret stays in the second paragraph and the anchor goes to the first B, so the selection
  // runs backwards. The matches still come in document order, and find_matching answers the first
  // one, or null when nothing fits.
  ASSERT_TRUE(p.ed->select_range(p.v(), p.ed->caret, first->first_caret_position(p.v())));
  tool::array<tool::handle<html::element>> found;
  ASSERT_TRUE(p.ed->collect_matching(p.v(), tool::wchars(u"b", 1), found));
  ASSERT_EQ(found.length(), 2);
  EXPECT_EQ(found[0].ptr(), first);
  EXPECT_EQ(found[1].ptr(), p.page.find("#y"));
  EXPECT_EQ(p.ed->find_matching(p.v(), tool::wchars(u"p", 1)), p.page.find("#a"));
  EXPECT_EQ(p.ed->find_matching(p.v(), tool::wchars(u"i", 1)), nullptr);
  // The selection's box lies inside the editor.
  gool::rect box;
  ASSERT_TRUE(p.ed->selection_box(p.v(), p.el, box));
  EXPECT_GT(box.height(), 0);
  EXPECT_GE(box.top, 0);
}

tool::handle<html::clipboard::data> drag_data(std::initializer_list<int32_t> kinds) {
  tool::handle<html::clipboard::data> data(new html::clipboard::data());
  for (int32_t k : kinds) {
    html::clipboard::item it;
    it.kind = k;
    // Text and markup are filled in for any kind, so a test that gets "X" or a B inserted learns
    // which kind the editor went by.
    it.text = tool::ustring(u"X");
    it.narrow = tool::string("<b>X</b>");
    data->items.push(it);
  }
  return data;
}

// Sends an exchange event of `code` at the caret position `at`; the answer
// and whether the data was refused.
std::pair<bool, bool> exchange(editor_page& p, uint32_t code, const html::bookmark& at, html::clipboard::data* data,
                               html::element* from, int32_t effect = 1) {
  const gool::rect r = at.valid() ? at.caret_rect(p.v()) : gool::rect();
  // The pointer is put in the middle of the caret's box for the wanted position, so the editor's
  // own hit testing leads back to that position. An invalid bookmark uses a default rectangle,
  // which suits the codes that do not look at the place.
  const gool::point point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  tool::handle<html::event_exchange> evt(new html::event_exchange(p.el, code, effect, data, point, from));
  evt->view_pos = point;
  const bool answer = p.ed->on_exchange(p.v(), p.el, *evt);
  // The two results are separate: the first is whether the handler took the event, the second
  // whether it marked the data as refused by cancelling it.
  return {answer, (evt->type & html::event_cancelled) != 0};
}

TEST(richtext_drop, accepts_what_the_editor_can_take_and_inserts_at_the_pointer) {
  using namespace html::clipboard;
  editor_page p("<p id=a>hello world</p>");
  EXPECT_FALSE(exchange(p, 7, html::bookmark(), drag_data({ITEM_TEXT, ITEM_HTML, ITEM_IMAGE}).ptr(), nullptr).second);
  // One kind the editor takes is not enough: with files among the data, the offer is refused
  // although it also holds text.
  EXPECT_TRUE(exchange(p, 7, html::bookmark(), drag_data({ITEM_TEXT, ITEM_FILES}).ptr(), nullptr).second);
  // Dropping inside the dragged selection of the same editor does nothing.
  p.caret_in("#a", 5, 0);
  html::node* t = first_leaf(p.page.find("#a"));
  const std::string before = p.text();
  // Offset 2 lies inside the selected 0 to 5 and the source is this editor, so dropping there
  // would move the text into itself. The handler answers false and leaves the markup and the
  // selection alone.
  EXPECT_FALSE(exchange(p, 3, html::bookmark(t, 2, false), drag_data({ITEM_TEXT}).ptr(), p.el).first);
  EXPECT_EQ(p.text(), before);
  // Hovering elsewhere moves the drop caret; leaving clears it.
  EXPECT_TRUE(exchange(p, 2, html::bookmark(t, 8, false), drag_data({ITEM_TEXT}).ptr(), p.el).first);
  EXPECT_TRUE(p.ed->drop_caret.valid());
  EXPECT_TRUE(exchange(p, 1, html::bookmark(), nullptr, p.el).first);
  EXPECT_FALSE(p.ed->drop_caret.valid());
  // A drop from elsewhere goes in at the pointer as one step.
  EXPECT_TRUE(exchange(p, 3, html::bookmark(t, 6, false), drag_data({ITEM_TEXT}).ptr(), nullptr).first);
  EXPECT_EQ(plain(p.text()), "<p id=\"a\">hello Xworld</p>");
  EXPECT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(plain(p.text()), plain(before));
  // Read-only: no exchange at all.
  (void)p.el->set_state(p.v(), html::STATE_READONLY, 0);
  EXPECT_FALSE(exchange(p, 0, html::bookmark(), nullptr, nullptr).first);
}

TEST(richtext_drop, a_move_inside_the_editor_is_one_step) {
  using namespace html::clipboard;
  struct move_case { const char* name; int32_t from, to, drop; const char* expected; };
  // The inserted text is the "X" of the drag data, not the dragged words. In the first row "hello"
  // is removed and "X" goes behind "world"; the space that now starts the paragraph becomes a
  // no-break space, as a plain one would collapse away. In the second row the same happens to the
  // space left at the end.
  const move_case cases[] = {
      {"behind the range", 0, 5, 11, "<p id=\"a\">&nbsp;worldX</p>"},
      {"before the range", 6, 11, 0, "<p id=\"a\">Xhello&nbsp;</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor_page p("<p id=a>hello world</p>");
    html::node* t = first_leaf(p.page.find("#a"));
    p.caret_in("#a", c.to, c.from);
    const std::string before = plain(p.text());
    // The text has 11 characters, so the drop at 11 is written as character 10, after. The
    // position has to be adjusted for the removal of the dragged range in front of it.
    const html::bookmark drop = c.drop >= 11 ? html::bookmark(t, 10, true) : html::bookmark(t, c.drop, false);
    EXPECT_TRUE(exchange(p, 3, drop, drag_data({ITEM_TEXT}).ptr(), p.el, 2).first);
    EXPECT_EQ(plain(p.text()), c.expected);
    EXPECT_TRUE(p.ed->undo(p.v()));
    EXPECT_EQ(plain(p.text()), before);
    // One undo took back both the insertion and the removal. If the move had been recorded as two
    // steps, another undo would still be possible here.
    EXPECT_FALSE(p.ed->can_undo());
    EXPECT_TRUE(p.ed->redo(p.v()));
    EXPECT_EQ(plain(p.text()), c.expected);
  }
}

TEST(richtext_drop, a_plain_text_editor_takes_text_only) {
  using namespace html::clipboard;
  widget_page page("<div id=e style='behavior: plaintext; width: 200px; height: 100px'>one</div>");
  html::element* el = page.find("#e");
  auto* ed = widget_test::behavior_of<html::behavior::plaintext_ctl>(el);
  ASSERT_TRUE(ed);
  for (auto kinds : {std::pair<int32_t, bool>{ITEM_TEXT, false}, {ITEM_HTML, true}, {ITEM_IMAGE, true}}) {
    tool::handle<html::event_exchange> evt(
        new html::event_exchange(el, 7, 1, drag_data({kinds.first}).ptr(), gool::point(), nullptr));
    // The plain-text editor takes the event in the three cases and differs only in refusing the
    // data: markup and pictures are cancelled, text is not.
    EXPECT_TRUE(ed->on_exchange(page.view.ptr(), el, *evt));
    EXPECT_EQ((evt->type & html::event_cancelled) != 0, kinds.second) << kinds.first;
  }
}

// ---- spelling ---------------------------------------------------------------------

tool::handle<tool::spell_checker> word_list(const tool::ustring&) {
  const tool::wchars words[] = {tool::wchars(u"hello", 5), tool::wchars(u"help", 4), tool::wchars(u"world", 5)};
  // The provider ignores the language it is asked for and answers a checker that knows three
  // words, so "helo" is misspelled and "hello" and "help" are the candidates.
  return tool::handle<tool::spell_checker>(new tool::word_list_spell_checker(tool::slice<tool::wchars>(words, 3)));
}

struct spell_provider_scope {
  spell_provider_scope() { html::behavior::set_spell_checker_provider(&word_list); }
  // The provider is shared by the process. Resetting it at the end of the scope lets other tests
  // run without a checker, also after a failed ASSERT.
  ~spell_provider_scope() { html::behavior::set_spell_checker_provider(nullptr); }
};

TEST(richtext_spelling, checking_follows_the_spellcheck_attribute_and_read_only) {
  spell_provider_scope provider;
  struct enable_case { const char* name; const char* markup; bool enabled; };
  const enable_case cases[] = {
      {"rich: on by default", "<htmlarea id=e>helo</htmlarea>", true},
      {"rich: off", "<htmlarea id=e spellcheck=false>helo</htmlarea>", false},
      {"rich: read-only", "<htmlarea id=e readonly>helo</htmlarea>", false},
      {"plain: off by default", "<div id=e style='behavior: plaintext'>helo</div>", false},
      {"plain: asked for", "<div id=e spellcheck=true style='behavior: plaintext'>helo</div>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    widget_page page(std::string(page_style) + c.markup);
    html::element* el = page.find("#e");
    richtext_ctl* ed = widget_test::behavior_of<richtext_ctl>(el);
    ASSERT_TRUE(ed);
    if (std::strstr(c.markup, "readonly")) (void)el->set_state(page.view.ptr(), html::STATE_READONLY, 0);
    EXPECT_EQ(ed->spellcheck_enabled(page.view.ptr()), c.enabled);
    // The page may have started a timer of its own while it was built. With these stopped, the
    // timer looked for below can come only from schedule_spellcheck.
    page.view->stop_all_timers();
    (void)ed->schedule_spellcheck(page.view.ptr());
    bool started = false;
    for (const auto& t : page.view->timers) started |= t.el.ptr() == el && t.key == 6 && t.period == 400;
    EXPECT_EQ(started, c.enabled);
    // The answer is false whether or not checking is enabled: the delay runs out once and is not
    // repeated. The checker is created on this tick, so its presence follows the enabled state.
    EXPECT_FALSE(ed->on_timer(page.view.ptr(), el, 6, 1));
    EXPECT_EQ(bool(ed->spell_checker), c.enabled);
  }
}

TEST(richtext_spelling, every_edit_restarts_the_delay) {
  spell_provider_scope provider;
  editor_page p("<p id=a>helo</p>");
  // Clearing the timers first means that the one found at the end was started by the steps in
  // between and is not left from loading the page.
  p.v()->stop_all_timers();
  p.caret_in("#a", 4);
  p.type("s");
  p.page.update();
  int32_t period = 0;
  EXPECT_TRUE(has_timer(p, 6, &period));
  EXPECT_EQ(period, 400);
}

TEST(richtext_spelling, the_menu_offers_suggestions_that_replace_the_word) {
  spell_provider_scope provider;
  editor_page p("<p id=a>helo world</p>");
  // Calls the timer handler directly to run the check at once. The menu depends on it, because it
  // offers suggestions just for words already found to be misspelled.
  EXPECT_FALSE(p.ed->on_timer(p.v(), p.el, 6, 1));
  p.caret_in("#a", 2);
  tool::handle<html::element> menu = html::element::create(html::behavior::tag("menu"));
  tool::handle<html::element> copy_item = html::element::create(html::behavior::tag("li"));
  menu->append_child(copy_item.ptr(), nullptr);
  auto open_menu = [&](tool::value data) {
    html::event_behavior setup(p.el, menu.ptr(), 15, 0);
    setup.set_data(data);
    (void)p.v()->send_event(setup);
    return setup.get_data();
  };
  p.page.update();
  // The event carried no position, so the editor worked one out and put it into the event's data.
  // The second opening passes x = 7 and must get it back unchanged.
  tool::value placed = open_menu(tool::value());
  EXPECT_TRUE(placed.get_item(tool::chars("x", 1)).is_int());
  // The misspelled word is selected, caret at its start.
  EXPECT_EQ(p.ed->caret.linear_pos(), 0);
  EXPECT_EQ(p.ed->anchor.linear_pos(), 4);
  EXPECT_TRUE(menu->attributes.contains(html::attribute_id("has-misspells")));
  // The suggestion list was put in front of the item that was there, which makes two children.
  // Opening the menu again keeps the count at two, so the old list is replaced and not added to.
  ASSERT_EQ(menu->children.length(), 2);
  auto* list = static_cast<html::element*>(menu->children[0].ptr());
  EXPECT_EQ(narrow(list->get_class().chars()), "suggestions");
  auto items = [&] {
    std::string out;
    for (const auto& c : list->children) out += narrow(c->text_content().chars()) + ";";
    return out;
  };
  EXPECT_EQ(items(), "hello;help;");
  // A second opening replaces the items; a given position is kept.
  tool::value at = tool::value::from_map();
  at.set_item_by_name(tool::chars("x", 1), tool::value::from_int(7));
  EXPECT_EQ(open_menu(at).get_item(tool::chars("x", 1)).get_int(), 7);
  EXPECT_EQ(menu->children.length(), 2);
  EXPECT_EQ(items(), "hello;help;");
  // Choosing one replaces the word in one step.
  html::event_behavior click(p.el, static_cast<html::element*>(list->children[1].ptr()), 11, 0);
  EXPECT_TRUE(p.v()->send_event(click));
  EXPECT_EQ(plain(p.text()), "<p id=\"a\">help world</p>");
  EXPECT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(plain(p.text()), "<p id=\"a\">helo world</p>");
  // Without a checker the menu loses the mark.
  p.ed->spell_checker = nullptr;
  (void)open_menu(tool::value());
  EXPECT_FALSE(menu->attributes.contains(html::attribute_id("has-misspells")));
}

// ---- caret steps, direction, focus -------------------------------------------------

TEST(richtext_commands, caret_steps_collapse_extend_and_move_by_one_stop) {
  editor_page p("<p id=a>abcd</p>");
  html::node* t = first_leaf(p.page.find("#a"));
  // The caret is at 3 and the anchor at 1. A step without extending first collapses the range to
  // the side it goes to, so backward lands on 1 and not on 2. From a collapsed caret, forward
  // moves by one stop to 2.
  p.caret_in("#a", 3, 1);
  EXPECT_TRUE(p.command(u"navigate:backward"));
  EXPECT_TRUE(p.ed->caret.equals_exact(html::bookmark(t, 1, false)));
  EXPECT_TRUE(p.command(u"navigate:forward"));
  EXPECT_EQ(p.ed->caret.linear_pos(), 2);
  EXPECT_TRUE(p.command(u"navigate:forward", tool::value::from_bool(true)));
  EXPECT_EQ(p.ed->caret.linear_pos(), 3);
  EXPECT_EQ(p.ed->anchor.linear_pos(), 2);
  // The range now runs from 2 to 3, so this forward step collapses it to its end and the caret
  // stays at 3.
  EXPECT_TRUE(p.command(u"navigate:forward"));
  EXPECT_EQ(p.ed->caret.linear_pos(), 3);
  EXPECT_TRUE(p.ed->caret.equals_exact(p.ed->anchor) || !p.ed->anchor.valid());
}

TEST(richtext_commands, ctrl_shift_sets_the_direction_only_when_the_element_has_one) {
  constexpr int32_t shift_left = 340, shift_right = 344, ctrl = 1;
  editor_page p("<p id=a>abcd</p>");
  p.caret_in("#a", 1);
  (void)p.press(shift_right, ctrl);
  // The page's style gives the editor no direction of its own, so the keys leave it alone. Once
  // "direction" is set on the element, Ctrl with the right Shift writes "rtl" and with the left
  // one "ltr".
  EXPECT_FALSE(p.el->attributes.contains(html::attribute_id("dir")));
  (void)p.el->set_attribute(html::attribute_id("style"), tool::wchars(u"direction: ltr", 14), p.v());
  p.page.update();
  EXPECT_TRUE(p.press(shift_right, ctrl));
  EXPECT_EQ(narrow(p.el->attributes.get(html::attribute_id("dir")).chars()), "rtl");
  EXPECT_TRUE(p.press(shift_left, ctrl));
  EXPECT_EQ(narrow(p.el->attributes.get(html::attribute_id("dir")).chars()), "ltr");
}

TEST(richtext_commands, a_selection_update_relays_out_and_collapses_at_the_caret) {
  editor_page p("<p id=a>abcd</p>");
  p.caret_in("#a", 3, 1);
  ASSERT_EQ(p.text(), "<p id=\"a\">a[bc|d</p>");
  p.ed->on_selection_update(p.v(), p.el);
  // The update marks the layout as no longer valid and does not recompute it here. The selection
  // "bc" collapses at the caret, which stood behind the "c".
  EXPECT_FALSE(p.el->flags & html::EF_LAYOUT_VALID);
  EXPECT_EQ(p.text(), "<p id=\"a\">abc|d</p>");
}

TEST(richtext_commands, focus_asked_for_content_goes_to_the_editor) {
  editor_page p("<p id=a>abcd</p>");
  html::element* para = p.page.find("#a");
  tool::handle<html::event_focus> req(new html::event_focus(para, nullptr, 4, 0, 1));
  EXPECT_TRUE(p.ed->on_focus(p.v(), p.el, *req));
  // The request named the paragraph, which cannot hold the focus itself. Changing the event's
  // target, besides answering true, is what sends the focus to the editor.
  EXPECT_EQ(req->get_target(), p.el);
  // Focus answers whether input-method composition may start: not with
  // "noime", not when read-only.
  auto ime_answer = [&] {
    tool::handle<html::event_focus> gained(new html::event_focus(p.el, nullptr, 2, 0, 0));
    (void)p.ed->on_focus(p.v(), p.el, *gained);
    return gained->answer;
  };
  EXPECT_EQ(ime_answer(), 1);
  (void)p.el->set_attribute(html::attribute_id("noime"), tool::wchars(), p.v());
  EXPECT_EQ(ime_answer(), 0);
}

}  // namespace

namespace {

// Ctrl+End in a long document whose far paragraphs wait for layout: the
// caret stands where laying the whole document out puts it on screen.
TEST(richtext_long, ctrl_end_places_the_caret_as_the_whole_layout_does) {
  std::string body;
  for (int i = 0; i < 600; ++i) {
    body += "<p>";
    // The number of words runs from 1 to 23 depending on the paragraph: 1 for i = 0, 22 for i = 3,
    // 2 for i = 10. The paragraphs differ in height, so a position guessed from an average would
    // miss the real one.
    for (int w = 0; w <= (i * 7) % 23; ++w) body += "word ";
    body += "</p>";
  }
  // A width of its own lets the flow wait; a percentage keeps it whole.
  auto markup = [&](const char* width) {
    // The DIV is 400 pixels wide, so "400px" and "100%" give the editor the same width. The two
    // pages differ just in whether far paragraphs may wait for their layout, which makes the caret
    // boxes comparable.
    return "<style>htmlarea { font: 10px monospace; height: 200px } p { margin: 0 0 4px }</style>"
           "<div style='width: 400px'><htmlarea id=e style='width: " + std::string(width) + "'>" + body +
           "</htmlarea></div>";
  };
  struct editor {
    widget_page page;
    html::element* el;
    richtext_ctl* ed;
    explicit editor(const std::string& m) : page(m), el(page.find("#e")), ed(editor_of(el)) {
      page.view->set_focus(el, 0, false);
      page.update();
    }
    int pending() {
      int n = 0;
      // Looks at the direct children of the root, one per paragraph, and counts those whose layout
      // is still put off. The test needs this above 0 on one page and 0 on the other, or it would
      // compare two equal ways.
      for (html::element* c = ed->root_of()->first_element_child(); c; c = c->next_element_sibling())
        n += (c->layout_record()->flags & html::layout_data::layout_pending) != 0;
      return n;
    }
    gool::rect caret_after_ctrl_end() {
      constexpr int32_t key_end = 269, ctrl = 1;
      EXPECT_TRUE(page.key(el, key_down, key_end, ctrl));
      // The update comes after the key, so that scrolling and any layout it causes are finished
      // before the caret's box is read.
      page.update();
      return ed->caret.caret_rect(page.view.ptr());
    }
  };
  editor lazy(markup("400px")), whole(markup("100%"));
  ASSERT_TRUE(lazy.ed && whole.ed);
  EXPECT_GT(lazy.pending(), 0);
  EXPECT_EQ(whole.pending(), 0);
  const gool::rect at = lazy.caret_after_ctrl_end();
  // Makes sure that the box has a height. Two empty boxes would be equal as well and would let the
  // comparison below pass without a caret in place.
  EXPECT_GT(at.bottom, at.top);
  EXPECT_EQ(at, whole.caret_after_ctrl_end());
}

}  // namespace
