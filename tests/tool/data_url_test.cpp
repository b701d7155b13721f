/*
 * Runs data URLs through the decoder and compares the MIME type and the body bytes, covering
 * percent escapes, base64 and missing parts.
 */
#include "tool/data_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct decoded {
  bool ok;
  std::string mime, bytes;
};

decoded decode(const char* text) {
  tool::string mime;
  tool::array<uint8_t> bytes;
  decoded d;
  d.ok = tool::decode_data_url(tool::chars::from_cstr(text), mime, bytes);
  d.mime = mime.c_str();
  // The explicit length keeps zero bytes, which the %00 row needs.
  d.bytes.assign(reinterpret_cast<const char*>(bytes.as_slice().start), static_cast<size_t>(bytes.length()));
  return d;
}

}  // namespace

TEST(data_url, cases) {
  struct row {
    const char* text;
    const char* mime;
    std::string bytes;
  };
  // MIME parameters such as charset are dropped, a line break inside base64 is skipped, and a URL
  // without a body still succeeds but reports no MIME type.
  const row rows[] = {
      {"data:,a%20b", "", "a b"},
      {"data:text/plain;base64,aGVsbG8=", "text/plain", "hello"},
      {"data:image/png;base64,iVBO\nRw0K", "image/png", "\x89PNG\r\n"},
      {"data:application/octet-stream,%00%FF%89", "application/octet-stream", std::string("\0\xff\x89", 3)},
      {"data:text/html;charset=utf-8,%3Cb%3E", "text/html", "<b>"},
      {"data:text/plain,", "", ""},
      {"data:text/plain", "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    decoded d = decode(r.text);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.mime, r.mime);
    EXPECT_EQ(d.bytes, r.bytes);
  }
}
