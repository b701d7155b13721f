/*
 * Takes the installer from process entry to exit code. A process that is not elevated starts an
 * elevated copy of itself, waits for it, launches the browser and exits before it touches the
 * engine; if the copy cannot be run, this process carries on as the installer. The installer path
 * hands the command line to the engine, opens the archive, creates the window and runs the loop.
 * The module instance and the archive are process-wide state that accessors hand out, so both are
 * set before the window exists.
 */
#include "app/installer.h"

#include <malloc.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "app/host_log.h"
#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/shell32.h"
#include "platform/user32.h"
#include "platform/utf.h"

// The app archive compiled into the program.
extern const unsigned char quent_app_archive[];
extern const size_t quent_app_archive_size;

namespace quent {

namespace {

const vorlix_engine_api& engine() { return *vorlix::api(); }

HINSTANCE stored_instance = nullptr;

vorlix_archive& archive_slot() {
  static vorlix_archive archive = nullptr;
  return archive;
}

window_observer& observer_slot() {
  static window_observer observer;
  return observer;
}

// Attaches the window's callback and handler once.
void attach_once(Frame& frame) {
  // run_installer_window calls this after creating the window and again after loading the page.
  // The flag makes the second call do nothing once the first attached; without a window the flag
  // stays clear, so a later call can still attach.
  if (!frame.window_handle || frame.handler_attached) return;
  frame.handler_attached = true;
  // Frame has several bases, so the cast to the exact base must come before the conversion to a
  // void pointer: the base's address can differ from the Frame's own.
  engine().set_callback(frame.window_handle, &vorlix::host<vorlix::window>::on_callback,
                        static_cast<vorlix::host<vorlix::window>*>(&frame));
  (void)engine().window_attach_handler(frame.window_handle, &vorlix::event_handler::element_proc,
                                       static_cast<vorlix::event_handler*>(&frame), 0xFFFF);
}

}  // namespace

HINSTANCE app_instance_handle() { return stored_instance; }
vorlix_archive app_archive_handle() { return archive_slot(); }
void set_window_observer(window_observer observer) { observer_slot() = std::move(observer); }

void open_app_archive() {
  vorlix_archive& archive = archive_slot();
  if (archive) (void)engine().close_archive(archive);
  archive = nullptr;
  archive = engine().open_archive(quent_app_archive, uint32_t(quent_app_archive_size));
}

void attach_parent_console() {
  // The streams a parent gave are the console here: nothing to reopen.
  (void)AttachConsole(ATTACH_PARENT_PROCESS);
}

// Answers 0 also when the token cannot be opened or queried, which sends ensure_elevated down the
// relaunch path.
DWORD is_process_elevated() {
  HANDLE token = nullptr;
  DWORD elevated = 0;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION value{};
    DWORD size = sizeof value;
    if (GetTokenInformation(token, TokenElevation, &value, sizeof value, &size)) elevated = value.TokenIsElevated;
  }
  if (token) (void)CloseHandle(token);
  return elevated;
}

// The string's length is the returned count, so a failed call (0) gives an empty path.
std::u16string module_path() {
  std::vector<char16_t> buffer(4096);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
  return std::u16string(buffer.data(), n);
}

DWORD run_elevated_and_wait(const std::u16string& path, DWORD* exit_code) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The flag makes ShellExecuteExW hand back a process handle, which the wait and the exit code
  // need and which is closed below.
  info.fMask = exit_code ? SEE_MASK_NOCLOSEPROCESS : 0;
  info.lpVerb = u"runas";
  info.lpFile = path.c_str();
  info.nShow = 0;
  DWORD result = 0;
  if (!ShellExecuteExW(&info)) {
    // Read before logging, since the output calls could change the last error.
    result = GetLastError();
    log_line("process launch error: " + std::to_string(result), flush::yes);
  }
  if (!exit_code) return result;
  if (result == 0) {
    (void)WaitForSingleObject(info.hProcess, INFINITE);
    if (!GetExitCodeProcess(info.hProcess, exit_code)) {
      log_line("failed to get exit code", flush::yes);
      // A started process whose exit code cannot be read counts as a failure for ensure_elevated,
      // like a failed launch.
      result = 14109;
    }
    log_line("Process exit code: " + std::to_string(*exit_code), flush::yes);
  }
  if (info.hProcess) (void)CloseHandle(info.hProcess);
  return result;
}

DWORD run_program(const std::u16string& path, const std::u16string& parameters) {
  // Only an executable file named by an absolute path is started: the path
  // comes from the environment, and anything else must not reach the
  // desktop's opener.
  std::u16string file = path;
  // "/opt\Quent Browser\a" becomes "/opt/Quent Browser/a" and passes the test for a leading slash;
  // a path that still begins with "%" gives 2.
  for (char16_t& c : file)
    if (c == u'\\') c = u'/';
  struct stat st {};
  const std::string native = platform::to_utf8(file);
  if (file.empty() || file[0] != u'/' || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(native.c_str(), X_OK) != 0)
    return 2;
  HINSTANCE answer = ShellExecuteW(nullptr, u"open", file.c_str(), parameters.c_str(), nullptr, SW_HIDE);
  // The returned handle is really a status number: 33 and above means started, 32 and below is an
  // error.
  return uintptr_t(answer) > 32 ? 0 : GetLastError();
}

bool ensure_elevated() {
  if (is_process_elevated()) {
    log_line("already elevated", flush::yes);
    return true;
  }
  DWORD exit_code = 0;
  // Any failure answers true, so the installer window then opens in this process without
  // elevation.
  if (run_elevated_and_wait(module_path(), &exit_code) != 0) {
    log_line("failed to run as admin", flush::yes);
    return true;
  }
  log_line("proc launched as admin", flush::yes);
  log_line("launching browser non-elevated", flush::yes);
  char16_t browser[260] = {};
  if (ExpandEnvironmentStringsW(u"%PROGRAMW6432%\\Quent Browser\\Application\\quentbrowser.exe", browser, 260)) {
    log_line("launching: " + platform::to_utf8(browser), flush::yes);
    const DWORD launched = run_program(browser, u"--from-installer");
    log_line("browser launch result: " + std::to_string(launched), flush::yes);
  }
  // The elevated copy's exit code is not looked at: the browser starts anyway.
  return false;
}

void pass_command_line_to_engine() {
  // Static, so the text the pointers refer to outlives this call; the pointer array itself lasts
  // only until the function returns.
  static std::vector<std::u16string> arguments = [] {
    std::vector<std::u16string> list;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
      for (int i = 0; i < count; ++i) list.emplace_back(argv[i]);
      LocalFree(argv);
    }
    return list;
  }();
  std::vector<const char16_t*> pointers;
  pointers.reserve(arguments.size());
  for (const std::u16string& a : arguments) pointers.push_back(a.c_str());
  (void)engine().exec(2, uintptr_t(pointers.size()), reinterpret_cast<uintptr_t>(pointers.data()));
}

intptr_t window_delegate(vorlix_window window, uint32_t message, uintptr_t wparam, intptr_t lparam, void* param,
                         int32_t* handled) {
  // The cast must name the type run_installer_window converted from, vorlix::window, not Frame. A
  // null param answers 0 and leaves `handled` untouched.
  auto* target = static_cast<vorlix::window*>(param);
  return target ? target->on_message(window, message, wparam, lparam, handled) : 0;
}

intptr_t run_installer_window(loop_functor loop) {
  (void)engine().set_option(nullptr, 8, 15);
  open_app_archive();

  // Never freed: the count never returns to zero while the program runs.
  auto* frame = new Frame();
  frame->window_handle =
      engine().create_window(0x92, nullptr, &window_delegate, static_cast<vorlix::window*>(frame), nullptr);
  frame->add_ref();
  attach_once(*frame);
  (void)engine().load_file(frame->window_handle, u"this://app/main.htm");
  attach_once(*frame);
  (void)engine().window_command(frame->window_handle, 1, 1, 0);
  // Tested first because calling an empty std::function throws.
  if (observer_slot()) observer_slot()(frame->window_handle);
  const intptr_t result = loop();
  // A quit leaves the window standing: it goes now, so that its scripts and
  // their runtime end before the process does.
  if (frame->window_handle) (void)engine().window_command(frame->window_handle, 1, 0, 1);
  frame->release();
  return result;
}

void map_large_blocks() { (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  attach_parent_console();
  if (!ensure_elevated()) return 0;
  stored_instance = instance;
  pass_command_line_to_engine();
  const intptr_t result = run_installer_window([] { return engine().exec(1, 0, 0); });
  (void)engine().exec(3, 0, 0);
  return int(result);
}

}  // namespace quent
