// The input method of a native window: composition selections by
// language, the composition and result messages, turning the input method
// off, the candidate list placement and the physical-keyboard check.
#include <gtest/gtest.h>

#include "html/dom/ctl.h"
#include "html/dom/event.h"
#include "mswin/ime_context.h"
#include "platform/imm32.h"
#include "platform/setupapi.h"
#include "platform/system_settings.h"
#include "tests/mswin/window_fixture.h"
#include "tool/utf8.h"

using mswin_test::window_test;

namespace {

// What the focus element's behavior heard of the last composition.
struct heard_composition {
  // The -9 defaults are a value none of the cases expects, so a field the behavior never filled in
  // fails the comparison.
  uint32_t type = 0;
  std::string text;
  int32_t start = -9, end = -9, cursor = -9;
};

class composition_listener : public html::ctl {
 public:
  // Writes into a struct owned by the test, which therefore has to outlive the element's use of
  // this listener.
  explicit composition_listener(heard_composition& out) : html::ctl(HANDLE_KEY), out_(out) {}
  bool on_key(html::view*, html::element*, html::event& evt) override {
    const auto& key = static_cast<html::event_key&>(evt);
    // Replaces the whole record on each key event, so what remains is the last one heard. The text
    // is copied into a std::string and does not depend on the event afterwards.
    out_ = {key.type, tool::to_utf8(key.composition_text.chars()).c_str(), key.composition_selection_start,
            key.composition_selection_end, key.composition_cursor};
    return true;
  }

 private:
  heard_composition& out_;
};

// The tabindex makes the div focusable although it edits no text, so a test can focus it without
// an editor's own handling.
const char* const field_page = "<html><body><div id=field tabindex=0>f</div></body></html>";

// Listens to the compositions an element gets.
void listen_at(mswin::window* w, html::element* el, heard_composition& heard) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(el);
  ASSERT_TRUE(el->append_behavior(w, new composition_listener(heard)));
}

}  // namespace

TEST(ime_context, selection_by_language) {
  struct selection_case {
    const char* name;
    uint16_t language;
    LPARAM lparam;
    std::vector<uint8_t> attributes;
    int32_t length, start, end;
  };
  // Ranges are half open. With attributes {0, 1, 1, 2} the target clause covers indices 1 and 2,
  // giving (1, 3); attribute 3 marks a target as well, so {3, 0} gives (0, 1). Without a target,
  // Japanese selects the whole length, and (-1, -1) stands for no selection.
  const selection_case cases[] = {
      {"Japanese target clause", mswin::lang_japanese, GCS_COMPATTR, {0, 1, 1, 2}, 4, 1, 3},
      {"Japanese unconverted target", mswin::lang_japanese, GCS_COMPATTR, {3, 0}, 2, 0, 1},
      {"Japanese without a target: everything", mswin::lang_japanese, GCS_COMPATTR, {0, 2}, 2, 0, 2},
      {"Japanese without attributes", mswin::lang_japanese, GCS_COMPSTR, {1}, 1, -1, -1},
      {"short attributes stay in bounds", mswin::lang_japanese, GCS_COMPATTR, {0}, 3, 0, 3},
      {"Korean, caret kept", mswin::lang_korean, CS_NOMOVECARET, {}, 2, 0, 1},
      {"Korean", mswin::lang_korean, 0, {}, 2, -1, -1},
      {"Chinese", mswin::lang_chinese, GCS_COMPATTR, {1}, 1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both start at 9, a result no case expects, so an output left unwritten would be noticed.
    int32_t s = 9, e = 9;
    // The length is passed apart from the attributes because they may be fewer than the
    // characters: one attribute for length 3 still gives (0, 3).
    mswin::ime_context::selection_of(c.language, c.lparam,
                                     tool::slice<uint8_t>(c.attributes.data(), int32_t(c.attributes.size())), c.length,
                                     s, e);
    EXPECT_EQ(s, c.start);
    EXPECT_EQ(e, c.end);
  }
}

TEST_F(window_test, compositions_reach_the_view) {
  auto w = make();
  HWND h = w->handle();
  heard_composition heard;
  // Taking the input focus focused the root, which edits no text and turned
  // the input method off: clear the focus and give the window its context.
  (void)w->set_focus(nullptr, 0, true);
  ImmAssociateContextEx(h, nullptr, IACE_DEFAULT);
  listen_at(w.ptr(), w->root.ptr(), heard);  // nothing focused: the root hears it
  platform::ime_composition c;
  c.text = u"abc";
  c.cursor = 7;  // beyond the string: no caret position
  platform::set_ime_composition(h, c);
  // The flags in lParam say which parts of the composition to read, here the string and the caret
  // position.
  SendMessageW(h, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
  EXPECT_EQ(heard.type, 3u);
  EXPECT_EQ(heard.text, "abc");
  // Caret 7 lies past the three characters of "abc", so the view gets the lowest 32-bit integer as
  // its mark for no position.
  EXPECT_EQ(heard.cursor, int32_t(0x80000000u));
  EXPECT_EQ(heard.start, 0);  // none: (0, 0)
  EXPECT_EQ(heard.end, 0);
  EXPECT_EQ(w->ime_.composing, 1);

  // Turning the input method off finishes the composition first.
  driver.clear_calls();
  w->set_ime_enabled(false);
  EXPECT_EQ(w->ime_.composing, 0);
  std::vector<std::string> names;
  for (const auto& call : driver.calls()) names.push_back(call.name);
  // The order matters: the composition has to be completed while the context is still attached,
  // because the second call takes the context away.
  EXPECT_EQ(names, (std::vector<std::string>{"ImmNotifyIME", "ImmAssociateContextEx"}));
  EXPECT_EQ(ImmGetContext(h), nullptr);
  // The message still reaches the window, but without a context there is nothing to read, so no
  // composition starts.
  SendMessageW(h, WM_IME_COMPOSITION, 0, GCS_COMPSTR);  // no context: nothing read
  EXPECT_EQ(w->ime_.composing, 0);

  // Without a focused editor "on" keeps it off.
  w->set_ime_enabled(true);
  EXPECT_EQ(ImmGetContext(h), nullptr);
  // The default context back: a finished result ends the composition.
  ImmAssociateContextEx(h, nullptr, IACE_DEFAULT);
  c.text.clear();
  c.result = u"done";
  platform::set_ime_composition(h, c);
  // Set by hand, so that the 0 checked below can only come from handling the result message.
  w->ime_.composing = 1;
  SendMessageW(h, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  EXPECT_EQ(w->ime_.composing, 0);
}

TEST_F(window_test, composition_selections_reach_the_focus_element) {
  auto w = make(field_page);
  HWND h = w->handle();
  html::element* field = w->root->get_element_by_id(tool::wchars(u"field"));
  // Focus has to be on the field before the compositions are sent, because they go to the focused
  // element and only to the root when there is none.
  ASSERT_TRUE(field && w->set_focus(field, 0, false));
  ImmAssociateContextEx(h, nullptr, IACE_DEFAULT);  // the field edits no text: the input method is on by hand
  heard_composition heard;
  listen_at(w.ptr(), field, heard);
  struct selection_case {
    const char* name;
    uint16_t language;
    LPARAM flags;
    std::u16string text;
    std::vector<uint8_t> attributes;
    int32_t start, end;
  };
  const selection_case cases[] = {
      {"Japanese target clause", 0x0411, GCS_COMPATTR, u"abcd", {0, 1, 1, 2}, 1, 3},
      {"Japanese without a target: everything", 0x0411, GCS_COMPATTR, u"ab", {0, 2}, 0, 2},
      {"Korean, caret kept: the first character", 0x0412, CS_NOMOVECARET, u"ab", {}, 0, 1},
      {"Korean, caret kept, nothing composed", 0x0412, CS_NOMOVECARET, u"", {}, 0, 0},
      {"Korean", 0x0412, 0, u"ab", {}, 0, 0},
      {"Chinese", 0x0804, GCS_COMPATTR, u"ab", {1, 1}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the language directly, so the cases need no keyboard layouts installed.
    w->ime_.language = c.language;
    platform::ime_composition composition;
    composition.text = c.text;
    composition.cursor = 1;
    composition.attributes = c.attributes;
    platform::set_ime_composition(h, composition);
    // Cleared back to -9 for each case, so a message that reached nobody cannot pass on the
    // previous case's values.
    heard = {};
    SendMessageW(h, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS | c.flags);
    EXPECT_EQ(heard.type, 3u);
    EXPECT_EQ(heard.start, c.start);
    // Where selection_of reports no selection as (-1, -1), the element hears (0, 0), as in the
    // plain Korean and Chinese cases.
    EXPECT_EQ(heard.end, c.end);
    // Caret 1 is kept where the text has characters up to it; for the empty text it lies beyond
    // the end and becomes the no-position mark.
    EXPECT_EQ(heard.cursor, c.text.empty() ? int32_t(0x80000000u) : 1);
  }
}

TEST_F(window_test, candidate_list_follows_the_caret_by_language) {
  auto w = make();
  HWND h = w->handle();
  struct placement_case {
    const char* name;
    uint16_t language;
    LONG exclude_top;
  };
  // The caret's top is 20. Korean places the list one lower, at 21, while Japanese uses 20 itself.
  const placement_case cases[] = {{"Korean: one below the top", 0x0412, 21}, {"Japanese", 0x0411, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w->ime_.language = c.language;
    // The four numbers are left, top, right and bottom, so the caret is 2 wide and 16 high.
    w->ime_.set_caret_rect(h, 10, 20, 12, 36);
    CANDIDATEFORM position{}, exclude{};
    ASSERT_TRUE(platform::candidate_window_of(h, 0, position));
    EXPECT_EQ(position.dwStyle, CFS_EXCLUDE);  // the second call of the placement wins index 0
    EXPECT_EQ(position.ptCurrentPos.y, c.exclude_top);
    EXPECT_EQ(position.rcArea.bottom - position.rcArea.top, 16);
    (void)exclude;
  }
  // An empty rectangle leaves the stored caret.
  w->ime_.set_caret_rect(h, 50, 50, 50, 60);
  EXPECT_EQ(w->ime_.caret.left, 10);
}

TEST(ime_context, physical_keyboard_check) {
  struct keyboard_case {
    const char* name;
    int digitizer;
    std::vector<std::u16string> devices;
    bool physical;
  };
  // Without a digitizer the answer is yes and the device list does not matter. With one, a device
  // has to look like a real keyboard: ACPI or HID with a vendor id counts, HID\CONVERTED does not.
  const keyboard_case cases[] = {
      {"no touch screen", 0, {}, true},
      {"touch screen, ACPI keyboard", 1, {u"ACPI\\PNP0303"}, true},
      {"touch screen, HID keyboard", 0x41, {u"USB\\X", u"HID\\VID_045E"}, true},
      {"touch screen, other devices only", 1, {u"USB\\X", u"HID\\CONVERTED"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::set_metric_override(SM_DIGITIZER, c.digitizer);
    platform::set_keyboard_devices(c.devices);
    EXPECT_EQ(mswin::has_physical_keyboard(), c.physical);
  }
  // Both overrides are shared by the whole process, so they are put back for the tests that
  // follow.
  platform::clear_metric_overrides();
  platform::set_keyboard_devices({u"ACPI\\PNP0303\\0"});
}

TEST(ime_context, input_language_names_are_lower_case_locale_names) {
  const struct {
    uint16_t language;
    const char* name;
  } cases[] = {{0x0409, "en-us"}, {0x0411, "ja-jp"}, {0x0804, "zh-cn"}, {0x0C0A, "es-es"}, {0x7777, ""}, {0, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(std::string(tool::to_utf8(mswin::input_language_name(c.language).chars()).c_str()), c.name)
        << c.language;
}

TEST_F(window_test, an_input_language_change_reaches_the_view) {
  auto w = make();
  // Emptied first, so the name checked below must have come from the message.
  w->language_ = tool::ustring();
  SendMessageW(w->handle(), WM_INPUTLANGCHANGE, 0, 0x0409);
  EXPECT_EQ(std::string(tool::to_utf8(w->language_.chars()).c_str()), "en-us");
  // The system's narrow text here is UTF-8.
  EXPECT_EQ(mswin::character_code_page.load(), 65001u);
}
