// A request on its way over the network: how it ends (succeed, fail,
// abort), how received bytes and progress reach the view's thread, and how
// its headers and body are prepared for sending.

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "html/dom/request.h"
#include "html/dom/request_body.h"
#include "html/dom/view.h"
#include "tool/engine_options.h"
#include "tool/gzip.h"
#include "tool/utf8.h"

namespace html {

namespace {

bool is_undelivered(int32_t state) { return state == 0 || state == 255 || state == -1; }

// Posts one progress notification to the owner view unless one is still
// waiting; the end of the data (`last`) always posts, so the last call
// shows the final count.
void post_progress(request* rq, bool last) {
  view* v = rq->owner_view.ptr();
  if (!v || !rq->progress_callbacks) return;
  if (rq->progress_pending.exchange(1) != 0 && !last) return;
  tool::handle<request> hold(rq);
  int32_t received = rq->data.length();
  int32_t expected = rq->expected_length == request::unset ? 0 : rq->expected_length;
  static_cast<pump*>(v)->post_function(
      [hold, received, expected] {
        hold->run_progress_callbacks(received, expected);
        return true;
      },
      false);
}

// `pattern` with one trailing '*' matches any rest of the text.
bool matches(tool::chars text, const char* pattern) {
  tool::chars p = tool::chars::from_cstr(pattern);
  if (p.size() && p[p.size() - 1] == '*') {
    tool::chars head = p.substr(0, p.size() - 1);
    return text.size() >= head.size() && text.substr(0, head.size()) == head;
  }
  return text == p;
}

// "application/*script": a star in the middle.
bool matches_inner_star(tool::chars text, tool::chars head, tool::chars tail) {
  if (text.size() < head.size() + tail.size()) return false;
  return text.substr(0, head.size()) == head && text.substr(text.size() - tail.size()) == tail;
}

tool::chars trimmed(tool::chars t) {
  while (t.size() && (t[0] == ' ' || t[0] == '\t')) t = t.substr(1);
  while (t.size() && (t[t.size() - 1] == ' ' || t[t.size() - 1] == '\t')) t = t.substr(0, t.size() - 1);
  return t;
}

}  // namespace

namespace {

std::mutex ca_file_lock;
tool::string ca_file;

}  // namespace

network_settings network_options() {
  network_settings settings;
  settings.connect_timeout_ms = int32_t(vorlix::engine_option_value(vorlix::OPTION_CONNECT_TIMEOUT));
  settings.untrusted_authority = int32_t(vorlix::engine_option_value(vorlix::OPTION_CERTIFICATE_ERRORS));
  settings.max_body_mib = int32_t(vorlix::engine_option_value(vorlix::OPTION_MAX_RESPONSE_MIB));
  settings.own_client = vorlix::engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT) != 0;
  std::lock_guard<std::mutex> hold(ca_file_lock);
  settings.extra_ca_file = ca_file;
  return settings;
}

void set_extra_ca_file(tool::chars path) {
  std::lock_guard<std::mutex> hold(ca_file_lock);
  ca_file = tool::string(path);
}

size_t max_body_bytes() {
  int64_t mib = network_options().max_body_mib;
  if (mib <= 0) mib = 128;
  size_t bytes = size_t(mib) << 20;
  return bytes < tool::max_byte_array ? bytes : tool::max_byte_array;
}

namespace {
std::atomic<http_client_maker> client_maker_{nullptr};
}  // namespace

void set_http_client_maker(http_client_maker maker) { client_maker_.store(maker); }

void send_http_request(view* v, request* rq) {
  if (!v || !rq) return;
  pump* p = v;
  tool::handle<tool::resource> client;
  {
    tool::cs_guard g(p->pump_lock);
    if (!p->http_client)
      if (http_client_maker maker = client_maker_.load()) p->http_client = maker(network_options().own_client);
    client = p->http_client;
  }
  rq->set_owner_view(v);
  if (!client) {
    rq->fail(-1);
    return;
  }
  static_cast<inet_client*>(client.ptr())->send(v, rq);
}

tool::string request::url_utf8() const { return tool::to_utf8(url.chars()); }

void request::finish(int32_t status_code, bool ok) {
  status = status_code;
  succeeded = ok;
  done.exchange(1);
  (void)decode_content();
  view* v = owner_view.ptr();
  if (!v) return;
  tool::handle<request> hold(this);
  tool::weak_handle<view> owner(owner_view);
  static_cast<pump*>(v)->post_function(
      [hold, owner] {
        if (view* target = owner.ptr()) (void)static_cast<pump*>(target)->complete_request(hold.ptr());
        return true;
      },
      false);
}

void request::succeed(int32_t status_code) { finish(status_code, status_code >= 200 && status_code <= 299); }

void request::fail(int32_t status_code) { finish(status_code, false); }

void request::abort() {
  if (!is_undelivered(delivery_state)) return;
  status = 0;
  succeeded = false;
  done.exchange(1);
  tool::handle<request> hold(this);
  if (view* v = owner_view.ptr()) (void)static_cast<pump*>(v)->complete_request(this);
  owner_view = nullptr;
}

// Unfilled room a finished body may keep.
constexpr int32_t spare_room_kept = int32_t(256) << 10;

void request::append_data(const uint8_t* bytes, size_t count) {
  if (count) {
    // Grown then copied as a block: bodies arrive in many pieces and a
    // byte-by-byte append was a tenth of a large download's time.
    const int32_t at = data.length();
    size_t room = tool::max_byte_array - size_t(at);
    const int32_t n = int32_t(count < room ? count : room);
    if (n > 0 && data.size(at + n)) std::memcpy(data.begin() + at, bytes, size_t(n));
  } else if (data.capacity() - data.length() > spare_room_kept) {
    // The end of a body shorter than the room its length announced: the
    // bytes move to a block of their size, so a length that lies keeps no
    // memory reserved.
    tool::array<uint8_t> exact;
    if (exact.reserve(data.length()) && exact.append(data.begin(), data.length())) data = std::move(exact);
  }
  post_progress(this, count == 0);
}

void grow_body_room(request* rq, size_t announced) {
  constexpr size_t first_step = size_t(256) << 10;
  const size_t at = size_t(rq->data.length());
  const size_t limit = max_body_bytes();
  const size_t end = announced > 0 && announced < limit ? announced : limit;
  if (size_t(rq->data.capacity()) > at || at >= end) return;
  size_t want = at * 2 > at + first_step ? at * 2 : at + first_step;
  // A body without a block yet takes the whole announced length at once:
  // the block comes zeroed from the system with its pages committed only as
  // bytes are written, and the body is never copied or zeroed again while
  // it grows. Room a lying length left unfilled is given back at the end.
  if (announced > 0 && rq->data.capacity() == 0) want = end;
  if (want > end) want = end;
  if (!rq->data.reserve(int32_t(want))) return;
  // Written once from start to end, the room took a page fault per 4 KiB:
  // large pages under it, where whole ones fit.
  constexpr uintptr_t large_page = uintptr_t(2) << 20;
  const size_t size = size_t(rq->data.capacity());
  if (size < 2 * large_page) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(rq->data.begin());
  const uintptr_t from = (start + large_page - 1) & ~(large_page - 1);
  const uintptr_t to = (start + size) & ~(large_page - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

uint8_t* body_spare_room(request* rq, size_t& room) {
  tool::array<uint8_t>& data = rq->data;
  room = size_t(data.capacity() - data.length());
  // Past the length the places are allocated and zeroed: written there and
  // then counted in by commit_body_bytes, nothing is copied again.
  return room ? data.begin() + data.length() : nullptr;
}

void commit_body_bytes(request* rq, size_t count) {
  const int32_t at = rq->data.length();
  if (count && size_t(rq->data.capacity() - at) >= count) (void)rq->data.size(at + int32_t(count));
  post_progress(rq, false);
}

void request::add_progress_callback(std::function<void(request*, int32_t, int32_t)> fn, bool keep_previous) {
  tool::handle<request_progress_callback> cb(new request_progress_callback());
  cb->progress = std::move(fn);
  if (keep_previous) cb->previous = progress_callbacks;
  progress_callbacks = cb;
}

void request::run_progress_callbacks(int32_t received, int32_t expected) {
  // A callback may replace the chain: hold the one being run.
  tool::handle<tool::resource> head = progress_callbacks;
  for (tool::resource* r = head.ptr(); r;) {
    auto* cb = static_cast<request_progress_callback*>(r);
    if (cb->progress) cb->progress(this, received, expected);
    r = cb->previous.ptr();
  }
  progress_pending.exchange(0);
}

bool request::decode_content() {
  const tool::string* encoding = response_headers.get_ptr(tool::string("Content-Encoding"));
  if (!encoding) return false;
  tool::array<uint8_t> out;
  bool ok = false;
  if (*encoding == "gzip")
    ok = tool::gunzip(out, data.begin(), size_t(data.length()), max_body_bytes());
  else if (*encoding == "deflate")
    ok = tool::inflate_deflate(out, data.begin(), size_t(data.length()), max_body_bytes());
  else
    return false;
  if (!ok) return false;
  data = std::move(out);
  // The body is plain now: a consumer that inflates by the header would
  // inflate it twice.
  (void)response_headers.remove(tool::string("Content-Encoding"));
  return true;
}

void request::set_owner_view(view* v) {
  if (!v) return;
  // A request the view itself started already names it as owner; it is
  // listed all the same, so that closing the view ends it.
  if (view* current = owner_view.ptr(); current && current != v) return;
  owner_view = v;
  pump* p = v;
  tool::cs_guard g(p->pump_lock);
  for (const auto& slot : p->in_flight)
    if (slot.ptr() == this) return;
  for (auto& slot : p->in_flight)
    if (!slot.ptr()) {
      slot = this;
      return;
    }
  p->in_flight.push(tool::weak_handle<request>(this));
}

void request::untrack() {
  view* v = owner_view.ptr();
  if (!v) return;
  pump* p = v;
  tool::cs_guard g(p->pump_lock);
  for (auto& slot : p->in_flight)
    if (slot.ptr() == this) slot = nullptr;
}

tool::string request::form_fields_as_query() const {
  tool::string out;
  for (const form_field& f : form_fields) {
    if (!out.is_empty()) out += '&';
    out += tool::url::escape_component(f.name.chars());
    out += '=';
    out += tool::url::escape_component(f.value.chars());
  }
  return out;
}

bool leaves_https(const tool::url& from, const tool::url& to) { return from.scheme == "https" && to.scheme != "https"; }

tool::url request::url_for_sending() const {
  tool::string text = loaded_url.is_empty() ? url_utf8() : tool::to_utf8(effective_url().chars());
  tool::url out(text.chars());
  if (method == "GET" && !form_fields.is_empty()) {
    if (!out.query.is_empty()) out.query += '&';
    out.query += form_fields_as_query();
  }
  return out;
}

void request::prepare_for_sending() {
  (void)request_headers.set(tool::string("Accept-Encoding"), tool::string("gzip, deflate"));
  if (method == "GET") return;
  if (!request_headers.contains(tool::string("Content-Type")))
    (void)request_headers.set(tool::string("Content-Type"),
                              mime_type.is_empty() ? tool::string("application/x-www-form-urlencoded;charset=utf-8")
                                                   : mime_type);
  mime_type = tool::string();
  if (!data.is_empty()) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%d", data.length());
    (void)request_headers.set(tool::string("Content-Length"), tool::string(digits));
    return;
  }
  tool::string query = form_fields_as_query();
  (void)data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(query.c_str()), query.length()));
}

tool::string request::header_block() const {
  tool::string out;
  for (const auto& it : request_headers.items()) {
    out += it.key;
    out += ": ";
    out += it.val;
    out += "\r\n";
  }
  return out;
}

bool request::accept_content_type(tool::chars value) {
  mime_type = tool::string(value);
  tool::chars type = value;
  tool::chars params;
  if (int32_t semi = value.index_of(';'); semi >= 0) {
    type = value.substr(0, semi);
    params = value.substr(semi + 1);
  }
  type = trimmed(type);
  params = trimmed(params);
  if (matches(params, "charset=*")) charset = tool::string(params.substr(params.index_of('=') + 1));
  if (type.empty()) return true;
  switch (this->type) {
    case 0:
    case 2:
      return matches(type, "text/*") || type == tool::chars("application/x-zip-compressed") ||
             type == tool::chars("application/zip") || type == tool::chars("application/xhtml+xml");
    case 1: return matches(type, "image/*");
    case 3: return matches(type, "image/*") || matches(type, "application/*");
    case 4:
      return matches(type, "text/*") || type == tool::chars("application/json") ||
             matches_inner_star(type, tool::chars("application/"), tool::chars("script"));
    default: return true;
  }
}

}  // namespace html
