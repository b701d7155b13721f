/*
 * Answers the file, folder and print dialog calls without drawing a dialog itself. The file and
 * folder calls record what was asked in last(), then take() hands out the oldest queued answer of
 * that kind or, on an x11 backend, runs the desktop's chooser. The callers turn the answer into
 * the layout their Windows structure wants. The queue and the last request are shared by all
 * threads under one lock, while the extended error belongs to the calling thread.
 */
#include "platform/comdlg32.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gdi32.h"
#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/printer_driver.h"
#include "platform/utf.h"
#include "platform/window_backend.h"

extern char** environ;

namespace platform {
namespace {

constexpr DWORD error_buffer_too_small = 0x3003, error_struct_size = 0x0001, error_no_default_printer = 0x1008;

std::mutex lock;
struct answer {
  dialog_kind kind;
  std::optional<std::u16string> value;
};
std::deque<answer>& answers() {
  // Allocated once and not freed, so the queue stays usable for code that runs while static
  // objects are being destroyed.
  static auto* q = new std::deque<answer>;
  return *q;
}
dialog_request& last() {
  static auto* r = new dialog_request;
  return *r;
}
// Set to 0 when a file or print dialog starts, so a FALSE result with 0 here means a cancel and
// not an error.
thread_local DWORD extended_error = 0;

// The full path of an executable found on PATH; empty when there is none.
std::string find_program(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string list(path);
  // The bound includes list.size() so that the last entry is handled; at then becomes size + 1 and
  // ends the loop.
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string candidate = list.substr(at, end - at) + "/" + name;
    // Empty PATH entries are skipped, so the current directory is not searched on their account.
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// On a display, the desktop's file chooser (zenity, started with an
// argument list, never through a shell) answers a dialog nobody queued an
// answer for. Its answer in the queue's form; nullopt when cancelled or
// when there is no chooser.
std::optional<std::u16string> ask_desktop(dialog_kind kind, const dialog_request& r) {
  if (kind == dialog_kind::print || backend().name() != "x11") return std::nullopt;
  const std::string program = find_program("zenity");
  if (program.empty()) return std::nullopt;
  auto posix = [](std::u16string text) {
    std::replace(text.begin(), text.end(), u'\\', u'/');
    return to_utf8(text);
  };
  std::vector<std::string> args{program, "--file-selection"};
  const bool several = kind == dialog_kind::open_file && (r.flags & OFN_ALLOWMULTISELECT);
  // Paths are separated by a line feed, which is what the splitting loop below looks for.
  if (several) args.insert(args.end(), {"--multiple", "--separator=\n"});
  if (kind == dialog_kind::save_file) args.insert(args.end(), {"--save", "--confirm-overwrite"});
  if (kind == dialog_kind::folder) args.push_back("--directory");
  if (!r.title.empty()) args.push_back("--title=" + to_utf8(r.title));
  std::string start = posix(r.initial_folder);
  // The slash marks the folder as a folder: "/home/a" with file name "x.png" gives
  // "/home/a/x.png", and without a name "/home/a/" opens inside it.
  if (!start.empty() && start.back() != '/') start += '/';
  start += posix(r.file_name);
  if (!start.empty()) args.push_back("--filename=" + start);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the program has
  // been started.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, and its copy of the read end is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end before reading; otherwise read would not see the end of
  // the data after the child exits.
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  }
  close(out[0]);
  int status = 0;
  // The wait comes after the pipe is drained, so a long answer cannot block the child on a full
  // pipe. Any exit status but 0 counts as a cancel.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  // The text is not empty and does not end in a line break, so at least one path is found and
  // paths[0] exists.
  std::vector<std::string> paths;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) paths.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (paths.size() == 1) return from_utf8(paths[0]);
  // Several: the folder, then each name, as the dialog answers them.
  const size_t slash = paths[0].rfind('/');
  // For "/home/a/x.png" and "/home/a/y.png" the answer is "/home/a", NUL, "x.png", NUL, "y.png".
  // The folder is taken from the first path.
  std::u16string answer = from_utf8(paths[0].substr(0, slash == std::string::npos ? 0 : slash));
  for (const std::string& p : paths) {
    const size_t cut = p.rfind('/');
    answer += u'\0';
    answer += from_utf8(cut == std::string::npos ? p : p.substr(cut + 1));
  }
  return answer;
}

std::optional<std::u16string> take(dialog_kind kind) {
  dialog_request asked;
  {
    std::lock_guard guard(lock);
    auto& q = answers();
    // Answers of other kinds keep their place; among those of this kind the oldest goes first.
    auto it = std::find_if(q.begin(), q.end(), [&](const answer& a) { return a.kind == kind; });
    if (it != q.end()) {
      auto value = it->value;
      q.erase(it);
      return value;
    }
    // The request is copied so that the lock is free while the chooser waits for the user.
    asked = last();
  }
  return ask_desktop(kind, asked);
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
    // Starts from an empty request so that nothing of an earlier dialog remains in fields this one
    // leaves null.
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
  // The size counts both NULs: a path of 10 characters needs nMaxFile to be at least 12. By now
  // the answer has left the queue, so a repeated call takes the next one.
  if (!ofn->lpstrFile || result.size() > ofn->nMaxFile) {
    extended_error = error_buffer_too_small;
    return FALSE;
  }
  std::copy(result.begin(), result.end(), ofn->lpstrFile);
  std::u16string_view first(chosen->c_str());
  size_t slash = first.find_last_of(u"\\/");
  ofn->nFileOffset = WORD(slash == std::u16string_view::npos ? 0 : slash + 1);
  size_t dot = first.rfind(u'.');
  // For "C:\dir\pic.png" the name starts at 7 and the extension at 11. A dot before the name, as
  // in "/a.b/file", belongs to a folder and gives 0.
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

namespace {
// The layout of DEVNAMES (four offsets and the default flag).
struct DEVNAMES_header {
  WORD driver, device, output, is_default;
};
}  // namespace

BOOL PrintDlgW(PRINTDLGW* pd) {
  extended_error = 0;
  if (!pd || pd->lStructSize != sizeof(PRINTDLGW)) {
    extended_error = error_struct_size;
    return FALSE;
  }
  // The dialog's answer (a printer name; empty: cancelled), else, and
  // always with PD_RETURNDEFAULT, the driver's default printer.
  std::optional<std::u16string> chosen;
  if (!(pd->Flags & PD_RETURNDEFAULT)) chosen = take(dialog_kind::print);
  // An empty answer is a cancel, while no answer at all goes on with the default printer.
  if (chosen && chosen->empty()) return FALSE;
  printer_driver* printers = installed_printer_driver();
  std::u16string name;
  std::vector<uint8_t> settings;
  // Only the default printer can be served, so an answer that names another one fails with the
  // same error as having no printer.
  if (!printers || !printers->default_printer(name, settings) || (chosen && *chosen != name)) {
    extended_error = error_no_default_printer;
    return FALSE;
  }
  HGLOBAL devmode = GlobalAlloc(0, settings.size());
  if (void* at = GlobalLock(devmode)) {
    std::memcpy(at, settings.data(), settings.size());
    GlobalUnlock(devmode);
  }
  // DEVNAMES: offsets in characters to the driver, device and port texts.
  const std::u16string names = std::u16string(u"winspool") + u'\0' + name + u'\0' + u"FILE:" + u'\0';
  const size_t header = sizeof(DEVNAMES_header) / sizeof(char16_t);
  HGLOBAL devnames = GlobalAlloc(0, sizeof(DEVNAMES_header) + names.size() * sizeof(char16_t));
  if (auto* at = static_cast<uint8_t*>(GlobalLock(devnames))) {
    // The header takes 4 characters and "winspool" with its NUL takes 9. For a printer called
    // "PDF" the offsets are therefore 4, 13 and 17.
    const DEVNAMES_header h{WORD(header), WORD(header + 9), WORD(header + 10 + name.size()), 1};
    std::memcpy(at, &h, sizeof h);
    std::memcpy(at + sizeof h, names.data(), names.size() * sizeof(char16_t));
    GlobalUnlock(devnames);
  }
  // Both memory handles pass to the caller here.
  pd->hDevMode = devmode;
  pd->hDevNames = devnames;
  if (pd->Flags & PD_RETURNIC) pd->hDC = CreateDCW(nullptr, name.c_str(), nullptr, settings.data());
  return TRUE;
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
  // A path must fit in MAX_PATH characters with its NUL; a longer one is treated like a cancel.
  if (!chosen || chosen->size() >= size_t(MAX_PATH)) return nullptr;
  auto* list = static_cast<char16_t*>(CoTaskMemAlloc((chosen->size() + 1) * sizeof(char16_t)));
  if (!list) return nullptr;
  // The item list is simply the path as NUL-terminated text, which SHGetPathFromIDListW reads
  // back; a real shell item list would not work there.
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
  // The caller's buffer must hold MAX_PATH characters, as the call has no parameter for its size.
  if (n >= size_t(MAX_PATH)) return FALSE;
  std::copy(text, text + n + 1, path);
  return TRUE;
}
