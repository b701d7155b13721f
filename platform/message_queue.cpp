// The per-thread message queue: posting, sending across threads, retrieval in
// the system's order, timers, hooks and the wait for input.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_map>

#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

thread_local DWORD last_error = 0;

struct queue_registry {
  std::mutex lock;
  std::unordered_map<DWORD, std::weak_ptr<thread_queue>> queues;
};
queue_registry& registry() {
  static queue_registry* r = new queue_registry;
  return *r;
}

// Keeps the thread's queue alive while the thread runs and ends it after.
struct thread_holder {
  std::shared_ptr<thread_queue> queue;
  ~thread_holder();
};
thread_local thread_holder holder;

std::atomic<bool> virtual_clock{false};
std::atomic<DWORD> pumping_thread{0};
std::atomic<int64_t> virtual_now{0};
int64_t real_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<call_recorder> recorder{nullptr};

bool in_range(UINT message, UINT low, UINT high) {
  if (low == 0 && high == 0) return true;
  return message >= low && message <= high;
}

// hwnd filter: null takes every message of the thread, -1 only thread
// messages, else the window and its descendants.
bool matches_window(HWND filter, HWND hwnd) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(intptr_t(-1))) return hwnd == nullptr;
  if (hwnd == filter) return true;
  return hwnd && IsChild(filter, hwnd);
}

// The first window of the thread with something to paint.
HWND window_to_paint(DWORD thread_id, HWND filter) {
  std::lock_guard guard(window_lock());
  for (HWND top : top_level_order()) {
    // Walk the tree: parents paint before children.
    std::vector<HWND> stack{top};
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      auto w = find_window(h);
      if (!w || w->thread_id != thread_id) continue;
      if (!(w->style & WS_VISIBLE)) continue;  // hidden windows and their children do not paint
      if (w->has_update && !w->destroying && matches_window(filter, h)) return h;
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
  }
  return nullptr;
}

LRESULT call_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto w = find_window(hwnd);
  if (!w || !w->proc) return 0;
  WNDPROC proc = w->proc;
  w.reset();  // the procedure may destroy the window
  return proc(hwnd, message, wparam, lparam);
}

// Runs the messages other threads sent to this one.
void run_sent(thread_queue& q) {
  for (;;) {
    std::shared_ptr<sent_message> m;
    {
      std::lock_guard guard(q.lock);
      if (q.sent.empty()) return;
      m = q.sent.front();
      q.sent.pop_front();
    }
    ++q.send_depth;
    LRESULT result = call_proc(m->hwnd, m->message, m->wparam, m->lparam);
    --q.send_depth;
    std::shared_ptr<thread_queue> sender = m->sender.lock();
    if (sender) {
      std::lock_guard guard(sender->lock);
      m->result = result;
      m->done = true;
    }
    if (sender) sender->wake();
  }
}

LRESULT call_hooks(thread_queue& q, int id, int code, WPARAM wparam, LPARAM lparam, bool stop_on_nonzero);

// The back-end's events are read by the thread that made its first window.
bool backend_thread_pumps() { return pumping_thread.load() == GetCurrentThreadId(); }

int64_t next_timer_due(thread_queue& q) {
  std::lock_guard guard(q.lock);
  int64_t due = INT64_MAX;
  for (const auto& t : q.timers) due = std::min(due, t.due);
  return due;
}

// One check of the queue in the system's order. `remove` as PM_REMOVE.
bool check_queue(thread_queue& q, MSG& msg, HWND filter, UINT low, UINT high, bool remove) {
  run_sent(q);
  if (backend_thread_pumps()) backend().pump();
  q.drain_wake();
  for (;;) {
    std::unique_lock guard(q.lock);
    // Posted messages.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (matches_window(filter, it->hwnd) && in_range(it->message, low, high)) {
        msg = *it;
        if (remove) q.posted.erase(it);
        return true;
      }
    }
    // Input.
    bool input_wanted = false;
    for (auto it = q.input.begin(); it != q.input.end(); ++it) {
      if (!matches_window(filter, it->target)) continue;
      // Taken out while cooked (cooking sends WM_NCHITTEST); put back when
      // only peeked, dropped when it reaches no window.
      input_record record = *it;
      q.input.erase(it);
      guard.unlock();
      bool cooked = cook_input(record, msg);
      if (cooked && (!remove || !in_range(msg.message, low, high))) {
        std::lock_guard again(q.lock);
        q.input.push_front(record);
      }
      if (cooked && in_range(msg.message, low, high)) {
        q.last_extra_info = record.extra_info;
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
          q.pending_text = record.text;
          q.pending_text_for = msg;
        }
        return true;
      }
      if (cooked) break;  // filtered out by range: leave it for later
      input_wanted = true;
      break;
    }
    if (input_wanted) continue;  // dropped: look again
    if (!guard.owns_lock()) guard.lock();
    // The quit of PostQuitMessage once no posted message waits.
    if (q.quit_pending && (!filter) && in_range(WM_QUIT, low, high)) {
      msg = MSG{nullptr, WM_QUIT, WPARAM(intptr_t(q.quit_code)), 0, DWORD(clock_ms()), cursor_position()};
      if (remove) q.quit_pending = false;
      return true;
    }
    guard.unlock();
    break;
  }
  // WM_PAINT while an update region exists.
  if (in_range(WM_PAINT, low, high)) {
    if (HWND h = window_to_paint(q.thread_id, filter)) {
      msg = MSG{h, WM_PAINT, 0, 0, DWORD(clock_ms()), cursor_position()};
      return true;
    }
  }
  // WM_TIMER when due.
  if (in_range(WM_TIMER, low, high)) {
    int64_t now = clock_ms();
    std::lock_guard guard(q.lock);
    auto best = q.timers.end();
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
      if (it->due <= now && matches_window(filter, it->hwnd) && (best == q.timers.end() || it->due < best->due))
        best = it;
    }
    if (best != q.timers.end()) {
      msg = MSG{best->hwnd, WM_TIMER, best->id, LPARAM(reinterpret_cast<intptr_t>(best->proc)), DWORD(now),
                cursor_position()};
      if (remove) best->due = now + best->elapse;
      return true;
    }
  }
  return false;
}

// Waits until the queue is woken, the back-end has events or `timeout_ms`
// (-1: no limit) passes; timers of the real clock shorten the wait.
void wait_for_wake(thread_queue& q, int timeout_ms) {
  int64_t due = next_timer_due(q);
  if (!virtual_clock.load() && due != INT64_MAX) {
    int64_t until = std::max<int64_t>(0, due - clock_ms());
    if (timeout_ms < 0 || until < timeout_ms) timeout_ms = int(std::min<int64_t>(until, INT32_MAX));
  }
  pollfd fds[2];
  int count = 0;
  fds[count++] = pollfd{q.wake_fd(), POLLIN, 0};
  int native_fd = backend_thread_pumps() ? backend().event_fd() : -1;
  if (native_fd >= 0) fds[count++] = pollfd{native_fd, POLLIN, 0};
  ::poll(fds, count, timeout_ms);
}

bool retrieve(MSG* msg, HWND filter, UINT low, UINT high, UINT remove_flags, bool wait) {
  auto q = thread_queue::current();
  if (filter && filter != reinterpret_cast<HWND>(intptr_t(-1)) && !IsWindow(filter)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  bool remove = (remove_flags & PM_REMOVE) != 0;
  for (;;) {
    MSG found{};
    if (check_queue(*q, found, filter, low, high, remove || wait)) {
      q->last_message = found;
      call_hooks(*q, WH_GETMESSAGE, HC_ACTION, (remove || wait) ? PM_REMOVE : PM_NOREMOVE,
                 reinterpret_cast<LPARAM>(&found), false);
      *msg = found;
      return true;
    }
    if (!wait) return false;
    wait_for_wake(*q, -1);
  }
}

}  // namespace

// ---- queue object ----

thread_queue::thread_queue() {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_id = GetCurrentThreadId();
}

thread_queue::~thread_queue() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

const std::shared_ptr<thread_queue>& thread_queue::current() {
  if (!holder.queue) {
    holder.queue = std::shared_ptr<thread_queue>(new thread_queue);
    queue_registry& r = registry();
    std::lock_guard guard(r.lock);
    r.queues[holder.queue->thread_id] = holder.queue;
  }
  return holder.queue;
}

std::shared_ptr<thread_queue> thread_queue::of_thread(DWORD id) {
  queue_registry& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.queues.find(id);
  return it == r.queues.end() ? nullptr : it->second.lock();
}

std::vector<std::shared_ptr<thread_queue>> thread_queue::all() {
  std::vector<std::shared_ptr<thread_queue>> out;
  queue_registry& r = registry();
  std::lock_guard guard(r.lock);
  for (auto& [id, weak] : r.queues)
    if (auto q = weak.lock()) out.push_back(q);
  return out;
}

void thread_queue::wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void thread_queue::drain_wake() {
  uint64_t value;
  [[maybe_unused]] ssize_t n = ::read(wake_fd_, &value, sizeof value);
}

void destroy_thread_windows(DWORD thread_id);  // user32_window.cpp

thread_holder::~thread_holder() {
  if (!queue) return;
  // The next thread to make a window reads the back-end's events.
  DWORD self = queue->thread_id;
  pumping_thread.compare_exchange_strong(self, 0);
  destroy_thread_windows(queue->thread_id);
  std::deque<std::shared_ptr<sent_message>> orphans;
  {
    std::lock_guard guard(queue->lock);
    queue->ended = true;
    orphans.swap(queue->sent);
    queue->timers.clear();
    queue->posted.clear();
    queue->input.clear();
  }
  // Senders waiting on this thread get a failure, never a hang.
  for (auto& m : orphans) {
    if (auto sender = m->sender.lock()) {
      {
        std::lock_guard guard(sender->lock);
        m->done = true;
        m->failed = true;
      }
      sender->wake();
    }
  }
  {
    queue_registry& r = registry();
    std::lock_guard guard(r.lock);
    r.queues.erase(queue->thread_id);
  }
  queue.reset();
}

// ---- clock and call record ----

int64_t clock_ms() { return virtual_clock.load() ? virtual_now.load() : real_ms(); }

void set_virtual_clock(bool on) {
  if (on && !virtual_clock.load()) virtual_now.store(real_ms());
  virtual_clock.store(on);
}

void advance_virtual_clock(int64_t ms) {
  virtual_now.fetch_add(ms);
  for (auto& q : thread_queue::all()) q->wake();
}

void claim_backend_thread() {
  DWORD expected = 0;
  pumping_thread.compare_exchange_strong(expected, GetCurrentThreadId());
}

void set_call_recorder(call_recorder r) { recorder.store(r); }
void record_call(const char* name, uintptr_t a, uintptr_t b, uintptr_t c) {
  if (call_recorder r = recorder.load()) r(name, a, b, c);
}

// ---- hooks ----

namespace {

LRESULT call_hooks(thread_queue& q, int id, int code, WPARAM wparam, LPARAM lparam, bool stop_on_nonzero) {
  // Newest hook first; each hook passes on with CallNextHookEx, which these
  // stand-ins model by calling every hook of the chain in turn.
  auto hooks = q.hooks;
  LRESULT result = 0;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    if ((*it)->id != id || !find_handle((*it)->handle_value(), object_kind::hook)) continue;
    result = (*it)->proc(code, wparam, lparam);
    if (stop_on_nonzero && result) return result;
  }
  return result;
}

}  // namespace

}  // namespace platform

using namespace platform;

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }
DWORD GetCurrentThreadId() { return DWORD(::syscall(SYS_gettid)); }

HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE, DWORD thread_id) {
  if (!proc || (id != WH_GETMESSAGE && id != WH_MSGFILTER && id != WH_SYSMSGFILTER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Hooks of another thread are not supported: that thread's queue owns them.
  if (thread_id != 0 && thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return nullptr;
  }
  auto hook = std::make_shared<hook_record>();
  hook->id = id;
  hook->proc = proc;
  hook->thread_id = GetCurrentThreadId();
  add_handle(hook);
  thread_queue::current()->hooks.push_back(hook);
  return handle_of<HHOOK>(*hook);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto q = thread_queue::current();
  auto it = std::find_if(q->hooks.begin(), q->hooks.end(),
                         [&](const auto& h) { return handle_of<HHOOK>(*h) == hook; });
  if (it == q->hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  remove_handle(reinterpret_cast<uintptr_t>(hook));
  q->hooks.erase(it);
  return TRUE;
}

// The chain is walked by the stand-in itself (see call_hooks), so passing on
// does nothing more.
LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

BOOL CallMsgFilterW(MSG* msg, int code) {
  if (!msg) return FALSE;
  auto q = thread_queue::current();
  LPARAM lp = reinterpret_cast<LPARAM>(msg);
  if (call_hooks(*q, WH_SYSMSGFILTER, code, 0, lp, true)) return TRUE;
  return call_hooks(*q, WH_MSGFILTER, code, 0, lp, true) ? TRUE : FALSE;
}

// ---- posting and sending ----

namespace {

bool post_to(const std::shared_ptr<thread_queue>& q, const MSG& msg) {
  {
    std::lock_guard guard(q->lock);
    if (q->ended) return false;
    q->posted.push_back(msg);
  }
  q->wake();
  return true;
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{hwnd, message, wparam, lparam, DWORD(clock_ms()), cursor_position()};
  if (!hwnd) return post_to(thread_queue::current(), msg) ? TRUE : FALSE;
  auto w = find_window(hwnd);
  std::shared_ptr<thread_queue> q = w ? w->queue.lock() : nullptr;
  if (!w || !q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return post_to(q, msg) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  auto q = thread_queue::of_thread(thread_id);
  if (!q || !post_to(q, MSG{nullptr, message, wparam, lparam, DWORD(clock_ms()), cursor_position()})) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  auto q = thread_queue::current();
  {
    std::lock_guard guard(q->lock);
    q->quit_pending = true;
    q->quit_code = exit_code;
  }
  q->wake();
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto w = find_window(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread_id == GetCurrentThreadId()) {
    w.reset();
    auto q = thread_queue::current();
    ++q->send_depth;
    LRESULT result = call_proc(hwnd, message, wparam, lparam);
    --q->send_depth;
    return result;
  }
  auto target = w->queue.lock();
  w.reset();
  auto self = thread_queue::current();
  auto m = std::make_shared<sent_message>();
  *m = sent_message{hwnd, message, wparam, lparam, 0, false, false, self};
  {
    if (!target) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    std::lock_guard guard(target->lock);
    if (target->ended) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    target->sent.push_back(m);
  }
  target->wake();
  target.reset();
  // Wait, running what others send to this thread meanwhile.
  for (;;) {
    run_sent(*self);
    {
      std::lock_guard guard(self->lock);
      if (m->done) break;
    }
    pollfd fd{self->wake_fd(), POLLIN, 0};
    ::poll(&fd, 1, -1);
    self->drain_wake();
  }
  // A sender's own wake-ups may have been consumed here: let its loop look again.
  self->wake();
  if (m->failed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return m->result;
}

BOOL InSendMessage() { return thread_queue::current()->send_depth > 0 ? TRUE : FALSE; }

// ---- retrieval ----

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT low, UINT high) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!retrieve(msg, hwnd, low, high, PM_REMOVE, true)) return -1;
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT low, UINT high, UINT remove) {
  if (!msg) return FALSE;
  return retrieve(msg, hwnd, low, high, remove, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  auto q = thread_queue::current();
  wait_for_wake(*q, -1);
  return TRUE;
}

LONG GetMessageTime() { return LONG(thread_queue::current()->last_message.time); }
DWORD GetMessagePos() {
  POINT p = thread_queue::current()->last_message.pt;
  return DWORD(MAKELPARAM(p.x, p.y));
}
LPARAM GetMessageExtraInfo() { return thread_queue::current()->last_extra_info; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) {
    if (msg && msg->message == WM_TIMER && msg->lParam) {
      reinterpret_cast<TIMERPROC>(msg->lParam)(nullptr, WM_TIMER, msg->wParam, msg->time);
    }
    return 0;
  }
  if (msg->message == WM_TIMER && msg->lParam) {
    if (!IsWindow(msg->hwnd)) return 0;
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  auto w = find_window(msg->hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread_id != GetCurrentThreadId()) return 0;
  w.reset();
  return call_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  auto q = thread_queue::current();
  const MSG& from = q->pending_text_for;
  if (q->pending_text.empty() || from.hwnd != msg->hwnd || from.wParam != msg->wParam || from.time != msg->time)
    return FALSE;
  UINT char_message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  std::u16string text;
  text.swap(q->pending_text);
  // One message per UTF-16 unit, ahead of everything posted before.
  std::lock_guard guard(q->lock);
  for (size_t i = text.size(); i-- > 0;)
    q->posted.push_front(MSG{msg->hwnd, char_message, WPARAM(text[i]), msg->lParam, msg->time, msg->pt});
  return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
  auto q = thread_queue::current();
  DWORD status = 0;
  {
    std::lock_guard guard(q->lock);
    if (!q->posted.empty() || q->quit_pending) status |= QS_POSTMESSAGE;
    if (!q->sent.empty()) status |= QS_SENDMESSAGE;
    for (const auto& in : q->input) status |= in.kind == input_record::key ? QS_KEY : QS_MOUSEBUTTON;
    int64_t now = clock_ms();
    for (const auto& t : q->timers)
      if (t.due <= now) status |= QS_TIMER;
  }
  if (window_to_paint(q->thread_id, nullptr)) status |= QS_PAINT;
  status &= flags;
  return (status << 16) | status;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD wake_mask) {
  if (count != 0) {
    // FIXME: waiting on kernel objects together with the queue is not supported.
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  auto q = thread_queue::current();
  int64_t start = real_ms();
  for (;;) {
    if (backend_thread_pumps()) backend().pump();
    q->drain_wake();
    if (HIWORD(GetQueueStatus(wake_mask)) != 0) return WAIT_OBJECT_0;
    int64_t left = milliseconds == INFINITE ? -1 : int64_t(milliseconds) - (real_ms() - start);
    if (milliseconds != INFINITE && left <= 0) return WAIT_TIMEOUT;
    wait_for_wake(*q, int(left));
  }
}

// ---- timers ----

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<thread_queue> q;
  if (hwnd) {
    auto w = find_window(hwnd);
    q = w ? w->queue.lock() : nullptr;
    if (!q) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else {
    q = thread_queue::current();
  }
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  {
    std::lock_guard guard(q->lock);
    if (q->ended) return 0;
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const timer_record& t) { return t.hwnd == hwnd && t.id == id && (hwnd || id); });
    if (!hwnd && it == q->timers.end()) {
      // A thread timer gets a new id unless it replaces one.
      do id = q->next_timer_id++;
      while (std::any_of(q->timers.begin(), q->timers.end(),
                         [&](const timer_record& t) { return !t.hwnd && t.id == id; }));
    }
    timer_record record{hwnd, id, elapse, proc, clock_ms() + elapse};
    if (it != q->timers.end())
      *it = record;
    else
      q->timers.push_back(record);
  }
  q->wake();
  return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<thread_queue> q;
  if (hwnd) {
    auto w = find_window(hwnd);
    q = w ? w->queue.lock() : nullptr;
  } else {
    q = thread_queue::current();
  }
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(q->lock);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const timer_record& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  return TRUE;
}
