#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"

// The script side of storage-backed objects. The storage layer installs its
// hooks; until then no object carries a link.
namespace vjs {

struct storage_link;

enum storage_link_state : uint32_t {
  storage_not_loaded = 1,
  storage_loading_for_write = 2,
  storage_loaded = 3,  // contents in memory, unchanged since loaded or saved
  storage_modified = 4,
};

struct storage_hooks {
  // Writes a modified object back to its storage record.
  void (*write_back)(JSRuntime* rt, JSObject* object, storage_link* link);
  // Loads the object's elements or fields: 1 nothing to load, 0 loaded, -1 failed.
  int (*fetch)(JSContext* ctx, JSObject* object, storage_link* link);
  // Releases the storage handle held by the link.
  void (*release)(JSRuntime* rt, storage_link* link);
};

void set_storage_hooks(const storage_hooks* hooks);

// Called first when a storage-backed object is freed: writes it back when
// modified, releases the handle, frees the link and clears it.
void storage_detach(JSRuntime* rt, JSObject* object, uint32_t high_word);
// Loads a storage-backed object whose link says "not loaded" or "loading
// for a write". 1 nothing to load, 0 loaded, -1 with an exception pending
// (InternalError "storage is not available" when no hooks are set).
int storage_fetch(JSContext* ctx, JSObject* object, uint32_t high_word);

}  // namespace vjs
