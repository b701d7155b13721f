/*
 * Copies the bytes behind a script ArrayBuffer, SharedArrayBuffer or typed array into a native
 * array: the whole buffer, or just the window that a typed array views.
 */
#include "xdomjs/bytes_convert.h"

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/builtins/typed_array.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"

namespace vjs {

bool js_to_bytes(JSContext* ctx, script_value v, tool::array<uint8_t>& out) {
  out.size(0);
  JSObject* p = object_or_null(v);
  if (!p) return false;
  const uint32_t id = p->class_id();
  uint8_t* data = nullptr;
  size_t size = 0;
  if (id == class_array_buffer || id == class_shared_array_buffer) {
    if (!peek_array_buffer(&data, v, &size) || (!data && size)) return false;
    return out.assign(tool::bytes(data, int32_t(size)));
  }
  if (!is_typed_array_class_id(id)) return false;
  uint32_t offset = 0;
  uint32_t length = 0;
  const script_value buffer = get_typed_array_buffer(ctx, &offset, v, &length);
  if (value_is_exception(buffer)) {
    release_value(ctx, take_exception(ctx));
    return false;
  }
  // The window must lie inside the buffer: offset 8 with length 16 needs a size of at least 24. A
  // null data pointer passes for an empty view, which then copies nothing.
  const bool ok = peek_array_buffer(&data, buffer, &size) && (data || !length) && size_t(offset) + length <= size;
  release_value(ctx, buffer);
  return ok && out.assign(tool::bytes(data + offset, int32_t(length)));
}

}  // namespace vjs
