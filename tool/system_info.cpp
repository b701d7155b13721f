/*
 * Answers questions about the host from POSIX calls, environment variables and ICU, and starts
 * other programs. Folder names become ids and ids become paths; paths and names are put together
 * as narrow bytes and turned into UTF-16 as the last step. The state kept between calls is the
 * clock's first reading and the cached locale names, both filled on first use.
 */
#include "tool/system_info.h"

#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tool/icu_locale.h"
#include "tool/mime_table.h"
#include "tool/utf8.h"

extern char** environ;

namespace tool {

namespace {

int64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

ustring wide(const std::string& bytes) { return from_utf8(chars(bytes.data(), static_cast<int32_t>(bytes.size()))); }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string home_folder() {
  std::string home = env("HOME");
  return home.empty() ? std::string("/") : home;
}

// A user folder from the environment or the user-dirs file of the desktop
// (lines such as XDG_DESKTOP_DIR="$HOME/Desktop"), else $HOME/<fallback>.
std::string user_dir(const char* key, const char* fallback) {
  // The environment wins; the file is read only when the variable is unset or empty. A file that
  // cannot be opened yields no lines.
  std::string value = env(key);
  if (value.empty()) {
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty()) config = home_folder() + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    // With the '=' included and the match fixed at the start of the line, a longer key or a line
    // commented out with '#' does not match.
    std::string prefix = std::string(key) + "=";
    while (std::getline(file, line)) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      value = line.substr(prefix.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      break;
    }
  }
  // With HOME=/home/me, "$HOME/Desktop" loses its first five characters and becomes
  // /home/me/Desktop. No other variable is expanded.
  if (value.compare(0, 5, "$HOME") == 0) value = home_folder() + value.substr(5);
  if (value.empty() || value[0] != '/') value = home_folder() + "/" + fallback;
  return value;
}

}  // namespace

int64_t perf_counter_us() {
  // Set once, by whichever thread comes first, before the second reading below; the first result
  // is therefore close to 0 and not negative.
  static const int64_t start = monotonic_us();
  return monotonic_us() - start;
}

int64_t clock_ms() { return perf_counter_us() / 1000; }

int32_t os_version_code() { return current_os_version_code; }

const char* os_name_of_code(int32_t code) {
  switch (code) {
    case 274: return "Windows-2000";
    case 275: return "Windows-XP";
    case 276: return "Windows-2003";
    case 288: return "Windows-Vista";
    case 304: return "Windows-7";
    case 305: return "Windows-7.1";
    case 320: return "Windows-8";
    case 321: return "Windows-8.1";
    case 336: return "Windows-10";
    case 337: return "Windows-10.1";
    case 338: return "Windows-10.2";
    case 339: return "Windows-11";
    case 340: return "Windows-11.1";
    default: return "Unknown";
  }
}

const char* os_name() { return os_name_of_code(os_version_code()); }

// Compares from the most significant part down; a later part counts only when the earlier ones are
// equal: (6, 3, 1) and (10, 0, 0) are true, (10, 0, 1) and (10, 1, 0) are false. The 10.0 is
// written into the tests and does not follow current_os_version_code.
bool os_version_at_least(int major, int minor, int service_pack_major) {
  // The reported system is 10.0 with no service pack.
  if (major != 10) return major < 10;
  if (minor != 0) return minor < 0;
  return service_pack_major <= 0;
}

int32_t special_folder_id(std::string_view name) {
  struct entry {
    const char* name;
    int32_t id;
  };
  // The comparison is exact, so each accepted spelling needs a row of its own: "appdata" and
  // "appData" are both found, "Downloads" is not.
  static constexpr entry names[] = {
      {"applications", folder_applications}, {"appdata", folder_appdata},     {"appData", folder_appdata},
      {"USER_APPDATA", folder_appdata},      {"home", folder_home},           {"USER_HOME", folder_home},
      {"desktop", folder_desktop},           {"downloads", folder_downloads}, {"DOWNLOADS", folder_downloads},
      {"documents", folder_documents},       {"USER_DOCUMENTS", folder_documents},
      {"music", folder_music},               {"videos", folder_videos},       {"pictures", folder_pictures},
      {"root", folder_root},
  };
  for (const auto& e : names)
    if (name == e.name) return e.id;
  return folder_none;
}

ustring special_folder_path(int32_t id) {
  std::string path;
  switch (id) {
    case folder_applications: path = "/opt"; break;
    case folder_appdata: {
      path = env("XDG_DATA_HOME");
      if (path.empty() || path[0] != '/') path = home_folder() + "/.local/share";
      break;
    }
    case folder_home: path = home_folder(); break;
    case folder_desktop: path = user_dir("XDG_DESKTOP_DIR", "Desktop"); break;
    case folder_downloads: path = user_dir("XDG_DOWNLOAD_DIR", "Downloads"); break;
    case folder_documents: path = user_dir("XDG_DOCUMENTS_DIR", "Documents"); break;
    case folder_music: path = user_dir("XDG_MUSIC_DIR", "Music"); break;
    case folder_videos: path = user_dir("XDG_VIDEOS_DIR", "Videos"); break;
    case folder_pictures: path = user_dir("XDG_PICTURES_DIR", "Pictures"); break;
    case folder_root: path = "/"; break;
    default: break;
  }
  // An id without a case arrives here empty and becomes "/"; "/opt" becomes "/opt/", and the root
  // keeps its single slash.
  if (path.empty() || path.back() != '/') path.push_back('/');
  return wide(path);
}

bool get_locale_names(ustring& language, ustring& country, bool user) {
  (void)user;  // one locale serves the user and the system here
  // Held over the copying out as well, because the first caller writes the cached strings that the
  // others read. The default locale is read once, so a later change of it is not seen.
  static std::mutex guard;
  static ustring cached_language, cached_country;
  static bool read = false;
  std::lock_guard<std::mutex> lock(guard);
  if (!read) {
    icu::Locale locale = icu::Locale::getDefault();
    cached_language = wide(locale.getLanguage());
    cached_country = wide(locale.getCountry());
    read = true;
  }
  language = cached_language;
  country = cached_country;
  return !language.is_empty();
}

uint32_t locale_id_of(wchars name) {
  constexpr uint32_t user_default = 0x400;
  if (name.empty()) return user_default;
  icu::Locale locale = icu_locale_of(std::u16string_view(name.start, static_cast<size_t>(name.size())));
  uint32_t id = uloc_getLCID(locale.getName());
  return id ? id : user_default;
}

ustring computer_name(bool fully_qualified) {
  char host[1024] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends the name even if it was
  // cut.
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name = host;
  if (fully_qualified && name.find('.') == std::string::npos) {
    // The DNS form: the resolver's canonical name of the host, when it is
    // this host's name with a domain after it.
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
      const char* canonical = found->ai_canonname;
      // For host "box", "box.lan" is taken, while "localhost" or "boxer.lan" leaves the short
      // name. The '.' is looked at only after the prefix matched, so the index lies within the
      // canonical name.
      if (canonical && std::strncmp(canonical, host, name.size()) == 0 && canonical[name.size()] == '.')
        name = canonical;
      // The canonical name lives in this list, so it is copied into name before the list is freed.
      freeaddrinfo(found);
    }
  }
  return wide(name);
}

int start_program(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return EINVAL;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and does not report through errno.
  const int status = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (status != 0) return status;
  // Reaped when it ends, so no child lingers as a zombie.
  std::thread([pid] {
    // The wait blocks, so it runs on a detached thread; pid is captured by value because
    // start_program may have returned by then.
    int child_status = 0;
    waitpid(pid, &child_status, 0);
  }).detach();
  return 0;
}

bool shell_open(wchars path_or_url) {
  if (path_or_url.empty()) return false;
  string utf8 = to_utf8(path_or_url);
  // The text is one argument of the opener, never a shell command line.
  return start_program({"xdg-open", std::string(utf8.c_str(), static_cast<size_t>(utf8.length()))}) == 0;
}

std::string_view mime_type_of_extension(std::string_view extension) {
  for (size_t i = 0; i < mime_row_count; ++i) {
    if (extension != mime_rows[i].extension) continue;
    std::string_view types = mime_rows[i].types;
    return types.substr(0, types.find(','));
  }
  return {};
}

std::string_view mime_type_of(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // "a.tar.gz" is looked up as "gz"; a name ending in '.' is looked up as empty text.
  return mime_type_of_extension(file_name.substr(dot + 1));
}

}  // namespace tool
