// kar-pack: packs a folder into a resource archive, optionally also as C++ source.
//   kar-pack DIR OUT.kar [--cpp OUT.cpp SYMBOL]
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/kar-pack/kar_packer.h"

namespace {

bool write_file(const char* path, const void* data, size_t size) {
  // A failed open leaves the stream in a failed state, so the test at the end reports that too.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name: 3 means DIR and OUT.kar, 6 adds --cpp, its file and the symbol.
  if (argc != 3 && !(argc == 6 && !std::strcmp(argv[3], "--cpp"))) {
    std::fprintf(stderr, "usage: kar-pack DIR OUT.kar [--cpp OUT.cpp SYMBOL]\n");
    return 2;
  }
  std::vector<kar_pack::entry> entries;
  std::string error;
  if (!kar_pack::collect_folder(argv[1], entries, error)) {
    std::fprintf(stderr, "kar-pack: %s\n", error.c_str());
    return 1;
  }
  kar_pack::result r = kar_pack::pack(std::move(entries));
  // Printed before the ok test, so warnings gathered ahead of a failure still appear.
  for (const auto& w : r.warnings) std::fprintf(stderr, "kar-pack: warning: %s\n", w.c_str());
  if (!r.ok) {
    std::fprintf(stderr, "kar-pack: %s\n", r.error.c_str());
    return 1;
  }
  // The archive goes out first, so it stays on disk if writing the C++ source then fails.
  if (!write_file(argv[2], r.archive.data(), r.archive.size())) {
    std::fprintf(stderr, "kar-pack: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc == 6) {
    // The symbol is pasted in unchanged and must be a valid C++ name.
    std::string source = kar_pack::to_cpp_source(r.archive, argv[5]);
    if (!write_file(argv[4], source.data(), source.size())) {
      std::fprintf(stderr, "kar-pack: cannot write %s\n", argv[4]);
      return 1;
    }
  }
  return 0;
}
