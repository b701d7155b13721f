// The process's clipboard: formats in the order they were set, each a
// global-memory block the clipboard owns.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ole32.h"
#include "platform/user32_internal.h"
#include "platform/utf.h"

namespace platform {
namespace {

struct clipboard_state {
  std::recursive_mutex lock;
  DWORD opened_by = 0;  // thread that has it open
  HWND owner = nullptr;
  std::vector<std::pair<UINT, HGLOBAL>> formats;
  std::vector<UINT> made;  // formats made from another one
};
clipboard_state& clipboard() {
  static auto* c = new clipboard_state;
  return *c;
}

bool is_open_here() { return clipboard().opened_by == GetCurrentThreadId(); }

HGLOBAL find_format(UINT format) {
  for (auto& [f, h] : clipboard().formats)
    if (f == format) return h;
  return nullptr;
}

HGLOBAL copy_block(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return nullptr;
  if (size) std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

// Text in the other encoding, made when asked for and kept.
HGLOBAL synthesise(UINT format) {
  if (format == CF_UNICODETEXT) {
    HGLOBAL narrow = find_format(CF_TEXT);
    if (!narrow) return nullptr;
    auto* bytes = static_cast<const char*>(GlobalLock(narrow));
    std::string text(bytes, strnlen(bytes, GlobalSize(narrow)));
    GlobalUnlock(narrow);
    std::u16string wide = from_utf8(text);
    return copy_block(wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  }
  if (format == CF_TEXT) {
    HGLOBAL wide = find_format(CF_UNICODETEXT);
    if (!wide) return nullptr;
    auto* chars = static_cast<const char16_t*>(GlobalLock(wide));
    size_t n = 0, limit = GlobalSize(wide) / sizeof(char16_t);
    while (n < limit && chars[n]) ++n;
    std::string narrow = to_utf8(std::u16string_view(chars, n));
    GlobalUnlock(wide);
    return copy_block(narrow.c_str(), narrow.size() + 1);
  }
  return nullptr;
}

}  // namespace
}  // namespace platform

using namespace platform;

BOOL OpenClipboard(HWND owner) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (c.opened_by && c.opened_by != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.opened_by = GetCurrentThreadId();
  c.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (!is_open_here()) return FALSE;
  c.opened_by = 0;
  return TRUE;
}

BOOL EmptyClipboard() {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (!is_open_here()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  for (auto& [f, h] : c.formats) GlobalFree(h);
  c.formats.clear();
  c.made.clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (!is_open_here() || !format || !data || !GlobalSize(data)) {
    // FIXME: delayed rendering (null data) is not supported.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Text set in one encoding drops the other's made-up copy.
  UINT other = format == CF_TEXT ? CF_UNICODETEXT : format == CF_UNICODETEXT ? CF_TEXT : 0;
  if (other && std::count(c.made.begin(), c.made.end(), other)) {
    std::erase_if(c.formats, [&](auto& entry) {
      if (entry.first != other) return false;
      GlobalFree(entry.second);
      return true;
    });
    std::erase(c.made, other);
  }
  // The clipboard owns the block from now on; a format set again replaces it.
  for (auto& [f, h] : c.formats)
    if (f == format) {
      if (h != data) GlobalFree(h);
      h = data;
      std::erase(c.made, format);
      return data;
    }
  c.formats.emplace_back(format, data);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (!is_open_here()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (HGLOBAL h = find_format(format)) return h;
  if (HGLOBAL made = synthesise(format)) {
    c.formats.emplace_back(format, made);
    c.made.push_back(format);
    return made;
  }
  return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (find_format(format)) return TRUE;
  if (format == CF_TEXT) return find_format(CF_UNICODETEXT) ? TRUE : FALSE;
  if (format == CF_UNICODETEXT) return find_format(CF_TEXT) ? TRUE : FALSE;
  return FALSE;
}

UINT EnumClipboardFormats(UINT format) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (!is_open_here()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  auto& list = c.formats;
  if (format == 0) return list.empty() ? 0 : list.front().first;
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i].first == format) return list[i + 1].first;
  SetLastError(ERROR_SUCCESS);
  return 0;
}

int CountClipboardFormats() {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  return int(c.formats.size());
}

// Formats and registered messages share one name table, as on the system.
UINT RegisterClipboardFormatW(LPCWSTR name) { return RegisterWindowMessageW(name); }

HWND GetClipboardOwner() {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  return IsWindow(c.owner) ? c.owner : nullptr;
}
