#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"

// A growable byte buffer with a pluggable reallocation function. After an
// allocation failure the error flag stays set and every append fails.
namespace vjs {

using byte_buffer_realloc = void* (*)(void* opaque, void* block, size_t size);

struct byte_buffer {
  uint8_t* data;
  int size;
  int capacity;
  int error;
  byte_buffer_realloc realloc_func;
  void* opaque;

  // A zeroed buffer using `func` (size 0 frees).
  static void init(byte_buffer* b, byte_buffer_realloc func, void* opaque);
  // A zeroed buffer reallocating through the runtime.
  static void init(byte_buffer* b, JSRuntime* rt);
  // The C library's realloc (size 0 frees and gives null).
  static void* default_realloc(void* opaque, void* block, size_t size);

  [[nodiscard]] int reserve(size_t needed);
  [[nodiscard]] int append(const void* bytes, size_t count);
  [[nodiscard]] int append_byte(uint8_t c);
  // Appends a copy of `count` bytes at `offset` of this buffer.
  [[nodiscard]] int append_own_range(size_t offset, size_t count);
  [[nodiscard]] int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Frees the data and zeroes the record.
  void release();
};

}  // namespace vjs
