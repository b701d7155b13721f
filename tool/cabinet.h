#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/array.h"
#include "tool/gzip.h"
#include "tool/hash_table.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace tool {

// A ZIP archive held in memory, unpacked whole into a table of named items,
// so that pages can be loaded from a downloaded or scripted ZIP file.
class cabinet : public resource {
 public:
  // One entry: a file with its unpacked bytes, or a folder without data.
  class item : public resource {
   public:
    bool is_folder = false;
    string name;
    array<uint8_t> data;

   protected:
    ~item() override = default;
  };

  // The archive's own name (the mount prefix once mounted).
  string name;

  // True when the bytes can be a ZIP archive: more than 10 bytes beginning
  // "PK" 3 4.
  static bool is_zip(const uint8_t* bytes, int64_t length);

  // Why the last mount stopped reading entries.
  enum class walk_end { complete, damaged, no_password, wrong_password };

  // Unpacks every entry of the archive (its bytes are taken over: `archive` is
  // left empty) under `prefix` + the entry's name; the first entry of a name
  // wins. An entry under the traditional ZIP encryption is decrypted with
  // `password`. A damaged entry (read error or checksum mismatch), an
  // encrypted one that cannot be opened and everything after either are
  // left out, as is an entry that would take the total unpacked bytes past
  // `max_total`; `last_walk_end` tells which. Returns the number of items
  // now in the cabinet.
  int32_t mount(array<uint8_t>&& archive, const string& prefix, const char* password = nullptr,
                size_t max_total = default_inflate_limit);
  // The same over borrowed bytes, read only while the call runs.
  int32_t mount(bytes archive, const string& prefix, const char* password = nullptr,
                size_t max_total = default_inflate_limit);

  // Enters a new item under `name`, replacing one of the same name.
  void add_item(const string& name, array<uint8_t>&& data, bool is_folder);

  // The data and folder flag of the item `name`; false, outputs untouched, when absent.
  [[nodiscard]] bool find(chars name, bytes& out, bool& is_folder) const;
  // The data of the file item `name`; false for a folder or an unknown name.
  // The view stays valid while the cabinet holds the item.
  [[nodiscard]] bool get(chars name, bytes& out) const;

  walk_end last_walk_end() const { return walk_end_; }

  int32_t item_count() const { return items_.size(); }
  // The item at `index` in the order items were added; null outside
  // 0..item_count()-1.
  handle<item> item_at(int32_t index) const {
    return index >= 0 && index < items_.size() ? items_.values()[index] : handle<item>();
  }
  // The index of the item `name` (exact match); -1 when absent.
  int32_t index_of(chars name) const { return items_.find(string(name)); }
  // Item names in the order they were added.
  array<string> item_names() const { return items_.keys(); }

 protected:
  ~cabinet() override = default;

 private:
  hash_table<string, handle<item>> items_{32};
  walk_end walk_end_ = walk_end::complete;
};

}  // namespace tool
