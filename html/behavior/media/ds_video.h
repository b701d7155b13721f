#pragma once
// The "video" behavior's own player: plays a file or URL through the
// platform's filter graph with a renderer of its own, which converts each
// frame into the behavior's frame bitmap.

#include "gool/color_space_converter.h"
#include "html/behavior/media/video.h"
#include "platform/dshow/dshow.h"

namespace html::behavior {

class ds_video_ctl;

// The renderer filter: accepts the nine uncompressed formats and hands
// formats and frames to its owner (cleared on unload: later frames fail).
class VideoRenderer final : public CBaseVideoRenderer {
 public:
  explicit VideoRenderer(ds_video_ctl* owner) : owner_(owner) {}

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;

  void clear_owner();

 private:
  ~VideoRenderer() override = default;
  ds_video_ctl* owner_;  // guarded by interface_lock
  BITMAPINFOHEADER header_{};
};

class ds_video_ctl final : public video_ctl {
 public:
  tool::chars class_name() const override { return tool::chars("html::behavior::ds_video_ctl"); }

  bool load(const tool::string& url) override;
  void unload() override;
  bool is_loaded() const override { return load_state_ != 0 && load_state_ != 255; }
  bool is_ended() const override;
  double duration() const override;
  gool::size video_size() const override;
  bool play() override;
  void stop() override;
  bool is_playing() const override { return play_state_ != 0 && play_state_ != 255; }
  void rewind() override;
  bool set_position(double seconds) override;
  double position() const override;
  bool set_volume(double v) override;
  double volume() const override;
  bool set_balance(double b) override;
  double balance() const override;
  void on_started() override;
  virtual void on_stopped(int32_t reason);

  // Streaming thread: a new format (converter code and header); a frame.
  bool on_format(int32_t format_code, const BITMAPINFOHEADER& header, bool rgb);
  bool on_frame(const uint8_t* data, int64_t size);

  // html::animation: repaints new frames, ends the stream at its end.
  int32_t step(view* v, element* el, uint32_t time) override;

 protected:
  ~ds_video_ctl() override;

 private:
  bool build_graph();
  void release_graph();

  tool::handle<gool::color_space_converter> converter_;  // guarded by frame_lock_
  IFilterGraph* graph_ = nullptr;
  IMediaControl* media_control_ = nullptr;
  IBasicAudio* basic_audio_ = nullptr;
  IQualProp* quality_ = nullptr;
  VideoRenderer* renderer_ = nullptr;
  IMediaSeeking* media_seeking_ = nullptr;
  uint8_t load_state_ = 255;
  std::atomic<uint8_t> play_state_{255};  // set on frame and streaming threads
  int32_t row_size_ = 0;
  BITMAPINFOHEADER header_{};  // guarded by frame_lock_
  int32_t format_code_ = 0;
  bool rgb_ = false;
  int32_t last_generation_seen_ = -1;
};

}  // namespace html::behavior
