#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/forward.h"

// Big-number records as far as the memory layer needs them: a heap record
// (tags 13-15) holding one number whose limb array is allocated through its
// context's reallocation hook. The arithmetic comes with the big-number
// built-ins.
namespace vjs {

using limb = uint64_t;

struct bignum_context {
  void* realloc_opaque;
  // Reallocates `block` to `size` bytes; size 0 frees and returns null.
  void* (*realloc_func)(void* opaque, void* block, size_t size);
};

struct bignum {
  bignum_context* ctx;
  int32_t sign;
  int64_t exponent;
  size_t length;  // limbs
  limb* limbs;
};

struct JSBigNumber {
  int32_t ref_count;
  bignum number;
};

// Sets up the runtime's big-number context: reallocation through the runtime.
void init_bignum_context(bignum_context* ctx, JSRuntime* rt);
void end_bignum_context(bignum_context* ctx);
// Frees the limb array through the number's context.
void free_bignum_limbs(bignum* number);

}  // namespace vjs
