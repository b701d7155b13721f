#pragma once
// `localStorage` and `sessionStorage` of document realms (the Storage
// class). Items of an origin (scheme, host and port; a file URL's folder)
// are shared by every realm of the process. localStorage keeps them in a
// file per origin under the application's data folder, rewritten whole into
// a temporary file that replaces the old one, so a killed process loses at
// most the write under way; sessionStorage lives as long as its window.

#include <cstdint>
#include <map>
#include <string>

#include "jsengine/runtime/forward.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace vjs {

// Most UTF-16 units of keys and values one origin stores.
constexpr size_t storage_quota_units = 5 * 1024 * 1024;

// One origin's items, in key order.
class storage_area : public tool::resource {
 public:
  std::map<std::u16string, std::u16string> items;
  size_t units = 0;   // of every key and value
  std::string path;   // the file behind localStorage; empty for sessionStorage
  tool::chars class_name() const override { return tool::chars("storage_area"); }
};

// The storage file's bytes: a magic line, then per item the key's and the
// value's length in UTF-16 units (32-bit little-endian) and their units.
tool::array<uint8_t> encode_storage(const storage_area& area);
// Reads what `encode_storage` wrote into `area` (emptied first); false when
// the bytes are no storage file or end inside an item, with the items read
// up to there kept.
[[nodiscard]] bool decode_storage(tool::bytes data, storage_area& area);

// The origin text that names a URL's storage: "scheme://host:port", a
// file URL's folder.
std::string storage_origin(tool::chars url);

// Defines `localStorage` and `sessionStorage` on a document realm's global
// object.
void define_storage_globals(JSContext* ctx);

}  // namespace vjs
