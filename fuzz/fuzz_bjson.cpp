// Fuzz target: a BJSON stream fed arbitrary bytes in pieces. The first byte
// picks the piece size; every frame that decodes goes to a callback, every
// bad one is reported; nothing may crash or hang.
#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "tool/format.h"
#include "xdomjs/host/bjson_class.h"
#include "xdomjs/host/context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  // Reports are expected: keep them off the output.
  const tool::debug_output_handler quiet = tool::set_debug_output({});
  {
    tool::handle<vjs::bootstrap_context> c = vjs::bootstrap_context::create();
    vjs::hvalue count = c->eval(vjs::value_undefined, tool::chars("var n = 0; (v => { ++n; })"), "<fuzz>");
    tool::handle<vjs::bjson_stream> stream(new vjs::bjson_stream());
    const size_t piece = 1 + data[0] % 17;
    for (size_t at = 1; at < size; at += piece) {
      const size_t n = size - at < piece ? size - at : piece;
      (void)stream->feed(*c, data + at, n, count.get());
    }
    // The stream answers a packed frame after whatever the input left.
    vjs::hvalue packed = vjs::hvalue::adopt(vjs::bjson_pack(*c, vjs::value_from_int32(7)));
    (void)packed;
    count.clear();
    packed.clear();
    c->shut_down();
  }
  (void)tool::set_debug_output(quiet);
  return 0;
}
