#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace platform {

// Leaves new elements uninitialised when a vector grows: the decoders write
// every pixel, and pages of a large buffer nobody wrote cost no memory (a
// damaged file that claims a huge size fails before its pixels are touched).
template <typename T>
struct uninitialised_allocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  uninitialised_allocator() = default;
  template <typename U>
  uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};

// Memory a caller lends for a width x height picture (rows packed top to
// bottom), so that the decoder writes the pixels once, in place; null
// refuses the picture.
using pixel_lender = uint32_t* (*)(void* context, int32_t width, int32_t height);

// A picture decoded by the platform's imaging component: 32-bit pixels,
// blue-green-red-alpha bytes, premultiplied, rows top to bottom.
struct decoded_image {
  int32_t width = 0;
  int32_t height = 0;
  // The pixels, unless `lender` gave the memory.
  std::vector<uint32_t, uninitialised_allocator<uint32_t>> pixels;
  int32_t hotspot_x = 0;  // cursors only
  int32_t hotspot_y = 0;
  pixel_lender lender = nullptr;
  void* lender_context = nullptr;
  // Where the pixels are: `pixels` or the lent memory.
  uint32_t* data = nullptr;
  size_t count = 0;

  decoded_image() = default;
  decoded_image(const decoded_image&) = delete;
  decoded_image& operator=(const decoded_image&) = delete;
  decoded_image(decoded_image&&) = default;
  decoded_image& operator=(decoded_image&&) = default;

  std::span<uint32_t> view() const { return std::span<uint32_t>(data, count); }
  // Forgets the picture; where its pixels go stays.
  void reset() {
    width = height = hotspot_x = hotspot_y = 0;
    pixels = {};
    data = nullptr;
    count = 0;
  }
};

// Widest or tallest picture the imaging component decodes.
constexpr int32_t max_system_image_side = 24000;

// Decodes frame 0 of a JPEG, BMP, ICO or CUR file. False (and `out` left
// empty) when the format is not recognised, the data is damaged (a JPEG
// whose data ends before its first scan is complete included), a side
// exceeds 24000 pixels or width x height exceeds `max_pixels`.
[[nodiscard]] bool decode_system_image(const uint8_t* data, size_t length, int64_t max_pixels, decoded_image& out);

}  // namespace platform
