// Which flow children the paint walks reach at a clip's edges: a line whose
// glyphs meet the clip paints even where its block's box does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/html/paint/paint_page.h"

namespace {

bool paints_word(const std::string& page, const std::string& word, gool::rect clip = gool::rect()) {
  const std::vector<std::string> lines = paint_test::paint_page(
      tool::bytes(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size())), "clip.htm", 300, 400, clip);
  for (const std::string& line : lines)
    if (line.find("text \"" + word + "\"") != std::string::npos) return true;
  return false;
}

// Nine spacers put the container over the indexed walk's threshold.
std::string spacers(int32_t height) {
  std::string out;
  for (int i = 0; i < 9; ++i) out += "<div style='height:" + std::to_string(height) + "px'></div>";
  return out;
}

TEST(clip_walk, lines_meeting_the_clip_paint) {
  const std::string body = "<body style='margin:0;font-size:40px'>";
  const std::string clipper = "<div style='overflow:hidden;height:60px'>";
  struct row {
    const char* name;
    std::string page;
    gool::rect clip;
    bool painted;
  };
  const row rows[] = {
      {"line straddling the bottom edge", body + clipper + "<div style='height:40px'></div><p style='margin:0'>Low</p>",
       gool::rect(), true},
      // The box starts below the clip; its glyphs rise above a short line.
      {"glyphs above a short line", body + clipper + "<div style='height:62px'></div><p style='margin:0;line-height:8px'>Low</p>",
       gool::rect(), true},
      {"box and glyphs below the clip", body + clipper + "<div style='height:80px'></div><p style='margin:0'>Low</p>",
       gool::rect(), false},
      // The box ends above the clip; its lines run past its fixed height.
      {"lines past a fixed height",
       body + clipper + "<p style='margin:-30px 0 0;height:10px;width:60px'>One Low</p>", gool::rect(), true},
      {"indexed walk, glyphs above a short line",
       body + spacers(7) + "<p style='margin:0;line-height:8px'>Low</p>", gool::rect(0, 0, 300, 60), true},
      {"indexed walk, below the clip", body + spacers(7) + "<div style='height:40px'></div><p style='margin:0'>Low</p>",
       gool::rect(0, 0, 300, 60), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(paints_word(r.page, "Low", r.clip), r.painted);
  }
}

}  // namespace
