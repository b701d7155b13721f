/*
 * Tests the bag that holds a document's style rules: which rules it collects for an element, in
 * what order, and when it must collect again. Sheets are parsed into the bag under a key, sorted
 * into cascade order, and then matched into a cascade list with separate places for normal, mark
 * and pseudo-element rules. Named sets live in child bags, reached through style names or through
 * links held by elements. Most checks compare selector texts or sequence numbers joined into a
 * string, so a wrong order fails as well as a missing rule.
 */
#include "html/css/style_bag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/cascade_hook.h"
#include "html/css/cascade_list.h"
#include "html/css/css_parser.h"
#include "html/css/master_style.h"
#include "html/css/selector_query.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/view/test_view.h"
#include "tests/html/dom/markup_test_helpers.h"
#include "tool/engine_api.h"

namespace {

using tool::handle;

// The key identifies the sheet for sorting and removal. The url is always t.css, which is what
// links to sets in these tests must name to find them without loading.
void read_into(html::element* owner, const char* key, const std::u16string& css) {
  html::parse_style_sheet(owner, tool::string(key), tool::string("t.css"), tool::wchars(css.data(), int32_t(css.size())),
                          tool::wchars());
}

html::element* find(html::document* doc, const char16_t* selector) {
  return html::find_first_element(nullptr, doc, false, false, tool::wchars(selector, int32_t(std::char_traits<char16_t>::length(selector))));
}

// The selectors of the list's entries, in order.
std::string selectors(const tool::array<html::cascade_entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    // The cast holds because the lists in these tests are filled from style rules only.
    auto* rule = static_cast<html::style_def*>(e.bag.ptr());
    out += (out.empty() ? "" : " | ") + test::utf8(rule->selector_text.chars().trim());
  }
  return out;
}

// Gives an element a computed style that names a style set.
void name_set(html::element* e, const char* set) {
  handle<html::style> s(new html::style());
  s->paragraph.style_set = tool::string(set);
  e->used_style = s.ptr();
}

struct bag_fixture : ::testing::Test {
  test::parsed p = test::parse("<div #outer><div #mid><p #e>x</p></div></div><p #lone>y</p>");
  html::style_bag* bag() { return html::document_style_bag(p.doc.ptr()); }
  html::element* el(const char16_t* sel) { return find(p.doc.ptr(), sel); }
};

TEST_F(bag_fixture, pseudo_element_and_mark_rules_set_aside) {
  read_into(p.doc.ptr(), " ", u"p::before { color: red } p { width: 1px } p::mark(hot) { color: blue } div p { height: 1px }");
  html::cascade_list list;
  // The count covers all matching rules, including the two set aside: the ::before rule leaves
  // only a bit in the mask, and the mark rule goes to a list of its own.
  EXPECT_EQ(bag()->collect_for_element(el(u"#e"), nullptr, list), 4);
  EXPECT_EQ(selectors(list.entries), "p | div p");
  EXPECT_EQ(selectors(list.mark_entries), "p::mark(hot)");
  EXPECT_EQ(list.pseudo_element_mask, uint32_t(html::style_def::pseudo_before));
  for (const auto& r : bag()->rules) EXPECT_EQ(r->hit_count, 1u);
}

TEST_F(bag_fixture, style_set_walks_scope_runs_at_their_top) {
  read_into(p.doc.ptr(), " ", u"@set a { :root > div > p { color: red } p { width: 1px } } @set b { p { height: 1px } }");
  // The set is named on the two divs and not on #e, so its rules reach #e through its ancestors,
  // while b is passed in by name. Scoped at #outer, the selector reads as #outer > #mid > #e.
  name_set(el(u"#outer"), "a");
  name_set(el(u"#mid"), "a");
  html::cascade_list list;
  // The run of two "a" elements scopes at the outer one: :root > div > p
  // matches, and the set is collected once.
  EXPECT_EQ(bag()->collect_from_style_set_names(el(u"#e"), tool::string("b"), list), 3);
  EXPECT_EQ(selectors(list.entries), "p | p | :root > div > p");
  html::cascade_list none;
  // An element outside any tree has no ancestors to walk and must give 0 instead of failing.
  handle<html::element> orphan = html::element::create(html::tag_id(tool::string("p"), true));
  EXPECT_EQ(bag()->collect_from_style_set_names(orphan.ptr(), tool::string("b"), none), 0);
  EXPECT_EQ(bag()->collect_from_style_set_links(orphan.ptr(), none), 0);
}

TEST_F(bag_fixture, holder_walk_uses_cached_sets) {
  read_into(p.doc.ptr(), " ", u"@set a { p { width: 1px } :root p { color: red } }");
  handle<html::style_set_link> h(new html::style_set_link());
  h->name = tool::string("a");
  h->url = tool::string("t.css");
  el(u"#outer")->ensure_rare().holders.push(h.ptr());
  el(u"#mid")->ensure_rare().holders.push(h.ptr());
  el(u"#e")->ensure_rare().holders.push(h.ptr());
  html::cascade_list list;
  // One link sits on all three elements, yet each of the two rules counts once. The lookup is
  // stored in the link, so later walks can use the bag found here.
  EXPECT_EQ(bag()->collect_from_style_set_links(el(u"#e"), list), 2);
  EXPECT_TRUE(h->looked_up);
  EXPECT_EQ(h->bag.ptr(), bag()->find_child_set(tool::string("a")));
}

TEST_F(bag_fixture, missing_holder_set_is_reported_and_registered_empty) {
  handle<html::test_view> v = html::test_view::create();
  p.doc->attach_view(v.ptr());
  // Answers each request at once with a sheet that defines only another set, so the load succeeds
  // but the wanted name is still missing. The size leaves out the zero that ends the literal.
  struct loader : html::resource_loader {
    bool load_request(html::view*, html::request* rq, bool) override {
      const char css[] = "@set other { p { color: red } }";
      rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(css), int32_t(sizeof(css) - 1)));
      return true;
    }
    bool install_font(html::view*, tool::wchars, int32_t, bool, tool::bytes) override { return false; }
    bool define_image_map(html::document*, const html::image_map_definition&) override { return false; }
  } fake;
  html::set_resource_loader(&fake);
  test::captured_output out;
  handle<html::style_set_link> h(new html::style_set_link());
  h->name = tool::string("wanted");
  h->url = tool::string("sets.css");
  el(u"#e")->ensure_rare().holders.push(h.ptr());
  html::cascade_list list;
  EXPECT_EQ(bag()->collect_from_style_set_links(el(u"#e"), list), 0);
  // The loader is a local object held in a global setting, so it must be taken out before the test
  // ends.
  html::set_resource_loader(nullptr);
  p.doc->attach_view(nullptr);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "SSX: @set wanted not found in sets.css\n");
  // An empty set is registered under the missing name, so the name now resolves. The set that the
  // sheet did define is kept as well.
  EXPECT_TRUE(bag()->find_child_set(tool::string("wanted")));
  EXPECT_TRUE(bag()->find_child_set(tool::string("other")));
}

TEST(style_bag, copied_bag_rules_beat_equal_rules_it_took_over) {
  std::u16string css = u"p { color: red }";
  handle<html::style_bag> source = html::parse_style_set_text(tool::wchars(css.data(), int32_t(css.size())), tool::string("s"));
  handle<html::style_bag> copy = html::style_bag::create();
  copy->copy_from(*source);
  handle<html::style_def> later = html::style_def::create();
  html::css_scanner s(u"p", 1, tool::string(), 1);
  tool::array<handle<html::style_def>> list;
  // A false result with one selector in the list is the success case.
  ASSERT_TRUE(!html::style_def::parse_selector_list(s, list) && list.length() == 1);
  handle<html::style_prop_list> decls(new html::style_prop_list());
  copy->add_rule(tool::string(" "), list[0].ptr(), decls.ptr());
  copy->sort_rules();
  // Copying raises the level from 0 to 1, and rules added afterwards take that level. Both rules
  // have selector p and so equal specificity, which leaves the level to decide: the added rule
  // comes last and wins.
  EXPECT_EQ(copy->level, 1u);
  ASSERT_EQ(copy->rules.length(), 2);
  EXPECT_EQ(copy->rules[1].ptr(), list[0].ptr());
  EXPECT_EQ(copy->rules[0]->level, 0u);
}

// Rules added in any order come out in cascade order: specificity, level,
// key (signed bytes, a prefix first), sequence.
TEST(style_bag, rules_sort_by_specificity_level_key_and_sequence) {
  struct rule_case {
    const char16_t* selector;
    const char* key;
    uint32_t level;
  };
  const rule_case added[] = {
      {u"#a", " A", 0},  {u"p", " B", 0},    {u"p", " A", 1},  {u"p", " AB", 0}, {u".c", " A", 0},
      {u"p", "\x80", 0}, {u"p", " A", 0},    {u"div p", " A", 0}, {u"p", " ", 0},  {u"p", " \x7F", 0},
  };
  handle<html::style_bag> bag = html::style_bag::create();
  for (const rule_case& c : added) {
    html::css_scanner s(c.selector, int32_t(std::char_traits<char16_t>::length(c.selector)), tool::string(), 1);
    handle<html::style_def> rule = html::style_def::parse_selector(s);
    ASSERT_TRUE(rule);
    // A rule takes the bag's level at the moment it is added, so the level must be set before
    // add_rule.
    bag->level = c.level;
    handle<html::style_prop_list> decls(new html::style_prop_list());
    bag->add_rule(tool::string(c.key), rule.ptr(), decls.ptr());
  }
  bag->sort_rules();
  std::string order;
  for (const auto& r : bag->rules) order += std::to_string(r->sequence) + " ";
  // "\x80" is a negative byte: it sorts before every printable key.
  EXPECT_EQ(order, "6 9 7 4 2 10 3 8 5 1 ");
  // Checks each neighbouring pair with the comparison itself, apart from the expected string. By
  // that string the level 0 rules for p come first by key, then rule 3 with level 1, then div p,
  // .c and #a by rising specificity.
  for (int32_t i = 1; i < bag->rules.length(); ++i) EXPECT_FALSE(bag->rules[i]->order_before(*bag->rules[i - 1]));
  bag->sort_rules();  // already in order: unchanged
  std::string again;
  for (const auto& r : bag->rules) again += std::to_string(r->sequence) + " ";
  EXPECT_EQ(again, order);
}

// A level too large to pack into the quick key takes the comparing sort:
// every rule is still there, in cascade order.
TEST(style_bag, unpacked_levels_sort_by_comparison) {
  handle<html::style_bag> bag = html::style_bag::create();
  // Equal levels appear twice, so the sequence must break ties: rules 2 and 5 at level 0 come
  // first, then 6, then 3, then 1 and 4 at 70000.
  const uint32_t levels[] = {70000, 0, 3, 70000, 0, 1};
  for (uint32_t level : levels) {
    html::css_scanner s(u"p.a", 3, tool::string(), 1);
    handle<html::style_def> rule = html::style_def::parse_selector(s);
    ASSERT_TRUE(rule);
    bag->level = level;
    handle<html::style_prop_list> decls(new html::style_prop_list());
    bag->add_rule(tool::string(" A"), rule.ptr(), decls.ptr());
  }
  bag->sort_rules();
  std::string order;
  for (const auto& r : bag->rules) order += std::to_string(r->sequence) + " ";
  EXPECT_EQ(order, "2 5 6 3 1 4 ");
}

// One sheet's rules sort by specificity alone, equal ones in sheet order;
// a sheet with more distinct specificities than buckets takes the
// comparing sort and gives the same order.
TEST(style_bag, one_sheet_sorts_by_specificity_then_sheet_order) {
  // 7 shares no factor with 3 or 80, so the class counts run through every remainder in mixed
  // order, and the 200 rules hold many of equal specificity. The extra span on every fifth rule
  // varies the type part too.
  for (int32_t distinct : {3, 80}) {
    SCOPED_TRACE(distinct);
    std::u16string css;
    for (int32_t i = 0; i < 200; ++i) {
      int32_t classes = (i * 7) % distinct;
      css += u"p";
      for (int32_t c = 0; c < classes; ++c) css += u".k";
      css += (i % 5 == 0 ? u" span" : u"");
      css += u" { color: red }\n";
    }
    handle<html::style_bag> bag = html::parse_style_set_text(tool::wchars(css.data(), int32_t(css.size())),
                                                              tool::string("s"));
    ASSERT_EQ(bag->rules.length(), 200);
    for (int32_t i = 1; i < bag->rules.length(); ++i) {
      const html::style_def& a = *bag->rules[i - 1];
      const html::style_def& b = *bag->rules[i];
      // A strict order between all neighbours also rules out two rules that compare as equal.
      ASSERT_TRUE(a.order_before(b)) << i;
      if (a.rule_specificity() == b.rule_specificity()) {
        EXPECT_LT(a.sequence, b.sequence);
      }
    }
  }
}

TEST(style_bag, media_rules_follow_the_view) {
  handle<html::test_view> v = html::test_view::create();
  test::parsed p = test::parse("<p #e>x</p>");
  p.doc->attach_view(v.ptr());
  v->root = p.doc;  // media changes raise the root document's generation
  v->set_media_var(u"wide", tool::value::from_bool(true));
  read_into(p.doc.ptr(), " ", u"@media wide { p { color: red } } p { width: 1px }");
  html::style_bag* bag = html::document_style_bag(p.doc.ptr());
  html::element* e = find(p.doc.ptr(), u"#e");
  html::cascade_list on;
  EXPECT_EQ(bag->collect_for_element(e, nullptr, on), 2);
  // The collection just above was made with wide set, so nothing has changed since.
  EXPECT_FALSE(bag->media_changed(v.ptr(), p.doc.ptr()));
  v->set_media_var(u"wide", tool::value::from_bool(false));
  html::cascade_list off;
  EXPECT_EQ(bag->collect_for_element(e, nullptr, off), 1);
  v->set_media_var(u"wide", tool::value::from_bool(true));
  // The last collection saw wide as false. It is true again and nothing was collected in between,
  // so the bag reports a change; a collection before this check would hide it.
  EXPECT_TRUE(bag->media_changed(v.ptr(), p.doc.ptr()));
  v->root = nullptr;
  p.doc->attach_view(nullptr);
}

TEST(style_bag, rule_to_value_and_asset_name) {
  handle<html::document> doc = html::document::create(tool::wchars(u"v.css"));
  read_into(doc.ptr(), " ", u"  p.a  { color: red; width: 1px !important }");
  html::style_bag* bag = html::document_style_bag(doc.ptr());
  tool::value v;
  bag->rules[0]->to_value(v);
  tool::value type, selector, file, line, props;
  // Returning true goes on to the next entry; the callback keeps only the entries checked below.
  v.visit([&](const tool::value& k, const tool::value& item) {
    std::string key = test::utf8(k.get_string().chars());
    if (key == "type") type = item;
    if (key == "file") file = item;
    if (key == "selector") selector = item;
    if (key == "lineNo") line = item;
    if (key == "properties") props = item;
    return true;
  });
  EXPECT_EQ(test::utf8(type.get_string().chars()), "style-rule");
  EXPECT_EQ(test::utf8(selector.get_string().chars()), "p.a");
  EXPECT_EQ(test::utf8(file.get_string().chars()), "t.css");
  EXPECT_EQ(line.get_int(), 1);
  int items = 0;
  props.visit([&](const tool::value& k, const tool::value& item) {
    ++items;
    if (test::utf8(k.get_string().chars()) == "width") {
      // An important value is passed out as a function of that name, which is how a reader of the
      // value can tell it from a plain one.
      EXPECT_TRUE(item.is_function_named(tool::chars("!important")));
    }
    return true;
  });
  // Counts the entries, since a width missing from the map would otherwise skip the check inside
  // the callback unnoticed.
  EXPECT_EQ(items, 2);
  const vom_passport_t* passport = bag->om_describe();
  ASSERT_TRUE(passport);
  EXPECT_EQ(passport->name_atom, vorlix::name_atom("StyleSet"));
  EXPECT_NE(passport->name_atom, vorlix::name_atom("Other"));
}

}  // namespace

namespace {

// What the bag collects for `e`, and what trying every rule in turn finds.
std::string collected(html::style_bag* bag, html::element* e) {
  html::cascade_list list;
  (void)bag->collect_for_element(e, nullptr, list);
  return selectors(list.entries);
}
// The slow reference for the index: tries every rule in the bag's stored order, which must already
// be the cascade order. Pseudo-element rules are left out, as collecting puts them aside too.
std::string every_rule_tried(html::style_bag* bag, html::element* e) {
  std::string out;
  for (const auto& r : bag->rules)
    if (r->pseudo_element == html::style_def::no_pseudo_element && r->match(e, nullptr, false))
      out += (out.empty() ? "" : " | ") + test::utf8(r->selector_text.chars().trim());
  return out;
}
// Goes depth first, each parent before its children, and passes over text nodes, which cannot be
// matched.
void elements_of(html::element* e, std::vector<html::element*>& out) {
  for (const auto& c : e->children)
    if (c->is_element()) {
      out.push_back(static_cast<html::element*>(c.ptr()));
      elements_of(static_cast<html::element*>(c.ptr()), out);
    }
}

// A large bag finds its candidates by id, class and tag: the same rules in
// the same order as trying each, through sheet changes.
TEST(style_bag, indexed_matching_finds_what_every_rule_finds) {
  test::parsed p = test::parse(
      "<div #x class='a a b'><p class=b title=t>1</p><p #y class='c A'>2</p>"
      "<ul><li class=d>3</li><li>4<em class='b d'>5</em></li></ul><span #Y>6</span><b class=''>7</b></div>");
  read_into(p.doc.ptr(), "k1", u"* { } p { } .a { } .b { } #x { } p.b { } div > .b { } [title] { } p#y.c { }"
                               u" span { } em { } .c { } .d { } li { } ul li { } #y { } p::after { } .a.b { }"
                               u" li .d { } *.A { } #Y { } div#x.a { } :root p { }");
  html::style_bag* bag = html::document_style_bag(p.doc.ptr());
  std::vector<html::element*> all;
  elements_of(p.doc.ptr(), all);
  ASSERT_GE(all.size(), 9u);
  // The elements were gathered once, as only the sheets change between calls. The traces name the
  // step, the id and the tag, since many of the elements have no id.
  auto compare = [&](const char* when) {
    SCOPED_TRACE(when);
    for (html::element* e : all) {
      SCOPED_TRACE(test::utf8(e->attributes.get(html::ATTR_ID).chars()) + "/" + std::to_string(e->tag_id()));
      EXPECT_EQ(collected(bag, e), every_rule_tried(bag, e));
    }
  };
  compare("first sheet");
  // The class list names a twice, yet .a must be collected once. Ids are told apart by case, so #Y
  // below does not pick up the #y rules.
  EXPECT_EQ(collected(bag, find(p.doc.ptr(), u"#x")), "* | .a | .b | .a.b | #x | div#x.a");
  EXPECT_EQ(collected(bag, find(p.doc.ptr(), u"#Y")), "* | span | #Y");
  // A rule added later joins the candidates; a removed sheet's leave them.
  read_into(p.doc.ptr(), "k2", u"em.b { } li { } #x { }");
  compare("second sheet");
  // li .d and em.b have the same specificity; em.b comes from the later sheet and so ends up last.
  EXPECT_EQ(collected(bag, find(p.doc.ptr(), u"em")), "* | em | .b | .d | li .d | em.b");
  bag->remove_sheet(tool::string("k1"));
  compare("first sheet removed");
  // Only the #x rule of the second sheet is left. The one from the first sheet must also be gone
  // from the index.
  EXPECT_EQ(collected(bag, find(p.doc.ptr(), u"#x")), "#x");
}

TEST(style_bag, attribute_tests_make_states_known) {
  test::parsed p = test::parse("<p #e type=x>x</p>");
  read_into(p.doc.ptr(), " ", u"p[type=y] { color: red } p:not([lang]) { width: 1px }");
  html::element* e = find(p.doc.ptr(), u"#e");
  bool relayout = false;
  // An attribute tested by a rule makes its code known as a state, even when the test stands
  // inside :not, as with lang. No rule here tests href, so it stays unknown.
  EXPECT_TRUE(html::document_style_bag(p.doc.ptr())->state_used(html::ATTR_TYPE, relayout));
  EXPECT_TRUE(html::document_style_bag(p.doc.ptr())->state_used(html::ATTR_LANG, relayout));
  EXPECT_FALSE(html::document_style_bag(p.doc.ptr())->state_used(html::ATTR_HREF, relayout));
  // A code known without relayout gains it from the first rule that tests
  // it as an attribute; later rules keep it.
  tool::handle<html::style_bag> bag = html::style_bag::create();
  // Makes the code known beforehand without relayout, so the true result below must come from
  // parsing the two rules.
  bag->set_state_used(html::ATTR_HREF, false);
  const std::u16string css = u"a[href] { color: red } b[href] { color: blue }";
  html::css_parser parser(tool::string(" "), css.data(), int32_t(css.size()), bag.ptr(), tool::string("t.css"));
  ASSERT_TRUE(parser.parse(tool::wchars(), false));
  EXPECT_EQ(bag->rules.length(), 2);
  ASSERT_TRUE(bag->state_used(html::ATTR_HREF, relayout));
  EXPECT_TRUE(relayout);
  // Through the element: the tree asks the installed resolver.
  html::install_cascade_hooks();
  EXPECT_TRUE(e->match_state_selector(html::ATTR_TYPE, relayout));
}

}  // namespace
