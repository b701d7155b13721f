#pragma once
// The cascade's own counted objects that a computed record holds: the
// transition definition, the content transition effect and the keyframes
// set. The readers of the transition and animation properties fill them.

#include <cstdint>

#include "html/dom/style.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/value.h"

namespace html {

// One transition entry: the property it animates, its timing in
// milliseconds and its easing curves.
struct transition_item {
  int32_t property = 0;
  int32_t duration = 0;
  int32_t delay = 0;
  easing_curve easing;
  easing_curve easing_back;

  bool operator==(const transition_item& o) const {
    return property == o.property && duration == o.duration && delay == o.delay && easing == o.easing &&
           easing_back == o.easing_back;
  }
  uint32_t hash() const;
};

// The transitions a record declares, and the four longhands as declared.
// FIXME: the items by longhand property arrive with the transition reader.
class transition_def : public tool::resource {
 public:
  tool::array<transition_item> items;
  tool::value delay, duration, property, timing_function;

 protected:
  ~transition_def() override = default;
};

// A content transition: the transition entry that named an effect word, and
// the effect's code. Shared through the effect pool.
class animated_effect : public tool::resource {
 public:
  animated_effect(const transition_item& definition, int32_t parameter) : item(definition), effect(parameter) {}
  transition_item item;
  int32_t effect = 0;

  bool equals(const animated_effect& o) const { return effect == o.effect && item == o.item; }
  uint32_t hash() const;

 protected:
  ~animated_effect() override = default;
};

// The keyframes set that animation-name resolved to.
// FIXME: the frames arrive with the keyframes at-rule.
class keyframes_set : public tool::resource {
 protected:
  ~keyframes_set() override = default;
};

bool content_transition_equal(const animated_effect* a, const animated_effect* b);
uint32_t content_transition_hash(const animated_effect* e);

// A private record assigned from `source`, with its content transition too.
tool::handle<style> make_private_copy(const style& source);

// The shared empty shadow list that marks "inherit" in shadow fields.
shadow_def* shadow_inherit_marker();

// The change class of a restyle: 0 none, 2 repaint, 3 position, 4 size,
// 5 layout model.
int32_t style_change_class(const style* next, const style* previous);

}  // namespace html
