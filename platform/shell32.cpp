// Starting programs and opening documents: posix_spawn with an argument
// vector, never a shell.

#include "platform/shell32.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/process_internal.h"
#include "platform/user32_internal.h"
#include "platform/utf.h"
#include "tool/system_info.h"

extern char** environ;

namespace platform {
namespace {

// Guards both current_policy and the opener. Readers copy the value and release the lock before
// starting anything, so an opener may itself call set_shell_opener without deadlocking.
std::mutex policy_lock;
runas_policy current_policy = runas_policy::deny;
shell_opener& opener() {
  static auto* o = new shell_opener;
  return *o;
}

// Folds only ASCII capitals in `a`, so `b` must already be lower case: "RunAs" equals u"runas". A
// null `a` counts as empty.
bool equals_nocase(LPCWSTR a, std::u16string_view b) {
  if (!a) return b.empty();
  std::u16string_view s(a);
  if (s.size() != b.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t x = s[i] >= u'A' && s[i] <= u'Z' ? char16_t(s[i] + 32) : s[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Parameters split by the command-line rules (as if after a program name).
std::vector<std::string> split_parameters(LPCWSTR parameters) {
  std::vector<std::string> out;
  if (!parameters || !*parameters) return out;
  // The dummy "x " fills the program-name slot, which CommandLineToArgvW parses by different
  // quoting rules, and the loop from 1 drops it: the parameters a "b c" parse as x, a, b c and
  // come back as a and b c.
  std::u16string line = u"x " + std::u16string(parameters);
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  if (!argv) return out;
  for (int i = 1; i < count; ++i) out.push_back(to_utf8(argv[i]));
  LocalFree(argv);
  return out;
}

// Starts `program` with `args`; 0 on failure (errno-like code in `error`).
pid_t spawn(const std::string& program, const std::vector<std::string>& args, LPCWSTR directory, bool search_path,
            const std::vector<std::string>& extra_env, int& error) {
  std::vector<char*> argv;
  std::string program_copy = program;
  argv.push_back(program_copy.data());
  // posix_spawn takes non-const char pointers, so argv points into these copies; they must not be
  // resized or destroyed before the call.
  std::vector<std::string> arg_copies = args;
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copies;
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
    // Each extra entry needs an '=': the compare covers the name and the sign, so
    // "VORLIX_ELEVATED=grant" displaces an inherited entry that shares its first 16 characters.
    // Without one, npos + 1 wraps to 0 and every inherited variable would be dropped.
    for (const auto& x : extra_env)
      if (std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
    if (!replaced) envp.push_back(*e);
  }
  env_copies = extra_env;
  for (auto& x : env_copies) envp.push_back(x.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir = directory && *directory ? to_utf8(directory) : std::string();
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  // Both calls return the error number instead of setting errno. Only the pkexec start searches
  // PATH.
  error = search_path ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
                      : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : 0;
}

// Without a requested handle the child's exit status must still be collected, so a detached thread
// waits for it and no zombie stays behind. With SEE_MASK_NOCLOSEPROCESS the pid goes into the
// process handle and no waiter is started here.
void finish(SHELLEXECUTEINFOW* info, pid_t pid) {
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = make_process_handle(pid);
  } else {
    std::thread([pid] {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }).detach();
  }
  // By Windows convention a value above 32 means success; the SE_ERR codes that fail stores are
  // all below that.
  info->hInstApp = reinterpret_cast<HINSTANCE>(uintptr_t(33));
}

BOOL fail(SHELLEXECUTEINFOW* info, DWORD error, int code) {
  info->hInstApp = reinterpret_cast<HINSTANCE>(uintptr_t(code));
  SetLastError(error);
  return FALSE;
}

}  // namespace

void set_runas_policy(runas_policy policy) {
  std::lock_guard guard(policy_lock);
  current_policy = policy;
}

void set_shell_opener(shell_opener o) {
  std::lock_guard guard(policy_lock);
  opener() = std::move(o);
}

}  // namespace platform

using namespace platform;

// Checks the structure and the verb, then takes one of three ways: runas under the policy, direct
// start of an executable, or the opener for the rest. Verbs other than empty, open and runas fail
// with ERROR_NOT_SUPPORTED.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile || !*info->lpFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Stays null for documents and for failures past this point, even when the caller asked for a
  // process handle.
  info->hProcess = nullptr;
  std::string file = to_utf8(info->lpFile);
  bool runas = equals_nocase(info->lpVerb, u"runas");
  if (!runas && info->lpVerb && *info->lpVerb && !equals_nocase(info->lpVerb, u"open"))
    return fail(info, ERROR_NOT_SUPPORTED, SE_ERR_NOASSOC);
  int error = 0;
  if (runas) {
    runas_policy policy;
    {
      std::lock_guard guard(policy_lock);
      policy = current_policy;
    }
    // Denial comes before the file check, so even a missing file answers ERROR_CANCELLED.
    if (policy == runas_policy::deny) return fail(info, ERROR_CANCELLED, SE_ERR_ACCESSDENIED);
    if (!is_executable_file(file)) return fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
    std::vector<std::string> args = split_parameters(info->lpParameters);
    pid_t pid;
    if (policy == runas_policy::grant) {
      pid = spawn(file, args, info->lpDirectory, false, {"VORLIX_ELEVATED=grant"}, error);
    } else {
      // pkexec takes the program to run as its first argument and that program's parameters after
      // it.
      args.insert(args.begin(), file);
      pid = spawn("pkexec", args, info->lpDirectory, true, {}, error);
    }
    if (!pid) return fail(info, ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED);
    finish(info, pid);
    return TRUE;
  }
  if (is_executable_file(file)) {
    pid_t pid = spawn(file, split_parameters(info->lpParameters), info->lpDirectory, false, {}, error);
    if (!pid) return fail(info, ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED);
    finish(info, pid);
    return TRUE;
  }
  // Documents and URLs: the desktop's opener, one argument.
  shell_opener open;
  {
    std::lock_guard guard(policy_lock);
    open = opener();
  }
  std::u16string target(info->lpFile);
  bool started = open ? open(target) : tool::shell_open(tool::wchars(target.data(), int32_t(target.size())));
  if (!started) return fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_NOASSOC);
  info->hInstApp = reinterpret_cast<HINSTANCE>(uintptr_t(33));
  return TRUE;
}

// fMask stays 0, so no process handle is handed out and finish reaps the child. A null or empty
// file returns null, because that check fails before hInstApp is written.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = hwnd;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = show;
  if (!ShellExecuteExW(&info) && uintptr_t(info.hInstApp) > 32)
    info.hInstApp = reinterpret_cast<HINSTANCE>(uintptr_t(SE_ERR_FNF));
  return info.hInstApp;
}

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  if (!data || data->cbSize != sizeof(NOTIFYICONDATAW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No notification area here: the call is recorded for the driver and
  // succeeds, as on a desktop whose shell takes every icon.
  record_call("Shell_NotifyIconW", message, reinterpret_cast<uintptr_t>(data->hWnd), data->uFlags);
  return TRUE;
}
