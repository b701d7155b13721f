// Replays a folder of inputs through a fuzz target's entry point, so that
// every input a fuzzer once found stays a regression test under g++. One
// program holds the targets of a test folder; the first argument picks one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace replay {

using entry_point = int (*)(const uint8_t*, size_t);

std::map<std::string, entry_point>& targets() {
  static std::map<std::string, entry_point> table;
  return table;
}

// Called by the generated listing of each target linked into this program.
bool add_target(const char* name, entry_point entry) {
  targets()[name] = entry;
  return true;
}

}  // namespace replay

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <target> <corpus folder>\n", argv[0]);
    return 2;
  }
  auto found = replay::targets().find(argv[1]);
  if (found == replay::targets().end()) {
    std::fprintf(stderr, "%s: no target %s here; it has:", argv[0], argv[1]);
    for (const auto& [name, entry] : replay::targets()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  replay::entry_point run = found->second;
  namespace fs = std::filesystem;
  std::error_code ec;
  size_t count = 0;
  // An empty input always runs: a reader must survive no bytes at all.
  run(nullptr, 0);
  if (fs::is_directory(argv[2], ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(argv[2], ec)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      run(bytes.data(), bytes.size());
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
