#include "html/behavior/richtext/plaintext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/layout/block_layout.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "tests/html/behavior/widget_page.h"
#include "tool/engine_options.h"

namespace {

using html::behavior::plaintext_ctl;
using widget_test::narrow;
using widget_test::widget_page;

struct plain_page {
  widget_page page;
  html::element* el;
  plaintext_ctl* ed;

  explicit plain_page(const std::string& attrs = std::string())
      : page("<div id=e style='behavior: plaintext; white-space: pre; font: 10px monospace; width: 400px; height: 200px'" +
             attrs + "></div>"),
        el(page.find("#e")),
        ed(widget_test::behavior_of<plaintext_ctl>(el)) {
    page.view->set_focus(el, 0, false);
    page.update();
  }
  html::view* v() { return page.view.ptr(); }
  tool::value call(const char* name, std::initializer_list<tool::value> args = {}) {
    html::method_params params;
    params.id = html::method_params::script_call;
    params.name = tool::string(name);
    for (const tool::value& a : args) params.arguments.push(a);
    if (!ed->on_script_call(v(), el, params)) return tool::value::from_string(tool::ustring(u"not handled"));
    return params.result;
  }
  std::string content() { return narrow(call("content").to_string().chars()); }
  int32_t lines() { return call("lines").get_int(); }
};

tool::value text(const std::string& s) { return tool::value::from_string(tool::from_utf8(tool::chars(s.data(), int32_t(s.size())))); }

TEST(plaintext, text_splits_into_lines_and_joins_with_cr_lf) {
  struct line_case {
    std::string text;
    int32_t lines;
    std::string content;
  };
  const line_case cases[] = {
      {"a\r\nb", 2, "a\r\nb"},
      {"a\nb\rc", 3, "a\r\nb\r\nc"},
      // A final break leaves an empty last line.
      {"a\n", 2, "a\r\n"},
      {"", 1, ""},
  };
  plain_page p;
  ASSERT_TRUE(p.ed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(p.ed->set_value(p.v(), p.el, text(c.text)));
    EXPECT_EQ(p.lines(), c.lines);
    EXPECT_EQ(p.content(), c.content);
    tool::value out;
    ASSERT_TRUE(p.ed->get_value(p.v(), p.el, out));
    EXPECT_EQ(narrow(out.to_string().chars()), c.content);
  }
  // Long lines are cut at 24000 characters; 24000 and 24001 either side.
  for (const int32_t length : {24000, 24001, 50000}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(p.ed->set_value(p.v(), p.el, text(std::string(size_t(length), 'x'))));
    EXPECT_EQ(p.lines(), (length + 23999) / 24000);
    EXPECT_EQ(p.el->children.last()->first_child()->text_chars().length, length % 24000 ? length % 24000 : 24000);
  }
}

TEST(plaintext, load_by_url_sets_the_text_when_the_data_arrives) {
  plain_page p;
  ASSERT_TRUE(p.ed);
  ASSERT_TRUE(p.call("load", {text("data:text/plain,one%0Atwo")}).to_int() != 0);
  p.page.update();
  EXPECT_EQ(p.content(), "one\r\ntwo");
}

TEST(plaintext, selection_offsets_count_the_breaks) {
  plain_page p;
  ASSERT_TRUE(p.ed);
  EXPECT_TRUE(p.call("setContent", {text("abc"), tool::value::from_int(1), tool::value::from_int(2)}).is_bool());
  tool::value got = p.call("getContent");
  ASSERT_TRUE(got.is_array());
  EXPECT_EQ(got.elements().start[1].get_int(), 1);
  EXPECT_EQ(got.elements().start[2].get_int(), 2);
  // The CR LF between the lines counts two characters.
  ASSERT_TRUE(p.call("setContent", {text("ab\r\ncd"), tool::value::from_int(0), tool::value::from_int(5)}).is_bool());
  got = p.call("getContent");
  EXPECT_EQ(got.elements().start[2].get_int(), 5);
  // A position past the line's end selects to its end; a bad line fails.
  ASSERT_TRUE(p.call("selectRange", {tool::value::from_int(0), tool::value::from_int(0), tool::value::from_int(1),
                                     tool::value::from_int(99)})
                  .to_int() != 0);
  got = p.call("getContent");
  EXPECT_EQ(got.elements().start[2].get_int(), 6);
  EXPECT_FALSE(p.call("selectRange", {tool::value::from_int(0), tool::value::from_int(0), tool::value::from_int(2),
                                      tool::value::from_int(0)})
                   .to_int() != 0);
}

TEST(plaintext, content_and_offsets_hold_over_many_lines) {
  // More lines than the reads fetch ahead, of many lengths (empty ones
  // too); the selection's ends on lines deep in the text, on the first
  // and at the end of the last one with text. CR LF breaks make source and
  // content offsets the same.
  std::string source;
  std::vector<int32_t> line_starts;
  for (int i = 0; i < 100; ++i) {
    line_starts.push_back(int32_t(source.size()));
    source += std::string(size_t(i % 7) * 5, char('a' + i % 26)) + "\r\n";
  }
  line_starts.push_back(int32_t(source.size()));
  struct selection_case {
    const char* name;
    int32_t anchor, caret;
  };
  const selection_case cases[] = {
      {"deep lines", line_starts[60] + 3, line_starts[90] + 1},
      {"backwards", line_starts[97] + 2, line_starts[41]},
      {"first and last line's end", 0, line_starts[99] + 5},
      {"into the empty line after the last break", line_starts[50], line_starts[100]},
  };
  plain_page p;
  ASSERT_TRUE(p.ed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(p.call("setContent", {text(source), tool::value::from_int(c.anchor), tool::value::from_int(c.caret)}).is_bool());
    EXPECT_EQ(p.lines(), 101);
    const tool::value got = p.call("getContent");
    ASSERT_TRUE(got.is_array());
    EXPECT_EQ(narrow(got.elements().start[0].to_string().chars()), source);
    EXPECT_EQ(got.elements().start[1].get_int(), c.anchor);
    EXPECT_EQ(got.elements().start[2].get_int(), c.caret);
  }
}

TEST(plaintext, lines_are_inserted_and_removed_by_index) {
  plain_page p;
  ASSERT_TRUE(p.ed);
  ASSERT_TRUE(p.ed->set_value(p.v(), p.el, text("a\nb\nc\nd")));
  // A count of 0 removes the one line.
  EXPECT_TRUE(p.call("removeLine", {tool::value::from_int(1), tool::value::from_int(0)}).to_int() != 0);
  EXPECT_EQ(p.content(), "a\r\nc\r\nd");
  EXPECT_TRUE(p.call("removeLine", {tool::value::from_int(1), tool::value::from_int(5)}).to_int() != 0);
  EXPECT_EQ(p.content(), "a");
  EXPECT_TRUE(p.call("removeLine", {tool::value::from_int(7), tool::value::from_int(1)}).to_int() != 0);
  EXPECT_TRUE(p.call("appendLine", {text("z")}).to_int() != 0);
  EXPECT_TRUE(p.call("insertLine", {tool::value::from_int(0), text("first")}).to_int() != 0);
  EXPECT_EQ(p.content(), "first\r\na\r\nz");
  EXPECT_FALSE(p.call("appendLine", {tool::value::from_int(3)}).to_int() != 0);
}

TEST(plaintext, typing_and_multi_line_insertion_undo_as_steps) {
  plain_page p;
  ASSERT_TRUE(p.ed);
  ASSERT_TRUE(p.call("setContent", {text("ab"), tool::value::from_int(1), tool::value::from_int(1)}).is_bool());
  for (char c : std::string("xy")) p.page.key(p.el, 2, c);
  EXPECT_EQ(p.content(), "axyb");
  EXPECT_EQ(p.ed->history.length(), 1);
  ASSERT_TRUE(p.ed->insert_text(p.v(), tool::wchars(u"1\r\n2\n3", 6), html::bookmark()));
  EXPECT_EQ(p.content(), "axy1\r\n2\r\n3b");
  EXPECT_EQ(p.lines(), 3);
  ASSERT_TRUE(p.ed->insert_break(p.v(), p.ed->caret, p.ed->anchor));
  EXPECT_EQ(p.content(), "axy1\r\n2\r\n3\r\nb");
  ASSERT_TRUE(p.ed->undo(p.v()));
  ASSERT_TRUE(p.ed->undo(p.v()));
  EXPECT_EQ(p.content(), "axyb");
  ASSERT_TRUE(p.ed->redo(p.v()));
  EXPECT_EQ(p.content(), "axy1\r\n2\r\n3b");
}

// Typing lays the line out alone while its height stays, and the whole
// content again when it wraps: either way the boxes and the editor's
// intrinsic widths are those a fresh layout of the same text gives.
TEST(plaintext, typing_leaves_the_layout_a_fresh_one_would_give) {
  struct layout_case {
    const char* white_space;
    std::string typed;
  };
  const layout_case cases[] = {
      {"pre", "x"},
      // Longer than the line: it overflows the editor's width.
      {"pre", std::string(60, 'y')},
      // Wraps onto a second row: the lines below move down.
      {"pre-wrap", std::string(60, 'z')},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.white_space + (" typing " + std::to_string(c.typed.size())));
    const std::string markup = std::string("<div id=e style='behavior: plaintext; white-space: ") + c.white_space +
                               "; font: 10px monospace; width: 400px; height: 200px'></div>";
    widget_page typed(markup), fresh(markup);
    html::element* el = typed.find("#e");
    auto* ed = widget_test::behavior_of<plaintext_ctl>(el);
    ASSERT_TRUE(ed);
    typed.view->set_focus(el, 0, false);
    (void)ed->set_value(typed.view.ptr(), el, text("one\ntwo\nthree\nfour"));
    typed.update();
    html::node* second = el->children[1]->first_child();
    ASSERT_TRUE(ed->select_range(typed.view.ptr(), second->end_position(), html::bookmark()));
    for (char ch : c.typed) {
      const char16_t key = char16_t(ch);
      ASSERT_TRUE(ed->insert_text(typed.view.ptr(), tool::wchars(&key, 1), html::bookmark()));
    }
    typed.update();
    html::element* fresh_el = fresh.find("#e");
    auto* fresh_ed = widget_test::behavior_of<plaintext_ctl>(fresh_el);
    (void)fresh_ed->set_value(fresh.view.ptr(), fresh_el, text("one\ntwo" + c.typed + "\nthree\nfour"));
    fresh.update();
    ASSERT_EQ(el->children.length(), fresh_el->children.length());
    for (int32_t i = 0; i < el->children.length(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      const html::layout_data* a = static_cast<html::element*>(el->children[i].ptr())->layout_record();
      const html::layout_data* b = static_cast<html::element*>(fresh_el->children[i].ptr())->layout_record();
      EXPECT_EQ(a->content_y, b->content_y);
      EXPECT_EQ(a->content_height, b->content_height);
      EXPECT_EQ(a->content_width, b->content_width);
    }
    EXPECT_EQ(html::min_content_width(typed.view.ptr(), el), html::min_content_width(fresh.view.ptr(), fresh_el));
    EXPECT_EQ(html::max_content_width(typed.view.ptr(), el), html::max_content_width(fresh.view.ptr(), fresh_el));
  }
}

// Setting a value leaves the lines' layout to the view's next update: the
// caret is on the first line at once; once shown, the lines stack one line
// height apart to the last, Ctrl+End and typing reach the last line and
// scroll it into view, and hit tests find far lines before and after
// scrolling.
TEST(plaintext, a_large_value_is_laid_out_by_the_next_update) {
  constexpr int32_t line_count = 20000, key_end = 269, ctrl = 1;
  widget_page page("<div id=e style='behavior: plaintext; white-space: pre; overflow: auto; font: 10px monospace; "
                   "width: 400px; height: 200px'></div>");
  html::element* el = page.find("#e");
  auto* ed = widget_test::behavior_of<plaintext_ctl>(el);
  ASSERT_TRUE(ed);
  html::view* v = page.view.ptr();
  page.view->set_focus(el, 0, false);
  page.update();
  std::string big;
  for (int i = 0; i < line_count; ++i) big += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(ed->set_value(v, el, text(big)));
  ASSERT_EQ(el->children.length(), line_count + 1);
  EXPECT_EQ(ed->caret.target.ptr(), el->children[0]->first_child());
  EXPECT_EQ(ed->caret.linear_pos(), 0);

  page.update();
  auto line_at = [&](int i) { return static_cast<html::element*>(el->children[i].ptr()); };
  // Read as a user sees them: far lines are laid out when their box is read.
  auto line_top = [&](int i) { return line_at(i)->content_box(v, html::element::space_layout).top; };
  const int32_t top = line_top(0);
  const int32_t step = line_top(1) - top;
  ASSERT_GT(step, 0);
  for (int i : {2, 9999, line_count - 1, line_count}) EXPECT_EQ(line_top(i), top + i * step) << "line " << i;
  html::scroll_info info;
  ASSERT_TRUE(el->get_scroll_info(v, info));
  EXPECT_GE(info.content.height(), (line_count + 1) * step);

  ASSERT_TRUE(page.key(el, 0, key_end, ctrl));
  EXPECT_EQ(ed->caret.target.ptr(), line_at(line_count)->first_child());
  ASSERT_TRUE(ed->insert_text(v, tool::wchars(u"x", 1), html::bookmark()));
  page.update();
  EXPECT_EQ(narrow(line_at(line_count)->first_child()->text_chars()), "x");
  const int32_t scrolled = el->scroll_offset().y;
  EXPECT_GE(scrolled + 200, top + line_count * step);
  // A point on the visible rows (the element's space: its box, not its
  // content) finds the far line drawn there.
  const int32_t row = (scrolled - top) / step + 5;
  const html::bookmark far = el->bookmark_at(v, gool::point(20, top + row * step + step / 2 - scrolled));
  EXPECT_EQ(far.target.ptr(), line_at(row)->first_child());

  // Back at the top, a point on the fourth row finds the fourth line.
  ASSERT_TRUE(el->scroll_to_y(v, 0, 0));
  page.update();
  EXPECT_EQ(el->scroll_offset().y, 0);
  EXPECT_EQ(el->bookmark_at(v, gool::point(20, top + 3 * step + 1)).target.ptr(), line_at(3)->first_child());
}

// Lines of the "value" attribute go after the lines already there; the
// caret starts on the first of those.
TEST(plaintext, the_caret_starts_on_the_first_line_kept_before_the_value) {
  widget_page page("<div id=e style='behavior: plaintext; white-space: pre' value='a&#10;b'><text>kept</text></div>");
  html::element* el = page.find("#e");
  auto* ed = widget_test::behavior_of<plaintext_ctl>(el);
  ASSERT_TRUE(ed);
  ASSERT_EQ(el->children.length(), 3);
  ASSERT_TRUE(ed->caret.valid());
  EXPECT_EQ(narrow(ed->caret.target->text_chars()), "kept");
}

TEST(plaintext, save_writes_utf8_lines_and_respects_file_access) {
  plain_page p;
  ASSERT_TRUE(p.ed);
  ASSERT_TRUE(p.ed->set_value(p.v(), p.el, text("\xc3\xa9t\xc3\xa9\nline")));
  const std::string path = ::testing::TempDir() + "plaintext_save.txt";
  const uint32_t mask = vorlix::script_feature_mask.load();
  vorlix::script_feature_mask.store(mask | 1);
  EXPECT_TRUE(p.call("save", {text("file://" + path)}).to_int() != 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "\xc3\xa9t\xc3\xa9\r\nline");
  EXPECT_EQ(narrow(p.call("saveDocument", {text("file:///no/such/dir/x.txt")}).to_string().chars()), "failed to save document");
  vorlix::script_feature_mask.store(mask & ~1u);
  EXPECT_EQ(narrow(p.call("save", {text("file://" + path)}).to_string().chars()), "file I/O is disabled");
  vorlix::script_feature_mask.store(mask);
  std::remove(path.c_str());
}

// A 100,000-line log loaded from a file and saved again: every line, its
// characters past ASCII and its CR LF or LF ending come back as CR LF
// between lines, none after the last.
TEST(plaintext, a_large_log_loads_and_saves_line_for_line) {
  std::string log, expected;
  for (int i = 0; i < 100000; ++i) {
    const std::string line = "2026-12-14 12:00:" + std::to_string(i % 60) + " worker " + std::to_string(i) +
                             (i % 1000 == 0 ? " caf\xc3\xa9" : " done");
    log += line + (i % 2 ? "\r\n" : "\n");
    expected += (i ? "\r\n" : "") + line;
  }
  const std::string source = ::testing::TempDir() + "plaintext_log_in.txt";
  const std::string saved = ::testing::TempDir() + "plaintext_log_out.txt";
  std::ofstream(source, std::ios::binary) << log;
  plain_page p;
  ASSERT_TRUE(p.ed);
  ASSERT_TRUE(p.call("load", {text("file://" + source)}).to_int() != 0);
  p.page.update();
  // The final break leaves an empty last line.
  EXPECT_EQ(p.lines(), 100001);
  const uint32_t mask = vorlix::script_feature_mask.load();
  vorlix::script_feature_mask.store(mask | 1);
  ASSERT_TRUE(p.call("removeLine", {tool::value::from_int(100000)}).to_int() != 0);
  EXPECT_TRUE(p.call("save", {text("file://" + saved)}).to_int() != 0);
  vorlix::script_feature_mask.store(mask);
  std::ifstream in(saved, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_TRUE(s.str() == expected) << s.str().size() << " bytes saved, " << expected.size() << " expected";
  std::remove(source.c_str());
  std::remove(saved.c_str());
}

}  // namespace
