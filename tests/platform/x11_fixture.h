#pragma once
// The X11 tests' fixture: the display in DISPLAY, or a virtual server
// started for the test; the test is skipped when neither exists. The
// fixture has an Xlib connection of its own besides the back-end's.

// Xlib's macros (None, Bool) must come after the test framework's headers.
#include "tests/platform/window_fixture.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/user32_internal.h"
#include "platform/window_backend.h"

extern char** environ;

namespace platform_test {

// A virtual X server of our own, stopped with the fixture. The server
// picks a free display number itself and writes it to a pipe: test
// processes running side by side never race for one number. It keeps
// running as connections close (no reset between the probe below and the
// back-end's own connection).
struct virtual_server {
  pid_t pid = 0;
  std::string display;

  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string program = "Xvfb", fd = std::to_string(fds[1]);
    std::string screen = "0", geometry = "1024x768x24";
    char* argv[] = {program.data(),
                    const_cast<char*>("-displayfd"),
                    fd.data(),
                    const_cast<char*>("-screen"),
                    screen.data(),
                    geometry.data(),
                    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),
                    const_cast<char*>("-noreset"),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid = 0;
      ::close(fds[0]);
      return false;
    }
    // The number arrives once the server listens; end of file means it
    // exited (the wait is for the server's start, not a timing check).
    std::string number;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) break;
      char c = 0;
      const ssize_t got = ::read(fds[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      stop();
      return false;
    }
    display = ":" + number;
    if (Display* d = XOpenDisplay(display.c_str())) {
      XCloseDisplay(d);
      return true;
    }
    stop();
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
