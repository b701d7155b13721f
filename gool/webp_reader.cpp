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
    if (!WebPDecodeBGRAInto(data_, length_, reinterpret_cast<uint8_t*>(v.pixels), bytes, v.width * 4))
      return nullptr;
    if (features.has_alpha) b->premultiply_all();
    return b;
  }
  WebPData webp_data{data_, length_};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&webp_data, &options);  // RGBA canvas output
  if (!decoder) return nullptr;
  WebPAnimInfo info;
  tool::handle<animated_image> result;
  bool ok = WebPAnimDecoderGetInfo(decoder, &info) && limits.allows(info.canvas_width, info.canvas_height);
  if (ok) {
    result = new animated_image(int32_t(info.canvas_width), int32_t(info.canvas_height));
    result->set_loop_count(int32_t(info.loop_count));
  }
  int previous_timestamp = 0;
  int64_t total_pixels = 0;
  while (ok && WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
      ok = false;
      break;
    }
    total_pixels += int64_t(info.canvas_width) * info.canvas_height;
    if (total_pixels > limits.max_animation_pixels) {
      ok = false;
      break;
    }
    tool::handle<bitmap> frame = new bitmap(int32_t(info.canvas_width), int32_t(info.canvas_height), true, false);
    pixel_view v = frame->ensure_pixels_to_overwrite();
    if (v.is_empty()) {
      ok = false;
      break;
    }
    // The decoder gives red-green-blue-alpha: exchange red and blue.
    const uint8_t* in = canvas;
    for (int64_t i = 0; i < v.length(); ++i, in += 4) v.pixels[i] = argb(in[0], in[1], in[2], in[3]);
    if (features.has_alpha) frame->premultiply_all();
    result->add_frame(frame.ptr(), timestamp - previous_timestamp, 0, 0, 0, 1);
    previous_timestamp = timestamp;
  }
  WebPAnimDecoderDelete(decoder);
  if (!ok || !result || result->frame_count() == 0) return nullptr;
  return result;
}

}  // namespace gool
