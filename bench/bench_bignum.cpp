// Big-number arithmetic against GMP in the same run: products (the transform
// for long operands), division, square root, and decimal text both ways.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>

#include "jsengine/bignum/bignum.h"

namespace {

// One callback does all allocation: a null block allocates, a size of 0 frees and returns null,
// anything else resizes. Zero is handled apart because what realloc does with it depends on the C
// library.
void* hook(void*, void* block, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

// Holds the same operands for both libraries, a with x and b with y, and result variables r, q and
// z, w that are reused across iterations. Setup and teardown lie outside the timed loops.
struct fixture {
  vjs::bignum_context ctx;
  vjs::bignum a, b, r, q;
  mpz_t x, y, z, w;

  explicit fixture(int64_t limbs_a, int64_t limbs_b) {
    vjs::init_bignum_context(&ctx, nullptr, hook);
    for (vjs::bignum* n : {&a, &b, &r, &q}) vjs::bignum::init(&ctx, n);
    // The list is variadic and ends at the null pointer, here and in mpz_clears.
    mpz_inits(x, y, z, w, nullptr);
    // A fixed seed, with a filled before b from the one generator, so fixtures of equal sizes hold
    // equal numbers.
    std::mt19937 rng(1);
    fill(&a, x, limbs_a, rng);
    fill(&b, y, limbs_b, rng);
  }
  ~fixture() {
    // The numbers take their memory through the context, so they are destroyed before it ends.
    for (vjs::bignum* n : {&a, &b, &r, &q}) vjs::bignum::destroy(n);
    vjs::end_bignum_context(&ctx);
    mpz_clears(x, y, z, w, nullptr);
  }
  // The same random integer of `limbs` 32-bit limbs in both libraries.
  static void fill(vjs::bignum* n, mpz_t m, int64_t limbs, std::mt19937& rng) {
    (void)vjs::bignum::resize(n, uint32_t(limbs));
    // The top bit of the highest limb is set, so the number really has limbs * 32 bits, and bit 0
    // of every limb is set, so no limb is zero.
    for (int64_t i = 0; i < limbs; ++i) n->limbs[i] = rng() | (i == limbs - 1 ? 0x80000000u : 0u) | 1u;
    // The limbs are read as a fraction below 1, scaled by this power of two; limbs * 32 makes the
    // value the integer the limbs spell, for example 32 for a single limb.
    n->exponent = int32_t(limbs * 32);
    // Least significant limb first (-1), 4 bytes each, native byte order, no unused bits. It reads
    // the limbs just written, so the fill must come before it.
    mpz_import(m, size_t(limbs), -1, 4, 0, 0, n->limbs);
  }
};

void multiply_ours(benchmark::State& state) {
  fixture f(state.range(0), state.range(0));
  for (auto _ : state) {
    (void)vjs::bignum::mul(&f.r, &f.a, &f.b, vjs::bignum_prec_inf, vjs::bignum_flags_widest);
  }
  // Counts the limbs of one operand, not of both or of the product.
  state.SetItemsProcessed(state.iterations() * state.range(0));  // limbs per second
}
void multiply_gmp(benchmark::State& state) {
  fixture f(state.range(0), state.range(0));
  for (auto _ : state) mpz_mul(f.z, f.x, f.y);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The argument is the length of each operand in limbs, so the largest case multiplies two numbers
// of 3.2 million bits.
BENCHMARK(multiply_ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(multiply_gmp)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void divide_ours(benchmark::State& state) {
  // The dividend is twice as long as the divisor, so 2000 limbs by 1000 leave a quotient of about
  // 1000 limbs.
  fixture f(2 * state.range(0), state.range(0));
  for (auto _ : state) {
    (void)vjs::bignum::divrem(&f.q, &f.r, &f.a, &f.b, vjs::bignum_prec_inf, vjs::bignum_flags_widest,
                              vjs::bignum_rndz);
  }
}
void divide_gmp(benchmark::State& state) {
  fixture f(2 * state.range(0), state.range(0));
  // Truncates toward zero and yields quotient and remainder in one call, to match the rounding
  // mode and the two results of divide_ours.
  for (auto _ : state) mpz_tdiv_qr(f.z, f.w, f.x, f.y);
}
BENCHMARK(divide_ours)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(divide_gmp)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void sqrt_ours(benchmark::State& state) {
  // Only the first operand is used; the second is given the minimum of one limb. The root of 1000
  // limbs has about 500.
  fixture f(state.range(0), 1);
  for (auto _ : state) (void)vjs::bignum::sqrtrem(&f.q, &f.r, &f.a);
}
void sqrt_gmp(benchmark::State& state) {
  fixture f(state.range(0), 1);
  for (auto _ : state) mpz_sqrtrem(f.z, f.w, f.x);
}
BENCHMARK(sqrt_ours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(sqrt_gmp)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 10^5 decimal digits are about 10380 limbs.
constexpr int64_t decimal_limbs = 10380;

void print_decimal_ours(benchmark::State& state) {
  // 10380 limbs are 332160 bits, and times log10(2), about 0.30103, that gives 99991 digits.
  fixture f(decimal_limbs, 1);
  for (auto _ : state) {
    char* text = vjs::bignum::format(&f.a, 10, 0, vjs::bignum_format_fraction, false);
    benchmark::DoNotOptimize(text);
    // The text goes back through the context it came from, inside the loop, so both printers are
    // timed with allocation and release.
    vjs::bignum::free_text(&f.ctx, text);
  }
}
void print_decimal_gmp(benchmark::State& state) {
  fixture f(decimal_limbs, 1);
  for (auto _ : state) {
    // Given a null buffer, GMP allocates the string itself, with malloc by default, hence
    // std::free.
    char* text = mpz_get_str(nullptr, 10, f.x);
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
}
BENCHMARK(print_decimal_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(print_decimal_gmp)->Unit(benchmark::kMillisecond);

void parse_decimal_ours(benchmark::State& state) {
  fixture f(decimal_limbs, 1);
  // Both parsers read digits printed by GMP, and the printing happens before the timed loop.
  char* text = mpz_get_str(nullptr, 10, f.x);
  for (auto _ : state) {
    (void)vjs::bignum::parse(&f.r, nullptr, text, nullptr, 10, vjs::bignum_prec_inf, vjs::bignum_flags_widest,
                             false);
  }
  std::free(text);
}
void parse_decimal_gmp(benchmark::State& state) {
  fixture f(decimal_limbs, 1);
  char* text = mpz_get_str(nullptr, 10, f.x);
  for (auto _ : state) mpz_set_str(f.z, text, 10);
  std::free(text);
}
BENCHMARK(parse_decimal_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_decimal_gmp)->Unit(benchmark::kMillisecond);

// Script kernels as processes: vjs-run against node and python3 on the same
// computation (the printed results must agree; Debian's python3, not a shim
// whose start-up would dominate), and an overloaded "+" loop
// against the same loop with method calls.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // A pipe that cannot be opened gives an empty string, the same as a program that prints nothing.
  if (!p) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

void kernel(benchmark::State& state, const char* program, const char* script) {
  const std::string dir = std::string(VORLIX_BENCH_SCRIPTS) + "/bignum/";
  const std::string command = std::string(program) + " " + dir + script + " 2>&1";
  std::string reference = script;
  // Swaps the extension, so factorial.py is checked against the output of factorial.js.
  reference = reference.substr(0, reference.rfind('.')) + ".js";
  // The expected text comes from one untimed vjs-run. As commands redirect stderr into stdout, an
  // error message counts as a difference and is shown in the report.
  const std::string expected = run(std::string(VJS_RUN_PATH) + " " + dir + reference + " 2>&1");
  for (auto _ : state) {
    const std::string out = run(command);
    if (out != expected) {
      state.SkipWithError(("result differs: " + out).c_str());
      // SkipWithError only marks the run as failed; a range-based loop goes on unless it is left
      // explicitly.
      break;
    }
  }
}

BENCHMARK_CAPTURE(kernel, vjs_factorial, VJS_RUN_PATH, "factorial.js")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, node_factorial, "node", "factorial.js")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, python3_factorial, "/usr/bin/python3", "factorial.py")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, vjs_pi_spigot, VJS_RUN_PATH, "pi_spigot.js")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, node_pi_spigot, "node", "pi_spigot.js")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, python3_pi_spigot, "/usr/bin/python3", "pi_spigot.py")->Unit(benchmark::kMillisecond);
// These two have no peer: they are read against each other, and each is checked against an earlier
// run of itself.
BENCHMARK_CAPTURE(kernel, vjs_operators_loop, VJS_RUN_PATH, "operators_loop.js")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, vjs_methods_loop, VJS_RUN_PATH, "methods_loop.js")->Unit(benchmark::kMillisecond);

}  // namespace
