/*
 * Holds two process-wide function pointers that upper layers install, and falls back to plain
 * black painting or an empty resource while they are unset.
 */
#include "gool/paint_hooks.h"

#include <atomic>

#include "gool/argb.h"
#include "gool/graphics.h"

namespace gool {

namespace {

std::atomic<fill_stroke_setter> fill_stroke_hook{nullptr};
std::atomic<engine_resource_reader> resource_hook{nullptr};

}  // namespace

void set_fill_stroke_setter(fill_stroke_setter setter) { fill_stroke_hook.store(setter); }

float set_fill_and_stroke(graphics* gfx, sizef size, bool filled, uint8_t opacity, float stroke_factor) {
  // Loaded once into a local, so the pointer tested is the one called even if another thread
  // replaces the hook.
  if (fill_stroke_setter setter = fill_stroke_hook.load()) return setter(gfx, size, filled, opacity, stroke_factor);
  // The fallback ignores `size` and `stroke_factor`.
  argb black(0, 0, 0, opacity);
  gfx->set_stroke_color(black);
  gfx->set_fill_color(filled ? black : argb(0, 0, 0, 0));
  float width = filled ? 0.0f : 1.0f;
  gfx->set_stroke_width(width);
  return width;
}

void set_engine_resource_reader(engine_resource_reader reader) { resource_hook.store(reader); }

tool::bytes engine_resource(tool::wchars name) {
  engine_resource_reader reader = resource_hook.load();
  return reader ? reader(name) : tool::bytes();
}

}  // namespace gool
