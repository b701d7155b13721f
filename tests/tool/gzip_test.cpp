/*
 * Checks compression and decompression for the gzip, zlib and raw deflate formats, including cut,
 * damaged and oversized input. Samples are compressed first, then decoded and compared with the
 * original bytes. By default a failed decode leaves the output empty, unless the caller asks to
 * keep what was decoded before the failure.
 */
#include "tool/gzip.h"

#include "tool/array.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using byte_vector = std::vector<uint8_t>;

// The fixed seed makes the data the same on each run, and the 13-character alphabet keeps it
// compressible but not trivial.
byte_vector sample(size_t size) {
  std::mt19937 rng(11);
  byte_vector out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t("abcdefgh  \n<>"[rng() % 13]);
  return out;
}

byte_vector to_vector(const tool::array<uint8_t>& a) { return byte_vector(a.begin(), a.end()); }

byte_vector encode(const byte_vector& in, tool::zlib_wrapper wrapper) {
  tool::array<uint8_t> out;
  EXPECT_TRUE(tool::zlib_code(tool::zlib_coding::compress, out, in.data(), in.size(), wrapper));
  return to_vector(out);
}

byte_vector raw_deflate(const byte_vector& in) {
  z_stream zs{};
  // Negative window bits tell zlib to write a raw stream with no header or checksum.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // With deflateBound bytes of room, one call with Z_FINISH can complete the stream.
  byte_vector out(deflateBound(&zs, uLong(in.size())));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(zlib_code, round_trips_with_both_wrappers) {
  for (auto wrapper : {tool::zlib_wrapper::zlib, tool::zlib_wrapper::gzip}) {
    // Size 0 checks that an empty input still makes a valid stream, and 300000 goes well past
    // deflate's 32 KB window.
    for (size_t size : {0u, 1u, 1024u, 300000u}) {
      SCOPED_TRACE(size);
      byte_vector in = sample(size);
      byte_vector packed = encode(in, wrapper);
      tool::array<uint8_t> out;
      ASSERT_TRUE(tool::zlib_code(tool::zlib_coding::decompress, out, packed.data(), packed.size(), wrapper));
      EXPECT_EQ(to_vector(out), in);
    }
  }
}

TEST(zlib_code, keeps_the_output_of_a_cut_stream_when_asked) {
  const byte_vector in = sample(200000);
  byte_vector packed = encode(in, tool::zlib_wrapper::gzip);
  packed.resize(packed.size() / 2);
  tool::array<uint8_t> out;
  EXPECT_FALSE(tool::zlib_code(tool::zlib_coding::decompress, out, packed.data(), packed.size(),
                               tool::zlib_wrapper::gzip));
  EXPECT_EQ(out.length(), 0);
  // The cap of 1000 bytes applies to kept output as well, and the call still reports failure.
  EXPECT_FALSE(tool::zlib_code(tool::zlib_coding::decompress, out, packed.data(), packed.size(),
                               tool::zlib_wrapper::gzip, 1000, tool::damaged_stream::keep_output));
  EXPECT_EQ(to_vector(out), byte_vector(in.begin(), in.begin() + 1000));  // capped
  EXPECT_FALSE(tool::zlib_code(tool::zlib_coding::decompress, out, packed.data(), packed.size(),
                               tool::zlib_wrapper::gzip, tool::default_inflate_limit,
                               tool::damaged_stream::keep_output));
  // More than 1000 bytes shows that the earlier cap no longer applies, so the prefix check below
  // covers new data.
  ASSERT_GT(out.length(), 1000);
  EXPECT_EQ(to_vector(out), byte_vector(in.begin(), in.begin() + out.length()));
}

TEST(gunzip, decodes_gzip_and_reports_damage) {
  byte_vector in = sample(100000);
  byte_vector gz = encode(in, tool::zlib_wrapper::gzip);
  tool::array<uint8_t> out;
  ASSERT_TRUE(tool::gunzip(out, gz.data(), gz.size()));
  EXPECT_EQ(to_vector(out), in);

  // No input counts as success and clears the previous result.
  ASSERT_TRUE(tool::gunzip(out, nullptr, 0));
  EXPECT_TRUE(out.is_empty());

  byte_vector truncated(gz.begin(), gz.begin() + gz.size() / 2);
  // A gzip stream ends with a 4-byte checksum and a 4-byte length. Dropping the length leaves the
  // compressed data whole, yet decoding must still fail.
  byte_vector no_trailer(gz.begin(), gz.end() - 4);
  byte_vector damaged = gz;
  damaged[damaged.size() / 2] ^= 0x55;
  byte_vector zlib_wrapped = encode(in, tool::zlib_wrapper::zlib);
  byte_vector garbage{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct row { const char* name; const byte_vector& bytes; };
  const row rows[] = {{"truncated", truncated}, {"no trailer", no_trailer}, {"damaged", damaged},
                      {"zlib-wrapped", zlib_wrapped}, {"garbage", garbage}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Filling the output first proves that the failure clears it.
    out.size(5);
    EXPECT_FALSE(tool::gunzip(out, r.bytes.data(), r.bytes.size()));
    EXPECT_TRUE(out.is_empty());
  }
}

TEST(gunzip, output_cap_stops_a_bomb) {
  // 8 MiB of zeros pack into less than 20000 bytes, so the input size says little about the output
  // size.
  byte_vector zeros(8 << 20, 0);
  byte_vector gz = encode(zeros, tool::zlib_wrapper::gzip);
  ASSERT_LT(gz.size(), 20000u);
  tool::array<uint8_t> out;
  EXPECT_FALSE(tool::gunzip(out, gz.data(), gz.size(), 1 << 20));
  EXPECT_TRUE(out.is_empty());
  EXPECT_TRUE(tool::gunzip(out, gz.data(), gz.size(), zeros.size()));  // exactly at the cap
  EXPECT_EQ(size_t(out.length()), zeros.size());
  // One byte less than the real size is refused, so the cap is inclusive and exact.
  EXPECT_FALSE(tool::gunzip(out, gz.data(), gz.size(), zeros.size() - 1));
  EXPECT_FALSE(tool::zlib_code(tool::zlib_coding::decompress, out, gz.data(), gz.size(), tool::zlib_wrapper::gzip,
                               1 << 20));
}

TEST(inflate_deflate, accepts_zlib_wrapped_and_raw_streams) {
  byte_vector in = sample(5000);
  tool::array<uint8_t> out;
  byte_vector wrapped = encode(in, tool::zlib_wrapper::zlib);
  ASSERT_TRUE(tool::inflate_deflate(out, wrapped.data(), wrapped.size()));
  EXPECT_EQ(to_vector(out), in);
  byte_vector raw = raw_deflate(in);
  // The same function must recognise that this stream has no zlib header.
  ASSERT_TRUE(tool::inflate_deflate(out, raw.data(), raw.size()));
  EXPECT_EQ(to_vector(out), in);
  // A cut raw stream has no checksum to fail, so the missing end of the stream must be noticed.
  raw.resize(raw.size() / 2);
  EXPECT_FALSE(tool::inflate_deflate(out, raw.data(), raw.size()));
}

}  // namespace
