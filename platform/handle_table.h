#pragma once

// The process-wide table behind every opaque handle of the stand-ins. A
// handle is a number drawn from one counter for all kinds and never given
// out again, so a destroyed handle (or one of another kind) finds nothing.

#include <cstdint>
#include <memory>

namespace platform {

enum class object_kind : uint8_t {
  window,
  device_context,
  bitmap,
  brush,
  icon,
  hook,
  monitor,
  registry_key,
  module,
  process,
  global_memory,
  font,
  menu,
};

// Base of every object a handle names.
class handle_object {
 public:
  explicit handle_object(object_kind kind) : kind_(kind) {}
  virtual ~handle_object() = default;
  object_kind kind() const { return kind_; }
  uintptr_t handle_value() const { return handle_; }

 private:
  friend uintptr_t add_handle(std::shared_ptr<handle_object> object);
  object_kind kind_;
  uintptr_t handle_ = 0;
};

// Enters the object and answers its new handle value.
uintptr_t add_handle(std::shared_ptr<handle_object> object);
// The object of a live handle of that kind; null otherwise.
std::shared_ptr<handle_object> find_handle(uintptr_t value, object_kind kind);
// Forgets the handle; false when it was not live.
bool remove_handle(uintptr_t value);

template <typename T>
std::shared_ptr<T> find_as(const void* handle) {
  return std::static_pointer_cast<T>(find_handle(reinterpret_cast<uintptr_t>(handle), T::kind_tag));
}

template <typename H>
H handle_of(const handle_object& object) {
  return reinterpret_cast<H>(object.handle_value());
}

}  // namespace platform
