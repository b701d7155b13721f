#pragma once
// Frames and dialogs: the top-level windows of the engine (main windows,
// script-opened windows, modal dialogs), laid over a back-end's window
// class. A frame has a window class of its own whose procedure lets the
// host's window callback see every message, remembers a close that
// arrives while the window is still being made, and ends the message loop
// when the main window goes.

#include <cstdint>

#include "html/dom/view.h"
#include "html/dom/window_params.h"
#include "html/view/view_table.h"
#include "mswin/window.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "tool/string.h"

namespace mswin {

// The host's window callback: it sees every message of the frame; a set
// `handled` makes its result the message's.
using host_window_callback = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam, void* param,
                                         BOOL* handled);

// "R-VANTA-FRAME" followed by the back-end's suffix.
tool::ustring frame_class_name(const char16_t* suffix);
// Registers the frame class of a suffix once per process; later calls
// return at once.
void register_frame_class(const char16_t* suffix, WNDPROC procedure);
// "CreateWindowEx failed with error N: <the system's text>".
tool::ustring create_error_text(DWORD code);
// Shows the text of a refused window in a box titled "Error".
void show_create_error(DWORD code);

template <typename Base>
class frame : public Base {
 public:
  explicit frame(window_params& params) : Base(params) {}

  // Makes the native window with the frame's class and sets the view up;
  // false (no native window, the error shown) when the system refused.
  // A close that came during creation stops it before the set-up.
  virtual bool create(window_params& params);

  bool is_creating() const { return creating_; }
  bool close_requested() const { return close_requested_; }

  static LRESULT window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  ~frame() override = default;

  host_window_callback callback_ = nullptr;
  void* callback_param_ = nullptr;
  bool creating_ = false;
  bool close_requested_ = false;
  bool main_window_ = false;
};

// A modal dialog: made only with a document; closing it re-enables and
// activates its owner.
template <typename Base>
class dialog : public frame<Base> {
 public:
  explicit dialog(window_params& params) : frame<Base>(params) {}

  bool create(window_params& params) override;
  // The modal loop; true when the dialog closed with a return value.
  bool show_dialog_modal();
  void destroy_window() override;

 protected:
  ~dialog() override = default;
};

template <typename Base>
bool frame<Base>::create(window_params& params) {
  const tool::ustring class_name = frame_class_name(Base::frame_class_suffix());
  register_frame_class(Base::frame_class_suffix(), &frame::window_proc);
  callback_ = reinterpret_cast<host_window_callback>(params.delegate);
  callback_param_ = params.delegate_param;
  main_window_ = params.closes_all_children != 0;
  creating_ = true;
  close_requested_ = false;
  const native_geometry g = native_geometry_of(params);
  tool::handle<frame> hold(this);
  HWND made = CreateWindowExW(g.ex_style, class_name.c_str(), params.caption.c_str(), g.style, g.x, g.y, g.width,
                              g.height, g.parent, nullptr, GetModuleHandleW(nullptr), static_cast<frame*>(this));
  if (!made) {
    creating_ = false;
    show_create_error(GetLastError());
    return false;
  }
  if (close_requested_) return true;
  creating_ = false;
  if (!this->hwnd) this->set_hwnd(uintptr_t(made));
  this->setup(params);
  return true;
}

template <typename Base>
LRESULT frame<Base>::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE || message == WM_CREATE) {
    // The frame in the creation data takes its handle.
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    if (auto* made = cs ? static_cast<frame*>(cs->lpCreateParams) : nullptr; made && !made->hwnd)
      made->set_hwnd(uintptr_t(hwnd));
    return message == WM_NCCREATE ? TRUE : 0;
  }
  tool::handle<html::view> v = html::from_hwnd(html::window_handle(hwnd));
  tool::handle<frame> f(dynamic_cast<frame*>(v.ptr()));
  if (!f) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_DESTROY) {
    if (f->main_window_) PostQuitMessage(0);
    // No host call after this one.
    f->callback_ = nullptr;
    f->callback_param_ = nullptr;
  }
  bool handled = false;
  LRESULT result = f->handle_message(hwnd, message, wparam, lparam, handled);
  if (f->callback_ && f->hwnd) {
    BOOL host_handled = FALSE;
    const LRESULT host_result = f->callback_(hwnd, message, wparam, lparam, f->callback_param_, &host_handled);
    if (host_handled) {
      handled = true;
      result = host_result;
    }
  }
  if (message == WM_CLOSE) {
    if (f->creating_) f->close_requested_ = true;
    else if (!handled) f->destroy_window();
    return 0;
  }
  if (f->hwnd) Base::finish_pending_destroy(hwnd, f.ptr());
  return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

template <typename Base>
bool dialog<Base>::create(window_params& params) {
  const bool made = frame<Base>::create(params);
  if (made && !this->close_requested_) {
    // A dialog without a document is closed as soon as it can be.
    if (this->root) this->creating_ = false;
    else this->close_requested_ = true;
    return true;
  }
  if (HWND h = this->handle()) DestroyWindow(h);
  return false;
}

template <typename Base>
bool dialog<Base>::show_dialog_modal() {
  if (!this->show_modal()) return false;
  return this->has_modal_result();
}

template <typename Base>
void dialog<Base>::destroy_window() {
  HWND h = this->handle();
  if (!h) return;
  HWND owner = GetWindow(h, GW_OWNER);
  if (!owner) {
    DestroyWindow(h);
    return;
  }
  EnableWindow(owner, TRUE);
  DestroyWindow(h);
  SetActiveWindow(owner);
}

// A frame, or a dialog, over a back-end's window class with its native
// window made (one without a native window when the system refused it);
// null without parameters.
template <typename Window>
tool::handle<tool::resource> make_frame(window_params* params) {
  if (!params) return nullptr;
  tool::handle<frame<Window>> f(new frame<Window>(*params));
  (void)f->create(*params);
  return f;
}

template <typename Window>
tool::handle<tool::resource> make_dialog(window_params* params) {
  if (!params) return nullptr;
  tool::handle<dialog<Window>> d(new dialog<Window>(*params));
  (void)d->create(*params);
  return d;
}

}  // namespace mswin
