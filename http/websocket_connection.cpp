/*
 * Speaks the WebSocket protocol over a stream connection: it sends the HTTP upgrade request once
 * connected, then cuts the incoming bytes into frames and turns them into events. Bytes gather in
 * input_, with input_pos_ marking how far they are used; frames are read only after the upgrade
 * was accepted. Fragments collect in message_ until the final one, then deliver chooses the event.
 * Handlers may close the connection, so stopped_ and the state are checked again after events.
 */
#include "http/websocket_connection.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "http/http_connection.h"
#include "tool/utf8.h"

namespace http {

namespace {

enum : int32_t { op_continuation = 0, op_text = 1, op_binary = 2, op_close = 8, op_ping = 9, op_pong = 10 };

std::atomic<uint32_t> mask_state{0};

uint32_t time_seed() {
  uint32_t t = uint32_t(std::time(nullptr));
  // Zero is avoided because the generator below would return 0 forever from it.
  return t ? t : 1;
}

}  // namespace

uint32_t next_mask_key() {
  static std::once_flag once;
  std::call_once(once, [] { mask_state.store(time_seed()); });
  uint32_t x = mask_state.load();
  if (x == 0) x = time_seed();
  // One step of a multiplicative generator: 1 gives 16807, and 200000 gives 3361400000 -
  // 2147483647 = 1213916353.
  x = uint32_t(16807u * x - (x / 127773u) * 2147483647u);
  mask_state.store(x);
  return x;
}

websocket_connection::websocket_connection(tool::async::dispatch* owner) : pipe_connection(owner) {}

bool websocket_connection::connect_to_url(tool::chars url_text) {
  url_text_ = tool::string(url_text);
  url_.parse(url_text);
  const bool tls = url_.scheme == "wss";
  const int port = url_.port ? url_.port : (tls ? 443 : 80);
  if (!url_.port) url_.port = port;
  return connect(url_.host.chars(), port, tls);
}

void websocket_connection::on_connected() {
  tool::string text = "GET ";
  text += url_.path.is_empty() ? tool::string("/") : url_.path;
  if (!url_.query.is_empty()) {
    text += "?";
    text += url_.query;
  }
  text += " HTTP/1.1\r\n";
  text += host_line(url_);
  text += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  text += "Sec-WebSocket-Key: q7WmTfBzR2kNpV0vYdHcEg==\r\n";
  text += "Sec-WebSocket-Version: 13\r\n\r\n";
  (void)send(tool::slice<unsigned char>(reinterpret_cast<const unsigned char*>(text.c_str()), text.length()));
}

void websocket_connection::on_data(const unsigned char* bytes, size_t count) {
  // A handler may drop the last outside reference; this one keeps the object alive until the
  // function returns.
  tool::handle<websocket_connection> hold(this);
  input_.insert(input_.end(), bytes, bytes + count);
  // Bytes behind the upgrade answer stay in input_ and are read as frames in the same call.
  if (!handshake_done_ && !read_handshake()) return;
  read_frames();
}

// The upgrade answer, buffered until its empty line (and capped).
void websocket_connection::consume(size_t count) {
  // Moves the mark and shifts the buffer only when more than half is used. Of 1000 bytes, using
  // 400 just moves the mark; 200 more make 600, and the remaining 400 move to the front. Pointers
  // into input_ are invalid afterwards.
  input_pos_ += count;
  if (input_pos_ == input_.size()) {
    input_.clear();
    input_pos_ = 0;
  } else if (input_pos_ > input_.size() / 2) {
    input_.erase(input_.begin(), input_.begin() + ptrdiff_t(input_pos_));
    input_pos_ = 0;
  }
}

// True only when frames may be read next; false while the answer is incomplete, was refused, or
// on_open ended the connection.
bool websocket_connection::read_handshake() {
  const tool::chars text(reinterpret_cast<const char*>(input_.data()), int32_t(input_.size()));
  int32_t end = -1;
  for (int32_t i = 0; i + 3 < text.size(); ++i)
    if (text[i] == '\r' && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n') {
      end = i + 4;
      break;
    }
  if (end < 0) {
    if (input_.size() > max_handshake) fail_and_close("data reading error");
    return false;
  }
  // The search below needs no bound, since the empty line found above guarantees a '\r'.
  int32_t line_end = 0;
  while (text[line_end] != '\r') ++line_end;
  const std::string line(text.start, size_t(line_end));
  int status = 0;
  if (std::sscanf(line.c_str(), "HTTP/1.1 %d", &status) != 1 || status != 101) {
    std::string message = "got bad status connecting to " + std::string(url_text_.c_str()) + ": " + line;
    input_.clear();
    on_error(message.c_str(), message.size());
    return false;
  }
  // Used up and marked as done before on_open, so a handler finds the connection ready.
  consume(size_t(end));
  handshake_done_ = true;
  on_open();
  return !stopped_ && state() != state_closing && state() != state_closed;
}

void websocket_connection::read_frames() {
  // Two bytes are the smallest header. An incomplete frame is left unconsumed and parsed from its
  // start again when more arrives.
  while (input_.size() - input_pos_ >= 2 && !stopped_ && state() != state_closing && state() != state_closed) {
    const uint8_t* b = input_.data() + input_pos_;
    const size_t available = input_.size() - input_pos_;
    const bool fin = (b[0] & 0x80) != 0;
    const int32_t opcode = b[0] & 0x0F;
    const bool masked = (b[1] & 0x80) != 0;
    const uint32_t code = b[1] & 0x7F;
    // The length code decides the header's size: 126 adds two length bytes, 127 adds eight, and a
    // mask four more. A masked frame with code 126 has 8 header bytes.
    size_t header = code == 126 ? 4 : code == 127 ? 10 : 2;
    if (masked) header += 4;
    if (available < header) return;
    uint64_t length = code;
    if (code == 126) length = (uint64_t(b[2]) << 8) | b[3];
    if (code == 127) {
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | b[i];
    }
    // Lengths are checked before any sum can overflow.
    if (length > max_message || size_t(message_.length()) + length > max_message) {
      fail_and_close("message too big");
      return;
    }
    if (available - header < length) return;
    tool::array<uint8_t> payload;
    (void)payload.assign(tool::bytes(b + header, int32_t(length)));
    if (masked) {
      // The key is the last four header bytes; applying it a second time restores the payload.
      const uint8_t* key = b + header - 4;
      for (int32_t i = 0; i < payload.length(); ++i) payload[i] ^= key[i % 4];
    }
    // Only now, because b points into input_ and the payload had to be copied first.
    consume(header + size_t(length));
    // Control frames stand apart from a fragmented message around them.
    if (opcode >= op_close) {
      if (!deliver(opcode, payload)) return;
      continue;
    }
    (void)message_.append(payload.as_slice());
    // Continuations carry no type of their own, so the first fragment's opcode stays for the whole
    // message.
    if (opcode != op_continuation) message_opcode_ = opcode;
    if (!fin) continue;
    // Taken out before delivery, so message_ is already empty for the next message.
    tool::array<uint8_t> message = std::move(message_);
    message_.size(0);
    if (!deliver(message_opcode_, message)) return;
  }
}

// False tells read_frames to stop at once.
bool websocket_connection::deliver(int32_t opcode, tool::array<uint8_t>& payload) {
  switch (opcode) {
    case op_text: {
      tool::array<char16_t> text;
      if (!tool::utf8_decode(text, true, payload.begin(), payload.length())) {
        fail_and_close("invalid utf-8 sequence");
        return false;
      }
      on_text(text.begin(), size_t(text.length()));
      return !stopped_;
    }
    case op_binary: on_binary(payload.begin(), size_t(payload.length())); return !stopped_;
    case op_close:
      // Set first, so frames behind the close frame are not read.
      stopped_ = true;
      close();
      return false;
    // A pong has to carry the ping's payload back.
    case op_ping: (void)send_frame(payload.begin(), size_t(payload.length()), op_pong); return true;
    case op_pong: return true;
    default: {
      char text[96];
      std::snprintf(text, sizeof text, "unexpected websocket message, opcode %d (0x%x)", opcode, unsigned(opcode));
      fail_and_close(text);
      return false;
    }
  }
}

void websocket_connection::fail_and_close(const char* text) {
  // Stops the frame loop before a handler runs; the reason is reported before the connection
  // closes.
  stopped_ = true;
  on_error(text, std::strlen(text));
  close();
}

// Sends the bytes as one unfragmented frame. True means that it was handed to send, not that it
// went out.
bool websocket_connection::send_frame(const uint8_t* bytes, size_t count, int32_t opcode) {
  if (state() != state_connecting && state() != state_connected) return false;
  tool::array<uint8_t> frame;
  (void)frame.push(uint8_t(0x80 | (opcode & 0x0F)));
  const uint8_t mask_bit = mask_outgoing ? 0x80 : 0;
  // The shortest form is used: 125 fits the second byte, 300 becomes 126, 1, 44, and 70000 becomes
  // 127 and eight bytes ending in 1, 17, 112.
  if (count <= 125) {
    (void)frame.push(uint8_t(mask_bit | count));
  } else if (count <= 0xFFFF) {
    (void)frame.push(uint8_t(mask_bit | 126));
    (void)frame.push(uint8_t(count >> 8));
    (void)frame.push(uint8_t(count));
  } else {
    (void)frame.push(uint8_t(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) (void)frame.push(uint8_t(uint64_t(count) >> shift));
  }
  uint8_t key[4] = {0, 0, 0, 0};
  if (mask_outgoing) {
    const uint32_t k = next_mask_key();
    for (int i = 0; i < 4; ++i) key[i] = uint8_t(k >> (8 * i));
    (void)frame.append(key, 4);
  }
  // Masking starts behind the header and changes the copy in the frame, not the caller's bytes.
  const int32_t start = frame.length();
  (void)frame.append(bytes, int32_t(count));
  if (mask_outgoing)
    for (int32_t i = 0; i < int32_t(count); ++i) frame[start + i] ^= key[i % 4];
  (void)send(tool::slice<unsigned char>(frame.begin(), frame.length()));
  return true;
}

void websocket_connection::on_closed() { on_close(); }

void websocket_connection::on_error(int code) {
  // Only negative codes are libuv errors with a text; for others the sink gets null and 0.
  if (code < 0) {
    const char* text = uv_strerror(code);
    on_error(text, std::strlen(text));
  } else {
    on_error(nullptr, 0);
  }
}

}  // namespace http
