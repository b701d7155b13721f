#include "tools/vorlix-dev/network_options.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "html/dom/request.h"
#include "html/dom/view.h"
#include "http/install.h"
#include "tool/async_dispatch.h"
#include "tool/engine_options.h"

namespace vorlix_dev {

bool read_network_switch(int argc, char** argv, int& i, bool& bad) {
  if (std::strcmp(argv[i], "--own-client") == 0) {
    (void)vorlix::set_engine_option_value(vorlix::OPTION_OWN_HTTP_CLIENT, 1);
    return true;
  }
  if (std::strcmp(argv[i], "--ca") == 0) {
    if (i + 1 >= argc) {
      bad = true;
      return true;
    }
    html::set_extra_ca_file(tool::chars::from_cstr(argv[++i]));
    return true;
  }
  return false;
}

void start_network() { http::install_http(); }

namespace {

bool has_requests_in_flight(html::view* v) {
  html::pump* p = v;
  tool::cs_guard g(p->pump_lock);
  for (auto& slot : p->in_flight)
    if (html::request* rq = slot.ptr())
      if (!rq->done.load()) return true;
  return false;
}

}  // namespace

bool wait_for_network(html::view* v, int64_t limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  bool waited = false;
  for (;;) {
    // The thread's I/O runs too, but only requests are waited for: a pipe
    // or socket a page keeps open would hold the wait to its limit. Posted
    // calls (a request's progress) are delivered as they come.
    (void)v->run_pending_calls();
    v->process_posted(true);
    if (!has_requests_in_flight(v)) return waited;
    waited = true;
    if (std::chrono::steady_clock::now() > deadline) return waited;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vorlix_dev
