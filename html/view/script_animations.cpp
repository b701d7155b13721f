#include "html/view/script_animations.h"

#include "html/css/element_style.h"
#include "html/css/style_objects.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/view.h"

namespace html {

script_animator::script_animator() { easing.fn = ease::find(tool::chars::from_cstr("linear")); }

double script_animator::shaped(double t) const {
  if (!easing.fn) return t;
  if (reversed) return 1.0 - double(easing.fn(easing.params, float(1.0 - t), 0, 1, 1));
  return double(easing.fn(easing.params, float(t), 0, 1, 1));
}

int32_t script_animator::start(view* v, element* el, tool::resource*, tool::resource*) {
  return step(v, el, uint32_t(v->animation_clock()));
}

int32_t script_animator::step(view* v, element* el, uint32_t time) {
  double t = 0;
  if (duration != endless) {
    const uint32_t elapsed = time - start_time;
    if (elapsed >= duration) {
      // The last call gets the end exactly; its answer no longer matters.
      if (callback) (void)callback(v, el, shaped(1.0));
      return 0;
    }
    t = double(elapsed) / double(duration);
  }
  if (!callback || !callback(v, el, shaped(t))) return 0;
  return interval == -1 ? 16 : interval;
}

effect_animator_worker::effect_animator_worker(change_fn fn, animated_effect* definition, view* v)
    : change(std::move(fn)), owner(v) {
  effect = definition;
  mode = effect_forward;
}

bool effect_animator_worker::use_after_style(view* v, element* el) {
  // The change may lay the element out anew; it keeps its place.
  layout_data* d = el->layout_record();
  const int32_t x = d->content_x, y = d->content_y;
  changed = true;
  if (change && !change(v, el)) return false;
  restyle(*el, v);
  refresh_style(*el, v);
  (void)el->ensure_layout(v);
  layout_data* after = el->layout_record();
  if (after != layout_data::empty_instance()) {
    after->content_x = x;
    after->content_y = y;
  }
  ensure_element_size(v, *el);
  return true;
}

tool::handle<animation> start_effect_transition(view* v, element* el, const effect_animator_worker::change_fn& change,
                                                animated_effect* definition) {
  if (!v || !el) return nullptr;
  const int32_t switch_word = v->animation_suppression();
  const bool allowed = switch_word == 0 || switch_word == 255 || switch_word == -1;
  animated_effect* effect = definition ? definition : el->used_style->content_transition.ptr();
  if (allowed && effect) {
    tool::handle<effect_animator_worker> worker(new effect_animator_worker(change, effect, v));
    const style* now = el->used_style.ptr();
    if (v->start_animation(el, worker.ptr(), const_cast<style*>(now), const_cast<style*>(now)))
      return tool::handle<animation>(worker.ptr());
    // Ended at its start (no window, no pictures): the change still happens.
    if (worker->changed) return nullptr;
  }
  const bool opened = v->begin_update(el);
  if (change) (void)change(v, el);
  if (opened) v->end_update();
  v->update(false);
  return nullptr;
}

}  // namespace html
