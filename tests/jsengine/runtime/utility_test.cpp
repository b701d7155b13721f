/*
 * Checks the growable byte buffer, the UTF-8 coder, the sorting routines with their element
 * exchangers, and a few small helpers. The buffer tests pass in an allocation hook whose state
 * they can inspect, so growth counts and forced failures become visible. The sort tests do the
 * same through the opaque argument of the comparator: most comparators bump a counter there, and
 * the tests then bound the cost as well as the order. Results are compared with the standard
 * library where it has an equivalent, and the random inputs use fixed seeds so that a failure
 * repeats.
 */
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/sort.h"
#include "jsengine/unicode/utf8.h"
#include "jsengine/runtime/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

// Reallocation hook that counts growths and can be told to fail.
struct counting_realloc {
  int growths = 0;
  bool fail = false;
  static void* call(void* opaque, void* block, size_t size) {
    auto* self = static_cast<counting_realloc*>(opaque);
    // Size zero is a release and is handled before the failure switch, so a buffer can still give
    // its block back while growth is refused. It is not counted as a growth.
    if (size == 0) {
      std::free(block);
      return nullptr;
    }
    if (self->fail) return nullptr;
    self->growths++;
    return std::realloc(block, size);
  }
};

TEST(byte_buffer, appends_and_copies_its_own_bytes) {
  counting_realloc hook;
  byte_buffer b;
  byte_buffer::init(&b, counting_realloc::call, &hook);
  ASSERT_EQ(b.append("abc", 3), 0);
  ASSERT_EQ(b.append_byte('d'), 0);
  // Each round appends the whole content to itself, so 4 bytes become 4 * 2^10 = 4096. The source
  // is named by offset, not by pointer, because growing may move the block that is being copied
  // from.
  for (int i = 0; i < 10; i++) ASSERT_EQ(b.append_own_range(0, static_cast<size_t>(b.size)), 0);
  EXPECT_EQ(b.size, 4 << 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data) + 4092, 4), "abcd");
  EXPECT_EQ(b.append_own_range(4000, 200), -1);  // outside the used bytes
  b.release();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.realloc_func, nullptr);
}

TEST(byte_buffer, printf_of_a_long_result_grows_once) {
  counting_realloc hook;
  byte_buffer b;
  byte_buffer::init(&b, counting_realloc::call, &hook);
  const std::string long_text(200, 'q');
  ASSERT_EQ(b.printf("%s", long_text.c_str()), 0);
  // The whole 200-byte result must be provided for in a single request, not reached by repeated
  // small steps.
  EXPECT_EQ(hook.growths, 1);
  EXPECT_EQ(b.size, 200);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 200), long_text);
  ASSERT_EQ(b.printf("-%d-", 42), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data) + 200, 4), "-42-");
  b.release();
}

TEST(byte_buffer, a_failed_growth_sticks) {
  counting_realloc hook;
  byte_buffer b;
  byte_buffer::init(&b, counting_realloc::call, &hook);
  ASSERT_EQ(b.append("x", 1), 0);
  hook.fail = true;
  EXPECT_EQ(b.reserve(1000), -1);
  EXPECT_EQ(b.error, 1);
  hook.fail = false;
  // The hook works again here, so this failure can only come from the remembered error flag.
  EXPECT_EQ(b.append("more", 4), -1);
  EXPECT_EQ(b.reserve(1), 0);  // within capacity: nothing to do
  b.release();
}

TEST_F(engine_test, byte_buffer_through_the_runtime_is_counted) {
  // The baseline is read first because only the difference matters: one more block while the
  // buffer holds data, and the same count again after release.
  const uint64_t before = blocks();
  byte_buffer b;
  byte_buffer::init(&b, rt);
  ASSERT_EQ(b.append("counted", 7), 0);
  EXPECT_EQ(blocks(), before + 1);
  b.release();
  EXPECT_EQ(blocks(), before);
}

struct code_point_case {
  const char* name;
  std::string bytes;
  int32_t code_point;  // -1 for a rejection
  // Bytes consumed by the decoder and written by the encoder. It is read only for accepted cases,
  // so rejections carry 0.
  int length;
};

// The accepted range is wider than standard UTF-8: surrogates, values above U+10FFFF and five- and
// six-byte forms all decode. Overlong, truncated and misplaced bytes do not. For example E2 82 AC
// gives 0x2000 + 0x80 + 0x2C = 0x20AC.
const code_point_case code_point_cases[] = {
    {"ascii", "A", 'A', 1},
    {"two bytes", "\xC3\xA9", 0xE9, 2},
    {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
    {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
    {"surrogate accepted", "\xED\xA0\x80", 0xD800, 3},
    {"above U+10FFFF decoded", "\xF4\x90\x80\x80", 0x110000, 4},
    {"five bytes", "\xF8\x88\x80\x80\x80", 0x200000, 5},
    {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF, 6},
    {"overlong NUL", std::string("\xC0\x80", 2), -1, 0},
    {"overlong three bytes", "\xE0\x80\xAF", -1, 0},
    {"continuation first", "\x80", -1, 0},
    {"FE", "\xFE", -1, 0},
    {"FF", "\xFF", -1, 0},
    {"truncated", "\xE2\x82", -1, 0},
    {"bad continuation", "\xC3\x41", -1, 0},
};

TEST(utf8, decoding_one_code_point) {
  for (const auto& c : code_point_cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const uint8_t* next = nullptr;
    EXPECT_EQ(utf8_get_code_point(bytes, c.bytes.size(), &next), c.code_point);
    // An accepted sequence must encode back to the very same bytes. That can hold because overlong
    // forms are rejected, which leaves one spelling per code point.
    if (c.code_point >= 0) {
      EXPECT_EQ(next, bytes + c.length);
      uint8_t out[utf8_max_bytes];
      ASSERT_EQ(utf8_put_code_point(out, c.code_point), c.length);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.length), c.bytes);
    }
  }
  uint8_t out[utf8_max_bytes] = {};
  // A negative code point encodes to zero bytes, and decoding an empty input reports -1 even
  // without a place to store the next position.
  EXPECT_EQ(utf8_put_code_point(out, -5), 0);
  EXPECT_EQ(utf8_get_code_point(out, 0, nullptr), -1);
}

int compare_ints(const void* a, const void* b, void* opaque) {
  ++*static_cast<int*>(opaque);
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  // Subtracting two comparisons yields -1, 0 or 1 and cannot overflow, as x - y could for distant
  // values.
  return (x > y) - (x < y);
}

TEST(sort, matches_the_standard_sort) {
  std::mt19937 random(12345);
  for (size_t n : {0u, 1u, 2u, 5u, 6u, 7u, 100u, 10007u}) {
    SCOPED_TRACE(n);
    std::vector<int> data(n);
    for (int& x : data) x = static_cast<int>(random() % 50);  // many duplicates
    std::vector<int> expected = data;
    std::sort(expected.begin(), expected.end());
    int comparisons = 0;
    sort(data.data(), data.size(), sizeof(int), compare_ints, &comparisons);
    EXPECT_EQ(data, expected);
  }
}

TEST(sort, equal_elements_take_one_partition) {
  std::vector<int> data(10000, 7);
  int comparisons = 0;
  sort(data.data(), data.size(), sizeof(int), compare_ints, &comparisons);
  // With 10000 equal elements, about one comparison each is allowed, so equal elements must not be
  // partitioned again.
  EXPECT_LE(comparisons, 10000 + 10);
}

TEST(sort, ordered_inputs_stay_n_log_n) {
  for (bool reverse : {false, true}) {
    std::vector<int> data(100000);
    // Reversed data runs from 100000 down to 1, ordered data from 0 up to 99999.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<int>(reverse ? data.size() - i : i);
    int comparisons = 0;
    sort(data.data(), data.size(), sizeof(int), compare_ints, &comparisons);
    EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
    // 17 is log2 of 100000 (about 16.6) rounded up, so the limit is three times n log n. Quadratic
    // behaviour would exceed it by far.
    EXPECT_LT(comparisons, 3 * 100000 * 17);
  }
}

struct record {
  uint8_t key;
  char payload[10];
};  // 11 bytes: byte-wise exchanges

int compare_records(const void* a, const void* b, void*) {
  // The keys are bytes promoted to int, so the difference stays within -255 to 255.
  return static_cast<const record*>(a)->key - static_cast<const record*>(b)->key;
}

TEST(sort, odd_element_sizes_and_heap_sort) {
  std::vector<record> records(300);
  for (size_t i = 0; i < records.size(); i++) {
    // 251 is prime, so the first 251 keys are all different and the last 49 repeat earlier ones.
    // For example i = 7 gives 259 % 251 = 8.
    records[i].key = static_cast<uint8_t>((i * 37) % 251);
    std::snprintf(records[i].payload, sizeof records[i].payload, "%u", records[i].key);
  }
  // Copied before either sort runs, so both algorithms start from the same shuffled records.
  std::vector<record> copy = records;
  sort(records.data(), records.size(), sizeof(record), compare_records, nullptr);
  heap_sort(copy.data(), copy.size(), sizeof(record), compare_records, nullptr);
  for (size_t i = 0; i < records.size(); i++) {
    if (i) {
      EXPECT_LE(records[i - 1].key, records[i].key);
      EXPECT_LE(copy[i - 1].key, copy[i].key);
    }
    EXPECT_EQ(std::to_string(records[i].key), records[i].payload);  // records moved whole
    EXPECT_EQ(copy[i].key, records[i].key);
  }
}

struct keyed {
  int key;
  // Index before sorting. It takes no part in the comparison, which is what makes a swap of equal
  // keys visible.
  int position;
};

int compare_keys(const void* a, const void* b, void* opaque) {
  ++*static_cast<int*>(opaque);
  return static_cast<const keyed*>(a)->key - static_cast<const keyed*>(b)->key;
}

TEST(merge_sort, stable_and_sorted_at_every_size) {
  std::mt19937 random(777);
  for (size_t n : {0u, 1u, 2u, 7u, 8u, 9u, 16u, 17u, 100u, 10007u}) {
    SCOPED_TRACE(n);
    // The scratch area has as many elements as the data.
    std::vector<keyed> data(n), scratch(n);
    for (size_t i = 0; i < n; i++) data[i] = {static_cast<int>(random() % 20), static_cast<int>(i)};
    std::vector<keyed> expected = data;
    // A stable order is unique for a given input, so the result can be compared position by
    // position with the standard one.
    std::stable_sort(expected.begin(), expected.end(), [](const keyed& x, const keyed& y) { return x.key < y.key; });
    int comparisons = 0;
    merge_sort(data.data(), n, sizeof(keyed), compare_keys, &comparisons, scratch.data());
    for (size_t i = 0; i < n; i++) {
      EXPECT_EQ(data[i].key, expected[i].key);
      EXPECT_EQ(data[i].position, expected[i].position);  // equal keys keep their order
    }
  }
}

TEST(merge_sort, comparisons_stay_near_n_log_n) {
  std::mt19937 random(99);
  const int n = 100000;  // log2 n is about 16.6
  std::vector<keyed> shuffled(n), ordered(n), scratch(n);
  for (int i = 0; i < n; i++) {
    shuffled[i] = {static_cast<int>(random() % 1000000), i};
    ordered[i] = {i, i};
  }
  int comparisons = 0;
  merge_sort(shuffled.data(), n, sizeof(keyed), compare_keys, &comparisons, scratch.data());
  // 16 * n is a little below n log2 n (1600000 against about 1660000).
  EXPECT_LT(comparisons, n * 16);
  comparisons = 0;
  merge_sort(ordered.data(), n, sizeof(keyed), compare_keys, &comparisons, scratch.data());
  EXPECT_LT(comparisons, n * 2);  // insertion within the runs, one look per merge
}

int compare_at_random(const void*, const void*, void* opaque) {
  // Ignores both elements and answers -1, 0 or 1 from the generator passed as opaque, so answers
  // may contradict one another.
  return static_cast<int>((*static_cast<std::mt19937*>(opaque))() % 3) - 1;
}

TEST(merge_sort, inconsistent_answers_keep_every_element) {
  std::mt19937 random(5);
  std::vector<int> data(1000), scratch(1000);
  for (int i = 0; i < 1000; i++) data[i] = i;
  merge_sort(data.data(), data.size(), sizeof(int), compare_at_random, &random, scratch.data());
  // The order left by the merge is arbitrary here. Sorting the result and finding 0 to 999 proves
  // that no element was lost or duplicated.
  std::sort(data.begin(), data.end());
  for (int i = 0; i < 1000; i++) EXPECT_EQ(data[i], i);
}

TEST(sort, exchange_routines_follow_alignment) {
  // The base is aligned to 16, so the offset alone decides how a is aligned. The furthest byte
  // used is 8 + 2 * 32 = 72, within the 128.
  alignas(16) uint8_t area[128];
  for (int i = 0; i < 128; i++) area[i] = static_cast<uint8_t>(i);
  for (size_t size : {1u, 2u, 3u, 4u, 8u, 12u, 16u, 32u}) {
    for (size_t offset : {0u, 1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(size * 100 + offset);
      uint8_t* a = area + offset;
      uint8_t* b = a + size;
      // The expectations are taken afresh each round, since earlier exchanges have already
      // rearranged the area.
      std::vector<uint8_t> wanted_a(b, b + size), wanted_b(a, a + size);
      exchange_fn(a, size)(a, b, size);
      EXPECT_TRUE(std::equal(wanted_a.begin(), wanted_a.end(), a));
      EXPECT_TRUE(std::equal(wanted_b.begin(), wanted_b.end(), b));
    }
  }
}

TEST(utility, small_helpers) {
  EXPECT_EQ(swap_bytes64(0x0102030405060708ull), 0x0807060504030201ull);

  char buffer[64];
  EXPECT_EQ(*copy_name64(buffer, "short"), '\0');
  EXPECT_STREQ(buffer, "short");
  const std::string long_name(100, 'n');
  const char* rest = copy_name64(buffer, long_name.c_str());
  // The result points at the first character not copied: 63 characters fit beside the terminator
  // in 64 bytes.
  EXPECT_EQ(rest, long_name.c_str() + 63);
  EXPECT_EQ(std::strlen(buffer), 63u);

  int64_t seconds = 0;
  // Starts out of range, so a call that leaves it unset fails the check below.
  int32_t microseconds = -1;
  EXPECT_EQ(time_of_day(&seconds, &microseconds), 0);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The two clocks are read one after the other and may straddle a second, hence the tolerance.
  EXPECT_LE(std::llabs(now - seconds), 2);
  EXPECT_GE(microseconds, 0);
  EXPECT_LT(microseconds, 1000000);
  // Only whole milliseconds are expected, given in units of microseconds.
  EXPECT_EQ(microseconds % 1000, 0);
  EXPECT_EQ(min_int(3, -2), -2);
}

}  // namespace
