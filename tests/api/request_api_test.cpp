// The request sub-table, and requests a host keeps and completes later.
#include <string>
#include <vector>

#include "html/dom/request.h"
#include "tests/api/api_fixture.h"

namespace api_test {
namespace {

// Takes requests through the table in two ways: one created directly and completed on the spot,
// and one that a load callback keeps while its page goes on loading. Text and bytes come back
// through receivers that copy them into a string passed as the untyped parameter. The delayed test
// depends on its order: the callback is set before the page loads, it takes a reference before
// answering that the load is delayed, the data is delivered and the driver pumped, and the
// reference is given back last.
void to_narrow(const char* text, uint32_t length, void* param) { static_cast<std::string*>(param)->assign(text, length); }
// Narrows each unit with a plain cast, which is enough for the ASCII header text here. The string
// is cleared first because the same one is reused between calls.
void to_wide(const vorlix_wchar* text, uint32_t length, void* param) {
  std::string& out = *static_cast<std::string*>(param);
  out.clear();
  for (uint32_t i = 0; i < length; ++i) out += char(text[i]);
}

TEST(engine_api_requests, reading_and_completing) {
  const vorlix_request_api* rq_api = engine()->request_api();
  ASSERT_NE(rq_api, nullptr);
  // The handle owns the request; rq is the same pointer in the table's type and holds no reference
  // of its own, so it must not outlive made.
  tool::handle<html::request> made = html::request::create(tool::wchars(u"this://app/a.css"), 2);
  auto* rq = reinterpret_cast<vorlix_request>(made.ptr());
  std::string text;
  ASSERT_EQ(rq_api->request_url(rq, &to_narrow, &text), 0);
  EXPECT_EQ(text, "this://app/a.css");
  const char* method = nullptr;
  ASSERT_EQ(rq_api->request_method(rq, &method), 0);
  EXPECT_STREQ(method, "GET");
  uint32_t type = 0;
  ASSERT_EQ(rq_api->request_data_type(rq, &type), 0);
  EXPECT_EQ(type, 2u);
  ASSERT_EQ(rq_api->request_set_header(rq, u"Accept", u"text/css"), 0);
  uint32_t count = 0;
  ASSERT_EQ(rq_api->request_header_count(rq, &count), 0);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(rq_api->request_nth_header_value(rq, 0, &to_wide, &text), 0);
  EXPECT_EQ(text, "text/css");
  // One header exists, so index 1 is past the end and answers 2, unlike the 1 given for null
  // arguments.
  EXPECT_EQ(rq_api->request_nth_header_name(rq, 1, &to_wide, &text), 2);
  int32_t port = -1;
  ASSERT_EQ(rq_api->request_proxy_port(rq, &port), 0);
  // The -1 is overwritten, so a request without a proxy reports port 0 as a success.
  EXPECT_EQ(port, 0);
  // Set on the object after the first query, so the getters have to read the current fields.
  made->proxy_host = tool::string("proxy.example");
  made->proxy_port = 3128;
  ASSERT_EQ(rq_api->request_proxy_port(rq, &port), 0);
  EXPECT_EQ(port, 3128);
  ASSERT_EQ(rq_api->request_proxy_host(rq, &to_narrow, &text), 0);
  EXPECT_EQ(text, "proxy.example");
  // Appended data stays when completion brings none; 404 completes as failed.
  ASSERT_EQ(rq_api->request_append_data(rq, reinterpret_cast<const uint8_t*>("p{}"), 3), 0);
  ASSERT_EQ(rq_api->request_set_succeeded(rq, 404, nullptr, 0), 0);
  uint32_t state = 0, status = 0;
  ASSERT_EQ(rq_api->request_completion_status(rq, &state, &status), 0);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(status, 404u);
  ASSERT_EQ(rq_api->request_received_data(rq, [](const uint8_t* b, uint32_t n, void* p) {
              static_cast<std::string*>(p)->assign(reinterpret_cast<const char*>(b), n);
            }, &text),
            0);
  EXPECT_EQ(text, "p{}");
  // Completing again replaces the earlier outcome: the state goes from 2 for status 404 to 1 for
  // status 200.
  ASSERT_EQ(rq_api->request_set_succeeded(rq, 200, reinterpret_cast<const uint8_t*>("b{}"), 3), 0);
  ASSERT_EQ(rq_api->request_completion_status(rq, &state, &status), 0);
  EXPECT_EQ(state, 1u);
  // Null handles and outputs.
  EXPECT_EQ(rq_api->request_url(nullptr, &to_narrow, &text), 1);
  EXPECT_EQ(rq_api->request_method(rq, nullptr), 1);
  EXPECT_EQ(rq_api->request_add_ref(nullptr), 1);
}

// A host that keeps the style sheet's request and delivers it later.
struct keeper {
  // Holds the reference taken in keep_sheets until the test releases it; there is room for one
  // request.
  vorlix_request kept = nullptr;
  std::vector<std::u16string> uris;
};

// Answers 0 to other notifications and the default to other addresses; a style sheet is kept and
// reported as delayed.
uint32_t keep_sheets(vorlix_notification* n, void* param) {
  if (n->code != VORLIX_LOAD_DATA) return 0;
  auto* rec = reinterpret_cast<vorlix_load_data*>(n);
  auto* k = static_cast<keeper*>(param);
  const std::u16string uri(reinterpret_cast<const char16_t*>(rec->uri));
  k->uris.push_back(uri);
  // The length test must come first: with fewer than four units, size() - 4 would wrap round and
  // compare would throw.
  if (uri.size() < 4 || uri.compare(uri.size() - 4, 4, u".css") != 0) return VORLIX_LOAD_DEFAULT;
  k->kept = rec->request;
  (void)engine()->request_api()->request_add_ref(rec->request);
  return VORLIX_LOAD_DELAYED;
}

using engine_api_delayed = window_test;

TEST_F(engine_api_delayed, a_kept_request_is_completed_by_data_ready_async) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = make(0x02);
  keeper k;
  api->set_callback(w, &keep_sheets, &k);
  const char page[] = "<html><head><link rel=stylesheet href='this://app/late.css'></head><body><p id=p>x</p></body></html>";
  // The length leaves out the literal's terminator. The load succeeds although its style sheet is
  // still outstanding.
  ASSERT_EQ(api->load_html(w, reinterpret_cast<const uint8_t*>(page), uint32_t(sizeof page - 1), u"this://app/main.htm"), 1);
  ASSERT_NE(k.kept, nullptr);
  // Starts at 9 so that the 0 read back must have been written by the call.
  uint32_t state = 9, status = 0;
  ASSERT_EQ(api->request_api()->request_completion_status(k.kept, &state, &status), 0);
  EXPECT_EQ(state, 0u);  // waits for the host
  const char css[] = "p { width: 33px }";
  // No address is passed; the kept request tells which load the bytes belong to.
  ASSERT_EQ(api->data_ready_async(w, nullptr, reinterpret_cast<const uint8_t*>(css), uint32_t(sizeof css - 1), k.kept), 1);
  // The update pass and the pump give the view its turn before the results are read.
  api::view_of(w)->process_updates();
  driver.pump();
  std::string got;
  ASSERT_EQ(api->request_api()->request_received_data(
                k.kept, [](const uint8_t* b, uint32_t n, void* p) {
                  static_cast<std::string*>(p)->assign(reinterpret_cast<const char*>(b), n);
                }, &got),
            0);
  EXPECT_EQ(got, css);
  // Completed on the view's thread.
  ASSERT_EQ(api->request_api()->request_completion_status(k.kept, &state, &status), 0);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(status, 200u);
  // The load did not wait for the kept sheet; it applies once it arrives.
  vorlix_element root = nullptr;
  ASSERT_EQ(api->window_root_element(w, &root), VORLIX_OK);
  vorlix_element p = select_first(root, "#p");
  ASSERT_NE(p, nullptr);
  std::u16string width;
  ASSERT_EQ(api->element_get_style_attribute(p, "width", [](const vorlix_wchar* text, uint32_t length, void* out) {
    static_cast<std::u16string*>(out)->assign(reinterpret_cast<const char16_t*>(text), length);
  }, &width), VORLIX_OK);
  EXPECT_EQ(width, u"33px");
  EXPECT_EQ(api->request_api()->request_release(k.kept), 0);
  // The callback's parameter points at k on this stack frame, so it is removed before k goes away.
  api->set_callback(w, nullptr, nullptr);
}

}  // namespace
}  // namespace api_test
