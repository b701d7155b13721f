#include "platform/comdlg32.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/kernel32.h"
#include "platform/ole32.h"

namespace platform {
namespace {

constexpr DWORD error_buffer_too_small = 0x3003, error_struct_size = 0x0001, error_no_default_printer = 0x1008;

std::mutex lock;
struct answer {
  dialog_kind kind;
  std::optional<std::u16string> value;
};
std::deque<answer>& answers() {
  static auto* q = new std::deque<answer>;
  return *q;
}
dialog_request& last() {
  static auto* r = new dialog_request;
  return *r;
}
thread_local DWORD extended_error = 0;

std::optional<std::u16string> take(dialog_kind kind) {
  std::lock_guard guard(lock);
  auto& q = answers();
  auto it = std::find_if(q.begin(), q.end(), [&](const answer& a) { return a.kind == kind; });
  if (it == q.end()) return std::nullopt;
  auto value = it->value;
  q.erase(it);
  return value;
}

BOOL file_dialog(OPENFILENAMEW* ofn, dialog_kind kind) {
  extended_error = 0;
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
    extended_error = error_struct_size;
    return FALSE;
  }
  {
    std::lock_guard guard(lock);
    dialog_request& r = last();
    r = dialog_request{};
    r.kind = kind;
    if (ofn->lpstrTitle) r.title = ofn->lpstrTitle;
    if (ofn->lpstrInitialDir) r.initial_folder = ofn->lpstrInitialDir;
    if (ofn->lpstrFile && ofn->nMaxFile)
      r.file_name.assign(ofn->lpstrFile, std::find(ofn->lpstrFile, ofn->lpstrFile + ofn->nMaxFile, u'\0'));
    if (ofn->lpstrDefExt) r.default_extension = ofn->lpstrDefExt;
    r.flags = ofn->Flags;
  }
  auto chosen = take(kind);
  if (!chosen) return FALSE;
  // The result ends with two NULs (one after the last name, one more).
  std::u16string result = *chosen;
  result.push_back(0);
  result.push_back(0);
  if (!ofn->lpstrFile || result.size() > ofn->nMaxFile) {
    extended_error = error_buffer_too_small;
    return FALSE;
  }
  std::copy(result.begin(), result.end(), ofn->lpstrFile);
  std::u16string_view first(chosen->c_str());
  size_t slash = first.find_last_of(u"\\/");
  ofn->nFileOffset = WORD(slash == std::u16string_view::npos ? 0 : slash + 1);
  size_t dot = first.rfind(u'.');
  ofn->nFileExtension = WORD(dot == std::u16string_view::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
  return TRUE;
}

}  // namespace

void push_dialog_answer(dialog_kind kind, std::optional<std::u16string> value) {
  std::lock_guard guard(lock);
  answers().push_back({kind, std::move(value)});
}

void clear_dialog_answers() {
  std::lock_guard guard(lock);
  answers().clear();
}

dialog_request last_dialog_request() {
  std::lock_guard guard(lock);
  return last();
}

}  // namespace platform

using namespace platform;

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return file_dialog(ofn, dialog_kind::open_file); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return file_dialog(ofn, dialog_kind::save_file); }

BOOL PrintDlgW(PRINTDLGW* pd) {
  extended_error = 0;
  if (!pd || pd->lStructSize != sizeof(PRINTDLGW)) {
    extended_error = error_struct_size;
    return FALSE;
  }
  // FIXME: there are no printers here; the default printer never exists.
  take(dialog_kind::print);
  if (pd->Flags & PD_RETURNDEFAULT) extended_error = error_no_default_printer;
  return FALSE;
}

DWORD CommDlgExtendedError() { return extended_error; }

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
  if (!info) return nullptr;
  {
    std::lock_guard guard(lock);
    dialog_request& r = last();
    r = dialog_request{};
    r.kind = dialog_kind::folder;
    if (info->lpszTitle) r.title = info->lpszTitle;
    r.flags = info->ulFlags;
  }
  auto chosen = take(dialog_kind::folder);
  if (!chosen || chosen->size() >= size_t(MAX_PATH)) return nullptr;
  auto* list = static_cast<char16_t*>(CoTaskMemAlloc((chosen->size() + 1) * sizeof(char16_t)));
  if (!list) return nullptr;
  std::copy(chosen->c_str(), chosen->c_str() + chosen->size() + 1, list);
  if (info->pszDisplayName) {
    std::u16string_view path(*chosen);
    size_t slash = path.find_last_of(u"\\/");
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    std::copy(name.begin(), name.end(), info->pszDisplayName);
    info->pszDisplayName[name.size()] = 0;
  }
  return list;
}

BOOL SHGetPathFromIDListW(PIDLIST_ABSOLUTE list, LPWSTR path) {
  if (!list || !path) return FALSE;
  auto* text = static_cast<const char16_t*>(list);
  size_t n = std::char_traits<char16_t>::length(text);
  if (n >= size_t(MAX_PATH)) return FALSE;
  std::copy(text, text + n + 1, path);
  return TRUE;
}
