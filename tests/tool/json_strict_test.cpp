// Valid standard JSON must read to the values a strict reader gives; the
// forgiving reader's extensions must not change them. Integers beyond the
// 32-bit range compare as doubles.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tool/utf8.h"
#include "tool/value.h"

using tool::value;

namespace {

std::string narrow(const tool::ustring& s) {
  tool::string u = tool::to_utf8(s.chars());
  return std::string(u.c_str(), static_cast<size_t>(u.length()));
}

// Compares our value with the strict reader's, reporting the first difference.
::testing::AssertionResult same(const value& ours, const nlohmann::json& strict, const std::string& where = "$") {
  using J = nlohmann::json;
  // The recursion extends the path at each level, so a mismatch on the 4 in {"a": [1, 4]} is
  // reported at $.a[1].
  auto fail = [&](const std::string& why) { return ::testing::AssertionFailure() << where << ": " << why; };
  // The strict reader's type picks the check, so a value of ours with similar content but another
  // kind fails.
  switch (strict.type()) {
    case J::value_t::null:
      return ours.is_null() ? ::testing::AssertionSuccess() : fail("expected null");
    case J::value_t::boolean:
      return ours.is_bool() && (ours.payload_int64() != 0) == strict.get<bool>() ? ::testing::AssertionSuccess()
                                                                                    : fail("expected a boolean");
    case J::value_t::number_integer:
    // nlohmann reads 5 as unsigned and -5 as signed; both share this branch, which has to ask for
    // the signedness before fetching the number.
    case J::value_t::number_unsigned: {
      // The unsigned side needs no lower bound. 2147483647 and -2147483648 fit and must be ints of
      // ours; 2147483648 and -2147483649 do not and must be doubles.
      bool fits = strict.is_number_unsigned() ? strict.get<uint64_t>() <= INT32_MAX
                                              : strict.get<int64_t>() >= INT32_MIN && strict.get<int64_t>() <= INT32_MAX;
      if (fits) {
        return ours.is_int() && ours.to_int() == strict.get<int64_t>() ? ::testing::AssertionSuccess()
                                                                         : fail("expected int " + strict.dump());
      }
      // The getter has to match the signedness: 18446744073709551615 fetched as int64_t would turn
      // into -1. The cast rounds, so 9223372036854775807 is expected as the double
      // 9223372036854775808.
      double expected = strict.is_number_unsigned() ? static_cast<double>(strict.get<uint64_t>())
                                                    : static_cast<double>(strict.get<int64_t>());
      return ours.is_float() && ours.payload_double() == expected ? ::testing::AssertionSuccess()
                                                                   : fail("expected double " + strict.dump());
    }
    // Integers too long for 64 bits also arrive here, because nlohmann falls back to a double for
    // them. Equality is exact, with no tolerance, so both readers must round to the same double.
    case J::value_t::number_float:
      return ours.is_float() && ours.payload_double() == strict.get<double>()
                 ? ::testing::AssertionSuccess()
                 : fail("expected double " + strict.dump() + ", got " + narrow(ours.print()));
    case J::value_t::string:
      // Units other than string_plain fail the check even when the text matches.
      return ours.is_string() && ours.units() == value::string_plain && narrow(ours.get_string()) == strict.get<std::string>()
                 ? ::testing::AssertionSuccess()
                 : fail("expected string " + strict.dump());
    case J::value_t::array: {
      // The size is checked first because that keeps the index in the loop within our array.
      if (!ours.is_array() || ours.size() != static_cast<int32_t>(strict.size())) return fail("expected an array");
      for (size_t i = 0; i < strict.size(); ++i) {
        auto r = same(ours.elements()[static_cast<int32_t>(i)], strict[i], where + "[" + std::to_string(i) + "]");
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    case J::value_t::object: {
      if (!ours.is_map()) return fail("expected a map");
      // Duplicate keys: both readers keep the last value.
      if (ours.size() != static_cast<int32_t>(strict.size())) return fail("member count differs");
      // With equal counts, finding each strict key in ours also rules out an extra key there.
      for (auto it = strict.begin(); it != strict.end(); ++it) {
        tool::ustring key = tool::from_utf8(tool::chars(it.key().data(), static_cast<int32_t>(it.key().size())));
        // The lookup uses a string value even where the key reads like a number, as "1" does in
        // the rows below.
        const value* v = ours.get_function()->params.get_ptr(value::from_string(key));
        if (!v) return fail("missing key " + it.key());
        auto r = same(*v, it.value(), where + "." + it.key());
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    default: return fail("unexpected strict type");
  }
}

}  // namespace

TEST(json_strict, standard_json_reads_as_a_strict_reader_reads_it) {
  struct row {
    const char* name;
    const char* text;
  };
  // Raw literals hand their backslashes on to both readers; the "raw unicode" row is a plain
  // literal, so the readers receive the UTF-8 bytes themselves.
  const row rows[] = {
      {"object", R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})"},
      {"empty containers", R"({"a": {}, "b": [], "c": [[], [{}]]})"},
      {"int32 edges", "[2147483647, -2147483648, 2147483648, -2147483649, 0, -0]"},
      {"int64 edges", "[9223372036854775807, -9223372036854775808, 9223372036854775808, 18446744073709551615]"},
      {"beyond 64 bits", "[18446744073709551616, 123456789012345678901234567890, -99999999999999999999]"},
      {"doubles", "[0.1, 1.5e3, -2.5E-3, 1e10, 1E+2, 3.141592653589793, 0.30000000000000004]"},
      {"double edges", "[1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324, 5e-324, -1.7976931348623157e308]"},
      {"long mantissa", "[0.1000000000000000055511151231257827, 123456789.123456789e-5]"},
      {"escapes", R"(["\"\\\/\b\f\n\r\t", "\u0000\u001f\u00e9\u20ac"])"},
      {"surrogate pairs", R"(["\ud83d\ude00", "a\uD834\uDD1Eb"])"},
      {"raw unicode", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]"},
      {"white space", " \t\r\n[ 1 ,\n 2 ]\n "},
      {"nested", R"({"a":{"b":{"c":{"d":[1,[2,[3,[4]]]]}}}})"},
      {"duplicate key", R"({"a": 1, "a": 2})"},
      {"keys that look like numbers", R"({"1": "one", "true": false, "": 0})"},
      {"top-level scalar string", R"("text")"},
      {"top-level number", "-12.5"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // parse throws on malformed text, which fails the test, so a row has to be valid standard
    // JSON.
    nlohmann::json strict = nlohmann::json::parse(r.text);
    tool::ustring text = tool::from_utf8(tool::chars::from_cstr(r.text));
    value ours = value::parse_json(text.chars());
    EXPECT_TRUE(same(ours, strict));
  }
}
