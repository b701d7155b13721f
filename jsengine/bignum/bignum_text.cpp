// Big numbers to and from text in any radix from 2 to 36.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jsengine/bignum/bigdec.h"
#include "jsengine/bignum/bignum.h"
#include "jsengine/bignum/bignum_limbs.h"

namespace vjs {

namespace {

// The largest exponent a text may carry before it saturates to an infinity or a zero.
constexpr int64_t exponent_text_limit = 214748363;

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool starts_with_word(const char* p, const char* word) {
  for (; *word; ++p, ++word) {
    if ((*p | 0x20) != *word) return false;
  }
  return true;
}

int bits_per_digit(int radix) { return (radix & (radix - 1)) == 0 ? std::countr_zero(unsigned(radix)) : 0; }

// One exponent rule for writing and reading: power-of-two radixes up to 16
// write "p" and a bit exponent; other radixes up to 10 write "e", the rest
// "@". The reader also takes "@" in every radix but 10, and "e" in every
// radix below 11, where it cannot be a digit.
char exponent_letter(int radix) {
  if (bits_per_digit(radix) && radix <= 16) return 'p';
  return radix <= 10 ? 'e' : '@';
}

bool is_exponent_mark(char c, int radix) {
  const char lower = char(c | 0x20);
  if (lower == 'e' && radix <= 10) return true;
  if (c == '@' && radix != 10) return true;
  return lower == 'p' && exponent_letter(radix) == 'p';
}

// Digits per 32-bit limb and radix^that.
int digits_per_limb(int radix, limb* power) {
  uint64_t p = 1;
  int k = 0;
  while (p * radix <= 0xFFFFFFFFu) {
    p *= radix;
    ++k;
  }
  *power = limb(p);
  return k;
}

// The integer whose digits (values, most significant first) are given, as an
// exact number. Groups of digits form limbs of base radix^k, accumulated by
// multiply-add; long inputs split in halves combined by one product.
int integer_from_digits(bignum* r, const uint8_t* digits, size_t count, int radix) {
  bignum_context* ctx = r->context;
  const int b = bits_per_digit(radix);
  if (!b && count > 2000) {
    // high x radix^low + low, both halves converted the same way.
    const size_t low = count / 2;
    bignum_temp power(ctx), low_part(ctx);
    int status = integer_from_digits(r, digits, count - low, radix);
    status |= integer_from_digits(low_part, digits + (count - low), low, radix);
    status |= bignum::pow_u32_u32(power, uint32_t(radix), uint32_t(low), bignum_prec_inf, bignum_flags_widest);
    status |= bignum::mul(r, r, power, bignum_prec_inf, bignum_flags_widest);
    status |= bignum::add(r, r, low_part, bignum_prec_inf, bignum_flags_widest);
    if (status & bignum_memory_error) {
      bignum::set_nan(r);
      return bignum_memory_error;
    }
    return 0;
  }
  const size_t bits = b ? count * b : size_t(std::ceil(count * std::log2(double(radix)))) + 1;
  const size_t n = bits / 32 + 2;
  limbs::scratch buffer(ctx);
  limb* t = buffer.allocate(n);
  if (!t) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  if (b) {
    size_t pos = 0;
    for (size_t i = count; i-- > 0; pos += b) {
      const limb v = digits[i];
      t[pos >> 5] |= v << (pos & 31);
      if ((pos & 31) + b > 32) t[(pos >> 5) + 1] |= v >> (32 - (pos & 31));
    }
  } else {
    limb power;
    const int k = digits_per_limb(radix, &power);
    size_t used = 0;
    for (size_t i = 0; i < count;) {
      limb group = 0, scale = 1;
      for (int j = 0; j < k && i < count; ++j, ++i) {
        group = group * limb(radix) + digits[i];
        scale *= limb(radix);
      }
      limb carry = limbs::mul_1(t, t, used, scale);
      if (carry) t[used++] = carry;
      carry = limbs::add_1(t, t, used, group);
      if (carry) t[used++] = carry;
    }
  }
  return bignum_install(r, buffer.release(), uint32_t(n), 0, int64_t(n) * 32, bignum_prec_inf, bignum_flags_widest);
}

// Exact radix^e (e >= 0), or rounded at prec bits.
int pow_radix(bignum* r, int radix, uint64_t e, uint32_t prec, uint32_t flags) {
  if (e > 0xFFFFFFFFu) {
    bignum::set_inf(r, 0);
    return bignum_overflow | bignum_inexact;
  }
  return bignum::pow_u32_u32(r, uint32_t(radix), uint32_t(e), prec, flags);
}

}  // namespace

int bignum::mul_pow_radix(bignum* r, const bignum* t, int radix, int64_t e, uint32_t prec, uint32_t flags) {
  if (t->is_zero() || t->length == 0 || e == 0) {
    const int status = set(r, t);
    return status ? status : round(r, prec, flags);
  }
  bignum_context* ctx = r->context;
  const uint64_t magnitude = e < 0 ? uint64_t(-e) : uint64_t(e);
  if (prec == bignum_prec_inf) {
    bignum_temp b(ctx);
    int status = pow_radix(b, radix, magnitude, bignum_prec_inf, bignum_flags_widest);
    if (status & bignum_memory_error) return status;
    if (e > 0) return status | mul(r, t, b, bignum_prec_inf, flags);
    return status | div(r, t, b, t->length * 32, bignum_flags_widest);
  }
  const int log_e = 64 - std::countl_zero(magnitude);
  int64_t extra = 16;
  bignum_temp b(ctx), value(ctx);
  for (;;) {
    const int64_t p1 = int64_t(prec) + extra;
    const int64_t pb = int64_t(log_e) * 2 + p1 + 1;
    if (pb > bignum_prec_max) {
      set_nan(r);
      return bignum_memory_error;
    }
    int status = pow_radix(b, radix, magnitude, uint32_t(pb), bignum_flags_widest);
    if (status & bignum_memory_error) {
      set_nan(r);
      return status;
    }
    const bool b_overflow = b->is_inf();
    if (e > 0) {
      status |= mul(value, t, b, uint32_t(p1), bignum_flags_widest);
    } else {
      status |= div(value, t, b, uint32_t(p1), bignum_flags_widest);
    }
    if (status & bignum_memory_error) {
      set_nan(r);
      return status;
    }
    // The power carries up to 2 log2|e| rounding errors of its precision, the
    // product one more: the value is correct to p1 - 2 bits.
    if (!(status & bignum_inexact) || b_overflow || value->length == 0 ||
        can_round(value, prec, flags & bignum_rounding_mask, p1 - 2)) {
      move(r, value);
      const int inexact = status & bignum_inexact;
      return round(r, prec, flags) | inexact | (b_overflow ? (e > 0 ? bignum_overflow : bignum_underflow) : 0);
    }
    extra += extra / 2;
  }
}

int bignum::parse(bignum* r, int64_t* exponent_out, const char* text, const char** end, int radix, uint32_t prec,
                  uint32_t flags, bool decimal) {
  bignum_context* ctx = r->context;
  const char* p = text;
  if (exponent_out) *exponent_out = 0;
  auto finish = [&](int status) {
    if (end) *end = p;
    return status;
  };
  if (!(flags & bignum_parse_no_words) && radix <= 16 && starts_with_word(p, "nan")) {
    p += 3;
    set_nan(r);
    return finish(0);
  }
  int sign = 0;
  if (*p == '+' || *p == '-') sign = *p++ == '-';
  bool leading_zero = false;
  if (*p == '0') {
    const char c = char(p[1] | 0x20);
    if (c == 'x' && (radix == 0 || radix == 16) && !(flags & bignum_parse_no_hex)) {
      radix = 16;
      p += 2;
    } else if (c == 'o' && radix == 0 && (flags & bignum_parse_bin_oct)) {
      radix = 8;
      p += 2;
    } else if (c == 'b' && radix == 0 && (flags & bignum_parse_bin_oct)) {
      radix = 2;
      p += 2;
    } else {
      leading_zero = true;
    }
    if (!leading_zero && digit_value(*p) >= radix) {
      set_nan(r);
      return finish(0);
    }
  } else if (!(flags & bignum_parse_no_words) && (radix == 0 || radix <= 16) && starts_with_word(p, "inf")) {
    p += 3;
    if (starts_with_word(p, "inity")) p += 5;
    set_inf(r, sign);
    return finish(0);
  }
  if (radix == 0) radix = 10;
  while (*p == '0') {
    leading_zero = true;
    ++p;
  }
  // Mantissa digits, leading zeros after the point included so that the
  // digit count before the point stays right.
  char_buffer digits(ctx);
  int64_t integer_digits = 0;
  bool seen_point = false, any_digit = leading_zero;
  for (;; ++p) {
    if (*p == '.') {
      if (seen_point) break;
      if (!any_digit && digit_value(p[1]) >= radix) break;
      seen_point = true;
      continue;
    }
    const int v = digit_value(*p);
    if (v >= radix) break;
    any_digit = true;
    if (digits.length == 0 && v == 0 && !seen_point) continue;  // leading zero
    digits.put(char(v));
    if (!seen_point) ++integer_digits;
  }
  if (digits.failed) {
    set_nan(r);
    return finish(bignum_memory_error);
  }
  if (!any_digit) {
    set_nan(r);
    p = text;
    return finish(0);
  }
  // Exponent.
  int64_t exponent = 0;
  bool binary_exponent = false;
  const int b = bits_per_digit(radix);
  const char e = char(*p | 0x20);
  if (is_exponent_mark(*p, radix)) {
    binary_exponent = e == 'p' && radix != 10;
    const char* q = p + 1;
    int exp_sign = 0;
    if (*q == '+' || *q == '-') exp_sign = *q++ == '-';
    if (*q >= '0' && *q <= '9') {
      bool saturated = false;
      while (*q >= '0' && *q <= '9') {
        if (exponent > exponent_text_limit) saturated = true;
        if (!saturated) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      p = q;
      if (saturated) {
        if (exp_sign) {
          set_zero(r, sign);
          return finish(bignum_underflow | bignum_inexact);
        }
        set_inf(r, sign);
        return finish(bignum_overflow | bignum_inexact);
      }
      if (exp_sign) exponent = -exponent;
    }
  }
  // Trailing zero digits only scale the value.
  size_t count = digits.length;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(digits.data);
  while (count > 0 && d[count - 1] == 0) --count;
  if (count == 0) {
    set_zero(r, sign);
    return finish(0);
  }
  if (decimal) {
    int status = bigdec::from_digits(r, d, count, exponent + integer_digits, prec, flags);
    if (!r->is_nan()) r->sign = sign;
    return finish(status);
  }
  bignum_temp t(ctx);
  int status = integer_from_digits(t, d, count, radix);
  if (status) {
    set_nan(r);
    return finish(status);
  }
  const int64_t digit_exponent = integer_digits - int64_t(count);
  if (b) {
    const int64_t bit_exponent = (binary_exponent ? exponent : exponent * b) + digit_exponent * b;
    move(r, t);
    r->sign = sign;
    status = bignum_round_bits(r, int64_t(r->exponent) + bit_exponent, prec, flags);
    return finish(status);
  }
  const int64_t e10 = exponent + digit_exponent;
  t->sign = sign;
  if (flags & bignum_parse_int_exponent) {
    if (exponent_out) *exponent_out = e10;
    move(r, t);
    return finish(0);
  }
  return finish(mul_pow_radix(r, t, radix, e10, prec, flags));
}

namespace {

// Digits of the non-negative integer a in radix, exactly `count` of them
// (leading zeros added), into `out`.
// Writes the `count` low digits of the non-negative integer a into dest
// (which holds '0's), one limb of radix^k at a time.
bool write_digits_basecase(bignum_context* ctx, char* dest, const bignum* a, int radix, size_t count) {
  static const char digit_chars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (a->is_zero() || a->length == 0) return true;
  // The integer's limbs.
  const int64_t n = (int64_t(a->exponent) + 31) / 32;
  limbs::scratch buffer(ctx), quotient(ctx);
  limb* t = buffer.allocate(size_t(n));
  limb* q = quotient.allocate(size_t(n));
  if (!t || !q) return false;
  // Align: the integer occupies bits [0, exponent).
  const int64_t shift = n * 32 - a->exponent;  // a's top bit goes to bit exponent - 1
  for (uint32_t i = 0; i < a->length; ++i) {
    const int64_t pos = int64_t(n) * 32 - shift - int64_t(a->length - i) * 32;
    const limb v = a->limbs[i];
    if (pos >= 0) {
      t[pos >> 5] |= v << (pos & 31);
      if ((pos & 31) && (pos >> 5) + 1 < n) t[(pos >> 5) + 1] |= v >> (32 - (pos & 31));
    } else if (pos > -32) {
      t[0] |= v >> (-pos);
    }
  }
  limb power;
  const int k = digits_per_limb(radix, &power);
  size_t used = size_t(n);
  size_t written = 0;
  char* end = dest + count;
  while (used > 0 && written < count) {
    limb rem = limbs::div1(q, t, used, power);
    std::memcpy(t, q, used * sizeof(limb));
    while (used > 0 && t[used - 1] == 0) --used;
    for (int j = 0; j < k && written < count; ++j, ++written) {
      *--end = digit_chars[rem % limb(radix)];
      rem /= limb(radix);
    }
  }
  return true;
}

// The same, splitting long integers by a power of the radix (divide and
// conquer: the divisions run through the reciprocal method).
bool write_digits(bignum_context* ctx, char* dest, const bignum* a, int radix, size_t count) {
  if (a->length <= 64 || count < 1000) return write_digits_basecase(ctx, dest, a, radix, count);
  const size_t low = count / 2;
  bignum_temp power(ctx), high_part(ctx), low_part(ctx);
  if (bignum::pow_u32_u32(power, uint32_t(radix), uint32_t(low), bignum_prec_inf, bignum_flags_widest) ||
      bignum::divrem(high_part, low_part, a, power, bignum_prec_inf, bignum_flags_widest, bignum_rndz)) {
    return false;
  }
  return write_digits(ctx, dest, high_part, radix, count - low) &&
         write_digits(ctx, dest + (count - low), low_part, radix, low);
}

bool integer_digits_text(char_buffer& out, const bignum* a, int radix, size_t count) {
  const size_t start = out.length;
  if (!out.reserve(start + count + 1)) return false;
  std::memset(out.data + start, '0', count);
  out.length = start + count;
  out.data[out.length] = 0;
  return write_digits(out.ctx, out.data + start, a, radix, count);
}

// r = round(|a| x radix^e) to an integer in the rounding mode (applied to
// a's signed value). Small scalings run exactly; large ones with Ziv's loop
// on a rounded power of the radix.
int scaled_integer(bignum* r, const bignum* a, int radix, int64_t e, int64_t digits, uint32_t mode) {
  bignum_context* ctx = r->context;
  // Directed modes act on the magnitude: swap them for negative numbers.
  uint32_t m = mode;
  if (a->sign && m == bignum_rndd) m = bignum_rndu;
  else if (a->sign && m == bignum_rndu) m = bignum_rndd;
  if (m == bignum_rndf) m = bignum_rndn;
  const double log2_radix = std::log2(double(radix));
  const uint64_t magnitude = uint64_t(e < 0 ? -e : e);
  const int64_t base_bits = int64_t(std::ceil(double(digits) * log2_radix)) + 2;
  bignum_temp numerator(ctx), denominator(ctx), power(ctx), remainder(ctx);
  int status = bignum::set(numerator, a);
  numerator->sign = 0;
  if (status) return bignum_memory_error;
  if (double(magnitude) * log2_radix > double(4 * base_bits + 4 * int64_t(a->length) * 32 + 256)) {
    const int log_e = 64 - std::countl_zero(magnitude);
    int64_t extra = 16;
    for (;;) {
      const int64_t w = 2 * int64_t(log_e) + base_bits + extra + 1;
      if (w > bignum_prec_max) return bignum_memory_error;
      status = pow_radix(power, radix, magnitude, uint32_t(w), bignum_flags_widest);
      if (e > 0) {
        status |= bignum::mul(r, numerator, power, uint32_t(w), bignum_flags_widest);
      } else {
        status |= bignum::div(r, numerator, power, uint32_t(w), bignum_flags_widest);
      }
      if (status & bignum_memory_error) return bignum_memory_error;
      if (r->length && r->exponent < 0) {
        // Below one half: the integer is 0, or 1 when rounding away from zero.
        if (m == bignum_rndu || m == bignum_rnda) return bignum::set_u64(r, 1);
        bignum::set_zero(r, 0);
        return 0;
      }
      if (r->length == 0 || !(status & bignum_inexact) ||
          bignum::can_round(r, r->exponent, m, base_bits + extra - 2)) {
        break;
      }
      extra += extra / 2;
    }
    status = bignum::round(r, 0, bignum_flags_widest | bignum_flag_radix_point | m);
    return status & bignum_memory_error;
  }
  status = bignum::set_u64(denominator, 1);
  if (status) return status;
  // Make the numerator an integer: a = M x 2^s.
  const int32_t s = bignum::lowest_bit_exponent(numerator);
  if (s < 0) {
    numerator->exponent -= s;
    denominator->exponent -= s;
  }
  if (e != 0) {
    status = pow_radix(power, radix, magnitude, bignum_prec_inf, bignum_flags_widest);
    if (status) return bignum_memory_error;
    status = bignum::mul(e > 0 ? numerator.get() : denominator.get(), e > 0 ? numerator.get() : denominator.get(),
                         power, bignum_prec_inf, bignum_flags_widest);
    if (status) return bignum_memory_error;
  }
  status = bignum::divrem(r, remainder, numerator, denominator, bignum_prec_inf, bignum_flags_widest, m);
  return status & bignum_memory_error;
}

// Estimate of the digit count of a's integer part: 1 + floor((exp - 1) / log2 radix).
int64_t digit_estimate(const bignum* a, int radix) {
  return 1 + int64_t(std::floor(double(int64_t(a->exponent) - 1) / std::log2(double(radix))));
}

// Digits of a in radix: an integer r of exactly P digits with a ~ r x radix^(E - P).
// In fixed mode E is given; otherwise it is found.
int convert_to_radix(bignum* r, int64_t* E, const bignum* a, int radix, int64_t P, uint32_t mode, bool fixed) {
  if (a->is_zero()) {
    if (!fixed) *E = 1;
    bignum::set_zero(r, 0);
    return 0;
  }
  if (!fixed) *E = digit_estimate(a, radix);
  bignum_context* ctx = r->context;
  bignum_temp limit(ctx), low_limit(ctx);
  if (pow_radix(limit, radix, uint64_t(P), bignum_prec_inf, bignum_flags_widest) ||
      pow_radix(low_limit, radix, uint64_t(P - 1), bignum_prec_inf, bignum_flags_widest)) {
    return bignum_memory_error;
  }
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (scaled_integer(r, a, radix, P - *E, P, mode)) return bignum_memory_error;
    if (fixed) return 0;
    const int c = bignum::cmp(r, limit);
    if (c == 0) {
      // Rounding carried into a new digit: the same value with one more
      // integer digit.
      if (bignum::set(r, low_limit)) return bignum_memory_error;
      ++*E;
      return 0;
    }
    if (c > 0) {
      ++*E;
      continue;
    }
    if (bignum::cmp(r, low_limit) < 0) {
      --*E;
      continue;
    }
    return 0;
  }
  return 0;
}

void write_exponent(char_buffer& out, int64_t value, char letter, bool script) {
  char text[32];
  std::snprintf(text, sizeof text, script ? "%c%+lld" : "%c%lld", letter, static_cast<long long>(value));
  out.put(text);
}

}  // namespace

// Writes the P digits held in `digits` (text) of a number with n integer
// digits, choosing exponent notation as the format says.
void bignum_write_digits(char_buffer& out, const char* digits, int64_t count, int64_t n, int64_t n_max, int radix,
                         uint32_t flags) {
  const int b = bits_per_digit(radix);
  if ((flags & bignum_format_force_exp) || n < -5 || n > n_max) {
    out.put(digits[0]);
    if (count > 1) {
      out.put('.');
      out.put(digits + 1, size_t(count - 1));
    }
    const bool script = flags & bignum_format_script;
    const char letter = exponent_letter(radix);
    write_exponent(out, letter == 'p' ? (n - 1) * b : n - 1, letter, script);
    return;
  }
  if (n <= 0) {
    out.put("0.");
    for (int64_t i = 0; i < -n; ++i) out.put('0');
    out.put(digits, size_t(count));
  } else if (n >= count) {
    out.put(digits, size_t(count));
    for (int64_t i = count; i < n; ++i) out.put('0');
  } else {
    out.put(digits, size_t(n));
    out.put('.');
    out.put(digits + n, size_t(count - n));
  }
}

char* bignum::format(const bignum* a, int radix, int64_t prec, uint32_t flags, bool decimal, size_t* length) {
  bignum_context* ctx = a->context;
  if (decimal) return bigdec::format(a, prec, flags, length);
  char_buffer out(ctx);
  const uint32_t format = flags & bignum_format_mask;
  const uint32_t mode = flags & bignum_rounding_mask;
  auto finish = [&]() -> char* {
    if (length) *length = out.length;
    return out.release();
  };
  auto prefix = [&] {
    if (!(flags & bignum_format_prefix)) return;
    if (radix == 16) out.put("0x");
    if (radix == 8) out.put("0o");
    if (radix == 2) out.put("0b");
  };
  if (a->is_nan()) {
    out.put("NaN");
    return finish();
  }
  if (a->sign) out.put('-');
  if (a->is_inf()) {
    out.put(flags & bignum_format_script ? "Infinity" : "Inf");
    return finish();
  }
  bignum_temp digits_value(ctx);
  char_buffer digits(ctx);
  if (format == bignum_format_fraction) {
    // prec digits after the point.
    prefix();
    int64_t n = a->is_zero() ? 1 : std::max<int64_t>(1, digit_estimate(a, radix) + 1);
    const int64_t P = n + prec;
    if (convert_to_radix(digits_value, &n, a, radix, P, mode, true)) return nullptr;
    if (!integer_digits_text(digits, digits_value, radix, size_t(P))) return nullptr;
    // Strip leading zeros of the integer part, keeping one before the point.
    int64_t skip = 0;
    while (skip < n - 1 && digits.data[skip] == '0') ++skip;
    out.put(digits.data + skip, size_t(n - skip));
    if (prec > 0) {
      out.put('.');
      out.put(digits.data + n, size_t(prec));
    }
    return finish();
  }
  if (a->is_zero() && format != bignum_format_fixed && !(flags & bignum_format_force_exp)) {
    prefix();
    out.put('0');
    return finish();
  }
  prefix();
  const int b = bits_per_digit(radix);
  int64_t P, n_max, E = 0;
  const double log2_radix = std::log2(double(radix));
  if (format == bignum_format_fixed) {
    P = std::max<int64_t>(prec, 1);
    n_max = P;
  } else if (b || prec == bignum_prec_inf) {
    // All the digits of the mantissa: exact in a power-of-two radix.
    if (b) {
      const int64_t top = a->is_zero() ? 0 : (int64_t(a->exponent) >= 0 ? (a->exponent + b - 1) / b
                                                                          : -((-int64_t(a->exponent)) / b));
      const int64_t low = lowest_bit_exponent(a);
      const int64_t bottom = low >= 0 ? low / b : -((-low + b - 1) / b);
      P = std::max<int64_t>(1, top - bottom);
    } else {
      P = std::max<int64_t>(1, int64_t(std::ceil(double(int64_t(a->length) * 32) / log2_radix)) + 2);
    }
    n_max = P + 4;
  } else {
    P = int64_t(std::ceil(double(prec) / log2_radix)) + 1;
    n_max = P + 4;
    if (format == bignum_format_free_min && !a->is_zero()) {
      // Fewest digits that read back to the same value, by bisection.
      int64_t low = 1, high = P;
      bignum_temp back(ctx), magnitude(ctx);
      if (set(magnitude, a)) return nullptr;
      magnitude->sign = 0;
      while (low < high) {
        const int64_t middle = (low + high) / 2;
        int64_t e = 0;
        if (convert_to_radix(digits_value, &e, a, radix, middle, mode, false)) return nullptr;
        if (mul_pow_radix(back, digits_value, radix, e - middle, uint32_t(prec), bignum_flags_widest) &
            bignum_memory_error) {
          return nullptr;
        }
        if (cmp(back, magnitude) == 0) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      P = low;
    }
  }
  if (convert_to_radix(digits_value, &E, a, radix, P, mode, false)) return nullptr;
  if (!integer_digits_text(digits, digits_value, radix, size_t(P))) return nullptr;
  int64_t count = P;
  if (format != bignum_format_fixed) {
    while (count > 1 && digits.data[count - 1] == '0') --count;
  }
  bignum_write_digits(out, digits.data, count, E, n_max, radix, flags);
  return finish();
}

void bignum::free_text(bignum_context* ctx, char* text) { ctx->free(text); }

}  // namespace vjs
