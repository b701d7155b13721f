#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The binary image of script values and compiled functions: a version byte,
// the table of the atoms it names, then one value. Hosts use it to store
// compiled scripts (with `image_bytecode`) and to pass values between realms
// (with `image_references`).
namespace vjs {

constexpr uint8_t image_version = 2;
constexpr uint8_t image_version_swapped = image_version | 0x40;

enum image_options : int {
  image_bytecode = 1,        // function bytecode and template objects
  image_byte_swap = 2,       // multi-byte fields big-endian (writer only)
  image_shared_buffers = 4,  // SharedArrayBuffer as the address of its memory (writer only)
  image_references = 8,      // an object met again is written as a reference to its number
};

// Tags of the values in an image.
enum image_tag : uint8_t {
  image_tag_null = 1,
  image_tag_undefined = 2,
  image_tag_false = 3,
  image_tag_true = 4,
  image_tag_int32 = 5,
  image_tag_float64 = 6,
  image_tag_string = 7,
  image_tag_object = 8,
  image_tag_array = 9,
  image_tag_big_int = 10,
  image_tag_big_float = 11,
  image_tag_big_decimal = 12,
  image_tag_template_object = 13,
  image_tag_function_bytecode = 14,
  image_tag_module = 15,
  image_tag_typed_array = 16,
  image_tag_array_buffer = 17,
  image_tag_shared_array_buffer = 18,
  image_tag_date = 19,
  image_tag_object_value = 20,
  image_tag_object_reference = 21,
  // A module record some of whose requests carry import attributes: each
  // request is followed by a byte telling which attributes follow.
  image_tag_module_with_attributes = 22,
};

// The image of `v` with `options` (bits of `image_options`): a block from the
// runtime's allocator (release it with `rt_free`) and its size, or null with
// the exception pending and nothing left allocated.
[[nodiscard]] uint8_t* write_object(JSContext* ctx, size_t* size, script_value v, int options);

// Reads the value of an image. `options` are the writer's options that the
// reader accepts: 0 reads plain values only; `image_references` accepts object
// references; `image_bytecode` accepts compiled functions, whose code is
// checked instruction by instruction before it is returned. Only images as
// trusted as source text (this build's compiled files) may be read with
// `image_bytecode`: the checks stop damaged code, not hostile code. Byte-swapped
// images and shared buffers are refused. `unread` (may be null) receives the
// bytes left after the value. The value, or the exception marker with nothing
// left allocated.
script_value read_object(JSContext* ctx, const uint8_t* bytes, size_t length, int options, size_t* unread);

}  // namespace vjs
