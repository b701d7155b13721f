// A native window's platform services: the system media variables and
// the accent colour, accessibility notifications, the tray icon and
// taskbar flashing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "mswin/accessibility_events.h"
#include "mswin/system_theme.h"
#include "platform/registry.h"
#include "platform/uiautomation.h"
#include "tests/mswin/window_fixture.h"
#include "tool/utf8.h"

namespace {

using mswin_test::window_test;

// On Windows wchar_t and char16_t are both 16 bits wide, so the cast changes only the type.
LPCWSTR wide(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

// Sets (or, with a negative value, removes) a DWORD under HKCU.
void set_dword(const char16_t* key, const char16_t* name, int64_t value) {
  HKEY k = nullptr;
  // Opens the key or creates it, so the tests also run on a system where it does not exist yet.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(key), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
  if (value < 0) {
    (void)RegDeleteValueW(k, wide(name));
  } else {
    // The parameter is 64 bits wide so that -1 can mean removal while the full DWORD range stays
    // available.
    const DWORD v = DWORD(value);
    ASSERT_EQ(RegSetValueExW(k, wide(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), 0);
  }
  RegCloseKey(k);
}

constexpr char16_t personalize[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr char16_t dwm[] = u"Software\\Microsoft\\Windows\\DWM";

std::string var(html::view* v, const char16_t* name) {
  tool::value out;
  // An unset variable gets its own text, which keeps it apart from one that is set to an empty
  // string.
  if (!v->media_vars.get(tool::ustring(name), out)) return "(unset)";
  return std::string(tool::to_utf8(out.to_string().chars()).c_str());
}

// Picks the driver's calls of one name, in order, as "a c" with c read as a signed 32-bit number.
// Argument b is left out; tests that need it read the calls themselves.
std::vector<std::string> recorded(platform::testing::test_driver& d, const char* name) {
  std::vector<std::string> out;
  for (const auto& c : d.calls())
    if (c.name == name) out.push_back(std::to_string(c.a) + " " + std::to_string(int32_t(uint32_t(c.c))));
  return out;
}

}  // namespace

TEST(system_theme, ambience_and_transparency_from_the_registry) {
  struct theme_case {
    const char* name;
    int64_t light_theme, transparency;  // -1: no value
    uint32_t window_color;
    int32_t version;
    bool dark, blur;
  };
  // On a current system the registry value decides when present, and the window colour only when
  // it is missing. For version 320 neither counts: the result is light without blur even with a
  // stored 0 and a black window.
  const theme_case cases[] = {
      {"apps dark on a white window", 0, -1, 0xFFFFFF, 339, true, false},
      {"no value, black window", -1, -1, 0x000000, 339, true, false},
      {"no value, white window", -1, 1, 0xFFFFFF, 339, false, true},
      {"light theme wins over a dark window", 1, 0, 0x101010, 339, false, false},
      {"before Windows 10: light, no blur", 0, 1, 0x000000, 320, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_dword(personalize, u"AppsUseLightTheme", c.light_theme);
    // Written or removed for each case, so no setting of the machine or of the previous case shows
    // through.
    set_dword(personalize, u"EnableTransparency", c.transparency);
    const mswin::theme_settings t = mswin::read_theme_settings(c.version, c.window_color, false);
    EXPECT_EQ(t.dark, c.dark);
    EXPECT_EQ(t.blur_behind, c.blur);
  }
  // Luminance 128 and up is light: (77 r + 151 g + 28 b) & ~0xFF.
  EXPECT_TRUE(mswin::is_dark_window_color(0x7F7F7F));
  EXPECT_FALSE(mswin::is_dark_window_color(0x808080));
  // 96 dots per inch over 2.54 cm is 37.8, cut to 37. The next line reaches the same number from
  // the physical size: 1920 pixels over 50.8 cm.
  EXPECT_EQ(mswin::dots_per_cm(1920, 0, 96), 37);  // no physical size: from the dpi
  EXPECT_EQ(mswin::dots_per_cm(1920, 508, 96), 37);
}

TEST(system_theme, accent_colour_byte_orders) {
  // AccentColor keeps red in the lowest byte, so 0x00D77800 means red 00, green 78 and blue D7.
  // The stored alpha of 0 is not used; the result is opaque.
  set_dword(dwm, u"AccentColor", 0x00D77800);
  // The colour is cached after its first use, so a value read earlier has to be dropped before the
  // new one can show.
  mswin::clear_accent_color_cache();
  gool::argb c = mswin::system_color_with_accent(0xFF000026u);
  EXPECT_EQ(c.r, 0x00);
  EXPECT_EQ(c.g, 0x78);
  EXPECT_EQ(c.b, 0xD7);
  EXPECT_EQ(c.a, 255);
  set_dword(dwm, u"AccentColor", 0);  // zero: the colourisation colour, 0xAARRGGBB
  set_dword(dwm, u"ColorizationColor", 0x40112233);
  // The registry has changed but the cache has not been cleared, so the first colour is still
  // returned.
  EXPECT_EQ(mswin::system_color_with_accent(0xFF000026u).word(), c.word());  // still cached
  mswin::clear_accent_color_cache();
  // This value has red in the third byte, the reverse of AccentColor. Its alpha 40 is replaced by
  // FF and the rest is unchanged.
  EXPECT_EQ(mswin::system_color_with_accent(0xFF000026u).word(), 0xFF112233u);
  // Other codes are the plain system colours.
  EXPECT_EQ(mswin::system_color_with_accent(0xFF000005u).word(), gool::argb::from_system_color(0xFF000005u).word());
}

TEST_F(window_test, media_variables_of_the_native_window) {
  auto w = make();
  // Both settings are written before update_media_vars, which reads them when it is called.
  set_dword(personalize, u"AppsUseLightTheme", 0);
  set_dword(dwm, u"ColorPrevalence", 1);
  w->update_media_vars();
  EXPECT_EQ(var(w.ptr(), u"platform"), "Windows");
  EXPECT_EQ(var(w.ptr(), u"engine"), "vorlix");
  EXPECT_EQ(var(w.ptr(), u"ui-ambience"), "dark");
  EXPECT_EQ(var(w.ptr(), u"ui-accented-window-decoration"), "true");
  EXPECT_EQ(var(w.ptr(), u"has-horizontal-mouse-wheel"), "false");
  EXPECT_NE(var(w.ptr(), u"width"), "(unset)");
  const std::string window_width = var(w.ptr(), u"width");

  // An empty client area reports the screen.
  SetWindowPos(w->handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
  driver.pump();
  RECT client{};
  GetClientRect(w->handle(), &client);
  // The system may refuse to shrink a frame window to nothing, so the screen fallback is checked
  // only if the client area really became empty.
  if (client.right == 0) {
    w->update_media_vars();
    EXPECT_EQ(var(w.ptr(), u"width"), std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "px");
    EXPECT_NE(var(w.ptr(), u"width"), window_width);
  }
  // Removes the value again, so later tests do not start with dark applications.
  set_dword(personalize, u"AppsUseLightTheme", -1);
}

TEST_F(window_test, physical_resolution_follows_the_screen) {
  struct screen_case {
    int dpi;
    const char* physical;  // the screen's pixels per 1/96 inch
  };
  // 144 dpi: the screen's 338 whole millimetres make 144.3 dpi.
  const screen_case cases[] = {{96, "1.0"}, {192, "2.0"}, {144, "1.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    driver.set_screen(1920, 1080, c.dpi);
    // A new window for each screen, so nothing measured on the previous screen is carried over.
    auto w = make();
    w->update_media_vars();
    EXPECT_EQ(var(w.ptr(), u"physical-resolution"), c.physical);
    DestroyWindow(w->handle());
    driver.pump();
  }
  // The screen belongs to the driver's shared state and is set back to 96 dpi.
  driver.set_screen(1920, 1080, 96);
}

TEST(accessibility_events, notices_by_event_code) {
  struct notice_case {
    const char* name;
    uint32_t type;
    bool menu;
    int32_t uia;
    uint32_t win_event;
    bool win_first;
  };
  // A 0 means that no event of that kind is raised. The handled bit does not matter for a value
  // change but silences an edit (23). A popup on a menu raises menu event 6 where another element
  // raises the object-shown event 0x8002.
  const notice_case cases[] = {
      {"selection", 2, false, 20013, 0x800A, false},
      {"value", 4, false, 20015, 0x800E, true},
      {"value, handled", 4 | html::event_handled, false, 20015, 0x800E, true},
      {"edit, handled", 23 | html::event_handled, false, 0, 0, false},
      {"edit", 23, false, 20015, 0x800E, true},
      {"popup on a menu", 8, true, 20003, 6, false},
      {"popup on a div", 8, false, 20003, 0x8002, false},
      {"popup gone on a div", 9, false, 20007, 0x8003, false},
      {"focus", 10, false, 0, 0x8005, false},
      {"content", 21, false, 20002, 0, false},
      {"complete", 152, false, 20006, 0, false},
      {"unknown", 77, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const mswin::accessibility_notice n = mswin::accessibility_notice_of(c.type, c.menu);
    EXPECT_EQ(n.uia_event, c.uia);
    EXPECT_EQ(n.win_event, c.win_event);
    EXPECT_EQ(n.win_event_first, c.win_first);
  }
}

TEST_F(window_test, accessibility_events_only_for_clients_that_asked) {
  auto w = make("<html><body><menu id=m>x</menu></body></html>");
  html::element* menu = w->root->get_element_by_id(tool::wchars(u"m"));
  ASSERT_TRUE(menu);
  // Sends the event with the menu as both target and source, the way a behavior would report its
  // own change.
  auto send = [&](uint32_t code) {
    html::event_behavior evt(menu, menu, code, 0);
    (void)w->send_event(evt);
  };
  driver.clear_calls();
  // Neither msaa_used nor uia_used has been set, so both kinds of notification must stay silent.
  send(8);
  w->on_accessibility_event(menu);
  EXPECT_TRUE(recorded(driver, "NotifyWinEvent").empty());
  EXPECT_TRUE(recorded(driver, "UiaRaiseAutomationEvent").empty());

  // The flag is not a plain boolean: 255 is nonzero and still must not count as a client that
  // asked.
  w->msaa_used = 255;  // an unset value
  send(8);
  EXPECT_TRUE(recorded(driver, "NotifyWinEvent").empty());
  w->msaa_used = 1;
  send(8);
  w->close_popup_on_blur(menu, false);  // a loss: no WinEvent
  // Gaining the focus raises 32773, which is 0x8005, the focus event; the loss above adds nothing
  // to the list.
  w->close_popup_on_blur(menu, true);
  EXPECT_EQ(recorded(driver, "NotifyWinEvent"),
            (std::vector<std::string>{"6 " + std::to_string(menu->uid()), "32773 " + std::to_string(menu->uid())}));

  driver.clear_calls();
  // The flag alone is not enough for UI Automation: the system must also report listening clients,
  // which is switched on only for the second half.
  w->uia_used = 1;
  send(21);
  EXPECT_TRUE(recorded(driver, "UiaRaiseAutomationEvent").empty());  // nobody listens
  platform::set_uia_clients_listening(true);
  send(21);
  w->on_accessibility_event(menu);
  platform::set_uia_clients_listening(false);
  // One event comes from the content change and one from the focus call.
  ASSERT_EQ(recorded(driver, "UiaRaiseAutomationEvent").size(), 2u);
  EXPECT_EQ(driver.calls().back().name, "NotifyWinEvent");  // the focus WinEvent follows the UIA event
}

TEST_F(window_test, a_live_region_change_is_raised_on_the_element_not_the_window) {
  auto w = make("<html><body><div id=quiet>q</div><div id=live aria-live=polite>l</div></body></html>");
  w->msaa_used = 1;
  w->uia_used = 1;
  driver.clear_calls();
  platform::set_uia_clients_listening(true);
  for (const char16_t* id : {u"quiet", u"live"}) {
    // The loop variable is a plain pointer without the length a literal has, so the length is
    // worked out here.
    html::element* el = w->root->get_element_by_id(tool::wchars(id, int32_t(std::char_traits<char16_t>::length(id))));
    ASSERT_TRUE(el);
    html::event_behavior evt(el, el, 28, 0);
    (void)w->send_event(evt);
  }
  platform::set_uia_clients_listening(false);
  // Only the element with a live setting is announced: its WinEvent, then
  // the UIA event on its own provider (no host window behind it).
  std::vector<std::string> order;
  // Both kinds of call go into one list, because recorded() takes one name at a time and would
  // lose their order.
  for (const auto& c : driver.calls())
    if (c.name == "UiaRaiseAutomationEvent" || c.name == "NotifyWinEvent")
      order.push_back(c.name + " " + std::to_string(c.a) + " " + std::to_string(c.b));
  const std::string hwnd = std::to_string(reinterpret_cast<uintptr_t>(w->handle()));
  // There is one entry of each kind, so the element without aria-live added none. The WinEvent
  // names the window, while the UIA event has 0 there because its provider stands for the element.
  EXPECT_EQ(order, (std::vector<std::string>{"NotifyWinEvent 32793 " + hwnd, "UiaRaiseAutomationEvent 20024 0"}));
}

class tray_window final : public mswin::window {
 public:
  static tool::handle<tray_window> make(mswin::window_params& p) { return new tray_window(p); }
  bool on_tray_icon_event(int32_t x, int32_t y, uint32_t buttons, uint32_t cmd) override {
    // The format is "x,y buttons cmd", so a whole event can be compared as one string.
    events.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(buttons) + " " +
                     std::to_string(cmd));
    return true;
  }
  std::vector<std::string> events;

 private:
  explicit tray_window(mswin::window_params& p) : mswin::window(p) {}
};

TEST_F(window_test, tray_icon_added_once_then_modified) {
  mswin::window_params p(mswin::window_params::FRAME_WINDOW);
  p.width = 200;
  p.height = 100;
  tool::handle<tray_window> w = tray_window::make(p);
  ASSERT_TRUE(w->create_native(p));
  w->setup(p);
  driver.clear_calls();
  // Longer than the shell's tip field, which holds 128 characters with the terminator; adding the
  // icon still has to succeed.
  std::u16string long_tip(200, u'x');
  EXPECT_TRUE(w->add_tray_icon(nullptr, tool::wchars(long_tip.data(), int32_t(long_tip.size()))));
  // The icon is already there, so the second call only changes it. A second add would be refused
  // by the shell for the same icon.
  EXPECT_TRUE(w->add_tray_icon(nullptr, tool::wchars(u"short")));
  std::vector<std::string> notes = recorded(driver, "Shell_NotifyIconW");
  ASSERT_EQ(notes.size(), 2u);
  // Only the message and the tip are flagged. No icon handle was given, so NIF_ICON is absent.
  EXPECT_EQ(notes[0], "0 " + std::to_string(NIF_MESSAGE | NIF_TIP));  // NIM_ADD
  EXPECT_EQ(notes[1].substr(0, 2), "1 ");                              // NIM_MODIFY

  // The shell restarted: the icon comes back with its tip.
  driver.clear_calls();
  // The shell's notice that the taskbar was created again, after which icons added earlier are
  // gone and have to be added anew.
  SendMessageW(w->handle(), mswin::taskbar_created_message(), 0, 0);
  ASSERT_EQ(recorded(driver, "Shell_NotifyIconW").size(), 1u);
  EXPECT_EQ(recorded(driver, "Shell_NotifyIconW")[0], "0 " + std::to_string(NIF_MESSAGE | NIF_TIP));

  // A right double click reaches the view as button 2, kind 5.
  SetCursorPos(30, 40);
  SendMessageW(w->handle(), mswin::tray_message(), 0, WM_RBUTTONDBLCLK);
  SendMessageW(w->handle(), mswin::tray_message(), 0, WM_MOUSEMOVE);  // not a click
  EXPECT_EQ(w->events, (std::vector<std::string>{"30,40 2 5"}));

  EXPECT_TRUE(w->remove_tray_icon());
  // Once removed there is no icon to change, so the update is refused.
  EXPECT_FALSE(w->update_tray_icon());
  driver.clear_calls();
  (void)w->flash_window(2);
  (void)w->flash_window(0);
  const auto flashes = driver.calls();
  // The call with 0 is passed to the system as well and not dropped, since it is what ends a
  // running flash.
  ASSERT_EQ(flashes.size(), 2u);
  EXPECT_EQ(flashes[0].b, 7u);
  EXPECT_EQ(flashes[0].c, 1000u);
  EXPECT_EQ(flashes[1].b, 0u);
  DestroyWindow(w->handle());
}
