#pragma once
// A resource load request with its default field values; the loaders of
// the view fill it in.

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
  tool::handle<node> requester;  // FIXME: held through the node's external count
  tool::ustring url;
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
  bool done = false;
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

}  // namespace html
