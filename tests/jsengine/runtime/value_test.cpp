/*
 * Pins down the bit layout of a script value, which is held in two 32-bit words, and the functions
 * that build, classify and unpack it. Tagged values keep the tag in the upper half of the high
 * word and their payload in the low word, while pointers also use the lower half of the high word.
 * Finite doubles are stored as the complement of their IEEE bits, which places them above all
 * tagged high words. The tables spell out expected words as literals, so a layout change shows up
 * even if encoder and decoder still agree with each other.
 */
#include "jsengine/runtime/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vjs;

struct double_case {
  const char* name;
  double number;
  uint32_t low;
  uint32_t high;
};

// Finite numbers are complemented: -0.0 is 0x80000000 00000000 and becomes 0x7FFFFFFF FFFFFFFF.
// NaN and the infinities get a tagged word of their own, told apart by the low word. Complemented,
// -Infinity would have the high word 0x000FFFFF, which a bigdecimal pointer can also have.
const double_case double_cases[] = {
    {"NaN", std::nan(""), 0, 0x00070000},
    {"-Infinity", -INFINITY, 1, 0x00070000},
    {"+Infinity", INFINITY, 2, 0x00070000},
    {"+0", 0.0, 0xFFFFFFFF, 0xFFFFFFFF},
    {"-0", -0.0, 0xFFFFFFFF, 0x7FFFFFFF},
    {"1.0", 1.0, 0xFFFFFFFF, ~0x3FF00000u},
    {"largest finite", std::numeric_limits<double>::max(), ~0xFFFFFFFFu, ~0x7FEFFFFFu},
    {"smallest subnormal", 5e-324, ~1u, 0xFFFFFFFF},
    {"negative subnormal", -5e-324, ~1u, 0x7FFFFFFF},
};

TEST(script_value, doubles_encode_and_decode) {
  for (const auto& c : double_cases) {
    SCOPED_TRACE(c.name);
    const script_value v = value_from_float64(c.number);
    EXPECT_EQ(v.low, c.low);
    EXPECT_EQ(v.high, c.high);
    EXPECT_EQ(value_tag(v), tag_float64);
    EXPECT_TRUE(value_is_number(v));
    EXPECT_FALSE(value_has_ref_count(v));
    const double back = value_to_float64(v);
    // NaN is unequal to itself, so it needs its own check.
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, c.number);
      // 0.0 == -0.0 holds, so only the sign bit shows that negative zero survived the round trip.
      EXPECT_EQ(std::signbit(back), std::signbit(c.number));
    }
  }
}

TEST(script_value, every_finite_double_stays_above_the_tagged_words) {
  // The smallest high word of a stored double comes from the largest exponent
  // field below 0x7FF with the sign bit set.
  const double candidates[] = {-std::numeric_limits<double>::max(), -1e300, 1e300, 12345.678, -0.0};
  for (double d : candidates) EXPECT_GT(value_from_float64(d).high, double_boundary) << d;
  // The high word of this number is 0xFFEFFFFF, whose complement is 0x00100000. That is one above
  // 0x000FFFFF, the highest word a tagged pointer can produce, so there is no room to spare
  // between the two ranges.
  EXPECT_EQ(value_from_float64(-std::numeric_limits<double>::max()).high, 0x00100000u);
}

TEST(script_value, fixed_words) {
  EXPECT_EQ(value_undefined, (script_value{0, 0x00040000}));
  EXPECT_EQ(value_null, (script_value{0, 0x00030000}));
  EXPECT_EQ(value_exception, (script_value{0, 0x00060000}));
  EXPECT_EQ(value_nan, (script_value{0, 0x00070000}));
  EXPECT_EQ(value_uninitialized, (script_value{0, 0}));
  EXPECT_EQ(value_from_int32(-1), (script_value{0xFFFFFFFF, 0x00010000}));  // no sign extension
  EXPECT_EQ(value_from_bool(true), (script_value{1, 0x00020000}));
  EXPECT_EQ(value_from_catch_offset(77), (script_value{77, 0x00050000}));
}

struct tag_case {
  const char* name;
  script_value v;
  uint32_t tag;
  bool counted;
};

TEST(script_value, tags_and_tests) {
  // The address 0x1000 points to nothing, so the predicates have to answer from the value words
  // alone.
  const tag_case cases[] = {
      {"uninitialized", value_uninitialized, tag_uninitialized, false},
      {"int", value_from_int32(42), tag_int, false},
      {"bool", value_true, tag_bool, false},
      {"null", value_null, tag_null, false},
      {"undefined", value_undefined, tag_undefined, false},
      {"catch offset", value_from_catch_offset(3), tag_catch_offset, false},
      {"exception", value_exception, tag_exception, false},
      {"double", value_from_float64(0.5), tag_float64, false},
      {"object", make_value(tag_object, 0x1000), tag_object, true},
      {"bytecode", make_value(tag_function_bytecode, 0x1000), tag_function_bytecode, true},
      {"module", make_value(tag_module, 0x1000), tag_module, true},
      {"string", make_value(tag_string, 0x1000), tag_string, true},
      {"symbol", make_value(tag_symbol, 0x1000), tag_symbol, true},
      {"bigfloat", make_value(tag_big_float, 0x1000), tag_big_float, true},
      {"bigint", make_value(tag_big_int, 0x1000), tag_big_int, true},
      {"bigdecimal", make_value(tag_big_decimal, 0x1000), tag_big_decimal, true},
  };
  // Each predicate runs against each row, so one that also accepts a neighbouring tag, such as
  // bigfloat for bigint, fails on that row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_tag(c.v), c.tag);
    EXPECT_EQ(value_has_ref_count(c.v), c.counted);
    EXPECT_EQ(value_is_number(c.v), c.tag == tag_int || c.tag == tag_float64);
    EXPECT_EQ(value_is_object(c.v), c.tag == tag_object);
    EXPECT_EQ(value_is_string(c.v), c.tag == tag_string);
    EXPECT_EQ(value_is_symbol(c.v), c.tag == tag_symbol);
    EXPECT_EQ(value_is_bigint(c.v), c.tag == tag_big_int);
    EXPECT_EQ(value_is_bigfloat(c.v), c.tag == tag_big_float);
    EXPECT_EQ(value_is_bigdecimal(c.v), c.tag == tag_big_decimal);
    EXPECT_EQ(value_is_null(c.v), c.tag == tag_null);
    EXPECT_EQ(value_is_undefined(c.v), c.tag == tag_undefined);
    EXPECT_EQ(value_is_exception(c.v), c.tag == tag_exception);
    EXPECT_EQ(value_is_uninitialized(c.v), c.tag == tag_uninitialized);
  }
}

struct pointer_case {
  const char* name;
  uint64_t address;
  uint32_t tag;
  // The tag shifted left by 16, combined with address bits 32 to 47. For the 47-bit object address
  // this is 0x00080000 | 0x7FFF = 0x00087FFF.
  uint32_t high;
};

// Synthetic addresses: only the value word is built, nothing is dereferenced.
const pointer_case pointer_cases[] = {
    {"object, low address", 0x0000000012345678ull, tag_object, 0x00080000},
    {"object, 47-bit address", 0x00007FFF12345678ull, tag_object, 0x00087FFF},
    {"object, bits 32-47 all set", 0x0000FFFF80000000ull, tag_object, 0x0008FFFF},
    {"bigdecimal, bits 32-47 all set", 0x0000FFFF80000000ull, tag_big_decimal, 0x000FFFFF},
    {"string", 0x00005555AAAA0010ull, tag_string, 0x000B5555},
};

TEST(script_value, pointers_keep_48_address_bits) {
  for (const auto& c : pointer_cases) {
    SCOPED_TRACE(c.name);
    const auto* ptr = reinterpret_cast<const void*>(static_cast<uintptr_t>(c.address));
    const script_value v = value_from_ptr(c.tag, ptr);
    EXPECT_EQ(v.low, static_cast<uint32_t>(c.address));
    EXPECT_EQ(v.high, c.high);
    EXPECT_FALSE(value_is_stored_double(v));  // tagged even at the top of the range
    EXPECT_EQ(value_tag(v), c.tag);
    EXPECT_TRUE(value_has_ref_count(v));
    // The address must come back with its top 16 bits zero. The rows with bit 47 set would expose
    // a decoder that extends the sign.
    EXPECT_EQ(value_ptr(v), ptr);
  }
}

TEST(script_value, identity_compares_the_whole_pointer) {
  // Two addresses with the same low 32 bits are different values.
  const script_value a = value_from_ptr(tag_object, reinterpret_cast<void*>(uintptr_t{0x0000000100001000}));
  const script_value b = value_from_ptr(tag_object, reinterpret_cast<void*>(uintptr_t{0x0000000200001000}));
  EXPECT_EQ(a.low, b.low);
  // The high words are 0x00080001 and 0x00080002, so equality has to look at both words.
  EXPECT_FALSE(a == b);
}

TEST(script_value, number_producers_prefer_int32) {
  EXPECT_EQ(value_from_number(7.0), value_from_int32(7));
  // The smallest int32 still fits, while 2147483648 on the next line is one past the largest and
  // has to stay a double.
  EXPECT_EQ(value_from_number(-2147483648.0), value_from_int32(INT32_MIN));
  EXPECT_EQ(value_tag(value_from_number(2147483648.0)), tag_float64);
  // An int32 zero has no sign, so converting -0.0 would turn it into +0.
  EXPECT_EQ(value_tag(value_from_number(-0.0)), tag_float64);
  EXPECT_EQ(value_tag(value_from_number(0.5)), tag_float64);
  EXPECT_EQ(value_from_int64(int64_t{1} << 31), value_from_float64(2147483648.0));
}

}  // namespace
