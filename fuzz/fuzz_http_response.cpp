// Fuzz target of the own HTTP client's answer reader: the bytes, in pieces
// whose sizes the first byte chooses, then the end of the stream. The
// request ends once (succeed or fail) and is then read like a Response.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_dispatch.h"
#include "html/dom/request.h"
#include "http/http_connection.h"
#include "tool/async_dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  tool::handle<tool::async::dispatch> d = tool::async::dispatch::current();
  {
    tool::handle<html::request> rq = html::request::create(tool::wchars(u"http://h:1/x", 12), 5);
    tool::handle<http::http_connection> c(new http::http_connection(d.ptr()));
    c->begin_answer(rq.ptr());
    const size_t step = size_t(data[0] % 64) + 1;
    ++data;
    --size;
    for (size_t at = 0; at < size; at += step) c->feed(data + at, size - at < step ? size - at : step);
    c->feed_end();
    (void)rq->header_block();
    (void)rq->effective_url();
  }
  fuzz_fixture::settle(d.ptr());
  return 0;
}
