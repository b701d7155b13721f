#pragma once
// The record through which every native window of the engine is requested:
// frame, dialog, tool, popup and child windows. The embedding API, the
// script Window class and the engine fill it; the window factories pass it
// to the window's creation step and to the view's setup.
//
// Header-only, beside the view's declaration that names it: the view's
// setup (html/view) and the script host read it below the windowing
// library, which includes it from here. The record keeps the windowing
// layer's name.

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {
class view;
}

namespace mswin {

struct window_params {
  static constexpr int32_t unset = int32_t(0x80000000u);
  static constexpr int32_t tri_unset = 255;

  // Window types.
  enum : int32_t { POPUP_WINDOW = 2, TOOL_WINDOW = 3, CHILD_WINDOW = 4, FRAME_WINDOW = 5, DIALOG_WINDOW = 6 };

  tool::handle<html::view> parent_view;
  int32_t owns_script_runtime = tri_unset;
  int32_t debug_mode = tri_unset;
  int32_t rtl = tri_unset;
  // Script values (objects wrapped as described for engine-kept values).
  tool::value parameters;
  tool::value script_object;
  tool::value content;
  int32_t window_type = 0;
  int32_t initial_state = 0;
  int32_t direct = tri_unset;
  uint8_t survives_parent = 0;
  // The window's documents carry the network mark of the script that opened it.
  uint8_t network_marked = 0;
  tool::ustring caption;
  tool::string url;
  tool::array<uint8_t> pushed_data;
  int32_t pushed = 0;
  int32_t x = unset, y = unset, width = unset, height = unset;
  int32_t alignment = 0;
  int32_t screen = unset;
  uint8_t client = 0;
  uint8_t glassy = 0;
  uint8_t layered = 0;
  uint8_t closes_all_children = 0;
  void* parent_window = nullptr;  // HWND
  void* delegate = nullptr;
  void* delegate_param = nullptr;
  uint32_t style = 0;
  uint32_t ex_style = 0;

  explicit window_params(int32_t type) : window_type(type) { apply_kind_styles(); }

  // Style and extended style from the window type; any other type leaves
  // both as they are. Call again after changing the type.
  void apply_kind_styles() {
    switch (window_type) {
      case POPUP_WINDOW: style = 0x80000000u, ex_style = 0x8; break;               // WS_POPUP, WS_EX_TOPMOST
      case TOOL_WINDOW: style = 0x00CF0000u, ex_style = 0x180; break;              // overlapped, tool + edge
      case CHILD_WINDOW: style = 0x40000000u, ex_style = 0x200; break;             // WS_CHILD, client edge
      case FRAME_WINDOW: style = 0x00CF0000u, ex_style = 0x40100; break;           // overlapped, app + edge
      case DIALOG_WINDOW: style = 0x80CC0000u, ex_style = 0x101; break;            // popup caption sysmenu
      default: break;
    }
  }

  // 0x80000000 and 0x80000001 both mean "not given".
  static bool is_unset(int32_t v) { return v == unset || v == int32_t(0x80000001u); }
  // Whether the rectangle is usable: without a positive width and height
  // the system's default placement takes the whole rectangle.
  bool has_rect() const { return !is_unset(width) && !is_unset(height) && width > 0 && height > 0; }
};

}  // namespace mswin
