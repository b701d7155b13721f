/*
 * Feeds small pieces of markup to the HTML parser and compares what comes out: the tree written
 * back as text, the diagnostic lines and the calls made to the host. Tests usually go through
 * test::parse, which returns the document with its parse result and tree dump, while a
 * captured_output declared beforehand collects the diagnostics. Two hosts play the embedder: one
 * serves files from a map and logs the requests, the other evaluates media text against variables
 * of its own. Tests that need bookmarks, an insertion mode or the stream afterwards build an
 * html::istream and call the parser functions directly.
 */
#include "html/dom/dom_builder.h"

#include <gtest/gtest.h>

#include <map>

#include "html/css/media_condition.h"
#include "html/dom/document.h"
#include "html/dom/media.h"
#include "markup_test_helpers.h"

namespace {

// One row of the repair table. The expected tree uses the dump's notation: attribute values stand
// without quotes, void elements get an explicit end tag, and a star marks a tbody the parser
// supplied itself. So "<tr><td>1" gives "<tbody*>", while "<tbody><tr><td>1" gives a plain
// "<tbody>".
struct repair_case {
  const char* name;
  const char* markup;
  const char* tree;
  // Number of captured output lines. Most repairs are silent and expect 0;
  // "<dl><dt>a<dd>b<dt>c</dl>" expects 2, one for each dt or dd closed by the next one.
  int warnings;
};

// Markup and the tree the repair rules build from it.
const repair_case repair_cases[] = {
    {"p closes p", "<p>a<p>b", "<p>a</p><p>b</p>", 1},
    {"div closes p and reopens b", "<p><b>x<div>y</div>", "<p><b>x</b></p><div><b>y</b></div>", 1},
    {"mis-nested inline", "<b><i>x</b>y", "<b><i>x</i></b><i>y</i>", 0},
    {"blank text does not reopen", "<b><i>x</b> <span>z</span>", "<b><i>x</i></b> <i><span>z</span></i>", 0},
    {"implied tbody", "<table><tr><td>1", "<table><tbody*><tr><td>1</td></tr></tbody></table>", 0},
    {"cell alone", "<td>1", "<table><tbody*><tr><td>1</td></tr></tbody></table>", 0},
    {"implied table closes paragraph", "<p>a<span><td>1",
     "<p>a<span></span></p><table><tbody*><tr><td><span>1</span></td></tr></tbody></table>", 1},
    {"row group alone", "<tbody><tr><td>1", "<table><tbody><tr><td>1</td></tr></tbody></table>", 0},
    {"row alone", "<tr><td>1", "<table><tbody*><tr><td>1</td></tr></tbody></table>", 0},
    {"cell in a table", "<table><td>1", "<table><tbody*><tr><td>1</td></tr></tbody></table>", 0},
    {"row group closes an open one", "<table><tr></tr><tfoot>",
     "<table><tbody*><tr></tr></tbody><tfoot></tfoot></table>", 0},
    {"cell closes cell", "<table><tr><td>1<td>2</table>",
     "<table><tbody*><tr><td>1</td><td>2</td></tr></tbody></table>", 0},
    {"row closes row", "<table><tr><td>1<tr><td>2</table>",
     "<table><tbody*><tr><td>1</td></tr><tr><td>2</td></tr></tbody></table>", 0},
    {"cell closes cell through inline", "<table><tr><td><b>1<td>2</table>",
     "<table><tbody*><tr><td><b>1</b></td><td><b>2</b></td></tr></tbody></table>", 0},
    {"foster parented text", "<div><table>x<tr><td>1</td></tr></table></div>",
     "<div>x<table><tbody*><tr><td>1</td></tr></tbody></table></div>", 0},
    {"blank table text stays", "<table> <tr><td>1</td></tr></table>",
     "<table> <tbody*><tr><td>1</td></tr></tbody></table>", 0},
    {"li closes li", "<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>", 1},
    {"nested list keeps outer li", "<ul><li>a<ul><li>b</ul></ul>", "<ul><li>a<ul><li>b</li></ul></li></ul>", 0},
    {"dd dt", "<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>", 2},
    {"void elements", "<p>a<br>b<img src=x>c<hr>", "<p>a<br></br>b<img src=x></img>c</p><hr></hr>", 1},
    {"self closing any element", "<div/>x", "<div></div>x", 0},
    {"unmatched end tag ignored", "<div>a</span>b</div>", "<div>ab</div>", 0},
    {"end tag closes up to match and reopens", "<div><span><b>x</div>y",
     "<div><span><b>x</b></span></div><span><b>y</b></span>", 0},
    {"unquoted slash value", "<a href=x/y>t</a><a href=/x>u</a>",
     "<a href=x y=>t</a><a href=/x>u</a>", 0},
    {"shorthands", "<div #main .a .b !primary (nm)>x</div>",
     "<div id=main class=a b type=primary name=nm>x</div>", 0},
    {"chained classes and pipe type", "<input.a.b|text>", "<input class=a b type=text></input>", 0},
    {"output shorthand", "<(total)>", "<output name=total></output>", 0},
    {"end tag with space is text", "<div>a</div >b", "<div>a >b</div>", 0},
    {"bang names close", "<!x>a</!x>b", "<!x>a</!x>b", 0},
    {"cdata dropped in content", "<div><![CDATA[x<y]]>z</div>", "<div>z</div>", 0},
    {"cdata kept in script", "<script><![CDATA[a</script>b]]></script>", "<script>a</script>b</script>", 0},
    {"script end tag any case", "<script>if(a<b)x()</SCRIPT>t", "<script>if(a<b)x()</script>t", 0},
    {"script without end loses text", "<script>x=1", "<script></script>", 0},
    {"references", "&amp;&#x1F600;&lt;", "&\xF0\x9F\x98\x80<", 0},
    {"undeclared reference stays", "&nosuch; &amp x", "&nosuch; &amp x", 0},
    {"reference end given back in attribute", "<a title=\"R&D\">x</a>", "<a title=R&D>x</a>", 0},
    {"reference end given back before tag", "AT&T<br>", "AT&T<br></br>", 0},
    {"reference cut by end of input", "x&amp", "x&amp", 0},
    {"leading comment passed over", "<!--x-->y<!--z--><!---->", "y<!--z--><!---->", 0},
    {"doctype and instruction dropped", "<!DOCTYPE html><?xml x?>a", "a", 0},
    {"empty attribute", "<input disabled>", "<input disabled=></input>", 0},
    {"stray equals skipped", "<a x =1 = y>t</a>", "<a x=1 y=>t</a>", 0},
    {"duplicate attribute replaced", "<a x=1 y=2 x=3>t</a>", "<a x=3 y=2>t</a>", 0},
    {"two class attributes join", "<a class=a class=b>t</a>", "<a class=a b>t</a>", 0},
    {"lt not starting a tag", "a < b <3", "a < b <3", 0},
    {"plaintext lines", "<plaintext>\nline1\r\nline2</plaintext>",
     "<plaintext><text>line1</text><text>line2</text></plaintext>", 0},
    {"second head dropped", "<head><head>x", "<head></head>x", 1},
    {"style keeps text after mis-nesting", "<b><i>x</b><style>p{color:red}</style>y",
     "<b><i>x</i></b><style>p{color:red}</style><i>y</i>", 0},
    {"meta charset leaves nothing", "<meta charset=utf-8>a", "a", 0},
    {"include without host stays an element", "<include src=a.htm>fallback</include>",
     "<include src=a.htm>fallback</include>", 0},
    {"empty include without host vanishes", "<include src=a.htm/>x", "x", 0},
};

// Runs the rows independently: the capture and the parsed document are made anew in each pass, so
// a warning from one row can't count towards the next.
TEST(dom_builder, repair_rules) {
  for (const auto& c : repair_cases) {
    SCOPED_TRACE(c.name);
    // Must be constructed before the parse, because it collects what is printed while it is alive.
    test::captured_output out;
    test::parsed p = test::parse(c.markup);
    EXPECT_EQ(p.tree, c.tree);
    // The line count is checked even where it is 0, so a repair that starts to warn fails here
    // although its tree is still right.
    EXPECT_EQ(int(out.lines.size()), c.warnings);
  }
}

TEST(dom_builder, warning_texts) {
  test::captured_output out;
  test::parse("<p>a\n<p>b");
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "<p> element is not allowed at (test.htm(2))\n");
}

// An <html> tag creates no child element: its attributes move to the document, which is itself the
// root element. The comment and line break before the tag leave no trace in the tree.
TEST(dom_builder, html_start_tag_merges_into_root) {
  test::parsed p = test::parse("<!-- lead -->\n<html lang=en><body>x</body></html>");
  EXPECT_TRUE(p.result.whole_document);
  ASSERT_EQ(p.result.nodes.length(), 1);
  // The result list holds the document itself. The cast gives both sides the same pointer type, so
  // this compares identity and not content.
  EXPECT_EQ(p.result.nodes[0].ptr(), static_cast<html::node*>(p.doc.ptr()));
  EXPECT_EQ(test::utf8(p.doc->attributes.get(html::ATTR_LANG).chars()), "en");
  EXPECT_EQ(p.tree, "<body>x</body>");

  // Without an <html> tag the input counts as a fragment, and the list holds its top-level nodes:
  // the div and the text "b".
  test::parsed q = test::parse("<div>a</div>b");
  EXPECT_FALSE(q.result.whole_document);
  EXPECT_EQ(q.result.nodes.length(), 2);
}

// The declared value is markup text with a reference of its own, so "&co;" goes through two steps:
// first to "Acme &amp; Co", then to "Acme & Co". The declaration itself adds no node.
TEST(dom_builder, entities_declared_by_the_document) {
  test::parsed p = test::parse("<!ENTITY co \"Acme &amp; Co\"><p>&co;</p>");
  EXPECT_EQ(p.tree, "<p>Acme & Co</p>");
}

// U+0086 marks the selection start and U+0087 its end, written here as their UTF-8 bytes. The
// parser takes them out of the text and reports their places as bookmarks.
TEST(dom_builder, selection_markers_become_bookmarks) {
  // The literals are split after each marker because a hex escape runs on through following hex
  // digits: "\x86cd" would be read as one oversized escape.
  std::string markup = "<p>ab\xC2\x86" "cd\xC2\x87" "e\xC2\x87</p>";
  auto doc = html::document::create(u"t.htm");
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())), "t.htm");
  html::parse_result r;
  html::bookmark start, end;
  // Called directly because the bookmarks are handed in by address and filled during the parse.
  html::parse_html_into(r, in, doc.ptr(), &start, &end, nullptr, nullptr);
  EXPECT_EQ(test::dump_children(doc.ptr()), "<p>abcde</p>");
  ASSERT_TRUE(start.target);
  EXPECT_TRUE(start.target->is_text());
  // Offsets count the text without markers: "ab" precedes the start marker, so the position is 2.
  EXPECT_EQ(start.pos, 2);
  EXPECT_FALSE(start.after);
  // The second end marker stands after the text: the element's end wins.
  EXPECT_TRUE(end.target->is_element());

  // Here both markers stand inside one run of top-level text. The end position is 2, for "xy",
  // since the start marker before it takes up no place. The result and both bookmarks are reused,
  // so this parse has to overwrite the values from the first one.
  std::string tail = "x\xC2\x86" "y\xC2\x87" "z";
  html::istream in2(tool::bytes(reinterpret_cast<const uint8_t*>(tail.data()), int32_t(tail.size())), "t.htm");
  auto doc2 = html::document::create(u"t.htm");
  html::parse_html_into(r, in2, doc2.ptr(), &start, &end, nullptr, nullptr);
  EXPECT_EQ(start.pos, 1);
  EXPECT_EQ(end.pos, 2);
  EXPECT_FALSE(end.after);
}

// Host with an in-memory file table. Keys are absolute URLs, so a lookup succeeds only if the
// parser has resolved the src attribute first.
class fake_host : public html::markup_host {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> loads;
  std::vector<std::string> styles;
  // Notes the request before looking it up, so failed loads appear in the list too. An unknown URL
  // returns false and leaves the data array untouched.
  bool load_include(tool::chars url, tool::array<uint8_t>& data) override {
    std::string key(url.start, size_t(url.size()));
    loads.push_back(key);
    auto it = files.find(key);
    if (it == files.end()) return false;
    data.append(reinterpret_cast<const uint8_t*>(it->second.data()), int32_t(it->second.size()));
    return true;
  }
  // Refuses exactly the text "print" and accepts everything else, which is enough to test that the
  // parser obeys the answer.
  bool media_matches(tool::wchars media, tool::chars, int32_t) override { return !media.equals(u"print"); }
  // Stores the tag and line as one string, such as "link@2", so that a single comparison checks
  // both.
  void style_source(html::element* el, int32_t line) override {
    styles.push_back(std::string(html::tag_name(el->tag_id()).c_str()) + "@" + std::to_string(line));
  }
};

TEST(dom_builder, include_loads_synchronously_and_replaces_fallback) {
  fake_host host;
  host.files["http://x/dir/part.htm"] = "<b>included</b>";
  test::parsed p = test::parse("<div><include src=part.htm>fallback</include>after</div>", &host, "http://x/dir/page.htm");
  EXPECT_EQ(p.tree, "<div><b>included</b>after</div>");
  // One request shows that the part was fetched once during the parse. The check has to come
  // before the further parses, which share this host and may add to its list.
  ASSERT_EQ(host.loads.size(), 1u);

  test::parsed missing = test::parse("<include src=none.htm>fallback</include>", &host, "http://x/dir/page.htm");
  EXPECT_EQ(missing.tree, "<include src=none.htm>fallback</include>");
  // The file exists and loaded above, so only the refused media text can keep the fallback here.
  test::parsed print = test::parse("<include src=part.htm media=print>fb</include>", &host, "http://x/dir/page.htm");
  EXPECT_EQ(print.tree, "<include src=part.htm media=print>fb</include>");
}

// A host that answers media attributes through the style library's media
// evaluator, for a document with variables of its own: screen, print and
// width.
class media_host final : public html::markup_host {
 public:
  // Hands out the variables by reference, so they stay owned by the host.
  struct variables final : html::media_vars_source {
    html::media_variables vars;
    const html::media_variables& media_vars() const override { return vars; }
  } source;
  // Separate from the document being parsed: media text is evaluated against this one's variables,
  // whatever page contains the include.
  tool::handle<html::document> media_doc = html::document::create(tool::wchars(u"http://x/vars.htm"));
  // Turned off by a test to see what happens when the document has no media source at all.
  bool has_variables = true;

  media_host() {
    source.vars.set(tool::ustring(u"screen"), tool::value::from_bool(true));
    source.vars.set(tool::ustring(u"print"), tool::value::from_bool(false));
    source.vars.set(tool::ustring(u"width"), tool::value::from_int(800));
    media_doc->media_source = &source;
  }
  // The document holds the address of a member of this host, so the link is cut before that member
  // is destroyed.
  ~media_host() override { media_doc->media_source = nullptr; }
  // Answers every URL with the same part, so the tree shows whether the media condition passed.
  // The 9 is the length of "<b>in</b>" without its terminator.
  bool load_include(tool::chars, tool::array<uint8_t>& data) override {
    data.append(reinterpret_cast<const uint8_t*>("<b>in</b>"), 9);
    return true;
  }
  bool media_matches(tool::wchars media, tool::chars url, int32_t line) override {
    // Set on each call, so a change of has_variables takes effect at the next include without
    // building a new host.
    media_doc->media_source = has_variables ? &source : nullptr;
    return html::media_text_matches(media_doc.ptr(), nullptr, media, url, line);
  }
};

// Shows how conditions decide an include, and that the two kinds of failure differ: text that
// doesn't compile lets the include through, while an expression that fails when run keeps it out.
// Both leave a diagnostic.
TEST(dom_builder, include_media_conditions_run_against_the_host_variables) {
  struct media_case {
    const char* name;
    const char* media;
    bool included;
    const char* diagnostic;
  };
  // With width at 800 and print false, "print, width >= 800" passes through its second item, since
  // a comma list needs just one true entry. "width < 500" is false and silent, being a valid
  // condition.
  const media_case cases[] = {
      {"variable true", "screen", true, ""},
      {"variable false", "print", false, ""},
      {"comparison", "width > 500 and screen", true, ""},
      {"any of a list", "print, width >= 800", true, ""},
      {"false comparison", "width < 500", false, ""},
      {"text that does not compile passes", "width >", true, "error parsing media section at (http://x/p.htm(2))\n"},
      {"a failing run does not pass", "\"a\" * \"b\"", false,
       "is not a number while media expression evaluation at (http://x/p.htm(2))\n"},
  };
  media_host host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::captured_output out;
    std::string markup = std::string("\n<include src=a.htm media='") + c.media + "'>fb</include>";
    test::parsed p = test::parse(markup, &host, "http://x/p.htm");
    // An include that is kept is dumped with its media value unquoted, so the expected text is
    // built from the condition itself.
    EXPECT_EQ(p.tree, c.included ? "<b>in</b>" : std::string("<include src=a.htm media=") + c.media + ">fb</include>");
    EXPECT_EQ(out.lines.empty() ? "" : out.lines[0], c.diagnostic);
  }
  // Without variables "print" passes, although the same text was refused in the table above while
  // its variable was false.
  host.has_variables = false;
  EXPECT_EQ(test::parse("<include src=a.htm media=print>fb</include>", &host, "http://x/p.htm").tree, "<b>in</b>");
}

// The page includes itself. The error paragraph takes the place of the include, and the text on
// both sides stays in order.
TEST(dom_builder, cyclic_include_shows_error_paragraph) {
  fake_host host;
  host.files["http://x/page.htm"] = "<include src=page.htm/>";
  test::parsed p = test::parse("a<include src=page.htm/>b", &host, "http://x/page.htm");
  EXPECT_EQ(p.tree, "a<p style=color:red>ERROR: cyclic INCLUDE of url http://x/page.htm</p>b");
}

// An INCLUDE left unclosed inside an included part loses the rest of that
// part only: the skip of its fallback stops at the part's end, so the
// includer's own markup after the part survives and the part's URL is
// still on the include stack for the cycle check.
TEST(dom_builder, unclosed_include_skips_only_to_the_end_of_its_part) {
  // The load list is compared in full, so order and repetition matter as well as the tree.
  struct include_case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* page;
    const char* tree;
    std::vector<std::string> loads;
  };
  const include_case cases[] = {
      {"unclosed include of another part",
       {{"http://x/a.htm", "1<include src=b.htm>lost"}, {"http://x/b.htm", "<i>2</i>"}},
       "<div><include src=a.htm></include>after</div>",
       "<div>1<i>2</i>after</div>",
       {"http://x/a.htm", "http://x/b.htm"}},
      {"unclosed self-include",
       {{"http://x/a.htm", "1<include src=a.htm>lost"}},
       "<include src=a.htm></include>after",
       "1<p style=color:red>ERROR: cyclic INCLUDE of url http://x/a.htm</p>after",
       {"http://x/a.htm", "http://x/a.htm"}},
      {"self-include cut inside a tag",
       {{"http://x/a.htm", "1<include src=a.htm><b"}},
       "<include src=a.htm/><i>after</i>",
       "1<p style=color:red>ERROR: cyclic INCLUDE of url http://x/a.htm</p><i>after</i>",
       {"http://x/a.htm", "http://x/a.htm"}},
      {"nested includes resolve against their part",
       {{"http://x/a.htm", "<include src='d/b.htm'>fb</include>A"},
        {"http://x/d/b.htm", "<include src=c.htm/>B"},
        {"http://x/d/c.htm", "C<include src='../a.htm'>fb"}},
       "<include src=a.htm>fb</include>after",
       "C<p style=color:red>ERROR: cyclic INCLUDE of url http://x/a.htm</p>BAafter",
       {"http://x/a.htm", "http://x/d/b.htm", "http://x/d/c.htm", "http://x/a.htm"}},
      {"unclosed include in the page skips to its end",
       {{"http://x/a.htm", "A"}},
       "x<include src=a.htm>lost<b>lost</b>",
       "xA",
       {"http://x/a.htm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so the load list starts empty.
    fake_host host;
    host.files = c.files;
    test::captured_output out;
    test::parsed p = test::parse(c.page, &host, "http://x/page.htm");
    EXPECT_EQ(p.tree, c.tree);
    EXPECT_EQ(host.loads, c.loads);
    // The message is evaluated only when the check fails, so the index is never used on an empty
    // list.
    EXPECT_TRUE(out.lines.empty()) << out.lines[0];
  }
}

// Parts that each include the next one twice are no cycle, yet would load
// 2^11 - 2 copies: the per-parse budget stops loading at 256 and says so once.
TEST(dom_builder, include_budget_bounds_a_doubling_chain) {
  fake_host host;
  // Each part holds two includes of its successor, so the number of copies doubles with every
  // level: 1, 2, 4 and so on. No part reaches back to an open one, so the cycle check can't stop
  // this.
  for (int i = 0; i < 10; ++i) {
    std::string next = "<include src=p" + std::to_string(i + 1) + ".htm/>";
    host.files["http://x/p" + std::to_string(i) + ".htm"] = next + next;
  }
  // The last part is plain text and ends the chain.
  host.files["http://x/p10.htm"] = "x";
  test::captured_output out;
  test::parse("<include src=p0.htm/>", &host, "http://x/page.htm");
  EXPECT_EQ(host.loads.size(), size_t(html::dom_builder::max_includes));
  ASSERT_EQ(out.lines.size(), 1u);
  // A search limited to position 0 is a prefix test. The rest of the message, with the part and
  // line where the budget ran out, is left open.
  EXPECT_EQ(out.lines[0].rfind("too many <include> elements at (http://x/p", 0), 0u);
}

TEST(dom_builder, style_sources_reported_with_lines) {
  fake_host host;
  test::parse("<style>a{}</style>\n<link rel=stylesheet href=x.css>\n<link rel=icon href=y>", &host);
  ASSERT_EQ(host.styles.size(), 2u);
  EXPECT_EQ(host.styles[0], "style@1");
  EXPECT_EQ(host.styles[1], "link@2");
}

TEST(dom_builder, meta_alias_fills_the_document_table) {
  test::parsed p = test::parse("<meta alias=home href=start.htm>", nullptr, "http://x/a/b.htm");
  html::alias_table* t = html::alias_table::find(p.doc.ptr());
  // The lookup can return null, so the test stops here before using the table.
  ASSERT_NE(t, nullptr);
  tool::string url;
  ASSERT_TRUE(t->get("home", url));
  EXPECT_EQ(std::string(url.c_str()), "http://x/a/start.htm");
}

// Long text in ordinary content is broken into several text elements, whereas the contents of a
// style element must stay one node.
TEST(dom_builder, long_text_is_chunked_but_raw_text_is_not) {
  std::string text(40000, 'x');
  // The only full stop, and so the preferred place to split. The first piece includes it: indices
  // 0 to 20000 make 20001 characters.
  text[20000] = '.';
  test::parsed p = test::parse("<div>" + text + "</div><style>" + text + "</style>");
  html::element* div = static_cast<html::element*>(p.doc->children[0].ptr());
  ASSERT_EQ(div->children.length(), 2);
  EXPECT_EQ(static_cast<html::element*>(div->children[0].ptr())->tag_id(), html::TAG_TEXT);
  EXPECT_EQ(div->children[0]->text_content().length(), 20001);
  html::element* style = static_cast<html::element*>(p.doc->children[1].ptr());
  ASSERT_EQ(style->children.length(), 1);
  EXPECT_EQ(style->children[0]->text_chars().size(), 40000);
}

// Each emoji is 4 bytes in UTF-8 but a surrogate pair in UTF-16. With no full stop to split at, a
// cut can fall anywhere, and one at an odd offset would leave half a character on each side.
TEST(dom_builder, long_text_is_not_split_inside_a_surrogate_pair) {
  std::string emoji;
  for (int i = 0; i < 20000; ++i) emoji += "\xF0\x9F\x98\x80";  // 40000 UTF-16 units, no '.'
  test::parsed p = test::parse("<div>" + emoji + "</div>");
  html::element* div = static_cast<html::element*>(p.doc->children[0].ptr());
  // The number of pieces is not fixed here, only that the text was split at all; otherwise the
  // checks below would prove nothing.
  ASSERT_GE(div->children.length(), 2);
  int32_t total = 0;
  for (const auto& c : div->children) {
    const tool::ustring text = c->text_content();
    tool::wchars t = text.chars();
    ASSERT_GT(t.size(), 0);
    // An even length and a high half at the front together mean that the piece neither starts nor
    // ends within a pair.
    EXPECT_EQ(t.size() % 2, 0);
    EXPECT_TRUE(t.start[0] >= 0xD800 && t.start[0] <= 0xDBFF);  // starts with a high half
    total += t.size();
  }
  // The pieces must add up to the whole input, so nothing was dropped at a cut.
  EXPECT_EQ(total, 40000);
}

// Two inputs that grow without limit: open elements nested 100000 deep, and one tag with 50000
// attributes.
TEST(dom_builder, deep_nesting_and_many_attributes_stay_bounded) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  deep += "x";
  test::captured_output out;
  test::parsed p = test::parse(deep);
  int depth = 0;
  html::element* e = p.doc.ptr();
  // Walks down with a loop instead of recursion, following first children from the document, so
  // the depth counts the levels below the root.
  while (e->first_element_child()) {
    e = e->first_element_child();
    ++depth;
  }
  EXPECT_EQ(depth, html::dom_builder::max_nesting_depth);
  // The limit is reported once, not for each of the many tags beyond it.
  EXPECT_EQ(out.lines.size(), 1u);

  std::string many = "<p";
  // Names repeat after 20000, so "a0" is set by i = 0, 20000 and 40000. Repeats replace the
  // earlier value, which leaves 20000 distinct attributes.
  for (int i = 0; i < 50000; ++i) many += " a" + std::to_string(i % 20000) + "=" + std::to_string(i);
  many += ">";
  test::parsed q = test::parse(many);
  EXPECT_EQ(static_cast<html::element*>(q.doc->children[0].ptr())->attributes.size(), 20000);
}

TEST(dom_builder, parse_at_modes) {
  struct mode_case {
    int mode;
    const char* tree;
    const char* returned;
  };
  // The modes in terms of the target div: 0 replaces its contents, 1 appends to them, 2 puts the
  // new nodes first, 3 replaces the div itself, 4 inserts before it and 5 after it. Mode 0 returns
  // null, shown as an empty name; the others return the inserted element.
  const mode_case cases[] = {
      {0, "<div id=t><i>n</i></div>", ""},
      {1, "<div id=t><i>n</i><b>o</b></div>", "i"},
      {2, "<div id=t><b>o</b><i>n</i></div>", "i"},
      {3, "<i>n</i>", "i"},
      {4, "<i>n</i><div id=t><b>o</b></div>", "i"},
      {5, "<div id=t><b>o</b></div><i>n</i>", "i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Parsed again for each mode, because the call changes the tree and mode 3 takes the target
    // out of it.
    test::parsed p = test::parse("<div id=t><b>o</b></div>");
    html::element* target = static_cast<html::element*>(p.doc->children[0].ptr());
    std::string markup = "<i>n</i>";
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())), "x");
    html::element* r = html::parse_html_at(nullptr, nullptr, in, target, c.mode, 0);
    EXPECT_EQ(test::dump_children(p.doc.ptr()), c.tree);
    EXPECT_EQ(r ? std::string(html::tag_name(r->tag_id()).c_str()) : std::string(), c.returned);
  }
}

// The first real tag decides. Blanks, comments and processing instructions before it are passed
// over, a doctype naming svg is enough, and an end tag in front means no, even if <svg> follows.
TEST(dom_builder, svg_detection) {
  const std::pair<const char*, bool> cases[] = {
      {"<!-- c --> <?xml v?><svg>", true}, {"<!DOCTYPE svg PUBLIC x>", true}, {"<html>", false}, {"</x><svg>", false}, {"", false}};
  for (const auto& c : cases) {
    std::string s = c.first;
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size())), "x");
    EXPECT_EQ(html::markup_is_svg(in), c.second) << c.first;
    // The probe must leave the stream where it was: the next character read is still the first
    // one, or 0 for empty input. A parser can therefore use the same stream afterwards.
    EXPECT_EQ(in.get_char(), s.empty() ? 0 : char16_t(s[0]));
  }
}

// A relative name replaces the last path segment, a leading slash keeps just the host, and ".."
// drops one more folder: from "/a/b/c.htm" it leads to "/a/d.htm". A URL with its own scheme is
// returned unchanged, and the base may lack a scheme.
TEST(resolve_url, forms) {
  EXPECT_EQ(std::string(html::resolve_url("http://h/a/b.htm", "c.htm").c_str()), "http://h/a/c.htm");
  EXPECT_EQ(std::string(html::resolve_url("http://h/a/b.htm", "/c.htm").c_str()), "http://h/c.htm");
  EXPECT_EQ(std::string(html::resolve_url("http://h/a/b/c.htm", "../d.htm").c_str()), "http://h/a/d.htm");
  EXPECT_EQ(std::string(html::resolve_url("http://h/a.htm", "res:x.png").c_str()), "res:x.png");
  EXPECT_EQ(std::string(html::resolve_url("dir/page.htm", "x.htm").c_str()), "dir/x.htm");
}

}  // namespace

namespace {

TEST(dom_builder, unclosed_inline_elements_do_not_pile_up) {
  // Every cell leaves its <b> open; the re-open list carries a tag at most
  // three times, so nesting stays flat however many cells follow.
  std::string markup = "<table>";
  for (int i = 0; i < 2000; ++i) markup += "<tr><td><b>x</td></tr>";
  markup += "</table>";
  test::parsed p = test::parse(markup);
  int deepest = 0;
  // Holds elements still to visit with their depth. The explicit stack keeps the check itself from
  // recursing if nesting does get out of hand.
  std::vector<std::pair<html::element*, int>> stack{{p.doc.ptr(), 0}};
  while (!stack.empty()) {
    // Copied out of the stack, since the entry is gone after the pop.
    auto [e, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    for (const auto& c : e->children)
      if (c->is_element()) stack.push_back({static_cast<html::element*>(c.ptr()), d + 1});
  }
  // Table, tbody, tr and td use four levels, so the limit leaves six for the inline elements. If
  // each row added a level, the depth would run into the thousands.
  EXPECT_LE(deepest, 10);
}

}  // namespace
