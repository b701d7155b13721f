#pragma once
// MutationObserver in document realms: the DOM reports every change of a
// child list, an attribute or a text through html::mutation_sink; the
// observers' matching, records and delivery in a microtask are script.

#include "jsengine/runtime/forward.h"

namespace vjs {

void define_mutation_observer(JSContext* ctx);

}  // namespace vjs
