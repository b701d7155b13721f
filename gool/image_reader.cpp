/*
 * Turns encoded bytes into an image by offering them to one reader after another until one answers
 * non-null. image::decode drives that chain, and image::create also attaches the encoded bytes. A
 * reader answers null both for a foreign format and for data it cannot decode, so refused bytes
 * still reach the later readers. SVG goes through a factory shared by the whole process, which has
 * to be installed with set_svg_image_factory before SVG data can decode. Once a reader succeeds,
 * decode applies the EXIF orientation to bitmaps and records the URL and type.
 */
#include "gool/image_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gool/exif.h"
#include "platform/system_imaging.h"
#include "tool/format.h"
#include "tool/url.h"

namespace gool {

namespace {

// Not owned here: the installed factory has to outlive the decodes that use it.
std::atomic<svg_image_factory*> svg_factory{nullptr};

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

tool::handle<image> bgra_reader::read(void*) {
  // The length test comes first, so the tag and both size fields are read from bytes that exist.
  if (length_ < 12 || std::memcmp(data_, "BGRA", 4) != 0) return nullptr;
  const uint64_t width = be32(data_ + 4), height = be32(data_ + 8);
  // 64-bit arithmetic: a 12-byte file cannot declare a size that wraps.
  if (length_ - 12 != width * height * 4) return nullptr;
  // The limits see the 64-bit values, before the casts to int32_t below could change them.
  if (!image_limits::current().allows(int64_t(width), int64_t(height))) return nullptr;
  tool::handle<bitmap> b = new bitmap(int32_t(width), int32_t(height), true, false);
  pixel_view v = b->ensure_pixels_to_overwrite();
  if (v.is_empty()) return nullptr;
  std::memcpy(static_cast<void*>(v.pixels), data_ + 12, size_t(width * height * 4));
  // The file holds straight alpha and the bitmap premultiplied, so the conversion has to follow
  // the copy.
  b->premultiply_all();
  return b;
}

tool::handle<image> gif_reader::read(void*) {
  tool::handle<animated_image> a;
  if (!gif_decode(data_, length_, a)) return nullptr;
  if (a->frame_count() == 1) return a->first_frame();
  return a;
}

void set_svg_image_factory(svg_image_factory* factory) { svg_factory.store(factory); }

bool svg_reader::recognises(const uint8_t* data, size_t length, const tool::string& url) {
  auto has_tag = [&](size_t window) {
    window = std::min(window, length);
    // Adding to i instead of subtracting from window keeps data shorter than 4 bytes from wrapping
    // the unsigned size.
    for (size_t i = 0; i + 4 <= window; ++i)
      if (std::memcmp(data + i, "<svg", 4) == 0) return true;
    return false;
  };
  if (has_tag(256)) return true;
  // The extension of the URL's path, so "x.svg?v=2" counts as SVG.
  tool::string extension = tool::url(url.chars()).extension();
  // Setting bit 0x20 folds ASCII capitals to lower case: 'S' is 0x53 and becomes 0x73, so "SVG"
  // matches too.
  if (extension.length() != 3 || (extension[0] | 0x20) != 's' || (extension[1] | 0x20) != 'v' ||
      (extension[2] | 0x20) != 'g')
    return false;
  // Document channel, warning level. The preamble is at most the data there is.
  constexpr int document_channel = 1, warning_level = 1;
  tool::debug_printf(document_channel, warning_level,
                     "svg file <%s> does not contain '<svg ' in first 256 bytes\nfile preambula(256):%.*s\n",
                     url.c_str(), int(std::min<size_t>(length, 256)), reinterpret_cast<const char*>(data));
  // A tag at offset 600 is found here for a .svg URL; without that extension the same data has
  // already been refused.
  return has_tag(1024);
}

tool::handle<image> svg_reader::read(void* context) {
  if (!recognises(data_, length_, url_)) return nullptr;
  svg_image_factory* factory = svg_factory.load();
  if (!factory) return nullptr;
  return factory->create_svg_image(data_, length_, url_, context);
}

tool::handle<image> wic_reader::read(void*) {
  // The decoder writes straight into the bitmap's pixels: a large photograph
  // is never held twice.
  struct lent_bitmap {
    tool::handle<bitmap> b;
    static uint32_t* lend(void* context, int32_t width, int32_t height) {
      auto* self = static_cast<lent_bitmap*>(context);
      // The limits are tested before the bitmap is allocated; a refusal leaves `b` null.
      if (!image_limits::current().allows(width, height)) return nullptr;
      self->b = new bitmap(width, height, true, false);
      pixel_view v = self->b->ensure_pixels_to_overwrite();
      if (v.is_empty()) {
        self->b = nullptr;
        return nullptr;
      }
      static_assert(sizeof(argb) == sizeof(uint32_t));
      return reinterpret_cast<uint32_t*>(v.pixels);
    }
  } target;
  platform::decoded_image decoded;
  decoded.lender = &lent_bitmap::lend;
  // `target` lives in this stack frame, so the lender and its context are good only until read()
  // returns.
  decoded.lender_context = &target;
  if (!platform::decode_system_image(data_, length_, image_limits::current().max_pixels, decoded)) return nullptr;
  return target.b;
}

tool::handle<image> image::decode(tool::slice<uint8_t> bytes, const tool::string& url, void* context) {
  if (bytes.size() <= 4) return nullptr;
  const uint8_t* data = bytes.start;
  const size_t length = size_t(bytes.size());
  tool::handle<image> result;
  image_type type = image_type::none;
  // Each condition stores the reader's answer in `result`, so the first success keeps its image
  // and ends the chain.
  if ((result = bgra_reader(data, length, url).read(context))) type = image_type::bmp;
  else if ((result = gif_reader(data, length, url).read(context))) type = image_type::gif;
  else if ((result = png_reader(data, length, url).read(context))) type = image_type::png;
  else if ((result = svg_reader(data, length, url).read(context))) type = image_type::svg;
  else if ((result = webp_reader(data, length, url).read(context))) type = image_type::webp;
  else if ((result = wic_reader(data, length, url).read(context))) type = image_type::none;
  if (!result) return nullptr;
  // Photographs carry their camera orientation; only JPEG data can.
  const exif_scan scan = exif_orientation(data, length);
  // Orientation 1 is upright and needs no work. The is_bitmap() test is what makes the static_cast
  // below valid.
  if (scan.reached_scan && scan.orientation > 1 && result->is_bitmap())
    apply_orientation(*static_cast<bitmap*>(result.ptr()), scan.orientation);
  result->set_url(url);
  result->set_type(type);
  return result;
}

tool::handle<image> image::create(const tool::array<uint8_t>& bytes, const tool::string& url, void* context) {
  tool::handle<image> img = decode(bytes.as_slice(), url, context);
  // An image obtained from decode() directly does not get its encoded bytes attached.
  if (img) img->set_encoded_bytes(bytes);
  return img;
}

}  // namespace gool
