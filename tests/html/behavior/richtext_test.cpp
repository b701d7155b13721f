#include "html/behavior/richtext/richtext.h"

#include <gtest/gtest.h>

#include "html/behavior/richtext/actions.h"
#include "html/behavior/richtext/range_ops.h"
#include "html/dom/command_routes.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/node.h"
#include "tests/html/behavior/widget_page.h"
#include "tool/exception.h"

namespace {

using html::behavior::richtext_ctl;
using widget_test::narrow;
using widget_test::widget_page;

constexpr uint32_t key_down = 0, key_press = 2;
constexpr int32_t key_backspace = 259, key_delete = 261;

richtext_ctl* editor_of(html::element* el) { return widget_test::behavior_of<richtext_ctl>(el); }

const char* page_style = "<style>htmlarea { font: 10px monospace; width: 400px; height: 300px }</style>";

// The editor's content as markup, with [ at the anchor and | at the caret.
std::string content(richtext_ctl* ed) {
  html::ostream_8 out;
  html::element* from = ed->root_of();
  html::emit_range marks;
  const bool anchor_first = ed->anchor.valid() && ed->caret.valid() && !ed->caret.is_before(ed->anchor) &&
                            !ed->caret.equals_exact(ed->anchor);
  marks.start = anchor_first ? ed->anchor : ed->caret;
  marks.end = anchor_first ? ed->caret : ed->anchor;
  marks.start_marker = [&](html::ostream& s) { s.write_narrow(anchor_first ? "[" : "|", 1); };
  marks.end_marker = [&](html::ostream& s) { s.write_narrow(anchor_first ? "|" : "[", 1); };
  const bool collapsed = !ed->anchor.valid() || ed->caret.equals_exact(ed->anchor);
  if (collapsed) {
    marks.end = marks.start = ed->caret;
    marks.end_marker = [](html::ostream&) {};
  }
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
  return n;
}

struct editor_page {
  widget_page page;
  html::element* el;
  richtext_ctl* ed;

  explicit editor_page(const std::string& body)
      : page(std::string(page_style) + "<htmlarea id=e>" + body + "</htmlarea>"),
        el(page.find("#e")),
        ed(editor_of(el)) {
    page.view->set_focus(el, 0, false);
    page.update();
    page.view->log.clear();
  }
  html::view* v() { return page.view.ptr(); }
  // The caret at character `offset` of the text found by `selector`'s first
  // text child.
  void caret_in(const char* selector, int32_t offset, int32_t anchor_offset = -1) {
    html::element* holder = page.find(selector);
    ASSERT_TRUE(holder);
    html::node* t = first_leaf(holder);
    ASSERT_TRUE(t && t->is_text());
    const int32_t length = t->text_chars().length;
    auto at = [&](int32_t o) { return o >= length && length > 0 ? html::bookmark(t, length - 1, true) : html::bookmark(t, o, false); };
    ASSERT_TRUE(ed->select_range(v(), at(offset), anchor_offset < 0 ? html::bookmark() : at(anchor_offset)));
  }
  void type(const char* text) {
    for (const char* c = text; *c; ++c) page.key(el, key_press, *c);
  }
  bool command(const char16_t* name, const tool::value& value = tool::value()) {
    return html::execute_command(v(), el, tool::wchars::from_cstr(name), value);
  }
  bool press(int32_t key, int32_t mods = 0) { return page.key(el, key_down, key, mods); }
  std::string events() { return page.view->take("post"); }
  std::string text() { return content(ed); }
};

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
  p.type("X");
  EXPECT_EQ(p.text(), "<p id=\"a\">X|hello</p>");
  EXPECT_FALSE(p.ed->redo(p.v()));
  EXPECT_EQ(p.ed->history.length(), 1);
}

TEST(richtext, typing_into_a_paragraph_of_one_br_replaces_the_br) {
  editor_page p("<p id=a>x</p><p id=b><br></p>");
  html::element* b = p.page.find("#b");
  html::node* br = first_leaf(b);
  ASSERT_TRUE(br && br->is_br());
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
