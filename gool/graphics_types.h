#pragma once

#include <cstdint>

namespace gool {

class graphics;
class path;
class brush;
class image;
class bitmap;
class text_layout;
class application;

// Line cap, line join and dash styles the back-ends understand.
enum class cap_style : uint8_t { flat, square, round, triangle };
enum class join_style : uint8_t { miter, bevel, round, miter_or_bevel };
enum class dash_style : uint8_t { solid, dash, dot, dash_dot, dash_dot_dot, custom };

// Insets and cell modes of a nine-grid image: the four slice insets cut the
// source and the destination into nine cells; an edge or centre cell whose
// mode is `stretch` is stretched, any other mode tiles it.
struct nine_grid {
  enum mode : uint8_t { tile = 0, round = 1, stretch = 2 };
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint8_t top_mode = stretch, right_mode = stretch, bottom_mode = stretch, left_mode = stretch,
          center_mode = stretch;
};

}  // namespace gool
