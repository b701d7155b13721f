#include "platform/wininet/wininet.h"

#include <curl/curl.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/utf.h"
#include "platform/wininet/response_headers.h"
#include "tool/shared_library.h"

namespace {

// libcurl is loaded by the first transfer (on the thread that runs it), not
// linked: the program starts without mapping it and its TLS, name and
// directory libraries, and a machine without it gets a clear error.
struct curl_functions {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

curl_functions curl;


// Body bytes buffered ahead of the reader before the transfer pauses.
constexpr size_t read_ahead_limit = size_t(1) << 20;
constexpr long poll_step_ms = 100;

enum class kind { internet, connection, request };

struct handle_base {
  explicit handle_base(kind k) : what(k) {}
  virtual ~handle_base() = default;
  kind what;
};

struct internet_handle final : handle_base {
  internet_handle() : handle_base(kind::internet) {}
  std::string agent;
  std::atomic<long> connect_timeout_ms{60000};
  std::mutex proxy_lock;
  std::string proxy;  // "host:port" of the http= entry; empty: the environment's
};

struct connection_handle final : handle_base {
  connection_handle() : handle_base(kind::connection) {}
  internet_handle* internet = nullptr;
  std::string host;
  INTERNET_PORT port = 0;
  std::string user;
  std::string password;
  DWORD flags = 0;
};

// Idle transfer engines by origin: a multi handle keeps the connections its
// last transfer left open, so the next request to the same origin takes one
// and goes over the same connection (no new TCP or TLS handshake). A request
// uses its engine alone, so requests on other threads never share one; the
// library itself decides whether a kept connection suits the new request.
class idle_engines {
 public:
  // An engine last used for `origin`, or a new one (null when none can be made).
  CURLM* take(const std::string& origin) {
    {
      std::lock_guard<std::mutex> g(lock_);
      for (size_t i = idle_.size(); i-- > 0;) {
        if (idle_[i].origin != origin) continue;
        CURLM* m = idle_[i].multi;
        idle_.erase(idle_.begin() + std::ptrdiff_t(i));
        return m;
      }
    }
    return curl.multi_init();
  }
  // Keeps `multi`, its transfer removed, for the next request to `origin`;
  // past the limit the longest idle one is closed.
  void give_back(const std::string& origin, CURLM* multi) {
    CURLM* dropped = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      idle_.push_back({origin, multi});
      if (idle_.size() > max_idle) {
        dropped = idle_.front().multi;
        idle_.erase(idle_.begin());
      }
    }
    if (dropped) curl.multi_cleanup(dropped);
  }

 private:
  static constexpr size_t max_idle = 8;
  struct idle {
    std::string origin;
    CURLM* multi;
  };
  std::mutex lock_;
  std::vector<idle> idle_;  // longest idle first
};

// Never destroyed: a transfer on a worker thread may end after exit begins.
idle_engines& engines() {
  static idle_engines* kept = new idle_engines();
  return *kept;
}

struct request_handle final : handle_base {
  request_handle() : handle_base(kind::request) {}
  ~request_handle() override { reset(); }

  connection_handle* connection = nullptr;
  std::string verb;
  std::string object;
  bool http11 = false;  // the version asked for; else HTTP/1.0
  DWORD flags = 0;
  DWORD security_flags = 0;

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::string origin;  // scheme, host and port of the transfer's engine
  curl_slist* header_list = nullptr;
  std::string body_to_send;

  wininet::response_headers headers;  // of the final response
  std::string body;  // read ahead, not yet handed out
  size_t body_start = 0;
  // The reader's buffer while InternetReadFile waits with nothing read
  // ahead: arriving bytes go there directly, the rest to `body`.
  char* direct = nullptr;
  size_t direct_room = 0;
  size_t direct_filled = 0;
  bool paused = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  // Set by wininet_cancel from any thread; the blocking calls look at it
  // between steps.
  std::atomic<bool> cancelled{false};

  void reset() {
    if (multi && easy) curl.multi_remove_handle(multi, easy);
    if (easy) curl.easy_cleanup(easy);
    // The engine keeps the connection when the transfer left it reusable
    // (the library closes one left mid-response).
    if (multi) engines().give_back(origin, multi);
    if (header_list) curl.slist_free_all(header_list);
    easy = nullptr;
    multi = nullptr;
    header_list = nullptr;
    headers.clear();
    body.clear();
    body_start = 0;
    paused = false;
    finished = false;
    result = CURLE_OK;
  }
  size_t buffered() const { return body.size() - body_start; }
};

std::mutex handles_lock;
std::unordered_set<handle_base*> live_handles;

std::mutex settings_lock;
std::string extra_ca_file;

constexpr const char* system_ca_folder = "/etc/ssl/certs";

// Whether the system's certificate folder holds hash-named links (what a
// folder lookup needs); otherwise the library's bundle file is read.
bool has_hashed_ca_folder() {
  static const bool hashed = [] {
    DIR* d = opendir(system_ca_folder);
    if (!d) return false;
    bool found = false;
    while (dirent* entry = readdir(d)) {
      const char* dot = std::strrchr(entry->d_name, '.');
      if (dot && dot - entry->d_name == 8 && std::isdigit(static_cast<unsigned char>(dot[1]))) {
        found = true;
        break;
      }
    }
    closedir(d);
    return found;
  }();
  return hashed;
}
std::atomic<wininet_error_dialog_hook> dialog_hook{nullptr};
std::atomic<int32_t> silence_limit_s{60};

template <typename T>
T* lookup(HINTERNET h, kind k) {
  std::lock_guard<std::mutex> g(handles_lock);
  auto* base = static_cast<handle_base*>(h);
  if (!live_handles.count(base) || base->what != k) return nullptr;
  return static_cast<T*>(base);
}

HINTERNET enter(handle_base* h) {
  std::lock_guard<std::mutex> g(handles_lock);
  live_handles.insert(h);
  return h;
}

BOOL fail_with(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Loads libcurl once; false (with the reason on stderr, once) when it
// cannot be had.
bool ensure_curl() {
  static const bool loaded = [] {
    const tool::symbol_slot slots[] = {
        {"curl_global_init", reinterpret_cast<void**>(&curl.global_init)},
        {"curl_easy_init", reinterpret_cast<void**>(&curl.easy_init)},
        {"curl_easy_cleanup", reinterpret_cast<void**>(&curl.easy_cleanup)},
        {"curl_easy_setopt", reinterpret_cast<void**>(&curl.easy_setopt)},
        {"curl_easy_getinfo", reinterpret_cast<void**>(&curl.easy_getinfo)},
        {"curl_easy_pause", reinterpret_cast<void**>(&curl.easy_pause)},
        {"curl_multi_init", reinterpret_cast<void**>(&curl.multi_init)},
        {"curl_multi_cleanup", reinterpret_cast<void**>(&curl.multi_cleanup)},
        {"curl_multi_add_handle", reinterpret_cast<void**>(&curl.multi_add_handle)},
        {"curl_multi_remove_handle", reinterpret_cast<void**>(&curl.multi_remove_handle)},
        {"curl_multi_perform", reinterpret_cast<void**>(&curl.multi_perform)},
        {"curl_multi_poll", reinterpret_cast<void**>(&curl.multi_poll)},
        {"curl_multi_info_read", reinterpret_cast<void**>(&curl.multi_info_read)},
        {"curl_slist_append", reinterpret_cast<void**>(&curl.slist_append)},
        {"curl_slist_free_all", reinterpret_cast<void**>(&curl.slist_free_all)},
    };
    std::string error;
    if (!tool::load_library("libcurl.so.4", slots, int(std::size(slots)), error)) {
      std::fprintf(stderr, "network: %s (no transfers)\n", error.c_str());
      return false;
    }
    return curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  return loaded;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

DWORD error_of(request_handle* r) {
  switch (r->result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verify = 0;
      curl.easy_getinfo(r->easy, CURLINFO_SSL_VERIFYRESULT, &verify);
      // X.509 results: 9 not yet valid, 10 expired, 62 wrong host name; the
      // library's own name check leaves 0 or 1 (unspecified).
      if (verify == 9 || verify == 10) return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
      if (verify == 0 || verify == 1 || verify == 62) return ERROR_INTERNET_SEC_CERT_CN_INVALID;
      return ERROR_INTERNET_INVALID_CA;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_RESET;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

size_t on_header(char* text, size_t size, size_t count, void* user) {
  auto* r = static_cast<request_handle*>(user);
  const size_t n = size * count;
  switch (r->headers.add(std::string_view(text, n))) {
    case wininet::response_headers::line::too_large: return 0;  // ends the transfer
    case wininet::response_headers::line::block_end: {
      long code = 0;
      curl.easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
      r->headers.end_block(code);
      break;
    }
    case wininet::response_headers::line::kept: break;
  }
  return n;
}

size_t on_body(char* bytes, size_t size, size_t count, void* user) {
  auto* r = static_cast<request_handle*>(user);
  const size_t total = size * count;
  size_t n = total;
  if (size_t take = std::min(n, r->direct_room - r->direct_filled)) {
    // A reader is waiting: its buffer first, the rest read ahead.
    std::memcpy(r->direct + r->direct_filled, bytes, take);
    r->direct_filled += take;
    bytes += take;
    n -= take;
    if (!n) return total;
  } else if (r->buffered() >= read_ahead_limit) {
    r->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (r->body_start > 0 && r->body_start == r->body.size()) {
    r->body.clear();
    r->body_start = 0;
  }
  r->body.append(bytes, n);
  return total;
}

// One step of the transfer: runs the library and, only when that gave the
// caller nothing to go on (`progressed` false), waits for the socket. Waiting
// after a step that did deliver would stall on bytes the TLS layer already
// holds decrypted, which the socket never signals. Marks the request
// finished when the transfer ended.
template <typename Progressed>
void step(request_handle* r, Progressed progressed) {
  int running = 0;
  curl.multi_perform(r->multi, &running);
  int left = 0;
  while (CURLMsg* msg = curl.multi_info_read(r->multi, &left))
    if (msg->msg == CURLMSG_DONE) {
      r->finished = true;
      r->result = msg->data.result;
    }
  if (!running && !r->finished) r->finished = true;
  if (!r->finished && !progressed()) curl.multi_poll(r->multi, nullptr, 0, poll_step_ms, nullptr);
}

bool start_transfer(request_handle* r, LPCSTR headers, DWORD headers_length, LPVOID optional, DWORD optional_length) {
  if (!ensure_curl()) return false;
  r->reset();
  connection_handle* c = r->connection;
  const bool secure = (r->flags & INTERNET_FLAG_SECURE) != 0;
  std::string host = c->host.find(':') != std::string::npos ? "[" + c->host + "]" : c->host;
  r->origin = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(c->port);
  r->easy = curl.easy_init();
  r->multi = engines().take(r->origin);
  if (!r->easy || !r->multi) return false;
  std::string url = r->origin;
  if (r->object.empty() || r->object[0] != '/') url += '/';
  url += r->object;
  CURL* e = r->easy;
  curl.easy_setopt(e, CURLOPT_URL, url.c_str());
  curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(e, CURLOPT_HTTP_VERSION, long(r->http11 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0));
  // Without keep-alive semantics the connection ends with the transfer.
  const bool keep = (r->flags & INTERNET_FLAG_KEEP_CONNECTION) != 0;
  curl.easy_setopt(e, CURLOPT_FORBID_REUSE, keep ? 0L : 1L);
  curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, c->internet->connect_timeout_ms.load());
  curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(silence_limit_s.load()));
  curl.easy_setopt(e, CURLOPT_USERAGENT, c->internet->agent.c_str());
  if (!c->user.empty()) curl.easy_setopt(e, CURLOPT_USERNAME, c->user.c_str());
  if (!c->password.empty()) curl.easy_setopt(e, CURLOPT_PASSWORD, c->password.c_str());
  {
    std::lock_guard<std::mutex> g(c->internet->proxy_lock);
    if (!c->internet->proxy.empty()) curl.easy_setopt(e, CURLOPT_PROXY, c->internet->proxy.c_str());
  }
  // Trust: the system store, plus the extra file when one is set. The name
  // check stays on whatever the flags say. The store is read through its
  // hashed folder where it has one, so a handshake parses only the
  // authorities it needs instead of the whole bundle.
  {
    std::lock_guard<std::mutex> g(settings_lock);
    if (!extra_ca_file.empty()) {
      curl.easy_setopt(e, CURLOPT_CAINFO, extra_ca_file.c_str());
      curl.easy_setopt(e, CURLOPT_CAPATH, system_ca_folder);
    } else if (has_hashed_ca_folder()) {
      curl.easy_setopt(e, CURLOPT_CAINFO, nullptr);
      curl.easy_setopt(e, CURLOPT_CAPATH, system_ca_folder);
    }
  }
  curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, (r->security_flags & SECURITY_FLAG_IGNORE_UNKNOWN_CA) ? 0L : 1L);
  curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);

  // Method and body.
  if (optional && optional_length) r->body_to_send.assign(static_cast<const char*>(optional), optional_length);
  if (r->verb == "GET") {
    curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r->verb == "HEAD") {
    curl.easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->body_to_send.size()));
    curl.easy_setopt(e, CURLOPT_POSTFIELDS, r->body_to_send.data());
    if (r->verb != "POST") curl.easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
  }

  // Headers: the caller's lines, the cache pragma, no "Expect".
  std::string block = headers ? std::string(headers, headers_length == DWORD(-1) ? std::strlen(headers) : headers_length)
                              : std::string();
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    std::string line = trim(block.substr(at, end - at));
    if (!line.empty()) r->header_list = curl.slist_append(r->header_list, line.c_str());
    at = end + 1;
  }
  // An HTTP/1.0 request asks for keep-alive in a header (HTTP/1.1 has it by default).
  if (keep && !r->http11) r->header_list = curl.slist_append(r->header_list, "Connection: keep-alive");
  if (r->flags & INTERNET_FLAG_PRAGMA_NOCACHE) {
    r->header_list = curl.slist_append(r->header_list, "Pragma: no-cache");
    r->header_list = curl.slist_append(r->header_list, "Cache-Control: no-cache");
  }
  r->header_list = curl.slist_append(r->header_list, "Expect:");
  curl.easy_setopt(e, CURLOPT_HTTPHEADER, r->header_list);
  curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(e, CURLOPT_HEADERDATA, r);
  curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(e, CURLOPT_WRITEDATA, r);
  // Receives in larger pieces than the library's 16 KiB: a large body
  // then takes a fraction of the reads, callbacks and copies.
  curl.easy_setopt(e, CURLOPT_BUFFERSIZE, long(256) << 10);
  return curl.multi_add_handle(r->multi, e) == CURLM_OK;
}

BOOL query_info(HINTERNET h, DWORD level, LPVOID buffer, DWORD* length, bool wide) {
  auto* r = lookup<request_handle>(h, kind::request);
  if (!r || !length) return fail_with(ERROR_INVALID_PARAMETER);
  long status = 0;
  if (r->headers.complete) curl.easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
  std::string text;
  DWORD error = 0;
  if (!wininet::query_text(r->headers, level & 0xFFFF, status, text, error) ||
      !wininet::write_query_answer(text, level, buffer, length, wide, error))
    return fail_with(error);
  return TRUE;
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD, LPCSTR, LPCSTR, DWORD) {
  auto* h = new internet_handle();
  if (agent) h->agent = agent;
  return enter(h);
}

BOOL InternetSetOptionW(HINTERNET h, DWORD option, LPVOID buffer, DWORD length) {
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: {
      auto* i = lookup<internet_handle>(h, kind::internet);
      if (!i || !buffer || length < sizeof(DWORD)) return fail_with(ERROR_INVALID_PARAMETER);
      DWORD ms = 0;
      std::memcpy(&ms, buffer, sizeof ms);
      i->connect_timeout_ms = long(ms);
      return TRUE;
    }
    case INTERNET_OPTION_HTTP_DECODING:
      // The client decodes bodies itself: the stand-in hands them out as sent.
      return lookup<internet_handle>(h, kind::internet) ? TRUE : fail_with(ERROR_INVALID_PARAMETER);
    case INTERNET_OPTION_PER_CONNECTION_OPTION: {
      auto* i = lookup<internet_handle>(h, kind::internet);
      auto* list = static_cast<INTERNET_PER_CONN_OPTION_LISTW*>(buffer);
      if (!i || !list || length < sizeof(*list)) return fail_with(ERROR_INVALID_PARAMETER);
      std::lock_guard<std::mutex> g(i->proxy_lock);
      for (DWORD k = 0; k < list->dwOptionCount; ++k) {
        const INTERNET_PER_CONN_OPTIONW& o = list->pOptions[k];
        if (o.dwOption == INTERNET_PER_CONN_FLAGS && !(o.Value.dwValue & PROXY_TYPE_PROXY)) i->proxy.clear();
        if (o.dwOption == INTERNET_PER_CONN_PROXY_SERVER && o.Value.pszValue)
          i->proxy = wininet::proxy_of(std::u16string_view(o.Value.pszValue));
      }
      return TRUE;
    }
    case INTERNET_OPTION_SECURITY_FLAGS: {
      auto* r = lookup<request_handle>(h, kind::request);
      if (!r || !buffer || length < sizeof(DWORD)) return fail_with(ERROR_INVALID_PARAMETER);
      std::memcpy(&r->security_flags, buffer, sizeof(DWORD));
      return TRUE;
    }
    default: return fail_with(ERROR_INVALID_PARAMETER);
  }
}

BOOL InternetQueryOptionW(HINTERNET h, DWORD option, LPVOID buffer, DWORD* length) {
  if (option != INTERNET_OPTION_SECURITY_FLAGS) return fail_with(ERROR_INVALID_PARAMETER);
  auto* r = lookup<request_handle>(h, kind::request);
  if (!r || !length) return fail_with(ERROR_INVALID_PARAMETER);
  if (!buffer || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    return fail_with(ERROR_INSUFFICIENT_BUFFER_CODE);
  }
  std::memcpy(buffer, &r->security_flags, sizeof(DWORD));
  *length = sizeof(DWORD);
  return TRUE;
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password, DWORD service,
                           DWORD flags, DWORD_PTR) {
  auto* i = lookup<internet_handle>(internet, kind::internet);
  if (!i || !host || !*host || service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* c = new connection_handle();
  c->internet = i;
  c->host = host;
  c->port = port ? port : ((flags & INTERNET_FLAG_SECURE) ? 443 : 80);
  if (user) c->user = user;
  if (password) c->password = password;
  c->flags = flags;
  return enter(c);
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version, LPCSTR, LPCSTR*,
                           DWORD flags, DWORD_PTR) {
  auto* c = lookup<connection_handle>(connection, kind::connection);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* r = new request_handle();
  r->connection = c;
  r->verb = verb && *verb ? verb : "GET";
  r->object = object ? object : "/";
  r->http11 = version && std::strcmp(version, "HTTP/1.1") == 0;
  // Header text may not carry a line break into the request line.
  if (r->verb.find_first_of("\r\n ") != std::string::npos || r->object.find_first_of("\r\n ") != std::string::npos) {
    delete r;
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  r->flags = flags;
  return enter(r);
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length) {
  auto* r = lookup<request_handle>(request, kind::request);
  if (!r) return fail_with(ERROR_INVALID_PARAMETER);
  if (r->cancelled) return fail_with(ERROR_INTERNET_OPERATION_CANCELLED);
  if (!start_transfer(r, headers, headers_length, optional, optional_length))
    return fail_with(ERROR_INTERNET_INTERNAL_ERROR);
  while (!r->headers.complete && !r->finished && !r->cancelled) step(r, [r] { return r->headers.complete; });
  if (r->cancelled) return fail_with(ERROR_INTERNET_OPERATION_CANCELLED);
  if (!r->headers.complete) {
    if (r->result == CURLE_OK) r->result = CURLE_GOT_NOTHING;
    return fail_with(error_of(r));
  }
  return TRUE;
}

DWORD InternetErrorDlg(HWND, HINTERNET request, DWORD error, DWORD, LPVOID*) {
  wininet_error_dialog_hook hook = dialog_hook.load();
  DWORD answer = hook ? hook(error) : ERROR_CANCELLED_CODE;
  if (answer == ERROR_CANCELLED_CODE) return answer;
  // Accepting the certificate lets the next send through.
  if (error == ERROR_INTERNET_INVALID_CA)
    if (auto* r = lookup<request_handle>(request, kind::request)) r->security_flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  return answer;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, DWORD* length, DWORD*) {
  return query_info(request, info_level, buffer, length, false);
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD info_level, LPVOID buffer, DWORD* length, DWORD*) {
  return query_info(request, info_level, buffer, length, true);
}

BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD to_read, DWORD* read) {
  auto* r = lookup<request_handle>(request, kind::request);
  if (!r || !read || (!buffer && to_read)) return fail_with(ERROR_INVALID_PARAMETER);
  *read = 0;
  if (!r->easy) return fail_with(ERROR_INTERNET_INTERNAL_ERROR);
  for (;;) {
    if (r->cancelled) return fail_with(ERROR_INTERNET_OPERATION_CANCELLED);
    if (size_t n = std::min(size_t(to_read), r->buffered())) {
      std::memcpy(buffer, r->body.data() + r->body_start, n);
      r->body_start += n;
      *read = DWORD(n);
      if (r->paused && r->buffered() < read_ahead_limit / 2) {
        r->paused = false;
        curl.easy_pause(r->easy, CURLPAUSE_CONT);
      }
      return TRUE;
    }
    if (r->finished) return r->result == CURLE_OK ? TRUE : fail_with(error_of(r));
    if (r->paused) {
      r->paused = false;
      curl.easy_pause(r->easy, CURLPAUSE_CONT);
    }
    // Nothing read ahead: the next bytes land in the caller's buffer.
    r->direct = static_cast<char*>(buffer);
    r->direct_room = to_read;
    r->direct_filled = 0;
    step(r, [r] { return r->direct_filled > 0 || r->buffered() > 0; });
    const size_t filled = r->direct_filled;
    r->direct = nullptr;
    r->direct_room = r->direct_filled = 0;
    if (filled) {
      *read = DWORD(filled);
      return TRUE;
    }
  }
}

BOOL InternetCloseHandle(HINTERNET h) {
  handle_base* base = static_cast<handle_base*>(h);
  {
    std::lock_guard<std::mutex> g(handles_lock);
    if (!live_handles.erase(base)) return fail_with(ERROR_INVALID_PARAMETER);
  }
  delete base;
  return TRUE;
}

void wininet_set_extra_ca_file(const char* path) {
  std::lock_guard<std::mutex> g(settings_lock);
  extra_ca_file = path ? path : "";
}

void wininet_set_error_dialog_hook(wininet_error_dialog_hook hook) { dialog_hook.store(hook); }

void wininet_set_silence_limit(int32_t seconds) { silence_limit_s.store(seconds > 0 ? seconds : 60); }

void wininet_cancel(HINTERNET request) {
  // Under the handle lock: the handle cannot be closed (and freed) meanwhile.
  std::lock_guard<std::mutex> g(handles_lock);
  auto* base = static_cast<handle_base*>(request);
  if (!live_handles.count(base) || base->what != kind::request) return;
  static_cast<request_handle*>(base)->cancelled.store(true);
}
