#pragma once
// The BJSON class: script values as length-prefixed frames (a 4-byte
// big-endian payload length, then the value's binary image) and back.
// "pack" makes one frame; "unpack" takes bytes in pieces of any size,
// reassembles the frames across calls and hands each value to a callback.

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace vjs {

class xcontext;

// The native side of a BJSON object: the bytes received and not yet
// decoded.
class bjson_stream : public tool::resource {
 public:
  // Longest payload a frame may announce: a longer one means the stream is
  // not BJSON, and the buffered bytes are dropped.
  static constexpr uint32_t max_payload = 1u << 30;

  // Appends the bytes and delivers every complete frame to `callback`, in
  // order. Stops at the first callback that throws and at the first frame
  // that does not decode (dropped); both are reported and give false, and
  // the frames after them wait for the next call.
  bool feed(xcontext& c, const uint8_t* bytes, size_t length, script_value callback);

 private:
  tool::array<uint8_t> buffer_;
  int32_t start_ = 0;        // the first byte not yet consumed
  bool has_header_ = false;  // a header was read: `expected` holds its length
  uint32_t expected_ = 0;
  int32_t buffered() const { return buffer_.length() - start_; }
  void consume(int32_t n);
};

// A new ArrayBuffer holding one frame with `v`; throws exec_exception with
// the writer's exception pending.
script_value bjson_pack(xcontext& c, script_value v);

void register_bjson_class(xcontext& c);

}  // namespace vjs
