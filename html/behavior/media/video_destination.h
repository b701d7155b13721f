#pragma once
// The interfaces through which an embedding application feeds decoded
// frames into a video element and hands over its playback control.

#include <cstdint>

#include "tool/om_asset.h"

namespace vorlix {

// Identifiers answered by a destination's get_interface (17 and 20 bytes
// with the terminator); the host side uses the same values.
inline constexpr char video_destination_id[] = "vorlix.video.dest1";
inline constexpr char fragmented_video_destination_id[] = "vorlix.video.fragdest1";

// Colour-space codes of start_streaming (the converter codes).
enum video_color_space : int32_t {
  COLOR_SPACE_YV12 = 1,
  COLOR_SPACE_IYUV = 2,
  COLOR_SPACE_NV12 = 3,
  COLOR_SPACE_YUY2 = 4,
  COLOR_SPACE_RGB24 = 5,
  COLOR_SPACE_RGB555 = 6,
  COLOR_SPACE_RGB565 = 7,
  COLOR_SPACE_RGB32 = 8,
  COLOR_SPACE_BGR32 = 9,
};

// The application's playback control, called from the element's playback
// operations. Getters answer false when they have no value.
class video_feed : public om::asset<video_feed> {
 public:
  virtual bool play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool is_ended(bool& out) = 0;
  virtual bool get_position(double& seconds) = 0;
  virtual bool set_position(double seconds) = 0;
  virtual bool get_duration(double& seconds) = 0;
  virtual bool get_volume(double& out) = 0;
  virtual bool set_volume(double v) = 0;
  virtual bool get_balance(double& out) = 0;
  virtual bool set_balance(double b) = 0;

 protected:
  ~video_feed() override = default;
};

// A video element's frame input. Every operation may be called from any
// thread; frames pushed before start_streaming, after stop_streaming or
// after the element went away answer false.
class video_destination : public om::asset<video_destination> {
 public:
  // Whether the element is still attached.
  virtual bool is_alive() = 0;
  // Starts a stream of width x height frames of `color_space`; the feed
  // (may be null) is kept counted until the stream stops.
  virtual bool start_streaming(int32_t width, int32_t height, int32_t color_space, video_feed* feed) = 0;
  virtual bool stop_streaming() = 0;
  // A whole frame.
  virtual bool render_frame(const uint8_t* data, int64_t size) = 0;
  // A whole frame of packed rows `stride` bytes apart.
  virtual bool render_frame_rows(const uint8_t* data, int64_t size, int64_t stride) = 0;
  virtual void notify_stopped(int32_t reason) = 0;

 protected:
  ~video_destination() override = default;
};

// A destination that also takes rectangles of a frame.
class fragmented_video_destination : public video_destination {
 public:
  // A w x h block of the stream's format with its top-left corner at (x, y).
  virtual bool render_frame_part(const uint8_t* data, int64_t size, int32_t x, int32_t y, int32_t w, int32_t h) = 0;

 protected:
  ~fragmented_video_destination() override = default;
};

}  // namespace vorlix
