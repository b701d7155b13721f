/*
 * Holds the Base64 encoder and decoder to fixed pairs, round trips and stray input. The two
 * helpers size the output with the length functions and then require the writer to report exactly
 * that many bytes, so a test that goes through them also checks that length and content agree. The
 * last test uses the calls that append to an array instead.
 */
#include "tool/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string encode(const std::string& in) {
  std::string out(tool::base64_encoded_length(in.size()), '?');
  size_t n = tool::base64_encode_to(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data());
  EXPECT_EQ(n, out.size());
  return out;
}

std::string decode(const std::string& text) {
  std::string out(tool::base64_decoded_length(text.data(), text.size()), '?');
  size_t n = tool::base64_decode_to(text.data(), text.size(), reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(n, out.size());
  return out;
}

TEST(base64, padding_of_the_final_group) {
  struct row { const char* in; const char* text; };
  const row rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& r : rows) {
    EXPECT_EQ(encode(r.in), r.text) << r.in;
    EXPECT_EQ(decode(r.text), r.in) << r.text;
  }
}

// Sixty bytes are 20 groups of three, so 80 characters and a line feed: 81. One byte more adds a
// padded group after the line feed: 85.
TEST(base64, line_feed_after_every_eighty_characters_of_full_groups) {
  std::string sixty(60, 'x');
  std::string text = encode(sixty);
  ASSERT_EQ(text.size(), 81u);
  EXPECT_EQ(text.back(), '\n');

  text = encode(sixty + "y");
  ASSERT_EQ(text.size(), 85u);
  EXPECT_EQ(text[80], '\n');
  EXPECT_EQ(text.substr(81), "eQ==");

  std::string long_in(1000, '\x9c');
  text = encode(long_in);
  // Each full line takes 81 places with its line feed, so the feeds sit at 80, 161, 242 and so on.
  for (size_t i = 80; i < text.size(); i += 81) EXPECT_EQ(text[i], '\n') << i;
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(decode(text), long_in);
}

TEST(base64, decoder_skips_bytes_outside_the_alphabet) {
  EXPECT_EQ(decode("Zm9v\nYmFy"), "foobar");
  // An equals sign in the middle is skipped like a space and does not end the text.
  EXPECT_EQ(decode(" Z m=9\r\nv Y\tm F y =="), "foobar");
  EXPECT_EQ(decode("Zm"), "f");   // two valid characters: one byte
  EXPECT_EQ(decode("Z"), "");     // one valid character: none
  EXPECT_EQ(decode("====\x01\xff"), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(decode(encode(all)), all);
}

TEST(base64, appends_to_engine_arrays) {
  tool::array<char> text;
  text.append("x:", 2);
  ASSERT_TRUE(tool::base64_encode(reinterpret_cast<const uint8_t*>("foob"), 4, text));
  ASSERT_TRUE(tool::base64_encode(reinterpret_cast<const uint8_t*>("zz"), -1, text));  // appends nothing
  EXPECT_EQ(std::string(text.begin(), text.end()), "x:Zm9vYg==");
  tool::array<uint8_t> bytes;
  bytes.push(7);
  ASSERT_TRUE(tool::base64_decode(text.begin() + 2, text.length() - 2, bytes));
  // The literal is split because a hex escape would otherwise take the f as another digit.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\x07" "foob");
}

}  // namespace
