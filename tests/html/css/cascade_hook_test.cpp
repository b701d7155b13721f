/*
 * Checks the points where elements call the installed style resolver: when a used style is needed,
 * when it is dropped, and when a state change may need a restyle. Most tests put a recording
 * resolver in the global slot, count its calls and choose its answers. Others use the resolver
 * installed at start-up, or parse markup to see which element a label's selectors lead to.
 */
#include "html/css/cascade_hook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "html/dom/element.h"
#include "html/dom/style.h"
#include "tests/html/dom/markup_test_helpers.h"

namespace {

using tool::handle;

// Records what the tree asks; answers with the record it is given.
struct recording_resolver final : html::style_resolver {
  // A plain pointer, so the test that sets it must keep its own handle to the style.
  html::style* answer = nullptr;
  int32_t resolved = 0, dropped = 0;
  bool known = false, known_relayout = false;
  html::style* resolve_style(html::view*, html::element& el) override {
    ++resolved;
    // Storing the answer in the element is part of the job: the next used_style_of call finds a
    // style there and doesn't ask again.
    el.used_style = answer;
    return el.used_style.ptr();
  }
  void drop_style(html::element&) override { ++dropped; }
  bool state_used(const html::element&, int32_t, bool& relayout) override {
    relayout = known_relayout;
    return known;
  }
};

// Swaps the recording resolver in for one test.
struct with_resolver : ::testing::Test {
  recording_resolver rec;
  // Read while the fixture is being constructed, before SetUp replaces the global resolver, so
  // this is the one to put back.
  html::style_resolver* installed = html::installed_style_resolver();
  void SetUp() override { html::set_style_resolver(&rec); }
  // Must run before rec is destroyed with the fixture, or the global slot would point at a dead
  // object.
  void TearDown() override { html::set_style_resolver(installed); }
};

TEST(cascade_hook, installed_at_start_up) {
  html::style_resolver* r = html::installed_style_resolver();
  ASSERT_NE(r, nullptr);
  html::install_cascade_hooks();
  EXPECT_EQ(html::installed_style_resolver(), r);  // installed once
  handle<html::element> el = html::element::create(html::TAG_DIV);
  // Without a view the result is still a usable pointer, to a null record, and not nullptr.
  EXPECT_TRUE(el->used_style_of(nullptr)->is_null());
  // Starts as true so that the check below proves the call wrote false.
  bool relayout = true;
  EXPECT_FALSE(el->match_state_selector(html::attribute_id("data-x"), relayout));
  EXPECT_FALSE(relayout);
}

TEST_F(with_resolver, used_style_resolves_only_while_null) {
  handle<html::style> s(new html::style());
  rec.answer = s.ptr();
  handle<html::element> el = html::element::create(html::TAG_DIV);
  EXPECT_EQ(el->used_style_of(nullptr), s.ptr());
  EXPECT_EQ(el->used_style_of(nullptr), s.ptr());
  EXPECT_EQ(rec.resolved, 1);
  // An unloading element gets no style.
  handle<html::element> leaving = html::element::create(html::TAG_DIV);
  // Set before the first request, so the unchanged count shows that the resolver isn't even asked.
  leaving->flags |= html::EF_UNLOADING;
  EXPECT_TRUE(leaving->used_style_of(nullptr)->is_null());
  EXPECT_EQ(rec.resolved, 1);
}

TEST_F(with_resolver, drop_style_returns_to_unresolved) {
  handle<html::style> s(new html::style());
  handle<html::element> el = html::element::create(html::TAG_DIV);
  handle<html::element> before = html::element::create(html::TAG_DIV);
  el->content = new html::css_content();
  el->content->before = before;
  // Both elements get both records, so each clearing can be seen separately on the element and on
  // its generated content.
  for (html::element* e : {el.ptr(), before.ptr()}) {
    e->used_style = s.ptr();
    e->current_style = s.ptr();
  }
  el->flags |= html::EF_INHERITED_CACHED;
  el->ensure_rare().theme_cache = tool::ustring(u"dark");

  // While resolving, the records stay; the caches go.
  el->flags |= html::EF_RESOLVING_STYLE;
  // The resolving flag is on el alone. The element in content->before doesn't carry it, so it
  // loses its record in this first call while el keeps its own.
  el->drop_style();
  EXPECT_EQ(el->used_style.ptr(), s.ptr());
  EXPECT_FALSE(el->flags & html::EF_INHERITED_CACHED);
  EXPECT_TRUE(el->rare().theme_cache.is_empty());
  EXPECT_TRUE(before->used_style.is_null());  // generated content drops its own

  el->flags &= ~html::EF_RESOLVING_STYLE;
  el->drop_style();
  EXPECT_TRUE(el->used_style.is_null());
  EXPECT_TRUE(el->current_style.is_null());
  // Two calls, each reported by el and by its generated content, make four. The first call counts
  // for el even though its record stayed.
  EXPECT_EQ(rec.dropped, 4);  // each element tells the cascade
}

// One code with the resolver's answer to it and the outcome expected from the element.
struct state_case {
  const char* name;
  int32_t code;
  bool known, known_relayout;  // the collections' answer
  bool result, relayout;
};
// The two id rows differ in the resolver's answer: the result is true for both, and relayout
// follows the answer. Class and theme report a relayout even when the answer says none. Code 200
// depends on the answer entirely.
const state_case state_cases[] = {
    {"class always re-lays out", html::ATTR_CLASS, false, false, true, true},
    {"theme always re-lays out", html::ATTR_THEME, true, false, true, true},
    {"id restyles as the collections say", html::ATTR_ID, false, false, true, false},
    {"id with a layout-changing rule", html::ATTR_ID, true, true, true, true},
    {"code 100 restyles", 100, false, false, true, false},
    {"unknown code, no rule", 200, false, false, false, false},
    {"unknown code a rule tests", 200, true, true, true, true},
    {"reserved code -1", -1, true, false, true, false},
};

TEST_F(with_resolver, match_state_selector_codes) {
  handle<html::element> el = html::element::create(html::TAG_DIV);
  for (const state_case& c : state_cases) {
    SCOPED_TRACE(c.name);
    rec.known = c.known;
    rec.known_relayout = c.known_relayout;
    // Starts as the opposite of the expected value, so a call that forgets to write it fails the
    // row.
    bool relayout = !c.relayout;
    EXPECT_EQ(el->match_state_selector(c.code, relayout), c.result);
    EXPECT_EQ(relayout, c.relayout);
  }
}

TEST(cascade_hook, label_targets_found_by_selector) {
  // The selector 'input' of label b would also match #name, which comes first in the document. Its
  // 'at' leads to the second form, and so to #second.
  test::parsed p = test::parse(
      "<form #f1><label #a for='#name'>A</label><input #name></form>"
      "<form #f2 class=g><label #b for='input' at='form.g'>B</label><input #second></form>"
      "<label #c for='#missing'>C</label><label #d>D</label>");
  auto by_id = [&](const char* id) -> html::element* {
    // Widens the id character by character, which is enough for the plain ASCII ids used here.
    std::u16string want(id, id + std::strlen(id));
    return p.doc->find_by_id(tool::wchars(want.data(), int32_t(want.size())), false, false);
  };
  auto id_of = [](html::element* e) { return e ? test::utf8(e->get_id().chars()) : std::string("null"); };
  EXPECT_EQ(id_of(by_id("a")->label_target(nullptr)), "name");
  // "at" narrows the search to the label's closest matching ancestor.
  EXPECT_EQ(id_of(by_id("b")->label_target(nullptr)), "second");
  // Nothing found, or no "for": the label itself.
  EXPECT_EQ(id_of(by_id("c")->label_target(nullptr)), "c");
  EXPECT_EQ(id_of(by_id("d")->label_target(nullptr)), "d");
}

}  // namespace
