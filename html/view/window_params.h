#pragma once
// The window parameters a document sets through attributes of its root
// element: frame kind, resize and minimise/maximise switches, backdrop,
// corners, sizes and screen alignment.

#include <cstdint>

#include "html/values/length_spec.h"
#include "tool/string.h"

namespace html {

class element;

struct window_params {
  static constexpr int32_t unset = int32_t(0x80000000);

  int32_t frame_kind = unset;  // 0 default, 1 transparent, 2 solid, 3 solid with shadow, 4 extended
  int32_t resizable = unset;
  int32_t minimizable = unset;
  int32_t maximizable = unset;
  int32_t blur_behind = unset;
  length_spec width;
  length_spec height;
  int32_t alignment = 5;  // keypad point code
  int32_t corners = unset;
  length_spec min_width;
  length_spec min_height;
  length_spec max_width;
  length_spec max_height;

  // Reads the root element's window attributes; fields without an
  // attribute keep their defaults. Unknown words never fail the read.
  void read(element* root);
};

// "window-frame" keywords: unlisted text gives 0.
int32_t window_frame_kind(tool::chars text);
// The older "custom-frame": "false"/"none" 0, "solid"/"glassy" 2,
// "solid-with-shadow" 3, anything else 1.
int32_t custom_frame_kind(tool::chars text);
// Space-separated words of "window-blurbehind" / "window-corners" ORed
// together ("inherit" adds 0x80000001, a 0 word resets); unset when no word
// is known.
int32_t blur_behind_flags(tool::chars text);
int32_t window_corner_flags(tool::chars text);

}  // namespace html
