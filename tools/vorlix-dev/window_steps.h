#pragma once
// The window demonstration's step player: input lines routed to the newest
// engine window (headless through the test driver, its clock moved on per
// idle turn; on a real back-end with the real clock), one line whenever the
// thread's queue is idle, so that a step may open a modal dialog and the
// following lines answer it from inside the dialog's nested loop.
//
// Lines ("#" starts a comment), positions in the client area of the newest
// window (a negative Y is on its menu bar), "#ID" for the centre of the
// element with that id there, or "#ID:X" for X pixels in from its left edge
// at mid-height; a screenshot is of the whole window, menu bar included:
//   move X Y | move #ID       down X Y | down #ID      up X Y | up #ID
//   click X Y | click #ID     key CODE (an engine key code, down and up)
//   char TEXT (typed)         wait MS                  screenshot FILE.png (popups over)
//   copy | paste | selectall (Ctrl+C, V, A)    drag FROM TO (two positions, button held)
// Script console output and each step are written to standard output.

#include <string>

namespace platform::testing {
class test_driver;
}

namespace vorlix_dev {

// Plays the lines, then closes the windows still open (newest first) so
// that every nested loop ends; answers the number of lines not understood.
// `driver` is null on a real back-end.
int play_window_steps(platform::testing::test_driver* driver, const std::string& script);

}  // namespace vorlix_dev
