/*
 * Checks the tables that turn CSS keyword text into stored integers and back. The lookup rows go
 * through one helper that folds a failed search into a marker value; the later tests cover the
 * reverse search, the identity of the set objects and their sizes. The counts are exact, so adding
 * a keyword to a counted set means updating them here.
 */
#include "html/values/keyword_sets.h"

#include <gtest/gtest.h>

#include <string>

using namespace html;

namespace {

// Returns -999 for a miss, because -1 is a real value: "none" in the overflow set maps to it.
int32_t lookup(const keyword_set& set, std::u16string_view text) {
  int32_t v = -999;
  return find_keyword(set, tool::wchars(text), v) ? v : -999;
}

}  // namespace

TEST(keyword_sets, lookups) {
  struct row {
    const keyword_set& set;
    const char16_t* text;
    int32_t value;
  };
  // "NoWrap" and "nowrap" both give 1, so case is ignored. "blocks" and "bloc" must miss, since
  // neither a longer nor a shorter text may match "block".
  const row rows[] = {
      {white_space_keywords(), u"NoWrap", 1},        {white_space_keywords(), u"nowrap", 1},
      {white_space_keywords(), u"pre-wrap", 3},      {white_space_keywords(), u"prewrap", 3},
      {display_keywords(), u"table-footer-group", 12}, {display_keywords(), u"block", 3},
      {display_keywords(), u"inline", 1},            {text_align_keywords(), u"right", 3},
      {text_align_keywords(), u"center", 2},         {overflow_keywords(), u"none", -1},
      {clear_keywords(), u"before", 1},              {flow_keywords(), u"h-flow", 3},
      {flow_keywords(), u"v-flow", 4},               {font_style_keywords(), u"Italic", 1},
      {font_variant_ligatures_keywords(), u"none", 255},
      {display_keywords(), u"blocks", -999},         {display_keywords(), u"bloc", -999},
      {display_keywords(), u"", -999},
  };
  for (const row& r : rows) EXPECT_EQ(lookup(r.set, r.text), r.value) << std::string(r.text, r.text + 4);
}

TEST(keyword_sets, search_by_value_finds_first_spelling) {
  EXPECT_STREQ(keyword_of(display_keywords(), 8), "table-body");
  // "before" also maps to 1 in this set, so the first entry with a value decides the name.
  EXPECT_STREQ(keyword_of(clear_keywords(), 1), "left");
  EXPECT_EQ(keyword_of(display_keywords(), 42), nullptr);
}

TEST(keyword_sets, identity_names_and_counts) {
  EXPECT_EQ(&float_keywords(), &float_keywords());
  EXPECT_STREQ(text_transform_keywords().property, "text-tranform");
  EXPECT_STREQ(stroke_linejoin_keywords().property, "stroke-linejoin");
  // Compared by address: the accessor must hand out the shared tool table itself, not a copy.
  EXPECT_EQ(&font_style_keywords(), &tool::font_style_enum);
  EXPECT_EQ(display_keywords().items.size(), 14);
  EXPECT_EQ(flow_keywords().items.size(), 19);
  EXPECT_EQ(font_variant_ligatures_keywords().items.size(), 10);
  EXPECT_EQ(all_keyword_sets().size(), 41);
  for (const keyword_set* set : all_keyword_sets()) EXPECT_GT(set->items.size(), 1);
}
