/*
 * Feeds style sheet text to the CSS parser and compares what lands in a style bag with rules, keys
 * and messages written as plain strings. The fixture gives a test its own document; read() parses
 * into that document's bag, and rules() renders the bag through rules_of and joined. Rules pile up
 * in the bag from one read to the next, so the table-driven tests clear it before a row. A
 * diagnostics object captures messages while it is in scope, and served_sheets answers @import
 * requests from memory, so both must exist before the read they observe.
 */
#include "html/css/css_parser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "html/css/master_style.h"
#include "html/css/style_bag.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/values/eval_conduit.h"
#include "tests/html/dom/markup_test_helpers.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace {

using tool::handle;

// The returned string owns its units. The parser is handed a bare pointer and length, so callers
// keep the string in a variable until the parse call has returned.
std::u16string wide(const std::string& s) {
  tool::ustring w = tool::from_utf8(tool::chars(s.data(), int32_t(s.size())));
  return std::u16string(w.c_str(), size_t(w.length()));
}

// Diagnostics with their severity, "1:" or "2:" before the text.
class diagnostics {
 public:
  // Installs a handler that points at this object and keeps the one it replaced for the destructor
  // to put back. Objects that overlap must therefore end in the reverse order of their creation,
  // as locals of one scope do. While a newer one is alive, the older one receives nothing.
  diagnostics() { previous_ = tool::set_debug_output({&diagnostics::write, this}); }
  ~diagnostics() { tool::set_debug_output(previous_); }
  std::vector<std::string> lines;
  // Adds no separator of its own, because the expected messages below bring their line feeds with
  // them. An empty result means nothing was reported.
  std::string all() const {
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
  }

 private:
  // Static, since the handler is a plain function plus a context pointer, which comes back here as
  // self. The text is converted into an owned string at once, so nothing depends on the caller's
  // buffer later.
  static void write(void* self, int, int severity, const char16_t* text, int32_t length) {
    static_cast<diagnostics*>(self)->lines.push_back(std::to_string(severity) + ":" +
                                                     test::utf8(tool::wchars(text, length)));
  }
  tool::debug_output_handler previous_;
};

std::string key_text(const tool::string& key) {
  std::string out;
  for (int32_t i = 0; i < key.length(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and slip past the comparison
    // below; the cast keeps it in 128 to 255.
    auto c = static_cast<unsigned char>(key.c_str()[i]);
    // The number after \x is decimal, not hex: byte 0x7F prints as \x127. The expected keys in the
    // import tests are written that way.
    if (c >= 0x7F) out += "\\x" + std::to_string(c);
    else out += char(c);
  }
  return out;
}

// "selector key {prop,prop}" per rule, in the bag's order.
std::vector<std::string> rules_of(const html::style_bag* bag) {
  std::vector<std::string> out;
  for (const auto& r : bag->rules) {
    std::string line = test::utf8(r->selector_text.chars().trim()) + " '" + key_text(r->order_key) + "' {";
    // A rule without a list prints the same empty braces as a rule whose list is empty, so a test
    // that must tell them apart has to look at the pointer. Variables and attribute assignments
    // are not printed either.
    if (r->declarations) {
      bool first = true;
      for (const auto& d : r->declarations->normal) {
        line += first ? "" : ",";
        // An id below zero has no property name to look up. Such a declaration still occupies a
        // place in the list, and the question mark makes it visible: "height: 2px; nosuch: 3"
        // prints as {height,?}.
        line += d.id < 0 ? std::string("?") : std::string(html::css_property_name(d.id).c_str());
        first = false;
      }
      // Important declarations are held in a separate list, so they print after the normal ones
      // whatever their order in the source. Each carries its own "!".
      for (const auto& d : r->declarations->important) {
        line += first ? "!" : ",!";
        line += html::css_property_name(d.id).c_str();
        first = false;
      }
    }
    out.push_back(line + "}");
  }
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  // The separator depends on the text gathered so far, not on an index. That works because a line
  // from rules_of is never empty: it has at least the quotes and braces.
  for (const auto& s : v) out += (out.empty() ? "" : " | ") + s;
  return out;
}

// Sheets served by name to requests without a view.
struct served_sheets {
  std::map<std::string, std::string> files;
  // Counts lookups that find nothing as well, so it measures how often the parser asked and not
  // how many sheets it got.
  int requests = 0;
  served_sheets() {
    // The callback captures this object by pointer, so it must be removed before the object goes;
    // the destructor does that. Only one can be installed at a time, and a second object would
    // replace the first.
    html::set_host_load_callback([this](html::request* rq) {
      ++requests;
      std::string url = test::utf8(rq->url.chars());
      auto it = files.find(url.substr(url.rfind('/') + 1));
      if (it == files.end()) return false;
      rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(it->second.data()), int32_t(it->second.size())));
      return true;
    });
  }
  ~served_sheets() { html::set_host_load_callback(nullptr); }
};

// The test framework builds a new fixture object for each TEST_F, so neither rules nor constants
// carry over from one test to another.
struct sheet_fixture : ::testing::Test {
  handle<html::document> doc = html::document::create(tool::wchars(u"test.css"));
  html::style_bag* bag() { return html::document_style_bag(doc.ptr()); }
  // The sheet key is a single space, which is why the keys expected below start with one: ' A' is
  // this key plus the letter the parser added. The default empty media text sets no condition on
  // the sheet.
  void read(const std::string& css, const std::string& media = "", const char* url = "test.css") {
    std::u16string text = wide(css), m = wide(media);
    html::parse_style_sheet(doc.ptr(), tool::string(" "), tool::string(url),
                            tool::wchars(text.data(), int32_t(text.size())), tool::wchars(m.data(), int32_t(m.size())));
  }
  std::string rules() { return joined(rules_of(bag())); }
};

// ---- rules, keys and recovery ----

TEST_F(sheet_fixture, rules_keep_keys_declarations_and_cascade_order) {
  // The bag sorts by selector weight and keeps source order among equals. #x is written second yet
  // comes last, and the closing p lands behind div but ahead of p.a. The comma group turns into
  // two rules that the sort then separates.
  read("p { color: red } #x { width: 1px } p.a, div { height: 2px; nosuch: 3 } p { margin: 0 !important }");
  EXPECT_EQ(rules(),
            "p ' A' {color} | div ' A' {height,?} | p ' A' {!margin} | p.a ' A' {height,?} | #x ' A' {width}");
  // The comma group shares one list; the later equal rule comes later.
  EXPECT_EQ(bag()->rules[1]->declarations.ptr(), bag()->rules[3]->declarations.ptr());
  // Both rules weigh the same, so sequence is what keeps the later one behind.
  EXPECT_LT(bag()->rules[1]->sequence, bag()->rules[2]->sequence);
  EXPECT_EQ(bag()->rules[4]->line, 1);
}

// Selector texts and class names are kept in blocks the sheet's rules
// share: many rules fill several blocks, and one selector longer than a
// block gets its own. Every text outlives the sheet's own text and comes
// back whole.
TEST_F(sheet_fixture, selector_texts_outlive_the_sheet_text) {
  std::vector<std::string> written;
  std::string css;
  for (int i = 0; i < 600; ++i) written.push_back("div.rule" + std::to_string(i) + " > p.some-longer-class-name");
  // One class name of 5000 letters, far longer than the generated selectors before it.
  written.push_back("p." + std::string(5000, 'k'));
  written.push_back("a");
  for (const std::string& sel : written) css += sel + " { color: red }\n";
  read(css);  // its UTF-16 copy of the sheet is gone when it returns
  // The bag reorders rules by weight, so "a", written last, does not come last. Multisets ignore
  // the order but still count repeats, which matters because the long class name occurs 600 times.
  std::multiset<std::string> expected(written.begin(), written.end()), kept;
  std::multiset<std::string> expected_classes, kept_classes;
  // Takes each class name from its dot to the next space: "div.rule7 > p.some-longer-class-name"
  // gives "rule7" and "some-longer-class-name". For the last name find returns npos, and the huge
  // length that results is cut by substr at the end of the string.
  for (const std::string& sel : written)
    for (size_t dot = sel.find('.'); dot != std::string::npos; dot = sel.find('.', dot + 1))
      expected_classes.insert(sel.substr(dot + 1, sel.find(' ', dot) - dot - 1));
  // A rule object is the rightmost compound of its selector, and left leads to the compound before
  // it. The walk thus gathers the class names of the whole selector from right to left.
  auto class_names = [](const html::style_def& rule, std::multiset<std::string>& out) {
    for (const html::style_def* c = &rule; c; c = c->left.ptr())
      for (const auto& cond : c->conditions) out.insert(test::utf8(cond.value.chars()));
  };
  for (const auto& r : bag()->rules) {
    kept.insert(test::utf8(r->selector_text.chars()));
    class_names(*r, kept_classes);
  }
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(kept_classes, expected_classes);
  // The texts stay while the rules live, also once the bag lets them go.
  tool::array<tool::handle<html::style_def>> held = bag()->rules;
  bag()->clear();
  std::multiset<std::string> after, after_classes;
  for (const auto& r : held) {
    after.insert(test::utf8(r->selector_text.chars()));
    class_names(*r, after_classes);
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(after_classes, expected_classes);
  // A compound held apart from its dying rule keeps its class names.
  held.size(0);
  read("div.outer > p.inner { color: red }");
  ASSERT_EQ(bag()->rules.length(), 1);
  // Takes a handle to the "div.outer" part only. The clear below then drops the bag's reference to
  // the whole rule, and this handle alone must keep the compound and its class name alive.
  tool::handle<html::style_def> left = bag()->rules[0]->left;
  ASSERT_TRUE(left);
  bag()->clear();
  ASSERT_EQ(left->conditions.length(), 1);
  EXPECT_EQ(test::utf8(left->conditions[0].value.chars()), "outer");
}

// The bag links of dying rules' declarations are given back together; a
// list held apart from its rule, or shared with a living rule, keeps its link.
TEST_F(sheet_fixture, held_declarations_keep_their_bag_link) {
  std::string css;
  for (int i = 0; i < 60; ++i) css += "p.c" + std::to_string(i) + " { color: red }\n";
  css += "a, b { width: 1px }\n";
  // The second round parses the same text after the first round's rules were released, so a link
  // that was given back twice, or too early, has a chance to show up.
  for (int round = 0; round < 2; ++round) {
    bag()->clear();
    read(css);
    // Sixty single rules plus two from the comma group.
    ASSERT_EQ(bag()->rules.length(), 62);
    // The plain a and b weigh less than the class selectors and take places 0 and 1, so index 5 is
    // p.c3, whose list no other rule shares.
    handle<html::style_prop_list> alone = bag()->rules[5]->declarations;
    // Holds the rule b while a dies in the clear. Their common list then has a dead owner and a
    // living one, and must not lose its link on account of the dead one.
    handle<html::style_def> sibling;
    for (const auto& r : bag()->rules)
      if (test::utf8(r->selector_text.chars().trim()) == "b") sibling = r;
    ASSERT_TRUE(alone && sibling);
    bag()->clear();
    EXPECT_EQ(alone->bag.ptr(), bag());
    EXPECT_EQ(sibling->declarations->bag.ptr(), bag());
    EXPECT_EQ(sibling->declarations->normal.length(), 1);
  }
  // The links the cleared rules gave back leave the held ones working.
  read("i { height: 2px }");
  EXPECT_EQ(bag()->rules[0]->declarations->bag.ptr(), bag());
}

// The expected texts use the formats of the fixture's rules() and diagnostics::all(). An empty
// messages field is an assertion too: the input must be accepted silently.
struct recovery_case {
  const char* name;
  const char* css;
  const char* rules;
  const char* messages;
};

const recovery_case recovery_cases[] = {
    {"skip takes the block's brace: the next rule survives", "a { 5 } b { color: red }", "a ' A' {} | b ' A' {color}",
     "1:unrecognized property name syntax at (test.css(1))\n"},
    {"unterminated block keeps what it read", "a { color: red; width: 1px", "a ' A' {color,width}", ""},
    {"name without colon is a fatal block error", "a { color red } b { width: 1px }", "a ' A' {} | b ' A' {width}",
     "2:bad property declaration syntax of 'color' at (test.css(1))\n"},
    {"bad value warns and reading goes on", "a { color: 45deg; width: 1px }", "a ' A' {width}",
     "1:unrecognized property syntax of 'color' at (test.css(1))\n"},
    {"bad selector skips its block", "a } { color: red } b { width: 1px }", "b ' A' {width}",
     "1:unrecognized css selector at (test.css(1))\n"},
    {"@charset is dropped whole: the rule after it stays", "@charset \"utf-8\"; a { color: red } b { width: 1px }",
     "a ' A' {color} | b ' A' {width}", ""},
    {"unknown at-rule with a block is dropped whole", "@page :first { margin: 1in; @top { x: y } } a { color: red }",
     "a ' A' {color}", ""},
    {"unknown at-rule with a ';' inside a string", "@namespace x \"a;b\"; a { color: red }", "a ' A' {color}", ""},
    {"unknown at-rule closed by its enclosing block", "@media all { @foo bar } a { color: red }",
     "a ' A' {color}", ""},
    {"at-names are case-sensitive: another case is an unknown at-rule", "@MEDIA screen { a { color: red } } b { width: 1px }",
     "b ' A' {width}", ""},
    {"standard media queries compile beside engine expressions",
     "@media screen and (max-width: 430px), width > 1px { a { color: red } } b { width: 1px }",
     "a ' A' {color} | b ' A' {width}", ""},
    {"failing media condition: block skipped, sheet read on", "@media ((( { a { color: red } } b { width: 1px }",
     "b ' A' {width}", "1:error parsing media section at (test.css(1))\n"},
    {"variables and attribute assignments", "a { var(w): 3px; --h: 4px; attr(title): \"t\" }", "a ' A' {}", ""},
    {"bad variable declaration", "a { var(w) 3px } b { width: 1px }", "a ' A' {} | b ' A' {width}",
     "2:bad variable declaration syntax of 'w' at (test.css(1))\n"},
    {"punctuation without spaces", "a{color:red;width:1px}b{height:2px;}", "a ' A' {color,width} | b ' A' {height}",
     ""},
    {"punctuation after spaces, tabs, line feeds and comments",
     "a {\n color\n :\n red ;\twidth\t:1px ;; height /* c */ : 2px /* d */ ; }", "a ' A' {color,width,height}", ""},
    {"lines counted across punctuation", "a { color : red ;\n\n width 1px }", "a ' A' {color}",
     "2:bad property declaration syntax of 'width' at (test.css(3))\n"},
};

TEST_F(sheet_fixture, recovery_table) {
  for (const auto& c : recovery_cases) {
    SCOPED_TRACE(c.name);
    // The rows share one document, so rules left from the row before would appear in this row's
    // result.
    bag()->clear();
    diagnostics d;
    read(c.css);
    EXPECT_EQ(rules(), c.rules);
    EXPECT_EQ(d.all(), c.messages);
  }
}

// The second attr(title) replaces the first instead of adding an entry, so one entry with the
// value "u" remains.
TEST_F(sheet_fixture, variables_and_attributes_reach_the_list) {
  read("a { var(w): 3px; attr(title): \"t\"; attr(title): \"u\" }");
  ASSERT_EQ(bag()->rules.length(), 1);
  const auto& list = *bag()->rules[0]->declarations;
  EXPECT_EQ(list.variables.size(), 1);
  ASSERT_EQ(list.attributes.size(), 1);
  EXPECT_EQ(test::utf8(list.attributes.entries()[0].value.get_string().chars()), "u");
}

TEST_F(sheet_fixture, imports_get_keys_in_document_order) {
  served_sheets files;
  files.files["one.css"] = "i1 { color: red } @import 'three.css';";
  files.files["two.css"] = "i2 { color: red }";
  files.files["three.css"] = "i3 { color: red }";
  // The importer's letter moves on after each import. Rules before the first get ' A'; one.css
  // extends that to ' AA', and its own import to ' AAA'. No rule stands between the imports, so
  // two.css is ' BA', and b follows with ' C'. Comparing these keys as text gives document order.
  // The base address lets the relative names resolve.
  read("a { color: red } @import 'one.css'; @import url(two.css) ; b { color: red }", "", "http://h/test.css");
  EXPECT_EQ(rules(), "a ' A' {color} | i1 ' AA' {color} | i3 ' AAA' {color} | i2 ' BA' {color} | b ' C' {color}");
}

TEST_F(sheet_fixture, many_imports_keep_later_rules_later) {
  served_sheets files;
  files.files["i.css"] = "p { color: red }";
  std::string css;
  // The selectors weigh the same, so the key alone decides the order, and the place of a rule in
  // the bag equals the number of its import.
  for (int i = 0; i < 70; ++i) css += "@import 'i.css';\n";
  css += "p { width: 1px }";
  read(css);
  ASSERT_EQ(bag()->rules.length(), 71);
  // Every key stays below 0x80 and the importer's own rule sorts last.
  EXPECT_EQ(rules_of(bag()).back(), "p ' \\x127I' {width}");
  for (const auto& r : bag()->rules)
    for (int32_t i = 0; i < r->order_key.length(); ++i) EXPECT_LT(static_cast<unsigned char>(r->order_key.c_str()[i]), 0x80);
  // Letters count up from 'A', which is 65. Import 61, counted from 0, reaches 126, the '~'. From
  // import 62 on the key has byte 127 followed by a fresh letter from 'A': import 69 gets 'H', and
  // the importer's own rule after it 'I'. The final 'A' belongs to the imported sheet.
  EXPECT_EQ(rules_of(bag())[61], "p ' ~A' {color}");
  EXPECT_EQ(rules_of(bag())[62], "p ' \\x127AA' {color}");
  EXPECT_EQ(rules_of(bag())[69], "p ' \\x127HA' {color}");
}

TEST_F(sheet_fixture, import_errors_and_cycles) {
  served_sheets files;
  // self.css imports itself directly and again through other.css. Both are turned down, so s and o
  // appear once. A refused import still uses up a letter, which is why other.css has ' ABA' and
  // not ' AAA'.
  files.files["self.css"] = "s { color: red } @import 'self.css'; @import 'other.css';";
  files.files["other.css"] = "o { color: red } @import 'self.css';";
  diagnostics d;
  read("@import 'self.css';", "", "http://h/test.css");
  EXPECT_EQ(rules(), "s ' AA' {color} | o ' ABA' {color}");
  EXPECT_NE(d.all().find("refused"), std::string::npos);
  bag()->clear();
  // Takes over from d, which is still in scope but gets no more messages. The exact comparison
  // below therefore sees only what the second read reports.
  diagnostics d2;
  read("a { color: red } @import 'x.css'");  // no ";" at the end
  // The rule read before the faulty statement stays in the bag.
  EXPECT_EQ(rules(), "a ' A' {color}");
  EXPECT_EQ(d2.all(), "2:in @import statement at (test.css(1))\n");
  diagnostics d3;
  read("@import 5;");
  EXPECT_EQ(d3.all(), "2:in @import statement at (test.css(1))\n");
}

TEST_F(sheet_fixture, media_blocks_and_sheet_conditions) {
  read("a { color: red }", "nosuch-media");  // false at load time: nothing read
  EXPECT_EQ(rules(), "");
  // An empty condition still gives the rule a media object, with a result of 0, while a rule
  // outside any block has none at all. Code that reads rule->media must be ready for null.
  read("@media { a { color: red } } @media screen { b { width: 1px } } c { height: 1px }");
  EXPECT_EQ(rules(), "a ' A' {color} | b ' A' {width} | c ' A' {height}");
  ASSERT_TRUE(bag()->rules[0]->media);
  EXPECT_EQ(bag()->rules[0]->media->media_result, 0);
  EXPECT_FALSE(bag()->rules[2]->media);
}

// A media block inside a set inside a media block: the inner rule's
// condition chains to the outer one, and the outer condition is in force
// again after the set. Read twice: the first read's rules and conditions are
// released by the clear (the sanitizer build sees a leaked or early-freed
// condition).
TEST_F(sheet_fixture, media_blocks_nest_through_sets) {
  const char* css =
      "@set base { :root { color: red } } "
      "@media screen { @set s < base { @media x { p { width: 1px } } i { height: 1px } } b { width: 1px } } "
      "c { height: 1px }";
  for (int pass = 0; pass < 2; ++pass) {
    bag()->clear();
    read(css);
    html::style_bag* s = bag()->find_child_set(tool::string("s"));
    ASSERT_TRUE(s);
    const html::style_def* p = nullptr;
    const html::style_def* i = nullptr;
    // The set starts with a copy of base's :root rule, so the rules are found by their text and
    // not by a fixed index.
    for (const auto& r : s->rules) {
      std::string text = test::utf8(r->selector_text.chars().trim());
      if (text == "p") p = r.ptr();
      if (text == "i") i = r.ptr();
    }
    ASSERT_TRUE(p && i);
    ASSERT_TRUE(p->media && i->media);
    // The condition of the inner block points to the enclosing one, whose own chain ends there.
    // Rules of one block share one condition object, also across the set's border: i in the set
    // and b outside it hold the same pointer.
    EXPECT_EQ(p->media->next.ptr(), i->media.ptr());
    EXPECT_FALSE(i->media->next);
    EXPECT_EQ(rules(), "b ' A' {width} | c ' A' {height}");
    EXPECT_EQ(bag()->rules[0]->media.ptr(), i->media.ptr());
    EXPECT_FALSE(bag()->rules[1]->media);
  }
}

TEST_F(sheet_fixture, constants_of_a_false_media_block) {
  // B must vanish with its block, while the constants before and after it survive.
  read("@const A: 1px; @media nosuch { @const B: 2px; } @const C: 3px;");
  EXPECT_FALSE(bag()->resolve_const(u"A").is_undefined());
  EXPECT_TRUE(bag()->resolve_const(u"B").is_undefined());
  EXPECT_FALSE(bag()->resolve_const(u"C").is_undefined());
  // A second document is needed because the first bag already holds A and C, and this case depends
  // on a bag that has no constants yet.
  handle<html::document> other = html::document::create(tool::wchars(u"o.css"));
  std::u16string t = u"@media nosuch { @const B: 2px; }";
  html::parse_style_sheet(other.ptr(), tool::string(" "), tool::string("o.css"), tool::wchars(t.data(), int32_t(t.size())),
                          tool::wchars());
  // No constants before the block: its constants stay.
  EXPECT_FALSE(html::document_style_bag(other.ptr())->resolve_const(u"B").is_undefined());
}

struct supports_case {
  const char* css;
  bool applies;
  const char* message;
};

// A condition that cannot be parsed counts as false: it is reported and its block is skipped. An
// unknown property is merely false and is not reported. Doubled parentheses work around a single
// test, but an "or" inside them is answered with a missing ')'.
const supports_case supports_cases[] = {
    {"@supports (width: 1px) { a { color: red } }", true, ""},
    {"@supports (width: 1px) and (nosuch: 1) { a { color: red } }", false, ""},
    {"@supports (nosuch: 1) or (width: 1px) { a { color: red } }", true, ""},
    {"@supports not (nosuch: 1) { a { color: red } }", true, ""},
    {"@supports ((width: 1px)) { a { color: red } }", true, ""},
    {"@supports ((width: 1px) or (height: 1px)) { a { color: red } }", false,
     "1:@supports: expecting ')' at (test.css(1))\n"},
    {"@supports width: 1px { a { color: red } }", false, "1:@supports: expecting ( at (test.css(1))\n"},
    {"@supports (width 1px) { a { color: red } }", false, "1:@supports: expecting ':' at (test.css(1))\n"},
};

TEST_F(sheet_fixture, supports_table) {
  for (const auto& c : supports_cases) {
    SCOPED_TRACE(c.css);
    bag()->clear();
    diagnostics d;
    // The extra rule z shows that reading goes on at the right place after the block, whether it
    // was applied or skipped.
    read(std::string(c.css) + " z { width: 1px }");
    EXPECT_EQ(rules(), c.applies ? "a ' A' {color} | z ' A' {width}" : "z ' A' {width}");
    EXPECT_EQ(d.all(), c.message);
  }
}

TEST_F(sheet_fixture, sets_copy_their_parent_and_register_by_name) {
  diagnostics d;
  read("@set base { :root { color: red } } "
       "@set themed < base { :root { width: 1px } @font-face { src: url(x) } } "
       "@set lost < nosuch { p { color: red } } "
       "@set { a { color: red } } "
       "b { height: 1px }");
  html::style_bag* themed = bag()->find_child_set(tool::string("themed"));
  ASSERT_TRUE(themed);
  // The inherited rule comes first and the set's own rule second. Their weights are equal, so the
  // set's own declarations stand later in the cascade.
  EXPECT_EQ(joined(rules_of(themed)), ":root ' A' {color} | :root ' A' {width}");
  // The "<" only says whose rules to copy. The parent link leads to the bag the set was declared
  // in, one level up, and not to base.
  EXPECT_EQ(themed->level, 1u);
  EXPECT_EQ(themed->parent.ptr(), bag());
  // An unknown parent is reported, yet the set is still created. A set without a name is rejected,
  // and its rule does not leak into the document's bag.
  EXPECT_TRUE(bag()->find_child_set(tool::string("lost")));
  EXPECT_EQ(rules(), "b ' A' {height}");
  EXPECT_EQ(d.all(),
            "2:AT-rule is not acceptable in this context, at (test.css(1))\n"
            "2:in @set statement, parent set nosuch not found at (test.css(1)) \n"
            "2:in @set statement at (test.css(1))\n");
}

TEST_F(sheet_fixture, set_without_end_is_not_registered) {
  diagnostics d;
  read("@set open {\n a { color: red }\n b { color: red }");
  EXPECT_FALSE(bag()->find_child_set(tool::string("open")));
  EXPECT_EQ(d.all(), "1:premature end of style block at (test.css(3))\n");
}

TEST_F(sheet_fixture, mixins_bind_arguments_and_respect_conditions) {
  diagnostics d;
  read("@mixin BOX(w c) { width: w; color: c; height: 2px } "
       "@media nosuch { @mixin HIDDEN { color: red } } "
       "a { @BOX(5px, red); } b { @BOX; } c { @BOX(1px, red, 3); } d { @HIDDEN; } e { @BOX }");
  // A mixin inside a false media block is never defined, so its use in d is reported as unknown
  // and leaves that rule empty.
  EXPECT_EQ(bag()->find_mixin(u"HIDDEN"), nullptr);
  EXPECT_EQ(rules(), "a ' A' {width,color,height} | b ' A' {width,color,height} | c ' A' {width,color,height} | "
                     "d ' A' {} | e ' A' {width,color,height}");
  // Arguments bind by position: w takes 5px and c takes red. Rules b and e call the mixin with no
  // arguments and still receive its three declarations.
  const auto& a = *bag()->rules[0]->declarations;
  EXPECT_EQ(a.normal[0].value, tool::value::from_length(5, tool::value::from_number_and_unit(5, u"px").units()));
  EXPECT_EQ(d.all(),
            "1:too many mixin parameters at (test.css(1))\n"
            // The arguments after the extra one are read as declarations.
            "1:unrecognized property name syntax at (test.css(1))\n"
            "1:unknown mixin 'HIDDEN' at (test.css(1))\n");
}

TEST_F(sheet_fixture, keyframes_positions_and_failures) {
  diagnostics d;
  read("@keyframes k { from { width: 1px } 0%, 50% { height: 2px } 150% { color: red } to { } } "
       "@keyframes bad { 10% { width: 1px } x { width: 2px } } "
       "@keyframes unknown { 10% { nosuch: 1px } } "
       "@keyframes dir { 10% { direction: rtl } }");
  html::keyframes* k = bag()->find_keyframes(u"k");
  ASSERT_TRUE(k);
  ASSERT_EQ(k->frames.length(), 5);
  // "from" gives 0, the pair "0%, 50%" gives two frames with the same declaration, 150% is brought
  // down to 1, and the empty "to" is kept as a frame at 1.
  const float positions[] = {0, 0, 0.5f, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(k->frames[i].position, positions[i]);
  EXPECT_EQ(k->frames[1].declarations.length(), 1);
  EXPECT_EQ(k->frames[2].declarations.length(), 1);
  EXPECT_EQ(k->frames[4].declarations.length(), 0);
  // One unreadable position drops the whole set of keyframes, even its valid 10% frame. An unknown
  // property does the same.
  EXPECT_FALSE(bag()->find_keyframes(u"bad"));
  EXPECT_FALSE(bag()->find_keyframes(u"unknown"));
  EXPECT_TRUE(bag()->find_keyframes(u"dir"));
  EXPECT_EQ(d.all(),
            "1:keyframes: unrecognized position value at (test.css(1))\n"
            "1:keyframes: unknown property at (test.css(1))\n");
}

TEST_F(sheet_fixture, constants_first_definition_wins_and_children_fall_back) {
  read("@const A: 1px; @const A: 2px; @const L: 1px 2px; @set s { @const B: 3px; a { color: red } }");
  EXPECT_EQ(bag()->resolve_const(u"A"), tool::value::from_number_and_unit(1, u"px"));
  EXPECT_TRUE(bag()->resolve_const(u"L").get_array());
  html::style_bag* s = bag()->find_child_set(tool::string("s"));
  ASSERT_TRUE(s);
  // Lookup climbs from a set to its parent and never down, so the set sees A but the document's
  // bag does not see B.
  EXPECT_EQ(s->resolve_const(u"A"), tool::value::from_number_and_unit(1, u"px"));
  EXPECT_FALSE(s->resolve_const(u"B").is_undefined());
  EXPECT_TRUE(bag()->resolve_const(u"B").is_undefined());
}

TEST_F(sheet_fixture, remove_sheet_drops_rules_and_constants_by_key) {
  // Reads with a key of the caller's choice, since removal goes by that key. The parser appends
  // its letter, so key "A" yields rules under 'AA'.
  auto add = [&](const char* key, const std::string& css) {
    std::u16string t = wide(css);
    html::parse_style_sheet(doc.ptr(), tool::string(key), tool::string("k.css"), tool::wchars(t.data(), int32_t(t.size())),
                            tool::wchars());
  };
  add("A", "@const X: 1px; a { color: red }");
  add("B", "@const Y: 2px; b { color: red }");
  add("C", "@const Z: 3px; c { color: red }");
  bag()->remove_sheet(tool::string("B"));
  // The remaining sheets keep their keys; C does not move up into the gap.
  EXPECT_EQ(rules(), "a 'AA' {color} | c 'CA' {color}");
  EXPECT_TRUE(bag()->resolve_const(u"Y").is_undefined());
  EXPECT_EQ(bag()->resolve_const(u"Z"), tool::value::from_number_and_unit(3, u"px"));
  EXPECT_EQ(bag()->resolve_const(u"X"), tool::value::from_number_and_unit(1, u"px"));
}

// An attribute's text goes into a bare list that belongs to no rule. The style text loaded
// afterwards replaces the rule read before it, so only b remains.
TEST_F(sheet_fixture, style_attribute_and_load_style_text) {
  handle<html::style_prop_list> list(new html::style_prop_list());
  std::u16string t = u"color: red; width: 1px";
  html::parse_style_attribute(list.ptr(), doc.ptr(), tool::wchars(t.data(), int32_t(t.size())));
  EXPECT_EQ(list->normal.length(), 2);
  read("a { color: red }");
  std::u16string css = u"b { color: red }";
  html::load_style_text(doc.ptr(), tool::wchars(css.data(), int32_t(css.size())), tool::string());
  EXPECT_EQ(rules(), "b ' A' {color}");
}

TEST_F(sheet_fixture, deep_nesting_is_bounded) {
  // Each of these statements can contain itself. With 100000 levels, a parser that called itself
  // without a limit would use up the stack, so arriving at the check at all is part of the test.
  for (const char* open : {"@media screen { ", "@set s { ", "@supports (width: 1px) { "}) {
    SCOPED_TRACE(open);
    std::string css;
    for (int i = 0; i < 100000; ++i) css += open;
    css += "a { color: red }";
    for (int i = 0; i < 100000; ++i) css += "}";
    css += " z { width: 1px }";
    diagnostics d;
    bag()->clear();
    read(css);
    EXPECT_NE(d.all().find("nested too deep"), std::string::npos);
  }
}

TEST(style_set_text, whole_text_is_one_set) {
  std::u16string t = u"a { color: red } @const K: 1px;";
  handle<html::style_bag> set = html::parse_style_set_text(tool::wchars(t.data(), int32_t(t.size())), tool::string("s"));
  ASSERT_TRUE(set);
  // The key is the lone space with no letter, unlike that of a document's sheet.
  EXPECT_EQ(joined(rules_of(set.ptr())), "a ' ' {color}");
  diagnostics d;
  // The second brace has no partner. The call then returns an empty handle, not the part already
  // read, and the set's name takes the place of the address in the message.
  std::u16string bad = u"a { color: red } } b { }";
  EXPECT_FALSE(html::parse_style_set_text(tool::wchars(bad.data(), int32_t(bad.size())), tool::string("s")));
  EXPECT_EQ(d.all(), "1:unexpected token in style block at (s(1))\n");
}

}  // namespace

namespace {

TEST_F(sheet_fixture, imports_are_bounded_in_number) {
  served_sheets files;
  // Each sheet imports the next one twice: without a bound 2^15 sheets.
  for (int i = 0; i < 15; ++i) {
    // A sheet refers only to a higher number, so there is no cycle and the refusal of cycles
    // cannot end the growth; the limit on the number has to.
    std::string next = "s" + std::to_string(i + 1) + ".css";
    files.files["s" + std::to_string(i) + ".css"] =
        "@import '" + next + "'; @import '" + next + "'; p" + std::to_string(i) + " { color: red }";
  }
  files.files["s15.css"] = "q { color: red }";
  diagnostics d;
  read("@import 's0.css';", "", "http://h/test.css");
  // One request above the limit is tolerated, because the counter rises whenever the host is
  // asked.
  EXPECT_LE(files.requests, html::css_parser::max_imports + 1);
  EXPECT_NE(d.all().find("too many imports"), std::string::npos);
}

}  // namespace
