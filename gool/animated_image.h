#pragma once

#include <cstdint>

#include "gool/bitmap.h"

namespace gool {

// The frames of a GIF, APNG or animated WebP file, composed per viewer into
// a canvas bitmap. Built completely by its reader; afterwards only the
// viewers' canvases change.
class animated_image : public image {
 public:
  struct frame {
    int32_t x = 0, y = 0;
    // The disposal carried out before this frame is drawn (the previous
    // frame's method): 2 clears the previous frame's area, 3 restores it.
    int32_t disposal = 0;
    int32_t delay = 0;    // milliseconds
    int32_t replace = 0;  // 1 copies the pixels over the canvas, else blends
    tool::handle<bitmap> pixels;
    bool restored = false;
  };

  struct viewer {
    int32_t loop_counter = 0;
    int32_t current = -1;
    viewer_key key = 0;
    tool::handle<bitmap> canvas;
    // The canvas area under the current frame before it was drawn, kept
    // when the next frame restores it (disposal 3).
    tool::handle<bitmap> saved;
  };

  // Longest delay reported by step(); also the delay of a still image.
  static constexpr int32_t max_delay = 100000;

  animated_image(int32_t width, int32_t height) : width_(width), height_(height) {}

  tool::handle<image> image_at_size(void*, int, int) override { return this; }
  tool::handle<bitmap> rasterize(void*, int, int) override { return nullptr; }
  bool needs_animation(viewer_key key) const override;
  size pixel_size() const override { return size(width_, height_); }
  void drop_caches() override;
  bool has_frame_at(int frame_index, viewer_key key) override;

  // The viewer's current canvas (a new viewer shows frame 0).
  tool::handle<bitmap> frame_at(viewer_key key);
  viewer& viewer_for(viewer_key key);
  void advance(viewer& v);
  tool::handle<bitmap> seek(viewer_key key, int frame_index);
  void add_frame(bitmap* pixels, int32_t delay, int32_t disposal, int32_t x, int32_t y, int32_t replace);
  tool::handle<bitmap> first_frame() const;
  // Cuts the canvas to the right and bottom edges its frames reach. Readers
  // call it once all frames are added, so a small file declaring a huge
  // screen costs only what its frames cover.
  void fit_to_frames();
  // Advances the key's viewer; returns the delay of the frame now shown.
  // A finite animation stays on its last frame once its loops are done.
  int32_t step(viewer_key key);
  void forget_viewer(viewer_key key);

  int32_t frame_count() const { return frames_.length(); }
  const frame& frame_info(int32_t i) const { return frames_[i]; }
  int32_t loop_count() const { return loop_count_; }
  void set_loop_count(int32_t n) { loop_count_ = n; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 protected:
  ~animated_image() override = default;

 private:
  tool::array<frame> frames_;
  tool::array<viewer> viewers_;
  int32_t width_ = 0, height_ = 0;
  int32_t loop_count_ = 0;  // plays of the whole animation; 0 plays forever
};

// Decodes a GIF file; false (and `out` unset) on any structural error.
[[nodiscard]] bool gif_decode(const uint8_t* bytes, size_t length, tool::handle<animated_image>& out);

}  // namespace gool
