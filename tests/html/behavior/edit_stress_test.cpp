// A seeded random driver over every editor: keys, characters (controls and
// lone surrogates among them), compositions, clicks, drags, clipboard text
// and commands. Nothing may crash, and each box keeps its content's shape.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "html/behavior/edit/htmlarea.h"
#include "html/behavior/edit/masked_edit.h"
#include "html/behavior/edit/textarea.h"
#include "html/dom/clipboard.h"
#include "html/dom/command_routes.h"
#include "html/dom/edit_commands.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using widget_test::widget_page;

// The first test throws 1500 random steps at five kinds of editor sharing one page, then checks
// the structure of two of them. The other two tests follow exact text through a small textarea: a
// huge paste with its undo, and a composition from start to commit. The clipboard is shared by all
// the editors, so text put there in one step may be pasted into a different box many steps later.
const char* stress_page =
    "<textarea id=t maxlength=2000000>first line\nsecond</textarea>"
    "<input id=e type=text value='edit me' filter='^0~9'>"
    "<input id=p type=password value='secret'>"
    "<input id=m type=masked mask='##/##/####'>"
    "<p id=s selectable>Some <b>bold</b> and plain text</p>";

// Builds exactly length UTF-16 units, one draw each. Of six outcomes one is a control, one a
// surrogate, one a digit and three are letters. Surrogates are drawn independently, so two
// neighbours may happen to form a valid pair. A length of 0 gives an empty string.
tool::ustring random_text(std::mt19937& rng, int32_t length) {
  tool::ustring out;
  for (int32_t i = 0; i < length; ++i) {
    switch (rng() % 6) {
      case 0: out.append(char16_t(rng() % 32)); break;               // controls
      case 1: out.append(char16_t(0xD800 + rng() % 0x800)); break;   // lone surrogates
      case 2: out.append(char16_t(u'0' + rng() % 10)); break;
      default: out.append(char16_t(u'a' + rng() % 26)); break;
    }
  }
  return out;
}

TEST(edit_stress, random_input_keeps_every_editor_sound) {
  widget_page page(stress_page);
  html::view* v = page.view.ptr();
  const char* ids[] = {"#t", "#e", "#p", "#m", "#s"};
  // These are functions that return a command's name, called only when a step draws one.
  tool::ustring (*commands[])() = {html::commands::edit_cut,         html::commands::edit_copy,
                                   html::commands::edit_paste,       html::commands::edit_selectall,
                                   html::commands::edit_undo,        html::commands::edit_delete_prev,
                                   html::commands::edit_delete_next, html::commands::edit_delete_word_prev,
                                   html::commands::navigate_end,     html::commands::navigate_word_start};
  const int32_t keys[] = {257, 259, 261, 262, 263, 264, 265, 268, 269, 340};
  // The seed is fixed, so every run draws the same numbers.
  std::mt19937 rng(20261214);
  for (int step = 0; step < 1500; ++step) {
    html::element* el = page.find(ids[rng() % 5]);
    ASSERT_TRUE(el);
    switch (rng() % 8) {
      // Kind 2 delivers a character, kind 0 a key code with modifiers.
      case 0: page.key(el, 2, int32_t(random_text(rng, 1).chars()[0])); break;
      case 1: page.key(el, 0, keys[rng() % 10], int32_t(rng() % 4)); break;
      case 2: (void)html::execute_command(v, el, commands[rng() % 10]().chars(), tool::value::from_bool(rng() % 2)); break;
      case 3: (void)html::clipboard::put_text(random_text(rng, int32_t(rng() % 40)).chars()); break;
      // Press and release are drawn separately, so a button may stay down across later moves,
      // which makes drags, or be released without a press.
      case 4: page.mouse(el, rng() % 2 ? html::MOUSE_DOWN : html::MOUSE_UP); break;
      case 5: page.mouse(el, rng() % 2 ? html::MOUSE_DCLICK : html::MOUSE_TCLICK); break;
      case 6: {
        // A composition goes to the view, not to an element, hence the focus call first. The last
        // argument runs from -1 to 5 while the text has at most 4 units, so caret positions
        // outside the text occur too.
        const tool::ustring text = random_text(rng, int32_t(rng() % 5));
        (void)v->set_focus(el, 0, false);
        (void)v->on_composition(int32_t(rng() % 2), text.chars(), 0, 0, int32_t(rng() % 7) - 1);
        break;
      }
      default: page.mouse(el, html::MOUSE_MOVE); break;
    }
    // Updating only every hundredth step lets many edits pile up before the page is brought up to
    // date.
    if (step % 100 == 0) page.update();
  }
  page.update();
  // The textarea is still one text and a line feed; the password shows
  // one mask character per code point of its text.
  html::element* t = page.find("#t");
  ASSERT_EQ(t->children.length(), 2);
  EXPECT_TRUE(t->children[0]->is_text());
  auto* p = widget_test::behavior_of<html::behavior::password_ctl>(page.find("#p"));
  ASSERT_TRUE(p);
  // The comparison is not equality because a surrogate pair is two units of the password's text
  // but one mask character.
  EXPECT_LE(p->text_chars().size(), p->password_text.length());
}

// A megabyte from the clipboard into a textarea whose limit allows it, then
// undone in one step.
TEST(edit_stress, a_megabyte_paste_goes_in_and_comes_out_whole) {
  widget_page page("<textarea id=t maxlength=2000000>x</textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  auto* box = widget_test::behavior_of<html::behavior::textarea_ctl>(t);
  ASSERT_TRUE(box);
  // This is 1,048,576 characters, below the textarea's limit of 2,000,000, so nothing may be cut
  // off.
  const std::u16string big(1 << 20, u'q');
  ASSERT_TRUE(html::clipboard::put_text(tool::wchars(big.data(), int32_t(big.size()))));
  // Equal ends make a bare caret after the x, so the paste replaces nothing and the length becomes
  // 1,048,577.
  ASSERT_TRUE(box->select_chars(v, 1, 1));
  EXPECT_TRUE(box->paste(v));
  EXPECT_EQ(box->text_buffer(v).length(), (1 << 20) + 1);
  EXPECT_TRUE(box->undo(v));
  EXPECT_EQ(box->text_buffer(v).length(), 1);
}

// A composition shows its text at the caret, is replaced by the next one
// and becomes ordinary text when it ends.
TEST(edit_stress, compositions_replace_each_other_and_commit) {
  widget_page page("<textarea id=t>ab</textarea>");
  html::view* v = page.view.ptr();
  html::element* t = page.find("#t");
  auto* box = widget_test::behavior_of<html::behavior::textarea_ctl>(t);
  ASSERT_TRUE(box->select_chars(v, 1, 1));
  ASSERT_TRUE(v->set_focus(t, 0, false));
  // A first argument of 0 keeps the composition open and 1 ends it.
  EXPECT_TRUE(v->on_composition(0, tool::wchars(u"xy", 2), 0, 0, int32_t(0x80000000u)));
  EXPECT_EQ(widget_test::narrow(box->text_buffer(v).chars()), "axyb");
  EXPECT_TRUE(box->composition_start.valid());
  EXPECT_TRUE(v->on_composition(0, tool::wchars(u"XYZ", 3), 0, 0, 1));
  EXPECT_EQ(widget_test::narrow(box->text_buffer(v).chars()), "aXYZb");
  // The composition starts at offset 1 and its caret is asked for at 1 within it, giving 2.
  EXPECT_EQ(box->caret_offset(), 2);
  // The closing text replaces the whole interim XYZ, and the start mark is cleared, so later
  // typing is not taken for part of the composition.
  EXPECT_TRUE(v->on_composition(1, tool::wchars(u"Z", 1), 0, 0, int32_t(0x80000000u)));
  EXPECT_EQ(widget_test::narrow(box->text_buffer(v).chars()), "aZb");
  EXPECT_FALSE(box->composition_start.valid());
}

}  // namespace
