/*
 * Checks how a C-style host callback is wrapped as a loader function and how the process-wide
 * loader is swapped. The fake hosts record the UTF-16 URL and count their calls in variables
 * shared by the tests, so a test that reads the counters resets them first.
 */
#include "tool/data_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string last_url;
int first_calls = 0, second_calls = 0;
// Static storage keeps the bytes valid after the callback returns, because the host hands out a
// pointer, not a copy.
const unsigned char payload[] = {'d', 'a', 't', 'a'};

void serve_payload(const char16_t* url, const unsigned char** data, uint32_t* length) {
  ++first_calls;
  last_url = url;
  *data = payload;
  *length = 4;
}
void serve_nothing(const char16_t* url, const unsigned char**, uint32_t*) {
  ++second_calls;
  last_url = url;
}

std::string text_of(tool::slice<unsigned char> s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST(data_loader, null_host_gives_a_loader_that_answers_nothing) {
  api::data_loader_function loader = api::make_data_loader(nullptr);
  ASSERT_TRUE(bool(loader));
  EXPECT_TRUE(loader(tool::string("this://app/x")).empty());
}

TEST(data_loader, decodes_the_url_from_utf8_for_the_host) {
  api::data_loader_function loader = api::make_data_loader(&serve_payload);
  // C3 A9 encodes U+00E9 and F0 9F 98 80 encodes U+1F600, which needs a surrogate pair in UTF-16.
  tool::slice<unsigned char> got = loader(tool::string("this://app/caf\xC3\xA9-\xF0\x9F\x98\x80.htm"));
  EXPECT_EQ(text_of(got), "data");
  EXPECT_EQ(last_url, u"this://app/caf\u00E9-\U0001F600.htm");
}

TEST(data_loader, host_that_stores_nothing_gives_an_empty_slice) {
  api::data_loader_function loader = api::make_data_loader(&serve_nothing);
  EXPECT_TRUE(loader(tool::string("this://app/none")).empty());
}

TEST(data_loader, installing_replaces_the_previous_loader) {
  first_calls = second_calls = 0;
  EXPECT_EQ(api::set_data_loader(&serve_payload), &api::data_loader);
  EXPECT_EQ(text_of(api::data_loader(tool::string("a"))), "data");
  api::set_data_loader(&serve_nothing);
  EXPECT_TRUE(api::data_loader(tool::string("b")).empty());
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 1);
  // The loader is global, so it is cleared before other tests run.
  api::data_loader = nullptr;
}
