/*
 * Checks how selector text becomes a chain of compounds, how that chain is matched against
 * elements, and how state names map to bits. Parser cases go through describe, which turns a chain
 * back into text for comparison with a table. Matching cases build a small tree from markup, pick
 * an element by id and pass it to matches, which parses the selector afresh on each call. Element
 * pointers are raw, so the parsed document they come from stays in a local for the whole test.
 */
#include "html/css/style_def.h"

#include <gtest/gtest.h>

#include <string>

#include "html/css/css_scanner.h"
#include "html/css/state_name_table.h"
#include "html/dom/state_names.h"
#include "tests/html/dom/markup_test_helpers.h"

namespace {

// Widens char by char with no decoding, so it is right for ASCII text only.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Writes the parts in a fixed order, whatever order the selector had, and the expected text in a
// table must follow it: the states come after the conditions, and the negations come last.
std::string describe_compound(const html::style_def& c) {
  std::string out;
  // -1 is the explicit "*". An id of 0 prints nothing, so a compound without a tag starts with its
  // next part.
  if (c.tag_id == -1) out += "*";
  if (c.tag_id > 0) out += html::tag_name(c.tag_id).c_str();
  if (c.id.length()) out += "#" + test::utf8(c.id.chars());
  // The operator is printed as a decimal number, 0 for a bare name. A class is stored like "~=",
  // so "div.a" gives "div[class 126 a]".
  for (const auto& k : c.conditions)
    out += "[" + std::string(html::attribute_name(k.attribute).c_str()) + " " + std::to_string(k.op) + " " +
           test::utf8(k.value.chars()) + "]";
  const html::compound_rare& r = c.rare();
  if (r.nth.present) out += ":nth(" + std::to_string(r.nth.a) + "," + std::to_string(r.nth.b) + ")";
  if (r.nth_last.present) out += ":nth-last(" + std::to_string(r.nth_last.a) + "," + std::to_string(r.nth_last.b) + ")";
  char buf[64];
  if (c.state_mask[0] || c.state_mask[1]) {
    std::snprintf(buf, sizeof buf, ":state(%x,%x)", c.state_mask[0], c.state_mask[1]);
    out += buf;
  }
  if (c.pseudo_element != html::style_def::no_pseudo_element) {
    std::snprintf(buf, sizeof buf, "::%x", unsigned(c.pseudo_element));
    out += buf;
  }
  if (r.marks.count()) out += "::marks(" + std::to_string(r.marks.count()) + ")";
  if (r.child_of_type) out += ":has(" + std::string(html::tag_name(r.child_of_type).c_str()) + ")";
  if (r.lang.length()) out += ":lang(" + test::utf8(r.lang.chars()) + ")";
  // Negated compounds hang on one list linked through left, with the last one parsed at the head:
  // "div:not(.a):not(p)" prints the p first.
  for (const html::style_def* n = r.not_list.ptr(); n; n = n->left.ptr()) out += ":not(" + describe_compound(*n) + ")";
  return out;
}

// Takes the rightmost compound and follows left, putting each text in front of what is already
// there. The combinator between two compounds is stored on the left one, hence the look at
// s->left. For "a > > b" the walk starts at b, reads child_depth 2 from a and makes ">>b", then
// adds a in front.
std::string describe(const html::style_def* s) {
  std::string out;
  for (; s; s = s->left.ptr()) {
    std::string comb;
    if (s->left) {
      if (s->left->child_depth) comb = std::string(size_t(s->left->child_depth), '>');
      else if (s->left->sibling_combinator == 1) comb = "+";
      else if (s->left->sibling_combinator == 2) comb = "~";
      else comb = "_";
    }
    out = comb + describe_compound(*s) + out;
  }
  return out;
}

struct parse_case {
  const char* text;
  const char* chain;  // empty: the selector fails
};

// Some rows show a rewrite: "first-child" becomes nth(0,1), "odd" becomes 2n+1, and "a:link"
// becomes a test for href. "> a" gets a compound in front with the same bit that ":root" sets in
// "x:hover:root". In "x:checked:unchecked" the later state removes the earlier one. Pseudo-class
// names mind case, tag names don't.
const parse_case parse_cases[] = {
    {"p:before", "p::1000000"},
    {"p::before", "p::1000000"},
    {"p:marker", ""},
    {"input::placeholder", "input::10000000"},
    {"input::-webkit-input-placeholder", "input::10000000"},
    {"input::-moz-placeholder", "input::10000000"},
    {"input:placeholder-shown", "input[placeholder 0 ]:state(40000,0)"},
    {"p::before::after", ""},
    {"li:nth-child(2n-1)", "li:nth(2,-1)"},
    {"li:nth-child(-n+3)", "li:nth(-1,3)"},
    {"li:nth-child(odd)", "li:nth(2,1)"},
    {"li:nth-child( 5 )", "li:nth(0,5)"},
    {"li:nth-child(n+)", ""},
    {"li:nth-last-child(1)", "li:nth-last(0,1)"},
    {"li:first-child", "li:nth(0,1)"},
    {"::mark(a, b a)", "::marks(2)"},
    {"> a", ":state(0,80000000)>a"},
    {"a > > b", "a>>b"},
    {"a + b ~ c d", "a+b~c_d"},
    {"div#x.a.b", "div#x[class 126 a][class 126 b]"},
    {"(nm)|text", "[name 61 nm][type 61 text]"},
    {"[x][y=1][z==A][w~=v][v%=V][u|=en][t^=s][s$=e][r*=m]",
     "[x 0 ][y 61 1][z 35 A][w 126 v][v 37 V][u 124 en][t 94 s][s 36 e][r 42 m]"},
    {"[title='a b']", "[title 61 a b]"},
    {"a:link", "a[href 0 ]"},
    {"x:checked:unchecked", "x:state(80000000,0)"},
    {"x:hover:root", "x:state(2,80000000)"},
    {"x:Hover", ""},
    {"div:not(.a):not(p)", "div:not(p):not([class 126 a])"},
    {"div:not(::before)", ""},
    {"div:has(p):lang(en-US)", "div:has(p):lang(en-US)"},
    {"*", "*"},
    {"a $ b", ""},
    // Tag names in any case, read again and again, and names around the
    // eight characters that are remembered by their bytes.
    {"DIV.a", "div[class 126 a]"},
    {"Div div DIV", "div_div_div"},
    {"abcdefgh abcdefghi Abcdefgh abcdefgh", "abcdefgh_abcdefghi_abcdefgh_abcdefgh"},
    // Attribute names, remembered the same way: read twice, at eight and
    // nine characters, in another case (the registry ignores case).
    {"[data-abc][data-abcd][data-abc][x][data-abcd]",
     "[data-abc 0 ][data-abcd 0 ][data-abc 0 ][x 0 ][data-abcd 0 ]"},
    {"[data-abc][Data-abc][DATA-ABCD][data-abcdefgh]", "[data-abc 0 ][data-abc 0 ][data-abcd 0 ][data-abcdefgh 0 ]"},
};

// A failed parse gives a null handle, turned into the empty string so that refused and accepted
// rows share one comparison.
TEST(style_def, parse_table) {
  for (const auto& c : parse_cases) {
    SCOPED_TRACE(c.text);
    std::u16string text = wide(c.text);
    html::css_scanner s(text.data(), int32_t(text.size()), "t.css", 1);
    tool::handle<html::style_def> sel = html::style_def::parse_selector(s);
    EXPECT_EQ(sel ? describe(sel.ptr()) : std::string(), c.chain);
  }
}

TEST(style_def, list_parsing) {
  auto parse_list = [](const char* text, tool::array<tool::handle<html::style_def>>& out) {
    std::u16string w = wide(text);
    html::css_scanner s(w.data(), int32_t(w.size()), "t.css", 1);
    return html::style_def::parse_selector_list(s, out);
  };
  tool::array<tool::handle<html::style_def>> out;
  // The broken second member spoils the whole list: nothing is left in out, not even the valid "a"
  // before it.
  EXPECT_FALSE(parse_list("a, b[, c", out));
  EXPECT_EQ(out.length(), 0);
  EXPECT_TRUE(parse_list("a, b > c { color: red }", out));
  ASSERT_EQ(out.length(), 2);
  EXPECT_EQ(test::utf8(out[1]->selector_text.chars()), "b > c");
  // The same array serves the next call, so it is emptied to make the 2 below come from that call
  // alone.
  out.size(0);
  EXPECT_FALSE(parse_list("a , b", out));  // the end of text, not a failure
  EXPECT_EQ(out.length(), 2);
}

// The last case pins the limit from the inside: one "a" and max_compounds - 1 times " b" make
// exactly max_compounds, which is still accepted.
TEST(style_def, long_selectors_are_bounded) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "a ";
  std::u16string w = wide(text);
  html::css_scanner s(w.data(), int32_t(w.size()), "t.css", 1);
  EXPECT_FALSE(html::style_def::parse_selector(s));
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += ":not(";
  std::u16string w2 = wide("a" + nested);
  html::css_scanner s2(w2.data(), int32_t(w2.size()), "t.css", 1);
  EXPECT_FALSE(html::style_def::parse_selector(s2));
  std::string chain = "a";
  for (int i = 0; i < html::style_def::max_compounds - 1; ++i) chain += " b";
  std::u16string w3 = wide(chain);
  html::css_scanner s3(w3.data(), int32_t(w3.size()), "t.css", 1);
  EXPECT_TRUE(html::style_def::parse_selector(s3));
}

// Returns the first hit in document order, the root included, or null if no element has the id.
html::element* find_id(html::element* root, const char* id) {
  std::u16string w = wide(id);
  std::vector<html::element*> stack{root};
  while (!stack.empty()) {
    html::element* e = stack.back();
    stack.pop_back();
    if (e->attributes.get(html::ATTR_ID).chars().equals(tool::wchars(w.data(), int32_t(w.size())))) return e;
    // Children are pushed last to first, so the first child is popped next and document order
    // holds. Other nodes are left out, which makes the cast to element valid.
    for (int32_t i = e->children.length() - 1; i >= 0; --i)
      if (e->children[i]->is_element()) stack.push_back(static_cast<html::element*>(e->children[i].ptr()));
  }
  return nullptr;
}

// A selector that fails to parse also gives false, so a row that expects false needs a selector
// known to parse.
bool matches(const char* selector, html::element* e, html::element* scope = nullptr) {
  std::u16string w = wide(selector);
  html::css_scanner s(w.data(), int32_t(w.size()), "", 1);
  tool::handle<html::style_def> sel = html::style_def::parse_selector(s);
  return sel && sel->match(e, scope, false);
}

TEST(style_def, match_table) {
  test::parsed p = test::parse(
      "<div #top lang=en-US theme=dark-blue>"
      "<ul #list><li #l1>1</li><li #l2>2</li><li #l3 class='x y'>3</li><li #l4 data-x>4</li><li #l5>5</li></ul>"
      "<div #two><p #p1>a</p><p #p2>b</p><span #s1>c</span></div>"
      "<div #one><p #only>a</p></div>"
      "<section #outer class=m><section #inner class=m><b #deep>x</b></section></section>"
      "<a #lnk href=x type=Text>l</a>"
      "</div>");
  html::element* root = p.doc.ptr();
  struct match_case {
    const char* selector;
    const char* id;
    bool expected;
  };
  // Positions count from 1. 2n-1 gives 1, 3, 5, so l2 is out; -n+3 gives 3, 2, 1, so l4 is out; 0
  // fits no position. On type=Text, "=" minds case, while "==" and "%=" don't. The lang and theme
  // rows are answered by the attributes of the ancestor #top, and :theme(blue) accepts one word of
  // dark-blue.
  const match_case cases[] = {
      {"li:nth-child(2n-1)", "l1", true},  {"li:nth-child(2n-1)", "l2", false},
      {"li:nth-child(2n-1)", "l5", true},  {"li:nth-child(-n+3)", "l3", true},
      {"li:nth-child(-n+3)", "l4", false}, {"li:nth-child(n+2)", "l1", false},
      {"li:nth-child(n+2)", "l2", true},   {"li:nth-child(n)", "l4", true},
      {"li:nth-child(0)", "l1", false},    {"li:nth-child(2n+0)", "l4", true},
      {"li:nth-last-child(1)", "l5", true}, {"li:nth-last-child(1)", "l4", false},
      {"ul > li", "l1", true},             {"div > li", "l1", false},
      {"div > > li", "l1", true},          {"li + li", "l2", true},
      {"li + li", "l1", false},            {"#l1 ~ .x", "l3", true},
      {"[data-x]", "l4", true},            {"[data-x=a]", "l4", false},
      {"[data-y=a]", "l4", false},         {"[class~=y]", "l3", true},
      {"[class^=x]", "l3", true},          {"[class$=y]", "l3", true},
      {"[class*=' ']", "l3", true},        {"[type==text]", "lnk", true},
      {"[type=text]", "lnk", false},       {"[type%=TEXT]", "lnk", true},
      {"a|Text", "lnk", true},              {"a:link", "lnk", true},
      {"p:first-of-type", "p1", true},     {"p:first-of-type", "p2", false},
      {"p:last-of-type", "p2", true},      {"p:only-of-type", "only", true},
      {"p:only-child", "only", true},      {"p:only-child", "p1", false},
      {"div:has-child-of-type(p)", "two", false}, {"div:has(p)", "two", true},
      {"div:has-child-of-type(p)", "one", true},
      {":lang(en)", "l1", true},           {":lang(en-US)", "l1", true},
      {":lang(en-GB)", "l1", false},       {":theme(blue)", "p1", true},
      {":theme(dark-blue)", "p1", true},   {":theme(red)", "p1", false},
      {".m b", "deep", true},              {"section.m > section.m > b", "deep", true},
      {"div:not(#two)", "one", true},      {"div:not(#two)", "two", false},
      {"*", "p1", true},                   {"span:root", "s1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.selector) + " on " + c.id);
    html::element* e = find_id(root, c.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(matches(c.selector, e), c.expected);
  }
}

// A leading ">" starts at the scope element: b is a child of a and matches, while c is a
// grandchild and doesn't. With b as the scope, ":root" means b.
TEST(style_def, scope_and_leading_child_combinator) {
  test::parsed p = test::parse("<div #a><p #b><i #c>x</i></p></div>");
  html::element* a = find_id(p.doc.ptr(), "a");
  html::element* b = find_id(p.doc.ptr(), "b");
  html::element* c = find_id(p.doc.ptr(), "c");
  EXPECT_TRUE(matches("> p", b, a));
  EXPECT_FALSE(matches("> i", c, a));
  EXPECT_TRUE(matches(":root > i", c, b));
  EXPECT_FALSE(matches("div i", c, b));  // the walk stops at the scope's parent
  // The scope itself is still within reach: the p is b, so this matches where "div i" does not.
  EXPECT_TRUE(matches("p i", c, b));
}

TEST(style_def, descendant_combinator_does_not_backtrack) {
  // "a b" finds the nearest b ancestor and tests a only above it.
  test::parsed p = test::parse("<x #top><y #y1 class=k><y #y2><z #z>q</z></y></y></x>");
  html::element* z = find_id(p.doc.ptr(), "z");
  EXPECT_TRUE(matches("x y z", z));
  // y2 is the nearest y; ".k" is then looked for above y2, where y1 is.
  EXPECT_TRUE(matches(".k y z", z));
  // "y > y z" tests y2 as the second y: y1 is its parent, so it matches.
  EXPECT_TRUE(matches("y > y z", z));
  // "#y1 > y z" uses y2, whose parent is y1.
  EXPECT_TRUE(matches("#y1 > y z", z));
  // "#top > y z": y2 is the nearest y, and its parent y1 is not #top;
  // without backtracking y1 is never tried as the "y".
  EXPECT_FALSE(matches("#top > y z", z));
}

// Without a parent there are no siblings to count: nth-child accepts the element even with 2,
// while first-of-type refuses it.
TEST(style_def, element_without_parent) {
  auto lone = html::element::create(html::TAG_P);
  EXPECT_TRUE(matches("p:nth-child(2)", lone.ptr()));
  EXPECT_FALSE(matches("p:first-of-type", lone.ptr()));
}

TEST(style_def, states_and_specificity) {
  test::parsed p = test::parse("<button #b>x</button>");
  html::element* b = find_id(p.doc.ptr(), "b");
  EXPECT_FALSE(matches("button:hover", b));
  b->state.low |= html::STATE_HOVER;
  EXPECT_TRUE(matches("button:hover", b));

  auto specificity_of = [](const char* text) {
    std::u16string w = wide(text);
    html::css_scanner s(w.data(), int32_t(w.size()), "", 1);
    auto sel = html::style_def::parse_selector(s);
    auto sp = sel->count_specificity();
    // The parser counts as it goes; both counts agree.
    EXPECT_EQ(sel->rule_specificity(), sp) << text;
    return std::to_string(sp.ids) + "," + std::to_string(sp.classes) + "," + std::to_string(sp.tags);
  };
  // A repeated class counts twice and :hover counts as a class, but :root adds nothing. In the
  // fourth row div and li give 2 tags, and the three qualifiers together give a single class
  // point.
  EXPECT_EQ(specificity_of(".a.a"), "0,2,0");
  EXPECT_EQ(specificity_of("#x:hover"), "1,1,0");
  EXPECT_EQ(specificity_of("div:root"), "0,0,1");
  EXPECT_EQ(specificity_of("div:not(.a) li:nth-child(2):first-of-type"), "0,1,2");
  EXPECT_EQ(specificity_of("::mark(a b)[x]"), "0,3,0");
}

TEST(state_names, table) {
  uint32_t w0 = 0, w1 = 0, r0 = 0, r1 = 0;
  ASSERT_TRUE(html::state_bits_by_name("readonly", w0, w1));
  ASSERT_TRUE(html::state_bits_by_name("read-only", r0, r1));
  EXPECT_EQ(w0, 0x100u);
  EXPECT_EQ(r0, w0);
  EXPECT_FALSE(html::state_bits_by_name("Hover", w0, w1));
  // A successful lookup fills both words: this bit lies in the second, and the first comes out as
  // zero.
  ASSERT_TRUE(html::state_bits_by_name("has-child", w0, w1));
  EXPECT_EQ(w0, 0u);
  EXPECT_EQ(w1, 0x40000000u);
  // As a state name "link" has a bit of its own, though the selector ":link" is read as a test for
  // href.
  ASSERT_TRUE(html::state_bits_by_name("link", w0, w1));
  EXPECT_EQ(w0, 1u);

  html::state_name_table t;
  // The flag decides whether a missing name is added. Without it a miss gives -1; with it the new
  // row gets an index that later lookups return, and its bits start at zero.
  EXPECT_EQ(t.find_or_add("x", false), -1);
  int32_t i = t.find_or_add("x", true);
  EXPECT_EQ(t.find_or_add("x", false), i);
  EXPECT_EQ(t.at(i).word0, 0u);
  EXPECT_EQ(t.at(99).word1, 0u);  // outside: the shared empty item
}

// The pseudo-classes, the style expressions' state names and the script
// names are read from one list: each reader answers that row's bits.
TEST(state_names, one_list_for_every_reader) {
  int pseudo_classes = 0;
  for (const html::state_name_row& r : html::state_name_rows()) {
    SCOPED_TRACE(r.selector ? r.selector : r.script);
    uint32_t w0 = 0, w1 = 0;
    html::ui_state bits;
    if (r.selector) {
      const tool::chars name = tool::chars::from_cstr(r.selector);
      const bool pseudo = (r.uses & html::STATE_USE_PSEUDO_CLASS) != 0;
      // The reader must agree with the flag both ways: accept a flagged name and refuse one
      // without the flag.
      ASSERT_EQ(html::selector_state_bits(name, w0, w1), pseudo);
      if (pseudo) {
        ++pseudo_classes;
        EXPECT_EQ(w0, r.bits.low);
        EXPECT_EQ(w1, r.bits.high);
      }
      const bool style_name = (r.uses & html::STATE_USE_STYLE_NAME) != 0;
      ASSERT_EQ(html::state_bits_by_name(name, w0, w1), style_name);
      ASSERT_EQ(html::state_flag_by_name(name, bits), style_name);
      if (style_name) {
        EXPECT_EQ(w0, r.bits.low);
        EXPECT_EQ(w1, r.bits.high);
        EXPECT_EQ(bits, r.bits);
      }
    }
    if (r.script) {
      ASSERT_TRUE(html::state_flag_by_script_name(tool::chars::from_cstr(r.script), bits));
      EXPECT_EQ(bits, r.bits);
    }
  }
  // Pins the size of the list: adding a row with the pseudo-class flag, or taking the flag from
  // one, means changing this number too.
  EXPECT_EQ(pseudo_classes, 38);

  // ":root" and ":window-root" test the derived bits; ":link" is not a state.
  test::parsed p = test::parse("<div #d>x</div>");
  html::element* d = find_id(p.doc.ptr(), "d");
  // ":root" needs a scope: d is the root when it is its own scope, and is not when none is given.
  EXPECT_TRUE(matches("div:root", d, d));
  EXPECT_FALSE(matches("div:root", d));
  EXPECT_FALSE(matches("div:link", d));
  // Testing one of an exclusive pair drops the other from the mask.
  d->state.low |= html::STATE_CHECKED;
  // The later name wins: this mask keeps only the checked bit, which d has, and the reverse order
  // keeps only the unchecked bit.
  EXPECT_TRUE(matches("div:unchecked:checked", d));
  EXPECT_FALSE(matches("div:checked:unchecked", d));
}

}  // namespace
