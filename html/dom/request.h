#pragma once
// A resource load request with its default field values; the loaders of
// the view fill it in.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "tool/array.h"
#include "tool/dictionary.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/url.h"
#include "tool/value.h"

namespace html {

class node;
class request;
class view;

// Holds a node through its external count, so a request in flight keeps
// the element that asked for it without taking part in the tree's own
// ownership.
class node_ext_ref {
 public:
  node_ext_ref() = default;
  node_ext_ref(node* n) { set(n); }
  node_ext_ref(const node_ext_ref& other) { set(other.n_); }
  node_ext_ref& operator=(const node_ext_ref& other) {
    set(other.n_);
    return *this;
  }
  node_ext_ref& operator=(node* n) {
    set(n);
    return *this;
  }
  ~node_ext_ref() { set(nullptr); }

  node* ptr() const { return n_; }
  node* operator->() const { return n_; }
  explicit operator bool() const { return n_ != nullptr; }

 private:
  void set(node* n);
  node* n_ = nullptr;
};

// One name and value of a request's form-field list.
struct form_field {
  tool::ustring name;
  tool::ustring value;
};

// A progress function of a request and the one installed before it; runs
// on the owner view's thread with (request, bytes received, expected length).
class request_progress_callback : public tool::resource {
 public:
  std::function<void(request*, int32_t, int32_t)> progress;
  tool::handle<tool::resource> previous;

 protected:
  ~request_progress_callback() override = default;
  friend class request;
};

// The response part of a request.
class response {
 public:
  virtual request* get_request() = 0;

 protected:
  ~response() = default;
};

class request : public tool::resource, public response, public tool::weakable {
 public:
  static constexpr uint32_t valid_magic = 0xAFEDAFED;
  static constexpr int32_t unset = int32_t(0x80000000);

  static tool::handle<request> create(tool::wchars url, int32_t type);

  request* get_request() override { return this; }
  // The loader's URL when it set one, else the requested URL.
  tool::ustring effective_url() const;

  uint32_t magic = valid_magic;
  node_ext_ref requester;
  tool::ustring url;
  // The URL the data finally came from (a redirect, an archive entry).
  tool::string loaded_url;
  int32_t status = unset;
  int32_t type = 0;  // window icons use 5
  tool::string key;  // the sheet key of a style-data request
  tool::string method = tool::string("GET");
  tool::array<tool::handle<tool::resource>> handles;
  int64_t start_ms = 0;
  tool::dictionary<tool::string, tool::string, 11> request_headers;
  tool::dictionary<tool::string, tool::string, 11> response_headers;
  tool::array<uint8_t> data;
  tool::string mime_type;
  tool::string charset;
  // 1 once the request is served; a synchronous caller polls it from
  // another thread.
  std::atomic<int32_t> done{0};
  bool succeeded = false;
  bool synchronous = false;
  // 255 until the host's callback answers; 1 when the host took the
  // request over and delivers it later.
  int32_t host_answer = 255;
  // Set once the document counted the request as pending, so its
  // completion counts it off exactly once.
  bool counted_pending = false;
  tool::ustring principal;
  int32_t delivery_state = 255;
  tool::weak_handle<view> owner_view;
  tool::handle<tool::resource> callbacks;
  tool::value context;
  tool::array<tool::handle<tool::resource>> requesters;
  tool::array<tool::handle<tool::resource>> delivered_to;

  // ---- on the way over the network ----
  tool::array<form_field> form_fields;
  // From the response's Content-Length; `unset` when it gave none.
  int32_t expected_length = unset;
  tool::string proxy_host;
  int32_t proxy_port = unset;
  int32_t redirect_count = 0;
  // Set by the view while the host or the network still serves it.
  bool outstanding = false;
  uint8_t no_cache = 255;  // tri-state: 255 unset, 0, 1
  tool::handle<tool::resource> progress_callbacks;
  std::atomic<int32_t> progress_pending{0};

  // Ends the request as answered: ok for 200-299, done set, a gzip or
  // deflate body decoded, the completion posted to the owner view. Any
  // thread.
  void succeed(int32_t status_code);
  // Ends the request as failed with `status_code`; otherwise as succeed.
  void fail(int32_t status_code);
  // Ends an undelivered request with status 0 on the calling (the view's)
  // thread and drops the owner link, so a transport finishing later posts
  // nothing. Does nothing once the data was delivered.
  void abort();
  // Appends received bytes (none: only a notification, which also gives
  // back large unfilled room) and posts one progress notification unless
  // one is waiting. Any thread.
  void append_data(const uint8_t* bytes, size_t count);
  // Undoes a "gzip" or "deflate" Content-Encoding; on success the header
  // goes too. False, leaving data and header, when the body does not inflate
  // or there was nothing to undo.
  bool decode_content();
  // Links the request to the view that completes it and lists it among the
  // view's in-flight requests.
  void set_owner_view(view* v);
  // Takes the request off its owner view's in-flight list.
  void untrack();
  // Accept-Encoding, Content-Type and Content-Length, and the body of form
  // fields, as the request goes out.
  void prepare_for_sending();
  // Every request header as "Name: value\r\n", in insertion order.
  tool::string header_block() const;
  // Stores the response's MIME type and charset; says whether the type suits
  // the request's kind.
  bool accept_content_type(tool::chars value);
  // The form fields as "name=value&..." with both parts %-escaped UTF-8.
  tool::string form_fields_as_query() const;
  // The effective (else requested) URL, with a GET request's form fields
  // added to the query.
  tool::url url_for_sending() const;
  // The requested URL as UTF-8.
  tool::string url_utf8() const;
  // Makes `fn` the head of the progress chain, keeping the earlier chain
  // behind it when `keep_previous`.
  void add_progress_callback(std::function<void(request*, int32_t, int32_t)> fn, bool keep_previous);
  // Runs the progress chain, head first, then clears the pending flag.
  void run_progress_callbacks(int32_t received, int32_t expected);

  tool::chars class_name() const override { return tool::chars("html::request"); }

 protected:
  request(tool::wchars u, int32_t t);
  ~request() override;

 private:
  void finish(int32_t status_code, bool ok);
};

// The status a request fails with when an https answer redirects it to
// another scheme: the redirect is not followed, so a secure request never
// continues in the clear (the platform client's own code for this refusal).
inline constexpr int32_t insecure_redirect_status = 12040;
// Whether a redirect from `from` to `to` would leave https.
bool leaves_https(const tool::url& from, const tool::url& to);

// Where the view's network requests go; both HTTP clients derive from it.
class inet_client : public tool::resource {
 public:
  // Starts the request; it ends later through succeed or fail.
  virtual void send(view* v, request* rq) = 0;
  // Stops serving `rq` (its view is closing): a transfer under way ends
  // within a moment without ending the request, which the caller ends.
  virtual void cancel(request* rq) { (void)rq; }

 protected:
  ~inet_client() override = default;
};

// The network options a view's clients read, as they stand now: options 2
// (connect time-out), 3 (an untrusted authority: 1 ask, 2 ignore, other
// values fail), 15 (body limit) and 18 (which client) from the engine's
// option store, and the extra trusted authorities.
struct network_settings {
  int32_t connect_timeout_ms = 10000;
  int32_t untrusted_authority = 1;
  int32_t max_body_mib = 128;
  bool own_client = false;
  // A PEM file of extra trusted authorities (tests); empty for none.
  tool::string extra_ca_file;
};
network_settings network_options();
// Sets the extra trusted authorities' PEM file (empty: none).
void set_extra_ca_file(tool::chars path);

// Makes a view's HTTP client: the engine's own when `own_client`, else the
// WinINet one; null when none can be made. The http library installs it.
using http_client_maker = tool::handle<inet_client> (*)(bool own_client);
void set_http_client_maker(http_client_maker maker);
// Gives a network request to the view's HTTP client, made on first use (a
// view keeps its first client); without one the request fails with -1.
void send_http_request(view* v, request* rq);

// The largest body a client reads, in bytes.
size_t max_body_bytes();

// Serves a request at once through the engine's loader (the view's loader,
// else "vorlix:" URLs from the engine archive and the host's callback);
// true when data arrived. html/css installs it at start-up: html_dom does
// not link the library that implements it.
using engine_resource_loader = bool (*)(request* rq, view* v, bool asynchronous);
void set_engine_resource_loader(engine_resource_loader loader);
engine_resource_loader installed_engine_resource_loader();

}  // namespace html
