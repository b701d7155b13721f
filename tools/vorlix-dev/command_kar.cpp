// vorlix-dev kar: pack a folder into a resource archive, list one, print an item.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "tool/kar.h"
#include "tool/string.h"
#include "tools/kar-pack/kar_packer.h"
#include "tools/vorlix-dev/command.h"

namespace {

// Packs a folder into an archive file, lists an archive, or prints one item of it. pack builds the
// archive in memory, writes it and then runs list on the written file, so its success also means
// that the reader opened the result and found items; list is declared ahead for that call. list
// and cat both begin with open_archive, which fills a byte block and an archive handle that the
// caller owns.
int list(const char* path);

int pack(const char* dir, const char* out_path) {
  std::vector<kar_pack::entry> entries;
  std::string error;
  if (!kar_pack::collect_folder(dir, entries, error)) {
    std::fprintf(stderr, "kar pack: %s\n", error.c_str());
    return 1;
  }
  kar_pack::result r = kar_pack::pack(std::move(entries));
  // Warnings are printed before the result is tested, so they show up even when packing fails.
  for (const auto& w : r.warnings) std::fprintf(stderr, "kar pack: warning: %s\n", w.c_str());
  if (!r.ok) {
    std::fprintf(stderr, "kar pack: %s\n", r.error.c_str());
    return 1;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(r.archive.data()), std::streamsize(r.archive.size()));
  out.close();  // flush before the listing reads the file back
  // One test covers a failed open, write or close, as each leaves the stream in a failed state.
  if (!out) {
    std::fprintf(stderr, "kar pack: cannot write %s\n", out_path);
    return 1;
  }
  std::printf("packed %s into %s\n", dir, out_path);
  return list(out_path);  // read back through the reader
}

// Opens the archive file; false (with a message) when it cannot be read or has no items.
bool open_archive(const char* path, std::vector<uint8_t>& block, tool::handle<tool::kar>& archive) {
  if (!vorlix_dev::read_file(path, block)) {
    std::fprintf(stderr, "kar: cannot read %s\n", path);
    return false;
  }
  // The archive is built on the caller's block. Both callers declare the block before the handle,
  // so the bytes are destroyed after the archive.
  archive = new tool::kar(block.data(), int32_t(block.size()));
  if (archive->item_count() == 0) {
    std::fprintf(stderr, "kar: %s is not an archive or has no items\n", path);
    return false;
  }
  return true;
}

int list(const char* path) {
  std::vector<uint8_t> block;
  tool::handle<tool::kar> archive;
  if (!open_archive(path, block, archive)) return 1;
  tool::array<tool::ustring> names = archive->item_names();
  std::printf("%4s  %-40s %10s %10s\n", "#", "name", "stored", "unpacked");
  // The totals are 64-bit so that adding up 32-bit item sizes does not wrap.
  uint64_t stored = 0, unpacked = 0;
  for (int32_t i = 0; i < archive->item_count(); ++i) {
    tool::kar::item it = archive->item_at(i);
    // An unpacked size of 0 falls back to the stored size: 120 stored and 0 unpacked shows 120 in
    // both columns, while 120 and 300 shows 300 as unpacked.
    uint32_t size = it.unpacked_size ? it.unpacked_size : it.stored_size;
    std::printf("%4d  %-40s %10u %10u\n", i, tool::string(names[i]).c_str(), it.stored_size, size);
    stored += it.stored_size;
    unpacked += size;
  }
  std::printf("%d items, %d nodes, %zu bytes; items %llu stored, %llu unpacked\n", archive->item_count(),
              archive->node_count(), block.size(), (unsigned long long)stored, (unsigned long long)unpacked);
  return 0;
}

int cat(const char* path, const char* name) {
  std::vector<uint8_t> block;
  tool::handle<tool::kar> archive;
  if (!open_archive(path, block, archive)) return 1;
  tool::ustring wide(name);
  tool::bytes b = archive->get(wide.chars());
  // An item of zero bytes is reported as missing too, since only emptiness is tested.
  if (b.empty()) {
    std::fprintf(stderr, "kar cat: no item \"%s\"\n", name);
    return 1;
  }
  // Written by length and with no newline added, so a binary item, zero bytes included, can be
  // redirected to a file unchanged.
  std::fwrite(b.start, 1, size_t(b.size()), stdout);
  return 0;
}

}  // namespace

VORLIX_DEV_COMMAND(kar, "kar pack DIR OUT.kar | kar list FILE.kar | kar cat FILE.kar NAME") {
  if (argc == 3 && !std::strcmp(argv[0], "pack")) return pack(argv[1], argv[2]);
  if (argc == 2 && !std::strcmp(argv[0], "list")) return list(argv[1]);
  if (argc == 3 && !std::strcmp(argv[0], "cat")) return cat(argv[1], argv[2]);
  std::fprintf(stderr, "usage: vorlix-dev kar pack DIR OUT.kar | list FILE.kar | cat FILE.kar NAME\n");
  return 2;
}
