/*
 * Supplies the engine's heap memory through a malloc-backed allocator that counts blocks and bytes
 * against a limit, with runtime and context wrappers over it. The runtime wrappers call through
 * the function table held in the runtime and report failure only by null; the context allocation
 * wrappers also raise out-of-memory. Blocks are charged at their usable size, not the size asked
 * for, so the same figure can be read back from the block when it is freed.
 */
#include "jsengine/runtime/allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

size_t c_usable_size(const void* block) { return malloc_usable_size(const_cast<void*>(block)); }

namespace {

// True when `extra` more bytes would pass the limit (unsigned, no overflow).
bool exceeds_limit(const allocation_state* s, uint64_t extra) {
  // The first test keeps the subtraction from wrapping: the count can pass the limit, because
  // rounding and overhead are charged after the check. With limit 100 and count 90, 10 more is
  // accepted and 11 refused.
  return s->byte_count > s->limit || extra > s->limit - s->byte_count;
}

void* accounting_allocate(allocation_state* s, size_t size) {
  if (exceeds_limit(s, size)) return nullptr;
  void* block = std::malloc(size);
  if (!block) return nullptr;
  s->block_count++;
  s->byte_count += c_usable_size(block) + block_overhead;
  return block;
}

void accounting_free(allocation_state* s, void* block) {
  if (!block) return;
  s->block_count--;
  s->byte_count -= c_usable_size(block) + block_overhead;
  std::free(block);
}

// A null block allocates and size 0 frees. On failure the old block stays valid and its charge
// unchanged.
void* accounting_reallocate(allocation_state* s, void* block, size_t size) {
  if (!block) return size == 0 ? nullptr : accounting_allocate(s, size);
  const size_t old_size = c_usable_size(block);
  if (size == 0) {
    s->block_count--;
    s->byte_count -= old_size + block_overhead;
    std::free(block);
    return nullptr;
  }
  // Only growth beyond the usable size is checked, so shrinking works even when the count is over
  // the limit.
  if (size > old_size && exceeds_limit(s, size - old_size)) return nullptr;
  void* moved = std::realloc(block, size);
  if (!moved) return nullptr;
  // The overhead is left alone, since the block count does not change.
  s->byte_count += c_usable_size(moved);
  s->byte_count -= old_size;
  return moved;
}

const allocator_functions accounting_functions = {accounting_allocate, accounting_free, accounting_reallocate,
                                                  c_usable_size};

}  // namespace

const allocator_functions& accounting_allocator() { return accounting_functions; }

void* rt_alloc(JSRuntime* rt, size_t size) { return rt->allocator.allocate(&rt->allocation, size); }

void* rt_alloc_zeroed(JSRuntime* rt, size_t size) {
  void* block = rt_alloc(rt, size);
  if (block) std::memset(block, 0, size);
  return block;
}

void* rt_realloc(JSRuntime* rt, void* block, size_t size) {
  return rt->allocator.reallocate(&rt->allocation, block, size);
}

void rt_free(JSRuntime* rt, void* block) { rt->allocator.free(&rt->allocation, block); }

size_t rt_usable_size(JSRuntime* rt, const void* block) {
  return rt->allocator.usable_size ? rt->allocator.usable_size(block) : 0;
}

void* ctx_alloc(JSContext* ctx, size_t size) {
  void* block = rt_alloc(ctx->rt, size);
  if (!block) raise_out_of_memory(ctx);
  return block;
}

void* ctx_alloc_zeroed(JSContext* ctx, size_t size) {
  void* block = rt_alloc_zeroed(ctx->rt, size);
  if (!block) raise_out_of_memory(ctx);
  return block;
}

void* ctx_realloc(JSContext* ctx, void* block, size_t size) {
  void* moved = rt_realloc(ctx->rt, block, size);
  // Null for size 0 means the block was freed, not that memory ran out.
  if (!moved && size != 0) raise_out_of_memory(ctx);
  return moved;
}

void* ctx_realloc_slack(JSContext* ctx, void* block, size_t size, size_t* spare) {
  void* moved = ctx_realloc(ctx, block, size);
  if (spare) {
    const size_t usable = moved ? rt_usable_size(ctx->rt, moved) : 0;
    *spare = usable > size ? usable - size : 0;
  }
  return moved;
}

void ctx_free(JSContext* ctx, void* block) { rt_free(ctx->rt, block); }

char* ctx_strndup(JSContext* ctx, const char* bytes, size_t length) {
  auto* copy = static_cast<char*>(ctx_alloc(ctx, length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

char* ctx_strdup(JSContext* ctx, const char* text) { return ctx_strndup(ctx, text, std::strlen(text)); }

// Grows by half, or to `required` if larger, then adds the whole elements that fit in the spare
// bytes. From 8 elements of 8 bytes with 9 required, it asks for 12 (96 bytes); a usable size of
// 104 makes the capacity 13. On -1 the array and size are unchanged.
int expand_array(JSContext* ctx, void** array, int* size, size_t element_size, int required) {
  // Widened to 64 bits because tripling a large int would overflow.
  int64_t wanted = static_cast<int64_t>(*size) * 3 / 2;
  if (wanted < required) wanted = required;
  if (wanted > INT32_MAX) wanted = INT32_MAX;
  int capacity = static_cast<int>(wanted);
  size_t spare = 0;
  void* moved = ctx_realloc_slack(ctx, *array, static_cast<size_t>(capacity) * element_size, &spare);
  if (!moved) return -1;
  const size_t extra = spare / element_size;
  capacity = extra > static_cast<size_t>(INT32_MAX - capacity) ? INT32_MAX : capacity + static_cast<int>(extra);
  *array = moved;
  *size = capacity;
  return 0;
}

}  // namespace vjs
