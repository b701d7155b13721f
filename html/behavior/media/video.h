#pragma once
// The video behaviors: the common base of the players ("video" and
// "custom-video"), which owns the frame bitmap under its frame lock, posts
// the playback events and answers the script class "video"; and the
// "video-coordinator", which repaints a container at a fixed rate while the
// videos inside it receive frames.

#include <atomic>
#include <cstdint>

#include "gool/bitmap.h"
#include "html/behavior/behavior.h"
#include "html/dom/animation.h"
#include "tool/mutex.h"

namespace html::behavior {

// Behavior event codes of the video behaviors.
enum : uint32_t {
  EVT_VIDEO_READY = 0xD1,
  EVT_VIDEO_START = 0xD2,
  EVT_VIDEO_STOP = 0xD3,
  EVT_VIDEO_BIND_REQUEST = 0xD4,     // to the application, synchronous
  EVT_VIDEO_OFFER_SITE = 0xD5,       // asks a "custom-video" to offer its destination
  EVT_VIDEO_COORDINATE = 0xD6,
  EVT_VIDEO_FRAME_READY = 0xD7,
  EVT_VIDEO_FRAME_REQUEST = 0xD8,    // to the application, every timer tick
  EVT_VIDEO_STATE_CHANGE = 0x95,
};
inline constexpr int32_t VIDEO_CTL_TYPE = 39;
inline constexpr int32_t VIDEO_STOP_ENDED = 1;

// The widget side's names (html::ctl and html::animation both have a
// name() of different types); `behavior_name` gives the factory's name.
class video_widget_part : public ctl {
 public:
  video_widget_part() : ctl(HANDLE_BEHAVIOR_EVENT | HANDLE_DATA_ARRIVED | HANDLE_SCRIPT_CALL | HANDLE_DRAW) {}
  tool::string name() const override { return tool::string(behavior_name()); }
  int32_t control_type() const override { return VIDEO_CTL_TYPE; }
  virtual const char* behavior_name() const = 0;

 protected:
  ~video_widget_part() override = default;
};

class video_animator_part : public animation {
 public:
  tool::chars name() const override { return tool::chars("video"); }

 protected:
  ~video_animator_part() override = default;
};

// The players' base. The frame lock guards the frame bitmap and the
// converter only: no call holds it while it waits for another thread.
class video_ctl : public video_widget_part, public video_animator_part {
 public:
  tool::chars class_name() const override { return tool::chars("html::behavior::video_ctl"); }
  const char* behavior_name() const override { return "video"; }

  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  // The script class "video" and the older named calls ("videoPlay" ...).
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  gool::image* image(element*) override;
  // The player's frame timer: a step every 16 ms.
  int32_t start(view*, element*, tool::resource*, tool::resource*) override { return frame_period; }
  tool::resource* current_fore_image() const override;
  static constexpr int32_t frame_period = 16;
  bool draw_content(view* v, gool::graphics* g, element* el, const gool::rect& r, gool::point p) override;
  bool draw_foreground(view* v, gool::graphics* g, element* el, const gool::rect& r, gool::point p) override;

  virtual bool load(const tool::string& url) = 0;
  virtual void unload() = 0;
  virtual bool is_loaded() const = 0;
  virtual bool is_ended() const = 0;
  virtual double duration() const = 0;
  virtual gool::size video_size() const = 0;
  virtual bool play() = 0;
  virtual void stop() = 0;
  virtual bool is_playing() const = 0;
  virtual void rewind() = 0;
  virtual bool set_position(double seconds) = 0;
  virtual double position() const = 0;
  virtual bool set_volume(double v) = 0;
  virtual double volume() const = 0;
  virtual bool set_balance(double b) = 0;
  virtual double balance() const = 0;
  virtual void on_started() {}

  // Posts "start" / "stop" (with the reason) while attached.
  void notify_started();
  void notify_stopped(int32_t reason);
  // Posts "videoframeready" to the coordinator; false without one.
  bool notify_coordinator();

  // The current frame (a counted copy of the handle, taken under the lock).
  tool::handle<gool::bitmap> frame() const;
  element* coordinator_element() const { return coordinator_.ptr(); }
  view* attached_view() const;
  element* attached_element() const;
  tool::string source_url;

 protected:
  ~video_ctl() override = default;
  // The "src" URL resolved against the element's document; empty for none.
  static tool::string resolve_against_document(element* el, tool::wchars text);

  mutable tool::mutex frame_lock_;
  tool::handle<gool::bitmap> frame_;  // guarded by frame_lock_
  view* view_ = nullptr;              // guarded by frame_lock_ for other threads
  element* element_ = nullptr;
  bool attached_ = false;
  tool::weak_handle<element> coordinator_;
  int32_t last_generation_ = -1;

 private:
  bool on_older_call(view* v, element* el, method_params& params);
  bool on_class_call(view* v, element* el, method_params& params);
  tool::value box_value(view* v, element* el) const;
};

// "video-coordinator": repaints its element every period while the videos
// inside send "videoframeready"; stops after 11 idle ticks.
class coordinator_widget_part : public ctl {
 public:
  coordinator_widget_part() : ctl(HANDLE_BEHAVIOR_EVENT | HANDLE_SCRIPT_CALL) {}
  tool::string name() const override { return tool::string("video-coordinator"); }

 protected:
  ~coordinator_widget_part() override = default;
};

class coordinator_animator_part : public animation {
 public:
  tool::chars name() const override { return tool::chars("video-coordinator"); }

 protected:
  ~coordinator_animator_part() override = default;
};

class video_coordinator_ctl : public coordinator_widget_part, public coordinator_animator_part {
 public:
  tool::chars class_name() const override { return tool::chars("html::behavior::video_coordinator_ctl"); }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  // The script class "videoCoordinator": its property "FPS".
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;

  int32_t start(view* v, element* el, tool::resource*, tool::resource*) override { return step(v, el, 0); }
  int32_t step(view* v, element* el, uint32_t time) override;
  void finish(view* v, element* el) override;

  bool running = false;
  bool frame_ready = false;
  int32_t period = 33;
  int32_t idle_ticks = 0;

 protected:
  ~video_coordinator_ctl() override = default;

 private:
  view* view_ = nullptr;
  element* element_ = nullptr;
};

}  // namespace html::behavior
