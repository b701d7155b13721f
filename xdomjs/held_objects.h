#pragma once
// Script objects over counted native records (ranges, selections, lists,
// iterators): the object holds one reference on its record, which the
// class's finalizer releases. The opaque pointer is the record's own type,
// since a record's resource base may be virtual (at another address).

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/value.h"
#include "xdomjs/host/binding.h"

namespace vjs {

template <class T>
void finalize_held(JSRuntime*, script_value object) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  if (opaque) static_cast<T*>(opaque)->release();
}

// A new object of the class over `r` (with a reference of its own), or
// the exception marker.
template <class T>
script_value wrap_held(JSContext* ctx, uint32_t class_id, T* r, script_value new_target = value_undefined) {
  const script_value o = create_host_object(ctx, class_id, static_cast<void*>(r), new_target);
  if (!value_is_exception(o)) r->add_ref();
  return o;
}

}  // namespace vjs
