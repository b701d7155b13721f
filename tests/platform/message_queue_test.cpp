// The per-thread queue: retrieval order, cross-thread sends, quit, timers,
// hooks and the idle wait.

#include <atomic>
#include <thread>

#include "tests/platform/window_fixture.h"

namespace platform_test {
namespace {

using queue_test = window_test;

constexpr UINT probe = WM_USER + 1;

// Everything waiting at once comes out as: sent (run inside the peek), then
// posted, input, quit, paint, timer.
TEST_F(queue_test, retrieval_follows_the_system_order) {
  HWND w = make();
  driver.pump();
  log.clear();
  SetTimer(w, 5, 10, nullptr);
  driver.advance(20);
  InvalidateRect(w, nullptr, FALSE);
  PostQuitMessage(3);
  driver.click(POINT{200, 200});
  PostMessageW(w, probe, 1, 0);
  std::thread sender([&] { SendMessageW(w, probe, 2, 0); });
  while (!HIWORD(GetQueueStatus(QS_SENDMESSAGE))) std::this_thread::yield();

  std::vector<std::pair<UINT, WPARAM>> order;
  MSG msg;
  while (order.size() < 8 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (order.empty()) {
      // The sent message ran before the first message came out.
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front().message, probe);
      EXPECT_EQ(log.front().wparam, 2u);
    }
    order.emplace_back(msg.message, msg.message == probe ? msg.wParam : 0);
    if (msg.message == WM_QUIT) continue;
    DispatchMessageW(&msg);
  }
  sender.join();
  std::vector<std::pair<UINT, WPARAM>> expected = {
      {probe, 1}, {WM_MOUSEMOVE, 0}, {WM_LBUTTONDOWN, 0}, {WM_LBUTTONUP, 0}, {WM_QUIT, 0}, {WM_PAINT, 0}, {WM_TIMER, 0}};
  EXPECT_EQ(order, expected);
  KillTimer(w, 5);
}

TEST_F(queue_test, quit_code_and_filters) {
  HWND w = make();
  driver.pump();
  PostQuitMessage(7);
  MSG msg;
  // A window filter never sees the thread's quit.
  EXPECT_FALSE(PeekMessageW(&msg, w, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // taken once
}

TEST_F(queue_test, cross_thread_send_returns_the_result_and_runs_nested_sends) {
  HWND w = make();
  driver.pump();
  handler = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
    if (m != probe) return false;
    r = LRESULT(wp * 2);
    return true;
  };
  // The worker owns a window that, while the worker waits for its own send,
  // is sent to from this thread: the worker runs it inside its wait.
  std::atomic<HWND> worker_window{nullptr};
  std::atomic<LRESULT> worker_result{0};
  std::thread worker([&] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      return m == probe ? LRESULT(wp + 100) : DefWindowProcW(h, m, wp, lp);
    };
    wc.lpszClassName = u"vorlix-test-worker";
    RegisterClassExW(&wc);
    HWND mine = CreateWindowExW(0, u"vorlix-test-worker", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    worker_window = mine;
    worker_result = SendMessageW(w, probe, 21, 0);
    DestroyWindow(mine);
  });
  while (!worker_window.load()) std::this_thread::yield();
  while (!HIWORD(GetQueueStatus(QS_SENDMESSAGE))) std::this_thread::yield();
  handler = [&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
    if (m != probe) return false;
    r = LRESULT(wp * 2) + SendMessageW(worker_window.load(), probe, 1, 0);  // back into the waiting worker
    return true;
  };
  driver.pump();
  worker.join();
  EXPECT_EQ(worker_result.load(), 42 + 101);
  UnregisterClassW(u"vorlix-test-worker", nullptr);
}

TEST_F(queue_test, send_to_a_thread_that_ends_fails_without_hanging) {
  std::atomic<HWND> target{nullptr};
  std::thread owner([&] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"vorlix-test-ending";
    RegisterClassExW(&wc);
    target = CreateWindowExW(0, u"vorlix-test-ending", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Ends without ever reading its queue once a send waits in it.
    while (!HIWORD(GetQueueStatus(QS_SENDMESSAGE))) std::this_thread::yield();
  });
  while (!target.load()) std::this_thread::yield();
  SetLastError(0);
  EXPECT_EQ(SendMessageW(target.load(), probe, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  owner.join();
  // The thread's windows went with it; posting and sending fail at once.
  EXPECT_FALSE(IsWindow(target.load()));
  EXPECT_FALSE(PostMessageW(target.load(), probe, 0, 0));
  EXPECT_EQ(SendMessageW(target.load(), probe, 0, 0), 0);
  UnregisterClassW(u"vorlix-test-ending", nullptr);
}

TEST_F(queue_test, timers_fire_when_due_and_accept_pointer_sized_ids) {
  HWND w = make();
  driver.pump();
  const UINT_PTR update_id = UINT_PTR(-84), frame_id = UINT_PTR(-86);
  static std::vector<UINT_PTR> fired;
  fired.clear();
  TIMERPROC proc = [](HWND, UINT, UINT_PTR id, DWORD) { fired.push_back(id); };
  EXPECT_EQ(SetTimer(w, update_id, 10, proc), update_id);
  // Set from another thread: the timer still belongs to the window's thread.
  std::thread([&] { EXPECT_EQ(SetTimer(w, frame_id, 30, proc), frame_id); }).join();
  driver.advance(9);
  driver.pump();
  EXPECT_TRUE(fired.empty());
  driver.advance(1);
  driver.pump();
  EXPECT_EQ(fired, std::vector<UINT_PTR>{update_id});
  driver.advance(20);
  driver.pump();  // both due; each fires once per retrieval, then re-arms
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_TRUE(KillTimer(w, update_id));
  EXPECT_FALSE(KillTimer(w, update_id));
  EXPECT_TRUE(KillTimer(w, frame_id));
  // A thread timer gets an id of its own; a destroyed window's timers go.
  UINT_PTR thread_timer = SetTimer(nullptr, 0, 10, proc);
  EXPECT_NE(thread_timer, 0u);
  EXPECT_TRUE(KillTimer(nullptr, thread_timer));
  SetTimer(w, 1, 10, proc);
  DestroyWindow(w);
  driver.advance(50);
  fired.clear();
  driver.pump();
  EXPECT_TRUE(fired.empty());
}

TEST_F(queue_test, hooks_see_retrieved_messages_and_filters_claim_them) {
  HWND w = make();
  driver.pump();
  static std::vector<UINT> seen;
  seen.clear();
  HHOOK get_hook = SetWindowsHookExW(
      WH_GETMESSAGE,
      [](int, WPARAM, LPARAM lp) -> LRESULT {
        seen.push_back(reinterpret_cast<MSG*>(lp)->message);
        return 0;
      },
      nullptr, GetCurrentThreadId());
  HHOOK filter = SetWindowsHookExW(
      WH_MSGFILTER, [](int, WPARAM, LPARAM lp) -> LRESULT { return reinterpret_cast<MSG*>(lp)->message == probe; },
      nullptr, GetCurrentThreadId());
  ASSERT_TRUE(get_hook && filter);
  PostMessageW(w, probe, 0, 0);
  PostMessageW(w, probe + 1, 0, 0);
  MSG msg;
  std::vector<UINT> dispatched;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (CallMsgFilterW(&msg, 0)) continue;
    dispatched.push_back(msg.message);
  }
  EXPECT_EQ(seen, (std::vector<UINT>{probe, probe + 1}));
  EXPECT_EQ(dispatched, std::vector<UINT>{probe + 1});
  EXPECT_TRUE(UnhookWindowsHookEx(get_hook));
  EXPECT_FALSE(UnhookWindowsHookEx(get_hook));
  EXPECT_TRUE(UnhookWindowsHookEx(filter));
  msg.message = probe;
  EXPECT_FALSE(CallMsgFilterW(&msg, 0));
}

TEST_F(queue_test, idle_wait_mask_ignores_sent_messages) {
  HWND w = make();
  driver.pump();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLEVENTS), WAIT_TIMEOUT);
  std::thread sender([&] { SendMessageW(w, probe, 0, 0); });
  while (!HIWORD(GetQueueStatus(QS_SENDMESSAGE))) std::this_thread::yield();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLEVENTS), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  driver.pump();
  sender.join();
  // A post from another thread wakes a waiting loop.
  std::thread poster([&] { PostMessageW(w, probe, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLEVENTS), WAIT_OBJECT_0);
  poster.join();
  driver.pump();
}

}  // namespace
}  // namespace platform_test
