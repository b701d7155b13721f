#pragma once
// A window's touch input: two recogniser viewports (pan and zoom) that are
// given the contacts the document wants, and the handlers that turn their
// content transforms into the view's gesture records.

#include <cstdint>

#include "html/view/gesture.h"
#include "platform/directmanipulation.h"
#include "tool/array.h"

namespace mswin {

class window;

class touch_context {
 public:
  touch_context() = default;
  ~touch_context();
  touch_context(const touch_context&) = delete;
  touch_context& operator=(const touch_context&) = delete;

  // Makes the viewports when the recogniser option is on and a manager
  // exists; a viewport that fails leaves the window without it.
  void init(window& w);
  // Mode 3 pans, mode 5 pinches; null for other modes or on failure.
  IDirectManipulationViewport* create_viewport(window& w, int32_t mode);
  // Pointer messages before the window's own handling; always false.
  bool on_message(window& w, UINT message, WPARAM wparam, LPARAM lparam);
  // Drops the viewports (the window is going away).
  void release();

  int32_t pointer_type = 0;
  tool::array<int32_t> contacts;
  IDirectManipulationViewport* pan = nullptr;
  IDirectManipulationViewport* zoom = nullptr;
  html::gesture_state gestures;

  // The process's manager, made on first use; null when none is available.
  static IDirectManipulationManager* manager();
  // Forgets the manager (tests register a new recogniser).
  static void reset_manager();

 private:
  void start_interaction(window& w, int32_t id);
  // Gives the contact to the viewports the gesture mask allows; false
  // when a viewport refused it.
  bool give_contact(int32_t id);
  void read_pointer_type(int32_t id);
  tool::array<DWORD> cookies_;
};

}  // namespace mswin
