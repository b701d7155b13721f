// The X11 back-end, against the display in DISPLAY or a virtual server
// started for the test; skipped when neither exists.

// Before Xlib, whose macros (None, Bool) the COM declarations would meet.
#include "tests/platform/desktop_sink.h"
#include "tests/platform/x11_fixture.h"
#include "tests/temp_folder.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#ifdef VORLIX_HAS_XTEST
#include <X11/extensions/XTest.h>
#endif
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform_test {
namespace {

TEST_F(x11_test, events_become_window_messages) {
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{50, 60, 350, 260});
  ASSERT_TRUE(w);
  auto object = platform::find_window(w);
  ASSERT_TRUE(object && object->native);
  ::Window id = ::Window(object->native);
  EXPECT_EQ(platform::backend().name(), "x11");
  ASSERT_TRUE(pump_until([&] { return !messages(w, {WM_PAINT}).empty(); }));

  // Button 1 at a root point, a wheel step up, a key with its character.
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.window = id;
  e.xbutton.button = Button1;
  e.xbutton.x_root = 70;
  e.xbutton.y_root = 90;
  e.xbutton.same_screen = True;
  send_to(id, e);
  e.xbutton.button = Button4;
  send_to(id, e);
  XEvent k{};
  k.xkey.type = KeyPress;
  k.xkey.window = id;
  k.xkey.keycode = XKeysymToKeycode(own_, XK_a);
  k.xkey.same_screen = True;
  send_to(id, k);
  SetFocus(w);
  ASSERT_TRUE(pump_until([&] { return !messages(w, {WM_CHAR}).empty(); }));
  bool clicked = false, wheeled = false;
  for (const auto& m : log) {
    if (m.message == WM_LBUTTONDOWN) {
      clicked = true;
      EXPECT_EQ(GET_X_LPARAM(m.lparam), 20);  // client coordinates
      EXPECT_EQ(GET_Y_LPARAM(m.lparam), 30);
    }
    if (m.message == WM_MOUSEWHEEL) {
      wheeled = true;
      EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m.wparam), 120);
    }
    if (m.message == WM_KEYDOWN) {
      EXPECT_EQ(m.wparam, WPARAM('A'));
    }
    if (m.message == WM_CHAR) {
      EXPECT_EQ(m.wparam, WPARAM(u'a'));
    }
  }
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(wheeled);

  // The window manager's close request closes the window.
  XEvent c{};
  c.xclient.type = ClientMessage;
  c.xclient.window = id;
  c.xclient.message_type = XInternAtom(own_, "WM_PROTOCOLS", False);
  c.xclient.format = 32;
  c.xclient.data.l[0] = long(XInternAtom(own_, "WM_DELETE_WINDOW", False));
  send_to(id, c);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(w); }));
}

#ifdef VORLIX_HAS_XTEST
// A registered hot key is grabbed on the root window: pressed through the
// server, wherever the focus is, it reaches its window as WM_HOTKEY; once
// unregistered the same press does not.
TEST_F(x11_test, a_hot_key_pressed_through_the_server_reaches_its_window) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(own_, &event_base, &error_base, &major, &minor)) GTEST_SKIP() << "no XTest";
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{50, 60, 250, 160});
  ASSERT_TRUE(w);
  ASSERT_TRUE(pump_until([&] { return !messages(w, {WM_PAINT}).empty(); }));
  ASSERT_TRUE(RegisterHotKey(w, 7, MOD_CONTROL | MOD_NOREPEAT, VK_F4));
  const KeyCode control = XKeysymToKeycode(own_, XK_Control_L), f4 = XKeysymToKeycode(own_, XK_F4);
  auto press = [&] {
    XTestFakeKeyEvent(own_, control, True, CurrentTime);
    XTestFakeKeyEvent(own_, f4, True, CurrentTime);
    XTestFakeKeyEvent(own_, f4, False, CurrentTime);
    XTestFakeKeyEvent(own_, control, False, CurrentTime);
    XFlush(own_);
  };
  press();
  ASSERT_TRUE(pump_until([&] { return !messages(w, {WM_HOTKEY}).empty(); }));
  std::vector<logged> hot;
  for (const logged& m : log)
    if (m.hwnd == w && m.message == WM_HOTKEY) hot.push_back(m);
  ASSERT_EQ(hot.size(), 1u);
  EXPECT_EQ(hot[0].wparam, WPARAM(7));
  EXPECT_EQ(LOWORD(uintptr_t(hot[0].lparam)), MOD_CONTROL);
  EXPECT_EQ(HIWORD(uintptr_t(hot[0].lparam)), VK_F4);
  ASSERT_TRUE(UnregisterHotKey(w, 7));
  log.clear();
  press();
  // The release of Control arrives last; after it no hot key may follow.
  XSync(own_, False);
  int rounds = 0;
  (void)pump_until([&] { return ++rounds > 20; });
  EXPECT_TRUE(messages(w, {WM_HOTKEY}).empty());
}
#endif

// The window manager's part is played by the fixture's own connection:
// it sets the desktop properties as a window manager would.
TEST_F(x11_test, desktop_properties_place_windows_and_switches_reach_the_sinks) {
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{10, 10, 110, 60});
  ASSERT_TRUE(w);
  ::Window id = ::Window(platform::find_window(w)->native);
  const Atom current = XInternAtom(own_, "_NET_CURRENT_DESKTOP", False);
  const Atom on_desktop = XInternAtom(own_, "_NET_WM_DESKTOP", False);
  auto set = [&](::Window target, Atom property, unsigned long value) {
    long item = long(value);
    XChangeProperty(own_, target, property, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&item), 1);
    XSync(own_, False);
  };
  desktop_services services;
  ASSERT_TRUE(services.open());
  IVirtualDesktopManager* manager = services.manager;
  IVirtualDesktopNotificationService* notices = services.notices;
  auto on_current = [&] { return services.on_current(w); };
  auto desktop_of = [&] {
    GUID g{};
    EXPECT_EQ(manager->GetWindowDesktopId(w, &g), S_OK);
    return g;
  };
  // Without the properties there is one desktop.
  EXPECT_EQ(on_current(), TRUE);
  EXPECT_TRUE(desktop_of() == platform::desktop_guid(0));

  counting_sink sink;
  DWORD cookie = 0;
  ASSERT_EQ(notices->Register(&sink, &cookie), S_OK);
  set(DefaultRootWindow(own_), current, 1);
  ASSERT_TRUE(pump_until([&] { return sink.switches == 1; }));
  set(id, on_desktop, 0);
  EXPECT_EQ(on_current(), FALSE);
  EXPECT_TRUE(desktop_of() == platform::desktop_guid(0));
  set(id, on_desktop, 1);
  EXPECT_EQ(on_current(), TRUE);
  // Shown on every desktop: on the current one, whichever it is.
  set(id, on_desktop, 0xFFFFFFFFul);
  set(DefaultRootWindow(own_), current, 3);
  ASSERT_TRUE(pump_until([&] { return sink.switches == 2; }));
  EXPECT_EQ(on_current(), TRUE);
  EXPECT_TRUE(desktop_of() == platform::desktop_guid(3));
  // The same desktop written again is no switch.
  set(DefaultRootWindow(own_), current, 3);
  int rounds = 0;
  (void)pump_until([&] { return ++rounds > 10; });
  EXPECT_EQ(sink.switches, 2);

  EXPECT_EQ(notices->Unregister(cookie), S_OK);
}

TEST_F(x11_test, a_lost_server_ends_the_loop) {
  if (!server_.pid) GTEST_SKIP() << "only with a server of our own";
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  ASSERT_TRUE(w);
  XCloseDisplay(own_);
  own_ = nullptr;
  server_.stop();
  EXPECT_TRUE(pump_until([&] { return quit; }));
  EXPECT_NE(quit_code, 0);
  // The window lives on without its server; presenting and destroying it are safe.
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  EXPECT_TRUE(DestroyWindow(w));
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// On a display, a dialog without a queued answer asks the desktop's file
// chooser; here a stand-in chooser on PATH answers two files.
TEST_F(x11_test, dialogs_without_a_queued_answer_ask_the_desktop_chooser) {
  const std::string folder = test_support::make_temp_folder("vorlix-chooser");
  ASSERT_FALSE(folder.empty());
  const std::string script = std::string(folder) + "/zenity";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >>\"$0.args\"; done\nprintf '/srv/a.txt\\n/srv/b.txt\\n'\n", f);
    std::fclose(f);
    ::chmod(script.c_str(), 0755);
  }
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (std::string(folder) + ":" + saved_path).c_str(), 1);
  char16_t buffer[512] = u"notes.txt";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = 512;
  ofn.lpstrInitialDir = u"\\srv";
  ofn.lpstrTitle = u"Pick";
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  const BOOL chosen = GetOpenFileNameW(&ofn);
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(std::u16string(buffer), u"/srv");
  EXPECT_EQ(std::u16string(buffer + 5), u"a.txt");
  EXPECT_EQ(std::u16string(buffer + 11), u"b.txt");
  std::string args;
  if (FILE* f = std::fopen((script + ".args").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) args += line;
    std::fclose(f);
  }
  EXPECT_NE(args.find("--multiple"), std::string::npos);
  EXPECT_NE(args.find("--title=Pick"), std::string::npos);
  EXPECT_NE(args.find("--filename=/srv/notes.txt"), std::string::npos);
  ::unlink((script + ".args").c_str());
  ::unlink(script.c_str());
  ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace platform_test
