/*
 * Implements the shared part of the video players and the coordinator that repaints for them. When
 * playback starts, the player sends an event asking for a coordinator: if one answers, frame
 * notices are posted to it, otherwise the player registers itself as an animation of the view.
 * Script calls are tried against two sets of names, both of which end in the same virtual playback
 * operations. Those operations are called here without frame_lock_ held, because they may need the
 * lock themselves or wait for a thread that does.
 */
#include "html/behavior/media/video.h"

#include <cmath>

#include "html/behavior/named_calls.h"
#include "html/dom/document.h"
#include "html/dom/element_float_param.h"
#include "html/dom/view.h"
#include "html/paint/painting.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// Anything but a number counts as 0: a position set to a string seeks to 0, and such an "FPS"
// gives the 32 ms default.
double number_of(const tool::value& v) { return v.is_number() ? v.get_double() : 0; }

// A repaint period from frames per second: 32 ms for none; at least 1 ms,
// since a step answering 0 would end the coordinator.
int32_t period_of(double fps) {
  if (!(fps > 0)) return 32;
  // Cut to whole milliseconds: 30 gives 33, 60 gives 16, and 2000 gives 0, which is raised to 1.
  const double ms = std::trunc(1000.0 / fps);
  return ms < 1 ? 1 : int32_t(ms);
}

}  // namespace

// ---- video_ctl ----

view* video_ctl::attached_view() const {
  // The lock covers just the read. The result is a plain pointer that does not keep the view
  // alive, and detach may clear the member right afterwards.
  tool::cs_guard g(frame_lock_);
  return view_;
}

element* video_ctl::attached_element() const {
  tool::cs_guard g(frame_lock_);
  return element_;
}

tool::handle<gool::bitmap> video_ctl::frame() const {
  tool::cs_guard g(frame_lock_);
  return frame_;
}

tool::string video_ctl::resolve_against_document(element* el, tool::wchars text) {
  tool::string relative = tool::to_utf8(text);
  // Empty text goes back as it is instead of being resolved into some URL.
  if (!relative.length()) return relative;
  document* doc = el ? el->get_document() : nullptr;
  return doc ? doc->resolve_url(relative.chars()) : relative;
}

// The fields are set first so that a notice raised during load or play finds its view and element,
// and the inner braces release the lock that notify_started takes again. A failed load does not
// fail the attach, so script can still load another source.
bool video_ctl::attach(view* v, element* el) {
  {
    tool::cs_guard g(frame_lock_);
    view_ = v;
    element_ = el;
    attached_ = true;
  }
  if (has_attribute(el, "src")) {
    source_url = resolve_against_document(el, attribute_text(el, "src").chars());
    if (load(source_url)) (void)play();
  }
  return true;
}

// The order matters. attached_ is cleared first, so start and stop notices raised by unload are
// dropped; unload then runs without the lock, while view_ and element_ are still set; the pointers
// are cleared last.
void video_ctl::detach(view* v, element* el) {
  {
    tool::cs_guard g(frame_lock_);
    attached_ = false;
  }
  if (v && el) {
    unload();
    if (!coordinator_.ptr()) v->remove_animation_of(el, this);
  }
  tool::cs_guard g(frame_lock_);
  view_ = nullptr;
  element_ = nullptr;
}

// The lock is held through the post, so detach cannot clear the pointers between the test and
// their use.
void video_ctl::notify_started() {
  tool::cs_guard g(frame_lock_);
  if (attached_ && view_ && element_) post_event(view_, element_, element_, EVT_VIDEO_START, 0);
}

void video_ctl::notify_stopped(int32_t reason) {
  tool::cs_guard g(frame_lock_);
  if (attached_ && view_ && element_) post_event(view_, element_, element_, EVT_VIDEO_STOP, reason);
}

bool video_ctl::notify_coordinator() {
  tool::cs_guard g(frame_lock_);
  // coordinator_ is weak and gives null once its element is gone; the counted handle keeps the
  // element for the length of the post.
  tool::handle<element> c = coordinator_.ptr();
  if (!c || !view_) return false;
  post_event(view_, c.ptr(), c.ptr(), EVT_VIDEO_FRAME_READY, 0);
  return true;
}

bool video_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.target.ptr() != el || !v) return false;
  // With the cancelled flag masked out, a cancelled event still switches the repainting. The exact
  // comparisons accept the sinking phase, handled or not, so the same event is not acted on again
  // in a later phase.
  const uint32_t type = evt.type & ~uint32_t(event_cancelled);
  if (type == (event_sinking | EVT_VIDEO_START) || type == (event_sinking | event_handled | EVT_VIDEO_START)) {
    // Sent rather than posted, because the answer is read from ask.source() on return: a
    // coordinator puts its own element there. The handle keeps the element while other handlers
    // run. Without an answer an earlier coordinator stays in use.
    event_behavior ask(el, nullptr, EVT_VIDEO_COORDINATE, 0);
    tool::handle<element> hold(el);
    if (v->send_event(ask) && ask.source()) coordinator_ = ask.source();
    if (!coordinator_.ptr()) v->start_animation(el, static_cast<animation*>(this));
  } else if (type == (event_sinking | EVT_VIDEO_STOP) || type == (event_sinking | event_handled | EVT_VIDEO_STOP)) {
    if (!coordinator_.ptr()) v->remove_animation_of(el, static_cast<animation*>(this));
  }
  return false;
}

gool::image* video_ctl::image(element*) { return frame_.ptr(); }

tool::resource* video_ctl::current_fore_image() const { return frame_.ptr(); }

// The element draws the frame bitmap as its image: the lock keeps a frame
// thread from replacing or releasing it meanwhile.
bool video_ctl::draw_content(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point p) {
  tool::cs_guard guard(frame_lock_);
  draw_items(v, g, *el, p);
  return true;
}

bool video_ctl::draw_foreground(view* v, gool::graphics* g, element* el, const gool::rect&, gool::point p) {
  tool::cs_guard guard(frame_lock_);
  // The qualifier is needed: the bare name would find this member function instead of the free
  // one.
  html::draw_foreground(v, g, *el, p);
  return true;
}

tool::value video_ctl::box_value(view* v, element* el) const {
  if (!v || !el) return tool::value();
  const gool::rect box = el->content_box(v, element::space_view);
  // Script reads the box by index, so the order left, top, width, height is part of the interface.
  tool::value list = tool::value::make_array(0);
  list.set_element(0, tool::value::from_int(box.left));
  list.set_element(1, tool::value::from_int(box.top));
  list.set_element(2, tool::value::from_int(std::abs(box.width())));
  list.set_element(3, tool::value::from_int(std::abs(box.height())));
  return list;
}

// The names must match the strings tested in on_class_call, and the counts 5 and 9 in the passport
// must follow the tables. The tables are per thread, so the returned pointer is for use on the
// calling thread.
const vom_passport_t* video_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("load", 1), VX_NAMED_METHOD("unload", 0),  VX_NAMED_METHOD("play", 0),
      VX_NAMED_METHOD("stop", 0), VX_NAMED_METHOD("rewind", 0),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_PROPERTY("isPlaying"),      VX_NAMED_PROPERTY("isEnded"),        VX_NAMED_PROPERTY("duration"),
      VX_NAMED_RW_PROPERTY("position"),    VX_NAMED_PROPERTY("height"),         VX_NAMED_PROPERTY("width"),
      VX_NAMED_PROPERTY("renderingBox"),   VX_NAMED_RW_PROPERTY("audioVolume"), VX_NAMED_RW_PROPERTY("audioBalance"),
  };
  thread_local const vom_passport_t passport{vorlix::name_atom("video"), methods, 5, properties, 9,
                                             nullptr, nullptr, nullptr};
  return &passport;
}

// The handle keeps the player alive should a call lead to its release. Older names go first:
// "audioVolume" and "audioBalance" exist in both sets, so with no argument or one the older
// interface answers, and a write returns the value then in force.
bool video_ctl::on_script_call(view* v, element* el, method_params& params) {
  tool::handle<video_ctl> hold(this);
  return on_older_call(v, el, params) || on_class_call(v, el, params);
}

// The named calls of the older interface. They run without the frame lock
// held across the call: a stop may wait for a frame thread that waits for
// the lock.
bool video_ctl::on_older_call(view* v, element* el, method_params& params) {
  const tool::string& name = params.name;
  const int32_t argc = params.arguments.length();
  const tool::value arg = argc ? params.arguments[0] : tool::value();
  auto is = [&](const char* n) { return name == tool::string(n); };
  tool::value& result = params.result;
  if (argc == 0) {
    if (is("videoIsPlaying")) result = tool::value::from_bool(is_playing());
    else if (is("videoIsEnded")) result = tool::value::from_bool(is_ended());
    else if (is("videoDuration")) result = tool::value::from_float(duration());
    else if (is("videoPosition")) result = tool::value::from_float(position());
    else if (is("videoWidth")) result = tool::value::from_int(video_size().width);
    else if (is("videoHeight")) result = tool::value::from_int(video_size().height);
    else if (is("videoBox")) result = box_value(v, el);
    else if (is("audioVolume")) result = tool::value::from_float(volume());
    else if (is("audioBalance")) result = tool::value::from_float(balance());
    else if (is("videoUnload")) unload(), result = tool::value::from_bool(true);
    else if (is("videoPlay")) result = tool::value::from_bool(play());
    else if (is("videoStop")) {
      // Read before stop(), which may change it; the result tells whether there was anything to
      // stop.
      const bool loaded = is_loaded();
      if (loaded) stop();
      result = tool::value::from_bool(loaded);
    } else if (is("videoRewind")) rewind(), result = tool::value::from_float(position());
    else return false;
    return true;
  }
  if (argc != 1) return false;
  // Writes answer with the value read back, which shows what the player made of the request.
  // "videoPlay" with 12.5 seeks there first and plays even if the seek fails.
  if (is("videoPosition")) (void)set_position(number_of(arg)), result = tool::value::from_float(position());
  else if (is("audioVolume")) (void)set_volume(number_of(arg)), result = tool::value::from_float(volume());
  else if (is("audioBalance")) (void)set_balance(number_of(arg)), result = tool::value::from_float(balance());
  else if (is("videoPlay")) (void)set_position(number_of(arg)), result = tool::value::from_bool(play());
  else if (is("videoLoad")) {
    if (!arg.is_string()) return false;
    source_url = resolve_against_document(el, arg.get_string().chars());
    result = tool::value::from_bool(load(source_url));
  } else return false;
  return true;
}

// The script class "video": methods by name, properties read with no
// argument and written with one.
bool video_ctl::on_class_call(view* v, element* el, method_params& params) {
  const tool::string& name = params.name;
  const int32_t argc = params.arguments.length();
  const tool::value arg = argc ? params.arguments[0] : tool::value();
  auto is = [&](const char* n) { return name == tool::string(n); };
  tool::value& result = params.result;
  // Methods are matched before the argument count is looked at, so extra arguments to them are
  // ignored. For the remaining names no argument means a read, and otherwise the first argument is
  // written.
  if (is("load")) {
    source_url = resolve_against_document(el, (arg.is_string() ? arg.get_string() : arg.print()).chars());
    result = tool::value::from_bool(load(source_url));
  } else if (is("unload")) unload(), result = tool::value();
  else if (is("play")) result = tool::value::from_bool(play());
  else if (is("stop")) stop(), result = tool::value();
  else if (is("rewind")) rewind(), result = tool::value();
  else if (argc == 0) {
    if (is("isPlaying")) result = tool::value::from_bool(is_playing());
    else if (is("isEnded")) result = tool::value::from_bool(is_ended());
    else if (is("duration")) result = tool::value::from_float(duration());
    else if (is("position")) result = tool::value::from_float(position());
    else if (is("width")) result = tool::value::from_int(video_size().width);
    else if (is("height")) result = tool::value::from_int(video_size().height);
    else if (is("renderingBox")) result = box_value(v, el);
    else if (is("audioVolume")) result = tool::value::from_float(volume());
    else if (is("audioBalance")) result = tool::value::from_float(balance());
    else return false;
  } else if (is("position")) (void)set_position(number_of(arg)), result = tool::value();
  else if (is("audioVolume")) (void)set_volume(number_of(arg)), result = tool::value();
  else if (is("audioBalance")) (void)set_balance(number_of(arg)), result = tool::value();
  else return false;
  return true;
}

// ---- video_coordinator_ctl ----

bool video_coordinator_ctl::attach(view* v, element* el) {
  view_ = v;
  element_ = el;
  float fps = 30;
  // The default is set again on failure, so the result does not depend on what the failed lookup
  // left in fps. No animation starts here; the first ready frame does that.
  if (!get_float_attr_or_style(el, tool::chars("video-fps"), fps)) fps = 30;
  period = period_of(fps);
  return true;
}

void video_coordinator_ctl::detach(view* v, element* el) {
  if (v && el) v->remove_animation_of(el, static_cast<animation*>(this));
  running = false;
  view_ = nullptr;
  element_ = nullptr;
}

bool video_coordinator_ctl::on_behavior_event(view* v, element* el, event& evt) {
  if (evt.type & event_sinking) return false;
  switch (evt.cmd()) {
    case EVT_VIDEO_COORDINATE: evt.set_source(el); return true;
    case EVT_VIDEO_FRAME_READY:
      if (!running && v) {
        // Set before the start so that further frames do not register the animation twice. If
        // start() runs at once, it sees frame_ready still false and counts an idle tick; the frame
        // flagged below is painted by the next step.
        running = true;
        v->start_animation(el, static_cast<animation*>(this));
      }
      frame_ready = true;
      return true;
    default: return false;
  }
}

int32_t video_coordinator_ctl::step(view* v, element* el, uint32_t) {
  // A flag rather than a count: several frames arriving between two steps cost one repaint.
  if (frame_ready) {
    idle_ticks = 0;
    frame_ready = false;
    if (v && el) el->refresh_area(v);
    return period;
  }
  // Idle steps 1 to 10 keep the timer going and the 11th ends it, after about 363 ms at a period
  // of 33. With running cleared, the next ready frame starts it again.
  if (++idle_ticks > 10) {
    idle_ticks = 0;
    running = false;
    return 0;  // finished: the view drops the animation
  }
  return period;
}

void video_coordinator_ctl::finish(view* v, element* el) {
  idle_ticks = 0;
  // Left set, this would keep the next ready frame from starting the animation again.
  running = false;
  frame_ready = false;
  animation::finish(v, el);
}

const vom_passport_t* video_coordinator_ctl::om_describe() const {
  thread_local const vom_property_def_t properties[] = {VX_NAMED_RW_PROPERTY("FPS")};
  thread_local const vom_passport_t passport{vorlix::name_atom("videoCoordinator"), nullptr, 0, properties, 1,
                                             nullptr, nullptr, nullptr};
  return &passport;
}

bool video_coordinator_ctl::on_script_call(view*, element*, method_params& params) {
  if (params.name != tool::string("FPS")) return false;
  if (params.arguments.length() == 0) {
    // Computed from the truncated period, so a rate may read back differently: 60 is stored as 16
    // ms and reads as 62.5.
    params.result = tool::value::from_float(1000.0 / double(period));
    return true;
  }
  // A running animation picks up the new period when step() next returns it.
  period = period_of(number_of(params.arguments[0]));
  params.result = tool::value();
  return true;
}

}  // namespace html::behavior
