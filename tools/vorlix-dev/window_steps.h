#pragma once
// The window demonstration's step player: input lines routed to the newest
// engine window (headless through the test driver, its clock moved on per
// idle turn; on a real back-end with the real clock), one line whenever the
// thread's queue is idle, so that a step may open a modal dialog and the
// following lines answer it from inside the dialog's nested loop.
//
// Lines ("#" starts a comment). A POSITION is "X Y" in the client area of
// the newest window (a negative Y is on its menu bar) or a target: a
// selector (`#id`, `.toggle`, `li:nth-child(2) .destroy`) naming the middle
// of the first matching element's border box in the newest shown window
// with a match, or with a trailing ":N" the point N pixels in from its left
// edge at mid-height. A POSITION that ends a line may hold spaces; the first
// of drag's two is written in double quotes when it does. A screenshot is
// of the whole window, menu bar included.
//   move POSITION   down POSITION   up POSITION   click POSITION   dblclick POSITION
//   rclick POSITION (the secondary button)
//   wheel down|up|left|right N POSITION    (N notches)
//   drag FROM TO    (the left button held)
//   key [MODIFIER+]...KEY   MODIFIER ctrl, shift, alt or meta; KEY an engine key
//                           name (Enter, Tab, ArrowDown, KeyA), a letter or digit,
//                           or an engine key code of two digits or more
//   type TEXT       (the rest of the line, or one quoted text with \" \\ \n \t;
//                    a line feed is Enter)
//   char WORD       wait MS         screenshot FILE.png (popups over)
//   copy | paste | selectall (Ctrl+C, V, A)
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
