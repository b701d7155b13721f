#pragma once
// The debug-output channels and severity the markup reader reports on.

#include "tool/format.h"

namespace html {

enum debug_channel : int { debug_channel_dom = 1, debug_channel_css = 2 };
constexpr int debug_severity_warning = 1;

template <typename... Args>
void markup_warning(int channel, const char* format, Args... args) {
  tool::debug_printf(channel, debug_severity_warning, format, args...);
}

}  // namespace html
