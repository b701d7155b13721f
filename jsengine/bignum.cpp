/*
 * Ties limb storage to a JSRuntime: the context's hook goes through rt_realloc, freeing asks it
 * for size 0, and ending clears the hook, so numbers must release their limbs before that.
 */
#include "jsengine/bignum.h"

#include "jsengine/allocator.h"
#include "jsengine/runtime.h"

namespace vjs {

namespace {
void* runtime_realloc(void* opaque, void* block, size_t size) {
  return rt_realloc(static_cast<JSRuntime*>(opaque), block, size);
}
}  // namespace

void init_bignum_context(bignum_context* ctx, JSRuntime* rt) {
  ctx->realloc_opaque = rt;
  ctx->realloc_func = runtime_realloc;
}

void end_bignum_context(bignum_context* ctx) {
  ctx->realloc_opaque = nullptr;
  ctx->realloc_func = nullptr;
}

void free_bignum_limbs(bignum* number) {
  if (number->limbs && number->ctx) number->ctx->realloc_func(number->ctx->realloc_opaque, number->limbs, 0);
  // Cleared so that a second call frees nothing.
  number->limbs = nullptr;
  number->length = 0;
}

}  // namespace vjs
