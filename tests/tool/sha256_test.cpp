#include "tool/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hex_of(const std::string& text) { return tool::sha256::hex_digest(text.data(), text.size()).c_str(); }

// The FIPS 180-4 example messages, plus lengths on both sides of the padding
// edge (55 bytes fit one block with the length, 56 need a second).
TEST(sha256, published_vectors_and_padding_edges) {
  struct row {
    const char* name;
    std::string text;
    const char* hex;
  };
  const row rows[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"55 bytes", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 bytes", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 bytes", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(hex_of(r.text), r.hex);
  }
}

// A million 'a' (the FIPS long message), fed in uneven pieces: the running
// state must not depend on how the input was cut.
TEST(sha256, million_a_in_uneven_pieces) {
  const std::string block(1000, 'a');
  tool::sha256 h;
  size_t fed = 0;
  for (size_t piece = 1; fed < 1000000; piece = piece * 7 % 997 + 1) {
    const size_t n = std::min(piece, 1000000 - fed);
    h.update(block.data(), n);
    fed += n;
  }
  uint8_t out[32];
  h.finish(out);
  std::string hex;
  for (uint8_t b : out) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  EXPECT_EQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
