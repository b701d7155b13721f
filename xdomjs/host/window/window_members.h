#pragma once
// The Window members that stop and ask the user (file and folder dialogs,
// modal windows and the message box, one step of the message loop), move
// events between windows, and own a tray icon and hot keys. Each group
// hands its entries to the Window class, which lays out the prototype and
// the constructor in one fixed order.

#include <span>

#include "jsengine/runtime/native_function.h"

namespace vjs {

struct window_member_group {
  std::span<const function_list_entry> members;  // of the prototype
  std::span<const function_list_entry> statics;  // of the constructor
};

window_member_group window_dialog_members();
window_member_group window_event_members();
window_member_group window_tray_members();

}  // namespace vjs
