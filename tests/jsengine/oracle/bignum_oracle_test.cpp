// Random operands checked bit for bit against GMP (integers) and MPFR
// (correctly rounded floating results and their inexact flag).
#include <gmp.h>
#include <mpfr.h>

#include <random>

#include "tests/jsengine/bignum/bignum_fixture.h"

namespace vjs::testing {
namespace {

// Fixture that runs one computation twice, through the engine's bignum and through GMP or MPFR,
// and compares the outcomes. Operands are built once as a bignum or an mpz_t and carried over
// without rounding, so a mismatch points at the operation under test and not at its inputs.
class bignum_oracle : public bignum_fixture {
 protected:
  void SetUp() override {
    bignum_fixture::SetUp();
    // MPFR's exponent range is opened to its limits so that the reference result does not overflow
    // or underflow by itself. Deciding which results lie out of reach is left to expect_same.
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }

  // Stores the integer z exactly. The limbs are read as a fraction below one scaled by 2^exponent,
  // so count limbs need an exponent of count * 32. For z = 5 that is one limb and exponent 32:
  // 5/2^32 * 2^32 = 5.
  void from_mpz(bignum* r, const mpz_t z) {
    size_t count = 0;
    // Rounds the bit count up to whole limbs: 33 bits give (33 + 31) / 32 = 2. For zero
    // mpz_sizeinbase returns 1, so there is still one limb of room.
    const size_t words = (mpz_sizeinbase(z, 2) + 31) / 32;
    ASSERT_EQ(bignum::resize(r, uint32_t(words)), 0);
    // Limbs go out least significant first. Only the magnitude is written, hence the separate sign
    // below, and count comes back as 0 for a zero z.
    mpz_export(r->limbs, &count, -1, sizeof(limb), 0, 0, z);
    if (count == 0) {
      bignum::set_zero(r, 0);
      return;
    }
    ASSERT_EQ(bignum::resize(r, uint32_t(count)), 0);
    r->sign = mpz_sgn(z) < 0;
    r->exponent = int32_t(count * 32);
    // Infinite precision means that nothing may be rounded away, so a status other than 0 is a
    // failure here.
    ASSERT_EQ(bignum::normalize_and_round(r, bignum_prec_inf, bignum_flags_widest), 0);
  }

  // Reads the limbs as an integer and then moves it by the distance between exponent and limb
  // count. One limb 0x80000000 with exponent 64 is 2^31 shifted left by 32, which is 2^63.
  void to_mpz(mpz_t z, const bignum* a) {  // a must be an integer
    mpz_import(z, a->length, -1, sizeof(limb), 0, 0, a->limbs);
    const int64_t shift = int64_t(a->exponent) - int64_t(a->length) * 32;
    if (shift > 0) mpz_mul_2exp(z, z, mp_bitcnt_t(shift));
    // For an integer the bits shifted out are zeros, so the division is exact. The sign is applied
    // last, which keeps both shifts working on the magnitude.
    if (shift < 0) mpz_fdiv_q_2exp(z, z, mp_bitcnt_t(-shift));
    if (a->sign) mpz_neg(z, z);
  }

  void from_mpfr(bignum* r, const mpfr_t x) {
    if (mpfr_nan_p(x)) return bignum::set_nan(r);
    if (mpfr_inf_p(x)) return bignum::set_inf(r, mpfr_signbit(x) != 0);
    if (mpfr_zero_p(x)) return bignum::set_zero(r, mpfr_signbit(x) != 0);
    mpz_t z;
    mpz_init(z);
    const mpfr_exp_t e = mpfr_get_z_2exp(z, x);
    from_mpz(r, z);
    r->exponent += int32_t(e);
    mpz_clear(z);
  }

  // Random finite number of up to `bits` significant bits.
  void random_number(bignum* r, int bits, int exponent_spread) {
    mpz_t z;
    mpz_init(z);
    const int length = 1 + int(rng() % uint32_t(bits));
    // mpz_rrandomb yields long runs of ones and zeros, which provoke long carries and near-ties in
    // rounding far more often than evenly spread bits would.
    mpz_rrandomb(z, state, mp_bitcnt_t(length));
    if (rng() & 1) mpz_neg(z, z);
    from_mpz(r, z);
    if (!r->is_zero()) {
      // Shifts the value by a power of two between -exponent_spread and +exponent_spread. With a
      // spread of 80 the draw is 0..160, minus 80. A spread of 0 leaves the integer as it is.
      r->exponent += int32_t(int(rng() % uint32_t(2 * exponent_spread + 1)) - exponent_spread);
    }
    mpz_clear(z);
  }

  // Converts without rounding. x must already be initialised; its old value is lost, and for a
  // finite nonzero number its precision changes too.
  void to_mpfr(mpfr_t x, const bignum* a) {
    if (a->is_nan()) return mpfr_set_nan(x);
    if (a->is_inf()) return mpfr_set_inf(x, a->sign ? -1 : 1);
    if (a->is_zero()) return mpfr_set_zero(x, a->sign ? -1 : 1);
    mpz_t z;
    mpz_init(z);
    mpz_import(z, a->length, -1, sizeof(limb), 0, 0, a->limbs);
    if (a->sign) mpz_neg(z, z);
    // The precision covers all the limbs, so the rounding mode passed to the next call has nothing
    // to round. One limb 0x80000000 with exponent 1 becomes 2^31 * 2^(1 - 32) = 1.
    mpfr_set_prec(x, mpfr_prec_t(a->length) * 32);
    mpfr_set_z_2exp(x, z, mpfr_exp_t(a->exponent) - mpfr_exp_t(a->length) * 32, MPFR_RNDN);
    mpz_clear(z);
  }

  // Expects `ours` (with `status`) to equal MPFR's `theirs` (with `ternary`).
  void expect_same(const bignum* ours, int status, mpfr_t theirs, int ternary, const char* what, int prec,
                   int mode) {
    SCOPED_TRACE(::testing::Message() << what << " prec " << prec << " mode " << mode);
    // Only regular numbers have an exponent that can be read, so NaN, infinities and zeros go
    // straight to the comparison. A skipped result has its inexact flag skipped as well.
    if (mpfr_regular_p(theirs) && (mpfr_get_exp(theirs) > (1 << 29) || mpfr_get_exp(theirs) < 3 - (1 << 29))) {
      return;  // beyond our widest exponent range
    }
    mpfr_t x;
    mpfr_init2(x, 64);
    to_mpfr(x, ours);
    // NaN never compares equal, so a pair of NaNs is accepted explicitly. Zeros of either sign do
    // compare equal, so the sign bits are checked in addition.
    const bool same = (mpfr_nan_p(x) && mpfr_nan_p(theirs)) ||
                      (mpfr_equal_p(x, theirs) && mpfr_signbit(x) == mpfr_signbit(theirs));
    if (!same) {
      mpfr_printf("ours %Ra theirs %Ra\n", x, theirs);
      ADD_FAILURE() << "values differ";
      // Counts differing values only, not flag mismatches. The random loops read it between rounds
      // and give up once it reaches five.
      ++failures;
    }
    // MPFR's ternary value also tells the direction of the rounding. Only whether it is zero is
    // compared, and other status bits of ours are ignored.
    EXPECT_EQ((status & bignum_inexact) != 0, ternary != 0);
    mpfr_clear(x);
  }

  static mpfr_rnd_t mpfr_mode(int mode) {
    switch (mode) {
      case bignum_rndz:
        return MPFR_RNDZ;
      case bignum_rndd:
        return MPFR_RNDD;
      case bignum_rndu:
        return MPFR_RNDU;
      case bignum_rnda:
        return MPFR_RNDA;
      default:
        return MPFR_RNDN;
    }
  }
  // Directed modes differ by the sign of the result. At 2 bits of precision 1.2 lies between 1 and
  // 1.5: rndn, rndz and rndd give 1, rndu and rnda give 1.5. For -1.2 it is rndd that gives -1.5
  // and rndu that gives -1.
  static constexpr int modes[] = {bignum_rndn, bignum_rndz, bignum_rndd, bignum_rndu, bignum_rnda};

  // The constant seed makes a failure repeatable, and each test gets its own fixture object and so
  // its own sequence. Adding or removing a draw changes the operands that follow it in that test.
  std::mt19937 rng{12345};
  gmp_randstate_t state;
  int failures = 0;

 public:
  bignum_oracle() { gmp_randinit_mt(state); }
  ~bignum_oracle() override { gmp_randclear(state); }
};

TEST_F(bignum_oracle, binary_operations_round_like_mpfr) {
  using op = int (*)(bignum*, const bignum*, const bignum*, uint32_t, uint32_t);
  using mop = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
  struct operation {
    const char* name;
    op ours;
    mop theirs;
  };
  const operation operations[] = {
      {"add", bignum::add, mpfr_add},
      {"sub", bignum::sub, mpfr_sub},
      {"mul", bignum::mul, mpfr_mul},
      {"div", bignum::div, mpfr_div},
  };
  number a(&ctx), b(&ctx), r(&ctx);
  mpfr_t x, y, z;
  mpfr_inits2(64, x, y, z, nullptr);
  // The first 300 rounds use precisions from 2 to 201, the last 100 from 2 to 3001.
  for (int round = 0; round < 400 && failures < 5; ++round) {
    const int prec = 2 + int(rng() % (round < 300 ? 200 : 3000));
    // Every fourth round lets the exponent of a stray up to 3000 bits, so that in sums one operand
    // can lie wholly below the last bit kept and affect only the rounding.
    random_number(a, 3200, round % 4 == 0 ? 3000 : 80);
    random_number(b, round % 3 == 0 ? 64 : 3200, 80);
    to_mpfr(x, a);
    to_mpfr(y, b);
    for (const operation& o : operations) {
      for (int mode : modes) {
        // MPFR takes the target precision from the destination, while the bignum call receives it
        // as an argument. The two must agree before results can be compared.
        mpfr_set_prec(z, prec);
        const int ternary = o.theirs(z, x, y, mpfr_mode(mode));
        const int status = o.ours(r, a, b, uint32_t(prec), bignum_flags_widest | uint32_t(mode));
        expect_same(r, status, z, ternary, o.name, prec, mode);
      }
    }
    for (int mode : modes) {
      // A negative operand would only test for NaN. The sign is cleared in place after the binary
      // operations are done with a, and x is converted again to match.
      if (a->sign) a->sign = 0;
      to_mpfr(x, a);
      mpfr_set_prec(z, prec);
      const int ternary = mpfr_sqrt(z, x, mpfr_mode(mode));
      const int status = bignum::sqrt(r, a, uint32_t(prec), bignum_flags_widest | uint32_t(mode));
      expect_same(r, status, z, ternary, "sqrt", prec, mode);
    }
  }
  mpfr_clears(x, y, z, nullptr);
}

TEST_F(bignum_oracle, integer_products_quotients_and_roots_match_gmp) {
  number a(&ctx), b(&ctx), q(&ctx), r(&ctx);
  mpz_t x, y, z, w, ours;
  mpz_inits(x, y, z, w, ours, nullptr);
  // Sizes around the transform threshold and well beyond it.
  const int sizes[] = {1, 31, 99, 100, 101, 250, 1000, 5000, 40000};
  for (int i : sizes) {
    for (int j : sizes) {
      // Keeps the dividend at least as long as the divisor.
      if (j > i) continue;
      SCOPED_TRACE(::testing::Message() << i << " x " << j << " limbs");
      mpz_rrandomb(x, state, mp_bitcnt_t(i) * 32);
      mpz_urandomb(y, state, mp_bitcnt_t(j) * 32);
      // The top bit makes y exactly j limbs long and rules out a zero divisor.
      mpz_setbit(y, mp_bitcnt_t(j) * 32 - 1);
      // Odd sizes get a negative x, which checks the signs of truncating division: -7 / 2 gives
      // quotient -3 and remainder -1.
      if (i % 2) mpz_neg(x, x);
      from_mpz(a, x);
      from_mpz(b, y);
      ASSERT_EQ(bignum::mul(r, a, b, bignum_prec_inf, bignum_flags_widest), 0);
      mpz_mul(z, x, y);
      to_mpz(ours, r);
      EXPECT_EQ(mpz_cmp(ours, z), 0) << "product";
      // Truncating division.
      ASSERT_EQ(bignum::divrem(q, r, a, b, bignum_prec_inf, bignum_flags_widest, bignum_rndz), 0);
      mpz_tdiv_qr(z, w, x, y);
      to_mpz(ours, q);
      EXPECT_EQ(mpz_cmp(ours, z), 0) << "quotient";
      to_mpz(ours, r);
      EXPECT_EQ(mpz_cmp(ours, w), 0) << "remainder";
    }
    // The root is taken of the last x of this row, which may have been negated above.
    mpz_abs(x, x);
    from_mpz(a, x);
    // The bound also admits bignum_inexact, because a number that is no perfect square leaves a
    // remainder: 10 has root 3 and remainder 1.
    ASSERT_LE(bignum::sqrtrem(q, r, a), bignum_inexact);
    mpz_sqrtrem(z, w, x);
    to_mpz(ours, q);
    EXPECT_EQ(mpz_cmp(ours, z), 0) << "root of " << i << " limbs";
    to_mpz(ours, r);
    EXPECT_EQ(mpz_cmp(ours, w), 0) << "root remainder of " << i << " limbs";
  }
  mpz_clears(x, y, z, w, ours, nullptr);
}

// Squares 2^(32n) - 1, whose limbs are all 0xffffffff. No other n-limb operand makes the column
// sums of a product larger, so this is the extreme case for carries and for the precision of a
// transform.
TEST_F(bignum_oracle, all_ones_products_use_the_widest_coefficients) {
  number a(&ctx), r(&ctx);
  mpz_t x, z, ours;
  mpz_inits(x, z, ours, nullptr);
  for (int n : {100, 1000, 1 << 14, 100000}) {
    mpz_set_ui(x, 1);
    mpz_mul_2exp(x, x, mp_bitcnt_t(n) * 32);
    mpz_sub_ui(x, x, 1);
    from_mpz(a, x);
    ASSERT_EQ(bignum::mul(r, a, a, bignum_prec_inf, bignum_flags_widest), 0);
    mpz_mul(z, x, x);
    to_mpz(ours, r);
    EXPECT_EQ(mpz_cmp(ours, z), 0) << n << " limbs";
  }
  mpz_clears(x, z, ours, nullptr);
}

// GMP treats a negative integer as two's complement with endless leading ones, so -1 & 6 is 6 and
// -2 | 1 is -1. Random signs cover the mixed cases; the codes 0, 1 and 2 mean or, xor and and.
TEST_F(bignum_oracle, bitwise_operations_match_twos_complement) {
  number a(&ctx), b(&ctx), r(&ctx);
  mpz_t x, y, z, ours;
  mpz_inits(x, y, z, ours, nullptr);
  for (int round = 0; round < 300; ++round) {
    mpz_rrandomb(x, state, 1 + rng() % 300);
    mpz_rrandomb(y, state, 1 + rng() % 300);
    if (rng() & 1) mpz_neg(x, x);
    if (rng() & 1) mpz_neg(y, y);
    from_mpz(a, x);
    from_mpz(b, y);
    for (int operation = 0; operation < 3; ++operation) {
      ASSERT_EQ(bignum::logic_op(r, a, b, operation), 0);
      if (operation == 0) mpz_ior(z, x, y);
      if (operation == 1) mpz_xor(z, x, y);
      if (operation == 2) mpz_and(z, x, y);
      to_mpz(ours, r);
      ASSERT_EQ(mpz_cmp(ours, z), 0) << "operation " << operation << " round " << round;
    }
  }
  mpz_clears(x, y, z, ours, nullptr);
}


TEST_F(bignum_oracle, elementary_functions_round_like_mpfr) {
  using op1 = int (*)(bignum*, const bignum*, uint32_t, uint32_t);
  using mop1 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
  struct function {
    const char* name;
    op1 ours;
    mop1 theirs;
    int spread;     // exponent spread of the random arguments
    bool positive;  // argument made positive
    bool unit;      // argument scaled into [-1, 1]
  };
  const function functions[] = {
      {"exp", bignum::exp, mpfr_exp, 8, false, false},   {"log", bignum::log, mpfr_log, 60, true, false},
      {"sin", bignum::sin, mpfr_sin, 8, false, false},   {"cos", bignum::cos, mpfr_cos, 8, false, false},
      {"tan", bignum::tan, mpfr_tan, 6, false, false},   {"atan", bignum::atan, mpfr_atan, 20, false, false},
      {"asin", bignum::asin, mpfr_asin, 0, false, true}, {"acos", bignum::acos, mpfr_acos, 0, false, true},
  };
  number a(&ctx), r(&ctx), b(&ctx);
  mpfr_t x, y, z;
  mpfr_inits2(64, x, y, z, nullptr);
  for (int round = 0; round < 40 && failures < 5; ++round) {
    const int prec = 2 + int(rng() % (round < 30 ? 300 : 3000));
    for (const function& f : functions) {
      random_number(a, 200, 0);
      // Replaces the exponent instead of adding to it, which bounds the magnitude whatever the
      // length of the number. With a spread of 8 the exponent is in -8..8 and the argument stays
      // below 2^8.
      if (!a->is_zero()) a->exponent = int32_t(rng() % uint32_t(2 * f.spread + 1)) - f.spread;
      if (f.positive) a->sign = 0;
      // Exponents from 0 down to -7 keep the magnitude below 1, inside the domain of asin and
      // acos.
      if (f.unit && !a->is_zero()) a->exponent = -int32_t(rng() % 8);
      to_mpfr(x, a);
      for (int mode : modes) {
        mpfr_set_prec(z, prec);
        const int ternary = f.theirs(z, x, mpfr_mode(mode));
        const int status = f.ours(r, a, uint32_t(prec), bignum_flags_widest | uint32_t(mode));
        expect_same(r, status, z, ternary, f.name, prec, mode);
      }
    }
    // pow and atan2 of two operands.
    random_number(a, 100, 0);
    // A negative base with a fractional power would be NaN, so the base is made nonnegative. It
    // stays below 2^4 and the power below 2^6 in magnitude.
    a->sign = 0;
    if (!a->is_zero()) a->exponent = int32_t(rng() % 9) - 4;
    random_number(b, 64, 0);
    if (!b->is_zero()) b->exponent = int32_t(rng() % 13) - 6;
    to_mpfr(x, a);
    to_mpfr(y, b);
    for (int mode : modes) {
      mpfr_set_prec(z, prec);
      int ternary = mpfr_pow(z, x, y, mpfr_mode(mode));
      int status = bignum::pow(r, a, b, uint32_t(prec), bignum_flags_widest | uint32_t(mode));
      expect_same(r, status, z, ternary, "pow", prec, mode);
      mpfr_set_prec(z, prec);
      // The ordinate comes first in both libraries, so b is y and a is x. As a is not negative,
      // the angles stay within a quarter turn of zero.
      ternary = mpfr_atan2(z, y, x, mpfr_mode(mode));
      status = bignum::atan2(r, b, a, uint32_t(prec), bignum_flags_widest | uint32_t(mode));
      expect_same(r, status, z, ternary, "atan2", prec, mode);
    }
  }
  for (int mode : modes) {
    // The precisions go down as well as up, as in 1000 followed by 64, so a constant kept from a
    // longer computation would have to be rounded afresh.
    for (int prec : {2, 53, 100, 1000, 64, 3000}) {
      mpfr_set_prec(z, prec);
      int ternary = mpfr_const_pi(z, mpfr_mode(mode));
      int status = bignum::const_pi(r, uint32_t(prec), bignum_flags_widest | uint32_t(mode));
      expect_same(r, status, z, ternary, "pi", prec, mode);
      mpfr_set_prec(z, prec);
      ternary = mpfr_const_log2(z, mpfr_mode(mode));
      status = bignum::const_log2(r, uint32_t(prec), bignum_flags_widest | uint32_t(mode));
      expect_same(r, status, z, ternary, "log2", prec, mode);
    }
  }
  mpfr_clears(x, y, z, nullptr);
}

}  // namespace
}  // namespace vjs::testing
