/*
 * Connects the installer page to the program: scripts call native methods on a Frame, and the
 * page's own content is loaded through it. The engine reads the method table from `om_describe`;
 * the functions in that table run their work inside `guarded`, and those with a value to return
 * build it with `answer`. Load requests arrive at `on_load_data`, which picks the program's
 * resources or its archive by URL prefix and hands the bytes over with `data_ready`. The functions
 * at the end find the processor type and the data folder, and record the installer's path in a
 * file there.
 */
#include "app/frame.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/host_log.h"
#include "app/installer.h"
#include "app/wildcard.h"
#include "platform/kernel32.h"
#include "platform/ole32.h"
#include "platform/user32.h"
#include "platform/utf.h"
#include "tool/sha256.h"

namespace quent {

namespace {

const vorlix_engine_api& engine() { return *vorlix::api(); }

// Goes down through `asset_base` so that the compiler applies the right pointer offset. Neither
// cast is checked, so `self` must be the asset part of a Frame.
Frame* frame_of(vom_asset_t* self) {
  return static_cast<Frame*>(static_cast<vorlix::om::asset_base*>(self));
}

// Counts UTF-16 units up to the terminating zero; `text` must not be null, which `on_load_data`
// checks before calling.
size_t wide_length(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Runs a method body; a standard exception escaping it becomes error text
// (units 1) in the result, which the script receives as a thrown error.
template <typename Body>
int32_t guarded(vorlix_value* result, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    // The first call has no buffer and only measures. An empty message or a failed conversion
    // leaves n at 0 or below, and the error text is then empty.
    const int n = MultiByteToWideChar(CP_ACP, 0, message.data(), int(message.size()), nullptr, 0);
    std::u16string text(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) (void)MultiByteToWideChar(CP_ACP, 0, message.data(), int(message.size()), text.data(), n);
    (void)engine().value_set_string_data(result, text.c_str(), uint32_t(text.size()), 1);
  }
  // The return is 1 after an exception too: the failure travels only in `result`.
  return 1;
}

// Builds `set` into a local value and copies it into the result.
template <typename Set>
void answer(vorlix_value* result, Set set) {
  vorlix_value local;
  (void)engine().value_init(&local);
  set(&local);
  (void)engine().value_copy(result, &local);
  (void)engine().value_clear(&local);
}

int32_t is_running_as_admin(vom_asset_t*, uint32_t, const vorlix_value*, vorlix_value* result) {
  return guarded(result, [&] {
    answer(result, [](vorlix_value* v) {
      (void)engine().value_set_int_data(v, is_process_elevated() ? 1 : 0, VORLIX_T_BOOL, 0);
    });
  });
}

int32_t get_system_arch_method(vom_asset_t*, uint32_t, const vorlix_value*, vorlix_value* result) {
  return guarded(result, [&] {
    answer(result, [](vorlix_value* v) { (void)engine().value_set_int_data(v, get_system_arch(), VORLIX_T_INT, 0); });
  });
}

// Stops the engine's loop with the script's exit code; a missing or
// non-integer code exits 0.
int32_t quit(vom_asset_t*, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {
  return guarded(result, [&] {
    int32_t code = 0;
    // Setting the code again drops whatever a failed read may have left in it.
    if (argc < 1 || engine().value_int_data(&argv[0], &code) != VORLIX_VALUE_OK) code = 0;
    // Widening through the signed type keeps a negative code intact: -1 becomes a word with all
    // bits set, not 4294967295 on a 64-bit build. The script gets true when `exec` returns 0.
    const intptr_t stopped = engine().exec(0, uintptr_t(intptr_t(code)), 0);
    answer(result, [&](vorlix_value* v) { (void)engine().value_set_int_data(v, stopped == 0, VORLIX_T_BOOL, 0); });
  });
}

// Gives no answer on success, so `result` stays as the engine passed it; only an exception writes
// to it.
int32_t write_installer_name_file_method(vom_asset_t*, uint32_t, const vorlix_value*, vorlix_value* result) {
  return guarded(result, [] { write_installer_name_file(); });
}

int32_t minimize(vom_asset_t* self, uint32_t, const vorlix_value*, vorlix_value* result) {
  return guarded(result, [&] {
    (void)SendMessageW(reinterpret_cast<HWND>(frame_of(self)->window_handle), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  });
}

int32_t get_release_stream(vom_asset_t*, uint32_t, const vorlix_value*, vorlix_value* result) {
  return guarded(result, [&] {
    const std::u16string text = platform::from_utf8(release_stream);
    answer(result, [&](vorlix_value* v) {
      (void)engine().value_set_string_data(v, text.c_str(), uint32_t(text.size()), 0);
    });
  });
}

// The hexadecimal SHA-256 of a byte value: the scripts check a downloaded
// package against the versions list before anything is written or run.
int32_t sha256_method(vom_asset_t*, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {
  return guarded(result, [&] {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // The count is tested first, so `argv[0]` is not read when the script passes nothing. The
    // exception reaches the script through `guarded`.
    if (argc < 1 || engine().value_bytes_data(&argv[0], &bytes, &length) != VORLIX_VALUE_OK)
      throw std::invalid_argument("sha256 expects bytes");
    const std::u16string hex = platform::from_utf8(tool::sha256::hex_digest(bytes, length).c_str());
    answer(result, [&](vorlix_value* v) {
      (void)engine().value_set_string_data(v, hex.c_str(), uint32_t(hex.size()), 0);
    });
  });
}

struct method_row {
  const char* name;
  uint32_t params;
  vom_method_t function;
};
// Script name, parameter count and function of each method. A new row is enough to publish a
// method, since `method_count` and the loop in `om_describe` follow the table's size.
constexpr method_row method_rows[] = {
    {"isRunningAsAdmin", 0, is_running_as_admin},
    {"getSystemArch", 0, get_system_arch_method},
    {"quit", 1, quit},
    {"writeInstallerNameFile", 0, write_installer_name_file_method},
    {"minimize", 0, minimize},
    {"getReleaseStream", 0, get_release_stream},
    {"sha256", 1, sha256_method},
};
constexpr size_t method_count = sizeof method_rows / sizeof method_rows[0];

// `substr` clamps to the text's end, so a text shorter than the prefix compares unequal instead of
// being read past its terminator.
bool starts_with(const char16_t* text, std::u16string_view prefix) {
  return std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// Only `a` is folded to upper case, so `b` must already be upper case: "html" matches "HTML", but
// nothing matches a `b` of "html".
bool equals_nocase_ascii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A program resource named by the rest of a "res:" URL; 0 after data_ready,
// 1 when it is missing.
uint32_t load_resource(vorlix_load_data* record) {
  const char16_t* rest = record->uri + 4;
  if (!*rest) return 1;
  if (starts_with(rest, u"res:")) rest += 4;
  if (starts_with(rest, u"//")) rest += 2;
  // Zero-filled with one unit to spare, so the name stays terminated even when a longer one is cut
  // at 260 units.
  char16_t name[261] = {};
  for (size_t i = 0; i < 260 && rest[i]; ++i) name[i] = rest[i];
  LPCWSTR type = RT_HTML;
  // Declared outside the block below because `type` may point into it until the lookup is done.
  std::u16string type_text;
  // The last dot splits name from type: "a.b.png" gives name "a.b" and type "png". Without a dot,
  // or with an html or htm ending, the type is `RT_HTML`.
  const size_t dot = std::u16string_view(name).rfind(u'.');
  if (dot != std::u16string_view::npos) {
    type_text = name + dot + 1;
    name[dot] = 0;
    if (!equals_nocase_ascii(type_text, u"HTML") && !equals_nocase_ascii(type_text, u"HTM")) type = type_text.c_str();
  }
  HMODULE module = reinterpret_cast<HMODULE>(app_instance_handle());
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return 1;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  // An empty resource counts as missing.
  if (!bytes || !size) return 1;
  (void)engine().data_ready(record->window, record->uri, static_cast<const uint8_t*>(bytes), size);
  return 0;
}

uint32_t load_archive_item(vorlix_load_data* record) {
  const char16_t* path = record->uri + 11;
  if (starts_with(path, u"//")) path += 2;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  (void)engine().get_archive_item(app_archive_handle(), path, &bytes, &size);
  // `size` starts at 0, so an item that is not found and one that is empty both answer 1.
  if (!size) return 1;
  (void)engine().data_ready(record->window, record->uri, bytes, size);
  return 0;
}

}  // namespace

// The table and passport are static: the returned pointer stays valid after the call, and every
// Frame shares them.
const vom_passport_t* Frame::om_describe() const {
  // Built once; each call names the class again (atoms live with the engine).
  static vom_method_def_t methods[method_count];
  static vom_passport_t passport = [] {
    vom_passport_t p{};
    for (size_t i = 0; i < method_count; ++i)
      methods[i] = vom_method_def_t{0, engine().atom_from_name(method_rows[i].name), method_rows[i].params,
                                    method_rows[i].function};
    p.methods = methods;
    p.n_methods = method_count;
    return p;
  }();
  passport.name_atom = engine().atom_from_name("Frame");
  return &passport;
}

// Answers 0 for a null record or URL and for any URL of another scheme; otherwise the loader's own
// result.
uint32_t Frame::on_load_data(vorlix_load_data* record) {
  if (!record || !record->uri) return 0;
  const size_t length = wide_length(record->uri);
  if (wildcard_match(record->uri, length, u"res:*") >= 0) return load_resource(record);
  if (wildcard_match(record->uri, length, u"this://app/*") >= 0) return load_archive_item(record);
  return 0;
}

uint32_t Frame::on_engine_destroyed(vorlix_notification*) {
  // Cleared before `release`, which may end this object's life; no member may be touched after it.
  window_handle = nullptr;
  release();
  return 0;
}

// Answers 1 for ARM64, 2 for x86, 3 for x64 and 0 for anything else. The native machine is asked
// for, not the process's own, so an x86 build running on ARM64 gets 1. `GetNativeSystemInfo`
// decides when the first call fails or names another machine.
int get_system_arch() {
  WORD process_machine = 0, native_machine = 0;
  if (IsWow64Process2(GetCurrentProcess(), &process_machine, &native_machine)) {
    switch (native_machine) {
      case IMAGE_FILE_MACHINE_I386: return 2;
      case IMAGE_FILE_MACHINE_AMD64: return 3;
      case IMAGE_FILE_MACHINE_ARM64: return 1;
      default: break;
    }
  }
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  log_line("processor arch: " + std::to_string(info.wProcessorArchitecture));
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return 2;
    case PROCESSOR_ARCHITECTURE_AMD64: return 3;
    case PROCESSOR_ARCHITECTURE_ARM64: return 1;
    default: return 0;
  }
}

// A relative `XDG_DATA_HOME` is passed over in favour of `HOME`: with HOME=/home/u the result is
// "/home/u/.local/share". Throws when neither is usable.
std::string local_data_folder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("no data folder: neither XDG_DATA_HOME nor HOME is set");
  return std::string(home) + "/.local/share";
}

void write_installer_name_file() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv || count < 1) {
    if (argv) LocalFree(argv);
    log_line("no argv, not writing installname file");
    return;
  }
  // Copied before `LocalFree`, which frees the array and its strings together.
  const std::u16string path = argv[0];
  LocalFree(argv);
  log_line("installer path: " + platform::to_utf8(path));

  namespace fs = std::filesystem;
  const fs::path folder = fs::path(local_data_folder()) / "Quent Browser";
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  // A folder that does not exist yet is no error here, as it is created next; any other failure is
  // thrown.
  if (error && error != std::errc::no_such_file_or_directory) throw fs::filesystem_error("exists", folder, error);
  if (!fs::exists(status)) fs::create_directories(folder);  // raises "create_directories" errors

  // One byte per UTF-16 unit: a unit above 255 cannot be written, so the
  // file is left alone rather than holding a cut path.
  std::string bytes;
  bool fits = true;
  for (char16_t unit : path) {
    if (unit > 255) fits = false;
    bytes += char(unit);
  }
  bytes += "\r\n";
  // Tested before the file is opened, because opening with `trunc` would already empty an existing
  // one.
  if (!fits) {
    log_line("failed to write installname file");
    return;
  }
  std::ofstream file(folder / "installname", std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    log_line("failed to open installname file for write");
    return;
  }
  file.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffered bytes, so the stream's state tested below covers a failed flush
  // as well as a failed write.
  file.close();
  log_line(file ? "installname file emplaced successfully" : "failed to write installname file");
}

}  // namespace quent
