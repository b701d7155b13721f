// Keyframe animations: the rule found by name is played as a chain of
// segments, one between each pair of adjacent keyframes, each segment a set
// of property records from the style the first keyframe gives to the style
// the second one gives.

#include <algorithm>
#include <cmath>

#include "html/css/apply_style_property.h"
#include "html/css/element_context.h"
#include "html/css/master_style.h"
#include "html/css/style_animators.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/transition_def.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/values/gradient.h"
#include "html/values/shadow_def.h"
#include "html/values/transform_functions.h"

namespace html {

namespace {

using namespace animated_property;

constexpr int32_t direction_reverse = 1;
constexpr int32_t direction_alternate = 2;
constexpr int32_t direction_alternate_reverse = 3;
constexpr int32_t play_state_paused = 1;

}  // namespace

css_std_animate_animator::css_std_animate_animator(const style* s) : animated(const_cast<style*>(s)) {}

css_std_animate_animator::~css_std_animate_animator() = default;

uint32_t css_std_animate_animator::segments_per_iteration() const {
  return frames && frames->frames.length() > 0 ? uint32_t(frames->frames.length() - 1) : 0;
}

int32_t css_std_animate_animator::start(view* v, element* el, tool::resource* p1, tool::resource*) {
  if (const style* given = p1 ? dynamic_cast<style*>(p1) : nullptr) animated = const_cast<style*>(given);
  const rect_style& b = animated->box;
  if (b.animation_name.is_empty()) return 0;
  const tool::ustring name(b.animation_name.c_str(), b.animation_name.length());
  // The declaring set first, then the document's, then the master set.
  keyframes* found = nullptr;
  if (style_bag* own = b.animation_keyframes.ptr()) found = own->find_keyframes(name.chars());
  if (!found)
    if (style_bag* bag = document_style_bag(el->get_document())) found = bag->find_keyframes(name.chars());
  if (!found)
    if (style_bag* master = master_style_bag()) found = master->find_keyframes(name.chars());
  if (!found) {
    tool::ustring text(u"keyframes: ");
    text += name.chars();
    text += tool::wchars(u" not found\n");
    v->output_debug(2, 1, text.c_str(), text.length());
    return 0;
  }
  frames = found;
  // A rule without keyframes has no segment to play.
  if (frames->frames.is_empty()) return 0;
  int32_t count = b.animation_iteration_count;
  if (count == iterations_unset || count == iterations_inherit) count = 1;
  // Negative counts other than infinite play once.
  if (count < 0 && count != iterations_infinite) count = 1;
  // Saturated rather than wrapped: a count near 2^31 must not shrink to a
  // few segments. Infinite plays as many as the counter holds.
  const uint64_t limit = count == iterations_infinite
                             ? UINT32_MAX
                             : uint64_t(uint32_t(count)) * segments_per_iteration() + 1u;
  segment_limit = uint32_t(std::min<uint64_t>(limit, UINT32_MAX));
  if (segment_limit == 0) return 0;
  duration = std::max(0, effective_duration(b.animation_duration));
  delay = std::max(0, effective_duration(b.animation_delay));
  now = int32_t(v->animation_clock());
  delay_end = now + delay;
  return step(v, el, uint32_t(now));
}

int32_t css_std_animate_animator::step(view* v, element* el, uint32_t time) {
  now = int32_t(time);
  if (animated->box.animation_play_state == play_state_paused) return 16;
  if (delay_end) {
    if (now < delay_end) return 16;
    delay_end = 0;
  }
  if (now >= segment_end && !next_segment(v, el)) return 0;
  int32_t running = 0;
  const int32_t kind = apply_animation_chain(v, el, step_records(records, v, el, now - segment_start, running));
  if (kind > strongest_update) strongest_update = kind;
  return 16;
}

void css_std_animate_animator::finish(view* v, element* el) {
  animation::finish(v, el);
  if (strongest_update) {
    // Stopped by the element's own new style, which is fresh: that style
    // may be resolved lazily inside a layout (a ::marker's, when its
    // owner's baseline is measured), and dropping it there would drop the
    // owner's style in the middle of that layout.
    if (v->element_being_animated.ptr() != el) el->request_relayout(v);
    v->add_to_update(el, strongest_update);
  }
}

bool css_std_animate_animator::apply(view* v, element* el, style* s) {
  apply_records(records, v, el, *s);
  if (next) next->apply(v, el, s);
  return true;
}

namespace {

void apply_declarations(view*, element* el, const keyframes::frame& frame, style& s) {
  element_context ctx(el);
  for (const keyframes::declaration& d : frame.declarations)
    (void)apply_style_property(&ctx, s, d.id, nullptr, d.values.begin(), d.values.length());
}

}  // namespace

bool css_std_animate_animator::next_segment(view* v, element* el) {
  const uint32_t u = segment_counter;
  segment_counter = u + 1;
  if (u + 1 >= segment_limit) return false;
  const uint32_t per_iteration = segments_per_iteration();
  if (per_iteration == 0) return false;
  const uint32_t i = u % per_iteration;
  bool forward = true;
  switch (animated->box.animation_direction) {
    case direction_reverse: forward = false; break;
    case direction_alternate: forward = (u & 1) == 0; break;
    case direction_alternate_reverse: forward = (u & 1) != 0; break;
    default: break;
  }
  const uint32_t from_index = forward ? i : per_iteration - i;
  const uint32_t to_index = forward ? i + 1 : per_iteration - i - 1;
  const keyframes::frame& from_frame = frames->frames[int32_t(from_index)];
  const keyframes::frame& to_frame = frames->frames[int32_t(to_index)];
  const double span = double(uint32_t(duration)) * std::fabs(double(to_frame.position) - double(from_frame.position));
  const uint32_t length = uint32_t(std::max(0.0, std::trunc(span)));
  const ease::easing curve = ease::or_default(animated->box.animation_timing_function);
  const int32_t begin = segment_end ? segment_end : now;
  segment_start = begin;
  segment_end = begin + int32_t(length);
  tool::handle<style> from_style = make_private_copy(*el->used_style.ptr());
  apply_declarations(v, el, from_frame, *from_style);
  tool::handle<style> to_style = make_private_copy(*from_style);
  apply_declarations(v, el, to_frame, *to_style);
  for (const keyframes::declaration& d : from_frame.declarations)
    animate_property(v, el, d.id, length, forward, curve, *from_style, *to_style);
  return true;
}

void css_std_animate_animator::animate_property(view* v, element* el, int32_t property, uint32_t length,
                                                bool forward, const ease::easing& curve, const style& from,
                                                const style& to) {
  int32_t self = 0;
  // Shorthands expand as transition items do.
  for (int32_t id : transition_longhands(property, self)) setup(v, el, id, length, forward, curve, from, to);
}

void css_std_animate_animator::setup(view* v, element* el, int32_t property, uint32_t length, bool forward,
                                     const ease::easing& curve, const style& from, const style& to) {
  bool added = false;
  property_ctx& r = records.find_or_add(property, added);
  r.from = r.to = r.current = tool::value();
  r.from_transforms = r.to_transforms = r.current_transforms = nullptr;
  r.property = property;
  r.duration = length;
  r.start = 0;
  r.elapsed = 0;
  r.done = false;
  r.easing = curve;
  r.reverse = forward ? 0 : 1;
  set_record_ends(v, el, r, from, to);
}

}  // namespace html
