/*
 * Backs a request's hold on its requesting node, its construction and URL choice, and the
 * process-wide slot for the engine's loader.
 */
#include "html/dom/request.h"

#include <atomic>

#include "html/dom/node.h"
#include "html/dom/view.h"

namespace html {

namespace {

int64_t clock_ms() {
  using namespace std::chrono;
  // Monotonic, so only differences between two readings mean anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void node_ext_ref::set(node* n) {
  if (n == n_) return;
  if (n) n->ext_add_ref();
  node* old = n_;
  n_ = n;
  // Released last, as this may free the old node; n_ has already moved on.
  if (old) old->ext_release();
}

request::request(tool::wchars u, int32_t t) : url(u), type(t), start_ms(clock_ms()) {}

request::~request() { magic = 0; }

tool::handle<request> request::create(tool::wchars u, int32_t t) { return tool::handle<request>(new request(u, t)); }

tool::ustring request::effective_url() const {
  if (loaded_url.is_empty()) return url;
  tool::ustring out;
  // Widens bytes without decoding UTF-8; the cast keeps 0xE9 at U+00E9, where a signed char would
  // give U+FFE9.
  for (char c : loaded_url) out.append(char16_t(uint8_t(c)));
  return out;
}

namespace {
std::atomic<engine_resource_loader> engine_loader_{nullptr};
}  // namespace

void set_engine_resource_loader(engine_resource_loader loader) { engine_loader_.store(loader); }
engine_resource_loader installed_engine_resource_loader() { return engine_loader_.load(); }

}  // namespace html
