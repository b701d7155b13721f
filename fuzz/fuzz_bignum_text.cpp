// Parses arbitrary bytes as big-number text in every radix and flag set, as
// binary numbers at infinite and capped precision and as decimal numbers,
// then prints each finite result in the free forms and reads it back: the
// value must survive the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jsengine/bignum/bigdec.h"
#include "jsengine/bignum/bignum.h"

namespace {

constexpr size_t max_input = 2048;     // longer texts only take time
constexpr uint32_t max_precision = 300;  // bits (digits for decimals)

void* hook(void*, void* block, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

const uint32_t parse_flag_sets[] = {
    0,
    vjs::bignum_parse_bin_oct,
    vjs::bignum_parse_no_hex | vjs::bignum_parse_no_words,
    vjs::bignum_parse_int_exponent,
};

void round_trip(vjs::bignum_context* ctx, const vjs::bignum* a, int radix, uint32_t prec, bool decimal) {
  if (a->length == 0) return;
  const uint32_t format = decimal ? vjs::bignum_format_free : vjs::bignum_format_free_min;
  char* text = vjs::bignum::format(a, radix, prec, format, decimal);
  if (!text) return;
  vjs::bignum back;
  vjs::bignum::init(ctx, &back);
  (void)vjs::bignum::parse(&back, nullptr, text, nullptr, radix, prec,
                           vjs::bignum_flags_widest | vjs::bignum_parse_no_hex | vjs::bignum_parse_no_words, decimal);
  if (vjs::bignum::cmp(&back, a) != 0) std::abort();
  vjs::bignum::destroy(&back);
  vjs::bignum::free_text(ctx, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (size) std::memcpy(text, data, size);
  text[size] = 0;
  vjs::bignum_context ctx;
  vjs::init_bignum_context(&ctx, nullptr, hook);
  const uint32_t prec = size ? 2 + data[0] % (max_precision - 1) : 53;
  for (int radix = 0; radix <= 36; ++radix) {
    if (radix == 1) continue;
    for (uint32_t flags : parse_flag_sets) {
      vjs::bignum r;
      vjs::bignum::init(&ctx, &r);
      int64_t exponent = 0;
      // Infinite precision only with the exponent returned apart, so that a
      // large exponent cannot make the integer huge.
      (void)vjs::bignum::parse(&r, &exponent, text, nullptr, radix, vjs::bignum_prec_inf,
                               vjs::bignum_flags_widest | flags | vjs::bignum_parse_int_exponent, false);
      const int print_radix = radix ? radix : 10;
      if (r.length && (print_radix & (print_radix - 1)) != 0) {
        char* digits = vjs::bignum::format(&r, print_radix, 0, vjs::bignum_format_fraction, false);
        vjs::bignum::free_text(&ctx, digits);
      }
      (void)vjs::bignum::parse(&r, nullptr, text, nullptr, radix, prec, vjs::bignum_flags_widest | flags, false);
      if (!(flags & vjs::bignum_parse_int_exponent)) round_trip(&ctx, &r, print_radix, prec, false);
      if (radix == 0 || radix == 10) {
        (void)vjs::bignum::parse(&r, nullptr, text, nullptr, 10, prec / 3 + 1, vjs::bignum_flags_widest | flags, true);
        round_trip(&ctx, &r, 10, prec / 3 + 1, true);
      }
      vjs::bignum::destroy(&r);
    }
  }
  vjs::end_bignum_context(&ctx);
  std::free(text);
  return 0;
}
