/*
 * Plays a list of shared frames separately for each viewer key, composing them one after another
 * on that viewer's own canvas. viewer_for() finds the viewer or creates it with frame 0 drawn, and
 * advance() is the one place that draws a frame; step() drives it by playback and seek() by frame
 * number. Because a frame builds on what the previous one left, reaching a frame means drawing
 * those before it. Canvases take the image size when they are made, so fit_to_frames() has to run
 * before the first viewer appears.
 */
#include "gool/animated_image.h"

#include <algorithm>

namespace gool {

bool animated_image::needs_animation(viewer_key key) const {
  if (loop_count_ == 0) return true;
  if (frames_.length() <= 1) return false;
  // The unsigned comparison turns a negative loop count into a huge one: -1 becomes 4294967295, in
  // effect endless.
  for (int32_t i = viewers_.length() - 1; i >= 0; --i)
    if (viewers_[i].key == key) return uint32_t(viewers_[i].loop_counter) < uint32_t(loop_count_);
  return true;  // a viewer not yet created has played no loop
}

// Only what the canvases have cached is dropped. The canvases themselves stay, since they hold the
// composed state the next frame is drawn on.
void animated_image::drop_caches() {
  for (int32_t i = viewers_.length() - 1; i >= 0; --i)
    if (viewers_[i].canvas) viewers_[i].canvas->drop_caches();
}

bool animated_image::has_frame_at(int frame_index, viewer_key key) {
  return bool(seek(key, frame_index));
}

// The result refers to an element of viewers_, so use it before another viewer is added or
// removed.
animated_image::viewer& animated_image::viewer_for(viewer_key key) {
  for (int32_t i = viewers_.length() - 1; i >= 0; --i)
    if (viewers_[i].key == key) return viewers_.target()[i];
  viewer v;
  v.key = key;
  // The viewer is stored first and advanced in place, so that the canvas and position (-1 to 0)
  // land in the stored element and not in the local copy.
  const int32_t at = viewers_.push(v);
  viewer& added = viewers_.target()[at];
  advance(added);
  return added;
}

tool::handle<bitmap> animated_image::frame_at(viewer_key key) { return viewer_for(key).canvas; }

void animated_image::advance(viewer& v) {
  if (frames_.is_empty()) return;
  int32_t index = v.current + 1;
  if (index >= frames_.length()) {
    index = 0;
    ++v.loop_counter;  // each wrap to the first frame completes a loop
  }
  if (!v.canvas) {
    v.canvas = new bitmap(width_, height_, true, true);
    if (!v.canvas->is_valid()) {
      v.canvas = nullptr;
      return;
    }
  }
  const frame& f = frames_[index];
  bitmap& canvas = *v.canvas;
  if (index == 0 && v.current >= 0) {
    // A new loop starts from an empty canvas, not from the last frame.
    canvas.fill_region(rect(0, 0, width_, height_), argb(0, 0, 0, 0));
  } else if (index != 0) {
    const frame& previous = frames_[index - 1];
    const rect area(previous.x, previous.y, previous.x + previous.pixels->width(),
                    previous.y + previous.pixels->height());
    if (f.disposal == 2) {
      canvas.fill_region(area, argb(0, 0, 0, 0));
    } else if (f.disposal == 3 && v.saved) {
      // Restore what the area showed before the previous frame was drawn.
      canvas.copy_from(point(area.left, area.top), *v.saved);
      frames_.target()[index - 1].restored = true;
    }
  }
  // The saved area serves one step only; it is cleared here so that a later frame cannot restore
  // an outdated one. The new copy below must be taken after the disposal and before this frame is
  // drawn.
  v.saved = nullptr;
  // Keep what this frame covers when the next frame will restore it.
  if (index + 1 < frames_.length() && frames_[index + 1].disposal == 3) {
    tool::handle<bitmap> keep = new bitmap(f.pixels->width(), f.pixels->height(), true, true);
    keep->copy_region(point(0, 0), canvas,
                      rect(f.x, f.y, f.x + f.pixels->width(), f.y + f.pixels->height()));
    v.saved = keep;
  }
  const rect whole(0, 0, f.pixels->width(), f.pixels->height());
  // Frame 0 is copied whatever its `replace` says, as there is nothing beneath it to blend with.
  if (f.replace != 1 && index != 0) canvas.blend_region(point(f.x, f.y), *f.pixels, whole);
  else canvas.copy_region(point(f.x, f.y), *f.pixels, whole);
  v.current = index;
}

tool::handle<bitmap> animated_image::seek(viewer_key key, int frame_index) {
  viewer& v = viewer_for(key);
  // At most one full round is drawn, so an index that no frame has still ends the loop. With 4
  // frames, going from 3 to 1 takes two advances through frame 0 and counts a loop.
  for (int32_t n = 0; n < frames_.length() && v.current != frame_index; ++n) advance(v);
  return v.canvas;
}

// The pixels must not be null: advance() and fit_to_frames() use them unchecked.
void animated_image::add_frame(bitmap* pixels, int32_t delay, int32_t disposal, int32_t x, int32_t y,
                               int32_t replace) {
  frame f;
  f.pixels = pixels;
  f.delay = delay;
  f.disposal = disposal;
  f.x = x;
  f.y = y;
  f.replace = replace;
  frames_.push(f);
}

void animated_image::fit_to_frames() {
  int32_t right = 0, bottom = 0;
  for (const frame& f : frames_) {
    right = std::max(right, f.x + f.pixels->width());
    bottom = std::max(bottom, f.y + f.pixels->height());
  }
  // The size can only shrink. A 5000 x 5000 screen whose frames reach 100 x 80 becomes 100 x 80,
  // while a frame reaching past the screen does not enlarge it.
  width_ = std::min(width_, right);
  height_ = std::min(height_, bottom);
}

tool::handle<bitmap> animated_image::first_frame() const {
  if (frames_.is_empty()) return nullptr;
  return frames_[0].pixels;
}

int32_t animated_image::step(viewer_key key) {
  if (frames_.is_empty()) return 0;
  if (frames_.length() == 1) {
    viewer_for(key);
    return max_delay;
  }
  // This has to be known before viewer_for() adds the key. A new viewer already shows frame 0, and
  // advancing it again would skip that frame.
  bool created = true;
  for (int32_t i = viewers_.length() - 1; i >= 0 && created; --i) created = viewers_[i].key != key;
  viewer& v = viewer_for(key);
  if (!created) {
    const bool last = v.current == frames_.length() - 1;
    // The counter holds completed loops, and the +1 counts the one ending now. With a loop count
    // of 2, the first arrival at the last frame gives 1 and goes on; the second gives 2 and stops.
    // Setting the counter to the loop count then makes needs_animation() false.
    const bool done = loop_count_ != 0 && uint32_t(v.loop_counter + 1) >= uint32_t(loop_count_);
    if (last && done) {  // a finite animation ends on its last frame
      v.loop_counter = loop_count_;
      return max_delay;
    }
    advance(v);
  }
  const uint32_t delay = uint32_t(frames_[v.current].delay);
  // Compared unsigned, a negative delay is also too large and becomes max_delay.
  return delay > uint32_t(max_delay) ? max_delay : int32_t(delay);
}

// A key that returns later starts again at frame 0 with no loops counted.
void animated_image::forget_viewer(viewer_key key) {
  for (int32_t i = viewers_.length() - 1; i >= 0; --i) {
    if (viewers_[i].key == key) {
      viewers_.remove(i);
      return;
    }
  }
}

}  // namespace gool
