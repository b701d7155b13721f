/*
 * Grows a byte array through the reallocation function chosen at `init`, so the same code can use
 * runtime-counted or C library memory. Writers reserve room first, then write at `size` and
 * advance it; when growing fails, the existing bytes and `size` stay as they were.
 */
#include "jsengine/runtime/byte_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jsengine/runtime/allocator.h"

namespace vjs {

namespace {
void* runtime_realloc(void* opaque, void* block, size_t size) {
  return rt_realloc(static_cast<JSRuntime*>(opaque), block, size);
}
constexpr size_t printf_area = 128;
}  // namespace

void byte_buffer::init(byte_buffer* b, byte_buffer_realloc func, void* opaque) {
  std::memset(b, 0, sizeof *b);
  b->realloc_func = func ? func : default_realloc;
  b->opaque = opaque;
}

void byte_buffer::init(byte_buffer* b, JSRuntime* rt) { init(b, runtime_realloc, rt); }

void* byte_buffer::default_realloc(void*, void* block, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

int byte_buffer::reserve(size_t needed) {
  if (needed <= static_cast<size_t>(capacity)) return 0;
  if (error) return -1;
  if (needed > INT32_MAX) {
    error = 1;
    return -1;
  }
  // Grows by half or to the exact need, whichever is larger: from 100 bytes, a need of 101 gives
  // 150 and a need of 400 gives 400. The cap keeps the capacity within an int.
  size_t new_capacity = static_cast<size_t>(capacity) * 3 / 2;
  if (new_capacity < needed) new_capacity = needed;
  if (new_capacity > INT32_MAX) new_capacity = INT32_MAX;
  auto* moved = static_cast<uint8_t*>(realloc_func(opaque, data, new_capacity));
  if (!moved) {
    error = 1;
    return -1;
  }
  data = moved;
  capacity = static_cast<int>(new_capacity);
  return 0;
}

int byte_buffer::append(const void* bytes, size_t count) {
  if (reserve(static_cast<size_t>(size) + count) < 0) return -1;
  if (count) std::memcpy(data + size, bytes, count);
  size += static_cast<int>(count);
  return 0;
}

int byte_buffer::append_byte(uint8_t c) { return append(&c, 1); }

int byte_buffer::append_own_range(size_t offset, size_t count) {
  // The source must lie wholly within the bytes already written, not merely within the capacity.
  if (offset + count > static_cast<size_t>(size)) return -1;
  if (reserve(static_cast<size_t>(size) + count) < 0) return -1;
  std::memcpy(data + size, data + offset, count);  // after reserving: the block may have moved
  size += static_cast<int>(count);
  return 0;
}

int byte_buffer::printf(const char* format, ...) {
  char area[printf_area];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(area, sizeof area, format, args);
  va_end(args);
  if (length < 0) return -1;
  if (static_cast<size_t>(length) < sizeof area) return append(area, static_cast<size_t>(length));
  // The extra byte is for the NUL that `vsnprintf` writes; it is not counted in `size`. A
  // 200-character text reserves 201 bytes and advances `size` by 200.
  if (reserve(static_cast<size_t>(size) + static_cast<size_t>(length) + 1) < 0) return -1;
  // The first formatting pass used up the argument list, so it is started again.
  va_start(args, format);
  std::vsnprintf(reinterpret_cast<char*>(data + size), static_cast<size_t>(length) + 1, format, args);
  va_end(args);
  size += length;
  return 0;
}

void byte_buffer::release() {
  if (data) realloc_func(opaque, data, 0);
  // This clears the reallocation function too, so `init` must run before the buffer can grow
  // again.
  std::memset(this, 0, sizeof *this);
}

}  // namespace vjs
