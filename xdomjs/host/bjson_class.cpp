/*
 * Packs script values into length-prefixed binary frames and unpacks them from a byte stream that
 * may arrive in arbitrary pieces. Packing writes a four-byte length and then the serialized value.
 * Each script object owns a stream whose buffer, read position and header state last between
 * unpack calls, so a frame can be completed by a later call. Every complete value is handed to the
 * callback, and errors in a frame are reported as exceptions of a callback while unpack returns
 * false.
 */
#include "xdomjs/host/bjson_class.h"

#include <cstring>
#include <iterator>

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/vm/binary_image.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

uint32_t bjson_class = 0;

// Every value "pack" writes reads back: objects met twice are references.
constexpr int frame_options = image_references;

// Most significant byte first, matching bjson_pack: the bytes 0, 0, 1, 2 give 258.
uint32_t read_length(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Raises `message` as a TypeError and reports it as a callback's exception.
void report_bad_frame(xcontext& c, const char* message) {
  (void)raise_type_error(c.ctx, "%s", message);
  (void)c.report_exception();
}

}  // namespace

void bjson_stream::consume(int32_t n) {
  start_ += n;
  // Compact once the consumed head outweighs what waits.
  if (start_ == buffer_.length()) {
    (void)buffer_.size(0);
    start_ = 0;
  } else if (start_ > 4096 && start_ > buffered()) {
    std::memmove(buffer_.begin(), buffer_.begin() + start_, size_t(buffered()));
    (void)buffer_.size(buffered());
    start_ = 0;
  }
}

bool bjson_stream::feed(xcontext& c, const uint8_t* bytes, size_t length, script_value callback) {
  // The callback can drop the script's last reference to this object; the hold keeps the stream
  // alive until the loop is left.
  tool::handle<bjson_stream> hold(this);
  // Buffer lengths are int32, so the sum is tested by subtraction, before anything is appended.
  if (length > size_t(INT32_MAX - buffer_.length())) {
    report_bad_frame(c, "BJSON stream too long");
    return false;
  }
  if (length) (void)buffer_.append(bytes, int32_t(length));
  for (;;) {
    // The loop alternates between header and payload. has_header_ and expected_ outlive the call:
    // after three bytes it returns true and waits, and the fourth completes the header.
    if (!has_header_) {
      if (buffered() < 4) return true;
      expected_ = read_length(buffer_.begin() + start_);
      has_header_ = true;
      consume(4);
      if (expected_ == 0) {
        // No value is empty: the header alone is the frame, dropped.
        has_header_ = false;
        // Only the header was consumed, so bytes behind it stay buffered for the next call.
        report_bad_frame(c, "BJSON frame of length 0");
        return false;
      }
      if (expected_ > max_payload) {
        // A huge length is no BJSON: nothing after it can be trusted.
        has_header_ = false;
        (void)buffer_.size(0);
        start_ = 0;
        report_bad_frame(c, "BJSON frame too long");
        return false;
      }
    }
    if (buffered() < int64_t(expected_)) return true;
    size_t unread = 0;
    const script_value v = read_object(c.ctx, buffer_.begin() + start_, expected_, frame_options, &unread);
    // The frame is consumed and the header state cleared before the result is looked at. A bad
    // frame is thus not read again, and a callback that calls unpack on the same object finds the
    // stream at the next frame.
    consume(int32_t(expected_));
    has_header_ = false;
    if (value_is_exception(v)) {
      (void)c.report_exception();
      return false;
    }
    if (unread) {
      release_value(c.ctx, v);
      report_bad_frame(c, "BJSON frame with bytes after its value");
      return false;
    }
    script_value argv[1] = {v};
    const script_value r = call_function(c.ctx, callback, value_undefined, 1, argv);
    release_value(c.ctx, v);
    // Requested before the result is checked, so it happens also when the callback threw.
    c.request_job_run();
    if (value_is_exception(r)) {
      (void)c.report_exception();
      return false;
    }
    release_value(c.ctx, r);
    // A callback that closed its window ended the realm: the rest waits.
    if (context* full = c.full(); full && !full->ctx) return true;
  }
}

script_value bjson_pack(xcontext& c, script_value v) {
  size_t size = 0;
  uint8_t* image = write_object(c.ctx, &size, v, frame_options);
  if (!image) throw exec_exception();
  // The length has to fit the four header bytes. From here on the image must be freed on each way
  // out.
  if (size > 0xFFFFFFFFu) {
    rt_free(c.ctx->rt, image);
    throw om::range_error("value too large for a BJSON frame");
  }
  // The frame is built in the buffer itself: one copy.
  const script_value buffer = create_array_buffer_copy(c.ctx, nullptr, size + 4);
  if (value_is_exception(buffer)) {
    rt_free(c.ctx->rt, image);
    throw exec_exception();
  }
  uint8_t* out = nullptr;
  size_t out_size = 0;
  (void)peek_array_buffer(&out, buffer, &out_size);
  // The length counts the value without its header: an image of 5 bytes gives a buffer of 9 that
  // starts with 0, 0, 0, 5.
  const uint32_t n = uint32_t(size);
  out[0] = uint8_t(n >> 24);
  out[1] = uint8_t(n >> 16);
  out[2] = uint8_t(n >> 8);
  out[3] = uint8_t(n);
  std::memcpy(out + 4, image, size);
  rt_free(c.ctx->rt, image);
  return buffer;
}

namespace {

// Releases the reference that bjson_construct took for the object.
void finalize_bjson(JSRuntime*, script_value object) {
  if (auto* s = static_cast<bjson_stream*>(get_opaque(object, bjson_class))) s->release();
}

script_value bjson_construct(JSContext* ctx, script_value new_target, int, script_value*) {
  auto* stream = new bjson_stream();
  const script_value o = create_host_object(ctx, bjson_class, stream, new_target);
  if (value_is_exception(o)) {
    // No reference has been taken and no object holds the stream yet, so it is deleted directly.
    delete stream;
    return o;
  }
  stream->add_ref();
  return o;
}

script_value pack_body(xcontext& c, script_value, int argc, script_value* argv) {
  return bjson_pack(c, arg(argc, argv, 0));
}

script_value unpack_body(xcontext& c, script_value this_value, int argc, script_value* argv) {
  auto* stream = static_cast<bjson_stream*>(get_opaque(this_value, bjson_class));
  // The class id is checked on `this`, so calling unpack on another kind of object throws.
  if (!stream) throw om::type_error("BJSON expected");
  uint8_t* bytes = nullptr;
  size_t size = 0;
  if (!peek_array_buffer(&bytes, arg(argc, argv, 0), &size)) throw om::type_error("ArrayBuffer is expected");
  // False tells the script that a frame or the callback failed; true may also mean that more bytes
  // are awaited.
  return value_from_bool(stream->feed(c, bytes, size, arg(argc, argv, 1)));
}

const function_list_entry bjson_members[] = {
    list_entry_string("[Symbol.toStringTag]", "BJSON", property_configurable),
    list_entry_function("pack", native_entry<pack_body>, 1),
    list_entry_function("unpack", native_entry<unpack_body>, 2),
};

}  // namespace

void register_bjson_class(xcontext& c) {
  const script_value proto =
      register_host_class(c.ctx, {&bjson_class, "BJSON", finalize_bjson, bjson_members, int(std::size(bjson_members)),
                                  bjson_construct, 2, nullptr, 0});
  // A failed registration is cleared rather than passed on, so the realm goes on without BJSON.
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

}  // namespace vjs
