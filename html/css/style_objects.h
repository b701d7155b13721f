#pragma once
// The cascade's own counted objects that a computed record holds: the
// content transition effect (the transition definition has its own
// header). The readers of the transition properties fill them.

#include <cstdint>

#include "html/css/transition_def.h"
#include "html/dom/style.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/value.h"

namespace html {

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
