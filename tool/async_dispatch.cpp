#include "tool/async_dispatch.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "tool/startup.h"

namespace tool::async {

namespace {

std::atomic<wake_handler> the_wake_handler{nullptr};

// The thread-local slot that holds each thread's dispatch: the first of the
// per-thread keys made at start-up.
pthread_key_t dispatch_key() {
  startup_tables& tables = startup();
  if (!tables.thread_keys_ok[0]) std::abort();
  return tables.thread_keys[0];
}

dispatch* slot_dispatch() { return static_cast<dispatch*>(pthread_getspecific(dispatch_key())); }

void set_slot_dispatch(dispatch* d) {
  if (pthread_setspecific(dispatch_key(), d) != 0) std::abort();
}

// A write to a socket whose peer has gone must come back as an error code,
// not end the process.
void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      std::signal(SIGPIPE, SIG_IGN);
  });
}

}  // namespace

void set_wake_handler(wake_handler handler) { the_wake_handler.store(handler); }

void wake_owner_thread() {
  if (wake_handler h = the_wake_handler.load()) h();
}

// ---- entity ------------------------------------------------------------

entity::entity(dispatch* owner) : owner_(owner) {
  if (owner) owner->link(this);
}

void entity::final_release() {
  if (is_pending()) cancel();
  if (!is_done()) return;  // the completion and the sweep finish it
  finalize();
  if (!is_linked()) delete this;
}

// ---- posted calls --------------------------------------------------------

struct dispatch::call_record : resource {
  std::function<void()> call;
  uv_sem_t* ran = nullptr;  // released after the call when a poster waits
  bool did_run = false;
};

// Keeps the thread's reference to its dispatch; dropping it at thread end
// finalises the dispatch.
struct dispatch::thread_slot {
  handle<dispatch> held;
  ~thread_slot() {
    if (held) {
      held->owner_thread_ended();
      held.release();
    }
  }
};

// ---- dispatch ------------------------------------------------------------

dispatch::dispatch() : loop_(new uv_loop_t), owner_id_(std::this_thread::get_id()) {
  if (uv_loop_init(loop_) != 0) std::abort();
  loop_->data = this;
  ignore_broken_pipes();
}

dispatch::~dispatch() {
  // finalize() has closed the loop, or deliberately kept it (see there).
}

handle<dispatch> dispatch::current() {
  static thread_local thread_slot slot;
  dispatch* d = slot_dispatch();
  if (!d) {
    d = new dispatch();
    slot.held = d;
    set_slot_dispatch(d);
  }
  return handle<dispatch>(d);
}

bool dispatch::is_owner_thread() const { return std::this_thread::get_id() == owner_id_; }

void dispatch::owner_thread_ended() {
  array<handle<call_record>> left;
  {
    cs_guard guard(lock_);
    owner_gone_ = true;
    left = std::move(calls_);
  }
  // Nobody will run these any more: release their waiting posters.
  for (int32_t i = 0; i < left.length(); ++i)
    if (left[i]->ran) uv_sem_post(left[i]->ran);
}

void dispatch::link(entity* e) { e->link_before(&ring_); }

int32_t dispatch::entity_count() const {
  int32_t n = 0;
  for (auto* l = ring_.next_link(); l != &ring_; l = l->next_link()) ++n;
  return n;
}

bool dispatch::post(std::function<void()> call) {
  handle<call_record> rec(new call_record);
  rec->call = std::move(call);
  {
    cs_guard guard(lock_);
    if (owner_gone_) return false;
    calls_.push(std::move(rec));
  }
  wake_owner_thread();
  return true;
}

bool dispatch::post_and_wait(std::function<void()> call) {
  if (is_owner_thread()) {
    call();
    return true;
  }
  uv_sem_t ran;
  if (uv_sem_init(&ran, 0) != 0) std::abort();
  handle<call_record> rec(new call_record);
  rec->call = std::move(call);
  rec->ran = &ran;
  bool queued;
  {
    cs_guard guard(lock_);
    queued = !owner_gone_;
    if (queued) calls_.push(rec);
  }
  if (queued) {
    wake_owner_thread();
    uv_sem_wait(&ran);
  }
  uv_sem_destroy(&ran);
  // Also released, without running, when the owning thread ends first.
  return rec->did_run;
}

bool dispatch::process() {
  // The queue's block and the drained one trade places, so both keep their
  // capacity from one process to the next.
  array<handle<call_record>> taken = std::move(draining_);
  {
    cs_guard guard(lock_);
    std::swap(taken, calls_);
  }
  for (int32_t i = 0; i < taken.length(); ++i) {
    call_record* rec = taken[i].ptr();
    if (rec->call) rec->call();
    rec->did_run = true;
    if (rec->ran) uv_sem_post(rec->ran);
  }
  taken.size(0);
  draining_ = std::move(taken);

  for (int pass = 0; pass < max_loop_passes; ++pass)
    if (uv_run(loop_, UV_RUN_NOWAIT) == 0) break;

  sweep();
  return has_pending_work();
}

bool dispatch::has_pending_work() {
  if (uv_loop_alive(loop_)) return true;
  cs_guard guard(lock_);
  return calls_.length() > 0;
}

entity* dispatch::find_entity(const std::function<bool(entity*)>& pred) {
  for (auto* l = ring_.next_link(); l != &ring_; l = l->next_link())
    if (pred(l->element())) return l->element();
  return nullptr;
}

void dispatch::sweep() {
  auto* l = ring_.next_link();
  while (l != &ring_) {
    auto* next = l->next_link();
    entity* e = l->element();
    if (e->is_done()) {
      e->unlink();
      if (!e->is_referenced()) delete e;
    }
    l = next;
  }
}

uv_loop_t* dispatch::loop_for_start() {
  wake_owner_thread();
  return loop_;
}

void dispatch::finalize() {
  if (slot_dispatch() == this) set_slot_dispatch(nullptr);
  process();
  for (auto* l = ring_.next_link(); l != &ring_;) {
    auto* next = l->next_link();
    entity* e = l->element();
    if (e->is_pending()) e->cancel();
    l = next;
  }
  process();
  uv_stop(loop_);
  process();
  // The close and cancel callbacks only come while the loop runs, so run one
  // pass between the tries instead of only waiting.
  int tries = 0;
  while (uv_loop_close(loop_) == UV_EBUSY && ++tries < close_retries) {
    uv_sleep(close_retry_ms);
    uv_run(loop_, UV_RUN_NOWAIT);
  }
  sweep();
  // Whatever is still linked can no longer be served: detach it.
  while (ring_.next_link() != &ring_) {
    entity* e = ring_.next_link()->element();
    e->unlink();
    e->owner_ = nullptr;
  }
  if (tries >= close_retries) {
    // Operations libuv still runs (thread-pool work that cannot be
    // cancelled) point into the loop: keep its memory rather than free it
    // under them.
    std::fprintf(stderr, "async dispatch: loop still busy at thread end; kept\n");
    loop_ = nullptr;
    return;
  }
  delete loop_;
  loop_ = nullptr;
}

}  // namespace tool::async
