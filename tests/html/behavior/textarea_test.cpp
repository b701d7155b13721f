/*
 * Exercises the text boxes behind textarea, edit and password inputs: their text, selection, undo
 * history, built-in sizes, clipboard and drag, spelling menu and input-method calls. A typical
 * test loads markup, takes the behavior with box_of, sets the selection with select_chars, acts
 * through keys, named commands or the box's own methods, and reads the outcome with text_of and
 * span_of. The selection comes before the action because keys and edits work from the caret. Keys
 * sent through the page and commands take the route a user's input takes, while direct calls to
 * on_key, on_mouse or on_exchange test the box alone.
 */
#include "html/behavior/edit/textarea.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/command_routes.h"
#include "html/dom/edit_commands.h"
#include "html/dom/node.h"
#include "tests/gool/recording_application.h"
#include "tests/html/behavior/script_widget_page.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::textarea_ctl;
using widget_test::narrow;
using widget_test::widget_page;

textarea_ctl* box_of(html::element* el) { return widget_test::behavior_of<textarea_ctl>(el); }

// Reads the real text. For a password box text_chars gives the mask instead, so tests pick between
// the two on purpose.
std::string text_of(widget_page& page, textarea_ctl* box) { return narrow(box->text_buffer(page.view.ptr()).chars()); }

// Sends one character event, kind 2, per UTF-16 unit. Keys such as Home or Right go out elsewhere
// as kind 0 with a key code.
void type(widget_page& page, html::element* el, const char16_t* chars) {
  for (const char16_t* c = chars; *c; ++c) page.key(el, 2, *c);
}

// Takes the function that yields the command's name, not the name. The string it returns lives to
// the end of the full expression, so the characters passed on stay valid for the whole call.
bool run(widget_page& page, html::element* el, tool::ustring (*name)(), const tool::value& value = tool::value()) {
  return html::execute_command(page.view.ptr(), el, name().chars(), value);
}

struct selection_span {
  int32_t start, end;
};
// The anchor may lie after the caret, as when selecting backwards; the span is put in order. A
// collapsed selection gives start equal to end.
selection_span span_of(textarea_ctl* box) {
  return {std::min(box->anchor_offset(), box->caret_offset()), std::max(box->anchor_offset(), box->caret_offset())};
}

TEST(textarea, registers_the_three_boxes_with_their_kinds) {
  widget_page page("<textarea id=t>ab</textarea><input id=e type=text value=xy><input id=p type=password value=pw>");
  const struct {
    const char* id;
    const char* behavior;
    int32_t type;
    const char* text;
  } cases[] = {{"#t", "textarea", 11, "ab"}, {"#e", "edit", 2, "xy"}, {"#p", "password", 13, "pw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = page.find(c.id);
    ASSERT_TRUE(el);
    ASSERT_TRUE(el->find_behavior(tool::chars::from_cstr(c.behavior)));
    textarea_ctl* box = box_of(el);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->control_type(), c.type);
    EXPECT_EQ(text_of(page, box), c.text);
  }
}

TEST(textarea, mixed_content_is_brought_to_one_text_and_a_line_feed) {
  widget_page page("<textarea id=t>ab</textarea>");
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box);
  // Puts a second element beside the plain text, content that typing into a box would not produce.
  // The text of the element starts on a new line in the value.
  tool::handle<html::element> bold = html::element::create(html::behavior::tag("b"));
  bold->append_child(html::text::create(tool::wchars(u"cd", 2)).ptr(), page.view.ptr());
  t->append_child(bold.ptr(), page.view.ptr());
  EXPECT_EQ(text_of(page, box), "ab\ncd");
  // The joined text "ab\ncd" is in the first node, and the second holds a closing line feed that
  // does not count as part of the value.
  ASSERT_EQ(t->children.length(), 2);
  EXPECT_TRUE(t->children[0]->is_text());
  EXPECT_EQ(narrow(t->children[1]->text_chars()), "\n");
}

TEST(textarea, sizes_without_attributes_and_with_a_zero_size) {
  widget_page page("<textarea id=t></textarea><input id=e type=text size=0><input id=f type=text>");
  int32_t w = 0, h = 0;
  textarea_ctl* t = box_of(page.find("#t"));
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->intrinsic_width(page.view.ptr(), page.find("#t"), w));
  ASSERT_TRUE(t->intrinsic_height(page.view.ptr(), page.find("#t"), 0, h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 150);
  ASSERT_TRUE(box_of(page.find("#e"))->intrinsic_width(page.view.ptr(), page.find("#e"), w));
  // A size of zero does not make a zero-wide box; it gives the fixed width of 150.
  EXPECT_EQ(w, 150);
  ASSERT_TRUE(box_of(page.find("#f"))->intrinsic_width(page.view.ptr(), page.find("#f"), w));
  // Without glyph metrics (no text back-end) the zero is one em wide, so
  // an unstyled edit never lays out zero wide.
  EXPECT_GT(w, 0);
  // Checks that the width divides by 18 and not a pixel count, so the test holds whatever width
  // one zero gets.
  EXPECT_EQ(w % 18, 0);
}

// Laid out, an unstyled box takes its widget's size; an explicit auto
// does the same, and the page's own rules and style attributes still win.
TEST(textarea, boxes_are_laid_out_at_their_built_in_size_unless_the_page_sizes_them) {
  widget_page page(
      "<style>#sized { height: 60px } .narrow { width: 40px }</style>"
      "<textarea id=plain></textarea><textarea id=autos style='width:auto;height:auto'></textarea>"
      "<textarea id=sized></textarea><textarea id=inline style='width:120px'></textarea>"
      "<textarea id=cols cols=20 rows=2></textarea>"
      "<input id=edit><input id=pw type=password class=narrow><input id=zero size=0>"
      "<input id=masked type=masked mask='###'>");
  html::view* v = page.view.ptr();
  // These sizes depend on the font, so they are asked of the boxes themselves and then compared
  // with what layout gave. Sizes fixed by the markup or built in are written as numbers in the
  // table.
  int32_t edit_width = 0, edit_height = 0, cols_width = 0, rows_height = 0;
  ASSERT_TRUE(box_of(page.find("#edit"))->intrinsic_width(v, page.find("#edit"), edit_width));
  ASSERT_TRUE(box_of(page.find("#edit"))->intrinsic_height(v, page.find("#edit"), 0, edit_height));
  ASSERT_TRUE(box_of(page.find("#cols"))->intrinsic_width(v, page.find("#cols"), cols_width));
  ASSERT_TRUE(box_of(page.find("#cols"))->intrinsic_height(v, page.find("#cols"), 0, rows_height));
  // A page rule replaces just the dimension it names: #sized gets height 60 and keeps width 300,
  // and #pw gets width 40 from its class and keeps the height of an edit.
  const struct {
    const char* id;
    int32_t width, height;  // content box; -1: not checked
  } cases[] = {
      {"#plain", 300, 150},   {"#autos", 300, 150},          {"#sized", 300, 60},
      {"#inline", 120, 150},  {"#cols", cols_width, rows_height},
      {"#edit", edit_width, edit_height}, {"#pw", 40, edit_height}, {"#zero", 150, edit_height},
      {"#masked", 100, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    html::element* el = page.find(c.id);
    ASSERT_TRUE(el);
    EXPECT_EQ(el->layout_record()->content_width, c.width);
    if (c.height >= 0) {
      EXPECT_EQ(el->layout_record()->content_height, c.height);
    }
  }
}

// A text box keeps its value when its type changes: the old behavior's
// value is held while the behaviors change and given to the new one (not
// the "value" attribute's text).
TEST(textarea, a_type_change_keeps_the_value) {
  widget_page page("<input id=t type=text value=start>");
  html::element* t = page.find("#t");
  html::view* v = page.view.ptr();
  ASSERT_TRUE(box_of(t));
  // The new value differs from the attribute's "start", so a box that went back to the attribute
  // after the change would be caught.
  ASSERT_TRUE(t->set_value_via_view(v, tool::value::from_string(tool::ustring(u"typed")), false));
  ASSERT_EQ(page.value(t), "\"typed\"");
  // Goes to password and back, so the value has to survive the change in both directions. The
  // value helper returns strings in quotes, hence the quotes in the expected text.
  for (const char16_t* type : {u"password", u"text"}) {
    SCOPED_TRACE(narrow(tool::wchars::from_cstr(type)));
    ASSERT_TRUE(t->set_attribute(html::ATTR_TYPE, tool::wchars::from_cstr(type), v));
    page.update();
    EXPECT_EQ(page.value(t), "\"typed\"");
  }
}

TEST(textarea, typing_and_deleting_undo_in_one_step) {
  widget_page page("<textarea id=t>ab</textarea>");
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box);
  html::view* v = page.view.ptr();
  ASSERT_TRUE(box->select_chars(v, 2, 2));
  type(page, t, u"xyz");
  EXPECT_EQ(text_of(page, box), "abxyz");
  // The three typed characters were joined into one undo record, so a single undo goes from
  // "abxyz" to "ab" and leaves the history empty.
  EXPECT_TRUE(run(page, t, html::commands::edit_undo));
  EXPECT_EQ(text_of(page, box), "ab");
  EXPECT_FALSE(box->can_undo());
  // Three backspaces, one undo: the characters come back selected.
  ASSERT_TRUE(box->set_text(v, t, tool::wchars(u"hello", 5)));
  ASSERT_TRUE(box->select_chars(v, 5, 5));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(run(page, t, html::commands::edit_delete_prev));
  EXPECT_EQ(text_of(page, box), "he");
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(text_of(page, box), "hello");
  // The restored characters "llo" lie at 2 to 5, and the selection covers exactly them.
  EXPECT_EQ(span_of(box).start, 2);
  EXPECT_EQ(span_of(box).end, 5);
  // Two deletions at unrelated places: the later one comes back first.
  ASSERT_TRUE(box->select_chars(v, 1, 1));
  EXPECT_TRUE(run(page, t, html::commands::edit_delete_next));
  // The text is now "hllo", so offset 3 stands before the o. This deletion does not adjoin the one
  // at offset 1, which keeps them as two records.
  ASSERT_TRUE(box->select_chars(v, 3, 3));
  EXPECT_TRUE(run(page, t, html::commands::edit_delete_next));
  EXPECT_EQ(text_of(page, box), "hll");
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(text_of(page, box), "hllo");
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(text_of(page, box), "hello");
}

TEST(textarea, typing_over_a_selection_undoes_to_the_selection) {
  widget_page page("<textarea id=t>abcd</textarea>");
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  html::view* v = page.view.ptr();
  ASSERT_TRUE(box->select_chars(v, 1, 3));
  type(page, t, u"X");
  // The X took the place of "bc". Removing the selection and inserting the character form one
  // step, so the single undo below restores both the text and the selection and leaves nothing
  // more to undo.
  EXPECT_EQ(text_of(page, box), "aXd");
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(text_of(page, box), "abcd");
  EXPECT_EQ(span_of(box).start, 1);
  EXPECT_EQ(span_of(box).end, 3);
  EXPECT_FALSE(box->can_undo());
}

TEST(textarea, filters_read_inversion_literal_tilde_ranges_and_escapes) {
  // A leading ^ inverts the set, x~y is a range, and a tilde with nothing before it stands for
  // itself, also right after the ^. The filter \~z runs from the backslash, 0x5C, to z, 0x7A: a at
  // 0x61 is inside and the tilde at 0x7E is outside. A range whose ends are reversed accepts
  // nothing.
  const struct {
    const char16_t* filter;
    const char16_t* accepted;
    const char16_t* refused;
  } cases[] = {
      {u"^0~9", u"a~Z", u"059"},
      {u"a~z", u"amz", u"AZ0~"},
      {u"~ab", u"~ab", u"c"},
      {u"^~", u"a0", u"~"},
      {u"\\~z", u"\\az", u"~"},  // a backslash range, not an escaped tilde
      {u"\\", u"\\", u"a"},       // a trailing backslash is itself
      {u"z~a", u"", u"azm"},      // an empty range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(tool::wchars(c.filter, int32_t(std::char_traits<char16_t>::length(c.filter)))));
    html::behavior::char_filter f(tool::wchars(c.filter, int32_t(std::char_traits<char16_t>::length(c.filter))));
    for (const char16_t* a = c.accepted; *a; ++a) EXPECT_TRUE(f.contains(*a)) << char(*a);
    for (const char16_t* r = c.refused; *r; ++r) EXPECT_FALSE(f.contains(*r)) << char(*r);
  }
}

TEST(textarea, paste_keeps_to_the_length_limit_and_line_breaks_of_multi_line_boxes) {
  widget_page page("<textarea id=t></textarea><input id=e type=text>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  // Fills the box to six short of 4096, the limit that applies here without a maxlength, so that
  // the ten pasted characters can go in partly.
  ASSERT_TRUE(box->set_text(v, t, tool::ustring(std::u16string(4090, u'a').c_str()).chars()));
  ASSERT_TRUE(box->select_chars(v, 4090, 4090));
  // The beep counter is shared by the whole process, so the test compares differences and not
  // absolute counts.
  const int32_t beeps = html::behavior::beep_count();
  ASSERT_TRUE(html::clipboard::put_text(tool::wchars(u"0123456789", 10)));
  EXPECT_TRUE(run(page, t, html::commands::edit_paste));
  // Six of the ten characters fit, 4090 + 6 = 4096, and cutting the rest costs one beep.
  EXPECT_EQ(box->text_buffer(v).length(), 4096);
  EXPECT_EQ(html::behavior::beep_count(), beeps + 1);
  EXPECT_TRUE(box->paste(v));  // full: nothing goes in, yet the paste succeeds
  EXPECT_EQ(box->text_buffer(v).length(), 4096);
  EXPECT_EQ(html::behavior::beep_count(), beeps + 2);
  // CR LF: kept by the textarea, removed by the edit; TAB kept when pasted.
  ASSERT_TRUE(box->set_text(v, t, tool::wchars(u"", 0)));
  ASSERT_TRUE(box->select_chars(v, 0, 0));
  ASSERT_TRUE(box->insert_string(v, tool::wchars(u"a\r\nb\tc", 6)));
  EXPECT_EQ(text_of(page, box), "a\r\nb\tc");
  html::element* e = page.find("#e");
  textarea_ctl* edit = box_of(e);
  ASSERT_TRUE(edit->select_chars(v, 0, 0));
  ASSERT_TRUE(edit->insert_string(v, tool::wchars(u"a\r\nb\tc", 6)));
  // The one-line edit drops the CR and the LF and joins the two lines, so six characters become
  // four; the tab stays.
  EXPECT_EQ(text_of(page, edit), "ab\tc");
  // Typed TAB is refused.
  type(page, e, u"\t");
  EXPECT_EQ(text_of(page, edit), "ab\tc");
}

TEST(textarea, set_text_clears_history_silently_and_zero_maxlength_is_no_limit) {
  widget_page page("<textarea id=t maxlength=0></textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box->select_chars(v, 0, 0));
  type(page, t, u"ab");
  EXPECT_TRUE(box->can_undo());
  // Empties the log of what the typing caused, so that the check below sees the effect of set_text
  // alone.
  page.view->take();
  const std::u16string long_text(5000, u'q');
  ASSERT_TRUE(box->set_text(v, t, tool::wchars(long_text.data(), int32_t(long_text.size()))));
  page.update();
  // Setting the text from code posts no change event, in contrast to an edit by the user.
  EXPECT_EQ(page.view->take("post 4"), "");
  EXPECT_FALSE(box->can_undo());
  // 5000 is past the 4096 at which the paste test stops in a box without the attribute.
  EXPECT_EQ(box->text_buffer(v).length(), 5000);
  // Select all takes the whole text, past 32000 characters too.
  const std::u16string longer(40000, u'r');
  ASSERT_TRUE(box->set_text(v, t, tool::wchars(longer.data(), int32_t(longer.size()))));
  EXPECT_TRUE(run(page, t, html::commands::edit_selectall));
  EXPECT_EQ(span_of(box).end, 40000);
}

TEST(textarea, password_masks_per_code_point_and_keeps_the_text) {
  widget_page page("<input id=p type=password password-char='*' value='a\xF0\x9F\x98\x80" "b'>");
  html::view* v = page.view.ptr();
  html::element* p = page.find("#p");
  textarea_ctl* box = box_of(p);
  ASSERT_TRUE(box);
  // The value is four UTF-16 units but three code points, since the emoji takes two units, and the
  // mask has one character per code point.
  EXPECT_EQ(narrow(box->text_chars()), "***");
  EXPECT_EQ(page.value(p), "\"a\xF0\x9F\x98\x80" "b\"");
  // Offsets in a password box count mask characters: 1 to 3 covers the emoji and the b, not the
  // two halves of the emoji. Typing c therefore replaces both and leaves "ac".
  ASSERT_TRUE(box->select_chars(v, 1, 3));
  EXPECT_EQ(narrow(box->selected_text()), "**");
  // With a selection in place, copy still answers false for a password box.
  EXPECT_FALSE(box->copy(v));
  type(page, p, u"c");
  EXPECT_EQ(page.value(p), "\"ac\"");
  EXPECT_EQ(narrow(box->text_chars()), "**");
}

TEST(textarea, script_calls_select_and_answer_availability) {
  widget_page page("<textarea id=t>abcdefg</textarea>");
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  html::view* v = page.view.ptr();
  // Sends a named call straight to the behavior and expects it to be handled. The result comes
  // back for the caller to compare; a method that sets none leaves the default value.
  auto call = [&](const char* name, std::vector<tool::value> args = {}) {
    html::method_params params;
    params.id = html::method_params::script_call;
    params.name = tool::string(name);
    for (auto& a : args) params.arguments.push(a);
    EXPECT_TRUE(box->on_script_call(v, t, params)) << name;
    return params.result;
  };
  // The first argument is the anchor and the second the caret, so the selection runs backwards and
  // is kept so. selectionStart and selectionEnd still answer in text order, 2 and 5.
  call("setSelection", {tool::value::from_int(5), tool::value::from_int(2)});
  EXPECT_EQ(box->anchor_offset(), 5);
  EXPECT_EQ(box->caret_offset(), 2);
  EXPECT_EQ(call("selectionStart").get_int(), 2);
  EXPECT_EQ(call("selectionEnd").get_int(), 5);
  EXPECT_EQ(narrow(call("selectionText").get_string().chars()), "cde");
  // redo answers 1 although there is nothing to redo, and changes no text; canRedo is the call
  // that tells whether there is.
  EXPECT_EQ(call("redo", {tool::value::from_bool(true)}).to_int(), 1);
  EXPECT_EQ(call("canRedo").to_int(), 0);
  EXPECT_EQ(text_of(page, box), "abcdefg");
  // The text goes to the end, although the selection covers 2 to 5.
  call("appendText", {tool::value::from_string(tool::ustring(u"!"))});
  EXPECT_EQ(text_of(page, box), "abcdefg!");
  // The script class's members: selectRange, removeText, selectAll.
  EXPECT_TRUE(call("selectRange", {tool::value::from_int(4), tool::value::from_int(1)}).to_int() != 0);
  EXPECT_EQ(box->anchor_offset(), 4);
  EXPECT_EQ(box->caret_offset(), 1);
  EXPECT_TRUE(call("removeText").to_int() != 0);
  // The selection from 1 to 4 held "bcd", so "abcdefg!" becomes "aefg!".
  EXPECT_EQ(text_of(page, box), "aefg!");
  EXPECT_FALSE(call("removeText").to_int() != 0);  // nothing selected
  EXPECT_TRUE(call("selectAll").to_int() != 0);
  EXPECT_EQ(narrow(call("selectionText").get_string().chars()), "aefg!");
  // A bound that is no integer clears the selection.
  call("selectRange", {tool::value::from_string(tool::ustring(u"x")), tool::value::from_int(2)});
  EXPECT_FALSE(box->caret.valid());
  html::method_params unknown;
  unknown.name = tool::string("nothing");
  EXPECT_FALSE(box->on_script_call(v, t, unknown));
}

TEST(textarea, commands_answer_queries_and_read_only_boxes_refuse) {
  widget_page page("<textarea id=t>ab</textarea><textarea id=r readonly>cd</textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  const auto redo = html::query_command(v, t, t, html::commands::edit_redo().chars(), tool::value());
  EXPECT_TRUE(redo.handled);
  // An empty history does not make the query unhandled: redo is still answered, with state 2.
  EXPECT_EQ(redo.state.get_int(), 2);
  // Answered 2, the execute pass still runs: redo reports done.
  EXPECT_TRUE(run(page, t, html::commands::edit_redo));
  // The box leaves a query for this command unanswered, so an unhandled result is normal and not
  // an error.
  EXPECT_FALSE(html::query_command(v, t, t, html::commands::navigate_end().chars(), tool::value()).handled);
  html::element* r = page.find("#r");
  textarea_ctl* ro = box_of(r);
  ASSERT_TRUE(ro);
  // A read-only box still accepts a caret and a selection; typing and deleting are what it
  // refuses.
  ASSERT_TRUE(ro->select_chars(v, 2, 2));
  type(page, r, u"x");
  EXPECT_EQ(text_of(page, ro), "cd");
  EXPECT_FALSE(run(page, r, html::commands::edit_delete_prev));
  EXPECT_EQ(text_of(page, ro), "cd");
}

TEST(textarea, keys_move_the_caret_and_edit_leaves_up_and_down_alone) {
  widget_page page("<textarea id=t>abc def</textarea><input id=e type=text value='abc def'>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box->select_chars(v, 0, 0));
  EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_RIGHT, html::MOD_CTRL));
  // Ctrl+Right jumps over "abc" and the blank to the start of the next word, offset 4.
  EXPECT_EQ(box->caret_offset(), 4);
  // Shift leaves the anchor at 4 and moves the caret to 5.
  EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_RIGHT, html::MOD_SHIFT));
  EXPECT_EQ(span_of(box).start, 4);
  EXPECT_EQ(span_of(box).end, 5);
  // Right without Shift collapses at the later end without moving on.
  EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_RIGHT));
  EXPECT_EQ(box->caret_offset(), 5);
  EXPECT_EQ(box->anchor_offset(), 5);
  EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_HOME, html::MOD_CTRL | html::MOD_SHIFT));
  // The anchor stays at 5 while Ctrl+Home takes the caret to the start of the text, so the span
  // now begins at 0.
  EXPECT_EQ(span_of(box).start, 0);
  // With Alt held, the key is not the box's, and it reports the key as unhandled.
  EXPECT_FALSE(page.key(t, 0, html::behavior::KEY_RIGHT, html::MOD_ALT));
  html::element* e = page.find("#e");
  textarea_ctl* edit = box_of(e);
  ASSERT_TRUE(edit->select_chars(v, 1, 1));
  // The event is made by hand and given to the box directly, so the answer is the box's own and
  // not that of another handler on the page. A one-line edit has no line above and leaves Up to
  // others.
  EXPECT_FALSE(edit->on_key(v, e, *tool::handle<html::event_key>(new html::event_key(e, 0, html::behavior::KEY_UP, 0))));
  // With this flag set the edit claims Up itself. The cast holds because #e carries the edit
  // behavior, not the textarea one.
  static_cast<html::behavior::edit_ctl*>(edit)->standalone = true;
  EXPECT_TRUE(edit->on_key(v, e, *tool::handle<html::event_key>(new html::event_key(e, 0, html::behavior::KEY_UP, 0))));
}

}  // namespace

namespace {

// Ignores its argument and knows three words: "helo" is misspelled with two of them close to it,
// and "world" is correct.
tool::handle<tool::spell_checker> word_list(const tool::ustring&) {
  const tool::wchars words[] = {tool::wchars(u"hello", 5), tool::wchars(u"help", 4), tool::wchars(u"world", 5)};
  return tool::handle<tool::spell_checker>(new tool::word_list_spell_checker(tool::slice<tool::wchars>(words, 3)));
}

// The suggestion menu: one "replacement" item per suggestion, then one
// separator; clicking an item replaces the word.
TEST(textarea, the_context_menu_offers_suggestions_for_a_misspelled_word) {
  // The provider is global, so it is set before the page creates its box and withdrawn after the
  // inner block has destroyed the page. Leaving it set would carry this word list into later
  // tests.
  html::behavior::set_spell_checker_provider(&word_list);
  {
    widget_page page("<textarea id=t spellcheck>helo world</textarea><menu id=m><li>Copy</li></menu>");
    html::view* v = page.view.ptr();
    html::element* t = page.find("#t");
    html::element* menu = page.find("#m");
    textarea_ctl* box = box_of(t);
    ASSERT_TRUE(box);
    (void)box->run_spellcheck(v);
    ASSERT_TRUE(box->spell_checker);
    // The caret stands inside "helo"; that is how the box knows which word the menu is about.
    ASSERT_TRUE(box->select_chars(v, 2, 2));
    // Goes to the text box and names the menu, which lets the box put its suggestions into that
    // menu.
    html::event_behavior setup(t, menu, 15, 0);
    (void)v->send_event(setup);
    // Two suggestions and a separator come before the page's own Copy item.
    ASSERT_EQ(menu->children.length(), 4);
    EXPECT_EQ(narrow(menu->children[0]->text_content().chars()), "hello");
    EXPECT_EQ(narrow(menu->children[1]->text_content().chars()), "help");
    EXPECT_EQ(static_cast<html::element*>(menu->children[2].ptr())->tag_id(), html::behavior::tag("hr"));
    // Building the menu selected the whole misspelled word, 0 to 4, so choosing a suggestion has a
    // range to replace.
    EXPECT_EQ(span_of(box).start, 0);
    EXPECT_EQ(span_of(box).end, 4);
    // The click names the second suggestion, "help", and is sent to the text box, since the box
    // does the replacing.
    html::event_behavior click(t, static_cast<html::element*>(menu->children[1].ptr()), 11, 0);
    EXPECT_TRUE(v->send_event(click));
    EXPECT_EQ(text_of(page, box), "help world");
  }
  html::behavior::set_spell_checker_provider(nullptr);
}

}  // namespace

namespace {

// Tab into an "edit" selects its text; a press only places the caret.
TEST(textarea, focus_by_tab_selects_all_and_by_press_only_places_the_caret) {
  widget_page page("<input id=a type=text value='hello'><input id=b type=text value='world'>");
  html::view* v = page.view.ptr();
  html::element* a = page.find("#a");
  html::element* b = page.find("#b");
  // The second argument gives the cause of the focus change: 2 for Tab here, 1 for a press below.
  ASSERT_TRUE(v->set_focus(a, 2, false));
  page.update();
  EXPECT_EQ(span_of(box_of(a)).start, 0);
  EXPECT_EQ(span_of(box_of(a)).end, 5);
  ASSERT_TRUE(v->set_focus(b, 1, false));
  page.update();
  // Same kind of box, other cause: after a press the text must not be selected.
  EXPECT_TRUE(box_of(b)->is_collapsed());
  // Leaving an edit clears its selection.
  EXPECT_FALSE(box_of(a)->caret.valid());
}

TEST(textarea, focus_asks_for_the_input_method_unless_read_only_or_noime) {
  widget_page page(
      "<input id=a type=text><input id=b type=text noime><input id=c type=text readonly>"
      "<textarea id=d>x</textarea>");
  html::view* v = page.view.ptr();
  // The focus goes straight from one box to the next, so the flag has to go off at #b and on again
  // at #d. A value left over from the box before would fail.
  const std::pair<const char*, bool> cases[] = {{"#a", true}, {"#b", false}, {"#c", false}, {"#d", true}};
  for (const auto& [id, wanted] : cases) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(v->set_focus(page.find(id), 1, false));
    page.update();
    EXPECT_EQ(v->ime_enabled, wanted);
  }
}

TEST(textarea, text_services_reach_the_box_through_the_widget_base) {
  widget_page page("<input id=a type=text value='abcdefgh'>");
  html::view* v = page.view.ptr();
  html::element* a = page.find("#a");
  textarea_ctl* box = box_of(a);
  // Text services see only the widget base.
  html::ctl* services = box;
  ASSERT_TRUE(services->ime_select(v, a, 5, 3));  // "de", either order
  // The ends 5 and 3 were given in reverse and still select the characters from 3 to 5.
  EXPECT_EQ(narrow(services->selected_text().chars()), "de");
  // The text around the selection, at most `count` characters of it.
  EXPECT_EQ(narrow(services->text_before_caret(2).chars()), "bc");
  // Three characters stand before the selection, so a count of 40 gives those three.
  EXPECT_EQ(narrow(services->text_before_caret(40).chars()), "abc");
  EXPECT_EQ(narrow(services->text_after_caret(1).chars()), "f");
  EXPECT_EQ(narrow(services->text_after_caret(40).chars()), "fgh");
  EXPECT_EQ(narrow(services->text_before_caret(0).chars()), "");
  // A negative count gives nothing; it does not read in the other direction.
  EXPECT_EQ(narrow(services->text_after_caret(-3).chars()), "");

  // Removes "bc" before the selection and "f" after it, and keeps the selected "de". That text
  // moves from offset 3 to offset 1, hence the span of 1 to 3 below.
  EXPECT_TRUE(services->ime_delete_around(v, a, 2, 1));
  EXPECT_EQ(text_of(page, box), "adegh");
  EXPECT_EQ(span_of(box).start, 1);
  EXPECT_EQ(span_of(box).end, 3);
  // One undo step per deleted side; both restore the text.
  EXPECT_TRUE(box->undo(v));
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(text_of(page, box), "abcdefgh");
  // Counts past the text end at the text's edges.
  ASSERT_TRUE(services->ime_select(v, a, 7, 7));
  // The caret is at 7, so g goes before it and h after it. The huge count has to be cut to the
  // text's end without adding it to the offset, as 7 + INT32_MAX does not fit in 32 bits.
  EXPECT_TRUE(services->ime_delete_around(v, a, 1, INT32_MAX));
  EXPECT_EQ(text_of(page, box), "abcdef");
  // The two adjoining deletions merge into one record.
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(text_of(page, box), "abcdefgh");
  // The composition range is ordered and clamped; ending it keeps the text.
  EXPECT_TRUE(services->ime_mark_composition(v, a, 40, 6));
  // 40 is cut to the text length of 8 and the pair is then put in order, which gives 6 to 8.
  EXPECT_EQ(box->offset_of(box->composition_start), 6);
  EXPECT_EQ(box->offset_of(box->composition_end), 8);
  EXPECT_TRUE(services->ime_end_composition(v, a));
  // Ending clears the marks and leaves the characters, whereas remove_composition further down
  // takes the marked characters out as well.
  EXPECT_FALSE(box->composition_start.valid());
  EXPECT_FALSE(services->ime_end_composition(v, a));  // nothing left to end
  EXPECT_EQ(text_of(page, box), "abcdefgh");
  // Removing a marked composition deletes its text.
  EXPECT_TRUE(services->ime_mark_composition(v, a, 0, 2));
  EXPECT_TRUE(box->remove_composition(v));
  EXPECT_EQ(text_of(page, box), "cdefgh");
}

TEST(textarea, text_services_leave_other_widgets_and_read_only_boxes_alone) {
  widget_page page("<input id=r type=text value='abc' readonly><div id=d>x</div>");
  html::view* v = page.view.ptr();
  html::element* r = page.find("#r");
  html::ctl* services = box_of(r);
  ASSERT_TRUE(services->ime_select(v, r, 0, 3));
  // Selecting worked on the read-only box; deleting through the input method is refused just as
  // typed deletion is.
  EXPECT_FALSE(services->ime_delete_around(v, r, 1, 1));
  EXPECT_EQ(text_of(page, box_of(r)), "abc");
  // The widget base answers nothing.
  struct plain : html::ctl {};
  tool::handle<html::ctl> base(new plain);
  html::element* d = page.find("#d");
  EXPECT_FALSE(base->ime_delete_around(v, d, 1, 1));
  EXPECT_FALSE(base->ime_mark_composition(v, d, 0, 1));
  EXPECT_FALSE(base->ime_select(v, d, 0, 1));
  EXPECT_FALSE(base->ime_end_composition(v, d));
  EXPECT_TRUE(base->text_before_caret(5).is_empty());
}

TEST(textarea, edits_in_place_keep_the_text_whole) {
  widget_page page("<textarea id=t>abcdef</textarea><input id=p type=password value='secret'>");
  html::view* v = page.view.ptr();
  textarea_ctl* box = box_of(page.find("#t"));
  // Characters taken from the text itself, inserted into it.
  ASSERT_TRUE(box->select_chars(v, 2, 2));
  // The inserted characters are a view into the very text being edited, so the box must not lose
  // them while it makes room. "abcd" goes in at 2, between "ab" and "cdef".
  EXPECT_TRUE(box->insert_string(v, box->text_chars().substr(0, 4)));
  EXPECT_EQ(text_of(page, box), "ababcdcdef");
  // A long insertion in the middle, its deletion and the undo of both.
  const std::u16string block(3000, u'x');
  ASSERT_TRUE(box->select_chars(v, 5, 5));
  // 3000 characters go in after "ababc", which makes 3010 with the ten already there.
  EXPECT_TRUE(box->insert_string(v, tool::wchars(block.data(), int32_t(block.size()))));
  EXPECT_EQ(box->text_chars().size(), 3010);
  // The block lies at 5 to 3005. Deleting 3 to 3008 also takes two characters before it and three
  // after it, so "aba" and "ef" remain.
  ASSERT_TRUE(box->select_chars(v, 3, 3008));
  EXPECT_TRUE(box->delete_selection_or_char(v, 0));
  EXPECT_EQ(text_of(page, box), "abaef");
  // Three undos for three steps: the deletion, the long block, and the text inserted into itself.
  EXPECT_TRUE(box->undo(v));
  EXPECT_TRUE(box->undo(v));
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(text_of(page, box), "abcdef");
  // A password edits its hidden text and shows a mask of the new length.
  textarea_ctl* secret = box_of(page.find("#p"));
  ASSERT_TRUE(secret->select_chars(v, 1, 3));
  EXPECT_TRUE(secret->insert_string(v, tool::wchars(u"EC", 2)));
  // The range 1 to 3 held "ec" in the real text, and the new letters replace it there, not in the
  // mask.
  EXPECT_EQ(text_of(page, secret), "sECret");
  EXPECT_EQ(secret->text_chars().size(), 6);
}

TEST(textarea, the_icon_empties_an_edit) {
  widget_page page("<input id=e type=text value='query'>");
  html::view* v = page.view.ptr();
  html::element* e = page.find("#e");
  tool::handle<html::event_mouse> press(new html::event_mouse(e, html::MOUSE_DOWN));
  press->buttons_word = 1;
  // Naming an icon on the press is what makes it a press on the clear icon; the press needs no
  // position for that.
  press->icon = e;
  EXPECT_TRUE(box_of(e)->on_mouse(v, e, *press));
  EXPECT_EQ(text_of(page, box_of(e)), "");
}

TEST(textarea, drops_insert_text_except_inside_the_own_selection) {
  widget_page page("<textarea id=t>abcdef</textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  tool::handle<html::clipboard::data> payload(new html::clipboard::data());
  html::clipboard::item item;
  item.kind = html::clipboard::ITEM_TEXT;
  item.text = tool::ustring(u"XY");
  payload->items.push(item);
  ASSERT_TRUE(box->select_chars(v, 0, 6));
  // The point is worked out from the layout before the drop. It lies at offset 2, which is inside
  // the selection of the whole text.
  const gool::point inside = box->position_at(2).caret_rect(v).point_at(5);
  // The last argument is the element the drag came from. Here it is the box itself, so a drop on
  // its own selection is accepted and changes nothing.
  tool::handle<html::event_exchange> own(new html::event_exchange(t, 3, 1, payload.ptr(), inside, t));
  EXPECT_TRUE(box->on_exchange(v, t, *own));
  EXPECT_EQ(text_of(page, box), "abcdef");
  // Collapses the selection so that the same point is now outside it; the next drop has no source
  // element and inserts "XY" at offset 2.
  ASSERT_TRUE(box->select_chars(v, 0, 0));
  tool::handle<html::event_exchange> other(new html::event_exchange(t, 3, 1, payload.ptr(), inside, nullptr));
  EXPECT_TRUE(box->on_exchange(v, t, *other));
  EXPECT_EQ(text_of(page, box), "abXYcdef");
  // The marker that shows where a drop would land must be gone once the drop is done.
  EXPECT_FALSE(box->drop_caret.valid());
}

// A view whose platform drag drops the dragged data back into the source
// element at a point, as a move.
class dropping_view final : public widget_test::logging_view {
 public:
  static tool::handle<dropping_view> create() { return tool::handle<dropping_view>(new dropping_view()); }
  gool::point drop_at;
  // The drop takes place inside this call, so the box has already changed its own text when its
  // drag code gets control back. It then finds a completed move and has to recognise that it was
  // the target itself; otherwise it would remove the dragged text a second time.
  bool start_drag(html::clipboard::data* data, int32_t, html::element* el, gool::image*, gool::point) override {
    ++drag_calls;
    tool::handle<html::event_exchange> drop(new html::event_exchange(el, 3, 2, data, drop_at, el));
    completed_drag_effect = 2;
    return box_of(el)->on_exchange(this, el, *drop);
  }

 private:
  // The constructor and destructor are private, so a view of this type is made through create and
  // lives as long as a handle refers to it.
  dropping_view() = default;
  ~dropping_view() override = default;
};

// Starts in the state that follows a press inside the selection, so the caller must have set a
// selection first. The drag runs to its end within the mouse call, and callers can check the text
// right after it.
void drag_request(html::view* v, html::element* el) {
  textarea_ctl* box = box_of(el);
  box->mouse_state = 1;  // pressed inside the selection
  tool::handle<html::event_mouse> drag(new html::event_mouse(el, html::MOUSE_DRAG_REQUEST));
  drag->buttons_word = 1;
  EXPECT_TRUE(box->on_mouse(v, el, *drag));
}

// The dragged selection leaves its box only when the drag ends as a move
// elsewhere; a copy, a cancelled drag, or a move the box dropped into itself
// keep the text where the drop left it.
TEST(textarea, a_selection_dragged_out_as_a_move_leaves_the_source) {
  const struct {
    int32_t effect;
    const char* text;
  } cases[] = {{2, "aef"}, {1, "abcdef"}, {0, "abcdef"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.effect);
    widget_page page("<textarea id=t>abcdef</textarea>");
    html::view* v = page.view.ptr();
    html::element* t = page.find("#t");
    textarea_ctl* box = box_of(t);
    // Sets the effect the view reports for the drag: 2 is a move, 1 a copy and 0 a cancelled drag.
    // Just the move takes "bcd" out of the source.
    page.view->drag_effect = c.effect;
    ASSERT_TRUE(box->select_chars(v, 1, 4));
    drag_request(v, t);
    EXPECT_EQ(page.view->drag_calls, 1);
    EXPECT_EQ(text_of(page, box), c.text);
  }
  // The drag image is the selection alone: a bitmap of its box with the
  // selected band of the text drawn, the press measured from its corner.
  {
    // Locals are destroyed in reverse order: first the page, then the scope that installs this
    // application, and last the application. The page thus has the application for its whole life.
    tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
    gool_test::process_application_scope use_app(app.ptr());
    widget_page page("<textarea id=t style='width:200px'>abcdef</textarea>");
    html::view* v = page.view.ptr();
    html::element* t = page.find("#t");
    textarea_ctl* box = box_of(t);
    ASSERT_TRUE(box->select_chars(v, 1, 4));
    const gool::rect from = box->position_at(1).caret_rect(v), to = box->position_at(4).caret_rect(v);
    // The press is put 3 to the right and 2 below the corner of the selection, which is the offset
    // expected for the image.
    page.view->last_press_pos = gool::point(from.left + 3, from.top + 2);
    // Forgets the runs shaped while the page was laid out, so that the count below covers the
    // drawing of the image.
    page.view->shaped_runs.clear();
    drag_request(v, t);
    ASSERT_TRUE(page.view->drag_image);
    // The caret boxes at both ends of the selection give the expected bitmap: from the left edge
    // of one to the right edge of the other, and one line high.
    EXPECT_EQ(page.view->drag_image->dimension(),
              gool::size(std::max(from.right, to.right) - std::min(from.left, to.left), from.height()));
    EXPECT_EQ(page.view->drag_offset, gool::point(3, 2));
    EXPECT_EQ(page.view->shaped_runs.size(), 1u) << "only the selected band";
    EXPECT_EQ(page.view->switch_word, html::tri_unset);
  }
  tool::handle<dropping_view> own = dropping_view::create();
  widget_page page("<textarea id=t>abcdef</textarea>", 800, 600, own);
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box->select_chars(v, 0, 2));
  // Offset 5 is between e and f. The text moves as "abcdef", then "abcdeabf" with the copy
  // inserted, then "cdeabf" with the original removed. The point is computed before the drag,
  // while the text is still unchanged.
  own->drop_at = box->position_at(5).caret_rect(v).point_at(5);
  drag_request(v, t);
  EXPECT_EQ(own->drag_calls, 1);
  EXPECT_EQ(text_of(page, box), "cdeabf");
}

}  // namespace

namespace {

// Home and End in a scrolled box reach the edges of the caret's own line.
TEST(textarea, line_edges_in_a_scrolled_box) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
  widget_page page("<textarea id=t rows=3 style='font: 10px monospace'>" + text + "the last line</textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box);
  // "the last line" has 13 characters, so this is the end of the text. It is the 21st line of a
  // box that shows three, which forces the box to scroll.
  const int32_t end = int32_t(text.size()) + 13;
  ASSERT_TRUE(box->select_chars(v, end, end));
  EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_HOME));
  EXPECT_EQ(box->caret_offset(), int32_t(text.size()));
  // After Home the anchor is at the line's start, so Shift+End selects that line in full and
  // nothing of the lines above.
  EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_END, html::MOD_SHIFT));
  EXPECT_EQ(span_of(box).start, int32_t(text.size()));
  EXPECT_EQ(span_of(box).end, end);
}

// A text longer than 65,536 characters: End, Shift+End and Down work on the
// caret's own line wherever it stands (a line past that many characters
// once answered for a line 65,536 characters earlier).
TEST(textarea, line_keys_in_a_text_past_65536_characters) {
  std::string text;
  // Holds the offset at which each line starts, so the expected caret positions come from the text
  // and not from the layout under test.
  std::vector<int32_t> starts;
  for (int i = 0; i < 3000; ++i) {
    starts.push_back(int32_t(text.size()));
    text += "line number " + std::to_string(i) + " of the text\n";
  }
  ASSERT_GT(text.size(), 70000u);
  // The maxlength is raised well above the text's length, so that no limit interferes with a text
  // this long.
  widget_page page("<textarea id=t maxlength=1000000 style='width: 400px; height: 200px'>" + text + "</textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box);
  v->set_focus(t, 0, false);
  for (const int line : {10, 2000, 2999}) {
    SCOPED_TRACE(line);
    const int32_t start = starts[size_t(line)];
    // The end stands before the line feed. The last line has no follower in the list, so the
    // length of the text takes the place of the next start.
    const int32_t end = (line + 1 < int(starts.size()) ? starts[size_t(line) + 1] : int32_t(text.size())) - 1;
    ASSERT_TRUE(box->select_chars(v, start, start));
    EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_END));
    EXPECT_EQ(box->caret_offset(), end);
    EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_HOME));
    EXPECT_EQ(box->caret_offset(), start);
    EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_END, html::MOD_SHIFT));
    EXPECT_EQ(span_of(box).start, start);
    EXPECT_EQ(span_of(box).end, end);
    ASSERT_TRUE(box->select_chars(v, start, start));
    EXPECT_TRUE(page.key(t, 0, html::behavior::KEY_DOWN));
    EXPECT_EQ(box->caret_offset(), end + 1);
  }
}

// Up and Down in a scrolled box step to the neighbouring line, both ways.
TEST(textarea, line_steps_in_a_scrolled_box) {
  std::string text;
  for (int i = 10; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  widget_page page("<textarea id=t rows=3 style='font: 10px monospace'>" + text + "the last line</textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  textarea_ctl* box = box_of(t);
  ASSERT_TRUE(box);
  // Column 2 of the last line, a column that the lines above have as well, so Up can keep it.
  const int32_t end = int32_t(text.size()) + 2;
  ASSERT_TRUE(box->select_chars(v, end, end));
  // A press lands where it shows.
  const gool::rect shown = box->position_at(int32_t(text.size()) - 16 + 4).caret_rect(v);
  tool::handle<html::event_mouse> press(new html::event_mouse(t, html::MOUSE_DOWN));
  press->buttons_word = 1;
  // Aims at the middle of the caret's height, well inside the line, because a point on the border
  // could count for the neighbouring line.
  press->view_pos = gool::point(shown.left, (shown.top + shown.bottom) / 2);
  EXPECT_TRUE(box->on_mouse(v, t, *press));
  EXPECT_EQ(box->caret_offset(), int32_t(text.size()) - 16 + 4) << "column 4 of line 28";
  ASSERT_TRUE(box->select_chars(v, end, end));
  ASSERT_TRUE(page.key(t, 0, html::behavior::KEY_UP));
  EXPECT_EQ(box->caret_offset(), int32_t(text.size()) - 8 + 2) << "column 2 of line 29";
  ASSERT_TRUE(page.key(t, 0, html::behavior::KEY_UP));
  EXPECT_EQ(box->caret_offset(), int32_t(text.size()) - 16 + 2) << "column 2 of line 28";
  ASSERT_TRUE(page.key(t, 0, html::behavior::KEY_DOWN));
  EXPECT_EQ(box->caret_offset(), int32_t(text.size()) - 8 + 2) << "back on line 29";
  // From the top, scrolled to the start.
  ASSERT_TRUE(box->select_chars(v, 2, 2));
  ASSERT_TRUE(page.key(t, 0, html::behavior::KEY_DOWN));
  // From column 2 of the first line to column 2 of the second, whose start is at 8.
  EXPECT_EQ(box->caret_offset(), 8 + 2);
}

// Up and Down from a line's end keep the caret's x: the caret lands at the
// end of the next (previous) line, not a line further on.
TEST(textarea, up_and_down_from_a_line_end_keep_the_column) {
  std::string lines;
  // Builds "line00" to "line19". The padded digit gives the lines one length, so the end of one
  // line has a matching end in its neighbours, and the last line has no line feed after it.
  for (int i = 0; i < 20; ++i) lines += (i ? "\n" : "") + std::string("line") + (i < 10 ? "0" : "") + std::to_string(i);
  struct step_case {
    const char* name;
    int32_t key;
    const char* line;  // the line that holds the X typed after the step
  };
  const step_case cases[] = {
      {"end, down", html::behavior::KEY_DOWN, "line03X"},
      {"end, up", html::behavior::KEY_UP, "line01X"},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.name);
    widget_test::script_widget_page page("<html><body><textarea id=t style='height:400px; width:200px'>" + lines +
                                         "</textarea><script>const t = document.$('#t');"
                                         "function line(n) { return t.value.split(/\\r?\\n/)[n]; }</script></body></html>");
    html::element* t = page.find("#t");
    ASSERT_TRUE(t);
    // A click into "line02", two characters in.
    const gool::rect box = t->border_box(page.view(), html::element::space_view);
    gool::rect caret;
    // This first click serves to get a caret on the first line, from which the line height and the
    // top of the text are measured.
    page.click_at(gool::point(box.left + 8, box.top + 4));
    ASSERT_TRUE(t->behaviors_caret_box(page.view(), caret));
    const int32_t line_height = caret.height();
    // Two line heights down and half a line more is the middle of the third line, "line02".
    page.click_at(gool::point(box.left + 20, box.top + caret.top + 2 * line_height + line_height / 2));
    page.key(html::behavior::KEY_END);
    page.key(c.key);
    // The X marks where the caret landed: "line03X" shows the end of the right line, while a caret
    // one line too far would leave that line as it was.
    page.type(u"X");
    EXPECT_EQ(page.eval(std::string("line(") + (c.key == html::behavior::KEY_DOWN ? "3" : "1") + ")"), c.line);
    // The line the caret left must be unchanged, which shows that the step was taken before the X
    // went in.
    EXPECT_EQ(page.eval("line(2)"), "line02");
  }
}

}  // namespace
