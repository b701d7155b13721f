/*
 * Drives HTTP requests by hand, with no real transport: the tests themselves call succeed, fail,
 * abort and append_data, the steps a transport would take. The fixture creates a view, and a
 * request owned by that view posts its completion there, so callbacks run when the test calls pump
 * and not inside succeed or fail. Further tests cover what happens on either side of the transfer:
 * headers, body and URL before sending, content decoding and type checks after it. The last one
 * installs a fake client to see how a view picks and keeps its client.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/master_style.h"
#include "html/dom/multipart_writer.h"
#include "html/dom/request.h"
#include "html/dom/user_agent.h"
#include "html/view/test_view.h"
#include "tool/gzip.h"
#include "tool/utf8.h"
#include "tool/engine_options.h"

namespace {

// Copies by length, so zero bytes in a body survive; the multipart test compares a body that
// contains one.
std::string text_of(const tool::array<uint8_t>& data) { return std::string(data.begin(), data.end()); }

std::string header(html::request* rq, const char* name, bool response = true) {
  const tool::string* v = (response ? rq->response_headers : rq->request_headers).get_ptr(tool::string(name));
  return v ? std::string(v->c_str()) : std::string("<none>");
}

// The result has no owner view. Tests that need a completion go through owned(), or through
// send_http_request, which sets the view.
tool::handle<html::request> make(const char16_t* url, int32_t kind = 5) {
  return html::request::create(tool::wchars::from_cstr(url), kind);
}

class request_network : public ::testing::Test {
 protected:
  void SetUp() override { v = html::test_view::create(); }
  // The client maker, the engine options and the CA file are set through free functions and
  // outlive a test's view, so they are reset here; otherwise the maker and option from the routing
  // test would reach later tests.
  void TearDown() override {
    html::set_http_client_maker(nullptr);
    vorlix::reset_engine_options();
    html::set_extra_ca_file(tool::chars());
    v->shutdown();
  }
  // A request owned by the view whose completion is logged.
  tool::handle<html::request> owned(const char16_t* url) {
    tool::handle<html::request> rq = make(url);
    rq->set_owner_view(v.ptr());
    // Each run of the callback adds one entry, so the length of completions shows how often
    // requests completed as well as with which status. The lambda captures the fixture, so it must
    // not run after the fixture is gone.
    html::add_request_callback(rq.ptr(), [this](html::request* r) {
      completions.push_back(r->status);
      return true;
    });
    return rq;
  }
  tool::handle<html::test_view> v;
  std::vector<int32_t> completions;
};

TEST_F(request_network, endings_set_ok_by_status_and_complete_on_the_view) {
  struct ending_case {
    const char* name;
    bool fail;
    int32_t status;
    bool ok;
  };
  // The rows sit on both edges of the success range: 199 and 300 are outside it, 200 and 299
  // inside. The last row shows that fail() leaves succeeded false even when the status it is given
  // is 200.
  const ending_case cases[] = {
      {"199", false, 199, false}, {"200", false, 200, true}, {"299", false, 299, true},
      {"300", false, 300, false}, {"404", false, 404, false}, {"fail 200", true, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log belongs to the fixture and is shared by all rows, so it has to be emptied before the
    // next request ends.
    completions.clear();
    tool::handle<html::request> rq = owned(u"http://127.0.0.1:1/x");
    if (c.fail)
      rq->fail(c.status);
    else
      rq->succeed(c.status);
    // The outcome is readable on the request before the view is pumped; only the callback waits.
    EXPECT_EQ(rq->done.load(), 1);
    EXPECT_EQ(rq->succeeded, c.ok);
    EXPECT_TRUE(completions.empty());  // posted, not run on the ending thread
    v->pump();
    EXPECT_EQ(completions, std::vector<int32_t>{c.status});
  }
}

TEST_F(request_network, content_encoding_is_undone_once) {
  tool::array<uint8_t> packed;
  const std::string plain = "hello gzip";
  ASSERT_TRUE(tool::zlib_code(tool::zlib_coding::compress, packed, reinterpret_cast<const uint8_t*>(plain.data()),
                              plain.size(), tool::zlib_wrapper::gzip));
  // Compresses the already compressed bytes again, giving a gzip stream whose content is itself a
  // gzip stream.
  tool::array<uint8_t> twice;
  ASSERT_TRUE(tool::zlib_code(tool::zlib_coding::compress, twice, packed.begin(), size_t(packed.length()),
                              tool::zlib_wrapper::gzip));
  struct encoding_case {
    const char* name;
    const char* encoding;  // null: no header
    std::string body;
    std::string data;
    std::string header_after;
  };
  const std::string packed_text = text_of(packed);
  // A successful decode replaces the data and removes the header together. In the two-layer row
  // the first pass turns the body into packed_text; were the header still there, the second pass
  // would inflate that too and leave "hello gzip". When decoding fails, the body and the header
  // both stay, so they still describe each other. The value is compared exactly, so "GZIP" is left
  // alone.
  const encoding_case cases[] = {
      {"gzip decoded, header gone", "gzip", packed_text, plain, "<none>"},
      // A .gz file served gzip-encoded loses one layer only: the header that
      // would make a reader inflate again is gone.
      {"one layer of two", "gzip", text_of(twice), packed_text, "<none>"},
      {"bad gzip keeps both", "gzip", "junk", "junk", "gzip"},
      {"case-sensitive value", "GZIP", packed_text, packed_text, "GZIP"},
      {"no header gains none", nullptr, "plain", "plain", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::request> rq = make(u"http://127.0.0.1:1/x");
    (void)rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(c.body.data()), int32_t(c.body.size())));
    if (c.encoding) (void)rq->response_headers.set(tool::string("Content-Encoding"), tool::string(c.encoding));
    rq->succeed(200);
    (void)rq->decode_content();  // a second pass changes nothing
    EXPECT_EQ(text_of(rq->data), c.data);
    EXPECT_EQ(header(rq.ptr(), "Content-Encoding"), c.header_after);
  }
}

TEST_F(request_network, abort_completes_at_once_and_only_undelivered) {
  tool::handle<html::request> rq = owned(u"http://127.0.0.1:1/x");
  // Unlike succeed and fail, abort runs the callback before it returns, which is why the log is
  // checked with no pump in between. It also drops the owner view, and that is what keeps the
  // later succeed from completing the request a second time.
  rq->abort();
  EXPECT_EQ(completions, std::vector<int32_t>{0});  // on the calling thread
  EXPECT_EQ(rq->status, 0);
  EXPECT_EQ(rq->owner_view.ptr(), nullptr);
  // A transport finishing later finds no view to post to.
  rq->succeed(200);
  v->pump();
  EXPECT_EQ(completions.size(), 1u);

  completions.clear();
  tool::handle<html::request> delivered = owned(u"http://127.0.0.1:1/y");
  delivered->succeed(200);
  v->pump();
  // The rest of the test needs a request that was already delivered. From then on abort leaves the
  // result as it is: the status stays 200 instead of turning 0.
  ASSERT_EQ(delivered->delivery_state, 1);
  delivered->abort();
  EXPECT_EQ(delivered->status, 200);
  EXPECT_TRUE(delivered->succeeded);
}

TEST_F(request_network, progress_is_coalesced_with_one_final_call) {
  tool::handle<html::request> rq = owned(u"http://127.0.0.1:1/x");
  std::vector<std::pair<int32_t, int32_t>> seen;
  rq->add_progress_callback([&](html::request*, int32_t got, int32_t expected) { seen.push_back({got, expected}); },
                            false);
  // Matches the three chunks of 3 bytes appended below, so the last report should read 9 of 9.
  rq->expected_length = 9;
  const uint8_t bytes[] = {1, 2, 3};
  // This append fixes the first report at 3 bytes. The next two find it still waiting and add
  // none, so the pump delivers {3, 9} although 9 bytes have arrived by then.
  rq->append_data(bytes, 3);
  rq->append_data(bytes, 3);  // waiting notification: nothing more posted
  rq->append_data(bytes, 3);
  v->pump();
  // A null pointer with length 0 adds no data but brings one more report with the full count, here
  // {9, 9}. Without it a listener would be left with the stale 3.
  rq->append_data(nullptr, 0);  // the end of the data
  v->pump();
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{3, 9}, {9, 9}}));
  EXPECT_EQ(rq->data.length(), 9);
  // The pending mark must be down again once the report has run, or later data would go
  // unreported.
  EXPECT_EQ(rq->progress_pending.load(), 0);
}

TEST_F(request_network, preparing_headers_and_body) {
  struct prepare_case {
    const char* name;
    const char* method;
    std::string data;
    const char* given_type;  // a script's Content-Type, or null
    const char* mime;        // the request's MIME type
    bool fields;
    std::string body;
    std::string content_type;
    std::string content_length;
  };
  // With GET the form fields stay out of the body and no content headers are added. With ready
  // data, a Content-Type set by the script wins over the MIME type, and Content-Length is the byte
  // count, 3 for "abc"; that row sends PUT, so the rule is not tied to POST. Fields are
  // percent-encoded, a space as %20 and not as a plus sign: the name "b c" with the value "&="
  // becomes b%20c=%26%3D. That body gets no Content-Length header here.
  const prepare_case cases[] = {
      {"GET changes no body", "GET", "", nullptr, "", true, "", "<none>", "<none>"},
      {"POST data keeps the script's type", "POST", "{}", "application/json", "", false, "{}", "application/json",
       "2"},
      {"POST data takes the MIME type", "PUT", "abc", nullptr, "text/plain", false, "abc", "text/plain", "3"},
      {"POST fields go urlencoded", "POST", "", nullptr, "", true, "a=1&b%20c=%26%3D",
       "application/x-www-form-urlencoded;charset=utf-8", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::request> rq = make(u"http://127.0.0.1:1/x");
    rq->method = c.method;
    (void)rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(c.data.data()), int32_t(c.data.size())));
    (void)rq->request_headers.set(tool::string("Accept-Encoding"), tool::string("br"));
    if (c.given_type) (void)rq->request_headers.set(tool::string("Content-Type"), tool::string(c.given_type));
    rq->mime_type = c.mime;
    if (c.fields) {
      rq->form_fields.push({tool::ustring(u"a"), tool::ustring(u"1")});
      rq->form_fields.push({tool::ustring(u"b c"), tool::ustring(u"&=")});
    }
    rq->prepare_for_sending();
    // The "br" set above is overwritten, so a script cannot ask for an encoding other than these
    // two.
    EXPECT_EQ(header(rq.ptr(), "Accept-Encoding", false), "gzip, deflate");
    EXPECT_EQ(text_of(rq->data), c.body);
    EXPECT_EQ(header(rq.ptr(), "Content-Type", false), c.content_type);
    EXPECT_EQ(header(rq.ptr(), "Content-Length", false), c.content_length);
    // Preparing a request with a body uses up the MIME type and clears it. The GET row starts with
    // an empty one, so checking it there would prove nothing.
    if (std::string(c.method) != "GET") {
      EXPECT_TRUE(rq->mime_type.is_empty());
    }
  }
}

TEST_F(request_network, header_block_and_url_for_sending) {
  tool::handle<html::request> rq = make(u"http://127.0.0.1:8080/p?x=1");
  (void)rq->request_headers.set(tool::string("B"), tool::string("2"));
  (void)rq->request_headers.set(tool::string("A"), tool::string("1"));
  // Headers come out in the order they were set, not sorted. Each line ends in CRLF, and no blank
  // line closes the block.
  EXPECT_EQ(std::string(rq->header_block().c_str()), "B: 2\r\nA: 1\r\n");
  rq->form_fields.push({tool::ustring(u"q"), tool::ustring(u"\u00e9")});
  // For a GET the fields are appended to the existing query with "&", encoded as UTF-8 bytes:
  // U+00E9 becomes %C3%A9.
  EXPECT_EQ(std::string(rq->url_for_sending().query.c_str()), "x=1&q=%C3%A9");
  rq->method = "POST";
  // The same fields are left out of the URL for a POST, since prepare_for_sending puts them in the
  // body; otherwise they would be sent twice.
  EXPECT_EQ(std::string(rq->url_for_sending().query.c_str()), "x=1");
}

TEST_F(request_network, content_types_by_kind) {
  struct type_case {
    int32_t kind;
    const char* value;
    bool accepted;
    const char* charset;
  };
  // The kind decides which types pass: application/json is refused for 2 but accepted for 4 and 5,
  // and kind 1 takes image/png but not text/plain. A response with no type at all is accepted for
  // kind 2.
  const type_case cases[] = {
      {0, "text/html; charset=koi8-r", true, "koi8-r"},
      {0, "application/zip", true, ""},
      {2, "application/json", false, ""},
      {1, "image/png", true, ""},
      {1, "text/plain", false, ""},
      {3, "application/octet-stream", true, ""},
      {4, "application/javascript", true, ""},
      {4, "application/json", true, ""},
      {4, "image/png", false, ""},
      {5, "application/json", true, ""},
      {2, "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.value);
    tool::handle<html::request> rq = make(u"http://127.0.0.1:1/x", c.kind);
    EXPECT_EQ(rq->accept_content_type(tool::chars::from_cstr(c.value)), c.accepted);
    // The type is stored even when it is refused, and with its parameters, so the first row keeps
    // "; charset=koi8-r" in mime_type as well as filling charset.
    EXPECT_EQ(std::string(rq->mime_type.c_str()), c.value);
    EXPECT_EQ(std::string(rq->charset.c_str()), c.charset);
  }
}

TEST(multipart_writer, parts_boundary_and_end) {
  tool::handle<html::request> rq = make(u"http://127.0.0.1:1/x");
  html::multipart_writer w(rq.ptr());
  const std::string b = w.boundary().c_str();
  // rfind with position 0 tests for a prefix. The prefix is 17 characters long, which is where the
  // substr below starts.
  ASSERT_EQ(b.rfind("----------vorlix-", 0), 0u);
  for (char c : b.substr(17)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << b;
  // Constructing the writer is enough to set the request's MIME type, so the boundary announced
  // there and the one between the parts agree.
  EXPECT_EQ(std::string(rq->mime_type.c_str()), "multipart/form-data; boundary=" + b);
  // A quote or line break in a name would end the quoted string or the header line early, so they
  // are written as %22, %0D and %0A. The value needs no escaping and goes out as UTF-8.
  w.text_part(u"a\"b\r\n", u"v\u00e9");
  const uint8_t file[] = {'x', 0, 'y'};
  // The zero byte checks that the content is copied by length. With no type given, the part is
  // labelled application/octet-stream.
  w.file_part(u"f", tool::bytes(file, 3), u"n.bin", tool::chars());
  // Writes the closing delimiter, the boundary with two extra dashes; parts have to be added
  // before this.
  w.finish();
  const std::string expected = "--" + b +
                               "\r\nContent-Disposition: form-data; name=\"a%22b%0D%0A\"\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n\r\nv\xC3\xA9\r\n"
                               "--" +
                               b +
                               "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n.bin\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n" +
                               std::string("x\0y", 3) + "\r\n--" + b + "--\r\n\r\n";
  EXPECT_EQ(text_of(rq->data), expected);
  html::multipart_writer other(rq.ptr());
  // A new writer picks a new boundary even on the same request.
  EXPECT_NE(std::string(other.boundary().c_str()), b);
}

TEST(user_agent, names_the_engine_and_platform) {
  const std::string ua = html::user_agent().c_str();
  EXPECT_EQ(ua.rfind("Vorlix.JS/", 0), 0u) << ua;
  EXPECT_NE(ua.find(" (Windows;"), std::string::npos) << ua;
  EXPECT_EQ(ua.back(), ')');
  // A second call must give the same text, so the string holds nothing that changes between calls.
  EXPECT_EQ(std::string(html::user_agent().c_str()), ua);
}

// A client that keeps what it was sent.
class fake_client final : public html::inet_client {
 public:
  // Plain pointers that keep nothing alive; the test's own handles must outlive the comparison.
  // The requests are never completed.
  std::vector<html::request*> sent;
  void send(html::view*, html::request* rq) override { sent.push_back(rq); }
};
// fake_maker is a free function and cannot reach the fixture, so it reports through these two
// variables.
int32_t makes = 0;
bool made_own = false;
tool::handle<html::inet_client> fake_maker(bool own) {
  ++makes;
  made_own = own;
  return tool::handle<html::inet_client>(new fake_client());
}

TEST_F(request_network, routing_keeps_the_first_client_and_fails_without_one) {
  tool::handle<html::request> none = owned(u"http://127.0.0.1:1/x");
  // No maker is installed at this point, so the view cannot get a client and the request ends with
  // status -1 instead of waiting forever.
  html::send_http_request(v.ptr(), none.ptr());
  v->pump();
  EXPECT_EQ(none->status, -1);

  html::set_http_client_maker(fake_maker);
  makes = 0;
  (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, 1);
  tool::handle<html::request> a = make(u"http://127.0.0.1:1/a");
  html::send_http_request(v.ptr(), a.ptr());
  (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, 0);
  tool::handle<html::request> b = make(u"http://127.0.0.1:1/b");
  // The option has changed to 0, but the view already has a client and reuses it. So makes stays
  // 1, made_own keeps the true from the first call, and both requests arrive at the same client in
  // order.
  html::send_http_request(v.ptr(), b.ptr());
  EXPECT_EQ(makes, 1);
  EXPECT_TRUE(made_own);
  // The cast holds because fake_maker, the maker installed above, creates nothing but fake_client
  // objects.
  auto* client = static_cast<fake_client*>(v->http_client.ptr());
  EXPECT_EQ(client->sent, (std::vector<html::request*>{a.ptr(), b.ptr()}));
  EXPECT_EQ(a->owner_view.ptr(), v.ptr());
  bool listed = false;
  for (auto& slot : v->in_flight) listed |= slot.ptr() == b.ptr();
  EXPECT_TRUE(listed);
  // Sending put the request in the view's in_flight list; untrack takes it out again without
  // completing it.
  b->untrack();
  listed = false;
  for (auto& slot : v->in_flight) listed |= slot.ptr() == b.ptr();
  EXPECT_FALSE(listed);
}

}  // namespace
