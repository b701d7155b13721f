#include "http/win_inet_client.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "html/dom/request_body.h"
#include "html/dom/user_agent.h"
#include "html/dom/view.h"
#include "platform/utf.h"
#include "platform/wininet/wininet.h"
#include "tool/async_task.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Redirects (301-303) followed before the next one is the answer.
constexpr int32_t max_redirects = 5;
// A read into a staging buffer (when the body has no free room), and the
// most one read into the body takes.
constexpr size_t small_read = size_t(16) << 10;
constexpr size_t max_read = size_t(4) << 20;
constexpr DWORD header_buffer = 1024;

std::mutex internet_lock;
HINTERNET internet = nullptr;
// 255 never set, 1 a proxy configured, 0 reset to direct.
int32_t proxy_state = 255;

int32_t last_error() { return int32_t(GetLastError()); }

// One request's job on a pool thread.
class task final : public tool::async::task {
 public:
  task(tool::async::dispatch* owner, request* rq) : tool::async::task(owner), rq_(rq) {}

  bool serves(const request* rq) const { return rq_.ptr() == rq; }
  // Ends the job from any thread, leaving the request as it is (its view
  // ended it): a network call blocked on a silent server returns within a
  // moment, and nothing more is sent or read.
  void abort_transfer();

 protected:
  ~task() override = default;
  void execute() override;

 private:
  void serve();
  void apply_proxy();
  bool send_request(HINTERNET req);
  void read_response(HINTERNET req, int32_t status);
  void replace_connection(HINTERNET c) {
    if (connection_) InternetCloseHandle(connection_);
    connection_ = c;
  }
  // The request handle being served is opened and closed through these, so
  // that abort_transfer never reaches a closed one.
  void hold_request(HINTERNET req);
  void close_request(HINTERNET req);
  bool is_cancelled() const { return cancelled_.load() || !rq_->owner_view.ptr(); }

  tool::handle<request> rq_;
  HINTERNET connection_ = nullptr;
  std::mutex request_lock_;
  HINTERNET request_ = nullptr;
  std::atomic<bool> cancelled_{false};
};

// The jobs running now: a closing view cancels its requests' jobs.
std::mutex running_lock;
std::vector<task*> running;

void task::abort_transfer() {
  cancelled_.store(true);
  std::lock_guard<std::mutex> g(request_lock_);
  if (request_) wininet_cancel(request_);
}

void task::hold_request(HINTERNET req) {
  std::lock_guard<std::mutex> g(request_lock_);
  request_ = req;
  if (cancelled_.load()) wininet_cancel(req);
}

void task::close_request(HINTERNET req) {
  {
    std::lock_guard<std::mutex> g(request_lock_);
    request_ = nullptr;
  }
  InternetCloseHandle(req);
}

void task::apply_proxy() {
  request* rq = rq_.ptr();
  std::lock_guard<std::mutex> g(internet_lock);
  INTERNET_PER_CONN_OPTIONW options[3]{};
  INTERNET_PER_CONN_OPTION_LISTW list{};
  list.dwSize = 20;
  list.pOptions = options;
  std::u16string server;
  std::u16string bypass = u"local";
  if (!rq->proxy_host.is_empty() && rq->proxy_port != request::unset) {
    char text[600];
    std::snprintf(text, sizeof text, "http=http://%s:%d;https=https://%s:%d", rq->proxy_host.c_str(), rq->proxy_port,
                  rq->proxy_host.c_str(), rq->proxy_port);
    server = platform::from_utf8(text);
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = server.data();
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = bypass.data();
    list.dwOptionCount = 3;
    proxy_state = 1;
  } else if (proxy_state == 1) {
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_AUTO_DETECT;
    list.dwOptionCount = 1;
    proxy_state = 0;
  } else {
    return;
  }
  (void)InternetSetOptionW(internet, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list);
}

bool task::send_request(HINTERNET req) {
  request* rq = rq_.ptr();
  tool::string headers = rq->header_block();
  auto send = [&] {
    return HttpSendRequestA(req, headers.c_str(), DWORD(headers.length()), rq->data.is_empty() ? nullptr : rq->data.begin(),
                            DWORD(rq->data.length())) != FALSE;
  };
  if (send()) return true;
  DWORD error = GetLastError();
  if (error != ERROR_INTERNET_INVALID_CA) return false;
  switch (network_options().untrusted_authority) {
    case 1: {
      DWORD answer = InternetErrorDlg(nullptr, req, error,
                                      FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                          FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                      nullptr);
      if (answer == ERROR_CANCELLED_CODE) {
        SetLastError(ERROR_CANCELLED_CODE);
        return false;
      }
      break;
    }
    case 2: {
      DWORD flags = 0;
      DWORD size = sizeof flags;
      if (InternetQueryOptionW(req, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size)) {
        flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        (void)InternetSetOptionW(req, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
      }
      break;
    }
    default: SetLastError(error); return false;
  }
  return send();
}

}  // namespace

void store_raw_headers(request* rq, tool::chars text) {
  while (!text.empty()) {
    int32_t end = 0;
    while (end < text.size() && !(text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')) ++end;
    tool::chars line = text.substr(0, end);
    text = end + 2 <= text.size() ? text.substr(end + 2) : tool::chars();
    int32_t colon = line.index_of(':');
    if (colon < 0) continue;
    auto trim = [](tool::chars t) {
      while (!t.empty() && (t[0] == ' ' || t[0] == '\t')) t = t.substr(1);
      while (!t.empty() && (t.last() == ' ' || t.last() == '\t')) t = t.substr(0, t.size() - 1);
      return t;
    };
    tool::chars name = trim(line.substr(0, colon));
    if (name.empty()) continue;
    (void)rq->response_headers.set(tool::string(name), tool::string(trim(line.substr(colon + 1))));
  }
}

namespace {

void task::read_response(HINTERNET req, int32_t status) {
  request* rq = rq_.ptr();
  char text[header_buffer];
  // Content type: a refused one leaves the body unread, and the data empty
  // (it still held the body sent, which must not read as the answer).
  DWORD size = sizeof text;
  if (HttpQueryInfoA(req, HTTP_QUERY_CONTENT_TYPE, text, &size, nullptr) &&
      !rq->accept_content_type(tool::chars(text, int32_t(size)))) {
    rq->data.size(0);
    rq->succeed(status);
    return;
  }
  DWORD length = 0;
  size = sizeof length;
  if (HttpQueryInfoW(req, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr))
    rq->expected_length = length > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(length);
  // Raw headers, the buffer grown once when too small.
  tool::array<char> raw;
  raw.size(int32_t(header_buffer));
  size = header_buffer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (HttpQueryInfoA(req, HTTP_QUERY_RAW_HEADERS_CRLF, raw.begin(), &size, nullptr)) {
      store_raw_headers(rq, tool::chars(raw.begin(), int32_t(size)));
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER_CODE || size > 0x1000000) break;
    raw.size(int32_t(size));
  }
  // The body, up to the limit; a body cut there is no complete answer.
  rq->data.size(0);
  const size_t limit = max_body_bytes();
  const size_t announced = rq->expected_length > 0 ? size_t(rq->expected_length) : 0;
  // Bytes arrive straight in the body's free room, which grows as they come
  // (up to the announced length: a length that lies reserves nothing). Past
  // that, a small read is appended (growing the body by half); past the
  // limit, one byte that still arrives tells a cut body.
  bool cut = false;
  uint8_t small[small_read];
  for (;;) {
    // The view that closed ended the request already.
    if (is_cancelled()) return;
    const size_t at = size_t(rq->data.length());
    size_t room = 0;
    if (at < limit) grow_body_room(rq, announced);
    uint8_t* into = at < limit ? body_spare_room(rq, room) : nullptr;
    room = std::min({room, limit - std::min(at, limit), max_read});
    const bool direct = into && room > 0;
    if (!direct) {
      into = small;
      room = at < limit ? std::min(limit - at, sizeof small) : 1;
    }
    DWORD read = 0;
    if (!InternetReadFile(req, into, DWORD(room), &read)) {
      status = last_error();
      break;
    }
    if (read == 0) break;
    if (at >= limit) {
      cut = true;
      break;
    }
    if (direct) commit_body_bytes(rq, read);
    else rq->append_data(small, read);
  }
  rq->append_data(nullptr, 0);
  if (cut)
    rq->fail(status);
  else
    rq->succeed(status);
}

void task::execute() {
  {
    std::lock_guard<std::mutex> g(running_lock);
    running.push_back(this);
  }
  serve();
  std::lock_guard<std::mutex> g(running_lock);
  running.erase(std::find(running.begin(), running.end(), this));
}

void task::serve() {
  request* rq = rq_.ptr();
  apply_proxy();
  rq->prepare_for_sending();
  const tool::string requested = rq->url_utf8();
  static const char* accept[] = {"*/*", nullptr};
  for (;;) {
    // A view that closed meanwhile ended the request and wants nothing more
    // sent.
    if (is_cancelled()) break;
    tool::url u = rq->url_for_sending();
    if (u.host.is_empty()) {
      rq->fail(0);
      break;
    }
    DWORD flags = INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (rq->method == "POST") flags |= INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_FORMS_SUBMIT;
    if (u.scheme == "https") flags |= INTERNET_FLAG_SECURE;
    if (rq->no_cache == 1) flags |= INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    HINTERNET c = InternetConnectA(internet, u.host.c_str(), INTERNET_PORT(u.port), u.user.c_str(), u.password.c_str(),
                                   INTERNET_SERVICE_HTTP, flags, 0);
    if (!c) {
      rq->fail(last_error());
      break;
    }
    replace_connection(c);
    tool::string object = u.path.is_empty() ? tool::string("/") : u.path;
    if (!u.query.is_empty()) {
      object += '?';
      object += u.query;
    }
    HINTERNET req = HttpOpenRequestA(connection_, rq->method.c_str(), object.c_str(), "HTTP/1.0", "", accept, flags, 0);
    if (!req) {
      rq->fail(last_error());
      break;
    }
    hold_request(req);
    if (!send_request(req)) {
      if (!is_cancelled()) rq->fail(last_error());
      close_request(req);
      break;
    }
    char text[header_buffer];
    DWORD size = sizeof text;
    int32_t status = 404;
    if (HttpQueryInfoA(req, HTTP_QUERY_STATUS_CODE, text, &size, nullptr)) status = std::atoi(text);
    if (status >= 301 && status <= 303) {
      if (++rq->redirect_count > max_redirects) {
        rq->succeed(status);
        close_request(req);
        break;
      }
      size = sizeof text;
      if (HttpQueryInfoA(req, HTTP_QUERY_LOCATION, text, &size, nullptr) && size > 0) {
        tool::string next = tool::url::resolve(requested.chars(), tool::chars(text, int32_t(size)));
        close_request(req);
        if (leaves_https(u, tool::url(next.chars()))) {
          rq->fail(insecure_redirect_status);
          break;
        }
        rq->loaded_url = std::move(next);
        continue;
      }
    }
    read_response(req, status);
    close_request(req);
    break;
  }
  replace_connection(nullptr);
}

}  // namespace

tool::handle<win_inet_client> win_inet_client::make() {
  {
    std::lock_guard<std::mutex> g(internet_lock);
    if (!internet) {
      internet = InternetOpenA(user_agent().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
      if (!internet) return nullptr;
      DWORD timeout = DWORD(network_options().connect_timeout_ms);
      (void)InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
      BOOL decode = TRUE;
      (void)InternetSetOptionW(internet, INTERNET_OPTION_HTTP_DECODING, &decode, sizeof decode);
    }
  }
  if (!network_options().extra_ca_file.is_empty()) wininet_set_extra_ca_file(network_options().extra_ca_file.c_str());
  return tool::handle<win_inet_client>(new win_inet_client());
}

void win_inet_client::cancel(request* rq) {
  std::lock_guard<std::mutex> g(running_lock);
  for (task* t : running)
    if (t->serves(rq)) t->abort_transfer();
}

void win_inet_client::send(view* v, request* rq) {
  tool::handle<tool::async::dispatch> d = v->dispatcher ? v->dispatcher : tool::async::dispatch::current();
  tool::handle<task> job(new task(d.ptr(), rq));
  if (!d || !job->start()) rq->fail(-1);
}

}  // namespace html
