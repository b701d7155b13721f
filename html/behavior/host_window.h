#pragma once
// A host's native child window bound to an element: at once a widget of the
// element and a window of the view, so that the view moves and clips the
// host's window with its element. The host owns the window; detaching never
// destroys it.

#include <cstdint>

#include "html/dom/ctl.h"
#include "html/dom/iwindow.h"
#include "tool/resource.h"

namespace html {
class element;
class view;
}  // namespace html

namespace html::behavior {

class windowed;

// The window part: a child window (type 4) that knows its host handle and
// the element it follows.
class windowed_part : public iwindow {
 public:
  explicit windowed_part(uintptr_t handle) : handle_(handle) { set_window_type(CHILD); }
  uintptr_t get_hwnd() const { return handle_; }
  void set_hwnd(uintptr_t handle) { handle_ = handle; }
  element* owner_element() const override { return owner_.ptr(); }
  void set_owner(element* el) { owner_ = el; }

 protected:
  ~windowed_part() override = default;

 private:
  uintptr_t handle_ = 0;
  tool::weak_handle<element> owner_;
};

class windowed : public ctl {
 public:
  // Binds `handle` to `el` in `v`: sets the element's windowed flag and
  // registers the window part with the view.
  windowed(view* v, uintptr_t handle, element* el);

  tool::string name() const override { return tool::string(" window"); }
  int32_t control_type() const override { return 37; }
  void detach(view* v, element* el) override;
  iwindow* as_iwindow() override { return part_.ptr(); }
  // The host's window.
  uintptr_t host_window() const { return part_->get_hwnd(); }
  void set_host_window(uintptr_t handle) { part_->set_hwnd(handle); }

  // The child-window widget of `el`, or null.
  static windowed* of(element* el);

 protected:
  ~windowed() override = default;

 private:
  tool::handle<windowed_part> part_;
  tool::weak_handle<view> view_;
};

}  // namespace html::behavior
