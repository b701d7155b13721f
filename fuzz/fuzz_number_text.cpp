// Parses arbitrary bytes as number text under every caller's grammar, then
// prints each Number found and reads it back: the shortest text must give the
// same double, and every radix and format must stay inside the text buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/runtime.h"

namespace {

constexpr size_t max_input = 4096;  // longer texts only take time

// Each set is tried with four radices, so one input is parsed 28 times.
const int flag_sets[] = {
    vjs::parse_flags_to_number,
    vjs::parse_flags_string_to_bigint,
    vjs::parse_flags_parse_int,
    0,
    vjs::parse_flags_tokenizer,
    vjs::parse_flags_tokenizer | vjs::parse_math_mode,
    vjs::parse_radix_prefixes | vjs::parse_type_bigfloat | vjs::parse_prefix_after_sign,
};

// The seed comes from the input bytes, so a failing input repeats with the same radix and
// precision.
void check_number(double d, unsigned seed) {
  char text[vjs::number_text_size];
  const int length = vjs::format_number(text, d, 10, 0, vjs::format_free);
  // A length equal to the buffer size fails too, as the terminating NUL needs a byte.
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) std::abort();
  // NaN compares unequal even to itself, and infinity has no digits to read back. Zero's sign goes
  // unchecked, because -0.0 == 0.0.
  if (std::isfinite(d)) {
    const double back = vjs::parse_digits_to_double(text, 10, true);
    if (back != d) std::abort();
  }
  // Radix spans 2 to 36 and precision 0 to 100. The input "12" gives seed 49 * 31 + 50 = 1569,
  // hence radix 31 and precision 54.
  const int radix = 2 + static_cast<int>(seed % 35);
  const int precision = static_cast<int>(seed % 101);
  for (int mode : {int{vjs::format_free}, int{vjs::format_precision}, int{vjs::format_fixed},
                   vjs::format_free | vjs::format_exponential, vjs::format_precision | vjs::format_exponential}) {
    const int n = vjs::format_number(text, d, radix, precision, mode);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text || std::strlen(text) != static_cast<size_t>(n)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = rt ? vjs::create_context(rt) : nullptr;
  if (!ctx) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  unsigned seed = 0;
  // Unsigned arithmetic, so long inputs wrap around harmlessly.
  for (size_t i = 0; i < size; i++) seed = seed * 31 + data[i];

  for (int flags : flag_sets) {
    for (int radix : {0, 10, 16, 36}) {
      const char* end = nullptr;
      const vjs::script_value v = vjs::parse_number(ctx, text.c_str(), &end, radix, flags, nullptr);
      // The end pointer must be set even when parsing fails; resting on the final NUL is allowed.
      if (!end || end < text.c_str() || end > text.c_str() + text.size()) std::abort();
      if (vjs::value_is_int(v)) {
        check_number(vjs::value_to_int32(v), seed);
      } else if (vjs::value_tag(v) == vjs::tag_float64) {
        check_number(vjs::value_to_float64(v), seed);
      }
      // Values are released before their context, and the context before its runtime.
      vjs::release_value(ctx, v);
    }
  }
  vjs::skip_spaces(text.c_str());

  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  return 0;
}
