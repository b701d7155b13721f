/*
 * Runs a TLS client session over a libuv TCP handle without letting mbedtls touch the socket:
 * received ciphertext waits in one buffer that the library pulls from through a callback, and what
 * it produces gathers in another until a flush hands it to uv_write. A connect passes through name
 * lookup, TCP attempts and handshake, and its outcome reaches the owner as transport_connected;
 * reading and writing work from then on. Closing ends in transport_closed once no libuv callback
 * is outstanding. The phase decides what a late callback may still do. The parsed authorities are
 * process-wide and guarded by one mutex.
 */
#include "http/tls_stream.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tool/pipe_connection.h"

namespace http {

namespace {

// The system's trusted authorities.
constexpr const char* system_store = "/etc/ssl/certs/ca-certificates.crt";
// Decrypted bytes handed on per read call.
constexpr size_t read_step = 16384;

std::mutex extra_lock;
// Empty for no extra file. Compared with shared_chain_extra to tell whether the cached chain still
// fits.
std::string extra_ca_file;

// The trusted authorities, parsed once per extra file and shared by the
// streams (a handshake only reads the chain): parsing the system store
// took longer than the handshake itself.
struct authority_chain {
  // Its version stays 0 until a first certificate is parsed, which is how the code below
  // recognises an empty chain.
  mbedtls_x509_crt chain;
  int skipped = 0;  // certificates the parser passed over; negative: failed
  authority_chain() { mbedtls_x509_crt_init(&chain); }
  ~authority_chain() { mbedtls_x509_crt_free(&chain); }
  // The chain owns a linked list of certificates, so a copy would free it twice.
  authority_chain(const authority_chain&) = delete;
  authority_chain& operator=(const authority_chain&) = delete;
};
std::shared_ptr<authority_chain> shared_chain;  // guarded by extra_lock
std::string shared_chain_extra;                 // the extra file it holds

// The chain, parsed again when the extra file changed or the last parse
// found nothing.
std::shared_ptr<authority_chain> trusted_authorities() {
  // Held during the parse too: a second thread waits for the result instead of parsing the same
  // store again.
  std::lock_guard<std::mutex> g(extra_lock);
  // Only the file's name is compared, so new contents under the same name are not picked up while
  // the chain is cached.
  if (shared_chain && shared_chain_extra == extra_ca_file) return shared_chain;
  auto made = std::make_shared<authority_chain>();
  // mbedtls returns 0 when everything parsed, a positive count of certificates it passed over, or
  // a negative error, for example for a file it can't open.
  int skipped = mbedtls_x509_crt_parse_file(&made->chain, system_store);
  if (!extra_ca_file.empty()) {
    int extra = mbedtls_x509_crt_parse_file(&made->chain, extra_ca_file.c_str());
    // A system store that failed (negative) counts as 0 here, so with 2 passed over in the extra
    // file the sum is 2. A negative result for the extra file is dropped, and the system's chain
    // is used alone.
    if (extra > 0) skipped = (skipped > 0 ? skipped : 0) + extra;
  }
  made->skipped = skipped;
  // An empty chain is returned but not cached, so the next stream tries the files again.
  if (made->chain.version != 0) {
    shared_chain = made;
    shared_chain_extra = extra_ca_file;
  }
  return made;
}

// One client connection: a TCP handle of the loop, the TLS session over it,
// and the bytes between them in two growing buffers (so an encrypted write
// of any size goes out whole, in order).
class mbed_stream final : public tool::async::tls_stream {
 public:
  // Only puts the library structures into their initial state, so the destructor can free them
  // even when connect was never called or set_up stopped half way.
  mbed_stream(uv_loop_t* loop, tool::async::pipe_connection& owner) : loop_(loop), owner_(owner) {
    mbedtls_ssl_init(&ssl_);
    mbedtls_ssl_config_init(&config_);
    mbedtls_ctr_drbg_init(&drbg_);
    mbedtls_entropy_init(&entropy_);
  }
  // The stream is freed only once libuv let go of its handles (the
  // connection waits for transport_closed); the library state goes with it.
  ~mbed_stream() override {
    // Users go before what they point to: the session refers to the configuration, that to the
    // generator, and that to the entropy source. The authorities, a member, are released after
    // this body.
    mbedtls_ssl_free(&ssl_);
    mbedtls_ssl_config_free(&config_);
    mbedtls_ctr_drbg_free(&drbg_);
    mbedtls_entropy_free(&entropy_);
  }

  int connect(const char* host, int port) override;
  int start_reading() override;
  int write(const unsigned char* bytes, size_t count) override;
  void close() override;

 private:
  // Runs from left to right, except that a failed TCP attempt goes back to resolving while its
  // handle is replaced, and that closing can follow any earlier phase.
  enum class phase { fresh, resolving, connecting, handshaking, established, closing, closed };

  int set_up(const char* host);
  static void on_resolved(uv_getaddrinfo_t* req, int status, addrinfo* list);
  void connect_next();
  static void on_tcp_connected(uv_connect_t* req, int status);
  static void on_alloc(uv_handle_t* h, size_t suggested, uv_buf_t* buf);
  static void on_tcp_read(uv_stream_t* s, ssize_t count, const uv_buf_t* buf);
  static void on_closed(uv_handle_t* h);
  static int send_to_net(void* self, const unsigned char* bytes, size_t count);
  static int receive_from_net(void* self, unsigned char* bytes, size_t count);
  void handshake_step();
  void read_pump();
  // Writes the encrypted bytes waiting for the socket; `report` calls
  // transport_written when they are out.
  int flush(bool report);
  void fail_connect(int code);
  void finish_close();

  uv_loop_t* loop_;
  // Used up to and including transport_closed, so the owner must live at least that long.
  tool::async::pipe_connection& owner_;
  phase phase_ = phase::fresh;
  // Until the owner asks for data, decrypting waits and the bytes stay in incoming_.
  bool reading_ = false;
  // True from uv_tcp_init until the close callback has run, not merely until uv_close is called.
  bool tcp_open_ = false;
  bool resolve_pending_ = false;
  int writes_in_flight_ = 0;
  uv_tcp_t tcp_{};
  uv_getaddrinfo_t resolve_{};
  uv_connect_t connect_req_{};
  // The head of the list, kept for freeing it; next_ walks along it.
  addrinfo* addresses_ = nullptr;
  addrinfo* next_ = nullptr;
  int port_ = 0;
  std::vector<unsigned char> incoming_;  // from the socket, not yet taken by the library
  // Index of the first byte not yet taken. With 100 bytes received, a read of 5 moves it to 5 and
  // leaves 95, without shifting the buffer.
  size_t incoming_start_ = 0;
  std::vector<unsigned char> outgoing_;  // from the library, not yet written
  // Handed to the owner by pointer and overwritten by the next read, so the bytes count only
  // during transport_read.
  std::vector<unsigned char> read_buffer_;
  mbedtls_ssl_context ssl_;
  mbedtls_ssl_config config_;
  // Keeps this stream's chain alive when another extra file replaces the shared one.
  std::shared_ptr<authority_chain> authorities_;
  mbedtls_ctr_drbg_context drbg_;
  mbedtls_entropy_context entropy_;
};

// libuv needs the request and the bytes until the write callback, so each write owns both on the
// heap while outgoing_ fills anew.
struct write_block {
  uv_write_t req;
  std::vector<unsigned char> bytes;
  mbed_stream* stream;
  bool report;
};

// Prepares the session without any network traffic; 0 on success, -1 on failure. The generator and
// the authorities must be ready before the configuration points to them, and the configuration
// before mbedtls_ssl_setup.
int mbed_stream::set_up(const char* host) {
  std::printf("\n  . Seeding the random number generator...");
  static const unsigned char personal[] = {'c', 'h', 'a', 't'};
  int r = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, personal, sizeof personal);
  if (r != 0) {
    std::printf(" failed\n  ! mbedtls_ctr_drbg_seed returned %d\n", r);
    return -1;  // a stream without randomness is refused
  }
  std::printf(" ok\n");
  std::printf("  . Loading the CA root certificate ...");
  authorities_ = trusted_authorities();
  const int skipped = authorities_->skipped;
  // Both tests are needed: the system store may have failed while the extra file supplied
  // certificates, which leaves skipped negative over a usable chain.
  if (skipped < 0 && authorities_->chain.version == 0) {
    std::printf(" failed\n  !  mbedtls_x509_crt_parse returned -0x%x\n\n", unsigned(-skipped));
    return -1;
  }
  std::printf(" ok (%d skipped)\n", skipped > 0 ? skipped : 0);
  std::printf("  . Setting up the SSL/TLS structure...");
  r = mbedtls_ssl_config_defaults(&config_, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT);
  if (r != 0) return -1;
  // The peer must prove who it is: a failed check ends the connection.
  mbedtls_ssl_conf_authmode(&config_, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_rng(&config_, mbedtls_ctr_drbg_random, &drbg_);
  mbedtls_ssl_conf_ca_chain(&config_, &authorities_->chain, nullptr);
  std::printf(" ok\n");
  r = mbedtls_ssl_setup(&ssl_, &config_);
  if (r != 0) {
    std::printf(" failed\n  ! mbedtls_ssl_setup returned %d\n", r);
    return -1;
  }
  // The library gets its bytes through these two callbacks, with this stream as their first
  // argument.
  mbedtls_ssl_set_bio(&ssl_, this, send_to_net, receive_from_net, nullptr);
  // The name is sent to the server in the handshake and is also the one its certificate must
  // carry.
  r = mbedtls_ssl_set_hostname(&ssl_, host);
  if (r != 0) {
    std::printf(" failed\n  ! mbedtls_ssl_set_hostname returned %d\n\n", r);
    return -1;
  }
  return 0;
}

// A return of 0 means that the outcome follows through transport_connected; a negative one is the
// whole answer, with no callback after it. A TCP handle initialised by then stays open until
// close.
int mbed_stream::connect(const char* host, int port) {
  if (phase_ != phase::fresh) return UV_EALREADY;
  if (set_up(host) < 0) return UV_EPROTO;
  port_ = port;
  int r = uv_tcp_init(loop_, &tcp_);
  if (r < 0) return r;
  // From here libuv holds a pointer into this object, so the handle must go through uv_close
  // before the stream may be freed.
  tcp_open_ = true;
  tcp_.data = this;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without the socket type the lookup could list each address several times, once per type.
  hints.ai_socktype = SOCK_STREAM;
  resolve_.data = this;
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  // The port goes into the lookup so that every returned address already carries it for
  // connect_next.
  r = uv_getaddrinfo(loop_, &resolve_, on_resolved, host, port_text, &hints);
  if (r < 0) return r;
  resolve_pending_ = true;
  phase_ = phase::resolving;
  return 0;
}

void mbed_stream::on_resolved(uv_getaddrinfo_t* req, int status, addrinfo* list) {
  auto* self = static_cast<mbed_stream*>(req->data);
  self->resolve_pending_ = false;
  // A lookup cancelled too late still delivers a list, which has to be freed here as nobody else
  // has seen it.
  if (self->phase_ == phase::closing) {
    if (list) uv_freeaddrinfo(list);
    self->finish_close();
    return;
  }
  if (status < 0) {
    self->fail_connect(status);
    return;
  }
  self->addresses_ = list;
  self->next_ = list;
  self->phase_ = phase::connecting;
  self->connect_next();
}

// Every resolved address in turn, IPv6 ones too.
void mbed_stream::connect_next() {
  // next_ moves on before the attempt, so a later retry continues with the following address. An
  // address that fails at once is passed over in this loop; one that started reports to
  // on_tcp_connected.
  while (next_) {
    addrinfo* a = next_;
    next_ = next_->ai_next;
    connect_req_.data = this;
    if (uv_tcp_connect(&connect_req_, &tcp_, a->ai_addr, on_tcp_connected) == 0) return;
  }
  fail_connect(UV_ECONNREFUSED);
}

void mbed_stream::on_tcp_connected(uv_connect_t* req, int status) {
  auto* self = static_cast<mbed_stream*>(req->data);
  // Closing the handle ends a pending connect with this callback as well; then only the close has
  // to go on.
  if (self->phase_ != phase::connecting) {
    if (self->phase_ == phase::closing) self->finish_close();
    return;
  }
  if (status < 0) {
    if (self->next_ && status != UV_ECANCELED) {
      // A failed attempt leaves the handle unusable: start over with a new one.
      self->phase_ = phase::resolving;  // no callbacks from the old handle count
      // The same memory serves the new handle, and it may be initialised again only after the
      // close callback.
      uv_close(reinterpret_cast<uv_handle_t*>(&self->tcp_), [](uv_handle_t* h) {
        auto* s = static_cast<mbed_stream*>(h->data);
        // The owner closed the stream during the swap. close() saw a handle already closing and
        // started no uv_close of its own, so this callback does the work of on_closed.
        if (s->phase_ == phase::closing) {
          s->tcp_open_ = false;
          s->finish_close();
          return;
        }
        if (uv_tcp_init(s->loop_, &s->tcp_) < 0) {
          s->tcp_open_ = false;
          s->fail_connect(UV_ECONNREFUSED);
          return;
        }
        s->tcp_.data = s;
        s->phase_ = phase::connecting;
        s->connect_next();
      });
      return;
    }
    self->fail_connect(status);
    return;
  }
  uv_freeaddrinfo(self->addresses_);
  // Cleared so that fail_connect and finish_close don't free the list a second time.
  self->addresses_ = self->next_ = nullptr;
  self->phase_ = phase::handshaking;
  // Reading starts before the handshake, since the server's answers reach the library only through
  // incoming_. The step below then sends the first message, as the client speaks first.
  int r = uv_read_start(reinterpret_cast<uv_stream_t*>(&self->tcp_), on_alloc, on_tcp_read);
  if (r < 0) {
    self->fail_connect(r);
    return;
  }
  self->handshake_step();
}

// Reports the failure but leaves the closing to the owner. In the phase set here, bytes or an end
// still arriving from the socket are neither decrypted nor reported. A code of 0 or more becomes
// UV_EPROTO, because 0 would read as success.
void mbed_stream::fail_connect(int code) {
  if (addresses_) uv_freeaddrinfo(addresses_);
  addresses_ = next_ = nullptr;
  phase_ = phase::connecting;
  owner_.transport_connected(code < 0 ? code : UV_EPROTO);
}

void mbed_stream::handshake_step() {
  // Continues where the last call stopped. What it produced is flushed whatever the result, since
  // a failed handshake can leave an alert for the peer.
  int r = mbedtls_ssl_handshake(&ssl_);
  (void)flush(false);
  // incoming_ ran dry; on_tcp_read calls this again with the next bytes.
  if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) return;
  if (r != 0) {
    // Fatal: reported, and the connection ends with an error.
    char text[200];
    mbedtls_strerror(r, text, sizeof text);
    uint32_t flags = mbedtls_ssl_get_verify_result(&ssl_);
    // All bits set means that no verification result exists, so the text of the error itself is
    // printed instead.
    if (flags != 0 && flags != uint32_t(-1)) {
      char info[512];
      mbedtls_x509_crt_verify_info(info, sizeof info, "", flags);
      std::printf(" failed\n%s\n", info);
    } else {
      std::printf("  ! mbedtls_ssl_handshake returned -0x%x: %s\n", unsigned(-r), text);
    }
    fail_connect(UV_EPROTO);
    return;
  }
  // Set before the report, because the owner may write or start reading from inside the callback
  // and both need this phase.
  phase_ = phase::established;
  owner_.transport_connected(0);
}

int mbed_stream::start_reading() {
  reading_ = true;
  // Data may have arrived together with the last handshake bytes; no further socket event would
  // announce it.
  read_pump();
  return 0;
}

void mbed_stream::read_pump() {
  if (phase_ != phase::established || !reading_) return;
  read_buffer_.resize(read_step);
  // Goes on until the library wants more input, as one socket read can hold several records. The
  // phase is checked each round because the owner may close the stream inside transport_read.
  while (phase_ == phase::established) {
    int r = mbedtls_ssl_read(&ssl_, read_buffer_.data(), read_buffer_.size());
    (void)flush(false);
    if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) return;
    // The peer's orderly end of the session looks to the owner like the end of a plain socket.
    if (r == 0 || r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
      owner_.transport_read(nullptr, UV_EOF);
      return;
    }
    if (r < 0) {
      owner_.transport_read(nullptr, UV_EPROTO);
      return;
    }
    owner_.transport_read(read_buffer_.data(), r);
  }
}

void mbed_stream::on_alloc(uv_handle_t*, size_t suggested, uv_buf_t* buf) {
  // Freed in on_tcp_read on each path, also when nothing was read.
  buf->base = new char[suggested];
  buf->len = suggested;
}

void mbed_stream::on_tcp_read(uv_stream_t* s, ssize_t count, const uv_buf_t* buf) {
  auto* self = static_cast<mbed_stream*>(s->data);
  if (count > 0) {
    self->incoming_.insert(self->incoming_.end(), buf->base, buf->base + count);
    delete[] buf->base;
    if (self->phase_ == phase::handshaking)
      self->handshake_step();
    else
      self->read_pump();
    return;
  }
  delete[] buf->base;
  // Zero means nothing to read just now, not the end of the stream.
  if (count == 0) return;
  if (self->phase_ == phase::handshaking) {
    // The peer hung up (or sent a fatal alert and closed) mid-handshake.
    std::printf("  ! the peer closed the connection during the handshake\n");
    // An end in mid-handshake is a failure to connect, so it is reported as a reset rather than as
    // a normal end.
    self->fail_connect(int(count) == UV_EOF ? UV_ECONNRESET : int(count));
    return;
  }
  if (self->phase_ == phase::established) self->owner_.transport_read(nullptr, count);
}

int mbed_stream::send_to_net(void* p, const unsigned char* bytes, size_t count) {
  auto* self = static_cast<mbed_stream*>(p);
  // Takes everything, so the library is never told to wait for the socket; nothing leaves before
  // flush.
  self->outgoing_.insert(self->outgoing_.end(), bytes, bytes + count);
  return int(count);
}

int mbed_stream::receive_from_net(void* p, unsigned char* bytes, size_t count) {
  auto* self = static_cast<mbed_stream*>(p);
  size_t available = self->incoming_.size() - self->incoming_start_;
  // Tells the library to return to its caller instead of blocking; the handshake or read resumes
  // when bytes come.
  if (available == 0) return MBEDTLS_ERR_SSL_WANT_READ;
  size_t n = count < available ? count : available;
  std::memcpy(bytes, self->incoming_.data() + self->incoming_start_, n);
  self->incoming_start_ += n;
  if (self->incoming_start_ == self->incoming_.size()) {
    self->incoming_.clear();
    self->incoming_start_ = 0;
  }
  return int(n);
}

int mbed_stream::flush(bool report) {
  // With `report` set an empty write is still made, so the owner gets its transport_written even
  // for 0 bytes.
  if (outgoing_.empty() && !report) return 0;
  auto* block = new write_block{};
  // Takes the bytes and leaves outgoing_ empty for the next ones.
  block->bytes.swap(outgoing_);
  block->stream = this;
  block->report = report;
  block->req.data = block;
  uv_buf_t buf = uv_buf_init(reinterpret_cast<char*>(block->bytes.data()), unsigned(block->bytes.size()));
  int r = uv_write(&block->req, reinterpret_cast<uv_stream_t*>(&tcp_), &buf, 1, [](uv_write_t* req, int status) {
    auto* b = static_cast<write_block*>(req->data);
    mbed_stream* s = b->stream;
    const bool report = b->report;
    delete b;
    --s->writes_in_flight_;
    // While closing, the owner hears no more of writes; this one may have been the last thing
    // finish_close waited for.
    if (s->phase_ == phase::closing || s->phase_ == phase::closed) {
      s->finish_close();
      return;
    }
    if (report) s->owner_.transport_written(status);
  });
  if (r < 0) {
    // A refused uv_write never runs its callback, so the block is freed here.
    delete block;
    return r;
  }
  // Counting after the call is in time: libuv runs write callbacks from the loop, not inside
  // uv_write.
  ++writes_in_flight_;
  return 0;
}

int mbed_stream::write(const unsigned char* bytes, size_t count) {
  if (phase_ != phase::established) return UV_ENOTCONN;
  size_t done = 0;
  // One call takes at most one record. With records of 16384 bytes, 40000 bytes go as 16384, 16384
  // and 7232, gathered in outgoing_ and sent as a single write with a single report.
  while (done < count) {
    int r = mbedtls_ssl_write(&ssl_, bytes + done, count - done);
    if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
    if (r < 0) return UV_EPROTO;
    done += size_t(r);
  }
  return flush(true);
}

void mbed_stream::close() {
  if (phase_ == phase::closing || phase_ == phase::closed) return;
  const bool was_established = phase_ == phase::established;
  phase_ = phase::closing;
  if (was_established) {
    (void)mbedtls_ssl_close_notify(&ssl_);
    outgoing_.clear();  // no write is started while closing
  }
  // Whether the cancel succeeds or comes too late, on_resolved still runs and clears
  // resolve_pending_.
  if (resolve_pending_) uv_cancel(reinterpret_cast<uv_req_t*>(&resolve_));
  // The handle may already be closing between two addresses, and libuv forbids closing it twice.
  if (tcp_open_ && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&tcp_)))
    uv_close(reinterpret_cast<uv_handle_t*>(&tcp_), on_closed);
  // With nothing open, as before any connect, transport_closed is called right here, inside
  // close().
  finish_close();
}

void mbed_stream::on_closed(uv_handle_t* h) {
  auto* self = static_cast<mbed_stream*>(h->data);
  self->tcp_open_ = false;
  self->finish_close();
}

// The connection hears of the close once libuv holds nothing of ours.
void mbed_stream::finish_close() {
  // Each finishing callback comes through here and only the last one passes. With a write in
  // flight, its callback finds the handle still open, and the close callback completes the job.
  if (phase_ != phase::closing || resolve_pending_ || tcp_open_ || writes_in_flight_ > 0) return;
  if (addresses_) uv_freeaddrinfo(addresses_);
  addresses_ = next_ = nullptr;
  phase_ = phase::closed;
  // Kept as the last step: the owner may let go of the stream in this call, so no member is
  // touched after it.
  owner_.transport_closed();
}

std::unique_ptr<tool::async::tls_stream> make_stream(uv_loop_t* loop, tool::async::pipe_connection& owner) {
  return std::make_unique<mbed_stream>(loop, owner);
}

}  // namespace

void install_tls() { tool::async::set_tls_stream_factory(make_stream); }

// Applies to streams that connect later; those already set up keep their chain.
void set_extra_authorities(const char* pem_file) {
  std::lock_guard<std::mutex> g(extra_lock);
  extra_ca_file = pem_file ? pem_file : "";
}

}  // namespace http
