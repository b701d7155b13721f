// Every page of tests/data/edit/ is laid out at 400 x 300 with the widgets
// installed, its script replayed, and the trace compared with the .txt
// beside it; the pages of tests/data/richtext/ likewise at 600 x 400 with
// their editing scripts. VORLIX_UPDATE_GOLDEN=1 rewrites the expectations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "html/behavior/behavior.h"
#include "html/behavior/richtext/richedit_script.h"
#include "html/dom/clipboard.h"
#include "html/dom/document.h"
#include "html/view/init_engine.h"
#include "html/view/input_script.h"
#include "html/view/test_view.h"
#include "tests/html/behavior/installed_behaviors.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using replay_fn = std::string (*)(html::test_view&, const std::string&);

// Loads each page of `folder` at the size, replays its .script with `replay`
// and compares the output with the .txt beside it (or rewrites it).
void replay_goldens(const std::filesystem::path& folder, int32_t width, int32_t height, replay_fn replay,
                    const std::function<void(const std::string&)>& also_check = nullptr) {
  const bool update = std::getenv("VORLIX_UPDATE_GOLDEN") != nullptr;
  html::init_engine();
  widget_test::installed_behaviors behaviors;
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".htm") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    tool::handle<html::test_view> v = html::test_view::create();
    v->client_width = width;
    v->client_height = height;
    const std::string markup = read_file(entry.path());
    html::clipboard::empty();  // each page starts with an empty clipboard
    const std::u16string url = u"file:///boxes.htm";
    ASSERT_TRUE(v->load_pushed(tool::wchars(url.data(), int32_t(url.size())),
                               tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size()))));
    v->on_size(width, height);
    (void)v->pump();
    std::filesystem::path script = entry.path(), expected = entry.path();
    script.replace_extension(".script");
    expected.replace_extension(".txt");
    const std::string trace = replay(*v, read_file(script));
    if (also_check) also_check(trace);
    if (update) {
      std::ofstream(expected, std::ios::binary) << trace;
    } else {
      EXPECT_EQ(trace, read_file(expected));
    }
    if (v->root) v->root->unload(v.ptr());
  }
  EXPECT_GT(pages, 0);
}

TEST(edit_demo, event_trace_goldens) {
  replay_goldens(VORLIX_EDIT_GOLDEN_DIR, 400, 300,
                 [](html::test_view& v, const std::string& script) { return html::replay_input_script(v, script); });
}

// The rich-text editor's steps: every script undoes to its start and redoes
// to its end.
TEST(edit_demo, richtext_editing_goldens) {
  const replay_fn replay = [](html::test_view& v, const std::string& script) {
    return html::behavior::replay_richedit_script(v, script, VORLIX_RICHTEXT_GOLDEN_DIR);
  };
  replay_goldens(VORLIX_RICHTEXT_GOLDEN_DIR, 600, 400, replay, [](const std::string& trace) {
    EXPECT_NE(trace.find(": the start\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("redo all: the end\n"), std::string::npos) << trace;
  });
}

}  // namespace
