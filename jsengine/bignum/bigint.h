#pragma once

#include <cstdint>

#include "jsengine/bignum/bignum.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// BigInt values: tagged records holding a big number used at infinite
// precision, the conversions into them, the operator hooks of the runtime's
// BigInt numeric-operations table and the BigInt global.
namespace vjs {

// A zero value of tag 14, 13 or 15 bound to the context's big-number
// context; the exception marker on failure.
script_value new_bigint(JSContext* ctx);
script_value new_bigfloat(JSContext* ctx);
script_value new_bigdecimal(JSContext* ctx);
// The number inside a big-number value (tags 13-15).
inline bignum* bignum_of(script_value v) { return &static_cast<JSBigNumber*>(value_ptr(v))->number; }

script_value create_bigint_from_int64_exact(JSContext* ctx, int64_t v);
// In math mode values strictly inside (-2^53, 2^53) become Numbers.
script_value create_bigint_from_int64(JSContext* ctx, int64_t v);
script_value create_bigint_from_uint64(JSContext* ctx, uint64_t v);
// Applied to every BigInt result: drops the sign of zero; with `math`, values
// strictly inside (-2^53, 2^53) become Numbers. Consumes `v`.
script_value normalize_bigint_ex(JSContext* ctx, script_value v, bool math);
script_value normalize_bigint(JSContext* ctx, script_value v);

// Raises the error of a big-number status: out of memory, RangeError
// "division by zero", "invalid operation" or "integer overflow".
script_value raise_bignum_status(JSContext* ctx, int status);

// ToBigInt into a view: a pointer into the value's own record, or into
// `temporary`. Null after raising. The view is released with
// `release_bignum_view`.
bignum* to_bigint_view_free(JSContext* ctx, bignum* temporary, script_value v);
bignum* to_bigint_view(JSContext* ctx, bignum* temporary, script_value v);
// Numbers exactly, BigInt and BigFloat records as they are, anything else NaN.
bignum* to_bignum_view(JSContext* ctx, bignum* temporary, script_value v);
void release_bignum_view(JSContext* ctx, bignum* view, bignum* temporary);
// ToBigInt64: the value modulo 2^64; 0 or -1 (out set to 0).
[[nodiscard]] int to_bigint64_free(JSContext* ctx, int64_t* out, script_value v);
[[nodiscard]] int to_bigint64(JSContext* ctx, int64_t* out, script_value v);

// Fills the runtime's BigInt hooks and adds the BigInt global with its
// prototype to the context. 0 or -1.
[[nodiscard]] int init_bigint(JSContext* ctx);

}  // namespace vjs
