// Every page of tests/data/richtext/ is laid out at 600 x 400, its editing
// script replayed on its rich-text editor, and the content after each step
// compared with the .txt beside it; every script must undo to its start and
// redo to its end. VORLIX_UPDATE_GOLDEN=1 rewrites the expectations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/richedit_script.h"
#include "html/dom/clipboard.h"
#include "html/dom/document.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(richedit, editing_goldens) {
  const std::filesystem::path folder = VORLIX_RICHTEXT_GOLDEN_DIR;
  const bool update = std::getenv("VORLIX_UPDATE_GOLDEN") != nullptr;
  html::init_engine();
  html::behavior::install_behaviors();
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".htm") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    tool::handle<html::test_view> v = html::test_view::create();
    v->client_width = 600;
    v->client_height = 400;
    const std::string markup = read_file(entry.path());
    html::clipboard::empty();
    const std::u16string url = u"file:///editor.htm";
    ASSERT_TRUE(v->load_pushed(tool::wchars(url.data(), int32_t(url.size())),
                               tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size()))));
    v->on_size(600, 400);
    (void)v->pump();
    std::filesystem::path script = entry.path(), expected = entry.path();
    script.replace_extension(".script");
    expected.replace_extension(".txt");
    const std::string trace = html::behavior::replay_richedit_script(*v, read_file(script));
    EXPECT_NE(trace.find(": the start\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("redo all: the end\n"), std::string::npos) << trace;
    if (update) {
      std::ofstream(expected, std::ios::binary) << trace;
    } else {
      EXPECT_EQ(trace, read_file(expected));
    }
    if (v->root) v->root->unload(v.ptr());
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
