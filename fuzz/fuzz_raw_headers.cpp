// Fuzz target of the WinINet client's raw header splitter.
#include <cstddef>
#include <cstdint>

#include "html/dom/request.h"
#include "http/win_inet_client.h"

// Stores the input, up to 1 MiB, as the raw headers of a newly created request, then runs
// decode_content on that same request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  tool::handle<html::request> rq = html::request::create(tool::wchars(u"http://h:1/x", 12), 5);
  html::store_raw_headers(rq.ptr(), tool::chars(reinterpret_cast<const char*>(data), int32_t(size)));
  (void)rq->decode_content();
  return 0;
}
