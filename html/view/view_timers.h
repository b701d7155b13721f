#pragma once
// Timer starts for callers that know their timer is new.

#include <cstdint>

#include "html/dom/view.h"

namespace html {

// Starts a timer of `el` (null: the view's own) under a key that no running
// timer of that element and kind uses, such as a freshly made unique one.
// Unlike view::start_timer nothing is looked for and stopped first, so
// thousands of starts cost one append each. Answers the new record, valid
// until the timer list changes.
timer_record& start_new_timer(view& v, element* el, int32_t period, uint64_t key, int32_t kind);

}  // namespace html
