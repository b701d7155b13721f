/*
 * Sends HTTP requests over connections pooled per thread and feeds the answers to http_parser. A
 * request enters through start_on_pool, which picks an idle connection or makes one. start then
 * writes at once or waits for on_connected. Received bytes pass from on_data through
 * parser_callbacks into the request, until complete_message ends it, follows a redirect, and keeps
 * or closes the connection. rq_ is the request being served; it is cleared as the request ends, so
 * later errors or a close find nothing to report twice.
 */
#include "http/http_connection.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "html/dom/request_body.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace http {

namespace {

// Redirects followed before a 3xx answer is the final one.
constexpr int32_t max_redirects = 5;
// Status of an answer that cannot be parsed.
constexpr int32_t unparsable = 520;

// The connections of this thread: busy ones, and idle ones kept alive.
thread_local std::vector<tool::handle<http_connection>> pool;

// Drops connections that closed.
void sweep() {
  // The survivors are gathered aside and swapped in, so the closed connections are released only
  // after the pool is whole again.
  std::vector<tool::handle<http_connection>> live;
  for (auto& c : pool)
    if (c->state() != tool::async::pipe_connection::state_closed) live.push_back(c);
  pool.swap(live);
}

}  // namespace

// The parser calls plain functions, so each one gets its connection back from the data pointer
// that reset_parser sets. A nonzero result from the body callback stops parsing with an error.
struct parser_callbacks {
  static http_connection* of(http_parser* p) { return static_cast<http_connection*>(p->data); }
  static int message_begin(http_parser* p) {
    http_connection* c = of(p);
    c->answer_started_ = true;
    c->header_name_ = tool::string();
    c->header_value_ = tool::string();
    c->header_pending_ = false;
    c->status_ = 0;
    return 0;
  }
  static int header_field(http_parser* p, const char* at, size_t length) {
    http_connection* c = of(p);
    // The parser may hand over a name or value in pieces. A pending value means the previous
    // header is finished and this piece starts a new name; otherwise it continues the current one,
    // as "Content-" followed by "Type".
    if (c->header_pending_) {
      c->store_pending_header();
      c->header_name_ = tool::string();
    }
    c->header_name_ += tool::string(tool::chars(at, int32_t(length)));
    return 0;
  }
  static int header_value(http_parser* p, const char* at, size_t length) {
    http_connection* c = of(p);
    c->header_value_ += tool::string(tool::chars(at, int32_t(length)));
    c->header_pending_ = true;
    return 0;
  }
  static int headers_complete(http_parser* p) {
    http_connection* c = of(p);
    // No further name follows the last header, so it has to be stored here.
    c->store_pending_header();
    c->status_ = int32_t(p->status_code);
    c->keep_alive_ = http_should_keep_alive(p) != 0;
    // The parser reports ULLONG_MAX when the answer gives no length; that becomes 0 here.
    c->announced_ = p->content_length != ULLONG_MAX ? size_t(p->content_length) : 0;
    // Until now data held the body that was sent. The same buffer collects the answer, so it is
    // emptied first.
    if (c->rq_) c->rq_->data.size(0);
    return 0;
  }
  static int body(http_parser* p, const char* at, size_t length) {
    http_connection* c = of(p);
    html::request* rq = c->rq_.ptr();
    // Without a request the bytes are dropped and parsing goes on.
    if (!rq) return 0;
    // The body limit: the rest is not read, and the cut body fails.
    const size_t room = html::max_body_bytes() - size_t(rq->data.length());
    // A piece that exactly fills the room is still accepted. With 10 bytes of room and a piece of
    // 15, 10 are kept and the answer is marked as cut.
    if (length > room) {
      rq->append_data(reinterpret_cast<const uint8_t*>(at), room);
      c->body_cut_ = true;
      return 1;
    }
    // Room grows with what came, up to the announced length.
    html::grow_body_room(rq, c->announced_);
    rq->append_data(reinterpret_cast<const uint8_t*>(at), length);
    return 0;
  }
  static int message_complete(http_parser* p) {
    of(p)->complete_message();
    return 0;
  }
  static const http_parser_settings& settings() {
    // Built once and shared by the connections, since it holds only function pointers; the state
    // of an answer lives in each connection's own parser.
    static const http_parser_settings s = [] {
      http_parser_settings t;
      http_parser_settings_init(&t);
      t.on_message_begin = message_begin;
      t.on_header_field = header_field;
      t.on_header_value = header_value;
      t.on_headers_complete = headers_complete;
      t.on_body = body;
      t.on_message_complete = message_complete;
      return t;
    }();
    return s;
  }
};

http_connection::http_connection(tool::async::dispatch* owner) : pipe_connection(owner) {}

// Must run before each new answer: the parser keeps its error and position until it is initialised
// again, and a reused connection would carry them over.
void http_connection::reset_parser() {
  http_parser_init(&parser_, HTTP_RESPONSE);
  parser_.data = this;
  answer_started_ = false;
  body_cut_ = false;
  announced_ = 0;
  status_ = 0;
  header_name_ = tool::string();
  header_value_ = tool::string();
  header_pending_ = false;
}

// Scheme, host and port must all equal those of the last request. Ports are compared as stored, so
// 0 (the default) does not match an explicit 443.
bool http_connection::is_idle_for(const tool::url& u) const {
  return is_idle() && state() == state_connected && url_.scheme == u.scheme && url_.host == u.host &&
         url_.port == u.port;
}

void http_connection::begin_answer(html::request* rq) {
  reset_parser();
  rq_ = rq;
}

void http_connection::start(html::request* rq) {
  reset_parser();
  // Set before anything can fail, because end_request reports only to the request held here.
  rq_ = rq;
  // A reused connection's idle timer must not close it under this request.
  if (idle_timer_) {
    idle_timer_->cancel();
    idle_timer_ = nullptr;
  }
  url_ = rq->url_for_sending();
  // An open connection writes at once; otherwise on_connected writes once the connection is up.
  if (connected_ && state() == state_connected) {
    write_request();
    return;
  }
  if (url_.host.is_empty()) {
    end_request(0, false);
    return;
  }
  const bool tls = url_.scheme == "https";
  // A port of 0 means the scheme's default, so https without a port connects to 443.
  const int port = url_.port ? url_.port : (tls ? 443 : 80);
  if (!connect(url_.host.chars(), port, tls)) end_request(0, false);
}

void http_connection::on_connected() {
  connected_ = true;
  write_request();
}

void http_connection::write_request() {
  html::request* rq = rq_.ptr();
  if (!rq) return;
  // Runs before the data and headers are read below, so what it changes in them is what gets sent.
  rq->prepare_for_sending();
  // A form body goes out with its length too.
  if (rq->method != "GET" && !rq->data.is_empty() && !rq->request_headers.contains(tool::string("Content-Length"))) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%d", rq->data.length());
    (void)rq->request_headers.set(tool::string("Content-Length"), tool::string(digits));
  }
  tool::string head = rq->method;
  head += " ";
  head += url_.compose(true);
  head += " HTTP/1.1\r\n";
  head += host_line(url_);
  head += rq->header_block();
  head += "\r\n";
  (void)send(tool::slice<unsigned char>(reinterpret_cast<const unsigned char*>(head.c_str()), head.length()));
  // Kept because the answer overwrites the request's data; follow_redirect puts this copy back to
  // send it again.
  body_ = rq->data;
  if (!rq->data.is_empty()) (void)send(tool::slice<unsigned char>(rq->data.begin(), rq->data.length()));
}

// The port is written only when the URL has one: host h with port 8080 gives "Host: h:8080", with
// port 0 just "Host: h".
tool::string host_line(const tool::url& u) {
  tool::string line = "Host: ";
  line += u.host;
  if (u.port) {
    char port[16];
    std::snprintf(port, sizeof port, ":%d", u.port);
    line += port;
  }
  line += "\r\n";
  return line;
}

void http_connection::on_sent() {}

void http_connection::on_data(const unsigned char* bytes, size_t count) {
  // Ending the request or closing can drop other handles to this connection, so one is held until
  // the function returns.
  tool::handle<http_connection> hold(this);
  const size_t used = http_parser_execute(&parser_, &parser_callbacks::settings(),
                                          reinterpret_cast<const char*>(bytes), count);
  // Tested before the parser's error, because stopping in the body callback sets that error too. A
  // cut body fails with the answer's own status, not with unparsable.
  if (body_cut_) {
    end_request(status_, false);
    cancel();
    return;
  }
  if (HTTP_PARSER_ERRNO(&parser_) != HPE_OK || parser_.upgrade || used != count) {
    // An answer already completed keeps its ending; the leftover is the error.
    end_request(unparsable, false);
    cancel();
  }
}

void http_connection::on_closed() {
  tool::handle<http_connection> hold(this);
  // An idle connection that closes has no request to tell.
  if (!rq_) return;
  if (!answer_started_) {
    // Nothing came back: the peer closed or reset the connection.
    end_request(0, false);
    return;
  }
  // The end of the stream ends an answer without a length, and is an
  // error in the middle of one.
  (void)http_parser_execute(&parser_, &parser_callbacks::settings(), nullptr, 0);
  // A proper end has gone through complete_message and cleared rq_, so a request still here lost
  // part of its answer.
  if (rq_) end_request(unparsable, false);
}

void http_connection::on_error(int) { end_request(0, false); }

// Reports nothing to the request: rq_ is cleared before the close, so on_closed finds none.
// Callers that want a failure reported call end_request first.
void http_connection::cancel() {
  if (idle_timer_) {
    idle_timer_->cancel();
    idle_timer_ = nullptr;
  }
  rq_ = nullptr;
  close();
}

void http_connection::store_pending_header() {
  // An answer without headers comes here from headers_complete with nothing to store.
  if (!header_pending_ && header_name_.is_empty()) return;
  if (rq_ && !header_name_.is_empty()) (void)rq_->response_headers.set(header_name_, header_value_);
  header_value_ = tool::string();
  header_pending_ = false;
}

void http_connection::end_request(int32_t status, bool ok) {
  // The request is taken out of rq_ before it is told, so a second call made meanwhile returns at
  // once. The local handle keeps it alive through the callbacks.
  tool::handle<html::request> rq = std::move(rq_);
  if (!rq) return;
  rq->append_data(nullptr, 0);
  if (ok)
    rq->succeed(status);
  else
    rq->fail(status);
}

void http_connection::complete_message() {
  html::request* rq = rq_.ptr();
  if (!rq) return;
  // A switch of protocols is no answer this client can read.
  if (parser_.upgrade) {
    end_request(unparsable, false);
    cancel();
    return;
  }
  if (status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308) {
    const tool::string* location = rq->response_headers.get_ptr(tool::string("Location"));
    // A 3xx answer without a Location, or past the redirect limit, is not followed and goes on
    // below as the final answer.
    if (location && !location->is_empty() && follow_redirect(location->chars())) {
      if (keep_alive_) keep_idle();
      else cancel();
      return;
    }
  }
  tool::handle<html::request> hold(rq);
  // Cleared before succeed runs, so nothing that happens to the connection afterwards can end this
  // request again.
  rq_ = nullptr;
  hold->append_data(nullptr, 0);
  hold->succeed(status_);
  if (keep_alive_) keep_idle();
  else cancel();
}

// True means the redirect was dealt with, which includes a refused one whose request has already
// failed. False leaves the 3xx answer to the caller.
bool http_connection::follow_redirect(tool::chars location) {
  html::request* rq = rq_.ptr();
  // The count lives in the request and so carries over from one connection to the next. The fifth
  // redirect is followed; the sixth makes it 6 and is not.
  if (++rq->redirect_count > max_redirects) return false;
  const tool::string current = url_.compose(true);
  // Location may be relative, so it is resolved against the URL just requested.
  tool::string next = tool::url::resolve(current.chars(), location);
  if (html::leaves_https(url_, tool::url(next.chars()))) {
    // Not followed: the request fails rather than go on in the clear.
    end_request(html::insecure_redirect_status, false);
    return true;
  }
  rq->loaded_url = std::move(next);
  // The redirect's headers must not mix with those of the next answer.
  rq->response_headers.clear();
  rq->data = body_;
  // Clearing rq_ could release the last handle, so the request is held until the next connection
  // has taken it.
  tool::handle<html::request> hold(rq);
  rq_ = nullptr;
  inet_client_internal::start_on_pool(hold.ptr(), owner());
  return true;
}

void http_connection::keep_idle() {
  rq_ = nullptr;
  // The pool holds the connection while it is open; the timer only closes
  // it (and leaves its own handle alone while it runs).
  idle_timer_ = tool::handle<tool::async::timer>(new tool::async::timer(owner(), [this] { close(); }));
}

void inet_client_internal::start_on_pool(html::request* rq, tool::async::dispatch* d) {
  sweep();
  const tool::url u = rq->url_for_sending();
  for (auto& c : pool)
    if (c->is_idle_for(u)) {
      // A handle of its own, because start may fail at once and run code that changes the pool,
      // which would leave the loop's reference dangling.
      tool::handle<http_connection> reuse = c;
      reuse->start(rq);
      return;
    }
  tool::handle<http_connection> c(new http_connection(d));
  // Added before start, so the pool owns the connection while it connects and cancel can find it.
  pool.push_back(c);
  c->start(rq);
}

void inet_client_internal::send(html::view* v, html::request* rq) {
  tool::handle<tool::async::dispatch> d = v->dispatcher ? v->dispatcher : tool::async::dispatch::current();
  start_on_pool(rq, d.ptr());
}

// Looks only in the calling thread's pool, so a request has to be cancelled on the thread that
// sent it. A request no connection serves is ignored.
void inet_client_internal::cancel(html::request* rq) {
  for (size_t i = 0; i < pool.size(); ++i)
    if (pool[i]->serves(rq)) {
      tool::handle<http_connection> c = pool[i];
      c->cancel();
      return;
    }
}

void close_connections() {
  std::vector<tool::handle<http_connection>> all;
  // The pool is emptied first, so closing the connections cannot disturb the loop over them. Only
  // this thread's connections are closed.
  all.swap(pool);
  for (auto& c : all) c->cancel();
}

}  // namespace http
