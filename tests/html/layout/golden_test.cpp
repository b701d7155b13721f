// Every page of golden/ is laid out at 640 x 480 and its box tree compared
// with the .txt beside it; pages named lines-* list their text lines too,
// grid-*, stack-* and wrap-* their tracks and wrap lines.
// VORLIX_UPDATE_GOLDEN=1 rewrites the expectations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/html/layout/layout_fixture.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(layout_golden, pages) {
  const std::filesystem::path folder = VORLIX_LAYOUT_GOLDEN_DIR;
  const bool update = std::getenv("VORLIX_UPDATE_GOLDEN") != nullptr;
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".htm") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    layout_test::page p(read_file(entry.path()), 640, 480);
    // Lines, grid tracks and wrap lines are listed for the pages about them.
    const std::string name = entry.path().filename().string();
    bool lines = false;
    for (const char* prefix : {"lines-", "grid-", "stack-", "wrap-"}) lines = lines || name.rfind(prefix, 0) == 0;
    std::string dump = p.dump(lines ? html::dump_detail::lines : html::dump_detail::boxes);
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".txt");
    if (update) {
      std::ofstream(expected, std::ios::binary) << dump;
      continue;
    }
    EXPECT_EQ(dump, read_file(expected));
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
