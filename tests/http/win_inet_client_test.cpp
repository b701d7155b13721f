#include "http/win_inet_client.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/http/network_view.h"
#include "tests/http/server_process.h"
#include "tool/engine_options.h"

namespace {

using http_test::header;
using http_test::server_process;
using http_test::text_of;

using win_inet = http_test::served_view<false, http_test::http_server>;

TEST_F(win_inet, statuses_redirects_and_bodies) {
  struct answer_case {
    const char* name;
    std::string path;
    int32_t status;
    bool ok;
    std::string data;
    std::string effective_tail;  // the end of the effective URL
  };
  const answer_case cases[] = {
      {"404 is an answer", "/status/404", 404, false, "status 404", "/status/404"},
      {"299 is ok", "/status/299", 299, true, "status 299", "/status/299"},
      {"three relative 302s", "/redirect/3/302", 200, true, "arrived", "/redirect/0/302"},
      {"five 301s are followed", "/redirect/5/301", 200, true, "arrived", "/redirect/0/301"},
      {"the sixth ends with its status", "/loop/301", 301, false, "", "/loop/301"},
      {"303 loop too", "/loop/303", 303, false, "", "/loop/303"},
      {"307 is final", "/redirect/1/307", 307, false, "", "/redirect/1/307"},
      {"308 is final", "/redirect/1/308", 308, false, "", "/redirect/1/308"},
      {"gzip is decoded", "/gzip", 200, true, "hello gzip", "/gzip"},
      {"a .gz file loses one layer", "/double-gzip", 200, true, "", "/double-gzip"},
      {"bad gzip stays", "/gzip-bad", 200, true, "not gzip at all", "/gzip-bad"},
      // Fewer bytes than Content-Length: a read error ends the body.
      {"truncated body", "/truncated", int32_t(ERROR_INTERNET_CONNECTION_RESET), false, "0123456789", "/truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::request> rq = load(server->url(c.path));
    EXPECT_EQ(rq->status, c.status);
    EXPECT_EQ(rq->succeeded, c.ok);
    if (c.path != "/double-gzip") {
      EXPECT_EQ(text_of(rq->data), c.data);
    }
    std::string effective = tool::to_utf8(rq->effective_url().chars()).c_str();
    EXPECT_EQ(effective.substr(effective.size() - c.effective_tail.size()), c.effective_tail);
  }
  // The .gz file arrives as a .gz file, without the header that would
  // inflate it a second time.
  tool::handle<html::request> gz = load(server->url("/double-gzip"));
  EXPECT_EQ(gz->data.length() > 2 ? int(gz->data[0]) : 0, 0x1F);
  EXPECT_EQ(header(gz.ptr(), "Content-Encoding"), "<none>");
}

TEST_F(win_inet, headers_methods_and_bodies_go_out) {
  tool::handle<html::request> rq = load(server->url("/echo?x=1"), 5, [](html::request* r) {
    r->method = "POST";
    const std::string body = "payload";
    (void)r->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size())));
    (void)r->request_headers.set(tool::string("Content-Type"), tool::string("text/x-test"));
    r->no_cache = 1;
  });
  const std::string echo = text_of(rq->data);
  for (const char* part : {"\"method\": \"POST\"", "\"body\": \"payload\"", "\"Content-Type\": \"text/x-test\"",
                           "\"Content-Length\": \"7\"", "\"Accept-Encoding\": \"gzip, deflate\"",
                           "\"Pragma\": \"no-cache\"", "\"User-Agent\": \"Vorlix.JS/", "\"path\": \"/echo?x=1\""})
    EXPECT_NE(echo.find(part), std::string::npos) << part << " in " << echo;

  tool::handle<html::request> get = load(server->url("/echo?x=1"), 5, [](html::request* r) {
    r->form_fields.push({tool::ustring(u"q"), tool::ustring(u"a b")});
  });
  EXPECT_NE(text_of(get->data).find("\"path\": \"/echo?x=1&q=a%20b\""), std::string::npos) << text_of(get->data);

  tool::handle<html::request> form = load(server->url("/echo"), 5, [](html::request* r) {
    r->method = "POST";
    r->form_fields.push({tool::ustring(u"n"), tool::ustring(u"1&2")});
  });
  const std::string form_echo = text_of(form->data);
  EXPECT_NE(form_echo.find("\"body\": \"n=1%262\""), std::string::npos) << form_echo;
  EXPECT_NE(form_echo.find("application/x-www-form-urlencoded;charset=utf-8"), std::string::npos) << form_echo;
}

TEST_F(win_inet, response_headers_keep_the_last_value) {
  tool::handle<html::request> rq = load(server->url("/headers"));
  EXPECT_EQ(header(rq.ptr(), "X-Twice"), "second");
  EXPECT_EQ(header(rq.ptr(), "X-Spaced"), "padded");
  EXPECT_EQ(text_of(rq->data), "ok");
}

TEST_F(win_inet, refused_content_types_leave_the_body_unread) {
  tool::handle<html::request> image = load(server->url("/type/text%2Fplain"), 1);
  EXPECT_EQ(image->status, 200);
  EXPECT_TRUE(image->data.is_empty());
  tool::handle<html::request> data = load(server->url("/type/text%2Fplain%3B%20charset%3Dkoi8-r"), 5);
  EXPECT_EQ(text_of(data->data), "typed");
  EXPECT_EQ(std::string(data->charset.c_str()), "koi8-r");
  // A document posted to, answered with a refused type: what was sent does
  // not come back as the answer.
  tool::handle<html::request> posted = load(server->url("/echo"), 0, [](html::request* r) {
    r->method = "POST";
    const std::string body = "<p>sent</p>";
    (void)r->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size())));
  });
  EXPECT_EQ(posted->status, 200);
  EXPECT_TRUE(posted->data.is_empty());
}

TEST_F(win_inet, progress_reports_the_expected_length_and_ends_with_the_total) {
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "Content-Length" : "no length");
    std::vector<std::pair<int32_t, int32_t>> seen;
    tool::handle<html::request> rq =
        load(server->url(with_length ? "/bytes/300000" : "/bytes-nolen/300000"), 5, [&](html::request* r) {
          r->add_progress_callback([&](html::request*, int32_t got, int32_t expected) { seen.push_back({got, expected}); },
                                   false);
        });
    // The final notification runs before the completion: both were posted
    // in that order.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(300000, with_length ? 300000 : 0));
    EXPECT_LT(seen.size(), 300000u / 4096u);
    EXPECT_EQ(rq->data.length(), 300000);
  }
}

TEST_F(win_inet, a_body_over_the_limit_fails_with_the_limit_read) {
  expect_cut_at_the_limit(server->url("/bytes/1500000"));
}

TEST_F(win_inet, a_lying_length_reserves_nothing_ahead) {
  expect_room_to_follow_the_bytes(server->url("/lying-length/100000000"));
}

TEST_F(win_inet, network_failures_become_statuses) {
  const int closed_port = http_test::unused_port();
  tool::handle<html::request> refused = load("http://127.0.0.1:" + std::to_string(closed_port) + "/x");
  EXPECT_EQ(refused->status, int32_t(ERROR_INTERNET_CANNOT_CONNECT));
  EXPECT_FALSE(refused->succeeded);

  wininet_set_silence_limit(1);
  tool::handle<html::request> silent = load(server->url("/silent"));
  EXPECT_EQ(silent->status, int32_t(ERROR_INTERNET_TIMEOUT));
}

TEST_F(win_inet, a_synchronous_request_ends_when_the_transport_does) {
  const int closed_port = http_test::unused_port();
  tool::handle<html::request> rq =
      html::request::create(tool::from_utf8(tool::chars::from_cstr(
                                                ("http://127.0.0.1:" + std::to_string(closed_port) + "/a.png").c_str()))
                                .chars(),
                            1);
  // The wait ends with the transport's own answer (true), not the view's
  // give-up after a minute (false).
  EXPECT_TRUE(v->request_data(rq.ptr(), true));
  EXPECT_EQ(rq->status, int32_t(ERROR_INTERNET_CANNOT_CONNECT));
  v->pump();
}

// Closing a view ends what it still waits for: the requester hears of a
// failure (status 0) at once, and the request, which the transport holds
// until the server gives up, keeps none of the requester's callbacks.
// Progress functions go with every completion.
TEST_F(win_inet, closing_the_view_ends_its_requests_and_drops_their_callbacks) {
  wininet_set_silence_limit(1);
  auto held = std::make_shared<int>(0);  // what a script's callback would keep alive
  const auto watch = [&held](html::request* r, int* heard) {
    html::add_request_callback(r, [held, heard](html::request*) {
      ++*heard;
      return true;
    });
    r->add_progress_callback([held](html::request*, int32_t, int32_t) {}, false);
  };

  int finished_heard = 0;
  tool::handle<html::request> finished = load(server->url("/bytes/1000"), 5, [&](html::request* r) { watch(r, &finished_heard); });
  EXPECT_EQ(finished->status, 200);
  EXPECT_FALSE(finished->progress_callbacks);

  tool::handle<html::view> closing = html::test_view::create();
  const tool::ustring silent = tool::from_utf8(tool::chars::from_cstr(server->url("/silent").c_str()));
  tool::handle<html::request> pending = html::request::create(silent.chars(), 5);
  int pending_heard = 0;
  watch(pending.ptr(), &pending_heard);
  ASSERT_TRUE(closing->request_data(pending.ptr(), false));
  EXPECT_EQ(held.use_count(), 3);  // this test, the callback and the progress function
  closing->shutdown();
  EXPECT_EQ(pending_heard, 1);
  EXPECT_EQ(pending->status, 0);
  EXPECT_FALSE(pending->succeeded);
  EXPECT_EQ(held.use_count(), 1);
}

// The TLS cases: which certificate the server shows, which trust setting and
// option 3 the client has, and what the request ends with.
DWORD accept_dialog(DWORD) { return 0; }

// A body of many TLS records arrives whole and in order: the transfer is
// stepped without waiting on bytes the TLS layer already holds, and the
// bytes land in the body's free room, taken from Content-Length or grown
// piece by piece without one.
TEST_F(win_inet, a_large_body_over_tls_arrives_whole) {
  const std::string& dir = http_test::certificate_dir();
  ASSERT_FALSE(dir.empty());
  server_process tls(dir + "/right.pem", dir + "/server.key");
  ASSERT_GT(tls.port(), 0);
  wininet_set_extra_ca_file((dir + "/ca.pem").c_str());
  constexpr int32_t size = 3000000;  // not a multiple of the server's 64 KiB pattern
  for (const char* path : {"/bytes/", "/bytes-nolen/"}) {
    SCOPED_TRACE(path);
    tool::handle<html::request> rq = load(tls.url(path + std::to_string(size), "https"));
    EXPECT_EQ(rq->status, 200);
    ASSERT_EQ(rq->data.length(), size);
    int32_t wrong = 0;
    for (int32_t i = 0; i < size; ++i)
      if (rq->data[i] != uint8_t(((i % 65536) * 7 + 3) & 0xFF)) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
  wininet_set_extra_ca_file(nullptr);
}

TEST_F(win_inet, certificates_are_checked) {
  const std::string& dir = http_test::certificate_dir();
  ASSERT_FALSE(dir.empty());
  struct tls_case {
    const char* name;
    const char* certificate;
    bool trust_test_ca;
    int32_t untrusted_authority;
    bool dialog_accepts;
    int32_t status;
  };
  const tls_case cases[] = {
      {"trusted", "right", true, 1, false, 200},
      {"unknown authority, ask, refused", "right", false, 1, false, int32_t(ERROR_CANCELLED_CODE)},
      {"unknown authority, ask, accepted", "right", false, 1, true, 200},
      {"unknown authority, ignore", "right", false, 2, false, 200},
      {"unknown authority, fail", "right", false, 0, false, int32_t(ERROR_INTERNET_INVALID_CA)},
      {"self-signed, ignore", "stranger", false, 2, false, 200},
      // Ignoring the authority keeps the name and date checks.
      {"wrong name", "wrong", true, 2, false, int32_t(ERROR_INTERNET_SEC_CERT_CN_INVALID)},
      {"wrong name, unknown authority, ignore", "wrong", false, 2, false,
       int32_t(ERROR_INTERNET_SEC_CERT_CN_INVALID)},
      {"expired", "expired", true, 2, false, int32_t(ERROR_INTERNET_SEC_CERT_DATE_INVALID)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cert = dir + "/" + c.certificate + ".pem";
    server_process tls(cert, dir + "/server.key");
    ASSERT_GT(tls.port(), 0);
    (void)vorlix::set_engine_option_value(vorlix::OPTION_CERTIFICATE_ERRORS, c.untrusted_authority);
    wininet_set_extra_ca_file(c.trust_test_ca ? (dir + "/ca.pem").c_str() : nullptr);
    wininet_set_error_dialog_hook(c.dialog_accepts ? accept_dialog : nullptr);
    tool::handle<html::request> rq = load(tls.url("/status/200", "https"));
    EXPECT_EQ(rq->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(text_of(rq->data), "status 200");
    }
  }
}

TEST_F(win_inet, a_redirect_out_of_https_is_refused) {
  const std::string& dir = http_test::certificate_dir();
  ASSERT_FALSE(dir.empty());
  server_process tls(dir + "/right.pem", dir + "/server.key");
  ASSERT_GT(tls.port(), 0);
  wininet_set_extra_ca_file((dir + "/ca.pem").c_str());
  expect_no_redirect_out_of_https(tls);
}

// Requests to one origin go over one kept connection (the server's /conn
// answers the client's port), also with another origin visited between
// them; a server that closes after each answer gets a new one each time.
// A connection made without checking the authority is not reused by a
// request that checks it.
TEST_F(win_inet, connections_are_kept_per_origin) {
  const std::string& dir = http_test::certificate_dir();
  ASSERT_FALSE(dir.empty());
  server_process tls(dir + "/right.pem", dir + "/server.key", true);
  server_process other(dir + "/right.pem", dir + "/server.key", true);
  ASSERT_GT(tls.port(), 0);
  ASSERT_GT(other.port(), 0);
  wininet_set_extra_ca_file((dir + "/ca.pem").c_str());
  std::set<std::string> ports;
  for (int i = 0; i < 6; ++i) {
    ports.insert(text_of(load(tls.url("/conn", "https"))->data));
    if (i == 2) {
      EXPECT_EQ(load(other.url("/status/200", "https"))->status, 200);
    }
  }
  EXPECT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports.count(""), 0u);

  std::set<std::string> closing;
  for (int i = 0; i < 3; ++i) closing.insert(text_of(load(server->url("/conn"))->data));
  EXPECT_EQ(closing.size(), 3u);

  wininet_set_extra_ca_file(nullptr);
  (void)vorlix::set_engine_option_value(vorlix::OPTION_CERTIFICATE_ERRORS, 2);
  EXPECT_EQ(load(other.url("/status/200", "https"))->status, 200);
  (void)vorlix::set_engine_option_value(vorlix::OPTION_CERTIFICATE_ERRORS, 0);
  EXPECT_EQ(load(other.url("/status/200", "https"))->status, int32_t(ERROR_INTERNET_INVALID_CA));
}

}  // namespace
