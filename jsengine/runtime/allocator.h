#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"

// The accounting allocator: every block of the script engine comes from the
// runtime's allocator hooks, which count blocks and bytes and can enforce a
// byte limit. A block counts its usable size plus 8 bytes.
namespace vjs {

constexpr uint64_t no_memory_limit = UINT64_MAX;
constexpr size_t block_overhead = 8;

struct allocation_state {
  uint64_t block_count;
  uint64_t byte_count;
  uint64_t limit;  // `no_memory_limit` means none
  void* opaque;
};

struct allocator_functions {
  void* (*allocate)(allocation_state* state, size_t size);
  void (*free)(allocation_state* state, void* block);
  void* (*reallocate)(allocation_state* state, void* block, size_t size);
  size_t (*usable_size)(const void* block);
};

// The default hooks: the C library's allocator with the counts kept.
const allocator_functions& accounting_allocator();
size_t c_usable_size(const void* block);

// Runtime level: failures are reported by null only.
void* rt_alloc(JSRuntime* rt, size_t size);
void* rt_alloc_zeroed(JSRuntime* rt, size_t size);
void* rt_realloc(JSRuntime* rt, void* block, size_t size);
void rt_free(JSRuntime* rt, void* block);
size_t rt_usable_size(JSRuntime* rt, const void* block);

// Context level: a failure raises InternalError "out of memory" and gives null.
void* ctx_alloc(JSContext* ctx, size_t size);
void* ctx_alloc_zeroed(JSContext* ctx, size_t size);
// A failing size of 0 raises nothing (the block was freed).
void* ctx_realloc(JSContext* ctx, void* block, size_t size);
// As `ctx_realloc`; `spare` receives the usable size past `size` (0 on failure).
void* ctx_realloc_slack(JSContext* ctx, void* block, size_t size, size_t* spare);
void ctx_free(JSContext* ctx, void* block);
char* ctx_strndup(JSContext* ctx, const char* bytes, size_t length);
char* ctx_strdup(JSContext* ctx, const char* text);

// Grows `*array` to hold at least `required` elements: new capacity is
// max(capacity * 3 / 2, required) plus the spare bytes as whole elements.
// Returns -1 (array and size untouched) after "out of memory".
[[nodiscard]] int expand_array(JSContext* ctx, void** array, int* size, size_t element_size, int required);

// Typed convenience over `expand_array`.
template <typename T>
[[nodiscard]] int expand_array(JSContext* ctx, T** array, int* size, int required) {
  void* block = *array;
  const int result = expand_array(ctx, &block, size, sizeof(T), required);
  *array = static_cast<T*>(block);
  return result;
}

}  // namespace vjs
