/*
 * Finds the theme icon for a path or extension, decodes it and keeps the result per key. `get`
 * answers from the table and calls `load` on a miss; `load` goes from key to icon name to theme
 * file to bitmap, giving null when a step finds nothing usable. `shared_lock` guards the
 * process-wide lists, while each list's `lock_` guards its own table and load counter.
 */
#include "gool/file_icon_list.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gool/bitmap.h"
#include "gool/image.h"
#include "platform/shell_icons.h"
#include "tool/utf8.h"

namespace gool::icon {

namespace {

tool::mutex& shared_lock() {
  static tool::mutex m;
  return m;
}
tool::handle<file_icon_list>* shared_lists() {
  static tool::handle<file_icon_list> lists[5];
  return lists;
}

// The whole file, or empty when it cannot be read or is over `limit` bytes.
std::vector<uint8_t> read_file(const std::string& path, size_t limit) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    out.insert(out.end(), chunk, chunk + n);
    // Checked after each chunk, so at most 8192 bytes beyond `limit` are ever held.
    if (out.size() > limit) {
      out.clear();
      break;
    }
  }
  std::fclose(f);
  return out;
}

}  // namespace

file_icon_list::file_icon_list(int32_t size_code) : pixels_(platform::shell_icon_size(size_code)) {}

file_icon_list* file_icon_list::shared(int32_t size_code) {
  if (size_code < 0 || size_code >= 5) return nullptr;
  tool::cs_guard guard(shared_lock());
  tool::handle<file_icon_list>& list = shared_lists()[size_code];
  if (!list) list = new file_icon_list(size_code);
  return list.ptr();
}

void file_icon_list::release_shared() {
  tool::cs_guard guard(shared_lock());
  for (int i = 0; i < 5; ++i) shared_lists()[i] = nullptr;
}

tool::handle<bitmap> file_icon_list::get(const tool::ustring& key, bool flag) {
  tool::cs_guard guard(lock_);
  // The flag is not part of the lookup, so the first request for a key settles which icon later
  // ones get.
  if (tool::handle<bitmap>* found = icons_.get_ptr(key)) return *found;
  tool::handle<bitmap> loaded = load(key, flag);
  if (tool::handle<bitmap>* slot = icons_.get_ptr(key, true)) *slot = loaded;
  return loaded;
}

tool::handle<bitmap> file_icon_list::load(const tool::ustring& key, bool flag) {
  // `get` calls this with `lock_` already held, so the mutex must let the same thread lock it
  // again.
  tool::cs_guard guard(lock_);
  ++loads_;
  if (pixels_ <= 0 || key.is_empty()) return nullptr;
  tool::string key_utf8 = tool::to_utf8(key.chars());
  std::string utf8(key_utf8.begin(), key_utf8.end());
  // Without the flag a path is taken by its name alone, as for a file that
  // does not exist.
  if (!flag && !utf8.empty() && utf8[0] == '/') utf8 = utf8.substr(utf8.rfind('/') + 1);
  std::string name = platform::file_icon_name(utf8);
  std::string file = platform::icon_theme_file(name, pixels_);
  if (file.empty()) return nullptr;
  constexpr size_t max_icon_file = 4u << 20;
  std::vector<uint8_t> data = read_file(file, max_icon_file);
  if (data.empty()) return nullptr;
  tool::handle<image> img = image::decode(tool::bytes(data.data(), int32_t(data.size())), tool::string(file.c_str()));
  if (!img || !img->is_bitmap()) return nullptr;
  img->set_url(tool::string(utf8.c_str()));
  return static_cast<bitmap*>(img.ptr());
}

}  // namespace gool::icon
