// Every page of tests/data/animation/ names in its first line the element,
// the class to toggle, the step and the count; the trace of the animated
// values is compared with the .txt beside it.
// VORLIX_UPDATE_GOLDEN=1 rewrites the expectations.
#include "html/view/animation_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool/utf8.h"

namespace {

// Binary mode keeps line endings as they are on disk, so texts compare byte for byte. A file that
// can't be opened reads as an empty string, and a missing expectation then shows up as a
// difference.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

tool::string trace_page(const std::string& page) {
  // <!-- select: SELECTOR; class: NAME; step: MS; count: N -->
  auto field = [&](const std::string& key) {
    // Searches the whole page and takes the first hit, which is why the header has to stand ahead
    // of any markup or styles that contain the same words.
    const size_t at = page.find(key + ": ");
    if (at == std::string::npos) return std::string();
    const size_t start = at + key.size() + 2;
    // A value ends at a semicolon or a dash; the dash catches the comment's closing mark after the
    // last field. Selectors and class names in a header therefore can't contain dashes: fade-in
    // would be read as fade.
    const size_t end = page.find_first_of(";-", start);
    std::string text = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  const std::string selector = field("select"), name = field("class"), step = field("step"), count = field("count");
  // The message is returned as if it were the trace, so a page with a broken header fails its
  // comparison with a readable text.
  if (selector.empty() || name.empty() || step.empty() || count.empty()) return tool::string("no header\n");
  html::animation_trace_request r;
  r.markup = tool::bytes(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size()));
  r.url = tool::string("test:animation.htm");
  r.width = 800;
  r.selector = tool::from_utf8(tool::chars(selector.c_str(), int32_t(selector.size())));
  r.class_name = tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size())));
  // std::stoi throws if the field doesn't begin with a number.
  r.step_ms = std::stoi(step);
  r.count = std::stoi(count);
  return html::trace_animation(r);
}

TEST(animation_trace, value_trace_goldens) {
  const std::filesystem::path folder = VORLIX_ANIMATION_GOLDEN_DIR;
  // Only the presence of the variable counts, so even the value 0 switches to rewriting.
  const bool update = std::getenv("VORLIX_UPDATE_GOLDEN") != nullptr;
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".htm") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    const tool::string trace = trace_page(read_file(entry.path()));
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".txt");
    if (update) {
      // The stream is a temporary, so the file is flushed and closed at the end of this statement.
      std::ofstream(expected, std::ios::binary) << trace.c_str();
      continue;
    }
    EXPECT_EQ(std::string(trace.c_str()), read_file(expected));
  }
  // Without this check a folder with no pages would pass, as the loop would compare nothing.
  EXPECT_GT(pages, 0);
}

TEST(animation_trace, a_page_without_the_element_says_so) {
  html::animation_trace_request r;
  const char page[] = "<body><p>text</p></body>";
  // Leaves out the terminating null, which is not part of the markup.
  r.markup = tool::bytes(reinterpret_cast<const uint8_t*>(page), int32_t(sizeof page - 1));
  r.url = tool::string("test:none.htm");
  r.selector = tool::ustring(u"#missing");
  r.class_name = tool::ustring(u"on");
  EXPECT_EQ(std::string(html::trace_animation(r).c_str()), "no element matches the selector\n");
}

}  // namespace
