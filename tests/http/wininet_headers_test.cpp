/*
 * Checks two pieces of response-header handling without a network: turning header text into a
 * DWORD answer, and collecting header lines block by block until a final block is complete. The
 * number test runs a table through write_query_answer. The block test feeds lines to add, calls
 * end_block with the status whenever add reports a block end, and then reads what is left through
 * query_text and find.
 */
#include "platform/wininet/response_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct number_case {
  const char* name;
  const char* text;
  bool ok;
  DWORD value;
};

const number_case number_cases[] = {
    {"digits", "42", true, 42},
    {"largest", "4294967295", true, 0xFFFFFFFFu},
    {"leading zeros", "000000000017", true, 17},
    {"past 32 bits", "4294967296", false, 0},
    {"past 64 bits", "99999999999999999999999", false, 0},
    {"plus sign", "+5", false, 0},
    // strtoull would wrap this around to 1.
    {"negative wrapping to one", "-18446744073709551615", false, 0},
    {"empty", "", false, 0},
    {"inner blank", "4 2", false, 0},
};

TEST(wininet_headers, numbers_are_plain_decimal_digits) {
  for (const auto& c : number_cases) {
    SCOPED_TRACE(c.name);
    // length goes in as the buffer's size in bytes, here one DWORD. All three are fresh for each
    // row, so no row sees the last one's result.
    DWORD value = 0, length = sizeof value, error = 0;
    ASSERT_EQ(wininet::write_query_answer(c.text, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &length,
                                          false, error),
              c.ok);
    if (c.ok)
      EXPECT_EQ(value, c.value);
    else
      EXPECT_EQ(error, ERROR_HTTP_INVALID_SERVER_RESPONSE);
  }
}

TEST(wininet_headers, the_final_block_replaces_an_interim_one) {
  wininet::response_headers h;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n"})
    if (h.add(line) == wininet::response_headers::line::block_end) h.end_block(100);
  EXPECT_FALSE(h.complete);
  // The repeated name differs in case and the later value wins the lookup, trimmed to b. The raw
  // text keeps both lines in order and loses only the blank at the end.
  for (const char* line : {"HTTP/1.0 200 OK\r\n", "content-type: a\r\n", "Content-Type:  b \r\n", "\r\n"})
    if (h.add(line) == wininet::response_headers::line::block_end) h.end_block(200);
  ASSERT_TRUE(h.complete);
  std::string out;
  DWORD error = 0;
  ASSERT_TRUE(wininet::query_text(h, HTTP_QUERY_CONTENT_TYPE, 200, out, error));
  EXPECT_EQ(out, "b");
  EXPECT_FALSE(h.find("X-Early", out));
  ASSERT_TRUE(wininet::query_text(h, HTTP_QUERY_RAW_HEADERS_CRLF, 200, out, error));
  EXPECT_EQ(out, "HTTP/1.0 200 OK\r\ncontent-type: a\r\nContent-Type:  b\r\n\r\n");
}

}  // namespace
