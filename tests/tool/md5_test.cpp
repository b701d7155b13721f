#include "tool/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string md5_hex(const std::string& text) {
  uint8_t digest[16];
  tool::md5_digest(text.data(), text.size(), digest);
  return tool::md5_to_hex(digest).c_str();
}

// The test suite of RFC 1321 appendix A.5, plus lengths around the padding edge.
TEST(md5, rfc_1321_suite) {
  struct row { const char* text; const char* hex; };
  const row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& r : rows) EXPECT_EQ(md5_hex(r.text), r.hex) << r.text;
}

TEST(md5, padding_edges) {
  // 55 bytes fit the length in the same block, 56 and 63 need a second one.
  EXPECT_EQ(md5_hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(md5_hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(md5_hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

}  // namespace
