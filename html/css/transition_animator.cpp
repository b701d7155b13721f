// CSS transitions: the change test of a transition definition and the
// animator that blends the listed properties from the old style to the new.

#include <algorithm>

#include "gool/morphing_image.h"
#include "html/css/style_animators.h"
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

// -1 and -2 mean "not given"; a negative time (a hostile sheet) reads 0
// too, so that no run lasts for ever.
int32_t effective_time(int32_t ms) { return ms < 0 ? 0 : ms; }

// Reads the background image for prop_background_image and the foreground image for any other id,
// so callers pass one of these two. An empty reference gives null, which setup and retarget treat
// as a missing end.
gool::image* image_of(const style& s, int32_t property) {
  const image_ref& r = property == prop_background_image ? s.box.background.image : s.box.foreground.image;
  return r.is_empty() ? nullptr : r.record->image.ptr();
}

}  // namespace

// Walks the definition's entries and returns true at the first property whose change can be
// animated. A missing definition or record gives false, as does a definition in which no entry
// shows such a change.
bool transitions_apply(const transition_def* definition, const style* previous, const style* next) {
  if (!definition || !previous || !next) return false;
  for (const auto& entry : definition->items.items()) {
    const int32_t property = entry.val.property;
    switch (property) {
      // Changes of display and visibility do not count, so a definition listing only these gives
      // false.
      case prop_display:
      case prop_visibility: continue;
      case prop_transform: {
        const transforms* a = previous->transform.ptr();
        const transforms* b = next->transform.ptr();
        if (!a && !b) continue;
        // One missing list is enough, so an element can move from no transform to a list and back.
        // Two lists count only when their kinds match and their values differ.
        if (!a || !b) return true;
        if (a->same_kinds(*b) && !a->equals(b)) return true;
        continue;
      }
      case prop_background_gradient:
      case prop_foreground_gradient: {
        // Both gradients must be present and share a shape, so going from no gradient to one does
        // not count.
        const gradient* a = gradient_of(*previous, property);
        const gradient* b = gradient_of(*next, property);
        if (a && b && a->same_shape(*b) && a->differs(*b)) return true;
        continue;
      }
      default: {
        tool::value a, b;
        previous->get_property_value(a, property);
        next->get_property_value(b, property);
        if (!a.equals(b)) return true;
      }
    }
  }
  return false;
}

// Gives the element a used style that animations may write to, runs the chain over it and asks the
// view for the given update kind. Returns that kind, or 0 when the style is dropped or the chain
// is empty. The records must have been stepped before, since apply writes what they hold at that
// moment.
int32_t apply_animation_chain(view* v, element* el, int32_t kind) {
  // A dropped style waits for its next resolution, which may end this
  // animation (a bar that left busy): a copy of the empty record made here
  // would be drawn in its place, and, being a used style, would keep that
  // resolution from ever coming.
  if (el->current_style.is_null()) {
    v->refresh_element(el);
    return 0;
  }
  // Writing needs a record that is flagged animated and private and is not the current style
  // itself. Otherwise a copy of the current style takes its place, so the resolved values stay as
  // they were.
  style* used = el->used_style.ptr();
  if (!used->animated_flag || !used->private_flag || used == el->current_style.ptr()) {
    tool::handle<style> copy = make_private_copy(*el->current_style.ptr());
    copy->animated_flag = 1;
    el->used_style = copy.ptr();
  }
  animation* head = animation::chain_of(el);
  if (!head) return 0;
  head->apply(v, el, el->used_style.ptr());
  el->used_style->note_edit();
  // Kind 0 means that no record called for a stronger update, so a plain refresh of the element is
  // enough.
  if (kind)
    v->add_to_update(el, kind);
  else
    v->refresh_element(el);
  return kind;
}

// Steps the records to the elapsed time and returns the highest update kind among those that were
// still running. The count in running starts from 0 and covers the records not done afterwards.
// Two running records of kinds 1 and 3 give 3; if all were done beforehand, the result is 0.
int32_t step_records(property_records& records, view* v, element* el, int32_t elapsed, int32_t& running) {
  int32_t kind = 0;
  running = 0;
  for (int32_t i = records.size() - 1; i >= 0; --i) {
    property_ctx& r = records[i];
    // Read before the step, because a record that ends in this step is done afterwards, yet its
    // final value still has to be shown.
    const bool was_running = !r.done;
    r.step(v, el, elapsed);
    if (!r.done) ++running;
    // A record that ran in this step changed what it writes.
    if (was_running) kind = std::max(kind, css_property_update_kind(r.property + 1));
  }
  return kind;
}

css_std_property_animator::css_std_property_animator(const style* from, const style* to)
    : old_style(const_cast<style*>(from)), new_style(const_cast<style*>(to)) {}

css_std_property_animator::~css_std_property_animator() = default;

// Fills one record for a run between two styles: it clears the record, takes the timing from the
// definition's item and sets the ends by the kind of property. Shadows with a missing side, images
// and opacity are completed here and return; the others go on to set_record_ends. Setting done
// here means that there is nothing to blend.
void css_std_property_animator::setup(view* v, element* el, property_ctx& r, int32_t property, const style& from,
                                      const style& to) {
  const transition_item* item = definition ? definition->find(property) : nullptr;
  r.reset();
  r.property = property;
  if (item) {
    // Times that were not given become 0: a duration of -1 with a delay of 200 gives duration 0
    // and start 200.
    r.duration = uint32_t(effective_time(item->duration));
    r.start = effective_time(item->delay);
    r.easing = item->easing;
    r.reverse = item->easing.reserved;
  }
  switch (property) {
    case prop_box_shadow: {
      const shadow_def* a = from.box.box_shadow.ptr();
      const shadow_def* b = to.box.box_shadow.ptr();
      if (!a || !b) {
        // A missing side fades from or to transparent copies of the other.
        tool::handle<shadow_def> start_list =
            a ? shadow_def::clone_list(a) : shadow_def::clone_list_transparent(b);
        tool::handle<shadow_def> end_list = b ? shadow_def::clone_list(b) : shadow_def::clone_list_transparent(a);
        r.from = resource_value(start_list.ptr());
        r.to = resource_value(end_list.ptr());
        // The current value gets a clone of its own, so it does not share a list with the start
        // value.
        r.current = resource_value(shadow_def::clone_list(start_list.ptr()).ptr());
        r.done = !start_list;
        return;
      }
      break;
    }
    case prop_background_image:
    case prop_foreground_image: {
      gool::image* a = image_of(from, property);
      gool::image* b = image_of(to, property);
      r.from = resource_value(a);
      r.to = resource_value(b);
      // Without two different images there is nothing to morph, so the record is done and no morph
      // object is made.
      if (!a || !b || a == b) {
        r.done = true;
        return;
      }
      tool::handle<gool::morphing_image> morph(new gool::morphing_image(a, b));
      (property == prop_background_image ? back_morph : fore_morph) = morph;
      // The record and the member refer to the same morph object, so the image getters below hand
      // out the picture that the record holds.
      r.current = resource_value(morph.ptr());
      return;
    }
    case prop_opacity: {
      r.from = animated_value_of(v, el, from, property);
      r.to = animated_value_of(v, el, to, property);
      // Compared before the defaults go in, so two undefined ends leave the record done. An
      // undefined start with an end of 0.5 passes this test and blends from 1.0 to 0.5.
      if (r.from.equals(r.to)) {
        r.done = true;
        return;
      }
      // An undefined opacity is full opacity.
      if (r.to.is_undefined()) r.to = tool::value::from_float(1.0);
      if (r.from.is_undefined()) r.from = tool::value::from_float(1.0);
      r.current = r.from;
      return;
    }
    default: break;
  }
  set_record_ends(v, el, r, from, to);
}

// When given, p1 replaces the new style and p2 the old one; otherwise the styles from the
// constructor are used. Each entry gets its record set up, and the first step runs at once, so the
// records are applied before this returns. The result is 0 when a style or the definition is
// missing, else that of step.
int32_t css_std_property_animator::start(view* v, element* el, tool::resource* p1, tool::resource* p2) {
  last_time = int32_t(v->animation_clock());
  const style* next = p1 ? dynamic_cast<style*>(p1) : new_style.ptr();
  const style* previous = p2 ? dynamic_cast<style*>(p2) : old_style.ptr();
  if (!next || !previous) return 0;
  new_style = const_cast<style*>(next);
  old_style = const_cast<style*>(previous);
  definition = next->transitions;
  if (!definition || definition->items.is_empty()) return 0;
  for (const auto& entry : definition->items.items()) {
    bool added = false;
    property_ctx& r = records.find_or_add(entry.val.property, added);
    setup(v, el, r, entry.val.property, *previous, *next);
  }
  return step(v, el, uint32_t(last_time));
}

// Returns 16 while a record still runs and 0 once finished. The finished flag stays set until
// retarget clears it.
int32_t css_std_property_animator::step(view* v, element* el, uint32_t time) {
  last_time = int32_t(time);
  // The subtraction is unsigned, so it survives a clock that wraps: a start of 0xFFFFFFF0 and a
  // time of 0x10 give 32.
  const int32_t elapsed = int32_t(time - start_time);
  int32_t running = 0;
  // As an argument, step_records is evaluated first, so the records have moved on and running is
  // set before the chain writes them to the style.
  const int32_t kind = apply_animation_chain(v, el, step_records(records, v, el, elapsed, running));
  if (kind > strongest_update) strongest_update = kind;
  finished = finished || running == 0;
  return finished ? 0 : 16;
}

// Asks once more for the strongest update any step needed, so that leaving the animation is drawn
// with at least the same work.
void css_std_property_animator::finish(view* v, element* el) {
  animation::finish(v, el);
  if (strongest_update) v->add_to_update(el, strongest_update);
}

// The rest of the chain writes after this animator, so a later one that sets the same property
// wins.
bool css_std_property_animator::apply(view* v, element* el, style* s) {
  apply_records(records, v, el, *s);
  if (next) next->apply(v, el, s);
  return true;
}

// The first animator in the chain that holds a morph answers; one without it passes the question
// on.
tool::resource* css_std_property_animator::current_fore_image() const {
  if (fore_morph) return fore_morph.ptr();
  return next ? next->current_fore_image() : nullptr;
}

tool::resource* css_std_property_animator::current_back_image() const {
  if (back_morph) return back_morph.ptr();
  return next ? next->current_back_image() : nullptr;
}

// Redirects the records to a new target, starting from what they show now where they have such a
// value. The clock restarts here. Returns the longest start plus duration among the entries
// handled, such as 400 for a delay of 100 and a duration of 300.
int32_t css_std_property_animator::retarget(view* v, element* el, const style* next_style,
                                            const style* previous) {
  if (!definition || !next_style || !previous) return 0;
  start_time = uint32_t(v->animation_clock());
  int32_t longest = 0;
  for (const auto& entry : definition->items.items()) {
    const int32_t property = entry.val.property;
    bool added = false;
    property_ctx& r = records.find_or_add(property, added);
    const bool has_end = !r.to.is_undefined() || r.to_transforms;
    const bool has_start = !r.from.is_undefined() || r.from_transforms;
    // A new record, or one lacking an end, is filled from the previous style first, so the cases
    // below have a start to fall back on.
    if (added || !has_end || !has_start) setup(v, el, r, property, *previous, *next_style);
    // An entry without an easing function is left as it is and adds nothing to the returned
    // length.
    if (!r.easing.fn) continue;
    const int32_t elapsed = r.elapsed;
    switch (property) {
      case prop_transform: {
        const transforms* wanted = next_style->transform.ptr();
        // The transform turns back when the wanted list equals the one that the unfinished run
        // started from.
        const bool turns_back =
            !r.done && r.from_transforms && (wanted == r.from_transforms.ptr() || r.from_transforms->equals(wanted));
        if (turns_back && r.current_transforms) {
          r.from_transforms = r.current_transforms->clone();
          r.to_transforms = wanted ? wanted->clone() : r.current_transforms->neutral_copy();
          // Once the delay has passed, the way back lasts as long as the way out did so far: with
          // duration 400, no delay and 150 elapsed, the return takes 150 and 400 goes to
          // saved_duration. Within the delay the record is simply done.
          if (elapsed > r.start) {
            // A slot of -1 is empty. A value already saved is kept, because the duration may by
            // now be a shortened one.
            if (r.saved_duration == -1) r.saved_duration = int32_t(r.duration);
            if (r.saved_start == -1) r.saved_start = r.start;
            r.duration = uint32_t(elapsed);
            r.start = 0;
            r.elapsed = 0;
            r.reverse = 1;
          } else {
            r.done = true;
          }
        } else if (r.current_transforms) {
          // A different target ends the shortened timing: the saved duration and start come back,
          // a saved -2 reads as 0, and both slots are emptied.
          if (r.saved_duration != -1) r.duration = uint32_t(r.saved_duration == -2 ? 0 : r.saved_duration);
          if (r.saved_start != -1) r.start = r.saved_start == -2 ? 0 : r.saved_start;
          r.saved_duration = r.saved_start = -1;
          r.from_transforms = r.current_transforms->clone();
          // When no transform is wanted, the neutral copy of the current list stands in, so there
          // is still a list to blend towards.
          r.to_transforms = wanted ? wanted->clone() : r.current_transforms->neutral_copy();
          r.done = false;
          r.elapsed = 0;
          r.reverse = 0;
        } else {
          setup(v, el, r, property, *previous, *next_style);
        }
        break;
      }
      case prop_background_image:
      case prop_foreground_image: {
        (property == prop_background_image ? back_morph : fore_morph) = nullptr;
        gool::image* a = image_of(*previous, property);
        gool::image* b = image_of(*next_style, property);
        if ((!a && !b) || a == b) {
          r.done = true;
          break;
        }
        tool::handle<gool::morphing_image> morph(new gool::morphing_image(a, b));
        (property == prop_background_image ? back_morph : fore_morph) = morph;
        r.current = resource_value(morph.ptr());
        break;
      }
      case prop_text_shadow:
      case prop_box_shadow:
      case prop_background_gradient:
      case prop_foreground_gradient: {
        tool::value end = animated_value_of(v, el, *next_style, property);
        const bool shadows = property == prop_text_shadow || property == prop_box_shadow;
        // The blend goes on only if what is shown now can be paired with the new end; otherwise
        // the record is done.
        const bool fits = shadows ? shadow_def::compatible(r.current.get_object<shadow_def>(),
                                                           end.get_object<shadow_def>())
                                  : (r.current.get_resource() && end.get_resource() &&
                                     dynamic_cast<gradient*>(r.current.get_resource())
                                         ->same_shape(*dynamic_cast<gradient*>(end.get_resource())));
        if (!fits) {
          r.done = true;
          break;
        }
        r.reverse = 0;
        // The new start is a clone, so it does not share its object with the current value.
        r.from = shadows ? resource_value(shadow_def::clone_list(r.current.get_object<shadow_def>()).ptr())
                         : resource_value(dynamic_cast<gradient*>(r.current.get_resource())->clone().ptr());
        r.to = end;
        r.elapsed = 0;
        r.done = false;
        break;
      }
      default:
        r.reverse = 0;
        // A record that has not yet produced a value keeps its earlier start.
        if (!r.current.is_undefined()) r.from = r.current;
        r.to = animated_value_of(v, el, *next_style, property);
        r.elapsed = 0;
        r.done = r.from.equals(r.to);
        break;
    }
    longest = std::max(longest, r.start + int32_t(r.duration));
  }
  // Without this, step would go on returning 0 after a run that had already ended.
  finished = false;
  new_style = const_cast<style*>(next_style);
  return longest;
}

}  // namespace html
