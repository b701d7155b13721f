#pragma once
// Host-fed video: players whose frames the embedding application pushes
// through a video destination ("video" taken over by the application, and
// "custom-video"), and the "video" behavior's own file player.

#include "gool/color_space_converter.h"
#include "gool/geom.h"
#include "html/behavior/media/video.h"
#include "html/behavior/media/video_destination.h"

namespace html::behavior {

// A video whose frames come from the application. The destination's asset
// count is the behavior's own resource count.
class zero_video_ctl : public vorlix::fragmented_video_destination, public video_ctl {
 public:
  tool::chars class_name() const override { return tool::chars("html::behavior::zero_video_ctl"); }

  // The asset slots map onto the behavior's count.
  int32_t add_ref() override { return tool::resource::add_ref(); }
  int32_t release() override { return tool::resource::release(); }
  void finalize() override {}
  int32_t get_interface(const char* id, vom_asset_t** out) override;
  using video_ctl::get_interface;
  // The record handed to the application.
  vom_asset_t* as_record() { return static_cast<vorlix::om::asset_base*>(this); }

  // vorlix::video_destination
  bool is_alive() override;
  bool start_streaming(int32_t width, int32_t height, int32_t color_space, vorlix::video_feed* feed) override;
  bool stop_streaming() override;
  bool render_frame(const uint8_t* data, int64_t size) override;
  bool render_frame_rows(const uint8_t* data, int64_t size, int64_t stride) override;
  void notify_stopped(int32_t reason) override;
  bool render_frame_part(const uint8_t* data, int64_t size, int32_t x, int32_t y, int32_t w, int32_t h) override;

  // video_ctl
  bool load(const tool::string&) override { return true; }
  void unload() override;
  bool is_loaded() const override { return load_state_ != 0 && load_state_ != 255; }
  bool is_ended() const override;
  double duration() const override;
  gool::size video_size() const override;
  bool play() override;
  void stop() override;
  bool is_playing() const override { return play_state_ != 0 && play_state_ != 255; }
  void rewind() override { (void)set_position(0); }
  bool set_position(double seconds) override;
  double position() const override;
  bool set_volume(double v) override;
  double volume() const override;
  bool set_balance(double b) override;
  double balance() const override;
  void on_started() override;

  // html::animation: asks the application for a frame, repaints what changed.
  int32_t step(view* v, element* el, uint32_t time) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;

  // The partial frames' dirty rectangle since the stream started.
  gool::rect dirty_rect() const;
  // The view area the last timer step repainted for a partial frame.
  gool::rect last_refresh;

  // Offers the destination to the application: a bind request with reason
  // 0, then, when handled, one carrying the destination as its data.
  static void offer(view* v, element* el, zero_video_ctl* destination);

 protected:
  ~zero_video_ctl() override;

 private:
  // The feed with a reference of the caller's, or null: feed calls run
  // outside the frame lock.
  vorlix::video_feed* take_feed() const;

  tool::handle<gool::color_space_converter> converter_;  // guarded by frame_lock_
  vorlix::video_feed* feed_ = nullptr;                   // counted; guarded by frame_lock_
  uint8_t load_state_ = 255;
  std::atomic<uint8_t> play_state_{255};  // set on frame and streaming threads
  int32_t stream_format_ = 0;
  gool::rect dirty_;
  int32_t last_generation_seen_ = 0;
};

// "custom-video": always host-fed; offers its destination on request.
class custom_video_ctl final : public zero_video_ctl {
 public:
  tool::chars class_name() const override { return tool::chars("html::behavior::custom_video_ctl"); }
  const char* behavior_name() const override { return "custom-video"; }
  bool on_behavior_event(view* v, element* el, event& evt) override;
  // Its script class has one method, "renderingSite".
  bool on_script_call(view* v, element* el, method_params& params) override;

 protected:
  ~custom_video_ctl() override = default;
};

}  // namespace html::behavior
