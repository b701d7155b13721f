// Fuzz target of the WebSocket client's reader: an upgrade answer and then
// frames, fed in pieces whose sizes the first byte chooses. The connection
// never connects; what it reads goes to handlers that only count.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_dispatch.h"
#include "http/websocket_connection.h"
#include "tool/async_dispatch.h"

namespace {

class counting_socket final : public http::websocket_connection {
 public:
  explicit counting_socket(tool::async::dispatch* d) : websocket_connection(d) {}
  void feed(const uint8_t* bytes, size_t count) { on_data(bytes, count); }
  size_t events = 0;

 protected:
  void on_open() override { ++events; }
  void on_text(const char16_t*, size_t count) override { events += count; }
  void on_binary(const uint8_t*, size_t count) override { events += count; }
  void on_close() override { ++events; }
  void on_error(const char*, size_t) override { ++events; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  tool::handle<tool::async::dispatch> d = tool::async::dispatch::current();
  {
    tool::handle<counting_socket> s(new counting_socket(d.ptr()));
    const size_t step = size_t(data[0] % 64) + 1;
    ++data;
    --size;
    // Half the inputs get a valid upgrade answer in front.
    if (step % 2) {
      static const char answer[] = "HTTP/1.1 101 Switching Protocols\r\n\r\n";
      s->feed(reinterpret_cast<const uint8_t*>(answer), sizeof answer - 1);
    }
    for (size_t at = 0; at < size; at += step) s->feed(data + at, size - at < step ? size - at : step);
  }
  fuzz_fixture::settle(d.ptr());
  return 0;
}
