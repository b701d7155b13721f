/*
 * Runs the engine's own HTTP client against local server processes and checks what a finished
 * request reports: status, success flag, data, headers and final URL. The fixture switches the
 * client on, and a test then calls load with a URL and, where needed, a function that fills in the
 * request. Connection reuse is observed through the /conn path, whose answer is the same for
 * requests that share a connection. Tests that use https also change the list of trusted
 * authorities, which is global, and reset it when they finish.
 */
#include "http/http_connection.h"
#include "http/tls_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/http/network_view.h"
#include "tests/http/server_process.h"
#include "tool/engine_options.h"

namespace {

using http_test::header;
using http_test::server_process;
using http_test::text_of;

// The engine's own client against an HTTP/1.1 server that keeps
// connections alive.
class own_client : public http_test::served_view<true, http_test::http_server> {
 protected:
  // The option is set for each test, after the base fixture is ready, so the requests a test loads
  // go through the own client.
  void SetUp() override {
    served_view::SetUp();
    (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, 1);
  }
};

TEST_F(own_client, statuses_redirects_and_bodies) {
  struct answer_case {
    const char* name;
    std::string path;
    int32_t status;
    bool ok;
    std::string data;
    std::string effective_tail;
  };
  // Status 520 stands for answers that arrived but could not be used, and 0 for no answer at all.
  // A failed request can still hold data: the 404 keeps its text, and the cut answer keeps the ten
  // bytes that came through. The number in a /redirect path counts down with each hop, so
  // /redirect/3/302 ends at /redirect/0/302.
  const answer_case cases[] = {
      {"404 is an answer", "/status/404", 404, false, "status 404", "/status/404"},
      {"three relative 302s", "/redirect/3/302", 200, true, "arrived", "/redirect/0/302"},
      {"307 is followed", "/redirect/2/307", 200, true, "arrived", "/redirect/0/307"},
      {"five 308s are followed", "/redirect/5/308", 200, true, "arrived", "/redirect/0/308"},
      {"the sixth ends with its status", "/loop/301", 301, false, "", "/loop/301"},
      {"chunked is de-chunked", "/chunked", 200, true, "hello chunked", "/chunked"},
      {"gzip is decoded", "/gzip", 200, true, "hello gzip", "/gzip"},
      {"garbage", "/garbage", 520, false, "", "/garbage"},
      {"an upgrade", "/upgrade", 520, false, "", "/upgrade"},
      {"closed without an answer", "/empty", 0, false, "", "/empty"},
      {"cut in the middle", "/truncated", 520, false, "0123456789", "/truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::request> rq = load(server->url(c.path));
    EXPECT_EQ(rq->status, c.status);
    EXPECT_EQ(rq->succeeded, c.ok);
    EXPECT_EQ(text_of(rq->data), c.data);
    std::string effective = tool::to_utf8(rq->effective_url().chars()).c_str();
    // The ending alone is compared, because the URL starts with the server's address and port.
    EXPECT_EQ(effective.substr(effective.size() - c.effective_tail.size()), c.effective_tail);
  }
  // The data is already unpacked, so the headers must not describe it as gzip any more.
  EXPECT_EQ(header(load(server->url("/gzip")).ptr(), "Content-Encoding"), "<none>");
}

TEST_F(own_client, requests_carry_their_headers_and_body) {
  tool::handle<html::request> rq = load(server->url("/echo?x=1"), 5, [](html::request* r) {
    r->method = "PUT";
    const std::string body = "payload";
    (void)r->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size())));
    (void)r->request_headers.set(tool::string("Content-Type"), tool::string("text/x-test"));
  });
  const std::string echo = text_of(rq->data);
  const std::string host = "\"Host\": \"127.0.0.1:" + std::to_string(server->port()) + "\"";
  // The echo is searched piece by piece, so the order in which the server lists the headers does
  // not matter.
  for (const std::string& part : {std::string("\"method\": \"PUT\""), std::string("\"body\": \"payload\""),
                                 std::string("\"Content-Length\": \"7\""), host,
                                 std::string("\"path\": \"http://127.0.0.1:") + std::to_string(server->port()) +
                                     "/echo?x=1\""})
    EXPECT_NE(echo.find(part), std::string::npos) << part << " in " << echo;

  // Form fields: a POST body with its length, a GET query.
  tool::handle<html::request> form = load(server->url("/echo"), 5, [](html::request* r) {
    r->method = "POST";
    r->form_fields.push({tool::ustring(u"n"), tool::ustring(u"1&2")});
  });
  // The & inside the value has to be escaped, or it would start a new field. The encoded body
  // n=1%262 has 7 characters, which gives the Content-Length checked next.
  EXPECT_NE(text_of(form->data).find("\"body\": \"n=1%262\""), std::string::npos) << text_of(form->data);
  EXPECT_NE(text_of(form->data).find("\"Content-Length\": \"7\""), std::string::npos) << text_of(form->data);
  tool::handle<html::request> get = load(server->url("/echo"), 5, [](html::request* r) {
    r->form_fields.push({tool::ustring(u"q"), tool::ustring(u"a b")});
  });
  // A space in the query becomes %20, not a plus sign.
  EXPECT_NE(text_of(get->data).find("/echo?q=a%20b\""), std::string::npos) << text_of(get->data);

  // A 307 keeps the method and the body.
  tool::handle<html::request> moved = load(server->url("/echo-redirect/307"), 5, [](html::request* r) {
    r->method = "POST";
    const std::string body = "again";
    (void)r->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size())));
  });
  EXPECT_NE(text_of(moved->data).find("\"body\": \"again\""), std::string::npos) << text_of(moved->data);
  EXPECT_NE(text_of(moved->data).find("\"method\": \"POST\""), std::string::npos) << text_of(moved->data);
}

TEST_F(own_client, kept_alive_connections_are_reused_per_scheme_host_and_port) {
  const std::string first = text_of(load(server->url("/conn"))->data);
  const std::string second = text_of(load(server->url("/conn"))->data);
  EXPECT_EQ(first, second);  // one connection, one client port
  // The second server has the same host but another port, so the kept connection must not serve
  // it.
  server_process other("", "", true);
  const std::string elsewhere = text_of(load(other.url("/conn"))->data);
  EXPECT_NE(elsewhere, first);
  // After the idle time the connection is gone.
  run_for(std::chrono::milliseconds(5200));
  EXPECT_NE(text_of(load(server->url("/conn"))->data), first);
}

TEST_F(own_client, progress_and_the_body_limit) {
  // The callback writes to this list by reference, so it is declared before the request and
  // outlives it.
  std::vector<std::pair<int32_t, int32_t>> seen;
  tool::handle<html::request> rq = load(server->url("/bytes/300000"), 5, [&](html::request* r) {
    r->add_progress_callback([&](html::request*, int32_t got, int32_t expected) { seen.push_back({got, expected}); },
                             false);
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, 300000);
  EXPECT_EQ(rq->data.length(), 300000);

  // The size in the path has to be above the body limit, otherwise there is nothing to cut.
  expect_cut_at_the_limit(server->url("/bytes/1500000"));
}

TEST_F(own_client, a_lying_length_reserves_nothing_ahead) {
  expect_room_to_follow_the_bytes(server->url("/lying-length/100000000"));
}

TEST_F(own_client, a_redirect_out_of_https_is_refused) {
  const std::string& dir = http_test::certificate_dir();
  ASSERT_FALSE(dir.empty());
  server_process tls(dir + "/right.pem", dir + "/server.key", true);
  ASSERT_GT(tls.port(), 0);
  // The test authority must be trusted here. Without it the handshake would already fail, and the
  // redirect would never be reached.
  http::set_extra_authorities((dir + "/ca.pem").c_str());
  expect_no_redirect_out_of_https(tls);
  http::set_extra_authorities(nullptr);
}

// No server listens on the chosen port, and the result is the same 0 as for a connection closed
// without an answer.
TEST_F(own_client, refused_connections_fail_with_zero) {
  tool::handle<html::request> rq = load("http://127.0.0.1:" + std::to_string(http_test::unused_port()) + "/x");
  EXPECT_EQ(rq->status, 0);
  EXPECT_FALSE(rq->succeeded);
}

// https through the TLS streams: only a certificate that chains to a
// trusted authority and names the host lets the request through.
TEST_F(own_client, tls_requires_a_valid_certificate) {
  const std::string& dir = http_test::certificate_dir();
  ASSERT_FALSE(dir.empty());
  // This setting alone does not make the test authority trusted for these requests: it stays in
  // place through all the cases, yet the "right" certificate still fails when
  // set_extra_authorities gets null.
  html::set_extra_ca_file(tool::chars::from_cstr((dir + "/ca.pem").c_str()));
  struct tls_case {
    const char* certificate;
    bool trust_test_ca;
    int32_t status;
  };
  // The first case is the one that passes, and each of the others departs from it in one respect,
  // either the certificate or the trust. A refused certificate shows up as status 0, since no HTTP
  // answer is read.
  const tls_case cases[] = {
      {"right", true, 200},  {"right", false, 0}, {"stranger", true, 0},
      {"wrong", true, 0},    {"expired", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + (c.trust_test_ca ? " trusted CA" : " unknown CA"));
    // Each case starts its own server, so its certificate is checked in a new handshake and not
    // skipped by way of a kept connection.
    server_process tls(dir + "/" + c.certificate + ".pem", dir + "/server.key", true);
    ASSERT_GT(tls.port(), 0);
    http::set_extra_authorities(c.trust_test_ca ? (dir + "/ca.pem").c_str() : nullptr);
    tool::handle<html::request> rq = load(tls.url("/status/200", "https"));
    EXPECT_EQ(rq->status, c.status);
    EXPECT_EQ(rq->succeeded, c.status == 200);
  }
  // A large answer arrives whole and in order; the connection is kept.
  server_process tls(dir + "/right.pem", dir + "/server.key", true);
  // Trust is set again here so that this part does not depend on which case came last in the
  // table.
  http::set_extra_authorities((dir + "/ca.pem").c_str());
  tool::handle<html::request> big = load(tls.url("/bytes/3000000", "https"));
  ASSERT_EQ(big->data.length(), 3000000);
  bool in_order = true;
  // The expected bytes follow from their position: byte 0 is 3, byte 1 is 10, and byte 37 is 262 &
  // 0xFF = 6. The loop stops at the first mismatch, so a damaged answer gives one failure instead
  // of millions.
  for (int32_t i = 0; i < big->data.length() && in_order; ++i)
    in_order = big->data[i] == uint8_t((((i % 65536) * 7) + 3) & 0xFF);
  EXPECT_TRUE(in_order);
  const std::string first = text_of(load(tls.url("/conn", "https"))->data);
  EXPECT_EQ(text_of(load(tls.url("/conn", "https"))->data), first);
  // The list is global, so it is cleared for later tests.
  http::set_extra_authorities(nullptr);
}

}  // namespace
