/*
 * Turns the WebP bytes held by the reader into an image: one bitmap for a still picture, an
 * animated_image for an animation. The size is checked against the image limits before pixel
 * memory is taken. An animation then goes through the demuxer frame by frame, and a failure in one
 * frame rejects the whole image. Colours are premultiplied by alpha where the data has alpha.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include "gool/image_reader.h"

namespace gool {

tool::handle<image> webp_reader::read(void*) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data_, length_, &features) != VP8_STATUS_OK) return nullptr;
  const image_limits limits = image_limits::current();
  if (!limits.allows(features.width, features.height)) return nullptr;
  if (!features.has_animation) {
    tool::handle<bitmap> b = new bitmap(features.width, features.height, features.has_alpha != 0, false);
    pixel_view v = b->ensure_pixels_to_overwrite();
    if (v.is_empty()) return nullptr;
    const size_t bytes = size_t(v.length()) * 4;
    // The bitmap itself is the decoder's output, four bytes a pixel with no row padding: a width
    // of 10 gives a stride of 40.
    if (!WebPDecodeBGRAInto(data_, length_, reinterpret_cast<uint8_t*>(v.pixels), bytes, v.width * 4))
      return nullptr;
    if (features.has_alpha) b->premultiply_all();
    return b;
  }
  // Frames are decoded by their own rectangles and composed by the
  // animated image, so a small frame on a large canvas costs its own size.
  WebPData webp_data{data_, length_};
  WebPDemuxer* demux = WebPDemux(&webp_data);
  if (!demux) return nullptr;
  const int32_t canvas_width = int32_t(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  const int32_t canvas_height = int32_t(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  tool::handle<animated_image> result;
  bool ok = limits.allows(canvas_width, canvas_height);
  if (ok) {
    result = new animated_image(canvas_width, canvas_height);
    result->set_loop_count(int32_t(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT)));
  }
  WebPIterator it;
  int64_t total_pixels = 0;
  int32_t previous_disposal = 0;
  if (ok && WebPDemuxGetFrame(demux, 1, &it)) {
    do {
      const bool inside = it.width > 0 && it.height > 0 && it.x_offset >= 0 && it.y_offset >= 0 &&
                          it.x_offset + it.width <= canvas_width && it.y_offset + it.height <= canvas_height;
      // The sum grows before the frame's bitmap is made, so many frames that each fit the canvas
      // still stop at max_animation_pixels. The 64-bit product cannot overflow.
      total_pixels += int64_t(it.width) * it.height;
      if (!inside || total_pixels > limits.max_animation_pixels) {
        ok = false;
        break;
      }
      tool::handle<bitmap> frame = new bitmap(it.width, it.height, true, false);
      pixel_view v = frame->ensure_pixels_to_overwrite();
      if (v.is_empty() || !WebPDecodeBGRAInto(it.fragment.bytes, it.fragment.size, reinterpret_cast<uint8_t*>(v.pixels),
                                              size_t(v.length()) * 4, v.width * 4)) {
        ok = false;
        break;
      }
      if (it.has_alpha) frame->premultiply_all();
      // The animated image clears an area before the next frame (2); WebP
      // names the disposal on the frame it follows.
      result->add_frame(frame.ptr(), it.duration, previous_disposal, it.x_offset, it.y_offset,
                        it.blend_method == WEBP_MUX_NO_BLEND ? 1 : 0);
      // Kept for the next add_frame: if frame 1 asks for background disposal, frame 1 goes in with
      // 0 and frame 2 with 2.
      previous_disposal = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? 2 : 0;
    } while (WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);
  }
  // The normal end and the breaks above both come through here, so the demuxer is freed before the
  // result is judged.
  WebPDemuxDelete(demux);
  if (!ok || !result || result->frame_count() == 0) return nullptr;
  return result;
}

}  // namespace gool
