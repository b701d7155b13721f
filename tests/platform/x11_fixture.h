#pragma once
// The X11 tests' fixture: the display in DISPLAY, or a virtual server
// started for the test; the test is skipped when neither exists. The
// fixture has an Xlib connection of its own besides the back-end's.

// Xlib's macros (None, Bool) must come after the test framework's headers.
#include "tests/platform/window_fixture.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/user32_internal.h"
#include "platform/window_backend.h"

extern char** environ;

namespace platform_test {

// A virtual X server of our own, stopped with the fixture.
struct virtual_server {
  pid_t pid = 0;
  std::string display;

  bool start() {
    for (int n = 90 + int(::getpid() % 50); n < 190; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (::access(lock.c_str(), F_OK) == 0) continue;
      display = ":" + std::to_string(n);
      std::string program = "Xvfb";
      std::string screen = "0", geometry = "1024x768x24";
      char* argv[] = {program.data(), display.data(), const_cast<char*>("-screen"), screen.data(), geometry.data(),
                      const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
      int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) return false;
      // Wait for the server's socket (the server start, not a timing check).
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 500; ++i) {
        if (::access(socket.c_str(), F_OK) == 0) {
          if (Display* d = XOpenDisplay(display.c_str())) {
            XCloseDisplay(d);
            return true;
          }
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          pid = 0;
          break;  // that display number was taken after all
        }
        ::usleep(10000);
      }
      stop();
    }
    return false;
  }

  void stop() {
    if (!pid) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }
};

class x11_test : public window_test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      if (!server_.start()) GTEST_SKIP() << "no X display and no Xvfb";
      ::setenv("DISPLAY", server_.display.c_str(), 1);
      set_display_ = true;
    }
    auto x11 = platform::make_x11_backend();
    if (!x11) GTEST_SKIP() << "the X server did not answer";
    platform::set_backend(std::move(x11));
    own_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(own_);
  }
  void TearDown() override {
    if (own_) XCloseDisplay(own_);
    platform::set_backend(platform::make_null_backend());
    if (set_display_) ::unsetenv("DISPLAY");
    server_.stop();
  }

  // Runs the queue until `done` or a bounded number of rounds.
  template <typename F>
  bool pump_until(F done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit_code = int(msg.wParam);
          quit = true;
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return done();
  }

  void send_to(::Window target, XEvent& e) {
    XSendEvent(own_, target, False, 0, &e);
    XFlush(own_);
  }

  Display* own_ = nullptr;
  virtual_server server_;
  bool set_display_ = false;
  bool quit = false;
  int quit_code = 0;
};

}  // namespace platform_test
