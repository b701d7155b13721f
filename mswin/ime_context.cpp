/*
 * Connects a window to the system's input method and to the touch keyboard. Input messages arrive
 * in the window's handler, which reads strings from the input context, passes them to the view as
 * running or finished text, and uses the caret box of the focused element to place the candidate
 * list. The composing flag ties these steps together: it is set once a composition string has been
 * read and cleared when the text is finished, completed or dropped. Focus changes attach or detach
 * the input context, and tell the host or the touch keyboard whether text is being edited.
 */
#include "mswin/ime_context.h"

#include <cstdlib>
#include <string_view>

#include "html/dom/element.h"
#include "html/view/host_services.h"
#include "mswin/window.h"
#include "platform/imm32.h"
#include "platform/kernel32.h"
#include "platform/registry.h"
#include "platform/setupapi.h"
#include "platform/shell32.h"
#include "platform/user32.h"
#include "tool/system_info.h"
#include "tool/utf8.h"

namespace mswin {

namespace {

// A window's input context for the length of a call.
class held_context {
 public:
  // Each context obtained must be released with the same window, so both are kept; a window
  // without a context gives null, and nothing is released.
  explicit held_context(HWND hwnd) : hwnd_(hwnd), context_(ImmGetContext(hwnd)) {}
  ~held_context() {
    if (context_) ImmReleaseContext(hwnd_, context_);
  }
  HIMC get() const { return context_; }

 private:
  HWND hwnd_;
  HIMC context_;
};

// Asks for the size first, then for the data. The size is in bytes, so 6 bytes make 3 units. False
// means the message does not carry this kind or the input method reported an error; an empty
// string still counts as read.
bool read_string(HIMC context, DWORD kind, LPARAM lparam, tool::ustring& out) {
  if (!(DWORD(lparam) & kind)) return false;
  const LONG bytes = ImmGetCompositionStringW(context, kind, nullptr, 0);
  if (bytes < 0) return false;
  tool::array<char16_t> units;
  (void)units.size(bytes / 2);
  if (bytes) (void)ImmGetCompositionStringW(context, kind, units.begin(), DWORD(bytes));
  out = tool::ustring(units.begin(), units.length());
  return true;
}

}  // namespace

void ime_context::selection_of(uint16_t primary, LPARAM lparam, tool::slice<uint8_t> attributes, int32_t length,
                               int32_t& start, int32_t& end) {
  // This stays the answer for languages without a rule below, such as Chinese.
  start = end = -1;
  if (primary == lang_japanese && (DWORD(lparam) & GCS_COMPATTR)) {
    int32_t i = 0;
    // The attributes come from a separate query, so the scan stops at the shorter of the two
    // lengths.
    const int32_t n = std::min(length, attributes.size());
    auto is_target = [&](int32_t at) {
      return attributes[at] == ATTR_TARGET_CONVERTED || attributes[at] == ATTR_TARGET_NOTCONVERTED;
    };
    while (i < n && !is_target(i)) ++i;
    if (i == n) {
      start = 0, end = length;  // no target clause: the whole string
      return;
    }
    // The first unbroken run of target units is taken, with an exclusive end: converted, target,
    // target, converted gives start 1 and end 3.
    start = i;
    while (i < n && is_target(i)) ++i;
    end = i;
  } else if (primary == lang_korean && (DWORD(lparam) & CS_NOMOVECARET)) {
    start = 0, end = 1;
  }
}

// Gives the input method two hints: the point where the list should open, then a rectangle it
// should not cover. For a Korean layout and a caret of {10, 20, 12, 36}, the top moves to 21 and
// the excluded rectangle is {10, 21, 12, 37}.
void ime_context::place_candidate_window(HWND hwnd) {
  held_context context(hwnd);
  if (!context.get()) return;
  CANDIDATEFORM form{0, CFS_CANDIDATEPOS, POINT{caret.left, caret.top}, RECT{}};
  ImmSetCandidateWindow(context.get(), &form);
  // Only a system caret made by create_caret is moved; Japanese layouts want it at the lower edge
  // of the text caret.
  if (caret_created) SetCaretPos(caret.left, primary_language() == lang_japanese ? caret.bottom : caret.top);
  const int32_t t = caret.top + (primary_language() == lang_korean ? 1 : 0);
  const int32_t width = std::abs(caret.right - caret.left), height = std::abs(caret.bottom - caret.top);
  CANDIDATEFORM exclude{0, CFS_EXCLUDE, POINT{caret.left, t}, RECT{caret.left, t, caret.left + width, t + height}};
  ImmSetCandidateWindow(context.get(), &exclude);
}

void ime_context::create_caret(HWND hwnd) {
  const uint16_t p = primary_language();
  // The flag keeps a second caret from being made while one exists, and remembers that
  // WM_IME_ENDCOMPOSITION has one to destroy.
  if (!caret_created && (p == lang_chinese || p == lang_japanese)) caret_created = CreateCaret(hwnd, nullptr, 1, 1) ? 1 : 0;
  update_candidate_window(hwnd);
}

void ime_context::update_candidate_window(HWND hwnd) {
  // Both extents must be zero to count as unset; a caret with no width but some height is still
  // used.
  if (caret.right == caret.left && caret.bottom == caret.top) return;
  place_candidate_window(hwnd);
}

tool::ustring input_language_name(uint16_t language) {
  char16_t name[86] = {};
  const int length = LCIDToLocaleName(language, name, 86, 0);
  // The length includes the closing null, so 0 is a failure and 1 an empty name. For "en-US" it is
  // 6, and the 5 units before the null are kept.
  if (length <= 1) return tool::ustring();
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return tool::ustring(tool::wchars(name, length - 1));
}

// Asks the input method to finish with the text it has. The flag is cleared even when no context
// could be obtained, so the window does not stay in a composition it cannot end.
void ime_context::complete_composition(HWND hwnd) {
  if (!composing) return;
  held_context context(hwnd);
  if (context.get()) ImmNotifyIME(context.get(), NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
  composing = 0;
}

bool ime_context::read_composition(HWND hwnd, LPARAM lparam, composition& out) {
  held_context context(hwnd);
  if (!context.get() || !read_string(context.get(), GCS_COMPSTR, lparam, out.text)) return false;
  // A message without a cursor position gives -1, which the message handler turns into no caret.
  out.cursor = (DWORD(lparam) & GCS_CURSORPOS) ? ImmGetCompositionStringW(context.get(), GCS_CURSORPOS, nullptr, 0) : -1;
  tool::array<uint8_t> attributes;
  if (DWORD(lparam) & GCS_COMPATTR) {
    const LONG n = ImmGetCompositionStringW(context.get(), GCS_COMPATTR, nullptr, 0);
    // An error or an empty list leaves no attributes; Japanese text is then selected as a whole.
    if (n > 0) {
      (void)attributes.size(n);
      (void)ImmGetCompositionStringW(context.get(), GCS_COMPATTR, attributes.begin(), DWORD(n));
    }
  }
  selection_of(primary_language(), lparam, tool::slice<uint8_t>(attributes.begin(), attributes.length()), out.text.length(),
               out.selection_start, out.selection_end);
  composing = 1;
  return true;
}

// The default context is associated first, because set_ime_enabled(false) may have removed it and
// the following calls need one. An empty rectangle keeps the caret stored before.
void ime_context::attach_at_caret(HWND hwnd, RECT caret_rect) {
  ImmAssociateContextEx(hwnd, nullptr, IACE_DEFAULT);
  complete_composition(hwnd);
  if (caret_rect.right != caret_rect.left || caret_rect.bottom != caret_rect.top) caret = caret_rect;
  place_candidate_window(hwnd);
}

void ime_context::set_caret_rect(HWND hwnd, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ImmAssociateContextEx(hwnd, nullptr, IACE_DEFAULT);
  // Both extents must be positive here; otherwise the stored caret and the list stay where they
  // are.
  if (left < right && top < bottom) {
    caret = RECT{left, top, right, bottom};
    place_candidate_window(hwnd);
  }
}

// ---- the touch keyboard ----

bool has_physical_keyboard() {
  if (!(GetSystemMetrics(SM_DIGITIZER) & 0x01)) return true;  // no integrated touch screen
  // {4D36E96B-E325-11CE-BFC1-08002BE10318}: keyboards.
  static const GUID keyboards = {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
  HDEVINFO devices = SetupDiGetClassDevsW(&keyboards, nullptr, nullptr, DIGCF_PRESENT);
  // A failed query counts as no keyboard, so the touch keyboard may still be shown.
  if (devices == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  SP_DEVINFO_DATA info{};
  // The size must be set before the first enumeration call, which checks it.
  info.cbSize = sizeof info;
  for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(devices, i, &info); ++i) {
    WCHAR id[200];
    if (CM_Get_Device_IDW(info.DevInst, id, 200, 0) != 0) continue;
    const tool::wchars text(reinterpret_cast<const char16_t*>(id));
    found = text.starts_with(tool::wchars(u"ACPI")) || text.starts_with(tool::wchars(u"HID\\VID"));
  }
  SetupDiDestroyDeviceInfoList(devices);
  return found;
}

bool show_touch_keyboard() {
  if (tool::os_version_code() < 320 || has_physical_keyboard()) return false;
  // The path is worked out on the first call that gets this far and then kept, even when it came
  // out empty.
  static const tool::ustring path = [] {
    tool::ustring out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      reinterpret_cast<LPCWSTR>(
                          u"Software\\Classes\\CLSID\\{054AAE20-4BEA-4347-8A35-64A533254A9D}\\LocalServer32"),
                      0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      return out;
    char16_t value[260] = {};
    // The last unit of the zeroed buffer is held back, so the value ends in a null even if the
    // stored string has none.
    DWORD size = sizeof value - 2, type = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS)
      out = tool::ustring(value);
    RegCloseKey(key);
    // The registry returns the variable unexpanded. It is replaced by hand with the 64-bit common
    // folder, matching the 64-bit registry view read above; if that variable is not set, the
    // marker is simply removed.
    const std::u16string_view marker(u"%CommonProgramFiles%");
    const size_t found = std::u16string_view(out.c_str(), size_t(out.length())).find(marker);
    if (found != std::u16string_view::npos) {
      const int32_t at = int32_t(found);
      const char* common = std::getenv("CommonProgramW6432");
      tool::ustring replaced(out.chars().substr(0, at));
      for (const char* c = common ? common : ""; *c; ++c) replaced += char16_t(uint8_t(*c));
      replaced += out.chars().substr(at + int32_t(marker.size()));
      out = replaced;
    }
    return out;
  }();
  if (path.is_empty()) return false;
  HINSTANCE result = ShellExecuteW(nullptr, reinterpret_cast<LPCWSTR>(u""), reinterpret_cast<LPCWSTR>(path.c_str()),
                                   nullptr, nullptr, SW_SHOW);
  // ShellExecuteW reports success by a value above 32; lower ones are error codes.
  return reinterpret_cast<uintptr_t>(result) > 32;
}

void hide_touch_keyboard() {
  if (tool::os_version_code() < 320) return;
  HWND keyboard = FindWindowW(reinterpret_cast<LPCWSTR>(u"IPTip_Main_Window"), nullptr);
  // The message is posted, not sent, so this thread does not wait for the keyboard's window.
  if (keyboard && IsWindowEnabled(keyboard)) PostMessageW(keyboard, WM_SYSCOMMAND, 0xF060, 0);
}

// ---- the window's input-method messages ----

namespace {

// Lies outside the range of cursor positions, which start at 0, so it cannot be taken for one.
constexpr int32_t no_caret_position = int32_t(0x80000000u);

}  // namespace

// Sets handled for the context, start and composition messages; the language change and the end of
// a composition leave it as the caller passed it.
LRESULT window::on_ime_message(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) {
  HWND h = handle();
  switch (message) {
    case WM_INPUTLANGCHANGE: {
      char16_t page[8] = {};
      if (GetLocaleInfoW(DWORD(LOWORD(uintptr_t(lparam))), LOCALE_IDEFAULTANSICODEPAGE, page, 8) > 0) {
        UINT number = 0;
        // The code page arrives as decimal text, so "1252" becomes 1252. The bound keeps a long
        // digit string from overflowing.
        for (const char16_t* c = page; *c >= u'0' && *c <= u'9' && number < 100000; ++c) number = number * 10 + UINT(*c - u'0');
        // A language without an ANSI code page reports 0; the previous page then stays in use.
        if (number) character_code_page = number;
      }
      tool::ustring name;
      {
        tool::cs_guard guard(lock);
        // The low word of a layout handle is its language id; 0 asks for the layout of the current
        // thread.
        ime_.language = uint16_t(uintptr_t(GetKeyboardLayout(0)) & 0xFFFF);
        ime_.ime_layout = ImmIsIME(GetKeyboardLayout(0)) == 1 ? 1 : 0;
        ime_.input_context_active = ime_.ime_layout;
        input_language_ = ime_.language;
        name = input_language_name(input_language_);
      }
      // The view posts its notice; outside the lock so no handler runs under it.
      set_input_language(name.chars());
      return 0;
    }
    case WM_IME_SETCONTEXT:
      ime_.input_context_active = wparam == 1 ? 1 : 0;
      if (ime_.input_context_active) ime_.create_caret(h);
      ime_.complete_composition(h);
      // The engine draws the composition itself: the input method shows no
      // window of its own.
      handled = true;
      return DefWindowProcW(h, message, wparam, lparam & ~ISC_SHOWUICOMPOSITIONWINDOW);
    case WM_IME_STARTCOMPOSITION:
      ime_.create_caret(h);
      // Nothing has been read yet; read_composition sets the flag when the first string arrives.
      ime_.composing = 0;
      handled = true;
      return 0;
    case WM_IME_ENDCOMPOSITION:
      // A result string clears the flag, so a flag still set means the composition ended without
      // one, and the empty text removes what the view was showing.
      if (ime_.composing) {
        (void)on_composition(0, tool::wchars(), 0, 0, no_caret_position);
        ime_.composing = 0;
      }
      if (ime_.caret_created) {
        DestroyCaret();
        ime_.caret_created = 0;
      }
      return 0;
    case WM_IME_COMPOSITION: {
      ime_.update_candidate_window(h);
      // One message can carry finished text and the start of the next composition, so the result
      // is delivered first to keep the text in order.
      if (DWORD(lparam) & GCS_RESULTSTR) {
        HIMC context = ImmGetContext(h);
        tool::ustring result;
        const bool got = context && read_string(context, GCS_RESULTSTR, lparam, result);
        // The context is given back before the view is called, so it is not held while the view
        // handles the text.
        if (context) ImmReleaseContext(h, context);
        if (got) {
          (void)on_composition(1, result.chars(), 0, 0, no_caret_position);
          ime_.composing = 0;
        }
      }
      composition c;
      if (ime_.read_composition(h, lparam, c)) {
        // The view takes the selection as [start, end): only 0 <= s < e
        // gives one, anything else none (0, 0).
        const int32_t length = c.text.length();
        const bool selected = c.selection_start >= 0 && c.selection_start < c.selection_end;
        // A cursor equal to the length is valid and stands after the last unit: with 3 units, 3 is
        // kept and 4 gives no caret.
        const int32_t caret = c.cursor >= 0 && c.cursor <= length ? c.cursor : no_caret_position;
        (void)on_composition(0, c.text.chars(), selected ? c.selection_start : 0, selected ? c.selection_end : 0,
                             caret);
        if (html::element* f = focus.ptr()) {
          gool::rect box;
          if (f->behaviors_caret_box(this, box)) {
            // The caret box is relative to the element's border box. With the border box at (100,
            // 50), a caret box of {4, 2, 5, 18} becomes {104, 52, 105, 68} in the view. This runs
            // after the view has taken the new text.
            const gool::rect at = f->border_box(this, html::element::space_view);
            ime_.set_caret_rect(h, at.left + box.left, at.top + box.top, at.left + box.right, at.top + box.bottom);
          }
        }
      }
      handled = true;
      return 0;
    }
    default: return 0;
  }
}

// Enabling without a focused element takes the same path as disabling, since there is no place to
// compose at.
void window::set_ime_enabled(bool on) {
  vjs::xview::set_ime_enabled(on);
  if (!hwnd) return;
  html::element* f = focus.ptr();
  if (on && f) {
    // The element's whole content box serves as the caret until a composition message supplies the
    // real one.
    const gool::rect box = f->content_box(this, html::element::space_view);
    ime_.attach_at_caret(handle(), RECT{box.left, box.top, box.right, box.bottom});
    return;
  }
  // The composition has to be completed while the context is still associated; the next call takes
  // the context away.
  ime_.complete_composition(handle());
  ImmAssociateContextEx(handle(), nullptr, 0);
}

void window::notify_host_text(html::element* el, const tool::value& editing) {
  vjs::xview::notify_host_text(el, editing);
  // The host hears whether the focus now edits text ("true" or "false");
  // a host that has a callback decides about the touch keyboard itself.
  if (html::pass_text_to_host(this, tool::to_utf8(editing.to_string().chars()).c_str())) return;
  if (el) (void)show_touch_keyboard();
  else hide_touch_keyboard();
}

}  // namespace mswin
