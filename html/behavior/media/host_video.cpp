/*
 * Shows video whose frames the application pushes in, and passes playback commands back to the
 * application's feed. Starting a stream installs the feed, a frame bitmap and a converter together
 * under frame_lock_; the render calls convert into that bitmap, and the timer step repaints once
 * its generation has changed. Commands and queries borrow the feed with a counted reference, so a
 * stream that stops meanwhile cannot free it under them. The factories at the end decide whether
 * an element gets such a player or the file player.
 */
#include "html/behavior/media/host_video.h"

#include "html/behavior/media/ds_video.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gool/argb.h"
#include "gool/image.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

// Runs `call` on the feed with a reference held; `fallback` without one.
template <typename R, typename Call>
R with_feed(vorlix::video_feed* feed, R fallback, Call call) {
  // The reference passed in is used up here, so each take_feed() result goes to exactly one call.
  if (!feed) return fallback;
  // The result is kept so that the release can follow it, which rules out void: commands without a
  // result yield 0 through a comma expression.
  R result = call(*feed);
  feed->release();
  return result;
}

// The value a feed getter gives, or 0 when it has none.
template <typename Getter>
double feed_value(vorlix::video_feed* feed, Getter getter) {
  return with_feed(feed, 0.0, [&](vorlix::video_feed& f) {
    double out = 0;
    return getter(f, out) ? out : 0.0;
  });
}

}  // namespace

zero_video_ctl::~zero_video_ctl() {
  if (feed_) feed_->release();
}

// One record answers to both ids. It is returned with a reference added for the caller to release;
// on failure *out is left untouched.
int32_t zero_video_ctl::get_interface(const char* id, vom_asset_t** out) {
  if (!id || !out) return 0;
  if (std::strcmp(id, vorlix::video_destination_id) != 0 && std::strcmp(id, vorlix::fragmented_video_destination_id) != 0)
    return 0;
  add_ref();
  *out = as_record();
  return 1;
}

vorlix::video_feed* zero_video_ctl::take_feed() const {
  tool::cs_guard g(frame_lock_);
  // Counted inside the lock; otherwise stop_streaming() on another thread could drop the last
  // reference between the read and the add.
  if (feed_) feed_->add_ref();
  return feed_;
}

bool zero_video_ctl::is_alive() {
  tool::cs_guard g(frame_lock_);
  return view_ && element_;
}

bool zero_video_ctl::start_streaming(int32_t width, int32_t height, int32_t color_space, vorlix::video_feed* feed) {
  // Taken before the old feed is released, so restarting with the same feed is harmless: the
  // stream's count goes from 1 to 2 and back to 1.
  if (feed) feed->add_ref();
  vorlix::video_feed* old_feed = nullptr;
  bool made = false;
  {
    tool::cs_guard g(frame_lock_);
    old_feed = feed_;
    feed_ = feed;
    // Cleared first, so a refused size leaves no frame and the render calls return false.
    frame_ = nullptr;
    converter_ = nullptr;
    // A size the image limits refuse gives no stream (and no division by a
    // zero width in the repaint).
    if (gool::image_limits::current().allows(width, height)) {
      frame_ = new gool::bitmap(width, height, color_space == vorlix::COLOR_SPACE_RGB32, true);
      converter_ = gool::color_space_converter::create(color_space, width, height);
      made = frame_->is_valid() && converter_;
      if (!made) frame_ = nullptr, converter_ = nullptr;
    }
    dirty_ = gool::rect();
    stream_format_ = color_space;
  }
  // Released outside the lock, since dropping the last reference may run the feed's own code.
  if (old_feed) old_feed->release();
  on_started();
  tool::cs_guard g(frame_lock_);
  if (attached_ && view_ && element_) post_event(view_, element_, element_, EVT_VIDEO_STATE_CHANGE, 0);
  return made;
}

bool zero_video_ctl::stop_streaming() {
  vorlix::video_feed* old_feed = nullptr;
  {
    tool::cs_guard g(frame_lock_);
    frame_ = nullptr;
    converter_ = nullptr;
    old_feed = feed_;
    feed_ = nullptr;
  }
  if (old_feed) old_feed->release();
  notify_stopped(VIDEO_STOP_ENDED);
  return true;
}

// Only a playing stream reports a stop, so a second stop, or one before any start, returns at
// once. During the base call is_playing() is still true.
void zero_video_ctl::notify_stopped(int32_t reason) {
  if (!is_playing()) return;
  video_ctl::notify_stopped(reason);
  play_state_ = 0;
}

// False tells the application that the destination cannot take frames: it has no view, element or
// stream. The outcome of the conversion itself is not reported.
bool zero_video_ctl::render_frame(const uint8_t* data, int64_t size) {
  tool::cs_guard g(frame_lock_);
  if (!view_ || !element_) return false;
  tool::handle<gool::bitmap> frame = frame_;
  if (!frame || !converter_) return false;
  (void)gool::convert_from(*frame, *converter_, data, size);
  notify_coordinator();
  return true;
}

bool zero_video_ctl::render_frame_rows(const uint8_t* data, int64_t size, int64_t stride) {
  tool::cs_guard g(frame_lock_);
  if (!view_ || !element_) return false;
  tool::handle<gool::bitmap> frame = frame_;
  if (!frame || !converter_) return false;
  (void)gool::convert_rows(*frame, *converter_, data, size, stride);
  notify_coordinator();
  return true;
}

bool zero_video_ctl::render_frame_part(const uint8_t* data, int64_t size, int32_t x, int32_t y, int32_t w, int32_t h) {
  tool::cs_guard g(frame_lock_);
  if (!view_ || !element_) return false;
  tool::handle<gool::bitmap> frame = frame_;
  if (!frame || !converter_) return false;
  // Only a block that fits a frame is converted: w, h > 0 and w x h within
  // the frame's pixels.
  const int64_t pixels = int64_t(w) * h;
  // The product is 64-bit so that large sides cannot overflow. The signs need their own test,
  // because -2 x -3 gives a plausible 6. A refused part is dropped with true, so the stream goes
  // on.
  if (w <= 0 || h <= 0 || pixels > int64_t(frame->width()) * frame->height()) return true;
  std::vector<gool::argb> block(size_t(pixels), gool::argb(0, 0, 0, 255));
  if (converter_->carries_alpha()) {
    // Through the stream's converter, so that BGR32 parts swap like its
    // whole frames.
    const int64_t n = std::min(pixels, data ? size / 4 : 0);
    // n is the number of whole pixels the data covers, at 4 bytes each: a 10 x 10 part with 200
    // bytes converts 50 pixels and the other 50 keep the fill. Null data converts none.
    converter_->convert_run(data, n * 4, n, reinterpret_cast<uint32_t*>(block.data()));
    for (int64_t i = 0; i < n; ++i) block[size_t(i)] = block[size_t(i)].premultiplied();
  } else {
    // Other formats: the part converts as a w x h frame of the format.
    tool::handle<gool::color_space_converter> part =
        gool::color_space_converter::create(stream_format_, w, h);
    part->convert(data, size, reinterpret_cast<uint32_t*>(block.data()));
  }
  gool::blit_pixels(*frame, x, y, block.data(), w, h);
  // The area only grows until the next start_streaming(): parts at (0, 0, 10, 10) and (50, 50, 60,
  // 60) make it (0, 0, 60, 60).
  dirty_.unite(gool::rect(x, y, x + w, y + h));
  notify_coordinator();
  return true;
}

gool::rect zero_video_ctl::dirty_rect() const {
  tool::cs_guard g(frame_lock_);
  return dirty_;
}

// Only asks the feed to stop; the frame and the feed reference stay until the application calls
// stop_streaming().
void zero_video_ctl::unload() {
  with_feed(take_feed(), 0, [](vorlix::video_feed& f) { return f.stop(), 0; });
}

bool zero_video_ctl::is_ended() const {
  return with_feed(take_feed(), false, [](vorlix::video_feed& f) {
    bool ended = false;
    return f.is_ended(ended) && ended;
  });
}

double zero_video_ctl::duration() const {
  return feed_value(take_feed(), [](vorlix::video_feed& f, double& out) { return f.get_duration(out); });
}

gool::size zero_video_ctl::video_size() const {
  tool::cs_guard g(frame_lock_);
  return frame_ ? frame_->pixel_size() : gool::size(0, 0);
}

// Without a feed this reports success, while the setters below report failure. Their true means
// that a feed was there, not that it accepted the value.
bool zero_video_ctl::play() {
  return with_feed(take_feed(), true, [](vorlix::video_feed& f) { return f.play(); });
}

void zero_video_ctl::stop() {
  with_feed(take_feed(), 0, [](vorlix::video_feed& f) { return f.pause(), 0; });
}

bool zero_video_ctl::set_position(double seconds) {
  return with_feed(take_feed(), false, [&](vorlix::video_feed& f) { return (void)f.set_position(seconds), true; });
}

double zero_video_ctl::position() const {
  return feed_value(take_feed(), [](vorlix::video_feed& f, double& out) { return f.get_position(out); });
}

bool zero_video_ctl::set_volume(double v) {
  return with_feed(take_feed(), false, [&](vorlix::video_feed& f) { return (void)f.set_volume(v), true; });
}

double zero_video_ctl::volume() const {
  return feed_value(take_feed(), [](vorlix::video_feed& f, double& out) { return f.get_volume(out); });
}

bool zero_video_ctl::set_balance(double b) {
  return with_feed(take_feed(), false, [&](vorlix::video_feed& f) { return (void)f.set_balance(b), true; });
}

double zero_video_ctl::balance() const {
  return feed_value(take_feed(), [](vorlix::video_feed& f, double& out) { return f.get_balance(out); });
}

void zero_video_ctl::on_started() {
  // Streams may start on two threads at once: "start" goes once.
  uint8_t state = play_state_.load();
  // Both 0 and 255 count as not playing. A failed exchange reloads state, so the thread that loses
  // the race sees 1 and returns without a second notification.
  do {
    if (state != 0 && state != 255) return;
  } while (!play_state_.compare_exchange_weak(state, 1));
  notify_started();
}

bool zero_video_ctl::on_behavior_event(view* v, element* el, event& evt) {
  tool::cs_guard g(frame_lock_);
  return video_ctl::on_behavior_event(v, el, evt);
}

int32_t zero_video_ctl::step(view* v, element* el, uint32_t) {
  // Held to the end, across is_ended(), which locks frame_lock_ again in take_feed(): the lock
  // must allow re-entry by its own thread.
  tool::cs_guard g(frame_lock_);
  if (!v || !el) return 0;
  {
    tool::handle<element> hold(el);
    // Asked before the generation test, so a frame the application renders inside its handler is
    // repainted in this same step.
    event_behavior ask(el, el, EVT_VIDEO_FRAME_REQUEST, 0);
    el->on_behavior_event_default(v, ask);
  }
  if (frame_ && frame_->generation() != last_generation_seen_) {
    last_generation_seen_ = frame_->generation();
    const gool::rect box = el->content_box(v, element::space_view);
    if (!dirty_.is_empty() && !box.is_empty() && frame_->width() > 0) {
      // One scale for both axes: the frame is shown at the box's width.
      const double s = double(std::abs(box.width())) / double(frame_->width());
      // With a 640 pixel frame in a 320 pixel box s is 0.5, and dirty (10, 10, 21, 21) becomes (5,
      // 5, 11, 11): left and top are truncated, right and bottom rounded. The box origin then
      // moves it into view coordinates.
      const gool::rect shown(int32_t(dirty_.left * s), int32_t(dirty_.top * s), int32_t(dirty_.right * s + 0.5),
                             int32_t(dirty_.bottom * s + 0.5));
      last_refresh = shown.moved(box.left, box.top);
      v->invalidate_area(last_refresh);
    } else {
      // Whole frames do not add to dirty_, so a stream without parts comes here.
      v->refresh_element(el);
    }
  }
  return is_ended() ? 0 : frame_period;
}

void zero_video_ctl::offer(view* v, element* el, zero_video_ctl* destination) {
  if (!v || !el) return;
  tool::handle<element> hold(el);
  event_behavior ask(el, el, EVT_VIDEO_BIND_REQUEST, 0);
  // When nobody handles the question, the destination is never handed out.
  if (!el->on_behavior_event_default(v, ask)) return;
  event_behavior bind(el, el, EVT_VIDEO_BIND_REQUEST, 1);
  bind.data = tool::value::from_asset(destination->as_record());
  (void)el->on_behavior_event_default(v, bind);
}

// ---- custom_video_ctl ----

bool custom_video_ctl::on_behavior_event(view* v, element* el, event& evt) {
  // The sinking pass goes to the base class, so one request does not lead to an offer in both
  // phases.
  if (evt.cmd() == EVT_VIDEO_OFFER_SITE && !(evt.type & event_sinking)) {
    offer(v, el, this);
    return true;
  }
  return zero_video_ctl::on_behavior_event(v, el, evt);
}

bool custom_video_ctl::on_script_call(view*, element*, method_params& params) {
  if (params.name != tool::string("renderingSite")) return false;
  params.result = tool::value::from_asset(as_record());
  return true;
}

// ---- factories ----

namespace {

// "video": the application may take the element over; else the file player.
class video_factory : public ctl_factory {
 public:
  video_factory() : ctl_factory(tool::chars("video")) {}
  tool::handle<ctl> create(element* el) override {
    if (view* v = el ? el->get_view() : nullptr) {
      // This handle is the only reference at first. The bind event is gone once offer() returns,
      // so a count of 2 or more means the application kept the record. Otherwise the host is
      // dropped at the end of this block and the file player is used, as it is for an element
      // without a view.
      tool::handle<zero_video_ctl> host(new zero_video_ctl());
      zero_video_ctl::offer(v, el, host.ptr());
      // Kept only when the application holds a reference of its own.
      if (host->tool::resource::ref_count() >= 2) return tool::handle<ctl>(host.ptr());
    }
    return tool::handle<ctl>(new ds_video_ctl());
  }

 protected:
  ~video_factory() override = default;
};

class custom_video_factory : public ctl_factory {
 public:
  custom_video_factory() : ctl_factory(tool::chars("custom-video")) {}
  tool::handle<ctl> create(element* el) override {
    if (!el || !el->get_view()) return nullptr;
    return tool::handle<ctl>(new custom_video_ctl());
  }

 protected:
  ~custom_video_factory() override = default;
};

}  // namespace

void register_video_behaviors() {
  // The two players need factories of their own because their create() looks at the element's view
  // before choosing.
  ctl_factory::register_factory(new video_factory());
  ctl_factory::register_factory(new custom_video_factory());
  register_one<video_coordinator_ctl>("video-coordinator");
}

}  // namespace html::behavior
