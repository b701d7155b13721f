#pragma once
// A decoded GStreamer frame repacked into the tight layout the renderer's
// converters read: rows without padding, chroma planes of I420 and YV12
// w/2 x h/2 bytes, NV12's interleaved plane w x h/2 bytes. Only field
// reads of the frame: no GStreamer call, so the repacking can run without
// the library loaded.

#include <cstdint>
#include <vector>

#include <gst/video/video.h>

namespace platform {

void pack_video_frame(const GstVideoFrame& frame, std::vector<uint8_t>& out);

}  // namespace platform
