/*
 * Plays a vector animation inside an element by rendering frames into bitmaps and handing the
 * current one to the drawing code. Attaching reads the settings and starts the load; its
 * completion parses the data, checks the timing and only then replaces the previous animation.
 * While playing, start and step call advance, which shows the frame begun by the previous step and
 * starts another in the background. That render uses animation_ and writes into render_target, so
 * take_pending_render must run before either is changed or released. Jumps to a frame render
 * synchronously, and a postponed frame is rendered when drawing asks for it.
 */
#include "html/behavior/media/lottie.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <string>

#include "gool/image.h"
#include "html/behavior/media/lottie_source.h"
#include "html/css/element_context.h"
#include "html/css/function_values.h"
#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/element_float_param.h"
#include "html/dom/request.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/color_functions.h"
#include "html/values/length_spec.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// Compositions with more frames than this are refused: frame numbers are
// 32-bit and the renderer's span may come from a negative end minus start.
constexpr size_t max_lottie_frames = size_t(std::numeric_limits<int32_t>::max());
// Steps are never closer than this.
constexpr int32_t min_step_ms = 16;
// Converts style angles to the degrees rlottie takes for rotation: pi / 2 radians become about 90.
constexpr double degrees_per_radian = 57.2958;

// A finite double as an int, saturated; NaN gives 0.
int32_t saturated_int(double d) {
  // Only NaN differs from itself. It would fail both range tests below and reach the cast, where
  // the conversion is undefined.
  if (!(d == d)) return 0;
  // Casting a double outside the int32_t range is undefined, so both ends are cut off first: 3e9
  // gives 2147483647.
  if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(d);
}

// The surface borrows the bitmap's pixels and does not own them, so the bitmap must outlive any
// render into it. The last argument is the row length in bytes: a width of 200 gives 800.
rlottie::Surface surface_of(gool::bitmap& b) {
  gool::pixel_view px = b.ensure_pixels();
  return rlottie::Surface(reinterpret_cast<uint32_t*>(px.pixels), size_t(px.width), size_t(px.height),
                          size_t(px.width) * 4);
}

// Makes property names match in any letter case: "fillColor" becomes "fillcolor". Bytes outside
// A-Z stay as they are, so UTF-8 text survives and no locale is involved.
std::string lower_ascii(tool::chars text) {
  std::string out(text.start, size_t(text.size()));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

// Defined here so that the header needs only a declaration. The unique_ptr holding it needs the
// complete type where it is destroyed, hence the destructor of lottie_ctl is in this file too.
struct lottie_ctl::pending_render {
  std::future<rlottie::Surface> result;
};

lottie_ctl::lottie_ctl() { subscription = default_subscription | HANDLE_SIZE; }

lottie_ctl::~lottie_ctl() {
  // The background render may still be reading animation_ and writing into render_target, so it is
  // waited for before they are released.
  take_pending_render();
  render_target = nullptr;
  displayed = nullptr;
  animation_.reset();
}

bool lottie_ctl::attach(view* v, element* el) {
  // Both handles are set before the settings are read, because load() takes the view and the
  // element from them.
  attached_view = v;
  attached_element = el;
  read_settings(v, el);
  return true;
}

void lottie_ctl::read_settings(view*, element* el) {
  // A setting that is given neither as attribute nor as style leaves its member unchanged, so the
  // defaults hold.
  bool flag = false;
  if (el->get_bool_attr_or_style(tool::chars("autoplay"), flag)) autoplay = flag;
  if (el->get_bool_attr_or_style(tool::chars("loop"), flag)) loop = flag;
  float number = 0;
  if (get_float_attr_or_style(el, tool::chars("speed"), number)) speed = number;
  // "src" made absolute against the document; "#..." and empty stay.
  tool::string src = tool::to_utf8(attribute_text(el, "src").chars());
  if (src.length() && src[0] != '#')
    if (document* doc = el->get_document()) src = doc->resolve_url(src.chars());
  (void)load(src);
}

void lottie_ctl::detach(view* v, element* el) {
  take_pending_render();
  if (v && el) v->remove_animation_of(el, this);
  playing = false;
  // Without a view, refresh, report and post_loop_event do nothing, so late calls have no visible
  // effect.
  attached_view = nullptr;
}

// Changes the size for later frames only; the bitmap on display is not rendered again here.
void lottie_ctl::on_size(view*, element*) { compute_render_size(); }

void lottie_ctl::on_attribute_change(view* v, element* el, int32_t) {
  post_event(v, el, el, EVT_CONTENT_MODIFICATION, 0);
}

// ---- loading ----

bool lottie_ctl::load(const tool::string& url) {
  if (url == source_url) return false;
  // Recorded before the outcome is known, so asking again for an address that failed to load
  // returns false and sends no second request.
  source_url = url;
  view* v = attached_view.ptr();
  element* el = attached_element.ptr();
  if (url.length() == 0) {
    displayed = nullptr;
    frame_pending = false;
    if (v && el) v->remove_animation_of(el, this);
    playing = false;
    refresh();
    return true;
  }
  tool::ustring wide = tool::from_utf8(url.chars());
  tool::handle<request> rq = request::create(wide.chars(), 5);
  rq->requester = el;
  // The callback holds a reference, which keeps this object alive until the request has completed,
  // even if the element lets go of it meanwhile.
  tool::handle<lottie_ctl> self(this);
  add_request_callback(rq.ptr(), [self](request* done) {
    self->on_loaded(done);
    return true;
  });
  return load_engine_resource(rq.ptr(), v, true);
}

// Works on a local animation until all checks have passed. A failed load therefore reports its
// reason and leaves the previous animation, its frames and its timing untouched.
void lottie_ctl::on_loaded(request* rq) {
  if (!rq || !attached_element.ptr()) return;
  // The key is the URL the data came from: the renderer keeps parsed
  // documents under it.
  const tool::string key = tool::to_utf8(rq->effective_url().chars());
  std::string json;
  lottie_source_error error;
  if (!prepare_lottie_source(rq->data.as_slice(), json, error)) {
    report((std::string("byte ") + std::to_string(error.offset) + ": " + error.reason).c_str());
    return;
  }
  std::unique_ptr<rlottie::Animation> parsed =
      rlottie::Animation::loadFromData(std::move(json), std::string(key.c_str(), size_t(key.length())), "", true);
  if (!parsed) {
    report("not a Lottie document");
    return;
  }
  // Timing from the composition; a rate that is no positive number, or
  // durations beyond 32 bits, make the document unusable.
  const size_t total = parsed->totalFrame();
  const double rate = parsed->frameRate();
  // The upper limit lets the count fit both uint32_t and the int32_t that scripts read, and keeps
  // last_frame + 1 from overflowing.
  if (total == 0 || total > max_lottie_frames) {
    report("no frames");
    return;
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(rate > 0) || !std::isfinite(rate)) {
    report("bad frame rate");
    return;
  }
  // Whole milliseconds, rounded down: 30 frames per second give 33. Rates above 1000 give 0, which
  // step_delay raises to its minimum.
  const double one_frame = std::trunc(1000.0 / rate);
  // Counts the intervals between frames, one fewer than the frames: 61 frames at 30 per second
  // last 60 / 30 s, or 2000 ms.
  const double whole = std::trunc(double(float(total - 1) / float(rate)) * 1000.0);
  if (!(one_frame <= double(std::numeric_limits<int32_t>::max())) ||
      !(whole <= double(std::numeric_limits<int32_t>::max()))) {
    report("duration out of range");
    return;
  }
  // The old animation may still render into the render target.
  take_pending_render();
  animation_ = std::move(parsed);
  frame_count = uint32_t(total);
  // The counters, the range and the bitmaps below belong to the previous composition, so they are
  // all reset before a frame of the new one is rendered.
  current_frame = 0;
  frame_duration = int32_t(one_frame);
  duration = int32_t(whole);
  (void)stop();
  render_width = render_height = 0;
  compute_render_size();
  render_target = nullptr;
  displayed = nullptr;
  first_frame = 0;
  last_frame = frame_count - 1;
  // Needs animation_ in place, and runs before the first render so that the overrides already show
  // in that frame.
  apply_params();
  if (autoplay) {
    (void)render_frame_now(forward ? first_frame : last_frame);
    (void)start_playing();
  } else if (!attached_element->is_visible(attached_view.ptr())) {
    // Hidden artwork (say a finale shown later) takes no frame bitmap until
    // it is drawn, and is then rendered at the size it is laid out with.
    current_frame = 0;
    frame_pending = true;
  } else {
    (void)render_frame_now(0);
  }
}

gool::bitmap* lottie_ctl::shown_frame() {
  // Asked while drawing: rendered in place, with no further redraw asked.
  if (frame_pending && animation_ && frame_count) {
    // Cleared before rendering, so the frame is tried once; if no bitmap can be made, later draws
    // do not try again.
    frame_pending = false;
    update_render_size();
    displayed = make_frame_bitmap();
    if (displayed) {
      animation_->renderSync(current_frame % frame_count, surface_of(*displayed), true);
      displayed->touch();
    }
  }
  return displayed.ptr();
}

// Writes one line of the form "lottie: address: reason" to the view's debug output; without a view
// the message is dropped.
void lottie_ctl::report(const char* what) const {
  view* v = attached_view.ptr();
  if (!v) return;
  std::string text = "lottie: ";
  text.append(source_url.c_str(), size_t(source_url.length()));
  text += ": ";
  text += what;
  v->output_debug_text(0, 2, tool::chars(text.data(), int32_t(text.size())));
}

// ---- render size ----

void lottie_ctl::compute_render_size() {
  if (!animation_) return;
  size_t own_w = 0, own_h = 0;
  animation_->size(own_w, own_h);
  const float W = float(own_w), H = float(own_h);
  // A composition of zero height counts as square, which avoids dividing by zero.
  const float aspect = own_h == 0 ? 1.0f : W / H;
  view* v = attached_view.ptr();
  element* el = attached_element.ptr();
  float w = 0, h = 0;
  const style* s = nullptr;
  if (el) {
    gool::rect box = el->content_box(v, element::space_self);
    // Remembered so that update_render_size can tell whether the box has changed since.
    sized_box_width_ = box.width(), sized_box_height_ = box.height();
    w = float(box.width()), h = float(box.height());
    // A box under one pixel in either direction, as before layout, is no usable target.
    if (w < 1 || h < 1) w = float(el->declared_width(v, true, 0)), h = float(el->declared_height(v, true));
    s = el->used_style_of(v);
  }
  if (w < 1 || h < 1) w = W, h = H;
  const length_spec* fit = s ? &s->box.foreground.width : nullptr;
  int32_t width = 0, height = 0;
  if (fit && (fit->is_keyword(LK_COVER) || fit->is_keyword(LK_CONTAIN))) {
    const float ratio = h == 0 ? 1.0f : w / h;
    if (fit->is_keyword(LK_COVER)) {
      // Cover enlarges one side until the box is filled: a 200 x 100 composition in a 100 x 100
      // box has aspect 2 against 1 and becomes 200 x 100.
      if (aspect > ratio) w = std::trunc(h * aspect + 0.5f);
      else h = std::trunc(w / aspect + 0.5f);
    } else {
      // Contain shrinks one side until the whole picture fits: the same 200 x 100 composition in a
      // 100 x 100 box becomes 100 x 50.
      if (aspect > ratio) h = std::trunc(w / aspect);
      else w = std::trunc(h * aspect);
    }
    // Saturation matters here: a composition of zero width makes the cover height infinite, which
    // must not reach a plain cast.
    width = saturated_int(w), height = saturated_int(h);
  } else {
    // The composition's own size in dips, whatever the box.
    gool::sizef px = v ? v->dips_to_pixels_f(W, H) : gool::sizef(W, H);
    width = saturated_int(std::trunc(px.width)), height = saturated_int(std::trunc(px.height));
  }
  render_width = width;
  render_height = height;
}

void lottie_ctl::update_render_size() {
  element* el = attached_element.ptr();
  if (render_width > 0 && render_height > 0) {
    // With the element gone there is no box to compare, so the last size is kept.
    if (!el) return;
    const gool::rect box = el->content_box(attached_view.ptr(), element::space_self);
    if (box.width() == sized_box_width_ && box.height() == sized_box_height_) return;
  }
  compute_render_size();
}

tool::handle<gool::bitmap> lottie_ctl::make_frame_bitmap() const {
  // Tested before allocating, since the size comes from the document and the layout and may be
  // huge.
  if (!gool::image_limits::current().allows(render_width, render_height)) return nullptr;
  tool::handle<gool::bitmap> b(new gool::bitmap(render_width, render_height, true, true));
  // No pixels means that the allocation gave nothing to render into; callers treat null as no
  // frame.
  if (b->pixels().is_empty()) return nullptr;
  return b;
}

// ---- rendering and timing ----

void lottie_ctl::take_pending_render() {
  // Nothing in flight makes this a no-op, so callers need not test first.
  if (!pending_ || !pending_->result.valid()) return;
  try {
    (void)pending_->result.get();
  } catch (...) {
    // A render the library abandoned leaves the target as it was.
  }
  // Dropped only after get() has returned, when the renderer no longer writes into the target.
  pending_.reset();
  if (render_target) render_target->touch();
}

// Jumps to a frame and renders it before returning. The result is true even when no bitmap could
// be made; displayed is then null.
bool lottie_ctl::render_frame_now(uint32_t frame) {
  if (!animation_ || frame_count == 0) return false;
  current_frame = frame % frame_count;
  frame_pending = false;
  take_pending_render();
  // Forgets the frame an earlier step had rendered; otherwise the next advance would show it in
  // place of this one.
  render_target = nullptr;
  update_render_size();
  displayed = make_frame_bitmap();
  if (displayed) {
    animation_->renderSync(current_frame, surface_of(*displayed), true);
    displayed->touch();
  }
  refresh();
  return true;
}

// Works one frame behind: a step shows what the previous step rendered and starts current_frame
// into a fresh bitmap. The bitmap on display is thus never the one being written.
bool lottie_ctl::advance() {
  if (!animation_ || frame_count == 0) return false;
  if (forward) {
    // Going forward the counter may stand one past the range: with last_frame 59 it reaches 60,
    // and the following step either wraps to first_frame or ends.
    if (current_frame >= last_frame + 1) {
      if (!loop || !attached_view.ptr() || !attached_element.ptr()) return false;
      current_frame = first_frame;
      post_loop_event();
    }
  } else if (current_frame <= first_frame) {
    return false;
  }
  // The previous render must be complete before its bitmap is shown and before another render is
  // started.
  take_pending_render();
  update_render_size();
  // The frame the previous step started is shown now.
  if (render_target) displayed = render_target;
  render_target = make_frame_bitmap();
  // Without a bitmap the frame is skipped but the counter still moves, so the timing goes on.
  if (render_target) {
    pending_ = std::make_unique<pending_render>();
    pending_->result = animation_->render(current_frame, surface_of(*render_target), false);
  }
  if (forward) {
    ++current_frame;
  } else {
    --current_frame;
    if (current_frame == first_frame && loop) {
      current_frame = last_frame;
      post_loop_event();
    }
  }
  return true;
}

int32_t lottie_ctl::step_delay() const {
  // A speed of 2 turns 33 ms into 16, and 0.5 turns it into 66. The lower bound on speed also
  // covers zero, negative and NaN values, which would otherwise give a useless delay.
  const float per_frame = float(frame_duration) / std::max(0.001f, speed);
  return std::max(min_step_ms, saturated_int(std::trunc(double(per_frame))));
}

int32_t lottie_ctl::start(view*, element*, tool::resource*, tool::resource*) {
  // This is where playing becomes true, not in start_playing, which only asks the view to start
  // the animation.
  playing = true;
  if (!advance()) return 0;
  refresh();
  return step_delay();
}

int32_t lottie_ctl::step(view*, element*, uint32_t) {
  if (!advance()) return 0;
  refresh();
  return step_delay();
}

void lottie_ctl::finish(view* v, element* el) {
  refresh();
  // No later step will collect the render in flight, so it is waited for here.
  take_pending_render();
  playing = false;
  animation::finish(v, el);
}

bool lottie_ctl::start_playing() {
  element* el = attached_element.ptr();
  if (!el) return true;
  // Refuses a second start, which would restart the animation under way.
  if (playing) return false;
  if (!animation_ || frame_count == 0) return false;
  (void)stop();
  (void)render_frame_now(current_frame);
  if (view* v = attached_view.ptr()) v->start_animation(el, this);
  return true;
}

bool lottie_ctl::stop() {
  element* el = attached_element.ptr();
  if (!el) return true;
  if (!playing) return false;
  if (view* v = attached_view.ptr()) v->remove_animation_of(el, this);
  // Without a view nothing finishes the animation: the flag clears here.
  take_pending_render();
  playing = false;
  return true;
}

uint32_t lottie_ctl::frame_at_position(double position) const {
  // NaN is caught first because std::clamp would pass it through to the renderer.
  if (!animation_ || !(position == position)) return 0;
  return uint32_t(animation_->frameAtPos(std::clamp(position, 0.0, 1.0)));
}

bool lottie_ctl::play(const tool::value& from, const tool::value& to) {
  if (!animation_ || frame_count == 0) return false;
  // The value's type decides its meaning: integer 1 is the second frame, float 1.0 the end of the
  // composition. The modulo keeps either within the frame count.
  auto frame_of = [this](const tool::value& v, uint32_t& out) {
    if (v.is_int() || v.tag() == tool::value::t_big_int) {
      out = uint32_t(uint64_t(v.payload_int64()) & 0xFFFFFFFFu) % frame_count;
      return true;
    }
    if (v.is_float() && std::isfinite(v.get_double())) {
      out = frame_at_position(v.get_double()) % frame_count;
      return true;
    }
    return false;
  };
  uint32_t begin = 0, end = 0;
  // The range is stored even while playing, so it takes effect at once, although start_playing
  // then returns false.
  first_frame = frame_of(from, begin) ? begin : 0;
  // The end is exclusive; an end at a multiple of the frame count is the
  // last frame (not frame -1).
  if (frame_of(to, end)) last_frame = end == 0 ? frame_count - 1 : end - 1;
  else last_frame = frame_count - 1;
  // With no start given, playing continues from the current frame and does not jump to the start
  // of the range.
  if (!from.is_undefined()) (void)render_frame_now(first_frame);
  return start_playing();
}

// ---- property overrides ----

bool lottie_ctl::apply_property(tool::chars path, tool::chars prop, const tool::value& given) {
  if (!animation_) return false;
  // An empty keypath has no keys: the renderer would index past them.
  if (path.size() == 0) return false;
  const std::string keypath(path.start, size_t(path.size()));
  const std::string name = lower_ascii(prop);
  tool::value value = given;
  value.isolate();
  element* el = attached_element.ptr();
  // Style expressions are evaluated against the element; without one the value is used as given.
  if (el) {
    element_context context(el);
    value = context.eval_style_value(value);
  }
  // Writing properties races with a render in flight.
  take_pending_render();
  using rlottie::Property;
  if (value.is_color() || value.is_color_function()) {
    // Resolving a colour needs the element's context, so it fails without one.
    if (!el) return false;
    element_context context(el);
    const gool::argb c = resolve_color(context, value);
    // rlottie takes channels from 0 to 1: 51 becomes 0.2. Alpha is not passed on; opacity has
    // properties of its own.
    const rlottie::Color color(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0));
    if (name == "fillcolor") animation_->setValue<Property::FillColor>(keypath, color);
    else if (name == "strokecolor") animation_->setValue<Property::StrokeColor>(keypath, color);
    else return false;
    return true;
  }
  if (value.is_number() || value.is_angle()) {
    const double number = value.is_angle() ? double(value.get_radians()) * degrees_per_radian : value.get_double();
    // Non-finite numbers would reach the rasteriser's integer conversions.
    if (!std::isfinite(number)) return false;
    const float f = float(number);
    // Rotation is tested before angles are turned away, so it accepts both 90 and 90deg, while the
    // other properties take plain numbers only.
    if (name == "trrotation") animation_->setValue<Property::TrRotation>(keypath, f);
    else if (value.is_angle()) return false;
    else if (name == "fillopacity") animation_->setValue<Property::FillOpacity>(keypath, f);
    else if (name == "strokeopacity") animation_->setValue<Property::StrokeOpacity>(keypath, f);
    else if (name == "strokewidth") animation_->setValue<Property::StrokeWidth>(keypath, f);
    else if (name == "tropacity") animation_->setValue<Property::TrOpacity>(keypath, f);
    else return false;
    return true;
  }
  // Two numbers set a point or a scale; arrays of another length fall through to the refusal at
  // the end.
  if (value.is_array() && value.size() == 2) {
    const double x = value.elements()[0].get_double(), y = value.elements()[1].get_double();
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (name == "tranchor") animation_->setValue<Property::TrAnchor>(keypath, rlottie::Point(float(x), float(y)));
    else if (name == "trposition") animation_->setValue<Property::TrPosition>(keypath, rlottie::Point(float(x), float(y)));
    else if (name == "trscale") animation_->setValue<Property::TrScale>(keypath, rlottie::Size(float(x), float(y)));
    else return false;
    return true;
  }
  return false;
}

// Applies the overrides written as param children of the element. A child that lacks an attribute,
// or whose value does not parse, is skipped without a report and the rest still apply.
void lottie_ctl::apply_params() {
  element* el = attached_element.ptr();
  if (!el) return;
  const int32_t param_tag = tag("param");
  document* doc = el->get_document();
  const tool::string base = doc ? tool::to_utf8(doc->url().chars()) : tool::string();
  for (element* child = el->first_element_child(); child; child = child->next_element_sibling()) {
    if (child->tag_id() != param_tag) continue;
    if (!has_attribute(child, "path") || !has_attribute(child, "prop") || !has_attribute(child, "value")) continue;
    const tool::ustring text = attribute_text(child, "value");
    tool::value parsed;
    if (!parse_style_value_text(base, parsed, text.c_str(), text.length())) continue;
    const tool::string path = tool::to_utf8(attribute_text(child, "path").chars());
    const tool::string prop = tool::to_utf8(attribute_text(child, "prop").chars());
    (void)apply_property(path.chars(), prop.chars(), parsed);
  }
}

// ---- events ----

void lottie_ctl::refresh() {
  view* v = attached_view.ptr();
  element* el = attached_element.ptr();
  if (v && el) v->refresh_element(el);
}

void lottie_ctl::post_loop_event() {
  view* v = attached_view.ptr();
  element* el = attached_element.ptr();
  // A loop event needs both a view to post it and an element to carry it.
  if (!v || !el) return;
  event_behavior evt(el, el, EVT_ANIMATION, ANIMATION_LOOPED);
  evt.data = tool::value::from_symbol(tool::chars("lottie"));
  v->post_event(evt, false);
}

void register_lottie_behavior() { register_one<lottie_ctl>("lottie"); }

}  // namespace html::behavior
