// The network clients against their peers, all against the same local
// servers (tests/http): 200 MB over HTTP through the WinINet client and the
// engine's own client against the curl program and libcurl's easy API; TLS
// handshakes a second through the engine's TLS streams against bare mbedtls
// and `openssl s_time`; WebSocket round trips of a 16-byte message through
// the WebSocket connection against bare libuv writing and reading the same
// frames; ten small HTTPS requests to one keep-alive origin through both
// clients against the curl program fetching the ten in one command. Read
// the figures as ratios of one run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <unistd.h>
#include <uv.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "html/css/master_style.h"
#include "html/dom/request.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "http/install.h"
#include "http/tls_stream.h"
#include "http/websocket_connection.h"
#include "platform/wininet/wininet.h"
#include "tests/http/server_process.h"
#include "tool/async_dispatch.h"
#include "tool/engine_options.h"
#include "tool/pipe_connection.h"
#include "tool/utf8.h"

namespace {

using bench_process::child;
using bench_process::environment_without;
using bench_process::scratch_folder;

constexpr size_t body_size = 200u * 1000 * 1000;

http_test::server_process& plain_server() {
  static http_test::server_process s;
  return s;
}

struct tls_server {
  std::unique_ptr<http_test::server_process> process;
  std::string ca;
};

tls_server& secure_server() {
  static tls_server s = [] {
    tls_server made;
    const std::string& dir = http_test::certificate_dir();
    if (dir.empty()) return made;
    made.process = std::make_unique<http_test::server_process>(dir + "/right.pem", dir + "/server.key");
    made.ca = dir + "/ca.pem";
    return made;
  }();
  return s;
}

http_test::server_process& ws_server() {
  static http_test::server_process s("", "", false, "ws_server.py");
  return s;
}

void start_engine() {
  static const bool started = (html::init_engine(), http::install_http(), true);
  (void)started;
  // The clients' body limit (128 MiB by default) above the body.
  (void)vorlix::set_engine_option_value(vorlix::OPTION_MAX_RESPONSE_MIB, 512);
}

// ---- 200 MB over HTTP ----

// One client (chosen by the option, read when a view makes its client);
// the body collected in the request, as a fetch has it.
void download_through_view(benchmark::State& state, bool own_client) {
  if (plain_server().port() <= 0) {
    state.SkipWithError("no server");
    return;
  }
  start_engine();
  (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, own_client ? 1 : 0);
  tool::handle<html::test_view> v = html::test_view::create();
  const std::string url = plain_server().url("/bytes/" + std::to_string(body_size));
  const tool::ustring wide = tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size())));
  for (auto _ : state) {
    tool::handle<html::request> rq = html::request::create(wide.chars(), 5);
    auto completed = std::make_shared<bool>(false);
    html::add_request_callback(rq.ptr(), [completed](html::request*) {
      *completed = true;
      return true;
    });
    if (!v->request_data(rq.ptr(), false)) {
      state.SkipWithError("not started");
      break;
    }
    // The client's time ends when the body is complete: the own client
    // runs on this thread's loop (waited on, not polled), the WinINet one on
    // the pool while this thread only watches the flag. Handing the request
    // over to its callbacks comes after.
    const auto start = std::chrono::steady_clock::now();
    while (!rq->done.load()) {
      if (own_client) (void)uv_run(v->dispatcher->loop(), UV_RUN_ONCE);
      else std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    while (!*completed) {
      (void)v->dispatcher->process();
      (void)v->pump();
    }
    if (rq->status != 200 || size_t(rq->data.length()) != body_size) {
      state.SkipWithError("download failed");
      break;
    }
  }
  v->shutdown();
  (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, 0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body_size));
}

void BM_download_win_inet_client(benchmark::State& state) { download_through_view(state, false); }
BENCHMARK(BM_download_win_inet_client)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_download_own_client(benchmark::State& state) { download_through_view(state, true); }
BENCHMARK(BM_download_own_client)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

size_t collect_body(char* data, size_t size, size_t count, void* into) {
  auto* body = static_cast<std::vector<char>*>(into);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// libcurl's easy API collecting the body in memory, as the clients do.
void BM_download_libcurl_easy(benchmark::State& state) {
  if (plain_server().port() <= 0) {
    state.SkipWithError("no server");
    return;
  }
  const std::string url = plain_server().url("/bytes/" + std::to_string(body_size));
  CURL* easy = curl_easy_init();
  for (auto _ : state) {
    // A buffer of its own per download, with room for the whole body, as
    // the clients make from Content-Length.
    std::vector<char> body;
    body.reserve(body_size);
    (void)curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    (void)curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
    (void)curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 ||
        body.size() != body_size) {
      state.SkipWithError("download failed");
      break;
    }
  }
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body_size));
}
BENCHMARK(BM_download_libcurl_easy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The curl program writing to /dev/null (process start included).
void BM_download_curl(benchmark::State& state) {
  if (plain_server().port() <= 0) {
    state.SkipWithError("no server");
    return;
  }
  const std::string url = plain_server().url("/bytes/" + std::to_string(body_size));
  for (auto _ : state) {
    child c;
    if (!c.start({"curl", "-s", "-f", "-o", "/dev/null", url}, environment_without("LD_PRELOAD")) || !c.wait()) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body_size));
}
BENCHMARK(BM_download_curl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- Ten small requests over HTTPS ----

// A fresh server for each round, so each round starts without a connection
// and pays one TLS handshake; only the ten requests are timed (curl's
// process start included in its rows). A server that keeps connections
// serves the ten over one; the other closes each after its response, so
// every request pays a connection and a handshake of its own.
enum class connections { kept, one_per_request };
struct keep_alive_round {
  std::unique_ptr<http_test::server_process> server;
  std::string ca;
  explicit keep_alive_round(connections mode = connections::kept) {
    const std::string& dir = http_test::certificate_dir();
    if (dir.empty()) return;
    server = std::make_unique<http_test::server_process>(dir + "/right.pem", dir + "/server.key",
                                                         mode == connections::kept);
    ca = dir + "/ca.pem";
  }
  bool ok() const { return server && server->port() > 0; }
  std::string url() const { return server->url("/status/200", "https"); }
};

constexpr int small_requests = 10;

// One client, the requests one after another as an installer makes them.
void ten_https_requests_through_view(benchmark::State& state, bool own_client,
                                     connections mode = connections::kept) {
  start_engine();
  (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, own_client ? 1 : 0);
  tool::handle<html::test_view> v = html::test_view::create();
  for (auto _ : state) {
    keep_alive_round round(mode);
    if (!round.ok()) {
      state.SkipWithError("no server");
      break;
    }
    wininet_set_extra_ca_file(round.ca.c_str());
    http::set_extra_authorities(round.ca.c_str());
    const std::string url = round.url();
    const tool::ustring wide = tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size())));
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    for (int i = 0; i < small_requests && !failed; ++i) {
      tool::handle<html::request> rq = html::request::create(wide.chars(), 5);
      auto completed = std::make_shared<bool>(false);
      html::add_request_callback(rq.ptr(), [completed](html::request*) {
        *completed = true;
        return true;
      });
      if (!v->request_data(rq.ptr(), false)) {
        failed = true;
        break;
      }
      while (!*completed) {
        if (own_client) (void)uv_run(v->dispatcher->loop(), UV_RUN_NOWAIT);
        (void)v->dispatcher->process();
        (void)v->pump();
        if (!own_client && !rq->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      failed = rq->status != 200;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (failed) {
      state.SkipWithError("request failed");
      break;
    }
  }
  v->shutdown();
  wininet_set_extra_ca_file(nullptr);
  http::set_extra_authorities(nullptr);
  (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, 0);
  state.SetItemsProcessed(int64_t(state.iterations()) * small_requests);
}

void BM_ten_https_win_inet_client(benchmark::State& state) { ten_https_requests_through_view(state, false); }
BENCHMARK(BM_ten_https_win_inet_client)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ten_https_own_client(benchmark::State& state) { ten_https_requests_through_view(state, true); }
BENCHMARK(BM_ten_https_own_client)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The same ten requests, each on a connection of its own: what keeping the
// connection saves.
void BM_ten_https_win_inet_client_ten_connections(benchmark::State& state) {
  ten_https_requests_through_view(state, false, connections::one_per_request);
}
BENCHMARK(BM_ten_https_win_inet_client_ten_connections)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ten_https_own_client_ten_connections(benchmark::State& state) {
  ten_https_requests_through_view(state, true, connections::one_per_request);
}
BENCHMARK(BM_ten_https_own_client_ten_connections)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The curl program fetching the ten URLs in one command, over one kept
// connection (process start included).
void BM_ten_https_curl(benchmark::State& state) {
  for (auto _ : state) {
    keep_alive_round round;
    if (!round.ok()) {
      state.SkipWithError("no server");
      break;
    }
    std::vector<std::string> args = {"curl", "-s", "-f", "--cacert", round.ca};
    for (int i = 0; i < small_requests; ++i) args.insert(args.end(), {"-o", "/dev/null", round.url()});
    const auto start = std::chrono::steady_clock::now();
    child c;
    if (!c.start(args, environment_without("LD_PRELOAD")) || !c.wait()) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * small_requests);
}
BENCHMARK(BM_ten_https_curl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// ---- TLS handshakes ----

// The TLS stream writes its progress lines to standard output: kept out of
// the benchmark's table while a benchmark runs.
class quiet_stdout {
 public:
  quiet_stdout() {
    (void)std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    (void)dup2(null, 1);
    (void)close(null);
  }
  ~quiet_stdout() {
    (void)std::fflush(stdout);
    (void)dup2(saved_, 1);
    (void)close(saved_);
  }

 private:
  int saved_ = -1;
};

// Connects in TLS mode and closes once the handshake is through.
class handshake_connection final : public tool::async::pipe_connection {
 public:
  explicit handshake_connection(tool::async::dispatch* d) : pipe_connection(d) {}
  bool connected = false;
  bool failed = false;

 protected:
  void on_connected() override {
    connected = true;
    close();
  }
  void on_error(int) override { failed = true; }
};

void BM_tls_handshake_stream(benchmark::State& state) {
  tls_server& s = secure_server();
  if (!s.process || s.process->port() <= 0) {
    state.SkipWithError("no TLS server");
    return;
  }
  start_engine();
  http::set_extra_authorities(s.ca.c_str());
  tool::handle<tool::async::dispatch> d = tool::async::dispatch::current();
  quiet_stdout quiet;
  for (auto _ : state) {
    tool::handle<handshake_connection> c(new handshake_connection(d.ptr()));
    if (!c->connect(tool::chars::from_cstr("127.0.0.1"), s.process->port(), true)) {
      state.SkipWithError("connect refused");
      break;
    }
    while (c->state() != tool::async::pipe_connection::state_closed) (void)uv_run(d->loop(), UV_RUN_ONCE);
    if (!c->connected || c->failed) {
      state.SkipWithError("handshake failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_tls_handshake_stream)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Bare mbedtls, blocking, with the same authorities (the system's and the
// test one), loaded once.
void BM_tls_handshake_mbedtls(benchmark::State& state) {
  tls_server& s = secure_server();
  if (!s.process || s.process->port() <= 0) {
    state.SkipWithError("no TLS server");
    return;
  }
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_x509_crt authorities;
  mbedtls_ssl_config config;
  mbedtls_entropy_init(&entropy);
  mbedtls_ctr_drbg_init(&drbg);
  mbedtls_x509_crt_init(&authorities);
  mbedtls_ssl_config_init(&config);
  (void)mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
  (void)mbedtls_x509_crt_parse_file(&authorities, "/etc/ssl/certs/ca-certificates.crt");
  (void)mbedtls_x509_crt_parse_file(&authorities, s.ca.c_str());
  (void)mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT);
  mbedtls_ssl_conf_authmode(&config, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_ca_chain(&config, &authorities, nullptr);
  mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &drbg);
  const std::string port = std::to_string(s.process->port());
  for (auto _ : state) {
    mbedtls_net_context net;
    mbedtls_ssl_context ssl;
    mbedtls_net_init(&net);
    mbedtls_ssl_init(&ssl);
    int r = mbedtls_net_connect(&net, "127.0.0.1", port.c_str(), MBEDTLS_NET_PROTO_TCP);
    // Small handshake writes go out at once, as libuv's sockets send them.
    const int on = 1;
    if (r == 0) (void)setsockopt(net.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (r == 0) r = mbedtls_ssl_setup(&ssl, &config);
    if (r == 0) r = mbedtls_ssl_set_hostname(&ssl, "127.0.0.1");
    if (r == 0) {
      mbedtls_ssl_set_bio(&ssl, &net, mbedtls_net_send, mbedtls_net_recv, nullptr);
      while ((r = mbedtls_ssl_handshake(&ssl)) == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) {
      }
    }
    mbedtls_ssl_free(&ssl);
    mbedtls_net_free(&net);
    if (r != 0) {
      state.SkipWithError("handshake failed");
      break;
    }
  }
  mbedtls_ssl_config_free(&config);
  mbedtls_x509_crt_free(&authorities);
  mbedtls_ctr_drbg_free(&drbg);
  mbedtls_entropy_free(&entropy);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_tls_handshake_mbedtls)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// `openssl s_time` making new sessions for three seconds; its own count
// and wall time are the figures.
void BM_tls_handshake_openssl_s_time(benchmark::State& state) {
  tls_server& s = secure_server();
  if (!s.process || s.process->port() <= 0) {
    state.SkipWithError("no TLS server");
    return;
  }
  const std::string out = scratch_folder() + "/vorlix-bench-s_time-" + std::to_string(getpid()) + ".txt";
  double per_second = 0;
  for (auto _ : state) {
    child c;
    const std::string command = "openssl s_time -connect 127.0.0.1:" + std::to_string(s.process->port()) +
                                " -new -time 3 -CAfile " + s.ca + " > " + out + " 2>&1";
    if (!c.start({"sh", "-c", command}, environment_without("LD_PRELOAD")) || !c.wait()) {
      state.SkipWithError("openssl s_time failed");
      break;
    }
    // "N connections in T real seconds, B bytes read per connection"
    std::ifstream in(out);
    std::string line;
    double seconds = 0;
    long count = 0;
    while (std::getline(in, line))
      if (line.find(" real seconds") != std::string::npos &&
          std::sscanf(line.c_str(), "%ld connections in %lf real seconds", &count, &seconds) == 2)
        break;
    if (count <= 0 || seconds <= 0) {
      state.SkipWithError("no s_time figures");
      break;
    }
    per_second = double(count) / seconds;
    state.SetIterationTime(seconds / double(count));
  }
  std::remove(out.c_str());
  state.counters["items_per_second"] = per_second;
}
BENCHMARK(BM_tls_handshake_openssl_s_time)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// ---- WebSocket round trips ----

class echo_socket final : public http::websocket_connection {
 public:
  explicit echo_socket(tool::async::dispatch* d) : websocket_connection(d) {}
  bool open = false;
  bool failed = false;
  size_t answers = 0;

 protected:
  void on_open() override { open = true; }
  void on_text(const char16_t*, size_t) override {}
  void on_binary(const uint8_t*, size_t) override { ++answers; }
  void on_close() override { failed = failed || !open; }
  void on_error(const char*, size_t) override { failed = true; }
};

void BM_websocket_round_trip(benchmark::State& state) {
  if (ws_server().port() <= 0) {
    state.SkipWithError("no server");
    return;
  }
  start_engine();
  tool::handle<tool::async::dispatch> d = tool::async::dispatch::current();
  tool::handle<echo_socket> s(new echo_socket(d.ptr()));
  const std::string url = ws_server().url("/echo", "ws");
  if (!s->connect_to_url(tool::chars(url.c_str(), int32_t(url.size())))) {
    state.SkipWithError("connect refused");
    return;
  }
  while (!s->open && !s->failed) (void)uv_run(d->loop(), UV_RUN_ONCE);
  const uint8_t message[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) {
    const size_t before = s->answers;
    (void)s->send_frame(message, sizeof message, 2);
    while (s->answers == before && !s->failed) (void)uv_run(d->loop(), UV_RUN_ONCE);
    if (s->failed) {
      state.SkipWithError("connection failed");
      break;
    }
  }
  s->close();
  while (s->state() != tool::async::pipe_connection::state_closed) (void)uv_run(d->loop(), UV_RUN_ONCE);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_websocket_round_trip)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// Bare libuv: the upgrade written by hand, then one masked 16-byte frame
// out and its 18-byte echo in per round trip.
struct bare_socket {
  uv_tcp_t tcp{};
  uv_connect_t connect{};
  uv_write_t write{};
  std::string received;
  bool connected = false;
  bool written = true;
  bool failed = false;
  char read_buffer[4096];
};

void BM_websocket_round_trip_libuv(benchmark::State& state) {
  if (ws_server().port() <= 0) {
    state.SkipWithError("no server");
    return;
  }
  uv_loop_t loop;
  (void)uv_loop_init(&loop);
  bare_socket b;
  b.tcp.data = &b;
  b.connect.data = &b;
  (void)uv_tcp_init(&loop, &b.tcp);
  sockaddr_in address{};
  (void)uv_ip4_addr("127.0.0.1", ws_server().port(), &address);
  (void)uv_tcp_connect(&b.connect, &b.tcp, reinterpret_cast<const sockaddr*>(&address), [](uv_connect_t* req, int status) {
    auto* s = static_cast<bare_socket*>(req->data);
    s->connected = status == 0;
    s->failed = status != 0;
  });
  while (!b.connected && !b.failed) (void)uv_run(&loop, UV_RUN_ONCE);
  b.write.data = &b;
  // One write request, reused once its completion has come.
  auto send = [&](const std::string& bytes) {
    while (!b.written && !b.failed) (void)uv_run(&loop, UV_RUN_ONCE);
    b.written = false;
    uv_buf_t buffer = uv_buf_init(const_cast<char*>(bytes.data()), unsigned(bytes.size()));
    return uv_write(&b.write, reinterpret_cast<uv_stream_t*>(&b.tcp), &buffer, 1, [](uv_write_t* req, int status) {
             auto* s = static_cast<bare_socket*>(req->data);
             s->written = true;
             s->failed = s->failed || status != 0;
           }) == 0;
  };
  (void)uv_read_start(
      reinterpret_cast<uv_stream_t*>(&b.tcp),
      [](uv_handle_t* h, size_t, uv_buf_t* buf) {
        auto* s = static_cast<bare_socket*>(h->data);
        *buf = uv_buf_init(s->read_buffer, sizeof s->read_buffer);
      },
      [](uv_stream_t* stream, ssize_t n, const uv_buf_t* buf) {
        auto* s = static_cast<bare_socket*>(stream->data);
        if (n < 0) s->failed = true;
        else s->received.append(buf->base, size_t(n));
      });
  const std::string upgrade = "GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: q7WmTfBzR2kNpV0vYdHcEg==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (b.failed || !send(upgrade)) {
    state.SkipWithError("connect refused");
    return;
  }
  while (b.received.find("\r\n\r\n") == std::string::npos && !b.failed) (void)uv_run(&loop, UV_RUN_ONCE);
  b.received.clear();
  std::string frame = {char(0x82), char(0x80 | 16), 0x11, 0x22, 0x33, 0x44};
  for (int i = 0; i < 16; ++i) frame += char((i + 1) ^ frame[2 + i % 4]);
  for (auto _ : state) {
    if (!send(frame)) {
      state.SkipWithError("write refused");
      break;
    }
    while (b.received.size() < 18 && !b.failed) (void)uv_run(&loop, UV_RUN_ONCE);
    if (b.failed) {
      state.SkipWithError("connection failed");
      break;
    }
    b.received.erase(0, 18);
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&b.tcp), nullptr);
  (void)uv_run(&loop, UV_RUN_DEFAULT);
  (void)uv_loop_close(&loop);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_websocket_round_trip_libuv)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
