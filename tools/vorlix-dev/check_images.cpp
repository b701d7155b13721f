/*
 * Sends one uniform bitmap through the PNG codec and the blur, then decodes a hand-written GIF
 * held in memory. The bitmap has a single colour, so one colour query can judge every pixel at
 * once. The check goes on after a failed expectation, which is why later uses of a decoded image
 * test its handle again.
 */
#include "gool/animated_image.h"
#include "gool/dib32.h"
#include "gool/image.h"
#include "tools/vorlix-dev/self_check.h"

// Encode a bitmap as PNG and decode it again; blur it; decode a two-frame
// GIF and step it.
VORLIX_SELF_CHECK(images) {
  tool::handle<gool::bitmap> b = new gool::bitmap(8, 6, true);
  b->fill(gool::argb(200, 100, 50, 128));
  tool::array<uint8_t> png;
  check.expect(gool::image::encode(b.ptr(), png, gool::image_type::png, 0) > 0, "bitmap encodes as PNG");
  tool::handle<gool::image> back = gool::image::decode(png.as_slice(), tool::string("check.png"));
  check.expect(back && back->pixel_size() == gool::size(8, 6), "PNG decodes to the same size");
  check.expect(back && back->type() == gool::image_type::png, "PNG decodes with type code 1");
  gool::argb c{};
  // single_color stores the common colour in c; 128 is the alpha given to fill.
  check.expect(back && back->single_color(gool::rect(0, 0, 8, 6), c) && c.a == 128, "round trip keeps alpha");

  gool::pixel_view v = b->pixels();
  gool::stack_blur(v.pixels, v.width, v.height, 3, 3);
  check.expect(b->single_color(gool::rect(0, 0, 8, 6), c), "a uniform bitmap stays uniform under blur");

  // A 2 x 1 GIF with two frames, 20 ms and 30 ms.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 0, 0,
                         0x21, 0xF9, 4, 0, 2, 0, 0, 0, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x0C, 0x0A, 0,
                         0x21, 0xF9, 4, 0, 3, 0, 0, 0, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0,
                         0x3B};
  // The delay fields hold 2 and 3 hundredths of a second, hence 20 and 30 ms.
  tool::handle<gool::image> anim =
      gool::image::decode(tool::slice<uint8_t>(gif, int32_t(sizeof gif)), tool::string());
  check.expect(anim && !anim->is_bitmap() && anim->type() == gool::image_type::gif, "two-frame GIF is animated");
  // The cast below holds only for an image that is not a plain bitmap, so the condition is tested
  // again here.
  if (anim && !anim->is_bitmap()) {
    auto* a = static_cast<gool::animated_image*>(anim.ptr());
    check.expect(a->step(1) == 20 && a->step(1) == 30, "GIF frames step with their delays");
  }
}
