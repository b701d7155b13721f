// Fuzz target of the video frames GStreamer hands to the player: a frame
// of one of the eight formats the sink accepts, of any small size, with the
// row and plane padding a decoder may add (GStreamer computes the layout),
// filled from the input, repacked as the filter graph repacks it and
// converted as the renderer converts it. The first bytes are the format,
// width, height, the four paddings and the stride alignment; the rest is
// the frame's bytes, repeated to fill it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gool/bitmap.h"
#include "gool/color_space_converter.h"
#include "platform/dshow/frame_packing.h"

namespace {

struct format_case {
  GstVideoFormat format;
  int32_t code;  // the renderer's converter
};
const format_case formats[] = {
    {GST_VIDEO_FORMAT_YV12, gool::color_space_converter::YV12},
    {GST_VIDEO_FORMAT_I420, gool::color_space_converter::I420},
    {GST_VIDEO_FORMAT_NV12, gool::color_space_converter::NV12},
    {GST_VIDEO_FORMAT_YUY2, gool::color_space_converter::YUY2},
    {GST_VIDEO_FORMAT_RGB15, gool::color_space_converter::RGB555},
    {GST_VIDEO_FORMAT_RGB16, gool::color_space_converter::RGB565},
    {GST_VIDEO_FORMAT_BGR, gool::color_space_converter::RGB24},
    {GST_VIDEO_FORMAT_BGRx, 0},
};
constexpr size_t header_bytes = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= header_bytes || size > (1u << 16)) return 0;
  const format_case& f = formats[data[0] % (sizeof formats / sizeof formats[0])];
  const int32_t width = 1 + data[1] % 96, height = 1 + data[2] % 96;
  GstVideoInfo info;
  gst_video_info_init(&info);
  if (!gst_video_info_set_format(&info, f.format, guint(width), guint(height))) return 0;
  GstVideoAlignment align;
  gst_video_alignment_reset(&align);
  align.padding_top = data[3] % 8;
  align.padding_bottom = data[4] % 8;
  align.padding_left = data[5] % 16;
  align.padding_right = data[6] % 16;
  for (guint p = 0; p < GST_VIDEO_MAX_PLANES; ++p) align.stride_align[p] = (1u << (data[7] % 6)) - 1;
  if (!gst_video_info_align(&info, &align)) return 0;
  // The buffer as a decoder fills it; the frame's planes over it, as
  // mapping a frame without a video meta places them.
  // GStreamer's alignment moves a plane that holds two components (NV12's
  // chroma) by the padding once per component, so with padding the plane
  // can run past the buffer. A mapped frame lies in its buffer (mapping
  // refuses a smaller one), so the packer never meets that layout: skip it.
  const int64_t size_needed = int64_t(GST_VIDEO_INFO_SIZE(&info));
  auto fits = [&](guint p, int64_t row_bytes, int64_t rows) {
    return rows <= 0 || int64_t(info.offset[p]) + (rows - 1) * int64_t(info.stride[p]) + row_bytes <= size_needed;
  };
  switch (f.format) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
      if (!fits(0, width, height) || !fits(1, width / 2, height / 2) || !fits(2, width / 2, height / 2)) return 0;
      break;
    case GST_VIDEO_FORMAT_NV12:
      if (!fits(0, width, height) || !fits(1, width, height / 2)) return 0;
      break;
    default:
      if (!fits(0, int64_t(width) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0), height)) return 0;
      break;
  }
  std::vector<uint8_t> buffer(GST_VIDEO_INFO_SIZE(&info));
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = data[header_bytes + i % (size - header_bytes)];
  GstVideoFrame frame{};
  frame.info = info;
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) frame.data[p] = buffer.data() + info.offset[p];
  std::vector<uint8_t> packed;
  platform::pack_video_frame(frame, packed);
  tool::handle<gool::color_space_converter> cv = gool::color_space_converter::create(f.code, width, height);
  // A guard pixel past the frame must stay untouched.
  std::vector<uint32_t> out(size_t(width) * size_t(height) + 1, 0xA5A5A5A5u);
  cv->convert(packed.data(), int64_t(packed.size()), out.data());
  if (out.back() != 0xA5A5A5A5u) std::abort();
  tool::handle<gool::bitmap> shown(new gool::bitmap(width, height, false, false));
  (void)gool::convert_from(*shown, *cv, packed.data(), int64_t(packed.size()));
  return 0;
}
