#include "platform/handle_table.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct table {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<handle_object>> objects;
  // Starts high and steps by 4 so that handles never look like small
  // integers (resource ids, pseudo-handles) and keep pointer alignment.
  uintptr_t next = 0x10000;
};

table& the_table() {
  static table* t = new table;  // outlives every static destructor that frees handles
  return *t;
}

}  // namespace

uintptr_t add_handle(std::shared_ptr<handle_object> object) {
  table& t = the_table();
  std::lock_guard guard(t.lock);
  uintptr_t value = t.next;
  t.next += 4;
  object->handle_ = value;
  t.objects.emplace(value, std::move(object));
  return value;
}

std::shared_ptr<handle_object> find_handle(uintptr_t value, object_kind kind) {
  table& t = the_table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(value);
  if (it == t.objects.end() || it->second->kind() != kind) return nullptr;
  return it->second;
}

bool remove_handle(uintptr_t value) {
  std::shared_ptr<handle_object> dropped;  // destroyed outside the lock
  table& t = the_table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(value);
  if (it == t.objects.end()) return false;
  dropped = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace platform
