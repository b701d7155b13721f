/*
 * Supplies the behaviour an image has unless its class overrides it, plus the process-wide size
 * limits. The drawing fallbacks rasterize the image and hand the bitmap to the graphics object,
 * drawing nothing when no bitmap comes back. The transforming ones return the image unchanged. The
 * limits are one shared struct, read and replaced whole under a mutex.
 */
#include "gool/image.h"

#include <mutex>

#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "tool/base64.h"

namespace gool {

namespace {

std::mutex limits_mutex;
image_limits limits;

}  // namespace

// Returns a copy made while the lock is held, so a caller can't see one field from before a set()
// and another from after it.
image_limits image_limits::current() {
  std::lock_guard<std::mutex> lock(limits_mutex);
  return limits;
}

void image_limits::set(const image_limits& l) {
  std::lock_guard<std::mutex> lock(limits_mutex);
  limits = l;
}

// A copy keeps where the image came from, not its type or encoded bytes:
// those describe the original's pixels.
image::image(const image& other) : tool::resource_x<image>(other), url_(other.url_) {}

const char* image::mime_type(image_type type) {
  switch (type) {
    case image_type::none: return "image/unknown";
    case image_type::png: return "image/png";
    case image_type::jpeg: return "image/jpeg";
    case image_type::gif: return "image/gif";
    case image_type::bmp: return "image/bmp";
    case image_type::svg: return "image/svg";
    case image_type::ico: return "image/vnd.microsoft.icon";
    case image_type::webp: return "image/webp";
  }
  // Reached only by a value outside the enumerators, such as 8 cast to image_type, so callers have
  // to test for null.
  return nullptr;
}

tool::handle<image> image::create_similar(int, int) const { return nullptr; }

bool image::is_valid() const {
  size sz = pixel_size();
  return sz.width >= 1 && sz.height >= 1;
}

tool::handle<image> image::image_at_size(void*, int, int) { return nullptr; }

void image::draw_f(graphics* gfx, const rectf& destination, const rect& source, uint8_t opacity) {
  if (!gfx || destination.is_empty() || source.is_empty()) return;
  // The bitmap is asked for at the source's size: a 32 x 32 source drawn into 64 x 64 is scaled by
  // draw_bitmap, not here.
  tool::handle<bitmap> b = rasterize(nullptr, source.width(), source.height());
  if (b) gfx->draw_bitmap(b.ptr(), destination, source, opacity);
}

void image::draw(graphics* gfx, const rect& destination, const rect& source, uint8_t opacity) {
  draw_f(gfx,
         rectf(float(destination.left), float(destination.top), float(destination.right), float(destination.bottom)),
         source, opacity);
}

void image::draw_expanded(graphics* gfx, const rect& destination, const nine_grid& slices, const rect& source) {
  // An empty source is let through, unlike in draw_f, because draw_image_9_grid takes it as the
  // whole bitmap.
  if (!gfx) return;
  tool::handle<bitmap> b = rasterize(nullptr, 0, 0);
  if (b) gfx->draw_image_9_grid(b.ptr(), destination, slices, source);
}

bool image::single_color(const rect&, argb&) const { return false; }

void image::draw_tiled(graphics* gfx, const rect& destination, const rect& source, point offset) {
  if (!gfx || destination.is_empty() || source.is_empty()) return;
  tool::handle<bitmap> b = rasterize(nullptr, 0, 0);
  if (b) gfx->tile_image_part(b.ptr(), destination, source, offset.x, offset.y, 0, 0);
}

// These hand back the same object, not a copy, so changing the result changes this image too.
tool::handle<image> image::filtered(image_filter*) { return this; }
tool::handle<image> image::mirrored() { return this; }
tool::handle<image> image::transposed() { return this; }

const tool::array<uint8_t>& image::encoded_bytes() { return encoded_; }

tool::string image::to_data_url() {
  const tool::array<uint8_t>& bytes = encoded_bytes();
  if (bytes.is_empty() || type_ == image_type::none) return tool::string();
  const char* mime = mime_type(type_);
  if (!mime) return tool::string();
  tool::array<char> text;
  const char* prefix = "data:";
  text.append(prefix, 5);
  text.append(mime, int32_t(std::char_traits<char>::length(mime)));
  text.append(";base64,", 8);
  // A failed encoding drops the prefix as well, so the caller gets a complete URL or an empty
  // string.
  if (!tool::base64_encode(bytes.begin(), bytes.length(), text)) return tool::string();
  return tool::string(text.begin(), text.length());
}

}  // namespace gool
