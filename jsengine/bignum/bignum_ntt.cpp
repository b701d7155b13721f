// Exact products of long limb arrays by number-theoretic transforms modulo
// up to five 30-bit primes, the coefficients rebuilt by the Chinese
// remainder theorem (Garner's mixed-radix form).
#include <algorithm>
#include <cstring>

#include "jsengine/bignum/bignum.h"
#include "jsengine/bignum/bignum_limbs.h"

namespace vjs {

namespace {

constexpr int modulus_count = 5;
constexpr int max_level = 20;  // transforms of at most 2^20 points

// Each modulus is c x 2^20 + 1 below 2^30.
constexpr uint32_t moduli[modulus_count] = {0x32B00001, 0x33700001, 0x36D00001, 0x37300001, 0x3E500001};
// A primitive 2^20-th root of unity per modulus and its inverse.
constexpr uint32_t roots[modulus_count][2] = {
    {844259121, 85899802}, {99302199, 276553998}, {611244703, 483751136},
    {905074945, 87557862}, {752271256, 36657000},
};
// Inverse of modulus j modulo modulus i, for j < i, in the order (1,0),
// (2,0), (3,0), (4,0), (2,1), (3,1), (4,1), (3,2), (4,2), (4,3).
constexpr uint32_t crt_inverses[10] = {71914906,  515533993, 784436806, 140514827, 221385479,
                                       200610080, 258353464, 154315582, 792784632, 779487493};
constexpr int coefficient_capacity[6] = {0, 0, 59, 89, 119, 148};

int crt_index(int i, int j) {
  // Position of the pair (i, j), j < i, in crt_inverses.
  static constexpr int first_of_j[4] = {0, 4, 7, 9};
  return first_of_j[j] + (i - j - 1);
}

uint32_t pow_mod(uint32_t base, uint64_t e, uint32_t m) {
  uint64_t result = 1, b = base;
  while (e) {
    if (e & 1) result = result * b % m;
    b = b * b % m;
    e >>= 1;
  }
  return uint32_t(result);
}

// Companion of a constant for multiplication without division.
uint32_t companion(uint32_t w, uint32_t m) { return uint32_t((uint64_t(w) << 32) / m); }

// x x w mod m through the companion, result in [0, m).
inline uint32_t mul_const(uint32_t x, uint32_t w, uint32_t w_companion, uint32_t m) {
  const uint32_t q = uint32_t((uint64_t(x) * w_companion) >> 32);
  uint32_t r = x * w - q * m;
  if (r >= m) r -= m;
  return r;
}

}  // namespace

struct ntt_state {
  bignum_context* context;
  // Twiddle tables: w_k^i and companions for i < 2^(k-1), per modulus,
  // direction and level; built on first use.
  uint32_t* twiddles[modulus_count][2][max_level + 1];
};

void ntt_free_state(bignum_context* ctx) {
  ntt_state* s = ctx->ntt;
  if (!s) return;
  for (auto& per_modulus : s->twiddles) {
    for (auto& per_direction : per_modulus) {
      for (uint32_t* table : per_direction) ctx->free(table);
    }
  }
  ctx->free(s);
  ctx->ntt = nullptr;
}

namespace {

// The twiddle table of one level, or null on memory failure.
const uint32_t* twiddle_table(ntt_state* s, int modulus, int inverse, int level) {
  uint32_t*& table = s->twiddles[modulus][inverse][level];
  if (table) return table;
  const size_t count = size_t(1) << (level - 1);
  table = static_cast<uint32_t*>(s->context->alloc(2 * count * sizeof(uint32_t)));
  if (!table) return nullptr;
  const uint32_t m = moduli[modulus];
  const uint32_t w = pow_mod(roots[modulus][inverse], uint64_t(1) << (max_level - level), m);
  uint64_t v = 1;
  for (size_t i = 0; i < count; ++i) {
    table[2 * i] = uint32_t(v);
    table[2 * i + 1] = companion(uint32_t(v), m);
    v = v * w % m;
  }
  return table;
}

// Forward transform (decimation in frequency): natural order in, bit-reversed out.
[[nodiscard]] bool forward(ntt_state* s, int modulus, uint32_t* a, int log_n) {
  const uint32_t m = moduli[modulus];
  for (int level = log_n; level >= 1; --level) {
    const uint32_t* w = twiddle_table(s, modulus, 0, level);
    if (!w) return false;
    const size_t half = size_t(1) << (level - 1);
    for (size_t start = 0; start < (size_t(1) << log_n); start += 2 * half) {
      uint32_t* x = a + start;
      uint32_t* y = x + half;
      for (size_t j = 0; j < half; ++j) {
        const uint32_t u = x[j], v = y[j];
        uint32_t sum = u + v;
        if (sum >= m) sum -= m;
        x[j] = sum;
        y[j] = mul_const(u + m - v, w[2 * j], w[2 * j + 1], m);
      }
    }
  }
  return true;
}

// Inverse transform (decimation in time): bit-reversed in, natural order out, unscaled.
[[nodiscard]] bool inverse(ntt_state* s, int modulus, uint32_t* a, int log_n) {
  const uint32_t m = moduli[modulus];
  for (int level = 1; level <= log_n; ++level) {
    const uint32_t* w = twiddle_table(s, modulus, 1, level);
    if (!w) return false;
    const size_t half = size_t(1) << (level - 1);
    for (size_t start = 0; start < (size_t(1) << log_n); start += 2 * half) {
      uint32_t* x = a + start;
      uint32_t* y = x + half;
      for (size_t j = 0; j < half; ++j) {
        const uint32_t u = x[j], v = mul_const(y[j], w[2 * j], w[2 * j + 1], m);
        uint32_t sum = u + v;
        if (sum >= m) sum -= m;
        uint32_t difference = u + m - v;
        if (difference >= m) difference -= m;
        x[j] = sum;
        y[j] = difference;
      }
    }
  }
  return true;
}

struct bounds {
  int log_length;
  int chunk_bits;
  int moduli_used;
};

// Smallest-cost transform length, chunk size and number of moduli for a
// product of n limbs; log_length 0 when no transform is large enough.
bounds choose_bounds(size_t n) {
  bounds best = {0, 0, 0};
  uint64_t best_cost = UINT64_MAX;
  for (int k = 3; k <= 5; ++k) {
    const int capacity = coefficient_capacity[k];
    for (int d = std::min((capacity - 4) / 2, 92); d > 0; --d) {
      const uint64_t points = (uint64_t(n) * 32 + d - 1) / d;
      int log_length = 0;
      while ((uint64_t(1) << log_length) < points) ++log_length;
      if (log_length > max_level) break;
      if (log_length + 2 * d <= capacity) {
        const uint64_t cost = uint64_t(k) * (log_length + 1) << log_length;
        if (cost < best_cost) {
          best_cost = cost;
          best = {log_length, d, k};
        }
        break;
      }
    }
  }
  if (best.chunk_bits > 61 && (uint64_t(61) << best.log_length) >= uint64_t(n) * 32) best.chunk_bits = 61;
  return best;
}

// The d-bit chunk of the limb array starting at bit `pos`, modulo m.
uint32_t chunk_mod(const limb* a, size_t length, uint64_t pos, int d, uint32_t m) {
  limb words[4] = {0, 0, 0, 0};
  const size_t index = size_t(pos >> 5);
  const int shift = int(pos & 31);
  for (int i = 0; i < 4; ++i) {
    if (index + i < length) words[i] = a[index + i];
  }
  uint32_t value[3];
  for (int i = 0; i < 3; ++i) value[i] = shift ? (words[i] >> shift) | (words[i + 1] << (32 - shift)) : words[i];
  // Keep d bits.
  for (int i = 0; i < 3; ++i) {
    const int low = i * 32;
    if (d <= low) {
      value[i] = 0;
    } else if (d < low + 32) {
      value[i] &= (limb(1) << (d - low)) - 1;
    }
  }
  const uint64_t b32 = (uint64_t(1) << 32) % m;
  uint64_t r = value[2] % m;
  r = (r * b32 + value[1]) % m;
  r = (r * b32 + value[0]) % m;
  return uint32_t(r);
}

void to_residues(const limb* a, size_t length, int d, int log_length, int modulus, uint32_t* out) {
  const size_t points = size_t(1) << log_length;
  const size_t chunks = std::min<size_t>(points, (uint64_t(length) * 32 + d - 1) / d);
  const uint32_t m = moduli[modulus];
  for (size_t i = 0; i < chunks; ++i) out[i] = chunk_mod(a, length, uint64_t(i) * d, d, m);
  std::memset(out + chunks, 0, (points - chunks) * sizeof(uint32_t));
}

}  // namespace

int ntt_multiply(bignum_context* ctx, limb* r, const limb* a, size_t a_len, const limb* b, size_t b_len) {
  const size_t result_len = a_len + b_len;
  const bounds choice = choose_bounds(result_len);
  if (choice.log_length == 0) return -1;  // beyond the largest transform
  if (!ctx->ntt) {
    auto* s = static_cast<ntt_state*>(ctx->alloc(sizeof(ntt_state)));
    if (!s) return -1;
    std::memset(s, 0, sizeof(ntt_state));
    s->context = ctx;
    ctx->ntt = s;
  }
  ntt_state* s = ctx->ntt;
  const int k = choice.moduli_used, d = choice.chunk_bits, log_n = choice.log_length;
  const size_t points = size_t(1) << log_n;
  const int first = modulus_count - k;
  auto* vectors = static_cast<uint32_t*>(ctx->alloc(size_t(k) * points * sizeof(uint32_t)));
  auto* second = static_cast<uint32_t*>(ctx->alloc(points * sizeof(uint32_t)));
  auto release = [&] {
    ctx->free(vectors);
    ctx->free(second);
  };
  if (!vectors || !second) {
    release();
    return -1;
  }
  const uint32_t scale_exponent = uint32_t(log_n);
  for (int j = 0; j < k; ++j) {
    const int modulus = first + j;
    const uint32_t m = moduli[modulus];
    uint32_t* v = vectors + size_t(j) * points;
    to_residues(a, a_len, d, log_n, modulus, v);
    if (!forward(s, modulus, v, log_n)) {
      release();
      return -1;
    }
    if (a == b && a_len == b_len) {
      for (size_t i = 0; i < points; ++i) second[i] = v[i];
    } else {
      to_residues(b, b_len, d, log_n, modulus, second);
      if (!forward(s, modulus, second, log_n)) {
        release();
        return -1;
      }
    }
    // Pointwise products scaled by the inverse of the length.
    const uint32_t inverse_length = pow_mod((m + 1) / 2, scale_exponent, m);
    const uint32_t inverse_companion = companion(inverse_length, m);
    for (size_t i = 0; i < points; ++i) {
      const uint32_t p = uint32_t(uint64_t(v[i]) * second[i] % m);
      v[i] = mul_const(p, inverse_length, inverse_companion, m);
    }
    if (!inverse(s, modulus, v, log_n)) {
      release();
      return -1;
    }
  }
  // Rebuild the coefficients and add them into the result at d-bit steps.
  std::memset(r, 0, result_len * sizeof(limb));
  const size_t out_points = std::min<size_t>(points, (uint64_t(result_len) * 32 + d - 1) / d);
  limb carry[7] = {0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < out_points; ++i) {
    uint32_t y[modulus_count];
    for (int j = 0; j < k; ++j) y[j] = vectors[size_t(j) * points + i];
    for (int j = 0; j < k - 1; ++j) {
      for (int t = j + 1; t < k; ++t) {
        const uint32_t m = moduli[first + t];
        const uint32_t inv = crt_inverses[crt_index(first + t, first + j)];
        const uint32_t diff = uint32_t((uint64_t(y[t]) + m - y[j] % m) % m);
        y[t] = uint32_t(uint64_t(diff) * inv % m);
      }
    }
    limb coefficient[7] = {0, 0, 0, 0, 0, 0, 0};
    coefficient[0] = y[k - 1];
    size_t used = 1;
    for (int j = k - 2; j >= 0; --j) {
      coefficient[used] = limbs::mul_1(coefficient, coefficient, used, moduli[first + j]);
      ++used;
      limbs::add_1(coefficient, coefficient, used, y[j]);
    }
    limbs::add_n(carry, carry, coefficient, 7);
    // Write the low d bits at bit i x d.
    const uint64_t pos = uint64_t(i) * d;
    for (int bit = 0; bit < d; bit += 32) {
      const int width = std::min(32, d - bit);
      limb chunk = carry[bit >> 5];
      if (width < 32) chunk &= (limb(1) << width) - 1;
      const uint64_t p = pos + bit;
      const size_t index = size_t(p >> 5);
      const int shift = int(p & 31);
      if (index < result_len) r[index] |= chunk << shift;
      if (shift && index + 1 < result_len) r[index + 1] |= limb(uint64_t(chunk) >> (32 - shift));
    }
    // carry >>= d.
    const int limb_shift = d >> 5, bit_shift = d & 31;
    limb shifted[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int t = 0; t + limb_shift < 7; ++t) shifted[t] = carry[t + limb_shift];
    if (bit_shift) limbs::rshift(shifted, shifted, 7, bit_shift);
    std::memcpy(carry, shifted, sizeof(carry));
  }
  release();
  return 0;
}

}  // namespace vjs
