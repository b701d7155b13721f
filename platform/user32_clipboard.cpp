// The process's clipboard: formats in the order they were set, each a
// global-memory block the clipboard owns. Under a window system with a
// clipboard of its own (X11) the store is offered to other programs once
// the process wrote it, and filled from theirs when another program owns
// the clipboard: text as CF_UNICODETEXT, HTML as "HTML Format".

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ole32.h"
#include "platform/user32_internal.h"
#include "platform/utf.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

struct clipboard_state {
  std::recursive_mutex lock;
  DWORD opened_by = 0;  // thread that has it open
  HWND owner = nullptr;
  std::vector<std::pair<UINT, HGLOBAL>> formats;
  std::vector<UINT> made;  // formats made from another one
  bool changed = false;     // emptied by the process since it was opened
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

UINT html_format() {
  static const UINT id = RegisterClipboardFormatW(u"HTML Format");
  return id;
}

// "HTML Format" data: a header of byte offsets (eight digits each, as the
// engine writes them), then the document with the fragment's markers.
constexpr std::string_view cf_html_header =
    "Version:1.0\r\nStartHTML:00000000\r\nEndHTML:00000000\r\nStartFragment:00000000\r\nEndFragment:00000000\r\n";
constexpr std::string_view start_marker = "<!--StartFragment-->", end_marker = "<!--EndFragment-->";
constexpr size_t cf_html_largest = 99999999;

void write_offset(std::string& out, std::string_view field, size_t value) {
  const size_t at = out.find(field) + field.size();
  for (int i = 7; i >= 0; --i, value /= 10) out[at + size_t(i)] = char('0' + value % 10);
}

// Wraps another program's markup; empty when it is too large for the
// header's fields.
std::string cf_html_of(std::string_view markup) {
  const bool marked = markup.find(start_marker) != std::string_view::npos &&
                      markup.find(end_marker) != std::string_view::npos;
  std::string out(cf_html_header);
  const size_t start_html = out.size();
  out += "<html><body>";
  if (!marked) out += start_marker;
  out += markup;
  if (!marked) out += end_marker;
  out += "</body></html>";
  if (out.size() > cf_html_largest) return {};
  write_offset(out, "StartHTML:", start_html);
  write_offset(out, "EndHTML:", out.size());
  write_offset(out, "StartFragment:", out.find(start_marker, start_html) + start_marker.size());
  write_offset(out, "EndFragment:", out.find(end_marker, start_html));
  return out;
}

// A header field's value; -1 when the header (the text before the first
// '<') lacks it.
int64_t header_field(std::string_view data, std::string_view field) {
  const std::string_view head = data.substr(0, data.find('<'));
  const size_t at = head.find(field);
  if (at == std::string_view::npos) return -1;
  int64_t value = 0;
  size_t i = at + field.size();
  if (i >= head.size() || head[i] < '0' || head[i] > '9') return -1;
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9' && value <= int64_t(cf_html_largest); ++i)
    value = value * 10 + (head[i] - '0');
  return value;
}

// The fragment of "HTML Format" data, its offsets clamped to the data and
// the markers' comments left out. False when the header names no fragment.
bool fragment_of(std::string_view data, std::string& out) {
  const int64_t size = int64_t(data.size());
  int64_t from = header_field(data, "StartFragment:"), to = header_field(data, "EndFragment:");
  if (from < 0 || to < 0) return false;
  from = std::min(from, size);
  to = std::clamp(to, from, size);
  std::string_view fragment = data.substr(size_t(from), size_t(to - from));
  // Writers differ in whether the offsets include the markers.
  if (fragment.starts_with(start_marker)) fragment.remove_prefix(start_marker.size());
  if (fragment.ends_with(end_marker)) fragment.remove_suffix(end_marker.size());
  out.assign(fragment);
  return true;
}

std::string block_bytes(HGLOBAL h) {
  const auto* bytes = static_cast<const char*>(GlobalLock(h));
  std::string out(bytes ? bytes : "", bytes ? GlobalSize(h) : 0);
  GlobalUnlock(h);
  return out;
}

void drop_all(clipboard_state& c) {
  for (auto& [f, h] : c.formats) GlobalFree(h);
  c.formats.clear();
  c.made.clear();
}

// Replaces the store with another program's clipboard when one owns it.
void import_foreign(clipboard_state& c) {
  foreign_clipboard data;
  if (!backend().read_foreign_clipboard(data)) return;
  drop_all(c);
  c.owner = nullptr;
  if (data.has_text) {
    const std::u16string wide = from_utf8(data.text);
    if (HGLOBAL h = copy_block(wide.c_str(), (wide.size() + 1) * sizeof(char16_t)))
      c.formats.emplace_back(CF_UNICODETEXT, h);
  }
  if (data.has_html) {
    const std::string wrapped = cf_html_of(data.html);
    if (!wrapped.empty())
      if (HGLOBAL h = copy_block(wrapped.c_str(), wrapped.size() + 1)) c.formats.emplace_back(html_format(), h);
  }
}

}  // namespace

bool clipboard_text_for_export(std::string& out) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (HGLOBAL wide = find_format(CF_UNICODETEXT)) {
    auto* chars = static_cast<const char16_t*>(GlobalLock(wide));
    size_t n = 0, limit = GlobalSize(wide) / sizeof(char16_t);
    while (n < limit && chars[n]) ++n;
    out = to_utf8(std::u16string_view(chars, n));
    GlobalUnlock(wide);
    return true;
  }
  if (HGLOBAL narrow = find_format(CF_TEXT)) {
    // Narrow text is UTF-8 here; malformed bytes go out as U+FFFD.
    const std::string bytes = block_bytes(narrow);
    const std::string_view text(bytes.c_str());
    out = is_valid_utf8(text) ? std::string(text) : to_utf8(from_utf8(text));
    return true;
  }
  return false;
}

bool clipboard_html_for_export(std::string& out) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  HGLOBAL h = find_format(html_format());
  if (!h) return false;
  std::string bytes = block_bytes(h);
  // The block may carry a terminator and slack after the data.
  if (const size_t end = bytes.find('\0'); end != std::string::npos) bytes.resize(end);
  return fragment_of(bytes, out);
}

}  // namespace platform

using namespace platform;

BOOL OpenClipboard(HWND owner) {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (c.opened_by && c.opened_by != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (c.opened_by != GetCurrentThreadId()) {
    c.opened_by = GetCurrentThreadId();
    c.changed = false;
    import_foreign(c);
  }
  c.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (!is_open_here()) return FALSE;
  c.opened_by = 0;
  if (c.changed) {
    c.changed = false;
    backend().claim_clipboard();
  }
  return TRUE;
}

BOOL EmptyClipboard() {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  if (!is_open_here()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  drop_all(c);
  c.changed = true;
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
  if (!c.opened_by) import_foreign(c);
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
  if (!c.opened_by) import_foreign(c);
  return int(c.formats.size());
}

// Formats and registered messages share one name table, as on the system.
UINT RegisterClipboardFormatW(LPCWSTR name) { return RegisterWindowMessageW(name); }

HWND GetClipboardOwner() {
  clipboard_state& c = clipboard();
  std::lock_guard guard(c.lock);
  return IsWindow(c.owner) ? c.owner : nullptr;
}
