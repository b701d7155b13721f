#pragma once

#include <cstdint>

#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace gool {

class bitmap;

// A list of bitmaps loaded on demand by key.
class bitmap_list : public tool::resource {
 public:
  virtual tool::handle<bitmap> load(const tool::ustring& key, bool flag) = 0;

 protected:
  ~bitmap_list() override = default;
};

namespace icon {

// The shell's icons of files at one size, cached by key: a file path
// ("/usr/bin") or an extension (".txt"). Each key is loaded once; a failed
// load stays stored (null) and is not retried.
class file_icon_list : public bitmap_list {
 public:
  // Size codes 0-4: 32, 16, 48, 16 and 256 pixels; other codes load nothing.
  explicit file_icon_list(int32_t size_code);

  // The process-wide list of a size code (0-4), made on first request; null
  // for other codes.
  static file_icon_list* shared(int32_t size_code);
  // Releases the process-wide lists; later requests make new ones.
  static void release_shared();

  // The stored icon of `key`, loading it on its first request.
  tool::handle<bitmap> get(const tool::ustring& key, bool flag);
  // Loads the icon of `key` from the icon theme; null when there is none.
  // `flag` false: the key is taken as a name only (never looked up on disk).
  tool::handle<bitmap> load(const tool::ustring& key, bool flag) override;

  int32_t icon_size() const { return pixels_; }
  // How many loads ran (hits do not load).
  int32_t load_count() const { return loads_; }

 protected:
  ~file_icon_list() override = default;

 private:
  tool::mutex lock_;
  tool::hash_table<tool::ustring, tool::handle<bitmap>> icons_{32};
  int32_t pixels_ = 0;
  int32_t loads_ = 0;
};

}  // namespace icon
}  // namespace gool
