/*
 * Checks the registries that turn tag, attribute and style property names into integer ids and
 * back, along with the per-tag columns and the per-property update kind. The registries are shared
 * by the tests in a process and keep what is added, so tests record a count first and compare
 * against it, and build new names from a running number. Attribute names also have leases tied to
 * the documents that use them, tested by parsing markup and running selectors. Filling the
 * property registry would spoil it for later tests, so that happens in a child process.
 */
#include "html/dom/names.h"
#include "html/dom/names_tables.h"
#include "html/css/selector_query.h"
#include "tests/html/dom/markup_test_helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The length comes from strlen, so the view ends before the first zero byte. Names holding a zero
// byte have to be passed with an explicit length instead.
tool::chars c(const char* s) { return tool::chars(s, int32_t(std::strlen(s))); }

// A name no earlier test run in this process has registered.
std::string fresh(const char* stem) {
  // One counter serves all stems, so a number is not reused even when the same stem comes back or
  // the tests are repeated within one process. If the first two calls are fresh("a-") and
  // fresh("b-"), they give "a-1" and "b-2".
  static int serial = 0;
  return std::string(stem) + std::to_string(++serial);
}

// One expected row: the id a name must give, and the three values the per-tag accessors must
// return for that id. Plain numbers are used, so a renumbering in the registry shows up as a
// failure here.
struct tag_case {
  const char* name;
  int32_t id;
  int32_t display_class;
  int32_t content_model;
  int32_t content_category;
};
// Ids with their columns, the near cases included.
const tag_case tag_cases[] = {
    {"_unknown", 0, 3, 0, 1},  {"br", 22, 3, 1, 5},       {"p", 32, 2, 0, 1},       {"text", 33, 2, 0, 1},
    {"::shade", 37, 2, 0, 0},  {"div", 44, 2, 0, 0},      {"hr", 51, 2, 1, 0},      {"a", 60, 3, 0, 2},
    {"img", 61, 1, 1, 5},      {"basefont", 63, 8, 1, 3}, {"area", 65, 8, 0, 0},    {"body", 67, 2, 0, 0},
    {"table", 69, 4, 0, 0},    {"td", 70, 7, 0, 0},       {"tfoot", 74, 5, 0, 0},   {"tr", 78, 6, 0, 0},
    {"base", 81, 8, 0, 3},     {"meta", 83, 8, 1, 3},     {"script", 85, 8, 2, 3},  {"param", 92, 8, 0, 3},
    {"label", 97, 3, 0, 0},    {"time", 120, 3, 0, 0},    {"svg", 125, 1, 0, 0},    {"defs", 136, 8, 0, 0},
    {"source", 142, 8, 1, 3},  {"canvas", 143, 2, 2, 3},  {"_fragment", 145, 8, 0, 0}, {"_total", 146, 3, 0, 0},
    {"textarea", 27, 1, 2, 3}, {"h5", 57, 2, 0, 1},
};

TEST(tag_registry, built_in_ids_and_columns) {
  // Built-in ids run up to 146, the "_total" row, which makes at least 147 entries. The check is a
  // lower bound because other tests in the same process may already have appended tags.
  EXPECT_EQ(html::tag_count() >= 147, true);
  for (const auto& t : tag_cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(html::tag_id(tool::string(t.name), false), t.id);
    EXPECT_EQ(html::tag_name(t.id), t.name);
    EXPECT_EQ(html::tag_display_class(t.id), t.display_class);
    EXPECT_EQ(html::tag_content_model(t.id), t.content_model);
    EXPECT_EQ(html::tag_content_category(t.id), t.content_category);
  }
}

TEST(tag_registry, lookup_is_case_insensitive_and_creates_on_request) {
  EXPECT_EQ(html::tag_id(tool::string("DIV"), false), 44);
  // With creation off, a miss answers 0, which is also the id of "_unknown", and adds nothing. The
  // count read on the next line is therefore still the id the next new tag will get.
  EXPECT_EQ(html::tag_id(tool::string("x-never-seen"), false), 0);
  int32_t before = html::tag_count();
  std::string name = fresh("x-custom-tag-");
  std::string upper = name;
  for (char& ch : upper) ch = char(std::toupper(uint8_t(ch)));
  // The capital spelling is registered first, yet tag_name() below must give the lower-case one:
  // tags are stored folded. Attributes differ, since they keep the spelling they were first seen
  // with.
  int32_t id = html::tag_id(tool::string(upper.c_str()), true);
  EXPECT_EQ(id, before);
  EXPECT_EQ(html::tag_id(tool::string(name.c_str()), true), id);
  EXPECT_EQ(html::tag_id(upper.c_str(), int32_t(upper.size())), id);
  EXPECT_EQ(html::tag_name(id), name.c_str());
  // A tag created by lookup has zero in its three columns. That differs from an id outside the
  // registry, which reads as tag 0 and so has display class 3.
  EXPECT_EQ(html::tag_display_class(id), 0);
  EXPECT_EQ(html::tag_content_model(id), 0);
  EXPECT_EQ(html::tag_content_category(id), 0);
}

// The parser's lookup (chars and length): built-in names in any case give
// their ids; near misses (prefixes, a trailing zero byte, a suffix) are new
// names, never a built-in id.
TEST(tag_registry, parser_lookup_matches_whole_names_only) {
  for (const auto& t : tag_cases) {
    SCOPED_TRACE(t.name);
    std::string upper = t.name;
    for (char& ch : upper) ch = char(std::toupper(uint8_t(ch)));
    EXPECT_EQ(html::tag_id(upper.c_str(), int32_t(upper.size())), t.id);
  }
  // The explicit length of 4 keeps the zero byte inside the second name; built from the bare
  // literal it would be plain "div" and find 44. The fresh() part gives the last name a new ending
  // on every run, behind a mixed-case beginning close to "table".
  const std::string near_misses[] = {"di", std::string("div\0", 4), "divx", "tablE-" + fresh("x")};
  for (const auto& name : near_misses) {
    SCOPED_TRACE(name);
    int32_t id = html::tag_id(name.data(), int32_t(name.size()));
    // 146 is the last built-in id, so anything above it is an added name. The first call may
    // create the entry and the second must find that same entry. Comparing with 146 rather than
    // with a count keeps the test valid when it is repeated, as "di" and "divx" then exist
    // already.
    EXPECT_GT(id, 146);
    EXPECT_EQ(html::tag_id(name.data(), int32_t(name.size())), id);
  }
  std::string long_name(40, 'q');
  // This name is far longer than those in tag_cases. It is registered through the
  // pointer-and-length form and then looked up with creation off, which would answer 0 if the two
  // forms did not share one registry.
  int32_t long_id = html::tag_id(long_name.data(), int32_t(long_name.size()));
  EXPECT_GT(long_id, 146);
  EXPECT_EQ(html::tag_id(tool::string(long_name.c_str()), false), long_id);
}

TEST(tag_registry, out_of_range_ids_read_as_fallbacks) {
  EXPECT_EQ(html::tag_name(-1), "_unknown");
  EXPECT_EQ(html::tag_name(-2), "_unknown");
  // This relies on the process holding no more than 5000 tags. A test that registers thousands of
  // them would make 5000 a real id and break these checks.
  EXPECT_EQ(html::tag_name(5000), "_unknown");
  EXPECT_EQ(html::tag_display_class(5000), 3);
  EXPECT_EQ(html::tag_content_model(5000), 0);
  EXPECT_EQ(html::tag_display_class(-1), 3);  // reads as tag 0
}

TEST(tag_registry, register_keeps_existing_columns) {
  // Registering a name that exists, in whatever case, answers false and leaves its columns alone:
  // div keeps display class 2 and content model 0 although 8 and 1 are passed. A new name answers
  // true and takes the values given.
  EXPECT_FALSE(html::register_tag(c("DIV"), 8, 1, 3));
  EXPECT_EQ(html::tag_display_class(44), 2);
  EXPECT_EQ(html::tag_content_model(44), 0);
  std::string name = fresh("x-registered-");
  EXPECT_TRUE(html::register_tag(c(name.c_str()), 1, 1, 5));
  int32_t id = html::tag_id(tool::string(name.c_str()), false);
  EXPECT_EQ(html::tag_display_class(id), 1);
  // Calling this again after names have been added must not move the built-in ids, so body still
  // has to be 67 after two calls.
  html::register_names(true);
  html::register_names(true);
  EXPECT_EQ(html::tag_id(tool::string("body"), false), 67);
}

TEST(tag_registry, inline_ids_leave_out_the_anchor) {
  tool::array<int32_t> ids;
  // The anchor has display class 3 in tag_cases, just as label has, so the list cannot be a plain
  // selection by that class. Code using it has to deal with id 60 separately.
  html::inline_tag_ids(ids);
  EXPECT_TRUE(ids.contains(2));    // i
  EXPECT_TRUE(ids.contains(96));   // span
  EXPECT_FALSE(ids.contains(60));  // a
  EXPECT_FALSE(ids.contains(44));  // div
}

struct attribute_case {
  const char* name;
  int32_t id;
};
// Samples from both ends of the built-in range. Id 0 carries the name that invalid ids read as,
// and 125 is the last one, which agrees with the minimum count of 126 checked further down.
const attribute_case attribute_cases[] = {
    {"UNKNOWN", 0}, {"class", 1},      {"style", 2},           {"id", 4},        {"width", 9},
    {"value", 31},  {"disabled", 47},  {"contenteditable", 76}, {"fill", 96},    {"stop-color", 111},
    {"theme", 124}, {"window-state", 125},
};

TEST(attribute_registry, built_in_ids) {
  for (const auto& a : attribute_cases) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(html::attribute_id(a.name), a.id);
    EXPECT_EQ(html::attribute_name(a.id), a.name);
  }
  EXPECT_EQ(html::attribute_id("CLASS"), 1);
  EXPECT_EQ(html::attribute_name(1), "class");
  EXPECT_EQ(html::attribute_name(-1), "UNKNOWN");
  EXPECT_EQ(html::attribute_name(-2), "UNKNOWN");
  EXPECT_EQ(html::attribute_name(100000), "UNKNOWN");
}

TEST(attribute_registry, new_names_are_appended_with_their_first_spelling) {
  int32_t before = html::attribute_count();
  EXPECT_GE(before, 126);
  std::string name = fresh("Data-Fresh-");
  std::string lower = name, upper = name;
  for (char& ch : lower) ch = char(std::tolower(uint8_t(ch)));
  for (char& ch : upper) ch = char(std::toupper(uint8_t(ch)));
  // The first lookup appends the name at the old count and keeps its mixed case. The lower-case
  // lookup after it must find that entry, and attribute_name() must still return the first
  // spelling.
  int32_t id = html::attribute_id(name.c_str());
  EXPECT_EQ(id, before);
  EXPECT_EQ(html::attribute_id(lower.c_str()), id);
  EXPECT_EQ(html::attribute_name(id), name.c_str());
  // For the same name in capitals this call answers id + 1, whereas attribute_id() ignores case.
  // The two results are not interchangeable.
  EXPECT_EQ(html::attribute_intern_unlocked(upper.c_str()), id + 1);
  // Negative ids compare equal to 0 and to each other, in line with attribute_name(), which reads
  // them all as "UNKNOWN". Id 1 is a real name and must stay distinct.
  EXPECT_TRUE((html::name_id{-1} == html::name_id{0}));
  EXPECT_TRUE((html::name_id{-2} == html::name_id{-1}));
  EXPECT_FALSE((html::name_id{1} == html::name_id{0}));
}

// Names only a page's markup brings are held by its attributes: copies hold
// them too, the last to go gives them back, and pages loaded one after
// another leave neither table larger.
TEST(attribute_registry, a_pages_own_names_go_with_its_attributes) {
  (void)html::attribute_id("data-role");  // the selector below makes it permanent anyway
  // Permanent and leased names are counted separately. This count is taken after data-role was
  // made permanent, so the selector used in the loop cannot raise it and the final comparison
  // stays exact.
  const int32_t permanent = html::attribute_count();
  const int32_t leased = html::leased_attribute_count();
  const std::string own = fresh("Data-Own-");
  html::attribute_list copy;
  {
    test::parsed p = test::parse("<p " + own + "=1 title=t></p>");
    EXPECT_NE(p.tree.find(own + "=1"), std::string::npos) << p.tree;
    EXPECT_EQ(html::leased_attribute_count(), leased + 1);
    // The list is copied while the document is alive. The document goes at the end of this block,
    // so from there on the copy alone keeps the lease, until an empty list is assigned over it.
    copy = static_cast<html::element*>(p.doc->children[0].ptr())->attributes;
  }
  EXPECT_EQ(html::leased_attribute_count(), leased + 1);  // the copy holds it
  EXPECT_EQ(copy.name_at(0), own.c_str());
  copy = html::attribute_list();
  EXPECT_EQ(html::leased_attribute_count(), leased);
  for (int page = 0; page < 3; ++page) {
    std::string markup = "<div";
    // The counter in fresh() gives each page 20000 names that no earlier page had, 60000 over the
    // three rounds. If leases were not returned, the count after the loop would show it.
    for (int i = 0; i < 20000; ++i) markup += " " + fresh("p-");
    test::parsed p = test::parse(markup + "></div><p data-role=x aria-checked=true></p>");
    // A lower bound, because the markup also brings aria-checked, and this test does not settle
    // whether that name is leased or permanent.
    EXPECT_GE(html::leased_attribute_count(), leased + 20000);
    EXPECT_NE(p.tree.find("data-role=x aria-checked=true"), std::string::npos);
    // Declared after the parsed page, so these handles are destroyed before it at the end of the
    // round. No element outlives its page, and the leases can be returned before the next one is
    // read.
    tool::array<tool::handle<html::element>> found;
    html::find_all_elements(nullptr, found, p.doc.ptr(), u"[data-role]");
    EXPECT_EQ(found.length(), 1);
  }
  EXPECT_EQ(html::leased_attribute_count(), leased);
  EXPECT_EQ(html::attribute_count(), permanent);
}

// A selector naming a page's own name after the page was read finds its
// element: the name keeps its one id and stays for good from then on.
TEST(attribute_registry, a_selector_keeps_a_pages_name_and_matches_it) {
  const std::string own = fresh("data-late-");
  test::parsed p = test::parse("<p " + own + "=x></p><p></p>");
  // Taken after parsing, so the page's own name is already counted. An equal count at the end
  // therefore means that the name is still held although its page has gone.
  const int32_t leased = html::leased_attribute_count();
  tool::array<tool::handle<html::element>> found;
  const std::string selector = "[" + own + "]";
  const std::u16string wide(selector.begin(), selector.end());
  html::find_all_elements(nullptr, found, p.doc.ptr(), tool::wchars(wide.data(), int32_t(wide.size())));
  EXPECT_EQ(found.length(), 1);
  // Both the document and the result handles must go. A remaining handle would keep the element
  // and its attributes alive, and the unchanged count would then prove nothing about the selector.
  p.doc = nullptr;
  found.release();
  EXPECT_EQ(html::leased_attribute_count(), leased);  // pinned: not given back
  test::parsed next = test::parse("<b " + own + "=y></b>");
  EXPECT_NE(next.tree.find(own + "=y"), std::string::npos) << next.tree;
}

// Property ids and names as the style property dispatcher numbers them.
struct property_case {
  int32_t id;
  const char* name;
};
// The rows cover ids 0 to 240 without a gap, which is where the 241 in the later tests comes from.
// A property inserted in the middle shifts the ids of those after it, so the rows here and the
// fixed ids such as 44 for width must change together.
const property_case property_cases[] = {
    {0, "direction"},
    {1, "display"},
    {2, "visibility"},
    {3, "layer"},
    {4, "clear"},
    {5, "float"},
    {6, "color"},
    {7, "font"},
    {8, "font-family"},
    {9, "font-size"},
    {10, "font-style"},
    {11, "font-variant"},
    {12, "font-variant-ligatures"},
    {13, "font-variant-caps"},
    {14, "font-weight"},
    {15, "font-rendering-mode"},
    {16, "letter-spacing"},
    {17, "line-height"},
    {18, "baseline-shift"},
    {19, "text-align"},
    {20, "text-decoration"},
    {21, "text-decoration-style"},
    {22, "text-decoration-line"},
    {23, "text-decoration-color"},
    {24, "text-decoration-thickness"},
    {25, "text-indent"},
    {26, "text-overflow"},
    {27, "text-shadow"},
    {28, "text-transform"},
    {29, "white-space"},
    {30, "text-wrap"},
    {31, "word-wrap"},
    {32, "word-break"},
    {33, "tab-size"},
    {34, "text-selection-color"},
    {35, "text-selection-background-color"},
    {36, "text-selection-caret-color"},
    {37, "text-selection"},
    {38, "content-isolate"},
    {39, "min-height"},
    {40, "min-width"},
    {41, "max-height"},
    {42, "max-width"},
    {43, "height"},
    {44, "width"},
    {45, "size"},
    {46, "box-sizing"},
    {47, "clip-box"},
    {48, "vertical-align"},
    {49, "content-vertical-align"},
    {50, "horizontal-align"},
    {51, "content-horizontal-align"},
    {52, "background"},
    {53, "background-attachment"},
    {54, "background-color"},
    {55, "background-image"},
    {56, "background-position"},
    {57, "background-position-top"},
    {58, "background-position-left"},
    {59, "background-position-right"},
    {60, "background-position-bottom"},
    {61, "background-repeat"},
    {62, "background-offset"},
    {63, "background-offset-top"},
    {64, "background-offset-left"},
    {65, "background-offset-right"},
    {66, "background-offset-bottom"},
    {67, "background-size"},
    {68, "background-width"},
    {69, "background-height"},
    {70, "background-clip"},
    {71, "background-image-frame"},
    {72, "background-blend-mode"},
    {73, "border"},
    {74, "border-bottom"},
    {75, "border-bottom-color"},
    {76, "border-bottom-style"},
    {77, "border-bottom-width"},
    {78, "border-collapse"},
    {79, "border-color"},
    {80, "border-left"},
    {81, "border-left-color"},
    {82, "border-left-style"},
    {83, "border-left-width"},
    {84, "border-right"},
    {85, "border-right-color"},
    {86, "border-right-style"},
    {87, "border-right-width"},
    {88, "border-style"},
    {89, "border-top"},
    {90, "border-top-color"},
    {91, "border-top-style"},
    {92, "border-top-width"},
    {93, "border-width"},
    {94, "margin"},
    {95, "margin-bottom"},
    {96, "margin-left"},
    {97, "margin-right"},
    {98, "margin-top"},
    {99, "padding"},
    {100, "padding-bottom"},
    {101, "padding-left"},
    {102, "padding-right"},
    {103, "padding-top"},
    {104, "list-style"},
    {105, "list-style-image"},
    {106, "list-style-position"},
    {107, "list-style-type"},
    {108, "list-marker-color"},
    {109, "list-marker-size"},
    {110, "list-marker-style"},
    {111, "overflow"},
    {112, "overflow-x"},
    {113, "overflow-y"},
    {114, "overscroll-behavior"},
    {115, "overscroll-behavior-x"},
    {116, "overscroll-behavior-y"},
    {117, "cursor"},
    {118, "outline-color"},
    {119, "outline-width"},
    {120, "outline-style"},
    {121, "outline-offset"},
    {122, "outline"},
    {123, "image-rendering"},
    {124, "z-index"},
    {125, "position"},
    {126, "left"},
    {127, "right"},
    {128, "top"},
    {129, "bottom"},
    {130, "content"},
    {131, "border-spacing"},
    {132, "border-spacing-x"},
    {133, "border-spacing-y"},
    {134, "opacity"},
    {135, "outline-shift"},
    {136, "outline-shift-x"},
    {137, "outline-shift-y"},
    {138, "border-shape"},
    {139, "border-radius"},
    {140, "border-top-right-radius"},
    {141, "border-bottom-right-radius"},
    {142, "border-bottom-left-radius"},
    {143, "border-top-left-radius"},
    {144, "border-top-right-radius-x"},
    {145, "border-top-right-radius-y"},
    {146, "border-bottom-right-radius-x"},
    {147, "border-bottom-right-radius-y"},
    {148, "border-bottom-left-radius-x"},
    {149, "border-bottom-left-radius-y"},
    {150, "border-top-left-radius-x"},
    {151, "border-top-left-radius-y"},
    {152, "filter"},
    {153, "backdrop-filter"},
    {154, "transform-origin"},
    {155, "transform-origin-x"},
    {156, "transform-origin-y"},
    {157, "transform"},
    {158, "page-break-before"},
    {159, "page-break-after"},
    {160, "page-break-inside"},
    {161, "box-shadow"},
    {162, "fill"},
    {163, "fill-opacity"},
    {164, "fill-rule"},
    {165, "stroke"},
    {166, "stroke-width"},
    {167, "stroke-linecap"},
    {168, "stroke-linejoin"},
    {169, "stroke-miterlimit"},
    {170, "stroke-dasharray"},
    {171, "stroke-dashoffset"},
    {172, "stroke-opacity"},
    {173, "stop-color"},
    {174, "stop-opacity"},
    {175, "marker"},
    {176, "marker-start"},
    {177, "marker-mid"},
    {178, "marker-end"},
    {179, "flow"},
    {180, "flow-rows"},
    {181, "flow-columns"},
    {182, "scroll-manner"},
    {183, "scroll-manner-x"},
    {184, "scroll-manner-y"},
    {185, "behavior"},
    {186, "foreground"},
    {187, "foreground-attachment"},
    {188, "foreground-color"},
    {189, "foreground-image"},
    {190, "foreground-position"},
    {191, "foreground-position-top"},
    {192, "foreground-position-left"},
    {193, "foreground-position-right"},
    {194, "foreground-position-bottom"},
    {195, "foreground-repeat"},
    {196, "foreground-size"},
    {197, "foreground-width"},
    {198, "foreground-height"},
    {199, "foreground-clip"},
    {200, "foreground-image-frame"},
    {201, "foreground-image-cursor"},
    {202, "foreground-blend-mode"},
    {203, "role"},
    {204, "transition"},
    {205, "transition-delay"},
    {206, "transition-duration"},
    {207, "transition-property"},
    {208, "transition-timing-function"},
    {209, "animation"},
    {210, "animation-name"},
    {211, "animation-duration"},
    {212, "animation-delay"},
    {213, "animation-iteration-count"},
    {214, "animation-direction"},
    {215, "animation-timing-function"},
    {216, "animation-fill-mode"},
    {217, "animation-play-state"},
    {218, "prototype"},
    {219, "aspect"},
    {220, "background-image-transformation"},
    {221, "foreground-image-transformation"},
    {222, "vertical-scrollbar"},
    {223, "horizontal-scrollbar"},
    {224, "context-menu"},
    {225, "style-set"},
    {226, "style-set-base"},
    {227, "appearance"},
    {228, "pointer-events"},
    {229, "hit-margin"},
    {230, "accept-drop"},
    {231, "draggable"},
    {232, "drop"},
    {233, "background-gradient"},
    {234, "foreground-gradient"},
    {235, "mapping"},
    {236, "popup-position"},
    {237, "popup-anchor-reference-point"},
    {238, "popup-reference-point"},
    {239, "popup-attachment"},
    {240, "zoom"},
};

TEST(property_registry, ids_match_the_dispatcher_table) {
  EXPECT_GE(html::css_property_count(), 241);
  for (const auto& p : property_cases) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(html::css_property_find(c(p.name)), p.id);
    EXPECT_EQ(html::css_property_name(p.id), p.name);
  }
}

// Every built-in name, as bytes and as UTF-16, finds the id its first row
// registered; near-misses (one unit changed, one dropped, one added, a
// non-byte unit) find what the table says: another row's id or nothing.
TEST(property_registry, find_maps_every_builtin_name_and_near_misses) {
  namespace t = html::names_tables;
  // Works out the right answer by a plain scan of the source table, independent of the lookup
  // under test. css_property_id() can append names, but it is reached only for a name found in the
  // table, so the count stays as it was.
  auto expected = [](const std::string& name) {
    for (int i = 0; i < t::property_count; ++i)
      if (name == t::properties[i].name) return html::css_property_id(tool::string(name.c_str()));
    return -1;
  };
  // Asks the byte form and the UTF-16 form for the same name and reports any difference. Widening
  // one char at a time is enough because the names are ASCII.
  auto find_both = [](const std::string& name) {
    std::u16string wide(name.begin(), name.end());
    int32_t narrow_id = html::css_property_find(tool::chars(name.data(), int32_t(name.size())));
    int32_t wide_id = html::css_property_find(tool::wchars(wide.data(), int32_t(wide.size())));
    EXPECT_EQ(narrow_id, wide_id) << name;
    return narrow_id;
  };
  const int32_t before = html::css_property_count();
  for (int i = 0; i < t::property_count; ++i) {
    const std::string name = t::properties[i].name;
    SCOPED_TRACE(name);
    int32_t id = find_both(name);
    ASSERT_GE(id, 0);
    EXPECT_EQ(html::css_property_name(id), name.c_str());
    std::string changed = name;
    // The changed name may itself be a property: "overflow-x" becomes "overflow-y", id 113. That
    // is why the result is compared with expected() and not simply with -1.
    changed.back() = changed.back() == 'x' ? 'y' : 'x';
    EXPECT_EQ(find_both(changed), expected(changed));
    std::string first_changed = name;
    first_changed.front() = char(std::toupper(uint8_t(first_changed.front())));
    EXPECT_EQ(find_both(first_changed), expected(first_changed));
    EXPECT_EQ(find_both(name.substr(0, name.size() - 1)), expected(name.substr(0, name.size() - 1)));
    EXPECT_EQ(find_both(name + "-"), expected(name + "-"));
    std::u16string wide(name.begin(), name.end());
    // Adds 0x100 to the middle unit while its low byte stays the same: in "width" the d, 0x64,
    // becomes 0x164. A lookup that cut units down to bytes would still see "width" and answer 44
    // where -1 is required.
    wide[wide.size() / 2] = char16_t(0x100 + uint8_t(wide[wide.size() / 2]));
    EXPECT_EQ(html::css_property_find(tool::wchars(wide.data(), int32_t(wide.size()))), -1);
    // A change at any one place is seen (no built-in name holds "Z").
    for (size_t at = 0; at < name.size(); ++at) {
      std::string one = name;
      one[at] = 'Z';
      EXPECT_EQ(find_both(one), -1) << at;
    }
  }
  EXPECT_EQ(html::css_property_count(), before);
}

struct kind_case {
  const char* name;
  int32_t kind;
};
// Related properties do not share a kind: border-bottom-width has 5 while the left, right and top
// widths have 4. Look the kind up; it cannot be inferred from a similar name.
const kind_case kind_cases[] = {
    {"direction", 5},           {"display", 5},          {"layer", 2},          {"color", 2},
    {"letter-spacing", 4},      {"width", 5},            {"border", 4},         {"border-bottom-width", 5},
    {"border-left-width", 4},   {"border-right-width", 4}, {"border-top-width", 4}, {"border-width", 4},
    {"position", 4},            {"z-index", 2},          {"content", 5},        {"behavior", 5},
    {"zoom", 5},                {"opacity", 2},          {"border-spacing-y", 4}, {"popup-position", 2},
};

TEST(property_registry, update_kinds) {
  for (const auto& k : kind_cases) {
    SCOPED_TRACE(k.name);
    int32_t id = html::css_property_find(c(k.name));
    ASSERT_GE(id, 0);
    // The kind lookup takes the id plus one, so width, id 44, is asked for as 45. Argument 0 names
    // no property and answers 0, as does a number past the end.
    EXPECT_EQ(html::css_property_update_kind(id + 1), k.kind);
  }
  int counts[6] = {};
  // The bound is fixed at 241 because other tests append names with kinds of their own, which
  // would upset the totals. The three totals, 50 + 33 + 158, add up to 241, so no built-in
  // property has kind 0, 1 or 3.
  for (int32_t id = 0; id < 241; ++id) counts[html::css_property_update_kind(id + 1)]++;
  EXPECT_EQ(counts[5], 50);
  EXPECT_EQ(counts[4], 33);
  EXPECT_EQ(counts[2], 158);
  EXPECT_EQ(html::css_property_update_kind(0), 0);
  EXPECT_EQ(html::css_property_update_kind(1000000), 0);
}

TEST(property_registry, find_is_case_sensitive_and_never_appends) {
  int32_t before = html::css_property_count();
  // Property lookup is exact about case, unlike the tag and attribute lookups. Misses and the
  // empty name answer -1, since 0 is a valid id here, that of "direction".
  EXPECT_EQ(html::css_property_find(c("Width")), -1);
  EXPECT_EQ(html::css_property_find(c("width")), 44);
  EXPECT_EQ(html::css_property_find(c("widt")), -1);
  EXPECT_EQ(html::css_property_find(c("widthx")), -1);
  EXPECT_EQ(html::css_property_find(c("")), -1);
  EXPECT_EQ(html::css_property_count(), before);
}

TEST(property_registry, interning_appends_with_kind_zero) {
  int32_t before = html::css_property_count();
  // An id equal to the count, one past the last entry, reads as entry 0, while -1 gives an empty
  // name. An empty result is therefore no general test for a bad id.
  EXPECT_EQ(html::css_property_name(before), "direction");
  EXPECT_EQ(html::css_property_name(-1), "");
  std::string name = fresh("--my-var-");
  int32_t id = html::css_property_id(tool::string(name.c_str()));
  EXPECT_EQ(id, before);
  std::string longer = name + "-not-terminated";
  // The text goes on past the given length, so the lookup has to stop at the length and not at the
  // terminator. Reading further would register a second, longer name.
  EXPECT_EQ(html::css_property_id(longer.c_str(), int32_t(name.size())), id);
  EXPECT_EQ(html::css_property_find(c(name.c_str())), id);
  EXPECT_EQ(html::css_property_update_kind(id + 1), 0);
  EXPECT_EQ(html::css_property_name(id), name.c_str());
  // Registering an existing name returns its id and sets the kind, here from 0 to 4. The call for
  // width on the last line passes the 5 it already has, so the totals in update_kinds still hold
  // afterwards.
  EXPECT_EQ(html::register_css_property(c(name.c_str()), 4), id);
  EXPECT_EQ(html::css_property_update_kind(id + 1), 4);
  EXPECT_EQ(html::register_css_property(c("width"), 5), 44);
}

// The tree links are 16 bits: once they would overflow, new names are
// refused instead of wrapping onto other entries. Runs in a child process
// so the full registry does not leak into other tests.
void fill_property_tree() {
  char name[64];
  // -2 means that nothing has been refused yet; it cannot be mistaken for a loop index. The limit
  // of 20000 ends the loop if no refusal comes, and the assertion below then fails.
  int32_t refused = -2;
  for (int i = 0; i < 20000 && refused == -2; ++i) {
    std::snprintf(name, sizeof name, "--fill-%05d-abcdefgh", i);
    if (html::css_property_id(tool::string(name)) < 0) refused = i;
  }
  // On failure this returns from the function before std::exit is reached. The parent then sees
  // that the child did not exit as expected, and the test fails.
  ASSERT_NE(refused, -2);
  EXPECT_EQ(html::css_property_find(c("width")), 44);
  EXPECT_EQ(html::css_property_find(c("zoom")), 240);
  // Name 0 was the first one added and must still be found, with an id above the built-in ones.
  // Number 99999 lies beyond the loop's limit, so it was not offered and has to be a miss.
  std::snprintf(name, sizeof name, "--fill-%05d-abcdefgh", 0);
  EXPECT_GE(html::css_property_find(c(name)), 241);
  EXPECT_EQ(html::css_property_find(c("--fill-99999-abcdefgh")), -1);
  // Failed checks in the child do not reach the parent by themselves, so they are passed on as
  // exit code 1, where the parent expects 0.
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(property_registry, refuses_names_when_the_tree_is_full) {
  // In this style the child runs the test program afresh instead of continuing from a fork, so it
  // begins without the names earlier tests have added.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fill_property_tree(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// A sheet reader looks names up as UTF-16: the same answers as the byte
// form, registered names included, and nothing is appended.
TEST(property_registry, wide_names_find_what_byte_names_find) {
  std::string registered = fresh("--wide-");
  int32_t registered_id = html::css_property_id(tool::string(registered.c_str()));
  ASSERT_GE(registered_id, 241);
  std::u16string registered_wide(registered.begin(), registered.end());
  // Seven units: "width", a zero and an x. The property lookup stops at the zero and finds 44,
  // while the tag lookup by pointer and length counts a zero byte as part of the name.
  const std::u16string nul_inside(u"width\0x", 7);
  struct wide_case {
    const char* name;
    // A view carries its length, so the zero inside nul_inside survives. It does not own the text,
    // so the two strings declared above must outlive the table.
    std::u16string_view text;
    int32_t id;
  };
  const wide_case cases[] = {
      {"built-in", u"width", 44},
      {"last built-in", u"zoom", 240},
      {"case differs", u"Width", -1},
      {"prefix", u"widt", -1},
      {"empty", u"", -1},
      {"non-ASCII", u"w\u00efdth", -1},
      {"wide unit matching a byte", u"widt\u0168", -1},
      {"ends at NUL", nul_inside, 44},
      {"registered", registered_wide, registered_id},
  };
  int32_t before = html::css_property_count();
  for (const wide_case& w : cases) {
    SCOPED_TRACE(w.name);
    // In the row with U+0168 the low byte is 0x68, the letter h, so a comparison of low bytes
    // alone would take it for "width" and answer 44 instead of -1.
    EXPECT_EQ(html::css_property_find(tool::wchars(w.text.data(), int32_t(w.text.size()))), w.id);
  }
  EXPECT_EQ(html::css_property_count(), before);
}
