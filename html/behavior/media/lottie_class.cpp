// The script class "lottie" over the behavior.

#include <cmath>

#include "html/behavior/media/lottie.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// Reading past the end yields a default value, so the callers need no count checks.
tool::value argument(tool::slice<tool::value> arguments, int32_t i) {
  return i < arguments.size() ? arguments[i] : tool::value();
}

// A script number as a frame: integers wrap to 32 bits; other numbers are
// truncated. False for what is no finite number.
bool frame_number(const tool::value& v, uint32_t& out) {
  if (v.is_int() || v.tag() == tool::value::t_big_int) {
    // Negative numbers wrap: -1 becomes 4294967295, which render_frame_now then reduces modulo the
    // frame count.
    out = uint32_t(uint64_t(v.payload_int64()) & 0xFFFFFFFFu);
    return true;
  }
  if (!v.is_float()) return false;
  const double d = std::trunc(v.get_double());
  // Keeps the cast below within int64_t, whose limit is near 9.22e18. NaN and infinities fail this
  // comparison as well.
  if (!(std::fabs(d) < 9.2e18)) return false;
  // Goes through int64_t because converting a negative double directly to an unsigned type is
  // undefined; -1.0 thus wraps exactly as the integer -1 does.
  out = uint32_t(uint64_t(int64_t(d)) & 0xFFFFFFFFu);
  return true;
}

// The address is used as given, unlike the src attribute, which read_settings resolves against the
// document first. A value that is no string is loaded by its printed text.
tool::value call_load(lottie_ctl& self, tool::slice<tool::value> args) {
  const tool::value given = argument(args, 0);
  const tool::ustring text = given.is_string() ? given.get_string() : given.print();
  return tool::value::from_bool(self.load(tool::to_utf8(text.chars())));
}

tool::value call_play(lottie_ctl& self, tool::slice<tool::value> args) {
  // Called without arguments, both ends are undefined: the range becomes the whole composition and
  // playing goes on from the current frame.
  return tool::value::from_bool(self.play(argument(args, 0), argument(args, 1)));
}

tool::value call_stop(lottie_ctl& self, tool::slice<tool::value>) { return tool::value::from_bool(self.stop()); }

tool::value call_update(lottie_ctl& self, tool::slice<tool::value> args) {
  const tool::string path = tool::to_utf8(argument(args, 0).print().chars());
  const tool::string prop = tool::to_utf8(argument(args, 1).print().chars());
  const bool done = self.apply_property(path.chars(), prop.chars(), argument(args, 2));
  // apply_property asks for no redraw itself, so a successful change requests one here.
  if (done) {
    view* v = self.attached_view.ptr();
    element* el = self.attached_element.ptr();
    if (v && el) v->refresh_element(el);
  }
  return tool::value::from_bool(done);
}

tool::value get_speed(lottie_ctl& self) { return tool::value::from_float(self.speed); }
// Values that are no numbers are ignored. Zero and negative speeds are stored as given, and
// step_delay applies its lower bound when the next delay is computed.
void set_speed(lottie_ctl& self, const tool::value& v) {
  if (v.is_number()) self.speed = float(v.get_double());
}
tool::value get_loop(lottie_ctl& self) { return tool::value::from_bool(self.loop); }
// Booleans count as they are, other values by their number: 0 is false, 2 is true.
bool truth(const tool::value& v) { return v.is_bool() ? v == tool::value::from_bool(true) : v.get_double() != 0; }
void set_loop(lottie_ctl& self, const tool::value& v) { self.loop = truth(v); }
tool::value get_forward(lottie_ctl& self) { return tool::value::from_bool(self.forward); }
// While playing, the new direction takes effect at the next step, from wherever current_frame
// stands.
void set_forward(lottie_ctl& self, const tool::value& v) {
  self.forward = truth(v);
}
tool::value get_playing(lottie_ctl& self) { return tool::value::from_bool(self.playing); }
// Stored in milliseconds and handed out in seconds: 2000 becomes 2.0.
tool::value get_duration(lottie_ctl& self) { return tool::value::from_duration(double(self.duration) / 1000.0); }

// Builds a new array of [name, first frame, last frame] entries per read, so a script that changes
// it does not affect the animation. Undefined until a document is loaded.
tool::value get_markers(lottie_ctl& self) {
  if (!self.has_animation()) return tool::value();
  tool::value list = tool::value::make_array(0);
  int32_t i = 0;
  for (const auto& [name, first, last] : self.renderer()->markers()) {
    tool::value entry = tool::value::make_array(0);
    // Marker names are 8-bit text of the system code page: UTF-8 here.
    entry.set_element(0, tool::value::from_string(
                             tool::from_utf8(tool::chars(name.data(), int32_t(name.size())))));
    entry.set_element(1, tool::value::from_int(first));
    entry.set_element(2, tool::value::from_int(last));
    list.set_element(i++, entry);
  }
  return list;
}

// While playing this is the frame the next step will render, so it runs ahead of the picture on
// display.
tool::value get_frame(lottie_ctl& self) { return tool::value::from_int(int32_t(self.current_frame)); }
void set_frame(lottie_ctl& self, const tool::value& v) {
  uint32_t frame = 0;
  // Checked before stopping, so an unusable value leaves playback as it was. A valid one ends
  // playback and shows the frame, modulo the count: 65 of 60 frames shows frame 5.
  if (!self.has_animation() || !frame_number(v, frame)) return;
  (void)self.stop();
  (void)self.render_frame_now(frame);
}
tool::value get_frames(lottie_ctl& self) { return tool::value::from_int(int32_t(self.frame_count)); }
tool::value get_position(lottie_ctl& self) {
  // Nothing loaded reads as position 0 and avoids a division by zero.
  if (self.frame_count == 0) return tool::value::from_float(0);
  return tool::value::from_float(double(self.current_frame) / double(self.frame_count));
}
void set_position(lottie_ctl& self, const tool::value& v) {
  // NaN is refused here, but infinities pass and frame_at_position clamps them to 0 or 1.
  if (!self.has_animation() || !v.is_number() || std::isnan(v.get_double())) return;
  (void)self.stop();
  (void)self.render_frame_now(self.frame_at_position(v.get_double()));
}

}  // namespace

const char* lottie_class_name() { return "lottie"; }

// Each row has either a call or a getter, and on_script_call relies on this. The table is static,
// so the returned slice stays valid after the call.
tool::slice<lottie_class_member> lottie_class_members() {
  static const lottie_class_member members[] = {
      {"load", 1, call_load, nullptr, nullptr},
      {"play", 2, call_play, nullptr, nullptr},
      {"stop", 0, call_stop, nullptr, nullptr},
      {"update", 3, call_update, nullptr, nullptr},
      {"speed", -1, nullptr, get_speed, set_speed},
      {"loop", -1, nullptr, get_loop, set_loop},
      {"forward", -1, nullptr, get_forward, set_forward},
      {"playing", -1, nullptr, get_playing, nullptr},
      {"duration", -1, nullptr, get_duration, nullptr},
      {"markers", -1, nullptr, get_markers, nullptr},
      {"frame", -1, nullptr, get_frame, set_frame},
      {"frames", -1, nullptr, get_frames, nullptr},
      {"position", -1, nullptr, get_position, set_position},
  };
  return tool::slice<lottie_class_member>(members, int32_t(sizeof(members) / sizeof(members[0])));
}

bool lottie_ctl::on_script_call(view*, element*, method_params& params) {
  // Holds a reference for the length of the call, as a member function may lead to the last other
  // one being released.
  tool::handle<lottie_ctl> hold(this);
  for (const lottie_class_member& m : lottie_class_members()) {
    if (params.name != tool::string(m.name)) continue;
    const tool::slice<tool::value> args = params.arguments.as_slice();
    if (m.call) {
      params.result = m.call(*this, args);
      return true;
    }
    // The argument count separates reading from writing: none reads the property, otherwise the
    // first argument is written and the rest are ignored.
    if (args.size() == 0) {
      params.result = m.get(*this);
      return true;
    }
    // A write to a read-only property counts as not handled, the same as an unknown name.
    if (!m.set) return false;
    m.set(*this, args[0]);
    params.result = tool::value();
    return true;
  }
  return false;
}

}  // namespace html::behavior
