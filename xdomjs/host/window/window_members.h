#pragma once
// The Window members that stop and ask the user (file and folder dialogs,
// modal windows and the message box, one step of the message loop), move
// events between windows, and own a tray icon and hot keys. Each group
// adds its members to the Window prototype and statics to its constructor.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace vjs {

void define_window_dialog_members(JSContext* ctx, script_value prototype);
void define_window_event_members(JSContext* ctx, script_value prototype, script_value constructor);
void define_window_tray_members(JSContext* ctx, script_value prototype);

}  // namespace vjs
