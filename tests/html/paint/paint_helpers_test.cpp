/*
 * Checks paint helpers that need no laid-out page against fixed results: colours written as CSS
 * text, alpha scaled by an opacity, and the text of list markers.
 */
#include <gtest/gtest.h>

#include "html/paint/list_markers.h"
#include "html/paint/painting.h"
#include "tool/utf8.h"

namespace {

TEST(color_css_text, opaque_and_translucent) {
  EXPECT_STREQ(html::color_css_text(gool::argb(255, 0, 0)).c_str(), "rgb(255,0,0)");
  EXPECT_STREQ(html::color_css_text(gool::argb(255, 0, 0, 128)).c_str(), "rgba(255,0,0,50%)");
  // The percentage is rounded, so the text reads back as the same alpha.
  EXPECT_STREQ(html::color_css_text(gool::argb(0, 0, 0, 254)).c_str(), "rgba(0,0,0,100%)");
}

TEST(with_opacity, scales_alpha_below_255) {
  EXPECT_EQ(html::with_opacity(gool::argb(1, 2, 3, 200), 255).word(), gool::argb(1, 2, 3, 200).word());
  // 255 * 128 / 256 is 127.5, cut to 127; dividing by 255 would give 128. An opacity of 255 must
  // leave the colour as it is, which the case above holds.
  EXPECT_EQ(html::with_opacity(gool::argb(1, 2, 3, 255), 128).a, 127);
  EXPECT_EQ(html::with_opacity(gool::argb(1, 2, 3, 255), 0).a, 0);
}

struct marker_case {
  const char* name;
  int32_t type, number;
  const char* text;
};

TEST(marker_text, counters_and_characters) {
  // Letters carry on past z as in 28 = 26 + 2, "AB". Numbers below 1 have no roman or letter form
  // and fall back to decimal, keeping the full stop. Type 8226 is itself the code point drawn,
  // U+2022.
  const marker_case cases[] = {
      {"decimal", 4, 3, "3."},        {"lower roman", 5, 4, "iv."},     {"upper roman", 6, 4, "IV."},
      {"lower alpha", 7, 1, "a."},    {"upper alpha", 8, 28, "AB."},    {"index", 9, 3, "3"},
      {"character", 8226, 0, "\xE2\x80\xA2"}, {"roman below 1", 6, 0, "0."}, {"alpha below 1", 7, -2, "-2."},
      {"tree line has no text", 11, 1, ""}, {"decimal leading zero", 12, 3, "03."},
      {"lower greek", 13, 2, "\xCE\xB2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tool::ustring text = html::marker_text(c.type, c.number);
    EXPECT_STREQ(tool::to_utf8(text.c_str(), text.length()).c_str(), c.text);
  }
}

}  // namespace
