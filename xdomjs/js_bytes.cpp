/*
 * Moves bytes between script buffers and native arrays, and converts them to and from the compact
 * packed format. js_bytes_view finds the memory behind a value, and js_to_bytes copies what it
 * borrows. pack_bytes falls back to the stored form when it cannot produce a useful stream, and
 * unpack_bytes picks the form by the first byte, so the two must change together.
 */
#include "xdomjs/js_bytes.h"

#include <algorithm>

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/builtins/typed_array.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "tool/gzip.h"
#include "tool/lzf.h"

namespace vjs {

// Keeps the limit written in the header equal to the inflate cap without making the header include
// tool/gzip.h.
static_assert(default_unpack_limit == tool::default_inflate_limit);

namespace {

constexpr uint8_t stored_mark = 0xFF;
constexpr uint64_t largest_packable = 0xFF000000u;

tool::array<uint8_t> stored_form(tool::bytes data) {
  tool::array<uint8_t> out;
  // Empty input still gives one byte, the mark, so it differs from the empty array returned when
  // allocation fails.
  if (!out.size(data.size() + 1)) return {};
  out.begin()[0] = stored_mark;
  if (data.size()) std::copy(data.begin(), data.end(), out.begin() + 1);
  return out;
}

}  // namespace

tool::bytes js_bytes_view(JSContext* ctx, script_value v) {
  if (!value_is_object(v)) return {};
  const uint32_t id = value_object(v)->class_id();
  uint8_t* data = nullptr;
  size_t size = 0;
  if (id == class_array_buffer || id == class_shared_array_buffer) {
    if (!peek_array_buffer(&data, v, &size)) return {};
    return tool::bytes(data, int32_t(size));
  }
  if (!is_typed_array_class_id(id)) return {};
  uint32_t offset = 0, length = 0;
  const script_value buffer = get_typed_array_buffer(ctx, &offset, v, &length);
  // The pending exception is taken and released, so the caller sees only an empty slice and no
  // error is left behind.
  if (value_is_exception(buffer)) {
    release_value(ctx, take_exception(ctx));
    return {};
  }
  // The sum is made in 64 bits so it cannot wrap, and a view reaching past its buffer gives no
  // bytes.
  const bool ok = peek_array_buffer(&data, buffer, &size) && uint64_t(offset) + length <= size;
  // The view keeps its buffer alive: the bytes stay valid after this release.
  release_value(ctx, buffer);
  return ok ? tool::bytes(data + offset, int32_t(length)) : tool::bytes();
}

tool::array<uint8_t> js_to_bytes(JSContext* ctx, script_value v) { return tool::array<uint8_t>(js_bytes_view(ctx, v)); }

bool is_bytes_value(script_value v) {
  if (!value_is_object(v)) return false;
  const uint32_t id = value_object(v)->class_id();
  return id == class_array_buffer || id == class_shared_array_buffer || is_typed_array_class_id(id);
}

script_value bytes_to_js(JSContext* ctx, tool::bytes data) {
  return create_array_buffer_copy(ctx, data.begin(), size_t(data.size()));
}

tool::array<uint8_t> pack_bytes(tool::bytes data) {
  const uint64_t n = uint64_t(data.size());
  if (n == 0 || n >= largest_packable) return stored_form(data);
  // Room for the length plus a stream of one and a half times the input: 1000 bytes reserve 1504.
  const uint64_t area = n * 3 / 2 + 4;
  if (area > uint64_t(tool::max_byte_array)) return stored_form(data);
  tool::array<uint8_t> out;
  if (!out.size(int32_t(area))) return stored_form(data);
  uint8_t* p = out.begin();
  // Big-endian: 1000 is written as 00 00 03 E8.
  p[0] = uint8_t(n >> 24);
  p[1] = uint8_t(n >> 16);
  p[2] = uint8_t(n >> 8);
  p[3] = uint8_t(n);
  const uint32_t packed = tool::lzf_compress(data.begin(), uint32_t(n), p + 4, uint32_t(area - 4));
  if (packed == 0 || packed >= n) return stored_form(data);
  (void)out.size(int32_t(packed + 4));
  return out;
}

tool::array<uint8_t> unpack_bytes(tool::bytes data, size_t max_output) {
  if (data.empty()) return {};
  // max_output is not applied here, since the result is one byte shorter than the input.
  if (data[0] == stored_mark) return tool::array<uint8_t>(tool::bytes(data.begin() + 1, data.size() - 1));
  if (data.size() <= 3) return {};
  const uint8_t* p = data.begin();
  const uint64_t n = (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | uint64_t(p[3]);
  // The length comes from the input: refuse what a bomb would ask for.
  if (n == 0 || n > max_output || n > tool::max_byte_array) return {};
  tool::array<uint8_t> out;
  if (!out.size(int32_t(n))) return {};
  const uint32_t got = tool::lzf_decompress(p + 4, uint32_t(data.size() - 4), out.begin(), uint32_t(n));
  if (got != n) return {};
  return out;
}

}  // namespace vjs
