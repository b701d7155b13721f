#pragma once
// Small windows on the operating system: a monotonic clock, the system
// version as the engine's version code, user folders, the locale's names,
// the computer name, opening a document with its program and file types.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/string.h"

namespace tool {

// Microseconds since the first call, from a monotonic clock.
int64_t perf_counter_us();
// The same in milliseconds.
int64_t clock_ms();

// Version codes: 304 is the generation the engine's feature tables call "7",
// 336 "10", 339 "11", 340 "11.1". This system reports a fixed 339: the
// generation below 340, so frames take the window path without a
// composition layer, which this platform does not have.
constexpr int32_t current_os_version_code = 339;
int32_t os_version_code();
// The name of the version code ("Windows-11" for 339, "Unknown" for codes
// outside the table).
const char* os_name_of_code(int32_t code);
const char* os_name();
// True when the reported system version is at least major.minor with the
// given service pack.
bool os_version_at_least(int major, int minor, int service_pack_major);

// Folder names to ids (case-sensitive); 0 for an unknown name.
enum special_folder : int32_t {
  folder_none = 0,
  folder_applications = 1,
  folder_appdata = 2,
  folder_home = 3,
  folder_desktop = 4,
  folder_downloads = 5,
  folder_documents = 6,
  folder_music = 7,
  folder_videos = 8,
  folder_pictures = 9,
  folder_root = 10,
};
int32_t special_folder_id(std::string_view name);
// The folder's path with '/' separators and a final '/'; "/" for a folder
// that has no path.
ustring special_folder_path(int32_t id);

// ISO 639 language and ISO 3166 country of the user's (or the system's)
// locale; false when no language is known.
bool get_locale_names(ustring& language, ustring& country, bool user = true);
// The platform locale id of a locale name; 0x400 (the user's default) for an
// empty or unknown name.
uint32_t locale_id_of(wchars name);

// The host name, or its fully qualified DNS form when asked and known; empty on failure.
ustring computer_name(bool fully_qualified);

// Starts a program without waiting for it: the first text names it (looked
// up on PATH when it holds no '/'), all of them form its argument vector,
// unquoted. 0 when it started, else the error number; the child is reaped
// when it ends.
int start_program(const std::vector<std::string>& arguments);

// Opens a file or URL with the desktop's associated program; true when the
// opener was started.
bool shell_open(wchars path_or_url);

// The first MIME type of the extension's row ("js" is
// "application/x-javascript"); case-sensitive; empty when unknown.
std::string_view mime_type_of_extension(std::string_view extension);
// The same for the text after the last '.' of a file name.
std::string_view mime_type_of(std::string_view file_name);

}  // namespace tool
