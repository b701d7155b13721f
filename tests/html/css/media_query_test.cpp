/*
 * Checks the evaluator of standard media queries and the rewriting of media lists for the engine's
 * compiler. The evaluator gives two answers: its return value says whether the text is a standard
 * query at all, and an output argument says whether that query holds for the given facts. Text
 * that is not standard is left to the engine's own expressions. The rewriting tests show the same
 * split, with standard items wrapped in a _media_query call and the rest kept as written.
 */
#include "html/css/media_query.h"

#include <gtest/gtest.h>

#include <string>

namespace html {
namespace {

// An 800x600 screen at 1 dppx, light theme, with a mouse; the engine
// variables "screen" and "desktop" are set.
media_facts desktop_facts() {
  media_facts f;
  f.width = 800;
  f.height = 600;
  // Compares names exactly, without folding case, so the SCREEN row needs the evaluator to deal
  // with case.
  f.variable = [](std::u16string_view name) { return name == u"screen" || name == u"desktop"; };
  return f;
}

// When standard is false, matches is not compared with anything but still seeds the result
// variable.
struct query_case {
  const char* name;
  std::u16string_view text;
  bool standard;  // false: left to the engine's expressions
  bool matches;
};

// Some rows sit on an edge: 50em is 50 * 16 = 800px and holds, 50.1em is 801.6px and fails;
// 800/600 equals 4/3 but is below 16/9; 192dpi is 2dppx, above the screen's 1. An unknown feature
// or a wrong kind of value is still standard and simply false, whereas broken syntax or mixed
// and/or is not standard.
const query_case query_cases[] = {
    {"media type", u"screen", true, true},
    {"print type", u"print", true, false},
    {"all", u"all", true, true},
    {"upper-case type", u"SCREEN", true, true},
    {"only", u"only screen", true, true},
    {"not type", u"not print", true, true},
    {"not applies to the whole query", u"not screen and (max-width: 500px)", true, true},
    {"type and feature", u"screen and (min-width: 700px)", true, true},
    {"max-width fails", u"(max-width: 430px)", true, false},
    {"max-width at the edge", u"(max-width: 800px)", true, true},
    {"em is 16px", u"(min-width: 50em)", true, true},
    {"em just over", u"(min-width: 50.1em)", true, false},
    {"height", u"(min-height: 600px) and (max-height: 600px)", true, true},
    {"and with a false term", u"(min-width: 100px) and (max-width: 200px)", true, false},
    {"or", u"(max-width: 100px) or (min-width: 700px)", true, true},
    {"and or mixed without parentheses", u"(a) and (b) or (c)", false, false},
    {"nested condition", u"((max-width: 100px) or (orientation: landscape)) and (hover: hover)", true, true},
    {"not condition", u"not (max-width: 100px)", true, true},
    {"range less than", u"(width < 900px)", true, true},
    {"range value first", u"(900px > width)", true, true},
    {"range between", u"(400px <= width < 700px)", true, false},
    {"range between holds", u"(400px <= width <= 800px)", true, true},
    {"range equal", u"(width = 800px)", true, true},
    {"range directions disagree", u"(400px < width > 300px)", false, false},
    {"aspect ratio", u"(min-aspect-ratio: 4/3)", true, true},
    {"aspect ratio above", u"(min-aspect-ratio: 16/9)", true, false},
    {"aspect ratio range", u"(aspect-ratio > 1)", true, true},
    {"orientation", u"(orientation: portrait)", true, false},
    {"resolution dppx", u"(min-resolution: 1dppx)", true, true},
    {"resolution dpi", u"(min-resolution: 192dpi)", true, false},
    {"resolution x", u"(resolution: 1x)", true, true},
    {"prefixed pixel ratio", u"screen and (-webkit-min-device-pixel-ratio:0)", true, true},
    {"prefixed pixel ratio above", u"(-webkit-min-device-pixel-ratio: 1.5)", true, false},
    {"color scheme", u"(prefers-color-scheme: dark)", true, false},
    {"reduced motion", u"(prefers-reduced-motion: no-preference)", true, true},
    {"reduced motion boolean", u"(prefers-reduced-motion)", true, false},
    {"hover", u"(hover: hover) and (pointer: fine)", true, true},
    {"any-pointer coarse", u"(any-pointer: coarse)", true, false},
    {"color boolean", u"(color)", true, true},
    {"monochrome", u"not all and (monochrome)", true, true},
    {"unknown plain feature", u"(frobnicate: 3)", true, false},
    {"wrong value kind", u"(min-width: landscape)", true, false},
    {"min- on a discrete feature", u"(min-orientation: portrait)", true, false},
    {"engine variable in parentheses", u"(desktop)", true, true},
    {"engine comparison", u"width < 700px", false, false},
    {"engine and", u"screen and width > 100px", false, false},
    {"engine operators", u"(width > 1px) && screen", false, false},
    {"type without condition after and", u"screen and", false, false},
    {"only without type", u"only", false, false},
    {"unbalanced", u"(min-width: 100px", false, false},
    {"comment", u"screen /* wide */ and (min-width: 1px)", true, true},
};

TEST(media_query, evaluates_standard_queries) {
  const media_facts facts = desktop_facts();
  for (const auto& c : query_cases) {
    SCOPED_TRACE(c.name);
    // Starts as the wrong answer, so an evaluator that returned true without writing the result
    // would fail the row.
    bool result = !c.matches;
    ASSERT_EQ(evaluate_media_query(c.text, &facts, result), c.standard);
    if (c.standard) {
      EXPECT_EQ(result, c.matches);
    }
  }
}

TEST(media_query, facts_change_the_answer) {
  // Changes the desktop facts so that queries such as max-width: 430px and portrait, false in the
  // table above, now hold. Width 400 also sits on the inclusive lower edge of 400px <= width <
  // 700px.
  media_facts f = desktop_facts();
  f.width = 400;
  f.height = 700;
  f.dark = true;
  f.reduced_motion = true;
  f.dots_per_px = 2;
  f.hover = false;
  f.coarse_pointer = true;
  const std::u16string_view holds[] = {
      u"(max-width: 430px)", u"(orientation: portrait)", u"(prefers-color-scheme: dark)",
      u"(prefers-reduced-motion: reduce)", u"(min-resolution: 2dppx)", u"(hover: none)", u"(pointer: coarse)",
      u"(400px <= width < 700px)",
  };
  for (auto q : holds) {
    bool result = false;
    EXPECT_TRUE(evaluate_media_query(q, &f, result));
    // Narrowing each char16_t to char is enough for the message, as these queries are plain ASCII.
    EXPECT_TRUE(result) << std::string(q.begin(), q.end());
  }
}

TEST(media_query, deep_nesting_is_not_read_as_standard) {
  // The parentheses balance and (color) alone is standard, so it is the depth of 200 that makes
  // the evaluator refuse the text.
  std::u16string deep(200, u'(');
  deep += u"color";
  deep += std::u16string(200, u')');
  bool result = false;
  EXPECT_FALSE(evaluate_media_query(deep, nullptr, result));
}

struct rewrite_case {
  const char* name;
  std::u16string_view list;
  std::u16string_view compiled;
};

// List items are judged one by one: in the mixed list the first is wrapped and the second stays,
// along with the comma and space between them. A line break inside a standard query becomes a
// space in the quoted text and is put back after the call, so the number of lines stays the same.
const rewrite_case rewrite_cases[] = {
    {"engine expression kept as written", u"width < 700px", u"width < 700px"},
    {"standard query", u"screen and (max-width: 430px)", u"_media_query(\"screen and (max-width: 430px)\")"},
    {"mixed list", u"(min-width: 1px), width > 5px",
     u"_media_query(\"(min-width: 1px)\"), width > 5px"},
    {"comma inside parentheses stays", u"f(a, b)", u"f(a, b)"},
    {"line breaks kept", u"screen\nand (color)", u"_media_query(\"screen and (color)\")\n"},
};

TEST(media_query, rewrites_standard_items_of_a_list) {
  for (const auto& c : rewrite_cases) {
    SCOPED_TRACE(c.name);
    tool::ustring out = media_list_for_compiler(c.list);
    // The view is built with the explicit length, so the comparison covers the whole output and
    // would notice anything after an embedded null.
    EXPECT_EQ(std::u16string_view(out.c_str(), size_t(out.length())), c.compiled);
  }
}

}  // namespace
}  // namespace html
