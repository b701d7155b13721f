/*
 * Drives the terminal behavior through its script methods, focus and timer, then checks the screen
 * model and the DOM made from it, where rows are elements and character attributes are marks on
 * their text. terminal_page wraps a page with one terminal in it; its write passes text to the
 * script method and then updates the page, because the rows are read from the element after an
 * update.
 */
#include "html/behavior/terminal/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gool/fixed_font.h"
#include "html/dom/style.h"
#include "html/dom/mark_set.h"
#include "html/dom/node.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::terminal_ctl;
using widget_test::behavior_of;
using widget_test::widget_page;

// Calls the behavior directly and expects the method to be handled; a missing behavior or an
// unknown method fails under the method's name. The result is returned either way, so a refusal
// such as false has to be checked by the caller.
tool::value call(widget_page& page, html::element* el, const char* name, std::vector<tool::value> args = {}) {
  html::method_params p;
  p.name = tool::string(name);
  for (const tool::value& a : args) p.arguments.push(a);
  auto* t = behavior_of<terminal_ctl>(el);
  EXPECT_TRUE(t && t->on_script_call(page.view.ptr(), el, p)) << name;
  return p.result;
}

tool::value text_value(const std::string& s) { return tool::value::from_string(tool::from_utf8(tool::chars(s.data(), int32_t(s.size())))); }

// The rows the element holds, as text.
std::vector<std::string> rows_of(html::element* el) {
  std::vector<std::string> out;
  for (const auto& child : el->children) {
    tool::ustring text;
    child->append_text(text);
    out.push_back(widget_test::narrow(text.chars()));
  }
  return out;
}

// The marks of one character of a row, as "name name".
std::string marks_at(html::element* el, int32_t row, int32_t index) {
  // The row must exist and its first child must be a text node, as the rows made by the terminal
  // have it.
  auto* row_el = static_cast<html::element*>(el->children[row].ptr());
  auto* t = static_cast<html::text*>(row_el->first_child());
  const html::mark_set set = t->get_char_mark(index);
  std::string out;
  // The order of this list sets the order of the names, so "bold red" does not depend on the order
  // of the escape parameters. A mark outside the list goes unreported.
  for (const char* name : {"blink", "bold", "underline", "red", "black", "inverse", "background-white", "background-blue"})
    if (set.contains(tool::chars::from_cstr(name))) out += (out.empty() ? "" : " ") + std::string(name);
  return out;
}

struct terminal_page : widget_page {
  // The style text lands inside a single-quoted attribute, so it must not contain a single quote
  // itself.
  explicit terminal_page(const std::string& attrs = "", const std::string& style = "")
      : widget_page("<html><body><div id=t style='behavior:terminal; font: 10px monospace; " + style + "' " + attrs +
                    "></div></body></html>") {}
  html::element* term() { return find("#t"); }
  // The fixed test font (1 em advances) in place of the null back-end's.
  void use_fixed_font() {
    // The font is placed on the element's current used style, so call this before asking for
    // sizes. A failed ASSERT leaves this helper alone; the calling test runs on.
    html::style* s = term()->used_style_of(view.ptr());
    ASSERT_TRUE(s);
    s->font_cache = tool::handle<tool::resource>(new gool::fixed_font(view->font_request(s)));
  }
  terminal_ctl* ctl() { return behavior_of<terminal_ctl>(term()); }
  void write(const std::string& s) {
    call(*this, term(), "write", {text_value(s)});
    update();
  }
};

}  // namespace

TEST(terminal, rows_mirror_the_screen) {
  terminal_page page;
  ASSERT_TRUE(page.ctl());
  EXPECT_EQ(page.ctl()->control_type(), 40);
  // Without attributes the screen starts at 24 by 80; sizes_from_the_font shows on_size arriving
  // at other counts.
  EXPECT_EQ(page.ctl()->screen()->rows(), 24u);
  EXPECT_EQ(page.ctl()->screen()->columns(), 80u);
  page.write("abc\n");
  // Two of the 24 rows are present: the written one, padded with 77 blanks to 80 columns, and the
  // blank one the line feed moved to.
  EXPECT_EQ(rows_of(page.term()), (std::vector<std::string>{"abc" + std::string(77, ' '), std::string(80, ' ')}));
  // A line feed moves down without returning to column 0, so the cursor stays after "abc".
  EXPECT_EQ(page.ctl()->screen()->cursor_column(), 3u);
  // clear: only row 0 is left.
  call(page, page.term(), "clear");
  page.update();
  EXPECT_EQ(rows_of(page.term()), (std::vector<std::string>{std::string(80, ' ')}));
  // Text on the last row renders every row and no more.
  page.write("\x1b[24;1Hz");
  EXPECT_EQ(rows_of(page.term()).size(), 24u);
}

TEST(terminal, attributes_become_marks) {
  terminal_page page;
  page.write("\x1b[1;31mX\x1b[0m \x1b[4mAB\x1b[0mCD\x1b[7;44mI");
  EXPECT_EQ(marks_at(page.term(), 0, 0), "bold red");
  EXPECT_EQ(marks_at(page.term(), 0, 1), "");
  EXPECT_EQ(marks_at(page.term(), 0, 2), "underline");
  EXPECT_EQ(marks_at(page.term(), 0, 3), "underline");
  EXPECT_EQ(marks_at(page.term(), 0, 4), "");
  EXPECT_EQ(marks_at(page.term(), 0, 6), "inverse background-white");
  // Inverse is still switched on here, but cell 7 was not written, so it has no marks.
  EXPECT_EQ(marks_at(page.term(), 0, 7), "");
  // Rewritten cells renew their marks.
  page.write("\x1b[0m\x1b[1;1HX");
  EXPECT_EQ(marks_at(page.term(), 0, 0), "");
}

TEST(terminal, script_calls) {
  terminal_page page("rows=5 columns=20");
  html::element* el = page.term();
  EXPECT_EQ(call(page, el, "rows").get_int(), 5);
  EXPECT_EQ(call(page, el, "columns").get_int(), 20);
  // The call counts as handled, which the helper checks; the refusal of a number shows in the
  // result.
  EXPECT_TRUE(call(page, el, "write", {tool::value::from_int(3)}) == tool::value::from_bool(false));
  const uint8_t raw[] = {'h', 'i'};
  EXPECT_TRUE(call(page, el, "write", {tool::value::from_bytes(tool::bytes(raw, 2))}) == tool::value::from_bool(true));
  page.update();
  EXPECT_EQ(rows_of(el)[0].substr(0, 2), "hi");
  call(page, el, "resize", {tool::value::from_int(4000), tool::value::from_int(30)});
  // 4000 rows are cut to 3000, while the 30 columns pass unchanged.
  EXPECT_EQ(call(page, el, "rows").get_int(), 3000);
  EXPECT_EQ(page.ctl()->screen()->columns(), 30u);
  // 1 or less: no screen at all.
  terminal_page none("rows=1");
  EXPECT_EQ(none.ctl()->screen(), nullptr);
  // With no screen to write to, the method still answers true.
  EXPECT_TRUE(call(none, none.term(), "write", {text_value("x")}) == tool::value::from_bool(true));
}

TEST(terminal, sizes_from_the_font) {
  terminal_page page("rows=5 columns=20");
  html::element* el = page.term();
  terminal_ctl* t = page.ctl();
  page.use_fixed_font();
  tool::handle<gool::font> f = page.view->get_font(el->used_style_of(page.view.ptr()));
  ASSERT_TRUE(f);
  // Rounds the advance to whole pixels: 7.4 gives 7 and 7.5 gives 8. The expected width multiplies
  // this rounded value, not the raw advance.
  const int32_t ch = int32_t(f->ch_width() + 0.5f);
  ASSERT_GT(ch, 0);
  int32_t ascent = 0, descent = 0, x = 0;
  f->metrics(ascent, descent, x);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(t->intrinsic_width(page.view.ptr(), el, w));
  ASSERT_TRUE(t->intrinsic_height(page.view.ptr(), el, 0, h));
  EXPECT_EQ(w, 20 * ch);
  EXPECT_EQ(h, 5 * (ascent + descent));
  // Without "columns", the width decides: at least 40.
  for (int32_t chars : {100, 10}) {
    SCOPED_TRACE(chars);
    terminal_page wide("", "width:" + std::to_string(chars * ch) + "px");
    wide.use_fixed_font();
    // The font was swapped after the page was built, so the size handler is called by hand to
    // count columns again: 100 characters of width give 100, and 10 are raised to 40.
    wide.ctl()->on_size(wide.view.ptr(), wide.term());
    EXPECT_EQ(wide.ctl()->screen()->columns(), uint32_t(std::max(chars, 40)));
    EXPECT_EQ(wide.ctl()->screen()->rows(), 512u);
  }
}

TEST(terminal, caret_blinks_while_focused) {
  terminal_page page;
  html::element* el = page.term();
  terminal_ctl* t = page.ctl();
  page.write("ab");
  EXPECT_EQ(t->caret_state(), terminal_ctl::unset);
  page.view->set_focus(el, 0, false);
  page.update();
  ASSERT_TRUE(el->state.has_low(html::STATE_FOCUS));
  // Focus starts the cycle at 2, a tick of timer 0 turns it to 1, and losing focus returns it to
  // unset.
  EXPECT_EQ(t->caret_state(), 2);
  EXPECT_TRUE(t->on_timer(page.view.ptr(), el, 0, 1));
  EXPECT_EQ(t->caret_state(), 1);
  EXPECT_FALSE(t->on_timer(page.view.ptr(), el, 7, 1));  // another timer
  page.view->set_focus(nullptr, 0, false);
  page.update();
  EXPECT_EQ(t->caret_state(), terminal_ctl::unset);
}
