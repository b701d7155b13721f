// Every page of tests/data/events/ is laid out at 400 x 400, its script
// replayed, and the trace compared with the .txt beside it.
// VORLIX_UPDATE_GOLDEN=1 rewrites the expectations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "html/view/input_script.h"
#include "input_page.h"

namespace {

// Binary mode keeps line endings byte for byte, which the comparison depends on. A file that can't
// be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(input_script, event_trace_goldens) {
  const std::filesystem::path folder = VORLIX_EVENTS_GOLDEN_DIR;
  // Only the presence of the variable counts, so setting it to 0 also turns the rewriting on.
  const bool update = std::getenv("VORLIX_UPDATE_GOLDEN") != nullptr;
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".htm") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    test::input_page p(read_file(entry.path()), 400, 400);
    // Both names derive from the page: click.htm goes with click.script and click.txt.
    std::filesystem::path script = entry.path(), expected = entry.path();
    script.replace_extension(".script");
    expected.replace_extension(".txt");
    const std::string trace = html::replay_input_script(*p.v, read_file(script));
    if (update) {
      // Nothing is compared in this mode; the trace just becomes the new expectation.
      std::ofstream(expected, std::ios::binary) << trace;
      continue;
    }
    EXPECT_EQ(trace, read_file(expected));
  }
  // Without this, a wrong or empty folder would pass with no page replayed.
  EXPECT_GT(pages, 0);
}

TEST(input_script, bad_lines_are_reported) {
  test::input_page p("<body></body>");
  // Reports for the first three lines show that replay goes on after a bad one. The key number is
  // too big for 32 bits.
  const std::string out = html::replay_input_script(*p.v, "fly 1 2\nmove x y\nkey 99999999999\nwait -5\n");
  EXPECT_NE(out.find("line 1: unknown call \"fly\""), std::string::npos);
  EXPECT_NE(out.find("line 2: bad numbers"), std::string::npos);
  EXPECT_NE(out.find("line 3: bad numbers"), std::string::npos);
}

}  // namespace
