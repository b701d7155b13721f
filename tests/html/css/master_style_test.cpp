/*
 * Checks the process-wide master style sheet: what the built-in one contains, which sets and
 * behaviors it gives to elements, and what happens when a host appends to it or replaces it. The
 * sheet is shared state that is read on demand by master_style_bag(), so the fixture releases it
 * around each of its tests, and a bag pointer has to be fetched again after
 * set_master_style_sheet(). Further tests cover media conditions in master rules, which are
 * answered per document and view. The tests without the fixture cover engine resources and the
 * definition at-rules, and they install process-wide hooks that they clear again.
 */
#include "html/css/master_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gool/paint_hooks.h"
#include "gool/path.h"
#include "gool/path_image.h"
#include "html/css/cascade_list.h"
#include "html/css/media_condition.h"
#include "html/css/css_parser.h"
#include "html/css/selector_query.h"
#include "html/css/style_bag.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/view/test_view.h"
#include "tests/html/dom/markup_test_helpers.h"
#include "tool/utf8.h"

namespace {

using tool::handle;

// Releasing before a test makes it read the sheet itself; releasing after it keeps a replaced
// sheet from reaching the next test.
struct master_fixture : ::testing::Test {
  void SetUp() override { html::release_master_style_sheet(); }
  void TearDown() override { html::release_master_style_sheet(); }
};

// Flattens a declared value to text by recursion: an array becomes its items joined with single
// spaces, at any depth, and other values give their string.
std::string text_of(const tool::value& v) {
  if (v.get_array()) {
    std::string out;
    for (const auto& item : v.get_array()->items) out += (out.empty() ? "" : " ") + text_of(item);
    return out;
  }
  return test::utf8(v.get_string().chars());
}

// What the master sheet gives an element: its sets and behaviors.
struct styled {
  std::string set, base, behavior;
};

// Works in two passes. Matching the element against the master yields the names of its set and
// base set; the rules of those two sets are then collected, and the behavior is read from their
// declarations.
styled style_of(html::element* e) {
  html::style_bag* master = html::master_style_bag();
  html::cascade_list list;
  (void)master->collect_for_element(e, nullptr, list);
  styled out;
  out.set = list.style_set_name.c_str();
  out.base = list.style_set_base_name.c_str();
  // A separate list, so rules matched directly in the first pass take no part in the search for
  // the behavior.
  html::cascade_list set_rules;
  (void)master->collect_from_style_set_names(e, list.style_set_name, set_rules);
  (void)master->collect_from_style_set_names(e, list.style_set_base_name, set_rules);
  int32_t behavior = html::css_property_find(tool::chars("behavior"));
  // The last applicable declaration wins, as the cascade applies them in order.
  for (const auto& entry : set_rules.entries) {
    // The cast is unchecked and relies on the entries collected from style sets being rules.
    auto* rule = static_cast<html::style_def*>(entry.bag.ptr());
    // Scans the normal declarations alone, so a behavior held outside that list would not be
    // reported.
    for (const auto& d : rule->declarations->normal)
      if (d.id == behavior) out.behavior = text_of(d.value);
  }
  return out;
}

TEST_F(master_fixture, built_in_sheet_reads_cleanly_once) {
  // Has to exist before the first master_style_bag() call, because that call reads the sheet and
  // any messages would come out then.
  test::captured_output out;
  html::style_bag* first = html::master_style_bag();
  EXPECT_EQ(first, html::master_style_bag());
  // Comparing with an empty vector, not a count, makes a failure print the messages themselves.
  EXPECT_EQ(out.lines, std::vector<std::string>());
  // A lower bound, so rules can be added to the sheet without touching this test.
  EXPECT_GT(first->rules.length(), 30);
  for (const char* set : {"std-edit", "std-edit-base", "std-select-dropdown-base", "std-tree-checkmarks", "std-pager",
                          "std-terminal", "std-v-scrollbar", "std-h-scrollbar"})
    EXPECT_TRUE(first->find_child_set(tool::string(set))) << set;
  for (tool::wchars m : {tool::wchars(u"STD-BUTTON-NORMAL"), tool::wchars(u"STD-OPTION-HOVER"),
                         tool::wchars(u"STD-TB-BUTTON-CHECKED")})
    EXPECT_TRUE(first->find_mixin(m));
  for (tool::wchars c : {tool::wchars(u"STD-OUTLINE-FOCUS"), tool::wchars(u"STD-CHECK-YES"), tool::wchars(u"SMALL-ICON-SIZE")})
    EXPECT_FALSE(first->resolve_const(c).is_undefined());
  EXPECT_TRUE(first->find_keyframes(u"std-progress-slide"));
  // master-base.css comes first: its rules carry the import's key.
  bool imported = false;
  // The key is compared whole, leading space included. One rule with it is enough.
  for (const auto& r : first->rules) imported = imported || r->order_key == tool::string(" AA");
  EXPECT_TRUE(imported);
}

// The markup needs an element marked #t, since the test finds it by that selector. The other three
// strings are compared exactly.
struct element_case {
  const char* markup;
  const char* set;
  const char* base;
  const char* behavior;
};

// A type attribute may change the behavior alone: password keeps the std-edit set and gets its own
// behavior. Other attributes change the set: select with size=5 gets std-select, without it
// std-select-dropdown. The base is not always the set name plus "-base", as std-tree-checkmarks on
// std-tree-base shows.
const element_case element_cases[] = {
    {"<input #t>", "std-edit", "std-edit-base", "edit"},
    {"<input #t type=password>", "std-edit", "std-edit-base", "password"},
    {"<input #t type=email>", "std-edit", "std-edit-base", "edit"},
    {"<input #t type=tel>", "std-edit", "std-edit-base", "edit"},
    {"<input #t type=search>", "std-edit", "std-edit-base", "edit"},
    {"<input #t type=url>", "std-edit", "std-edit-base", "edit"},
    {"<input #t type=range>", "std-hslider", "std-hslider-base", "slider"},
    {"<input #t type=integer>", "std-number-edit", "std-number-edit-base", "integer"},
    {"<button #t>", "std-button", "std-button-base", "button"},
    {"<select #t size=5></select>", "std-select", "std-select-base", "select"},
    {"<select #t></select>", "std-select-dropdown", "std-select-dropdown-base", "dropdown-select"},
    {"<select #t type=tree multiple=checkmarks></select>", "std-tree-checkmarks", "std-tree-base", "tree-view"},
    {"<textarea #t></textarea>", "std-textarea", "std-textarea-base", "textarea"},
    {"<input #t type=date>", "std-date", "std-date-base", "date"},
};

TEST_F(master_fixture, element_types_get_their_sets_and_behaviors) {
  for (const auto& c : element_cases) {
    SCOPED_TRACE(c.markup);
    // Owns the document that e points into, so it has to stay in scope until style_of() is done.
    test::parsed p = test::parse(std::string("<body>") + c.markup + "</body>");
    html::element* e = html::find_first_element(nullptr, p.doc.ptr(), false, false, u"#t");
    ASSERT_TRUE(e);
    styled s = style_of(e);
    EXPECT_EQ(s.set, c.set);
    EXPECT_EQ(s.base, c.base);
    EXPECT_EQ(s.behavior, c.behavior);
  }
}

// The counts are tied together: 35 light variables less border-radius leave 34 dark ones. A
// variable added to both themes raises both numbers; one added to the light theme alone breaks the
// rule in the test's name.
TEST_F(master_fixture, dark_theme_redeclares_all_but_the_radius) {
  html::style_bag* master = html::master_style_bag();
  const html::style_prop_list* light = nullptr;
  const html::style_prop_list* dark = nullptr;
  for (const auto& r : master->rules) {
    std::string sel = test::utf8(r->selector_text.chars().trim());
    // The size check passes over html rules that declare no variables, which would otherwise
    // replace the pointer to the theme's rule.
    if (sel == "html" && r->declarations->variables.size()) light = r->declarations.ptr();
    if (sel == "html:theme(dark)") dark = r->declarations.ptr();
  }
  // Both pointers are dereferenced below, so a missing rule has to end the test here.
  ASSERT_TRUE(light && dark);
  EXPECT_EQ(light->variables.size(), 35);
  EXPECT_EQ(dark->variables.size(), 34);
  EXPECT_TRUE(light->variables.find(tool::string("border-radius")));
  EXPECT_FALSE(dark->variables.find(tool::string("border-radius")));
}

// The first argument chooses the mode: true keeps the built-in rules and adds the text after them,
// false leaves the given text as the whole master.
TEST_F(master_fixture, append_and_replace) {
  std::string extra = "zz { color: red }";
  html::set_master_style_sheet(true, extra.data(), int32_t(extra.size()));
  html::style_bag* master = html::master_style_bag();
  EXPECT_TRUE(master->find_child_set(tool::string("std-edit")));
  int32_t appended = 0;
  // Counts matches instead of looking for one, so text appended twice would fail.
  for (const auto& r : master->rules) appended += test::utf8(r->selector_text.chars()) == "zz" ? 1 : 0;
  EXPECT_EQ(appended, 1);

  std::string only = "yy { color: red }";
  html::set_master_style_sheet(false, only.data(), int32_t(only.size()));
  // Fetched again because the pointer taken above belongs to the sheet that was just replaced.
  master = html::master_style_bag();
  // An assertion, as the next check indexes rules[0].
  ASSERT_EQ(master->rules.length(), 1);
  EXPECT_EQ(test::utf8(master->rules[0]->selector_text.chars().trim()), "yy");
  EXPECT_FALSE(master->find_child_set(tool::string("std-edit")));
}

// A replacement master whose sets inherit a built-in set and hold media
// blocks, read while the built-in sheet is read for the lookup; twice, then
// replaced: every condition goes with the sheet that made it.
TEST_F(master_fixture, replacement_sets_with_media_blocks_are_read_and_released) {
  std::string css =
      "@set s < std-edit { @media x { p { width: 1px } } } "
      "@media y { @set t < s { @media z { b { height: 1px } } } }";
  // The second pass repeats the release and the read, so it meets whatever state the first one
  // left behind.
  for (int pass = 0; pass < 2; ++pass) {
    html::release_master_style_sheet();  // the built-in sheet is read again for the lookup
    html::set_master_style_sheet(false, css.data(), int32_t(css.size()));
    html::style_bag* master = html::master_style_bag();
    html::style_bag* s = master->find_child_set(tool::string("s"));
    ASSERT_TRUE(s);
    int32_t conditioned = 0;
    // Of the rules in s, just the p rule under @media x has a condition; those inherited from
    // std-edit have none, hence the expected 1.
    for (const auto& r : s->rules) conditioned += r->media ? 1 : 0;
    EXPECT_EQ(conditioned, 1);
    EXPECT_GT(s->rules.length(), 1);  // the built-in set's rules came along
    html::style_bag* t = master->find_child_set(tool::string("t"));
    ASSERT_TRUE(t);
    const html::style_def* b = nullptr;
    for (const auto& r : t->rules)
      if (test::utf8(r->selector_text.chars().trim()) == "b") b = r.ptr();
    ASSERT_TRUE(b && b->media);
    // b stands in @media z, and its set stands in @media y. The link to a next condition shows
    // that the outer block was kept along with the inner one.
    EXPECT_TRUE(b->media->next);
  }
  std::string only = "yy { color: red }";
  html::set_master_style_sheet(false, only.data(), int32_t(only.size()));
  EXPECT_FALSE(html::master_style_bag()->find_child_set(tool::string("s")));
}

TEST_F(master_fixture, the_master_document_is_marked_and_its_media_rules_follow_each_view) {
  (void)html::master_style_bag();
  ASSERT_TRUE(html::master_document());
  EXPECT_TRUE(html::master_document()->master_document);

  // One conditional and one plain rule for the same element, so a collect returns 2 where wide
  // holds and 1 where it does not.
  std::string css = "@media wide { p { color: red } } p { width: 1px }";
  html::set_master_style_sheet(false, css.data(), int32_t(css.size()));
  ASSERT_TRUE(html::master_document());
  EXPECT_TRUE(html::master_document()->master_document);
  // Read without a view, the condition holds nowhere yet.
  html::style_bag* master = html::master_style_bag();
  // The conditional rule is stored although its condition is false at this point; conditions are
  // judged when matching, not when reading.
  ASSERT_EQ(master->rules.length(), 2);
  // One rule serves two documents, each at media generation 0, in views
  // that disagree: each gets its own view's answer.
  struct shown {
    handle<html::test_view> v = html::test_view::create();
    test::parsed p = test::parse("<p #e>x</p>");
    explicit shown(bool wide) {
      p.doc->attach_view(v.ptr());
      v->set_media_var(u"wide", tool::value::from_bool(wide));
    }
    // Detaches the view in the destructor body, which runs before the members v and p are
    // destroyed.
    ~shown() { p.doc->attach_view(nullptr); }
    int32_t master_rules() {
      html::cascade_list list;
      return html::master_style_bag()->collect_for_element(
          html::find_first_element(nullptr, p.doc.ptr(), false, false, u"#e"), nullptr, list);
    }
  };
  shown wide(true), narrow(false);
  EXPECT_EQ(wide.master_rules(), 2);
  EXPECT_EQ(narrow.master_rules(), 1);
  // Asked again after the narrow view: the answer has to be 2 still, so a result remembered in the
  // shared rule for one document must not be used for another.
  EXPECT_EQ(wide.master_rules(), 2);
}

// The master document has no view: once a view started (which installs the
// process-wide variables), its conditions read those, at parse time and when
// matched in a document without a view; functions and view variables are
// false there.
TEST_F(master_fixture, master_conditions_read_the_process_media_variables) {
  { handle<html::test_view> started = html::test_view::create(); }
  // Each rule declares a different property, which lets the rows below identify a rule by its
  // property.
  std::string css =
      "@media vorlix { p { color: red } } @media print { p { width: 1px } } "
      "@media Windows and !screen { p { height: 1px } } "
      "@media probe(1) { p { margin: 1px } } p { padding: 1px }";
  html::set_master_style_sheet(false, css.data(), int32_t(css.size()));
  html::document* master = html::master_document();
  ASSERT_TRUE(master);
  ASSERT_TRUE(master->media_source);
  struct row {
    const char* property;
    bool applies;
  };
  // The height row needs Windows to be set and screen to be unset among the process variables. The
  // margin row is false because its condition is a function call.
  const row rows[] = {{"color", true}, {"width", false}, {"height", true}, {"margin", false}, {"padding", true}};
  html::style_bag* bag = html::master_style_bag();
  ASSERT_EQ(bag->rules.length(), 5);
  for (const row& r : rows) {
    SCOPED_TRACE(r.property);
    // The inner loops compare property ids and keep the matching rule; no property occurs twice in
    // the text, so the match is unique.
    const html::style_def* rule = nullptr;
    for (const auto& candidate : bag->rules)
      for (const auto& d : candidate->declarations->normal)
        if (d.id == html::css_property_find(tool::chars(r.property))) rule = candidate.ptr();
    ASSERT_TRUE(rule);
    // Evaluated with no view. The padding rule stands outside any @media block and is expected to
    // apply.
    EXPECT_EQ(html::media_eval(master, nullptr, rule->media.ptr()), r.applies);
  }
  test::parsed p = test::parse("<p #e>x</p>");
  html::cascade_list list;
  // The three are the color, height and padding rules, the rows marked true above.
  EXPECT_EQ(bag->collect_for_element(html::find_first_element(nullptr, p.doc.ptr(), false, false, u"#e"), nullptr,
                                     list),
            3);
  // A master made later takes the variables as well.
  html::release_master_style_sheet();
  (void)html::master_style_bag();
  ASSERT_TRUE(html::master_document());
  EXPECT_EQ(html::master_document()->media_source, html::master_media_source());
}

TEST(engine_resource, requests_without_a_view) {
  struct req_case {
    const char* url;
    bool served;
  };
  // A vorlix: url is served when the name is known. An unknown name, or an http url with no host
  // callback set, is refused and leaves the request without data.
  const req_case cases[] = {
      {"vorlix:ux-master.css", true},
      {"vorlix:menu-edit.htm", true},
      {"vorlix:tree-icons-x2.png", true},
      {"vorlix:nosuch.css", false},
      {"http://example/x.css", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    handle<html::request> rq = html::request::create(tool::from_utf8(tool::chars(c.url)).chars(), 2);
    EXPECT_EQ(html::load_engine_resource(rq.ptr(), nullptr, false), c.served);
    EXPECT_EQ(rq->data.length() > 0, c.served);
  }
  int asked = 0;
  // The comma expression counts the call and then answers true. The lambda holds asked by
  // reference, so the callback has to be cleared before this test returns.
  html::set_host_load_callback([&](html::request*) { return ++asked, true; });
  handle<html::request> rq = html::request::create(u"http://example/x.css", 2);
  EXPECT_TRUE(html::load_engine_resource(rq.ptr(), nullptr, false));
  EXPECT_EQ(asked, 1);
  html::set_host_load_callback(nullptr);
}

// Records what the definition at-rules hand over.
struct recording_loader : html::resource_loader {
  std::vector<std::string> calls;
  bool load_request(html::view*, html::request*, bool) override { return false; }
  bool install_font(html::view*, tool::wchars family, int32_t weight, bool italic, tool::bytes data) override {
    // The last figure says whether any bytes arrived: "font Icons 400 italic 1" is a font with
    // data.
    calls.push_back("font " + test::utf8(family) + " " + std::to_string(weight) + (italic ? " italic " : " ") +
                    std::to_string(data.size() > 0));
    return true;
  }
  bool define_image_map(html::document*, const html::image_map_definition& map) override {
    std::string line = "map " + test::utf8(map.name.chars()) + " " + std::to_string(map.columns) + "x" +
                       std::to_string(map.rows);
    // Sources are written as url@resolution, so the order and the number given for each one are
    // both checked.
    for (const auto& s : map.sources) line += " " + std::string(s.url.c_str()) + "@" + std::to_string(s.resolution);
    line += " items " + std::to_string(map.items.length());
    calls.push_back(line);
    return true;
  }
};

TEST(definitions, font_face_and_image_map_reach_the_loader) {
  recording_loader loader;
  html::set_resource_loader(&loader);
  test::captured_output out;
  handle<html::document> doc = html::document::create(tool::wchars(u"vorlix:fonts.css"));
  // The first and fourth rules are complete and reach the loader. The other three lack a findable
  // font, a src and an image source, and each yields one message. The font source may be a png
  // because the recording loader looks at the size of the data and not at its format.
  std::u16string css =
      u"@font-face { font-family: \"Icons\"; src: url(vorlix:no-image.png); font-style: italic } "
      u"@font-face { font-family: Gone; src: url(vorlix:nosuch.ttf) } "
      u"@font-face { font-family: Half } "
      u"@image-map icons { src: url(a.png) 100, url(b.png); cells: 2 1; items: plus minus } "
      u"@image-map empty { cells: 1 1 }";
  html::parse_style_sheet(doc.ptr(), tool::string(" "), tool::string("vorlix:fonts.css"),
                          tool::wchars(css.data(), int32_t(css.size())), tool::wchars());
  // Cleared before the assertions: a failed ASSERT returns at once, and the global pointer would
  // then outlive the local loader.
  html::set_resource_loader(nullptr);
  ASSERT_EQ(loader.calls.size(), 2u);
  EXPECT_EQ(loader.calls[0], "font Icons 400 italic 1");
  // The relative a.png comes back as vorlix:a.png, resolved against the sheet's address, and a
  // source without a number is reported with resolution 0.
  EXPECT_EQ(loader.calls[1], "map icons 2x1 vorlix:a.png@100 vorlix:b.png@0 items 2");
  EXPECT_EQ(out.lines, (std::vector<std::string>{
                           "in @font-face statement font resource, vorlix:nosuch.ttf is not available at "
                           "(vorlix:fonts.css(1))\n",
                           "in @font-face statement, declaration is not complete at (vorlix:fonts.css(1))\n",
                           "in @image-map statement, declaration is not complete at (vorlix:fonts.css(1))\n"}));
}

}  // namespace

// Graphics reaches the archive through its hook: the built-in outline icons
// parse and each has the path data of a 24-unit view box.
TEST(engine_resource, serves_the_outline_icons_to_graphics) {
  // Asks through the graphics hook; an empty answer ends the test, since no icon could be looked
  // up without the list.
  tool::bytes list = gool::engine_resource(u"microns-icons.txt");
  ASSERT_FALSE(list.empty());
  // Drops a list that earlier code may have loaded, so the lookups below start from the archive's
  // text.
  gool::stock_path_image::forget_icon_list();
  for (const char* name : {"close", "check", "search", "warning"}) {
    SCOPED_TRACE(name);
    tool::handle<gool::stock_path_image> icon = gool::stock_path_image::by_name(tool::chars::from_cstr(name));
    ASSERT_TRUE(icon);
    tool::handle<gool::path> p = icon->build(nullptr, 24, 24, 0, 0);
    EXPECT_FALSE(p->bounds().is_empty());
  }
}
