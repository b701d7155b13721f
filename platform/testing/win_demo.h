#pragma once

// The window demonstration: a window whose procedure paints with GDI and logs
// its messages to standard output. With `--auto` (always without a display)
// it drives itself: click, type, resize, screenshot, close.
//
//   win-demo [--auto] [--screenshot <file.png>]
//
// Answers the process exit code.

namespace platform::testing {

int run_win_demo(int argc, char** argv);

}  // namespace platform::testing
