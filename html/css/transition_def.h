#pragma once
// The transitions a computed record declares: one item per longhand
// property id, and the four transition longhands as declared.

#include <cstdint>

#include "html/values/easing.h"
#include "tool/dictionary.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/value.h"

namespace html {

class style;

// One transition entry, copied by value: the property id it is stored
// under, the first timing (easing, duration and delay in milliseconds) and
// a second timing the animator reads. In the integers after each easing,
// -1 and -2 mean "not given" and compare as 0.
struct transition_item {
  int32_t property = 0;
  ease::easing easing;
  int32_t duration = 0;
  int32_t delay = 0;
  ease::easing easing_back;
  int32_t back_duration = -1;
  int32_t back_delay = -1;

  bool operator==(const transition_item& o) const;
  bool operator!=(const transition_item& o) const { return !(*this == o); }
  uint32_t hash() const;
};

// Held by computed records and shared by reference when they are copied,
// so writers go through `ensure` (copy on write).
class transition_def : public tool::resource {
 public:
  tool::dictionary<uint32_t, transition_item> items;
  tool::value delay;            // transition-delay as declared
  tool::value duration;         // transition-duration
  tool::value property;         // transition-property
  tool::value timing_function;  // transition-timing-function

  // The shared empty definition of "transition: none"; never written to.
  static transition_def* none();
  // A definition of `s` that only `s` holds: made when absent, copied when
  // it is the shared "none" one or another record holds it too.
  static transition_def& ensure(style& s);
  // Stores a copy of `item` under every longhand its property stands for
  // (each copy's property replaced by that id), replacing earlier items of
  // those ids. An item whose two easings are both all zero is not stored,
  // no definition is made for it and the result is false.
  static bool add_item(style& s, const transition_item& item);

  // The item stored under `property`, or null.
  const transition_item* find(int32_t property) const { return items.get_ptr(uint32_t(property)); }

 protected:
  ~transition_def() override = default;
};

// The longhand ids an item of `property` is stored under, in storing
// order; any id not in the expansion table gives itself.
tool::slice<int32_t> transition_longhands(int32_t property, int32_t& self);

}  // namespace html
