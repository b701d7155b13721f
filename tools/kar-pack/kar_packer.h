#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The archive packer: builds resource archives ("KAr") that tool::kar reads.
// A build-time tool, so it works on standard containers.
namespace kar_pack {

// One file to pack: its name inside the archive ("/" between folders) and bytes.
struct entry {
  std::u16string name;
  std::vector<uint8_t> data;
};

// What packing produced. `ok` false: `error` says why and `archive` is empty.
struct result {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<uint8_t> archive;
};

// Reads every regular file under `dir` (recursively) as an entry named by its
// path relative to `dir`. Returns false and sets `error` when the folder cannot
// be read.
[[nodiscard]] bool collect_folder(const std::filesystem::path& dir, std::vector<entry>& out, std::string& error);

// Packs the entries: names are lower-cased with the reader's mapping and sorted
// by their UTF-16 code units; items that do not shrink are stored as they are.
// Refuses names with empty, "." or ".." segments, NUL, names of the form
// "#digits", names equal after lower-casing, and trees over 65535 nodes.
// Warns about empty files, which the reader reports as missing.
[[nodiscard]] result pack(std::vector<entry> entries);

// The archive as C++ source: a byte array `symbol` and its size `symbol_size`.
std::string to_cpp_source(const std::vector<uint8_t>& archive, const std::string& symbol);

// UTF-8 text of a UTF-16 name, for messages.
std::string to_utf8(const std::u16string& name);

}  // namespace kar_pack
