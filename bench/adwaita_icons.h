/*
 * Reads the text of the symbolic icons in eight Adwaita context folders into one vector. The first
 * call does the reading and later calls return the same list, in the unsorted order readdir gives.
 */
#pragma once
// The Adwaita scalable icons (adwaita-icon-theme) the vector benchmarks
// read: every symbolic icon file's text, read once.

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench_icons {

inline const std::vector<std::string>& symbolic_icon_files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const std::string root = "/usr/share/icons/Adwaita/scalable/";
    for (const char* context : {"actions", "apps", "categories", "devices", "emblems", "mimetypes", "places", "status"}) {
      DIR* d = opendir((root + context).c_str());
      // A missing folder is passed over, so without the theme the list is empty rather than an
      // error.
      if (!d) continue;
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.find("-symbolic.svg") == std::string::npos) continue;
        std::ifstream in(root + context + "/" + name, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      closedir(d);
    }
    return out;
  }();
  return files;
}

}  // namespace bench_icons
