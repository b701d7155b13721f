/*
 * Checks the LZF packer and unpacker in tool:: with hand-built streams, with round trips, and by
 * exchanging streams with the reference C library, whose functions are the unqualified
 * lzf_compress and lzf_decompress calls. The sample makers use fixed seeds, so a failure repeats.
 * In the streams, a control byte below 0x20 starts a run of that value plus one literals. A larger
 * one is a back reference: its top three bits plus 2 give the length, and its low five bits with
 * the last byte give the distance minus one.
 */
#include "tool/lzf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <lzf.h>  // the reference packer: a test oracle for the stream format
}

namespace {

using bytes = std::vector<uint8_t>;

// The buffer is trimmed to the count the packer returns. A return of 0 therefore becomes an empty
// vector, which is how the tests see that the output did not fit.
bytes compress(const bytes& in, size_t capacity) {
  bytes out(capacity);
  uint32_t n = tool::lzf_compress(in.data(), uint32_t(in.size()), out.data(), uint32_t(out.size()));
  out.resize(n);
  return out;
}

// Leaves room for input that does not shrink: one byte gets 1 + 4 = 5 bytes of output, although
// its stream takes 2.
bytes compress(const bytes& in) { return compress(in, in.size() * 3 / 2 + 4); }

bytes text_sample(size_t size) {
  static const char* words[] = {"<div class=\"row\">", "margin: 0 auto;", "function", "return", "the ",
                                "installer", "window", "\n", "  ", "{", "}", "var x = 1;"};
  std::mt19937 rng(7);
  bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  // The last word usually runs past the target, so the text is cut to the exact size asked for.
  out.resize(size);
  return out;
}

bytes random_sample(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  bytes out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

TEST(lzf_compress, hundred_equal_bytes_give_the_known_stream) {
  bytes in(100, 0x41);
  // Two literals, then a reference of 7 + 0x57 + 2 = 96 bytes from one byte back, then two
  // literals: 2 + 96 + 2 = 100.
  EXPECT_EQ(compress(in), (bytes{0x01, 0x41, 0x41, 0xE0, 0x57, 0x00, 0x01, 0x41, 0x41}));
}

TEST(lzf_compress, small_inputs_and_tight_outputs) {
  EXPECT_EQ(compress(bytes{0x7F}, 3), (bytes{0x00, 0x7F}));
  EXPECT_EQ(compress(bytes{0x7F}, 2), bytes{});  // needs pending + 2 bytes free
  EXPECT_EQ(compress(bytes{}, 16), bytes{});
  // Exactly 32 pending literals need 34 free bytes before the run is written.
  bytes in = random_sample(32, 1);
  EXPECT_EQ(compress(in, 33).size(), 0u);
  EXPECT_EQ(compress(in, 34).size(), 33u);
  // A long incompressible input never overruns a short output.
  bytes noise = random_sample(5000, 2);
  // As literals alone, 5000 bytes need 157 control bytes as well, so even a capacity equal to the
  // input size is too small.
  for (size_t cap : {0u, 1u, 100u, 4999u, 5000u}) EXPECT_EQ(compress(noise, cap).size(), 0u) << cap;
}

TEST(lzf_decompress, round_trips_and_crosses_with_the_reference_packer) {
  // The sizes reach different parts of the format: 70000 bytes exceed the 8192-byte reach of a
  // reference, and 300000 zeros need many references, since one covers at most 7 + 255 + 2 = 264
  // bytes.
  const bytes samples[] = {bytes(100, 0x41), text_sample(1), text_sample(100), text_sample(70000),
                           random_sample(3000, 3), bytes(300000, 0)};
  for (const bytes& in : samples) {
    SCOPED_TRACE(in.size());
    bytes packed = compress(in);
    ASSERT_FALSE(packed.empty());
    bytes out(in.size());
    ASSERT_EQ(tool::lzf_decompress(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(out.size())),
              in.size());
    EXPECT_EQ(out, in);

    // The reference unpacker reads our stream ...
    bytes theirs(in.size());
    ASSERT_EQ(lzf_decompress(packed.data(), unsigned(packed.size()), theirs.data(), unsigned(theirs.size())),
              in.size());
    EXPECT_EQ(theirs, in);
    // ... and ours reads the reference packer's.
    bytes ref_packed(in.size() * 3 / 2 + 64);
    unsigned n = lzf_compress(in.data(), unsigned(in.size()), ref_packed.data(), unsigned(ref_packed.size()));
    ASSERT_GT(n, 0u);
    // Clears the result of the first unpacking, which would otherwise satisfy the comparison below
    // even if nothing were written.
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(tool::lzf_decompress(ref_packed.data(), n, out.data(), uint32_t(out.size())), in.size());
    EXPECT_EQ(out, in);
  }
}

struct decompress_case {
  const char* name;
  bytes stream;
  uint32_t capacity;
  uint32_t result;
  int error;  // expected errno when result is 0, else ignored
};

TEST(lzf_decompress, errors) {
  // The first row asks for 3 bytes from one back when nothing is written yet; the second looks two
  // back with one byte written. In "reference does not fit", 1 + 4 bytes exceed a capacity of 4.
  const decompress_case cases[] = {
      {"back reference first", {0x20, 0x00}, 16, 0, EINVAL},
      {"reference before the start", {0x00, 0x41, 0x20, 0x01}, 16, 0, EINVAL},
      {"literal does not fit", {0x03, 1, 2, 3, 4}, 3, 0, E2BIG},
      {"reference does not fit", {0x00, 0x41, 0x40, 0x00}, 4, 0, E2BIG},
      {"literal run cut short", {0x05, 1, 2}, 16, 0, EINVAL},
      {"missing distance byte", {0x00, 0x41, 0x20}, 16, 0, EINVAL},
      {"missing length byte", {0x00, 0x41, 0xE0}, 300, 0, EINVAL},
      {"long reference cut after length", {0x00, 0x41, 0xE0, 0x05}, 300, 0, EINVAL},
      {"empty stream", {}, 16, 0, 0},
      {"output full first: rest ignored", {0x00, 0x41, 0x20}, 1, 1, 0},
      {"overlapping copy", {0x00, 0x41, 0x20, 0x00}, 4, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes out(c.capacity);
    // Reset for each row, so that an error left by the row before cannot pass for this one's.
    errno = 0;
    uint32_t n = tool::lzf_decompress(c.stream.data(), uint32_t(c.stream.size()), out.data(), c.capacity);
    EXPECT_EQ(n, c.result);
    if (c.result == 0 && c.error) {
      EXPECT_EQ(errno, c.error);
    }
  }
}

TEST(lzf_decompress, overlapping_reference_repeats_bytes) {
  // "ab" then a reference of length 5 at distance 2: "ababab a".
  bytes stream{0x01, 'a', 'b', 0x60, 0x01};
  // The control byte 0x60 holds 3, so the copy is 3 + 2 = 5 bytes long and reads bytes it has
  // itself just written.
  bytes out(7);
  ASSERT_EQ(tool::lzf_decompress(stream.data(), uint32_t(stream.size()), out.data(), 7), 7u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abababa");
}

TEST(lzf_decompress, overlapping_reference_at_distance_ten) {
  // Ten literals, then 20 bytes from 10 back: the literals three times over,
  // whether or not the output leaves room for copying in wide chunks.
  bytes stream{0x09, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0xE0, 20 - 2 - 7, 9};
  // The reference length is 7 + 11 + 2 = 20. A capacity of 30 ends exactly at the last copied
  // byte, while 64 leaves 34 bytes spare.
  for (uint32_t capacity : {30u, 64u}) {
    bytes out(capacity);
    ASSERT_EQ(tool::lzf_decompress(stream.data(), uint32_t(stream.size()), out.data(), capacity), 30u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 30), "012345678901234567890123456789");
  }
}

}  // namespace
