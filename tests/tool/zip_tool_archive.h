#pragma once
// ZIP archives written by the Info-ZIP tool: the only writer here that makes
// entries under the traditional ZIP encryption readers accept (minizip's
// writer, as packaged, writes a header no reader accepts).

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace test_archives {

// Writes the (name, content) files in a fresh folder and archives them
// with `zip -q <options>`; the archive's bytes, or none when the tool is
// missing or fails.
inline std::vector<uint8_t> zip_tool_archive(const std::vector<std::pair<std::string, std::string>>& files,
                                             const std::string& options) {
  namespace fs = std::filesystem;
  if (!fs::exists("/usr/bin/zip")) return {};
  static int serial = 0;
  const fs::path dir =
      fs::temp_directory_path() / ("zip_tool_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string names;
  for (const auto& [name, content] : files) {
    std::ofstream(dir / name, std::ios::binary) << content;
    names += " '" + name + "'";
  }
  const std::string command = "cd '" + dir.string() + "' && /usr/bin/zip -q " + options + " out.zip" + names;
  std::vector<uint8_t> bytes;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(dir / "out.zip", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove_all(dir);
  return bytes;
}

// The offset of the first entry's data: after its local header, name and
// extra field.
inline size_t first_entry_data(const std::vector<uint8_t>& zip) {
  if (zip.size() < 30) return 0;
  return 30 + size_t(zip[26] | (zip[27] << 8)) + size_t(zip[28] | (zip[29] << 8));
}

}  // namespace test_archives
