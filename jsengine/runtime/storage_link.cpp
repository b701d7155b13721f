#include "jsengine/runtime/storage_link.h"

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"

namespace vjs {

namespace {
const storage_hooks* installed_hooks = nullptr;
}

void set_storage_hooks(const storage_hooks* hooks) { installed_hooks = hooks; }

void storage_detach(JSRuntime* rt, JSObject* object, uint32_t) {
  storage_link* link = object->storage;
  if (!link) return;
  if (installed_hooks) {
    if (link->state == storage_modified && installed_hooks->write_back) installed_hooks->write_back(rt, object, link);
    if (installed_hooks->release) installed_hooks->release(rt, link);
  }
  object->storage = nullptr;
  rt_free(rt, link);
}

int storage_fetch(JSContext* ctx, JSObject* object, uint32_t) {
  storage_link* link = object->storage;
  // Writers move the state to "loading for a write" before they fetch.
  if (!link || (link->state != storage_not_loaded && link->state != storage_loading_for_write)) return 1;
  // A linked object without a loader cannot be read: say so rather than
  // fail with nothing pending.
  if (!installed_hooks || !installed_hooks->fetch) {
    raise_internal_error(ctx, "storage is not available");
    return -1;
  }
  return installed_hooks->fetch(ctx, object, link);
}

}  // namespace vjs
