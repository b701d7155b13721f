/*
 * Flattens one video frame into a single byte vector, plane after plane, by appending the visible
 * bytes of each row and leaving the stride padding behind.
 */
#include "platform/dshow/frame_packing.h"

namespace platform {

void pack_video_frame(const GstVideoFrame& frame, std::vector<uint8_t>& out) {
  const int32_t w = GST_VIDEO_FRAME_WIDTH(&frame), h = GST_VIDEO_FRAME_HEIGHT(&frame);
  out.clear();
  auto copy_plane = [&](int32_t plane, int32_t row_bytes, int32_t rows) {
    const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    const int32_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    // The row offset is computed in 64 bits so that a large frame cannot overflow it.
    for (int32_t y = 0; y < rows; ++y)
      out.insert(out.end(), src + int64_t(y) * stride, src + int64_t(y) * stride + row_bytes);
  };
  switch (GST_VIDEO_FRAME_FORMAT(&frame)) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
      copy_plane(0, w, h);
      copy_plane(1, w / 2, h / 2);
      copy_plane(2, w / 2, h / 2);
      break;
    case GST_VIDEO_FORMAT_NV12:
      copy_plane(0, w, h);
      copy_plane(1, w, h / 2);
      break;
    // Packed formats use plane 0 alone: 640 pixels at 4 bytes each give 2560-byte rows.
    default: copy_plane(0, w * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0), h); break;
  }
}

}  // namespace platform
