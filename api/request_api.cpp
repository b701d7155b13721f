// The request sub-table: a host reads the engine's request and completes it.
#include "api/request_api.h"

#include "html/dom/request.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace api {

namespace {

constexpr int32_t ok = 0;
constexpr int32_t bad_parameter = 1;
constexpr int32_t out_of_range = 2;

html::request* request_of(vorlix_request rq) { return reinterpret_cast<html::request*>(rq); }

using headers = tool::dictionary<tool::string, tool::string, 11>;

int32_t give_narrow(const tool::string& text, vorlix_narrow_receiver receiver, void* param) {
  receiver(text.c_str(), uint32_t(text.length()), param);
  return ok;
}
int32_t give_wide(const tool::ustring& text, vorlix_wide_receiver receiver, void* param) {
  receiver(text.c_str(), uint32_t(text.length()), param);
  return ok;
}

int32_t request_add_ref(vorlix_request rq) {
  if (!rq) return bad_parameter;
  request_of(rq)->add_ref();
  return ok;
}
int32_t request_release(vorlix_request rq) {
  if (!rq) return bad_parameter;
  request_of(rq)->release();
  return ok;
}

int32_t request_url(vorlix_request rq, vorlix_narrow_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return give_narrow(tool::to_utf8(request_of(rq)->url.chars()), receiver, param);
}
int32_t request_content_url(vorlix_request rq, vorlix_narrow_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return give_narrow(tool::to_utf8(request_of(rq)->effective_url().chars()), receiver, param);
}
int32_t request_method(vorlix_request rq, const char** out) {
  if (!rq || !out) return bad_parameter;
  *out = request_of(rq)->method.c_str();  // valid while the request lives and keeps its method
  return ok;
}
int32_t request_data_type(vorlix_request rq, uint32_t* out) {
  if (!rq || !out) return bad_parameter;
  *out = uint32_t(request_of(rq)->type);
  return ok;
}
int32_t request_received_data_type(vorlix_request rq, vorlix_narrow_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return give_narrow(request_of(rq)->mime_type, receiver, param);
}

int32_t request_parameter_count(vorlix_request rq, uint32_t* out) {
  if (!rq || !out) return bad_parameter;
  *out = uint32_t(request_of(rq)->form_fields.length());
  return ok;
}
int32_t request_nth_parameter_name(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  const tool::array<html::form_field>& fields = request_of(rq)->form_fields;
  if (n >= uint32_t(fields.length())) return out_of_range;
  return give_wide(fields[int32_t(n)].name, receiver, param);
}
int32_t request_nth_parameter_value(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  const tool::array<html::form_field>& fields = request_of(rq)->form_fields;
  if (n >= uint32_t(fields.length())) return out_of_range;
  return give_wide(fields[int32_t(n)].value, receiver, param);
}

int32_t request_times(vorlix_request rq, uint32_t* sent, uint32_t* received) {
  if (!rq || !sent || !received) return bad_parameter;
  *sent = uint32_t(request_of(rq)->start_ms);
  *received = 0;  // the receive time is not kept
  return ok;
}

int32_t header_count(const headers& h, uint32_t* out) {
  *out = uint32_t(h.size());
  return ok;
}
int32_t header_part(const headers& h, uint32_t n, bool value, vorlix_wide_receiver receiver, void* param) {
  if (n >= uint32_t(h.size())) return out_of_range;
  const auto& item = h.item_at(int32_t(n));
  return give_wide(tool::from_utf8((value ? item.val : item.key).chars()), receiver, param);
}

int32_t request_header_count(vorlix_request rq, uint32_t* out) {
  if (!rq || !out) return bad_parameter;
  return header_count(request_of(rq)->request_headers, out);
}
int32_t request_nth_header_name(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return header_part(request_of(rq)->request_headers, n, false, receiver, param);
}
int32_t request_nth_header_value(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return header_part(request_of(rq)->request_headers, n, true, receiver, param);
}
int32_t response_header_count(vorlix_request rq, uint32_t* out) {
  if (!rq || !out) return bad_parameter;
  return header_count(request_of(rq)->response_headers, out);
}
int32_t response_nth_header_name(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return header_part(request_of(rq)->response_headers, n, false, receiver, param);
}
int32_t response_nth_header_value(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return header_part(request_of(rq)->response_headers, n, true, receiver, param);
}

int32_t request_completion_status(vorlix_request rq, uint32_t* state, uint32_t* status) {
  if (!rq || !state || !status) return bad_parameter;
  html::request* r = request_of(rq);
  *state = r->done.load() ? (r->succeeded ? 1 : 2) : 0;
  *status = uint32_t(r->status);
  return ok;
}

int32_t request_proxy_host(vorlix_request rq, vorlix_narrow_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  return give_narrow(request_of(rq)->proxy_host, receiver, param);
}
int32_t request_proxy_port(vorlix_request rq, int32_t* out) {
  if (!rq || !out) return bad_parameter;
  const int32_t port = request_of(rq)->proxy_port;
  *out = port == html::request::unset ? 0 : port;
  return ok;
}

int32_t complete(vorlix_request handle, uint32_t status, const uint8_t* data, uint32_t length, bool success) {
  if (!handle || (data && length > uint32_t(INT32_MAX))) return bad_parameter;
  tool::handle<html::request> rq(request_of(handle));
  if (data) rq->data.assign(tool::bytes(data, int32_t(length)));
  rq->status = int32_t(status);
  rq->succeeded = success && status >= 200 && status < 300;
  rq->done.exchange(1);
  // The waiting parties hear of it on the view's thread.
  if (tool::handle<html::view> v = rq->owner_view.ptr()) v->post_call([v, rq] { (void)v->complete_request(rq.ptr()); });
  return ok;
}

int32_t request_set_succeeded(vorlix_request rq, uint32_t status, const uint8_t* data, uint32_t length) {
  return complete(rq, status, data, length, true);
}
int32_t request_set_failed(vorlix_request rq, uint32_t status, const uint8_t* data, uint32_t length) {
  return complete(rq, status, data, length, false);
}

int32_t request_append_data(vorlix_request rq, const uint8_t* data, uint32_t length) {
  if (!rq || !data || length > uint32_t(INT32_MAX)) return bad_parameter;
  request_of(rq)->data.append(tool::bytes(data, int32_t(length)));
  return ok;
}

int32_t set_header(headers& h, const vorlix_wchar* name, const vorlix_wchar* value) {
  const tool::string key = tool::to_utf8(tool::wchars::from_cstr(name));
  (void)h.set(key, tool::to_utf8(tool::wchars::from_cstr(value)));
  return ok;
}
int32_t request_set_header(vorlix_request rq, const vorlix_wchar* name, const vorlix_wchar* value) {
  if (!rq || !name || !value) return bad_parameter;
  return set_header(request_of(rq)->request_headers, name, value);
}
int32_t response_set_header(vorlix_request rq, const vorlix_wchar* name, const vorlix_wchar* value) {
  if (!rq || !name || !value) return bad_parameter;
  return set_header(request_of(rq)->response_headers, name, value);
}
int32_t request_set_received_data_type(vorlix_request rq, const char* type) {
  if (!rq || !type) return bad_parameter;
  request_of(rq)->mime_type = tool::string(type);
  return ok;
}
int32_t request_set_received_data_encoding(vorlix_request rq, const char* encoding) {
  if (!rq || !encoding) return bad_parameter;
  request_of(rq)->charset = tool::string(encoding);
  return ok;
}
int32_t request_received_data(vorlix_request rq, vorlix_byte_receiver receiver, void* param) {
  if (!rq || !receiver) return bad_parameter;
  const tool::array<uint8_t>& data = request_of(rq)->data;
  static const uint8_t empty = 0;
  receiver(data.is_empty() ? &empty : data.begin(), uint32_t(data.length()), param);
  return ok;
}

const vorlix_request_api table = {
    &request_add_ref,
    &request_release,
    &request_url,
    &request_content_url,
    &request_method,
    &request_data_type,
    &request_received_data_type,
    &request_parameter_count,
    &request_nth_parameter_name,
    &request_nth_parameter_value,
    &request_times,  // 10
    &request_header_count,
    &request_nth_header_name,
    &request_nth_header_value,
    &response_header_count,
    &response_nth_header_name,
    &response_nth_header_value,
    &request_completion_status,
    &request_proxy_host,
    &request_proxy_port,
    &request_set_succeeded,  // 20
    &request_set_failed,
    &request_append_data,
    &request_set_header,
    &response_set_header,
    &request_set_received_data_type,
    &request_set_received_data_encoding,
    &request_received_data,
};

}  // namespace

const vorlix_request_api* request_api() { return &table; }

}  // namespace api
