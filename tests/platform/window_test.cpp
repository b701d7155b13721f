// Windows: lifecycle, destroyed handles, focus and activation order, the
// default procedure, painting and presented pixels, routed input.

#include <vector>

#include "platform/comdlg32.h"
#include "platform/gdi32.h"
#include "tests/platform/window_fixture.h"

namespace platform_test {
namespace {

// Exercises windows through Win32 calls and checks the logged messages, the window state and the
// presented pixels. Tests create windows with the fixture, feed input through the driver and pump
// to have queued input and paints delivered. A test's handler can answer chosen messages in place
// of the default procedure. The log is cleared where messages from creation or earlier steps would
// mix with the ones under test. Later tests cover file dialogs, size limits, scroll ranges,
// batched moves and children painted over their parent.
TEST_F(window_test, creation_and_destruction_order) {
  HWND top = make();
  HWND child = make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, top);
  ASSERT_TRUE(top && child);
  EXPECT_EQ(messages(top, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  log.clear();
  EXPECT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& m : log)
    if (m.message == WM_DESTROY || m.message == WM_NCDESTROY) order.emplace_back(m.hwnd, m.message);
  std::vector<std::pair<HWND, UINT>> expected = {
      {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
}

TEST_F(window_test, destroyed_handles_fail_and_are_never_reused) {
  HWND w = make();
  ASSERT_TRUE(DestroyWindow(w));
  RECT r;
  // Cleared so that the error read below must come from the failing calls and not from earlier
  // work.
  SetLastError(0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(GetWindowRect(w, &r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_FALSE(SetWindowPos(w, nullptr, 0, 0, 10, 10, 0));
  EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
  EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetDC(w), nullptr);
  // The new windows stay alive, so each round needs a further handle and gives w another chance to
  // turn up again.
  for (int i = 0; i < 20; ++i) EXPECT_NE(make(), w);
}

TEST_F(window_test, destroying_from_its_own_handlers_is_safe) {
  handler = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT&) {
    if (m == WM_DESTROY || m == WM_NCDESTROY) { EXPECT_TRUE(DestroyWindow(h)); }  // already going: no second teardown
    if (m == WM_USER) DestroyWindow(h);
    // Returning false passes the message on to DefWindowProcW, which after WM_USER receives a
    // handle that is already destroyed.
    return false;
  };
  HWND w = make();
  // The window goes away in the middle of this call, with DestroyWindow called again from both
  // teardown messages, yet each of the two may be logged only once.
  SendMessageW(w, WM_USER, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(messages(w, {WM_DESTROY, WM_NCDESTROY}), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  // A window that refuses creation is gone before CreateWindowExW returns.
  handler = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
    if (m != WM_CREATE) return false;
    // The value -1 counts only because the handler also returns true; otherwise the default
    // procedure would supply the result.
    r = -1;
    return true;
  };
  EXPECT_EQ(make(), nullptr);
}

TEST_F(window_test, bad_sizes_are_clamped) {
  struct size_case {
    const char* name;
    int width, height;
    int want_width, want_height;
  };
  // Negative sizes become 0, and 1 << 30 is cut to 32767, the largest signed 16-bit value.
  const size_case cases[] = {
      {"zero", 0, 0, 0, 0},
      {"negative", -5, -7, 0, 0},
      {"huge", 1 << 30, 1 << 30, 32767, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 0, 0});
    // SWP_NOMOVE makes the call ignore the two zero coordinates, so the size is the only thing
    // that changes.
    ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE));
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, c.want_width);
    EXPECT_EQ(r.bottom, c.want_height);
    driver.pump();  // painting a window too large for a surface does nothing
    DestroyWindow(w);
  }
  // A position near the end of the range does not overflow the rectangle.
  HWND w = make(WS_POPUP, RECT{0, 0, 10, 10});
  // The left edge is 5 below INT32_MAX, so adding the width of 100 would pass the limit by 95. A
  // wrapped sum would put the right edge far to the left of the left one.
  ASSERT_TRUE(SetWindowPos(w, nullptr, INT32_MAX - 5, 0, 100, 100, 0));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_GE(r.right, r.left);
}

TEST_F(window_test, activation_and_focus_messages_come_in_order) {
  HWND a = make();
  HWND a_child = make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, a);
  HWND b = make();
  HWND b_child = make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, b);
  // Makes a the active window with focus in its child, so that the next SetFocus has to take both
  // away.
  SetFocus(a_child);
  ASSERT_EQ(GetFocus(), a_child);
  log.clear();
  SetFocus(b_child);
  std::vector<std::pair<HWND, UINT>> got;
  for (const auto& m : log)
    if (m.message == WM_NCACTIVATE || m.message == WM_ACTIVATE || m.message == WM_KILLFOCUS || m.message == WM_SETFOCUS)
      got.emplace_back(m.hwnd, m.message);
  // Activation moves from a to b before focus moves. The default procedure answers WM_ACTIVATE by
  // focusing b itself, so b holds the focus briefly before b_child gets it.
  std::vector<std::pair<HWND, UINT>> expected = {
      {a, WM_NCACTIVATE},      {a, WM_ACTIVATE},  {b, WM_NCACTIVATE}, {b, WM_ACTIVATE},
      {a_child, WM_KILLFOCUS}, {b, WM_SETFOCUS},  {b, WM_KILLFOCUS},  {b_child, WM_SETFOCUS},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(GetActiveWindow(), b);
  // Hiding the focused window's top-level takes focus away; disabling refuses it.
  EnableWindow(a_child, FALSE);
  // A refused SetFocus returns null and leaves the focus where it was, in b_child.
  EXPECT_EQ(SetFocus(a_child), nullptr);
  EXPECT_EQ(GetFocus(), b_child);
  ShowWindow(b, SW_HIDE);
  EXPECT_NE(GetFocus(), b_child);
}

TEST_F(window_test, hit_test_follows_the_styles) {
  HWND sizable = make(WS_POPUP | WS_THICKFRAME | WS_VISIBLE, RECT{100, 100, 300, 300});
  HWND fixed = make(WS_POPUP | WS_VISIBLE, RECT{400, 100, 600, 300});
  struct hit_case {
    const char* name;
    HWND hwnd;
    POINT p;
    LRESULT hit;
  };
  // Right and bottom edges are exclusive: a window from 100 to 300 has its last column at 299,
  // which still counts as the right edge. The point {101, 101} lies in the left and top borders at
  // once and so gives the corner.
  const hit_case cases[] = {
      {"inside", sizable, {200, 200}, HTCLIENT},   {"left edge", sizable, {100, 200}, HTLEFT},
      {"right edge", sizable, {299, 200}, HTRIGHT}, {"top left", sizable, {101, 101}, HTTOPLEFT},
      {"bottom right", sizable, {299, 299}, HTBOTTOMRIGHT},
      {"outside", sizable, {50, 50}, HTNOWHERE},   {"no frame edge", fixed, {400, 200}, HTCLIENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendMessageW(c.hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.p.x, c.p.y)), c.hit);
  }
  // A maximised window has no sizing border, so even a point at x 0 belongs to the client area.
  ShowWindow(sizable, SW_MAXIMIZE);
  EXPECT_EQ(SendMessageW(sizable, WM_NCHITTEST, 0, MAKELPARAM(0, 500)), HTCLIENT);
}

TEST_F(window_test, caption_drag_moves_the_window_with_the_mouse) {
  // The window declares its top strip a caption; the default procedure drags.
  handler = [](HWND, UINT m, WPARAM, LPARAM lp, LRESULT& r) {
    if (m != WM_NCHITTEST) return false;
    // WM_NCHITTEST carries screen coordinates. The window starts at y 100, so the caption covers
    // its top 20 rows and the press at y 110 falls inside it.
    r = GET_Y_LPARAM(lp) < 120 ? HTCAPTION : HTCLIENT;
    return true;
  };
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300});
  driver.pump();
  driver.mouse_down(platform::testing::button::left, POINT{150, 110});
  driver.pump();
  driver.mouse_move(POINT{180, 150});
  driver.pump();
  driver.mouse_up(platform::testing::button::left, POINT{180, 150});
  driver.pump();
  RECT r;
  GetWindowRect(w, &r);
  // The pointer goes from (150, 110) to (180, 150), a shift of 30 and 40, so the corner moves from
  // (100, 100) to (130, 140) and the width stays 200.
  EXPECT_EQ(r.left, 130);
  EXPECT_EQ(r.top, 140);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(messages(w, {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}), (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
}

TEST_F(window_test, alt_f4_and_close_destroy_the_window) {
  HWND w = make();
  HWND child = make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, w);
  SetFocus(child);
  driver.pump();
  // Alt is held while F4 goes down, so the focused child logs two WM_SYSKEYDOWN messages, one for
  // each key. The window that must close is still the top-level one.
  driver.key_down(VK_MENU);
  driver.key_down(VK_F4);
  driver.key_up(VK_F4);
  driver.key_up(VK_MENU);
  driver.pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(messages(child, {WM_SYSKEYDOWN}), std::vector<UINT>(2, WM_SYSKEYDOWN));
}

TEST_F(window_test, typing_gives_keys_and_one_char_per_utf16_unit) {
  HWND w = make();
  SetFocus(w);
  driver.pump();
  log.clear();
  // U+1F600 does not fit in 16 bits. Less 0x10000 it is 0xF600, whose upper ten bits 0x3D give
  // 0xD83D and lower ten bits 0x200 give 0xDE00. Two typed characters therefore make three WM_CHAR
  // messages but only two key pairs.
  driver.type(u"a\U0001F600");
  driver.pump();
  std::vector<WPARAM> chars;
  for (const auto& m : log)
    if (m.message == WM_CHAR) chars.push_back(m.wparam);
  EXPECT_EQ(chars, (std::vector<WPARAM>{u'a', 0xD83D, 0xDE00}));
  EXPECT_EQ(messages(w, {WM_KEYDOWN, WM_KEYUP}), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP}));
}

TEST_F(window_test, mouse_goes_to_the_capture_and_marks_pen_input) {
  HWND left = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  HWND right = make(WS_POPUP | WS_VISIBLE, RECT{200, 0, 300, 100});
  driver.pump();
  SetCapture(left);
  log.clear();
  // The pointer is over the right window, but the capture sends the message to the left one.
  driver.mouse_move(POINT{250, 50}, platform::testing::pen_signature);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, left);
  EXPECT_EQ(msg.message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(msg.lParam), 250);  // client coordinates outside the window
  // The low byte is masked off, so only the bits above it have to match the signature.
  EXPECT_EQ(GetMessageExtraInfo() & LPARAM(0xFFFFFF00), platform::testing::pen_signature);
  // Without this the click below would still go to the left window.
  ReleaseCapture();
  driver.click(POINT{250, 50});
  driver.pump();
  EXPECT_EQ(messages(right, {WM_LBUTTONDOWN, WM_LBUTTONUP}), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(GetActiveWindow(), right);  // the click activated it
  // Quick second click: a double click, for a CS_DBLCLKS class.
  driver.advance(100);
  // One pixel away from the first click in each direction, so pairing the clicks has to allow a
  // small distance as well as a short delay.
  driver.click(POINT{251, 51});
  driver.pump();
  EXPECT_EQ(messages(right, {WM_LBUTTONDBLCLK}).size(), 1u);
}

TEST_F(window_test, painting_reaches_the_presented_pixels) {
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 40, 30});
  handler = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT&) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{10, 5, 20, 15};
    FillRect(dc, &r, red);
    DeleteObject(red);
    EndPaint(h, &ps);
    return true;
  };
  driver.pump();
  auto frame = driver.presented(w);
  ASSERT_EQ(frame.width, 40);
  ASSERT_EQ(frame.height, 30);
  // Index 10 * 40 + 15 is row 10, column 15, inside the filled rectangle. Pixels are stored as
  // ARGB, so RGB(255, 0, 0) reads back as 0xFFFF0000.
  EXPECT_EQ(frame.pixels[size_t(10 * 40 + 15)], 0xFFFF0000u);
  EXPECT_EQ(frame.pixels[0], 0xFFFFFFFFu);  // erased with the class brush (COLOR_WINDOW)
  // BeginPaint validated the window, so no update region is left to bring a second WM_PAINT.
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
  EXPECT_EQ(messages(w, {WM_PAINT}).size(), 1u);
}

TEST_F(window_test, a_resized_window_starts_from_a_clear_surface) {
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 40, 30});
  handler = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT&) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &ps.rcPaint, red);
    DeleteObject(red);
    EndPaint(h, &ps);
    return true;
  };
  driver.pump();
  ASSERT_EQ(driver.presented(w).pixels[0], 0xFFFF0000u);
  // Smaller, then shown without painting: none of the old pixels remain.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 20, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW));
  // Releasing a DC presents the surface, so the new one reaches the screen without any WM_PAINT.
  ReleaseDC(w, GetDC(w));
  auto frame = driver.presented(w);
  ASSERT_EQ(frame.width, 20);
  ASSERT_EQ(frame.height, 10);
  for (uint32_t px : frame.pixels) ASSERT_EQ(px, 0u);
}

// A new surface may reuse the block of a window that went away: whatever a
// first copy leaves unwritten reads clear, never the old window's pixels.
TEST_F(window_test, a_new_surface_shows_nothing_of_a_reused_block) {
  constexpr int W = 160, H = 120;  // large enough for its block to be kept
  std::vector<uint32_t> source(size_t(W) * H, 0xFF00FF00u);
  BITMAPINFO info{};
  // The negative height makes the rows run from top to bottom, so source row 0 is the top one.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), W, -H, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  struct copy_case {
    const char* name;
    int x, y, sx, sy, width, height;
    POINT clear_at;  // a pixel the copy does not reach; {-1, -1}: none
  };
  // Each short copy misses one row or column. Starting at x 1 with width 159 leaves column 0
  // unwritten; starting at source row 1 leaves 119 rows for 120, so the last row gets nothing. The
  // clear_at point lies in that gap.
  const copy_case cases[] = {
      {"whole", 0, 0, 0, 0, W, H, {-1, -1}},
      {"one column short", 1, 0, 0, 0, W - 1, H, {0, 5}},
      {"one row short", 0, 0, 0, 0, W, H - 1, {5, H - 1}},
      {"source rows run out", 0, 0, 0, 1, W, H, {5, H - 1}},
      {"source columns run out", 0, 0, 1, 0, W, H, {W - 1, 5}},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A window painted red goes away and leaves its block.
    HWND old = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, W, H});
    HDC dc = GetDC(old);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, W, H};
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(old, dc);
    // Confirms that the old window really held red; otherwise the search for leftover red below
    // would prove nothing.
    ASSERT_EQ(driver.presented(old).pixels[0], 0xFFFF0000u);
    DestroyWindow(old);

    HWND w = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, W, H});
    dc = GetDC(w);
    ASSERT_GT(SetDIBitsToDevice(dc, c.x, c.y, DWORD(c.width), DWORD(c.height), c.sx, c.sy, 0, UINT(H),
                                source.data(), &info, DIB_RGB_COLORS),
              0);
    ReleaseDC(w, dc);
    auto frame = driver.presented(w);
    ASSERT_EQ(frame.width, W);
    ASSERT_EQ(frame.height, H);
    // The centre pixel lies inside every copy, so green here shows that the copy took place.
    EXPECT_EQ(frame.pixels[size_t(H / 2) * W + W / 2], 0xFF00FF00u);
    for (uint32_t px : frame.pixels) ASSERT_NE(px, 0xFFFF0000u);
    if (c.clear_at.x >= 0) {
      EXPECT_EQ(frame.pixels[size_t(c.clear_at.y) * W + size_t(c.clear_at.x)], 0u);
    }
    DestroyWindow(w);
  }
}

// The last presented frame stays as it was while the window draws on or
// resizes its surface, until the next present.
TEST_F(window_test, a_presented_frame_outlives_later_drawing_and_resizing) {
  HWND w = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 160, 120});
  auto fill = [&](HDC dc, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT all{0, 0, 160, 120};
    FillRect(dc, &all, b);
    DeleteObject(b);
  };
  HDC dc = GetDC(w);
  fill(dc, RGB(255, 0, 0));
  ReleaseDC(w, dc);  // presented: red
  // Drawing goes to the surface, while the screen keeps the last presented frame until the DC is
  // released.
  dc = GetDC(w);
  fill(dc, RGB(0, 0, 255));
  EXPECT_EQ(driver.presented(w).pixels[0], 0xFFFF0000u);  // drawn, not presented
  ReleaseDC(w, dc);  // presented: blue, not read before the resize below
  // A new size replaces the surface; the screen keeps the old frame.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 80, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW));
  auto frame = driver.presented(w);
  EXPECT_EQ(frame.width, 160);
  ASSERT_EQ(frame.pixels.size(), size_t(160) * 120);
  // Index 160 * 119 + 159 is 19199, the last of the 19200 pixels. It must be blue and within the
  // old frame, although the window is now 80 by 60.
  EXPECT_EQ(frame.pixels[160 * 119 + 159], 0xFF0000FFu);
}

TEST_F(window_test, layered_pixels_of_alpha_zero_let_clicks_through) {
  HWND below = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  HWND layer = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, WS_EX_LAYERED);
  driver.pump();
  // Left half opaque, right half transparent.
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 100, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(dib && bits);
  auto* px = static_cast<uint32_t*>(bits);
  // Only columns 0 to 49 are written. The right half relies on a new DIB section starting out as
  // zeros, which means alpha 0.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 50; ++x) px[y * 100 + x] = 0xFF00FF00u;
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, dib);
  POINT origin{0, 0};
  SIZE size{100, 100};
  // The constant alpha of 255 changes nothing, so the alpha of each pixel alone decides.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(layer, nullptr, nullptr, &size, mem, &origin, 0, &blend, ULW_ALPHA));
  log.clear();
  // The layered window is on top at both points. At x 25 its pixel is opaque and it takes the
  // click; at x 75 the alpha is 0 and the window below gets it.
  driver.click(POINT{25, 50});
  driver.click(POINT{75, 50});
  driver.pump();
  EXPECT_EQ(messages(layer, {WM_LBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(messages(below, {WM_LBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(driver.presented(layer).pixels[size_t(50 * 100 + 10)], 0xFF00FF00u);
  // The DC goes first because a bitmap cannot be deleted while it is selected into one.
  DeleteDC(mem);
  DeleteObject(dib);
}

TEST_F(window_test, winevents_are_recorded_for_the_driver) {
  HWND w = make();
  NotifyWinEvent(0x8005 /* EVENT_OBJECT_FOCUS */, w, -4 /* OBJID_CLIENT */, 0);
  auto calls = driver.calls();
  // Creating the window records no call, so the event is the only entry.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "NotifyWinEvent");
  EXPECT_EQ(calls[0].a, 0x8005u);
  EXPECT_EQ(calls[0].b, reinterpret_cast<uintptr_t>(w));
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(window_test, dialogs_take_the_queued_answers) {
  HWND owner = make();
  char16_t file[32] = u"start.txt";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 32;
  ofn.lpstrInitialDir = u"C:\\docs";
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // nothing queued: cancelled
  // A cancelled dialog returns FALSE with an extended error of 0, which is how a caller tells it
  // from a failure.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(platform::last_dialog_request().file_name, u"start.txt");
  // The explicit length of 14 keeps the embedded nulls; without it the string would end after the
  // folder.
  driver.answer_dialog(platform::dialog_kind::open_file, std::u16string(u"/d\0a.txt\0b.txt", 14));
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  // Sixteen units take in the two closing nulls: one ends the last name and one ends the list.
  EXPECT_EQ(std::u16string(file, 16), std::u16string(u"/d\0a.txt\0b.txt\0\0", 16));
  // Forty units cannot fit the 32 that nMaxFile allows, so the call must fail rather than shorten
  // the name.
  driver.answer_dialog(platform::dialog_kind::open_file, std::u16string(40, u'x'));
  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // does not fit
  EXPECT_EQ(CommDlgExtendedError(), 0x3003u);
  ofn.lStructSize = 88;  // another layout's size
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNIC;
  EXPECT_FALSE(PrintDlgW(&pd));
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(window_test, size_limits_hold_for_edge_drags_and_maximising) {
  // The limits are written straight into the structure that lParam points to, so the message
  // result stays 0.
  handler = [](HWND, UINT m, WPARAM, LPARAM lp, LRESULT&) {
    if (m != WM_GETMINMAXINFO) return false;
    auto* info = reinterpret_cast<MINMAXINFO*>(lp);
    info->ptMinTrackSize = POINT{150, 120};
    info->ptMaxTrackSize = POINT{400, 300};
    info->ptMaxSize = POINT{800, 600};
    info->ptMaxPosition = POINT{10, 20};
    return true;
  };
  HWND w = make(WS_POPUP | WS_THICKFRAME | WS_VISIBLE, RECT{100, 100, 300, 300});
  driver.pump();
  struct drag_case {
    const char* name;
    POINT from, to;
    RECT want;
  };
  // The cases build on each other. Pulling the left edge to 290 would leave the window far too
  // narrow, so the minimum width of 150 stops it at 300 - 150 = 150. The bottom edge then stops at
  // 100 + 300 = 400, the maximum height, with the left edge still at 150.
  const drag_case cases[] = {
      {"left edge in past the minimum", {101, 200}, {290, 200}, {150, 100, 300, 300}},
      {"bottom edge out past the maximum", {200, 299}, {200, 900}, {150, 100, 300, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver.mouse_down(platform::testing::button::left, c.from);
    driver.pump();
    driver.mouse_move(c.to);
    driver.mouse_up(platform::testing::button::left, c.to);
    driver.pump();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
  // The maximised width of 800 comes from ptMaxSize and is not held to the 400 of ptMaxTrackSize,
  // which limited the drag.
  ShowWindow(w, SW_MAXIMIZE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right - r.left, 800);
  // Restoring brings back the rectangle the two drags left, not the one the window was created
  // with.
  ShowWindow(w, SW_RESTORE);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.bottom, 400);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(window_test, scroll_positions_stay_inside_range_less_page) {
  HWND w = make(WS_POPUP | WS_VSCROLL);
  struct scroll_case {
    const char* name;
    int min, max;
    UINT page;
    int pos, want_pos;
  };
  // The highest position is max - page + 1: with 0 to 99 and a page of 10 that is 90, so 95
  // becomes 90. A page of 50 over 0 to 9 counts as the whole range and leaves only position 0. An
  // inverted range leaves only its minimum, 20.
  const scroll_case cases[] = {
      {"inside", 0, 99, 10, 50, 50},
      {"past the end", 0, 99, 10, 95, 90},
      {"before the start", 10, 99, 10, -5, 10},
      {"page larger than range", 0, 9, 50, 5, 0},
      {"inverted range", 20, 10, 0, 30, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCROLLINFO in{sizeof(SCROLLINFO), SIF_ALL, c.min, c.max, c.page, c.pos, 0};
    // SetScrollInfo returns the position after clamping, and reading it back below must give the
    // same value.
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &in, TRUE), c.want_pos);
    SCROLLINFO out{sizeof(SCROLLINFO), SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &out));
    EXPECT_EQ(out.nPos, c.want_pos);
  }
}

TEST_F(window_test, batched_moves_apply_together_and_a_bad_window_drops_the_batch) {
  HWND top = make();
  HWND a = make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top);
  HWND b = make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top);
  HDWP batch = BeginDeferWindowPos(2);
  // DeferWindowPos may return a different handle, so the newest one is carried into the next call.
  // The windows change only at EndDeferWindowPos.
  batch = DeferWindowPos(batch, a, nullptr, 5, 5, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  batch = DeferWindowPos(batch, b, nullptr, 30, 5, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  ASSERT_TRUE(batch);
  ASSERT_TRUE(EndDeferWindowPos(batch));
  RECT r;
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 20);
  EXPECT_FALSE(IsWindowVisible(b));
  HWND gone = make();
  DestroyWindow(gone);
  batch = BeginDeferWindowPos(1);
  // Null means the batch is gone, so it is not passed to EndDeferWindowPos.
  EXPECT_EQ(DeferWindowPos(batch, gone, nullptr, 0, 0, 1, 1, 0), nullptr);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// Parent and child share the top-level's pixels: repainting the parent must
// not leave the child painted over.
TEST_F(window_test, children_repaint_over_their_parent) {
  handler = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT&) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    // GetParent can also return the owner of a top-level window, so the WS_CHILD style is checked
    // as well.
    bool child = GetParent(h) && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD);
    HBRUSH brush = CreateSolidBrush(child ? RGB(0, 0, 255) : RGB(255, 0, 0));
    RECT all;
    GetClientRect(h, &all);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    EndPaint(h, &ps);
    return true;
  };
  HWND top = make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 30, 30}, top);
  driver.pump();
  // Only the parent is named here, yet after its red fill the child's blue must be back on top.
  InvalidateRect(top, nullptr, TRUE);
  driver.pump();
  auto frame = driver.presented(top);
  ASSERT_EQ(frame.width, 100);
  EXPECT_EQ(frame.pixels[size_t(20 * 100 + 20)], 0xFF0000FFu);  // the child, blue
  EXPECT_EQ(frame.pixels[size_t(50 * 100 + 50)], 0xFFFF0000u);  // the parent, red
}

}  // namespace
}  // namespace platform_test
