// The abstract conversions over a table of values.
#include "jsengine/runtime/conversion.h"

#include <cmath>
#include <cstring>
#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/native_function.h"

using namespace vjs;

namespace {

// Values from str are new references. Because number consumes its argument, a test that still
// needs the value must pass retain_value(v).
class conversion_test : public engine_test {
 protected:
  script_value str(const char* s) { return string_from_cstring(ctx, s); }
  double number(script_value v) {  // consumes v
    const script_value n = to_number_free(ctx, v);
    EXPECT_TRUE(value_is_number(n));
    // A number may come back in integer or double form, and each needs its own accessor.
    return value_is_int(n) ? value_to_int32(n) : value_to_float64(n);
  }
};

}  // namespace

TEST_F(conversion_test, to_number_of_strings) {
  struct row {
    const char* text;
    double expected;
  };
  // Surrounding white space is dropped, including the line separator and no-break space around 42,
  // and text that is then empty gives 0. A radix prefix allows no sign, so "-0x10" is NaN, while
  // "0777" is read as decimal. The literal before 42 is split because a hex escape would otherwise
  // take in the digits 4 and 2.
  const row rows[] = {
      {"   \t\n ", 0}, {"", 0}, {"12px", NAN}, {"0b101", 5}, {" 0x1F ", 31}, {"-0x10", NAN},
      {"1e3", 1000}, {"  -Infinity", -INFINITY}, {".5", 0.5}, {"5.", 5}, {"1_000", NAN}, {"0777", 777},
      {"\xE2\x80\xA8" "42\xC2\xA0", 42}, {"+", NAN}, {"1e", NAN},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const double d = number(str(r.text));
    // NaN never equals itself, so those rows need their own check.
    if (std::isnan(r.expected)) {
      EXPECT_TRUE(std::isnan(d)) << d;
    } else {
      EXPECT_EQ(d, r.expected);
    }
  }
  EXPECT_EQ(number(value_true), 1);
  EXPECT_EQ(number(value_null), 0);
  EXPECT_TRUE(std::isnan(number(value_undefined)));
  const script_value symbol = new_symbol(ctx, nullptr, atom_type_symbol);
  // to_number_free takes the symbol over, so the test does not release it.
  EXPECT_TRUE(value_is_exception(to_number_free(ctx, symbol)));
  EXPECT_EQ(take_exception_text(), "cannot convert symbol to number");
}

TEST(conversion, integer_conversions_of_doubles) {
  struct row {
    double d;
    int32_t i32;
    int64_t i64;
  };
  // Both conversions drop the fraction and then wrap, modulo 2^32 or 2^64, into the signed range.
  // For example, -2147483649 plus 2^32 is 2147483647, which is INT32_MAX. In 2^83 + 2^31 the low
  // bit lies 52 places below the top one, the furthest a double reaches; 2^83 vanishes modulo
  // either power and 2^31 remains, read as INT32_MIN in 32 bits. NaN and the infinities give 0.
  const row rows[] = {
      {4294967296.0 + 5, 5, 4294967301LL},
      {-1.5, -1, -1},
      {INFINITY, 0, 0},
      {NAN, 0, 0},
      {2147483648.0, INT32_MIN, 2147483648LL},
      {-2147483649.0, INT32_MAX, -2147483649LL},
      {1e20, 1661992960, 7766279631452241920LL},
      {-1e20, -1661992960, -7766279631452241920LL},
      {18446744073709551616.0 * 4, 0, 0},
      // The largest exponents whose lowest significand bit still lands in the result.
      {0x1p83 + 0x1p31, INT32_MIN, 2147483648LL},
      {0x1p115 + 0x1p63, 0, INT64_MIN},
      {-(0x1p115 + 0x1p63), 0, INT64_MIN},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.d);
    EXPECT_EQ(double_to_int32(r.d), r.i32);
    EXPECT_EQ(double_to_int64(r.d), r.i64);
  }
}

TEST_F(conversion_test, saturating_clamped_and_length_conversions) {
  int32_t i;
  ASSERT_EQ(to_int32_sat(ctx, &i, value_from_float64(1e10)), 0);
  EXPECT_EQ(i, INT32_MAX);
  // The arguments 10 and 5 are the upper bound and the offset added to negative input. So -3
  // becomes 2, -30 becomes -25 and is raised to 0, and 30 is cut to 10.
  ASSERT_EQ(to_int32_clamp(ctx, &i, value_from_int32(-3), 10, 5), 0);
  EXPECT_EQ(i, 2);
  ASSERT_EQ(to_int32_clamp(ctx, &i, value_from_int32(-30), 10, 5), 0);
  EXPECT_EQ(i, 0);
  ASSERT_EQ(to_int32_clamp(ctx, &i, value_from_int32(30), 10, 5), 0);
  EXPECT_EQ(i, 10);
  // Halves round to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Values outside 0 to 255 go
  // to the nearer end, and NaN gives 0.
  for (auto [d, expected] : {std::pair{2.5, 2}, {3.5, 4}, {-1.0, 0}, {300.0, 255}, {NAN, 0}}) {
    ASSERT_EQ(to_uint8_clamp_free(ctx, &i, value_from_float64(d)), 0);
    EXPECT_EQ(i, expected) << d;
  }
  int64_t l;
  ASSERT_EQ(to_int64_sat(ctx, &l, value_from_float64(1e300)), 0);
  EXPECT_EQ(l, INT64_MAX);
  ASSERT_EQ(to_length(ctx, &l, value_from_float64(1e300)), 0);
  // Lengths stop at 2^53 - 1, well below the INT64_MAX that to_int64_sat reaches for the same
  // input.
  EXPECT_EQ(l, (int64_t{1} << 53) - 1);
  ASSERT_EQ(to_length(ctx, &l, value_from_int32(-5)), 0);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(to_array_index64(ctx, &l, value_from_int32(-1)), -1);
  EXPECT_EQ(take_exception_text(), "invalid array index");

  uint32_t u;
  // Negative zero counts as length 0, while the values in the loop below are refused rather than
  // rounded or wrapped; 4294967296 is one more than the largest length.
  ASSERT_EQ(to_array_length_free(ctx, &u, value_from_float64(-0.0), true), 0);
  EXPECT_EQ(u, 0u);
  for (double bad : {double(NAN), 1.5, -1.0, 4294967296.0}) {
    EXPECT_EQ(to_array_length_free(ctx, &u, value_from_float64(bad), true), -1) << bad;
    EXPECT_EQ(take_exception_text(), "invalid array length");
  }
  ASSERT_EQ(to_array_length_free(ctx, &u, str("7"), false), 0);
  EXPECT_EQ(u, 7u);

  // 2^53 - 1 is the last safe integer. Being an integer is a wider test: 1e300 has no fraction and
  // passes, but infinity does not.
  EXPECT_TRUE(is_safe_integer(9007199254740991.0));
  EXPECT_FALSE(is_safe_integer(9007199254740992.0));
  EXPECT_TRUE(is_integer_value(value_from_float64(1e300)));
  EXPECT_FALSE(is_integer_value(value_from_float64(INFINITY)));
  // The sign bit decides, so the double -0.0 is negative, while an integer zero has no sign to
  // carry.
  EXPECT_TRUE(is_negative_value(value_from_float64(-0.0)));
  EXPECT_FALSE(is_negative_value(value_from_int32(0)));
}

TEST_F(conversion_test, booleans_typeof_and_equality) {
  // truth is an int because to_boolean has a third result, -1, for an exception value.
  struct row {
    const char* name;
    script_value v;
    int truth;
    atom type;
  };
  script_value empty = str(""), text = str("x"), object = create_plain_object(ctx);
  script_value falsy = create_plain_object(ctx);
  // This flag changes two answers for an otherwise ordinary object: it converts to false and its
  // typeof is "undefined".
  value_object(falsy)->header.flags |= object_falsy;
  script_value function = create_native_function(
      ctx, [](JSContext*, script_value, int, script_value*) { return value_undefined; }, "f", 0);
  const row rows[] = {
      {"int", value_from_int32(2), 1, atom_number},
      {"zero", value_from_int32(0), 0, atom_number},
      {"-0", value_from_float64(-0.0), 0, atom_number},
      {"NaN", value_nan, 0, atom_number},
      {"Infinity", value_from_float64(INFINITY), 1, atom_number},
      {"empty string", empty, 0, atom_string},
      {"string", text, 1, atom_string},
      {"null", value_null, 0, atom_object},
      {"undefined", value_undefined, 0, atom_undefined},
      {"object", object, 1, atom_object},
      {"falsy host object", falsy, 0, atom_undefined},
      {"function", function, 1, atom_function},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(to_boolean(ctx, r.v), r.truth);
    EXPECT_EQ(typeof_atom(ctx, r.v), r.type);
  }
  EXPECT_EQ(to_boolean(ctx, value_exception), -1);

  // The comparisons differ only on NaN and signed zero. same_value matches NaN with itself but
  // separates 0 from -0, same_value_zero accepts both pairs, and strict equality rejects NaN
  // against NaN.
  EXPECT_TRUE(same_value(ctx, value_nan, value_nan));
  EXPECT_FALSE(same_value(ctx, value_from_int32(0), value_from_float64(-0.0)));
  EXPECT_TRUE(same_value_zero(ctx, value_from_int32(0), value_from_float64(-0.0)));
  EXPECT_TRUE(same_value_zero(ctx, value_nan, value_nan));
  EXPECT_FALSE(strict_equal_ex(ctx, equality_mode::strict, value_nan, value_nan));
  EXPECT_TRUE(strict_equal_ex(ctx, equality_mode::strict, value_from_int32(3), value_from_float64(3.0)));
  // Two separately created strings must be equal by content, not by address.
  EXPECT_TRUE(strict_equal_ex(ctx, equality_mode::strict, str("ab"), str("ab")));
  EXPECT_FALSE(strict_equal_ex(ctx, equality_mode::strict, value_null, value_undefined));
  script_value stack[2] = {value_from_int32(1), value_from_int32(1)};
  // The pointer goes one past the top operand, and the result replaces the lower one in stack[0].
  // With true as the last argument the answer is inverted, so 1 against 1 gives false.
  strict_equal_slow(ctx, stack + 2, true);
  EXPECT_EQ(stack[0], value_false);
  // The table rows only borrow these values, so each is released once here.
  for (script_value v : {empty, text, object, falsy, function}) release_value(ctx, v);
}

TEST_F(conversion_test, to_string_and_to_primitive) {
  struct row {
    script_value v;
    const char* text;
  };
  // Negative zero loses its sign in text, and 1e21 is where the output changes to exponent form.
  const row rows[] = {
      {value_from_int32(-12), "-12"}, {value_from_float64(1.5), "1.5"}, {value_from_float64(-0.0), "0"},
      {value_true, "true"},           {value_null, "null"},             {value_undefined, "undefined"},
      {value_nan, "NaN"},             {value_from_float64(1e21), "1e+21"},
  };
  for (const row& r : rows) {
    const script_value s = to_string(ctx, r.v);
    EXPECT_EQ(text(s), r.text);
    release_value(ctx, s);
  }
  const script_value symbol = new_symbol(ctx, nullptr, atom_type_symbol);
  EXPECT_TRUE(value_is_exception(to_string(ctx, symbol)));
  EXPECT_EQ(take_exception_text(), "cannot convert symbol to string");
  // A symbol is already a valid property key and comes back unchanged, but with a reference of its
  // own, so key and symbol are both released.
  const script_value key = to_property_key(ctx, symbol);
  EXPECT_EQ(key, symbol);
  release_value(ctx, key);
  release_value(ctx, symbol);
  // The checked form refuses null, which plain to_string turns into "null" in the table above.
  EXPECT_TRUE(value_is_exception(to_string_checked(ctx, value_null)));
  EXPECT_EQ(take_exception_text(), "null or undefined are forbidden");

  // valueOf for numbers, toString for strings, Symbol.toPrimitive first.
  script_value o = create_plain_object(ctx);
  const script_value value_of = create_native_function(
      ctx, [](JSContext*, script_value, int, script_value*) { return value_from_int32(7); }, "valueOf", 0);
  const script_value to_text = create_native_function(
      ctx, [](JSContext* c, script_value, int, script_value*) { return string_from_cstring(c, "seven"); },
      "toString", 0);
  ASSERT_EQ(set_property(ctx, o, atom_valueOf, value_of), 1);
  ASSERT_EQ(set_property(ctx, o, atom_toString, to_text), 1);
  // number consumes its argument, so o is retained first to stay usable for the steps that follow.
  EXPECT_EQ(number(retain_value(o)), 7);
  const script_value s = to_string(ctx, o);
  EXPECT_EQ(text(s), "seven");
  release_value(ctx, s);
  // Symbol.toPrimitive set to null falls back to the ordinary methods.
  ASSERT_EQ(set_property(ctx, o, atom_symbol_to_primitive, value_null), 1);
  EXPECT_EQ(number(retain_value(o)), 7);
  const script_value returns_object = create_native_function(
      ctx, [](JSContext* c, script_value, int, script_value*) { return create_plain_object(c); }, "p", 1);
  ASSERT_EQ(set_property(ctx, o, atom_symbol_to_primitive, returns_object), 1);
  // A Symbol.toPrimitive method that returns an object is an error: there is no fallback to
  // valueOf and toString, unlike the null case above.
  EXPECT_TRUE(value_is_exception(to_primitive(ctx, o, hint_default)));
  EXPECT_EQ(take_exception_text(), "toPrimitive");
  // Without any conversion method.
  script_value bare = create_object_proto(ctx, value_null);
  // With a null prototype the object inherits neither valueOf nor toString, so the conversion has
  // nothing to call and must throw.
  EXPECT_TRUE(value_is_exception(to_primitive(ctx, bare, hint_string)));
  EXPECT_EQ(take_exception_text(), "toPrimitive");
  release_value(ctx, bare);
  release_value(ctx, o);
}

TEST_F(conversion_test, quoted_strings_and_objects) {
  const uint16_t units[] = {'a', '"', '\\', '\n', 0x01, 0xD800, 0xD83D, 0xDE00};
  const script_value s = string_from_utf16(ctx, units, std::size(units));
  const script_value q = quote_string(ctx, s);
  EXPECT_EQ(text(q), "\"a\\\"\\\\\\n\\u0001\\ud800\xF0\x9F\x98\x80\"");
  release_value(ctx, q);
  release_value(ctx, s);

  const script_value wrapped = to_object(ctx, value_from_int32(4));
  ASSERT_TRUE(value_is_object(wrapped));
  // A primitive number is wrapped in an object of the number class, while undefined has no wrapper
  // and throws.
  EXPECT_EQ(value_object(wrapped)->header.class_id, class_number);
  release_value(ctx, wrapped);
  EXPECT_TRUE(value_is_exception(to_object(ctx, value_undefined)));
  EXPECT_EQ(take_exception_text(), "cannot convert to object");

  script_value array = create_array(ctx);
  EXPECT_EQ(is_array(ctx, array), 1);
  EXPECT_EQ(is_tuple(ctx, array), 0);
  // Setting the tag property to true is what turns an array into a tuple for is_tuple; the same
  // object gave 0 just before.
  ASSERT_EQ(set_property(ctx, array, atom_tag, value_true), 1);
  EXPECT_EQ(is_tuple(ctx, array), 1);
  EXPECT_FALSE(is_plain_object(ctx, array));
  release_value(ctx, array);

  // Without the big-number layer StringToBigInt gives NaN; checked, an error.
  EXPECT_TRUE(value_is_exception(string_to_bigint_checked(ctx, str("1.5"))));
  EXPECT_EQ(take_exception_text(), "invalid bigint literal");
}
