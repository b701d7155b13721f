/*
 * Finds an icon name for a file key and a PNG for an icon name. A key's name is matched against
 * glob rules to get a MIME type, which becomes an icon name through the themes, the generic-icons
 * table or a fallback. The rules sit in one shared database, loaded on first use under its lock;
 * changing the folders marks it unloaded, so the next key reads the files again. icon_theme_file
 * needs only the icons folder and does not load the rules.
 */
#include "platform/shell_icons.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

struct glob_rule {
  int weight;
  std::string mime;
  std::string pattern;  // lower case unless case-sensitive
  bool case_sensitive;
};

// A rule's weight: its leading decimal number, kept within int (a weight
// past it ranks as the highest or lowest); 0 when there is none.
int weight_of(const std::string& text) {
  const long n = std::strtol(text.c_str(), nullptr, 10);
  return int(std::clamp<long>(n, INT_MIN, INT_MAX));
}

// Callers hold `lock` around load and around access to the other fields; load itself does not take
// it.
struct mime_database {
  std::mutex lock;
  std::string mime_folder = "/usr/share/mime";
  std::string icons_folder = "/usr/share/icons";
  bool loaded = false;
  std::vector<glob_rule> globs;
  std::unordered_map<std::string, std::string> generic_icons;

  void load() {
    if (loaded) return;
    // Set before reading, so absent files leave an empty database that is not retried until
    // set_shell_data_folders clears the flag.
    loaded = true;
    globs.clear();
    generic_icons.clear();
    std::ifstream g(mime_folder + "/globs2");
    std::string line;
    // "weight:type:glob[:flags]"
    while (std::getline(g, line)) {
      if (line.empty() || line[0] == '#') continue;
      // "50:text/plain:*.txt" has its colons at 2 and 13, giving weight 50, type text/plain and
      // pattern *.txt. Lines with fewer than two colons are skipped.
      size_t a = line.find(':');
      size_t b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      size_t c = line.find(':', b + 1);
      std::string pattern = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      // Patterns without the flag are lowered here because mime_of_name compares them with a
      // lowered name.
      bool cs = c != std::string::npos && line.find("cs", c) != std::string::npos;
      if (!cs) std::transform(pattern.begin(), pattern.end(), pattern.begin(), [](unsigned char ch) {
        return char(std::tolower(ch));
      });
      globs.push_back({weight_of(line.substr(0, a)), line.substr(a + 1, b - a - 1), pattern, cs});
    }
    std::ifstream gi(mime_folder + "/generic-icons");
    while (std::getline(gi, line)) {
      // emplace keeps the first icon when a type is listed twice.
      size_t a = line.find(':');
      if (a != std::string::npos) generic_icons.emplace(line.substr(0, a), line.substr(a + 1));
    }
  }
};

mime_database& database() {
  static mime_database db;
  return db;
}

// Glob matching with '*', '?' and no classes; iterative with one backtrack point.
bool glob_match(std::string_view pattern, std::string_view text) {
  // `star` is the last '*' passed and `mark` the text position where its match currently ends. On
  // a mismatch the star takes one more character and matching resumes just after it: "*.gz" on
  // "a.tar.gz" matches the dot at 1, fails on 't', and goes on widening until the dot at 5 starts
  // the match that reaches the end.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The MIME type of a file name: the heaviest matching glob, then the longest.
std::string mime_of_name(mime_database& db, std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  const glob_rule* best = nullptr;
  for (const glob_rule& r : db.globs) {
    if (!glob_match(r.pattern, r.case_sensitive ? name : std::string_view(lower))) continue;
    // A tie in both weight and length keeps the earlier rule, so file order decides.
    if (!best || r.weight > best->weight || (r.weight == best->weight && r.pattern.size() > best->pattern.size()))
      best = &r;
  }
  return best ? best->mime : std::string();
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names are single path components: nothing outside the theme folders is read.
std::string theme_file(const std::string& folder, std::string_view icon_name, int pixels) {
  if (icon_name.empty() || icon_name.find('/') != std::string_view::npos || icon_name.find("..") != std::string_view::npos)
    return std::string();
  // The size asked for first, then the theme sizes nearest to it (larger
  // first at equal distance), as icon lookup does.
  std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
  // For 20 pixels the order starts 22, 24, 16, 32: both 24 and 16 are 4 away, and the larger goes
  // first.
  std::stable_sort(sizes.begin(), sizes.end(), [pixels](int a, int b) {
    int da = std::abs(a - pixels), db = std::abs(b - pixels);
    return da != db ? da < db : a > b;
  });
  // A theme or size folder that is absent is passed over with one look,
  // not one per context.
  for (const char* theme : {"Adwaita", "hicolor"}) {
    // The theme is the outer loop, so an icon at any listed size in Adwaita wins over an exact
    // size in hicolor.
    const std::string theme_folder = folder + "/" + theme;
    if (!is_folder(theme_folder)) continue;
    for (int px : sizes) {
      const std::string size_folder = theme_folder + "/" + std::to_string(px) + "x" + std::to_string(px);
      if (!is_folder(size_folder)) continue;
      for (const char* context : {"mimetypes", "places", "apps", "devices"}) {
        std::string path = size_folder + "/" + context + "/" + std::string(icon_name) + ".png";
        if (is_file(path)) return path;
      }
    }
  }
  return std::string();
}

std::string icon_of_mime(mime_database& db, const std::string& mime) {
  if (mime.empty()) return "application-x-generic";
  std::string specific = mime;
  std::replace(specific.begin(), specific.end(), '/', '-');
  // The 16 only sets the search order: theme_file goes on to the other sizes, so a picture at any
  // of them accepts the specific name, such as image-png for image/png.
  if (!theme_file(db.icons_folder, specific, 16).empty()) return specific;
  auto it = db.generic_icons.find(mime);
  if (it != db.generic_icons.end()) return it->second;
  return mime.rfind("text/", 0) == 0 ? "text-x-generic" : "application-x-generic";
}


}  // namespace

int shell_icon_size(int size_code) {
  static const int sizes[] = {32, 16, 48, 16, 256};
  return size_code >= 0 && size_code < 5 ? sizes[size_code] : 0;
}

std::string file_icon_name(std::string_view key) {
  mime_database& db = database();
  std::lock_guard guard(db.lock);
  db.load();
  std::string_view name = key;
  if (!key.empty() && key[0] == '/') {
    std::string path(key);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return "folder";
      // The execute bits decide only when no glob knows the name, so an executable script with a
      // known extension keeps its type's icon.
      if (S_ISREG(st.st_mode) && (st.st_mode & 0111) && mime_of_name(db, name.substr(name.rfind('/') + 1)).empty())
        return "application-x-executable";
    }
    name = name.substr(name.rfind('/') + 1);
  }
  // A bare extension (".txt") is matched as a file name ending in it.
  std::string as_name = !name.empty() && name[0] == '.' && name != "." && name != ".." ? "x" + std::string(name)
                                                                                      : std::string(name);
  return icon_of_mime(db, mime_of_name(db, as_name));
}

std::string icon_theme_file(std::string_view icon_name, int pixels) {
  std::string folder;
  {
    mime_database& db = database();
    std::lock_guard guard(db.lock);
    // Copied so that the disk search runs without holding the lock.
    folder = db.icons_folder;
  }
  return theme_file(folder, icon_name, pixels);
}

void set_shell_data_folders(std::string mime_folder, std::string icons_folder) {
  mime_database& db = database();
  std::lock_guard guard(db.lock);
  db.mime_folder = std::move(mime_folder);
  db.icons_folder = std::move(icons_folder);
  db.loaded = false;
}

}  // namespace platform
