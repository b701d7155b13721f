// The value slots: making, reading, changing, converting and calling values.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "api/engine_api.h"
#include "tool/value.h"

namespace {

// Drives the value slots of the engine's function table on records the caller owns, checking both
// the answer code and what a later read gives back. A test fetches the table through this helper,
// fills records with the set slots, then looks at them through the data, compare, count or type
// slots. The held wrapper clears its record at scope end, so a test that stops at a failed ASSERT
// still gives up what it stored. Setters and readers answer 0 when done, 1 for a bad pointer and 2
// for a value of the wrong kind; value_compare answers -1 for equal and 0 for different.
const vorlix_engine_api* engine() { return vorlix_get_engine_api(); }

// A value record the test owns, cleared at the end.
struct held {
  // The braces zero the record, so the destructor has a defined record to clear even if nothing
  // was ever stored in it.
  vorlix_value v{};
  ~held() { (void)engine()->value_clear(&v); }
};

TEST(engine_api_values, null_pointers_answer_bad_parameter) {
  const vorlix_engine_api* api = engine();
  vorlix_value v{};
  EXPECT_EQ(api->value_init(nullptr), 1);
  EXPECT_EQ(api->value_clear(nullptr), 1);
  EXPECT_EQ(api->value_compare(&v, nullptr), 1);
  EXPECT_EQ(api->value_copy(nullptr, &v), 1);
  EXPECT_EQ(api->value_type(&v, nullptr, nullptr), 1);
  EXPECT_EQ(api->value_string_data(&v, nullptr, nullptr), 1);
  // Null text is refused here because a length of 3 is claimed for it. The invoke line below is
  // the same case: two arguments promised, a null array given.
  EXPECT_EQ(api->value_set_string_data(&v, nullptr, 3, 0), 1);
  EXPECT_EQ(api->value_int_data(nullptr, nullptr), 1);
  EXPECT_EQ(api->value_bytes_data(&v, nullptr, nullptr), 1);
  EXPECT_EQ(api->value_enum_elements(&v, nullptr, nullptr), 1);
  EXPECT_EQ(api->value_invoke(&v, &v, 2, nullptr, &v, nullptr), 1);
  EXPECT_EQ(api->value_set_native_functor(&v, nullptr, nullptr, nullptr), 1);
  // This slot answers yes or no, so a null pointer gives 0 for "no" rather than the bad-parameter
  // code 1.
  EXPECT_EQ(api->value_is_native_functor(nullptr), 0);
}

TEST(engine_api_values, scalars_round_trip) {
  const vorlix_engine_api* api = engine();
  held a, b;
  ASSERT_EQ(api->value_set_string_data(&a.v, u"abc", 3, 0), 0);
  ASSERT_EQ(api->value_set_string_data(&b.v, u"abc", 3, 0), 0);
  EXPECT_EQ(api->value_compare(&a.v, &b.v), -1);
  const vorlix_wchar* chars = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(api->value_string_data(&a.v, &chars, &length), 0);
  EXPECT_EQ(std::u16string(chars, length), u"abc");
  // "1" and 1 differ: no text comparison.
  held one_text, one;
  ASSERT_EQ(api->value_set_string_data(&one_text.v, u"1", 1, 0), 0);
  ASSERT_EQ(api->value_set_int_data(&one.v, 1, VORLIX_T_INT, 0), 0);
  EXPECT_EQ(api->value_compare(&one_text.v, &one.v), 0);
  int32_t i = 0;
  EXPECT_EQ(api->value_int_data(&one_text.v, &i), 2);
  // The 9 is a marker: the later check for 0 passes only if the slot really wrote the units.
  uint32_t type = 0, units = 9;
  ASSERT_EQ(api->value_type(&one.v, &type, &units), 0);
  EXPECT_EQ(type, uint32_t(VORLIX_T_INT));
  EXPECT_EQ(units, 0u);
  held length_value;
  ASSERT_EQ(api->value_set_float_data(&length_value.v, 12.5, VORLIX_T_LENGTH, 7), 0);
  double d = 0;
  ASSERT_EQ(api->value_float_data(&length_value.v, &d), 0);
  EXPECT_DOUBLE_EQ(d, 12.5);
  // A string type is no home for a float, so the setter answers 2 instead of converting.
  EXPECT_EQ(api->value_set_float_data(&length_value.v, 1, VORLIX_T_STRING, 0), 2);
  held big;
  // The low 32 bits of 1 << 40 are all zero, so a path that narrowed the number to 32 bits would
  // read back 0.
  ASSERT_EQ(api->value_set_int64_data(&big.v, int64_t(1) << 40, VORLIX_T_BIG_INT, 0), 0);
  int64_t big_out = 0;
  ASSERT_EQ(api->value_int64_data(&big.v, &big_out), 0);
  EXPECT_EQ(big_out, int64_t(1) << 40);
}

TEST(engine_api_values, colour_words) {
  const vorlix_engine_api* api = engine();
  held red;
  tool::function_value* fn = new tool::function_value(tool::ustring(u"rgba"));
  for (double part : {255.0, 0.0, 0.0}) fn->params.push(tool::value::from_int(int32_t(part)));
  fn->params.push(tool::value::from_float(1.0));
  *reinterpret_cast<tool::value*>(&red.v) = tool::value::from_function(fn);
  int32_t word = -1;
  ASSERT_EQ(api->value_int_data(&red.v, &word), 0);
  // Red sits in the lowest byte: 255, 0, 0 packs to 0x000000FF. The opaque alpha of 1.0 leaves the
  // top byte at 0, not 0xFF.
  EXPECT_EQ(uint32_t(word), 0x000000FFu);
  held made;
  ASSERT_EQ(api->value_set_int_data(&made.v, 0x0000FF00, VORLIX_T_COLOR, 0), 0);
  ASSERT_EQ(api->value_int_data(&made.v, &word), 0);
  EXPECT_EQ(uint32_t(word), 0x0000FF00u);
}

TEST(engine_api_values, arrays_and_maps) {
  const vorlix_engine_api* api = engine();
  held list, item;
  // With the array type the integer is a size, not a content: this makes an array of 2 items.
  ASSERT_EQ(api->value_set_int_data(&list.v, 2, VORLIX_T_ARRAY, 0), 0);
  ASSERT_EQ(api->value_set_int_data(&item.v, 7, VORLIX_T_INT, 0), 0);
  // Past the end appends: 3 items, not 6.
  ASSERT_EQ(api->value_set_nth_element(&list.v, 5, &item.v), 0);
  int32_t count = 0;
  ASSERT_EQ(api->value_elements_count(&list.v, &count), 0);
  EXPECT_EQ(count, 3);
  held got;
  // The sign is dropped, so -2 reads index 2, the last of the three items, and does not count back
  // from the end.
  ASSERT_EQ(api->value_nth_element(&list.v, -2, &got.v), 0);  // |-2|
  EXPECT_EQ(api->value_compare(&got.v, &item.v), -1);  // the appended item
  // An int becomes an array of n + 1 items with the new last.
  held scalar;
  ASSERT_EQ(api->value_set_int_data(&scalar.v, 4, VORLIX_T_INT, 0), 0);
  ASSERT_EQ(api->value_set_nth_element(&scalar.v, 2, &item.v), 0);
  ASSERT_EQ(api->value_elements_count(&scalar.v, &count), 0);
  EXPECT_EQ(count, 3);
  // Maps: set, read, remove with an undefined item.
  held map, key, undefined_item;
  ASSERT_EQ(api->value_set_string_data(&key.v, u"k", 1, 0), 0);
  // The map record is still zeroed here; storing the first key is what turns it into a map.
  ASSERT_EQ(api->value_set_value_to_key(&map.v, &key.v, &item.v), 0);
  held read;
  ASSERT_EQ(api->value_get_value_of_key(&map.v, &key.v, &read.v), 0);
  EXPECT_EQ(api->value_compare(&read.v, &item.v), -1);
  ASSERT_EQ(api->value_set_value_to_key(&map.v, &key.v, &undefined_item.v), 0);
  ASSERT_EQ(api->value_elements_count(&map.v, &count), 0);
  EXPECT_EQ(count, 0);
  // The receiver sees every item and can stop early.
  int32_t seen = 0;
  // A nonzero answer asks for the next item. The first call gives 1 < 2 and goes on, the second
  // gives 2 < 2 and stops, so the third item is not visited.
  ASSERT_EQ(api->value_enum_elements(
                &list.v, [](void* p, const vorlix_value*, const vorlix_value*) -> int32_t { return ++*static_cast<int32_t*>(p) < 2; },
                &seen),
            0);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(api->value_enum_elements(&item.v, [](void*, const vorlix_value*, const vorlix_value*) { return 1; }, nullptr), 2);
}

TEST(engine_api_values, text_forms) {
  const vorlix_engine_api* api = engine();
  held v;
  ASSERT_EQ(api->value_set_int_data(&v.v, 42, VORLIX_T_INT, 0), 0);
  ASSERT_EQ(api->value_to_string(&v.v, 7), 0);  // unknown mode: empty text
  const vorlix_wchar* chars = nullptr;
  uint32_t length = 9;
  ASSERT_EQ(api->value_string_data(&v.v, &chars, &length), 0);
  EXPECT_EQ(length, 0u);
  // An unknown parse mode answers the length and keeps the value.
  EXPECT_EQ(api->value_from_string(&v.v, u"12", 2, 9), 2);
  // The record still holds the empty string that value_to_string left in it above, not the number
  // 42.
  EXPECT_EQ(v.v.t, uint32_t(VORLIX_T_STRING));
  ASSERT_EQ(api->value_from_string(&v.v, u"12", 2, 0), 0);
  EXPECT_EQ(v.v.t, uint32_t(VORLIX_T_INT));
  // A syntax error leaves an error string.
  ASSERT_EQ(api->value_from_string(&v.v, u"{a:", 3, 1), 0);
  EXPECT_EQ(v.v.t, uint32_t(VORLIX_T_STRING));
  // The units field is what tells an error string from ordinary text, since both have the string
  // type.
  EXPECT_EQ(v.v.u, 1u);
}

TEST(engine_api_values, native_functors_call_and_release) {
  const vorlix_engine_api* api = engine();
  struct counters {
    int calls = 0;
    int releases = 0;
  } c;
  {
    held f;
    // The address of c goes in as the tag and comes back as the first argument of both functions,
    // so c must outlive the functor; hence the inner scope.
    ASSERT_EQ(api->value_set_native_functor(
                  &f.v,
                  [](void* tag, uint32_t argc, const vorlix_value*, vorlix_value* result) {
                    ++static_cast<counters*>(tag)->calls;
                    (void)engine()->value_set_int_data(result, int32_t(argc) * 10, VORLIX_T_INT, 0);
                  },
                  [](void* tag) { ++static_cast<counters*>(tag)->releases; }, &c),
              0);
    EXPECT_EQ(api->value_is_native_functor(&f.v), 1);
    held self, result, args[2];
    ASSERT_EQ(api->value_invoke(&f.v, &self.v, 2, &args[0].v, &result.v, nullptr), 0);
    int32_t answer = 0;
    ASSERT_EQ(api->value_int_data(&result.v, &answer), 0);
    EXPECT_EQ(answer, 20);
    // The self record was never set and cannot be called, so the answer is 2 and the call count
    // stays at 1.
    EXPECT_EQ(api->value_invoke(&self.v, &self.v, 0, nullptr, &result.v, nullptr), 2);
  }
  EXPECT_EQ(c.calls, 1);
  // The release ran when f was cleared at the closing brace above, once for the one holder.
  EXPECT_EQ(c.releases, 1);
  // Without a release function the holder goes silently.
  held quiet;
  ASSERT_EQ(api->value_set_native_functor(&quiet.v, [](void*, uint32_t, const vorlix_value*, vorlix_value*) {}, nullptr, nullptr), 0);
}

}  // namespace
