#pragma once

#include <cstdint>

#include "gool/image.h"
#include "tool/ring.h"

struct HBITMAP__;  // the platform's GDI bitmap handle (HBITMAP)
struct HICON__;    // the platform's icon and cursor handle (HICON, HCURSOR)

namespace gool {

class dib32;

// Pixels of a complete bitmap: rows top to bottom, stride = width.
struct pixel_view {
  argb* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  bool is_empty() const { return !pixels; }
  int64_t length() const { return int64_t(width) * height; }
  argb* row(int32_t y) const { return pixels + int64_t(y) * width; }
  // Sets every pixel of the rectangle (clamped to the view) to `color`.
  void fill_region(const rect& r, argb color) const;
};

// A 32-bit premultiplied pixel buffer. Every operation that changes the
// pixels increments the generation, the only signal by which derived and
// device copies learn that they are stale.
class bitmap : public image {
 public:
  // One device's copy of the bitmap, kept by the drawing back-end.
  class link : public tool::resource {
   public:
    tool::handle<tool::resource> device_bitmap;
    const void* device = nullptr;
    tool::handle<tool::resource> device_object;
    int32_t generation = 0;

   protected:
    ~link() override = default;
  };

  // Writes a frame into the buffer (video frames): gets the pixel address
  // and the two arguments given to update_with.
  class pixel_writer {
   public:
    virtual void write(argb* pixels, int32_t width, int32_t height, intptr_t arg1, intptr_t arg2) = 0;

   protected:
    ~pixel_writer() = default;
  };

  // With `clear` the buffer is allocated now: transparent for alpha bitmaps,
  // opaque black otherwise; else on first access.
  bitmap(int32_t width, int32_t height, bool has_alpha, bool clear = true);
  // A copy with its own pixels, a new id and generation 0.
  bitmap(const bitmap& other);
  // Copies a DIB section and premultiplies it.
  bitmap(const dib32& dib, bool has_alpha);
  // Copies a GDI bitmap's pixels as they are (no premultiplication); without
  // `has_alpha` every alpha byte becomes 255. The caller keeps the handle.
  bitmap(HBITMAP__* source, bool has_alpha);
  // A cursor handle of the pixels, un-premultiplied, with the hot spot; the
  // caller owns it. Null when the platform refuses the size.
  HICON__* to_hcursor(int32_t hot_x, int32_t hot_y) const;
  // The pixels of an icon or cursor and its hot spot; null when the handle
  // is not one. Icons without 32-bit colour take their alpha from the mask.
  static tool::handle<bitmap> from_hicon(HICON__* icon, point& hot_spot);

  static const void* type_tag() { return &tag_; }
  const void* type_id() const override { return &tag_; }
  bool is_of_type(const void* tag) const override { return tag == &tag_ || image::is_of_type(tag); }
  tool::chars class_name() const override { return tool::chars("bitmap"); }

  tool::handle<image> create_similar(int width, int height) const override;
  bool is_valid() const override;
  bool has_alpha() const override { return has_alpha_; }
  tool::handle<image> image_at_size(void*, int, int) override { return this; }
  tool::handle<bitmap> rasterize(void*, int, int) override { return this; }
  bool single_color(const rect& area, argb& out) const override;
  size pixel_size() const override { return size(width_, height_); }
  void drop_caches() override;
  void fill(argb color) override;
  bool is_bitmap() const override { return true; }
  tool::handle<image> filtered(image_filter* chain) override;
  tool::handle<image> mirrored() override;
  tool::handle<image> transposed() override;
  int32_t generation() const override { return generation_.load(std::memory_order_relaxed); }
  const tool::array<uint8_t>& encoded_bytes() override;

  // The pixels when the buffer is complete, else an empty view.
  pixel_view pixels() const;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t id() const { return id_; }
  void set_has_alpha(bool on) { has_alpha_ = on; }
  // Row y, or null outside the bitmap or before the buffer exists.
  argb* row(int32_t y) const;
  // Allocates a missing buffer. The writable form counts as a change.
  pixel_view ensure_pixels();
  // The same for a caller that writes every pixel itself (decoders): an
  // opaque bitmap's new buffer is not filled with opaque black first.
  pixel_view ensure_pixels_to_overwrite();
  const argb* ensure_pixels_for_reading();
  // Replaces every pixel; false (nothing changed) when the length differs.
  [[nodiscard]] bool set_pixels(tool::slice<argb> pixels);
  tool::slice<uint8_t> pixel_bytes() const;

  void premultiply_all();
  void demultiply_all();
  // Used while a freshly decoded bitmap is still private: no generation change.
  void mirror_horizontally();
  void mirror_vertically();
  void transpose();

  // Copies (or blends over) a source rectangle to a point; both clamped.
  void copy_region(point destination, const bitmap& source, rect source_rect);
  void copy_from(point destination, const bitmap& source);
  void blend_region(point destination, const bitmap& source, rect source_rect);
  void fill_region(const rect& r, argb color);
  void update_with(pixel_writer& writer, intptr_t arg1, intptr_t arg2);
  // Marks the pixels changed after a write through pixels().
  void touch() { generation_.fetch_add(1, std::memory_order_relaxed); }

  // The device copies a back-end keeps (oldest of 4 dropped).
  tool::ring<tool::handle<link>, 4>& device_links() { return links_; }
  // The copy a back-end may attach; released by drop_caches.
  tool::handle<tool::resource>& backend_copy() { return backend_copy_; }
  // True while the bitmap is in the process-wide bitmap list.
  bool is_listed() const { return prev_ != nullptr; }
  // drop_caches on every listed bitmap.
  static void drop_all_caches();

 protected:
  ~bitmap() override;

 private:
  struct filtered_entry {
    tool::handle<image_filter> chain;
    tool::handle<bitmap> result;
  };
  void link_into_list();
  void unlink_from_list();
  bool allocate(bool clear_pixels);

  static inline const char tag_ = 0;
  bitmap* prev_ = nullptr;
  bitmap* next_ = nullptr;
  tool::array<argb> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool has_alpha_ = false;
  int32_t id_ = 0;
  std::atomic<int32_t> generation_{0};
  tool::ring<filtered_entry, 8> filtered_;
  tool::handle<bitmap> mirrored_;
  tool::handle<bitmap> transposed_;
  tool::handle<tool::resource> backend_copy_;
  tool::ring<tool::handle<link>, 4> links_;
};

}  // namespace gool
