// Paint dumps of the pages in tests/data/paint: each page's drawing calls
// against its .txt beside it. VORLIX_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/html/paint/paint_page.h"

namespace {

// Reads in binary so that line ends are compared as they stand. A file that can't be opened gives
// an empty string, so a page without its .txt fails as a mismatch as soon as its dump has any
// line.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(paint_golden, pages) {
  const std::filesystem::path dir(VORLIX_PAINT_GOLDEN_DIR);
  // Only the variable's presence counts: setting it to 0 also rewrites the files.
  const bool update = std::getenv("VORLIX_UPDATE_GOLDEN") != nullptr;
  int32_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".htm") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string page = read_all(entry.path());
    const std::vector<std::string> lines = paint_test::paint_page(
        tool::bytes(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size())),
        entry.path().filename().string(), 300, 400);
    std::string actual;
    for (const std::string& line : lines) actual += line + "\n";
    std::filesystem::path expected_path = entry.path();
    expected_path.replace_extension(".txt");
    // An updating run compares nothing, so it passes whatever the pages drew.
    if (update) {
      std::ofstream(expected_path, std::ios::binary) << actual;
      continue;
    }
    EXPECT_EQ(actual, read_all(expected_path));
  }
  // Without this, a directory holding no .htm page would pass with nothing checked.
  EXPECT_GT(pages, 0);
}

}  // namespace
