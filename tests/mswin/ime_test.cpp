// The input method of a native window: composition selections by
// language, the composition and result messages, turning the input method
// off, the candidate list placement and the physical-keyboard check.
#include <gtest/gtest.h>

#include "mswin/ime_context.h"
#include "platform/imm32.h"
#include "platform/setupapi.h"
#include "platform/system_settings.h"
#include "tests/mswin/window_fixture.h"
#include "tool/utf8.h"

using mswin_test::window_test;

TEST(ime_context, selection_by_language) {
  struct selection_case {
    const char* name;
    uint16_t language;
    LPARAM lparam;
    std::vector<uint8_t> attributes;
    int32_t length, start, end;
  };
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
    int32_t s = 9, e = 9;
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
  platform::ime_composition c;
  c.text = u"abc";
  c.cursor = 7;  // beyond the string: no caret position
  platform::set_ime_composition(h, c);
  SendMessageW(h, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
  EXPECT_EQ(std::string(tool::to_utf8(w->last_composition_.text.chars()).c_str()), "abc");
  EXPECT_EQ(w->last_composition_.cursor, int32_t(0x80000000u));
  EXPECT_EQ(w->last_composition_.selection_start, 0);  // none: (0, 0)
  EXPECT_EQ(w->last_composition_.selection_end, 0);
  EXPECT_EQ(w->ime_.composing, 1);

  // Turning the input method off finishes the composition first.
  driver.clear_calls();
  w->set_ime_enabled(false);
  EXPECT_EQ(w->ime_.composing, 0);
  std::vector<std::string> names;
  for (const auto& call : driver.calls()) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ImmNotifyIME", "ImmAssociateContextEx"}));
  EXPECT_EQ(ImmGetContext(h), nullptr);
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
  w->ime_.composing = 1;
  SendMessageW(h, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  EXPECT_EQ(w->ime_.composing, 0);
}

TEST_F(window_test, candidate_list_follows_the_caret_by_language) {
  auto w = make();
  HWND h = w->handle();
  struct placement_case {
    const char* name;
    uint16_t language;
    LONG exclude_top;
  };
  const placement_case cases[] = {{"Korean: one below the top", 0x0412, 21}, {"Japanese", 0x0411, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w->ime_.language = c.language;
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
  platform::clear_metric_overrides();
  platform::set_keyboard_devices({u"ACPI\\PNP0303\\0"});
}
