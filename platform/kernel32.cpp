// Command line, environment, code pages, modules, resources, processes and
// the machine, over POSIX.

#include "platform/kernel32.h"
#include "platform/window_backend.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/handle_table.h"
#include "platform/ole32.h"
#include "platform/process_internal.h"
#include "platform/user32.h"
#include "platform/utf.h"

extern char** environ;

namespace platform {
namespace {

// Guards the command line, the export tables and the resource list. It is not recursive, so code
// holding it must not call a function that takes it. LoadLibraryExW enters the handle table's own
// lock while holding this one; taking the two in the other order could deadlock.
std::mutex state_lock;

// Folds A to Z only, so the outcome does not depend on the locale; other letters compare with
// their case.
std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return out;
}

// ---- command line ----

std::u16string& command_line() {
  static auto* line = new std::u16string;
  return *line;
}
// Tells a line that was never recorded from one recorded as empty; GetCommandLineW rebuilds it
// only in the first case.
bool command_line_set = false;

// Quotes one argument so that the system's splitting rules give it back.
std::u16string quote(std::u16string_view arg, bool program) {
  if (program) {
    // The program name ends at the closing quote: it cannot hold quotes.
    std::u16string name;
    for (char16_t c : arg)
      if (c != u'"') name += c;
    bool needs = name.empty() || name.find_first_of(u" \t") != std::u16string::npos;
    return needs ? u"\"" + name + u"\"" : name;
  }
  // Backslashes alone need no quoting, as they are special only before a quote. An empty argument
  // does need it, or it would vanish between the blanks.
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out = u"\"";
  // Backslashes are held back until the next character shows what they mean: before a quote they
  // are doubled and one more escapes it, before anything else they go out as they are. One
  // backslash and a quote thus become three backslashes and a quote.
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0, n = line.size();
  // The program name: up to the closing quote, or to white space; no escapes.
  std::u16string program;
  if (i < n && line[i] == u'"') {
    ++i;
    while (i < n && line[i] != u'"') program += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && line[i] != u' ' && line[i] != u'\t') program += line[i++];
  }
  args.push_back(program);
  // One argument per pass. Blanks at the end of the line add no argument, but a quoted empty one
  // ("") does.
  for (;;) {
    while (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n) {
      char16_t c = line[i];
      if (!quoted && (c == u' ' || c == u'\t')) break;
      if (c == u'\\') {
        size_t count = 0;
        while (i < n && line[i] == u'\\') ++count, ++i;
        // With an even count the quote is left in place, and the next turn of the loop toggles
        // `quoted` on it: a\\"b c" reads as the single argument a\b c.
        if (i < n && line[i] == u'"') {
          // 2n backslashes and a quote: n backslashes, the quote delimits;
          // 2n+1: n backslashes and a literal quote.
          arg.append(count / 2, u'\\');
          if (count % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(count, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes is a literal quote
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(arg);  // an unbalanced quote runs to the end of the line
  }
  return args;
}

// ---- environment ----

// Windows names of user folders that Linux does not define.
std::u16string fallback_variable(const std::u16string& name) {
  // Expects the name in lower case, as find_variable passes it. XDG_DATA_HOME and TMPDIR count as
  // unset when they are empty, and the root folder serves when HOME is missing.
  const char* home = std::getenv("HOME");
  std::string home_dir = home ? home : "/";
  auto data_home = [&] {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return xdg && *xdg ? std::string(xdg) : home_dir + "/.local/share";
  };
  if (name == u"localappdata" || name == u"appdata") return from_utf8(data_home());
  if (name == u"userprofile") return from_utf8(home_dir);
  if (name == u"temp" || name == u"tmp") {
    const char* tmp = std::getenv("TMPDIR");
    return from_utf8(tmp && *tmp ? tmp : "/tmp");
  }
  return {};
}

// Names compare without case, as the system's do.
bool find_variable(std::u16string_view name, std::u16string& value) {
  std::string wanted = to_utf8(name);
  // Walks the list itself because getenv compares case. The length test keeps PATH from matching
  // PATHEXT, and the first match wins. A variable set to nothing is still found; a name that is
  // absent goes on to the fallback.
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || size_t(eq - *e) != wanted.size()) continue;
    if (strncasecmp(*e, wanted.c_str(), wanted.size()) == 0) {
      value = from_utf8(eq + 1);
      return true;
    }
  }
  value = fallback_variable(lower(name));
  return !value.empty();
}

// ---- modules ----

class module_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::module;
  module_object() : handle_object(kind_tag) {}
  // Runs when the last shared_ptr goes, so a GetProcAddress in progress keeps the library loaded
  // until it is done.
  ~module_object() override {
    if (library) dlclose(library);
  }
  std::u16string system_name;  // lower-case DLL name of a stand-in module
  void* library = nullptr;
  bool program = false;
  int references = 1;
};

// Modules are keyed by lower-case name, while export names keep their case. An entry in `hidden`
// wins over one in `provided`.
struct export_tables {
  std::map<std::u16string, std::map<std::string, FARPROC>> provided;
  std::set<std::pair<std::u16string, std::string>> hidden;
  std::map<std::u16string, HMODULE> loaded;  // stand-in modules by name
};
export_tables& exports() {
  static auto* t = new export_tables;
  return *t;
}

HRESULT dpi_for_monitor(HMONITOR monitor, int, UINT* x, UINT* y) {
  if (!monitor || !x || !y) return E_INVALIDARG;
  // The screen's resolution (a null device context answers nothing).
  *x = *y = UINT(platform::backend().screen().dpi);
  return S_OK;
}

// What the stand-in system modules export by default.
void add_default_exports(export_tables& t) {
  auto& user32 = t.provided[u"user32.dll"];
  user32["AdjustWindowRectExForDpi"] = reinterpret_cast<FARPROC>(&AdjustWindowRectExForDpi);
  user32["GetSystemMetricsForDpi"] = reinterpret_cast<FARPROC>(&GetSystemMetricsForDpi);
  user32["GetDpiForWindow"] = reinterpret_cast<FARPROC>(&GetDpiForWindow);
  t.provided[u"shcore.dll"]["GetDpiForMonitor"] = reinterpret_cast<FARPROC>(&dpi_for_monitor);
}

bool defaults_added = false;
// Call with state_lock held: neither the flag nor the tables have a lock of their own.
export_tables& ensure_exports() {
  export_tables& t = exports();
  if (!defaults_added) {
    add_default_exports(t);
    defaults_added = true;
  }
  return t;
}

HMODULE program_module() {
  // Made on first use and kept for good, as FreeLibrary does not remove it. FindResourceW and
  // GetModuleFileNameW compare against this handle to recognise the program.
  static HMODULE module = [] {
    auto m = std::make_shared<module_object>();
    m->program = true;
    return reinterpret_cast<HMODULE>(add_handle(m));
  }();
  return module;
}

// ---- resources ----

std::vector<module_resource>& resources() {
  static auto* list = new std::vector<module_resource>;
  return *list;
}

bool same_resource_name(LPCWSTR a, LPCWSTR b) {
  // An integer name is a small number stored in the pointer itself, so it has to be caught before
  // lower() would read it as text.
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return lower(a) == lower(b);
}

// ---- processes ----

class process_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::process;
  process_object() : handle_object(kind_tag) {}
  pid_t pid = 0;
  bool reaped = false;
  DWORD exit_code = STILL_ACTIVE;
  std::mutex lock;

  // Collects the exit status when the child has ended; true then.
  bool try_reap(bool block) {
    // The lock and the flag keep waitpid from being called again once the child is collected, when
    // the system may have given its pid to another process. A blocking call holds the lock
    // throughout, so other calls on the same object wait with it.
    std::lock_guard guard(lock);
    if (reaped) return true;
    int status = 0;
    pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r != pid) return false;
    reaped = true;
    // A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL, 9,
    // gives 137.
    exit_code = WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : DWORD(128 + WTERMSIG(status));
    return true;
  }
};

// Its address serves as the token handle: distinct, not null, and with no entry needed in the
// handle table.
int token_marker = 0;
HANDLE const token_handle = &token_marker;

}  // namespace

void set_command_line(int argc, char** argv) {
  std::u16string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += u' ';
    line += quote(from_utf8(argv[i] ? argv[i] : ""), i == 0);
  }
  std::lock_guard guard(state_lock);
  command_line() = line;
  command_line_set = true;
}

void add_module_resources(const module_resource* list, size_t count) {
  std::lock_guard guard(state_lock);
  // Resource handles are addresses of entries in this vector, and growing it can move them.
  // Register resources before the first FindResourceW.
  resources().insert(resources().end(), list, list + count);
}

void hide_system_export(std::u16string_view module, std::string_view name) {
  std::lock_guard guard(state_lock);
  ensure_exports().hidden.emplace(lower(module), std::string(name));
}

void provide_system_export(std::u16string_view module, std::string_view name, FARPROC function) {
  std::lock_guard guard(state_lock);
  auto& t = ensure_exports();
  // Providing an export also undoes an earlier hide, which would otherwise still win in
  // GetProcAddress.
  t.hidden.erase({lower(module), std::string(name)});
  t.provided[lower(module)][std::string(name)] = function;
}

void reset_system_exports() {
  std::lock_guard guard(state_lock);
  auto& t = exports();
  // `loaded` is left alone, so module handles already given out stay valid. What
  // provide_system_export added is dropped as well and has to be provided again; just the built-in
  // exports come back.
  t.provided.clear();
  t.hidden.clear();
  add_default_exports(t);
  defaults_added = true;
}

bool is_elevated() {
  const char* marker = std::getenv("VORLIX_ELEVATED");
  // "no" lets tests that run as root see an unelevated process.
  if (marker && std::strcmp(marker, "no") == 0) return false;
  // Goes by the effective user id, so a program started set-uid root counts. "grant" answers true
  // for any user.
  return ::geteuid() == 0 || (marker && std::strcmp(marker, "grant") == 0);
}

HANDLE make_process_handle(pid_t pid) {
  auto p = std::make_shared<process_object>();
  p->pid = pid;
  return reinterpret_cast<HANDLE>(add_handle(p));
}

}  // namespace platform

using namespace platform;

// ---- command line and environment ----

LPWSTR GetCommandLineW() {
  std::lock_guard guard(state_lock);
  if (!command_line_set) {
    // Not recorded by main: rebuild it from what the kernel kept.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string line;
    size_t start = 0;
    for (int i = 0; start < all.size(); ++i) {
      // The kernel ends each argument with a zero byte, so two in a row mean an empty argument,
      // which quote() keeps as "".
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      if (i) line += u' ';
      line += quote(from_utf8(std::string_view(all).substr(start, end - start)), i == 0);
      start = end + 1;
    }
    command_line() = line;
    command_line_set = true;
  }
  // Points into the shared string, so it holds until set_command_line replaces the text.
  return command_line().data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR line, int* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args;
  if (!line || !*line) {
    // With no line to split, the program's own path becomes the single argument.
    char16_t path[4096];
    DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    args.emplace_back(path, n);
  } else {
    args = split_command_line(line);
  }
  // One block: the pointer array, then the strings.
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  // Each string is counted with its terminator. For the arguments ab and c on a 64-bit system, 3
  // pointers take 24 bytes and the text (3 + 2) * 2 = 10, 34 in all. Being one block, it is freed
  // with one LocalFree.
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(char16_t);
  auto* block = static_cast<uint8_t*>(LocalAlloc(0, bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<char16_t*>(block + (args.size() + 1) * sizeof(LPWSTR));
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    std::copy(args[i].begin(), args[i].end(), text);
    text += args[i].size();
    *text++ = 0;
  }
  argv[args.size()] = nullptr;
  *count = int(args.size());
  return argv;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view in(source);
  std::u16string out;
  for (size_t i = 0; i < in.size();) {
    if (in[i] == u'%') {
      size_t close = in.find(u'%', i + 1);
      std::u16string value;
      if (close != std::u16string_view::npos && close > i + 1 && find_variable(in.substr(i + 1, close - i - 1), value)) {
        out += value;
        i = close + 1;
        continue;
      }
      // Unknown names and lone signs stay as written; the closing sign may
      // open the next name.
      if (close != std::u16string_view::npos && close > i + 1) {
        // In %a%HOME% with no variable a, this keeps %a and goes on from the second sign, so HOME
        // is still expanded.
        out.append(in.substr(i, close - i));
        i = close;
        continue;
      }
      // Reached by a sign with no partner or with no name before the next one: "100%" and "%%"
      // come out unchanged.
      out += u'%';
      ++i;
      continue;
    }
    out += in[i++];
  }
  DWORD needed = DWORD(out.size() + 1);
  // A result that does not fit is not copied at all; the answer tells the caller how many
  // characters to bring, terminator included.
  if (destination && size >= needed) std::copy(out.c_str(), out.c_str() + needed, destination);
  return needed;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::u16string value;
  if (!name || !find_variable(name, value)) {
    SetLastError(203);  // ERROR_ENVVAR_NOT_FOUND
    return 0;
  }
  // The two answers count differently: a short buffer gets the size with the terminator, success
  // the length without it. For the value "/tmp", size 4 answers 5, while size 5 copies and answers
  // 4.
  if (!buffer || size <= value.size()) return DWORD(value.size() + 1);
  std::copy(value.c_str(), value.c_str() + value.size() + 1, buffer);
  return DWORD(value.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) return FALSE;
  std::string n = to_utf8(name);
  if (n.find('=') != std::string::npos) return FALSE;
  // A null value deletes the variable, an empty one sets it to nothing. setenv copies its strings,
  // so the temporaries may go.
  return (value ? ::setenv(n.c_str(), to_utf8(value).c_str(), 1) : ::unsetenv(n.c_str())) == 0 ? TRUE : FALSE;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL) {
  if (!path) return FALSE;
  std::u16string folder;
  switch (csidl) {
    case CSIDL_SYSTEM: folder = std::u16string(system_folder); break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: find_variable(u"LOCALAPPDATA", folder); break;
    case CSIDL_PROGRAM_FILES: folder = u"/opt"; break;
    default: return FALSE;
  }
  // The call passes no size, so the caller's buffer must hold MAX_PATH characters. A folder that
  // would not fit with its terminator fails instead of being cut.
  if (folder.empty() || folder.size() >= size_t(MAX_PATH)) return FALSE;
  std::copy(folder.c_str(), folder.c_str() + folder.size() + 1, path);
  return TRUE;
}

// ---- code pages ----

UINT GetACP() { return CP_UTF8; }
UINT GetOEMCP() { return CP_UTF8; }

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR out, int capacity) {
  if ((code_page != CP_ACP && code_page != CP_UTF8) || !text || capacity < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative length means zero-terminated text, and the terminator is converted and counted too:
  // "abc" gives 4 with -1, but 3 with length 3, and then the output has no terminator.
  std::string_view in = length < 0 ? std::string_view(text, std::strlen(text) + 1) : std::string_view(text, size_t(length));
  if ((flags & MB_ERR_INVALID_CHARS) && !is_valid_utf8(in)) {
    SetLastError(1113);  // ERROR_NO_UNICODE_TRANSLATION
    return 0;
  }
  std::u16string wide = from_utf8(in);
  // Capacity 0 is a size query, answered before `out` is looked at. A buffer that is too small
  // gets nothing written.
  if (capacity == 0) return int(wide.size());
  if (!out || wide.size() > size_t(capacity)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(wide.begin(), wide.end(), out);
  return int(wide.size());
}

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR text, int length, LPSTR out, int capacity, LPCSTR,
                        BOOL* used_default) {
  if ((code_page != CP_ACP && code_page != CP_UTF8) || !text || capacity < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The default character parameter is ignored, so none is ever reported as used.
  if (used_default) *used_default = FALSE;
  std::u16string_view in = length < 0 ? std::u16string_view(text, std::char_traits<char16_t>::length(text) + 1)
                                      : std::u16string_view(text, size_t(length));
  std::string narrow = to_utf8(in);
  if (capacity == 0) return int(narrow.size());
  if (!out || narrow.size() > size_t(capacity)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(narrow.begin(), narrow.end(), out);
  return int(narrow.size());
}

// ---- modules ----

HMODULE LoadLibraryExW(LPCWSTR file, HANDLE, DWORD) {
  if (!file || !*file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string path(file);
  std::u16string folder = lower(system_folder) + u"\\";
  std::u16string lowered = lower(path);
  if (lowered.starts_with(folder) || lowered.find_first_of(u"\\/") == std::u16string::npos) {
    std::u16string name = lowered.starts_with(folder) ? lowered.substr(folder.size()) : lowered;
    std::lock_guard guard(state_lock);
    auto& t = ensure_exports();
    if (t.provided.count(name) || lowered.starts_with(folder)) {
      auto it = t.loaded.find(name);
      if (it != t.loaded.end() && find_handle(reinterpret_cast<uintptr_t>(it->second), object_kind::module)) {
        ++find_as<module_object>(it->second)->references;
        return it->second;
      }
      // A system module: one whose exports are the stand-ins we have (maybe none).
      auto m = std::make_shared<module_object>();
      m->system_name = name;
      HMODULE h = reinterpret_cast<HMODULE>(add_handle(m));
      t.loaded[name] = h;
      return h;
    }
  }
  // Another file: a shared object, with ".dll" standing for ".so".
  std::string native = to_utf8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  // plugins\filter.dll is opened as plugins/filter.so. Case is ignored in the ending alone; the
  // rest is passed on as written.
  if (native.size() > 4 && strcasecmp(native.c_str() + native.size() - 4, ".dll") == 0)
    native.replace(native.size() - 4, 4, ".so");
  void* library = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto m = std::make_shared<module_object>();
  // Loading such a file twice gives two handles. dlopen counts its own uses, and the destructor's
  // dlclose gives back one for each handle.
  m->library = library;
  return reinterpret_cast<HMODULE>(add_handle(m));
}

HMODULE LoadLibraryW(LPCWSTR file) { return LoadLibraryExW(file, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
  auto m = find_as<module_object>(module);
  if (!m || m->program) return m ? TRUE : FALSE;
  if (--m->references > 0) return TRUE;
  {
    std::lock_guard guard(state_lock);
    // The name goes before the handle does, so GetModuleHandleW cannot hand out a handle that has
    // already been removed.
    if (!m->system_name.empty()) exports().loaded.erase(m->system_name);
  }
  return remove_handle(reinterpret_cast<uintptr_t>(module)) ? TRUE : FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  auto m = find_as<module_object>(module);
  if (!m || !name || IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(name))) {
    // FIXME: lookups by ordinal are not supported.
    SetLastError(m ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (m->library) {
    FARPROC f = reinterpret_cast<FARPROC>(::dlsym(m->library, name));
    if (!f) SetLastError(ERROR_PROC_NOT_FOUND);
    return f;
  }
  if (!m->system_name.empty()) {
    std::lock_guard guard(state_lock);
    auto& t = ensure_exports();
    if (!t.hidden.count({m->system_name, name})) {
      auto mod = t.provided.find(m->system_name);
      if (mod != t.provided.end()) {
        auto f = mod->second.find(name);
        if (f != mod->second.end()) return f->second;
      }
    }
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return program_module();
  std::lock_guard guard(state_lock);
  auto& t = ensure_exports();
  auto it = t.loaded.find(lower(name));
  // Adds no reference, so the caller must not pass this handle to FreeLibrary. Names must be
  // written as they were loaded, extension included.
  if (it != t.loaded.end()) return it->second;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::u16string path;
  if (!module || module == program_module()) {
    char target[4096];
    // readlink writes no terminator; the length it answers marks the end of the path.
    ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (n > 0) path = from_utf8(std::string_view(target, size_t(n)));
  } else if (auto m = find_as<module_object>(module); m && !m->system_name.empty()) {
    path = std::u16string(system_folder) + u"\\" + m->system_name;
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // One place is kept for the terminator. A path of 20 characters with size 10 yields 9
  // characters, a zero and the answer 9, with the last error telling of the cut.
  DWORD n = DWORD(std::min<size_t>(path.size(), size - 1));
  std::copy_n(path.data(), n, buffer);
  buffer[n] = 0;
  if (path.size() >= size) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return n;
}

// ---- resources ----

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (module && module != program_module()) {
    SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND
    return nullptr;
  }
  std::lock_guard guard(state_lock);
  // The first match in order of registration wins. The handle is the entry's address, which
  // LockResource and SizeofResource cast back.
  for (const auto& r : resources())
    if (same_resource_name(r.type, type) && same_resource_name(r.name, name))
      return reinterpret_cast<HRSRC>(const_cast<module_resource*>(&r));
  SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

void* LockResource(HGLOBAL resource) {
  return resource ? const_cast<void*>(static_cast<const module_resource*>(resource)->data) : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? reinterpret_cast<const module_resource*>(resource)->size : 0;
}

// ---- console, time ----

// The process keeps the streams it inherited: they already are the console.
BOOL AttachConsole(DWORD) { return TRUE; }
BOOL FreeConsole() { return TRUE; }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint64_t GetTickCount64() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
// Keeps the low 32 bits, so it starts again from 0 after about 49.7 days. Differences taken as
// DWORD stay right across one wrap.
DWORD GetTickCount() { return DWORD(GetTickCount64()); }

// ---- processes ----

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }
DWORD GetCurrentProcessId() { return DWORD(::getpid()); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto p = find_as<process_object>(handle);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (p->try_reap(false)) return WAIT_OBJECT_0;
  if (milliseconds == INFINITE) {
    p->try_reap(true);
    return WAIT_OBJECT_0;
  }
  // A descriptor for the child lets the wait end the moment it exits.
  int fd = int(::syscall(SYS_pidfd_open, p->pid, 0));
  // The end is fixed once and the time left worked out on each pass, so a poll that returns early
  // does not lengthen the wait. Where the kernel gives no descriptor, the loop looks every 5 ms
  // instead.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (fd >= 0) {
      pollfd pfd{fd, POLLIN, 0};
      ::poll(&pfd, 1, int(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
    if (p->try_reap(false)) {
      if (fd >= 0) ::close(fd);
      return WAIT_OBJECT_0;
    }
  }
  if (fd >= 0) ::close(fd);
  // A last look catches a child that ended just as time ran out. A wait of 0 ms ends here without
  // entering poll.
  return p->try_reap(false) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  auto p = find_as<process_object>(process);
  if (!p || !exit_code) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // try_reap locks and unlocks by itself, so it has to come before the guard on the same mutex.
  // While the child runs, the code stays STILL_ACTIVE.
  p->try_reap(false);
  std::lock_guard guard(p->lock);
  *exit_code = p->exit_code;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == token_handle) return TRUE;
  if (auto p = find_as<process_object>(handle)) {
    remove_handle(reinterpret_cast<uintptr_t>(handle));
    // The thread holds its own copy of `p`, which keeps the object alive though its handle is
    // already gone.
    if (!p->try_reap(false)) std::thread([p] { p->try_reap(true); }).detach();  // no zombie left behind
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

namespace {

WORD native_machine() {
  utsname u{};
  if (::uname(&u) != 0) return IMAGE_FILE_MACHINE_UNKNOWN;
  std::string m = u.machine;
  if (m == "x86_64") return IMAGE_FILE_MACHINE_AMD64;
  if (m == "aarch64" || m == "arm64") return IMAGE_FILE_MACHINE_ARM64;
  // Matches i386 to i686, whatever the second character is.
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return IMAGE_FILE_MACHINE_I386;
  return IMAGE_FILE_MACHINE_UNKNOWN;
}

}  // namespace

BOOL IsWow64Process2(HANDLE, WORD* process_machine, WORD* native) {
  if (!process_machine) return FALSE;
  *process_machine = IMAGE_FILE_MACHINE_UNKNOWN;  // never an emulated process
  if (native) *native = native_machine();
  return TRUE;
}

void GetNativeSystemInfo(SYSTEM_INFO* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  switch (native_machine()) {
    case IMAGE_FILE_MACHINE_AMD64: out->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64; break;
    case IMAGE_FILE_MACHINE_ARM64: out->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64; break;
    case IMAGE_FILE_MACHINE_I386: out->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL; break;
    default: out->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  }
  long page = ::sysconf(_SC_PAGESIZE);
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  out->dwPageSize = DWORD(page > 0 ? page : 4096);
  out->dwAllocationGranularity = 65536;
  out->dwNumberOfProcessors = DWORD(cpus > 0 ? cpus : 1);
  // One bit for each processor: 8 of them give 0xFF. From 64 up the mask is all ones, since
  // shifting a 64-bit value by 64 is undefined.
  out->dwActiveProcessorMask = out->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0)
                                                               : (DWORD_PTR(1) << out->dwNumberOfProcessors) - 1;
}

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  // Accepts just the pseudo-handle of the process itself, because the token's one answer,
  // is_elevated, is about this process.
  if (!token || process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = token_handle;
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, int information_class, void* out, DWORD size, DWORD* needed) {
  if (token != token_handle || information_class != TokenElevation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Written before the size check, so a call without a buffer still learns how much to bring.
  if (needed) *needed = sizeof(TOKEN_ELEVATION);
  if (!out || size < sizeof(TOKEN_ELEVATION)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  static_cast<TOKEN_ELEVATION*>(out)->TokenIsElevated = is_elevated() ? 1 : 0;
  return TRUE;
}
