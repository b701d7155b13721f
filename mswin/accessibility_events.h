#pragma once
// Which WinEvent and UI Automation event a behavior event raises.

#include <cstdint>

namespace mswin {

struct accessibility_notice {
  int32_t uia_event = 0;        // 0: none
  uint32_t win_event = 0;       // 0: none
  bool win_event_first = false;  // the WinEvent goes before the UIA event
  bool live_region = false;     // the element's live-region change follows
};

// The notifications of a behavior event's code (with its flags) for a
// target that is or is not a MENU element.
accessibility_notice accessibility_notice_of(uint32_t type, bool target_is_menu);

}  // namespace mswin
