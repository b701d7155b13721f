#pragma once
// A resource load request with its default field values; the loaders of
// the view fill it in.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "tool/array.h"
#include "tool/dictionary.h"
#include "tool/resource.h"
#include "tool/string.h"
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

  tool::chars class_name() const override { return tool::chars("html::request"); }

 protected:
  request(tool::wchars u, int32_t t);
  ~request() override;
};

// Serves a request at once through the engine's loader (the view's loader,
// else "vorlix:" URLs from the engine archive and the host's callback);
// true when data arrived. html/css installs it at start-up: html_dom does
// not link the library that implements it.
using engine_resource_loader = bool (*)(request* rq, view* v, bool asynchronous);
void set_engine_resource_loader(engine_resource_loader loader);
engine_resource_loader installed_engine_resource_loader();

}  // namespace html
