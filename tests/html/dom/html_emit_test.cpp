/*
 * Checks how an element tree is written back as markup, as a fragment around a range, and as plain
 * text. The table-driven tests parse a short markup string, pass the document to one or both of
 * the serialise helpers and compare the result with an exact string. The later tests call the emit
 * and write functions directly and describe ranges with bookmarks, whose last argument chooses the
 * side before or after a position. Trees come from the parser except where a test needs lengths or
 * a depth that are easier to build by hand. Raw element pointers in the tests stay usable because
 * the parsed document or a root handle owns the tree.
 */
#include "html/dom/html_emit.h"

#include <gtest/gtest.h>

#include "html/dom/html_ostream.h"
#include "markup_test_helpers.h"

namespace {

// Writes only what is inside el, so passing a document gives its content with no wrapper. The
// length comes from the stream rather than from a terminator, so a stray zero byte in the output
// fails the comparison instead of cutting it short.
std::string serialise(const html::element* el) {
  html::ostream_8 out;
  html::emit_children(out, el);
  return std::string(out.text().c_str(), size_t(out.size()));
}

// The markup is what gets parsed, and html is the exact text expected back, byte for byte. The
// name serves only to label a failure.
struct emit_case {
  const char* name;
  const char* markup;
  const char* html;
};

// In text the characters <, >, &, the double quote and the no-break space become entities, and the
// apostrophe is left alone. Script and style content goes out untouched, but comment content is
// escaped like text. An attribute with no value is written as its bare name, and void elements
// close with a slash. The table case has no TBODY in its source: the parser adds one and the
// writer leaves it out again.
const emit_case emit_cases[] = {
    {"five escapes only", "<p>a&lt;b &amp; &quot;c&quot;&nbsp;'d'&gt;</p>", "<p>a&lt;b &amp; &quot;c&quot;&nbsp;'d'&gt;</p>"},
    {"attribute escaped", "<a title='x\"y<&'>t</a>", "<a title=\"x&quot;y&lt;&amp;\">t</a>"},
    {"empty attribute bare", "<input disabled>", "<input disabled/>"},
    {"void list", "<img><br><hr><input><meta name=a><link><col><basefont><source>",
     "<img/><br/><hr/><input/><meta name=\"a\"/><link/><col/><basefont/><source/>"},
    {"raw text unescaped", "<script>if(a<b&&c)x()</script><style>a>b{}</style>",
     "<script>if(a<b&&c)x()</script><style>a>b{}</style>"},
    {"comment content escaped", "x<!--a<b-->", "x<!--a&lt;b-->"},
    {"implied tbody not written", "<table><tr><td>1</td></tr></table>", "<table><tr><td>1</td></tr></table>"},
    {"shorthands written long", "<div#m.a.b>x</div>", "<div id=\"m\" class=\"a b\">x</div>"},
    {"non-ascii kept", "<p>\xC3\xA9\xE2\x82\xAC</p>", "<p>\xC3\xA9\xE2\x82\xAC</p>"},
};

// A mismatch does not end the loop, so one run reports all failing rows, each under its own name.
TEST(html_emit, golden) {
  for (const auto& c : emit_cases) {
    SCOPED_TRACE(c.name);
    test::parsed p = test::parse(c.markup);
    EXPECT_EQ(serialise(p.doc.ptr()), c.html);
  }
}

// Text and attribute values are escaped eight units at a time where they
// can be: specials, non-ASCII and surrogate pairs on either side of those
// blocks, in every place text is written.
const emit_case span_cases[] = {
    {"special ends a block", "<p>abcdefg&lt;hijklmn&amp;</p>", "<p>abcdefg&lt;hijklmn&amp;</p>"},
    {"special starts a block", "<p>abcdefgh&gt;ijklmnop&quot;q</p>", "<p>abcdefgh&gt;ijklmnop&quot;q</p>"},
    {"plain blocks and a tail", "<p>0123456789abcdefghijk</p>", "<p>0123456789abcdefghijk</p>"},
    {"nbsp after a block", "<p>abcdefgh&nbsp;ijklmnopq</p>", "<p>abcdefgh&nbsp;ijklmnopq</p>"},
    {"non-ascii inside a block", "<p>abcdef\xC3\xA9ghijklmnop</p>", "<p>abcdef\xC3\xA9ghijklmnop</p>"},
    {"surrogate pair across a block", "<p>abcdefg\xF0\x9F\x98\x80hijklmnop</p>", "<p>abcdefg\xF0\x9F\x98\x80hijklmnop</p>"},
    {"non-ascii run then special", "<p>\xE2\x82\xAC\xE2\x82\xAC&amp;\xC2\xA0x</p>", "<p>\xE2\x82\xAC\xE2\x82\xAC&amp;&nbsp;x</p>"},
    {"attribute at block edges", "<a title='abcdefg\"hijklmn<op&amp;\xF0\x9F\x98\x80'>t</a>",
     "<a title=\"abcdefg&quot;hijklmn&lt;op&amp;\xF0\x9F\x98\x80\">t</a>"},
    {"attributes in order, empty ones bare", "<input value='0123456789' disabled name=\"n&gt;\">",
     "<input value=\"0123456789\" disabled name=\"n&gt;\"/>"},
    {"raw text long and unescaped", "<script>if (a < b && c > \"d\") { x('\xC3\xA9'); }</script>",
     "<script>if (a < b && c > \"d\") { x('\xC3\xA9'); }</script>"},
    {"comment escaped past a block", "<p>x<!--abcdefgh<ijklmnop--></p>", "<p>x<!--abcdefgh&lt;ijklmnop--></p>"},
};

// The same tree through the UTF-16 stream, as UTF-8.
std::string serialise_wide(const html::element* el) {
  // Takes the same path as serialise but collects UTF-16 units, so the escaping code is exercised
  // for both unit sizes.
  html::ostream_w out;
  html::emit_children(out, el);
  // Converting back to UTF-8 lets one expected string serve both streams. The pair D83D DE00, for
  // example, has to come back as the four bytes F0 9F 98 80.
  tool::string narrow(out.data);
  return std::string(narrow.c_str(), size_t(narrow.length()));
}

// Both streams write the same parsed tree, so if only one of the two checks fails, the difference
// lies in the stream and not in parsing.
TEST(html_emit, escapes_spans_alike_in_both_streams) {
  for (const auto& c : span_cases) {
    SCOPED_TRACE(c.name);
    test::parsed p = test::parse(c.markup);
    EXPECT_EQ(serialise(p.doc.ptr()), c.html);
    EXPECT_EQ(serialise_wide(p.doc.ptr()), c.html);
  }
}

TEST(html_emit, long_values_and_texts) {
  // An attribute value too long to be written with its tag in one piece,
  // and a text longer than one escaping piece with a surrogate pair at the
  // piece's end.
  std::u16string value;
  std::string value_html;
  // Each round adds the four units a, <, double quote and &, which escape to 1 + 4 + 6 + 5 = 16
  // characters. After 20000 rounds the value has 80000 units and its expected form 320000.
  for (int i = 0; i < 20000; ++i) {
    value += u"a<\"&";
    value_html += "a&lt;&quot;&amp;";
  }
  // The pair takes units 4095 and 4096 counted from zero, so a cut after 4096 units would fall
  // between its halves and damage the character. The & behind it shows that escaping carries on
  // after the cut.
  std::u16string text(4095, u'x');
  text += u"\U0001F600&";
  std::string text_html(4095, 'x');
  text_html += "\xF0\x9F\x98\x80&amp;";
  auto div = html::element::create(html::TAG_DIV);
  div->attributes.set(html::attribute_id("title"), tool::wchars(value.data(), int32_t(value.size())));
  auto t = html::text::create(tool::wchars(text.data(), int32_t(text.size())));
  // The text is linked by hand in both directions: the handle in children keeps it alive, and
  // set_parent gives it the way back up.
  div->children.push(tool::handle<html::node>(t.ptr()));
  t->set_parent(div.ptr(), 0);
  std::string expected = "<div title=\"" + value_html + "\">" + text_html + "</div>";
  html::ostream_8 out;
  // Unlike emit_children, emit_html writes the element's own tags too, so the expected string
  // starts with the DIV and its long title.
  html::emit_html(out, div.ptr());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data.begin()), size_t(out.size())), expected);
  html::ostream_w wide;
  html::emit_html(wide, div.ptr());
  tool::string narrow(wide.data);
  EXPECT_EQ(std::string(narrow.c_str(), size_t(narrow.length())), expected);
}

// A marker callback may start a second emit on the stream that is already being written. The outer
// walk has to keep its place meanwhile: the paragraph appears inside the bracket, and B and the
// closing tag still follow.
TEST(html_emit, marker_may_serialise_again) {
  test::parsed p = test::parse("<p>ab</p><div><i>x</i><b>y</b></div>");
  auto* para = static_cast<html::element*>(p.doc->children[0].ptr());
  auto* div = static_cast<html::element*>(p.doc->children[1].ptr());
  html::emit_range r;
  // For this element, false puts the bookmark before its opening tag and true after its closing
  // tag, so the brackets enclose the whole of B.
  r.start = html::bookmark(div->children[1].ptr(), 0, false);
  r.end = html::bookmark(div->children[1].ptr(), 0, true);
  r.start_marker = [&](html::ostream& o) {
    o.write("[");
    html::emit_html(o, para);
  };
  r.end_marker = [](html::ostream& o) { o.write("]"); };
  html::ostream_8 out;
  html::emit_html(out, div, &r);
  EXPECT_EQ(std::string(out.text().c_str()), "<div><i>x</i>[<p>ab</p><b>y</b>]</div>");
}

TEST(html_emit, marker_that_removes_later_nodes_writes_the_tree_as_listed) {
  // The start marker takes the next element and the comment out of the
  // tree, freeing them but for the walk's hold.
  test::parsed p = test::parse("<div><i>x</i><b>y</b><!--c--></div>");
  auto* div = static_cast<html::element*>(p.doc->children[0].ptr());
  html::emit_range r;
  r.start = html::bookmark(div->children[0].ptr(), 0, false);
  r.end = html::bookmark(div->children[0].ptr(), 0, true);
  r.start_marker = [&](html::ostream& o) {
    o.write("[");
    while (div->children.length() > 1) EXPECT_TRUE(div->children[1]->remove(true, nullptr));
  };
  r.end_marker = [](html::ostream& o) { o.write("]"); };
  html::ostream_8 out;
  html::emit_html(out, div, &r);
  EXPECT_EQ(std::string(out.text().c_str()), "<div>[<i>x</i>]<b>y</b><!--c--></div>");
  EXPECT_EQ(div->children.length(), 1);
}

// The inputs have unclosed and misnested tags which the parser repairs, so the output need not
// equal the input. What must hold is that writing, parsing and writing again gives the first
// output unchanged.
TEST(html_emit, parse_serialise_is_stable) {
  const char* inputs[] = {
      "<b><i>x</b>y<table>t<tr><td>1<td>2</table><p>a<p>b",
      "<ul><li>a<li>b<ul><li>c</ul></ul><div #x .y !z (n)>&amp;&lt;&#65;</div>",
      "<select><option>1<option>2</select><pre>  a\n b</pre><!--c-->",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    test::parsed first = test::parse(in);
    std::string once = serialise(first.doc.ptr());
    test::parsed second = test::parse(once);
    EXPECT_EQ(serialise(second.doc.ptr()), once);
  }
}

TEST(html_emit, serialised_tables_parse_back_to_the_same_tree) {
  // Implied row groups are not written; the markup must still rebuild them
  // where the first parse put them.
  const char* inputs[] = {
      "<td></tr><thead>",
      "<table><tr></tbody><tfoot>",
      "<tr></tbody>x",
      "<td>1<tr><td>2",
      "<table><td>a</table><table><tr><td>b</table>",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    test::parsed first = test::parse(in);
    test::parsed second = test::parse(serialise(first.doc.ptr()));
    // Trees are compared instead of markup, because a row group that is left out of the output
    // could sit in the wrong place and still give the same text.
    EXPECT_EQ(second.tree, first.tree);
  }
}

TEST(html_emit, outer_html_of_detached_root_writes_children) {
  test::parsed p = test::parse("<div><b>x</b></div>");
  auto* div = static_cast<html::element*>(p.doc->children[0].ptr());
  html::ostream_8 out;
  html::emit_html(out, div);
  EXPECT_EQ(std::string(out.text().c_str()), "<div><b>x</b></div>");
  // With this flag set, emit_html drops the element's own tags and writes only its children, so
  // the same DIV now gives just the B.
  div->flags |= html::EF_MANAGED_CHILDREN;
  html::ostream_8 out2;
  html::emit_html(out2, div);
  EXPECT_EQ(std::string(out2.text().c_str()), "<b>x</b>");
}

TEST(html_emit, markers_in_text_and_elements) {
  test::parsed p = test::parse("<p>abc</p>");
  auto* para = static_cast<html::element*>(p.doc->children[0].ptr());
  html::emit_range r;
  // Inside a text the number selects a character: false is the side before it and true the side
  // after. With abc and position 1 the brackets land around the b.
  r.start = html::bookmark(para->children[0].ptr(), 1, false);
  r.end = html::bookmark(para->children[0].ptr(), 1, true);
  r.start_marker = [](html::ostream& o) { o.write("["); };
  r.end_marker = [](html::ostream& o) { o.write("]"); };
  html::ostream_8 out;
  html::emit_html(out, para, &r);
  EXPECT_EQ(std::string(out.text().c_str()), "<p>a[b]c</p>");
}

TEST(html_emit, range_fragments) {
  test::parsed p = test::parse("<div><p>one <b>two</b></p><p>three</p></div>");
  auto* div = static_cast<html::element*>(p.doc->children[0].ptr());
  auto* p1 = static_cast<html::element*>(div->children[0].ptr());
  auto* p2 = static_cast<html::element*>(div->children[1].ptr());
  html::node* one = p1->children[0].ptr();
  html::node* three = p2->children[0].ptr();

  html::ostream_8 inside;
  // Both ends lie in the same text, "one ", so positions 1 to 3 give "ne" between the markers, and
  // none of the enclosing tags are written.
  html::write_range_fragment(inside, html::bookmark(one, 1, false), html::bookmark(one, 3, false), p.doc.ptr());
  EXPECT_EQ(std::string(inside.text().c_str()), "<!--StartFragment-->ne<!--EndFragment-->");

  html::ostream_8 across;
  // The ends lie in different paragraphs, so the tags down to each end are written as well,
  // starting from the DIV that contains both. The start marker comes after the opening tags and
  // the end marker before the closing ones, which keeps the markup balanced.
  html::write_range_fragment(across, html::bookmark(one, 2, false), html::bookmark(three, 2, false), p.doc.ptr());
  EXPECT_EQ(std::string(across.text().c_str()),
            "<div><p><!--StartFragment-->e <b>two</b></p><p>th<!--EndFragment--></p></div>");

  html::ostream_8 no_doc;
  // Without a document there are no fragment markers and no enclosing DIV, but the two paragraphs
  // still get their tags. Position 5 is the end of "three", so that text is written in full.
  html::write_range_fragment(no_doc, html::bookmark(one, 2, false), html::bookmark(three, 5, false), nullptr);
  EXPECT_EQ(std::string(no_doc.text().c_str()), "<p>e <b>two</b></p><p>three</p>");
}

TEST(html_emit, cells_fragment_and_text) {
  test::parsed p = test::parse("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr><tr><td>d\ne</td></tr></table>");
  // The first child of the table is the row group the parser added, not a row, so one more step
  // down is needed before rows can be indexed.
  auto* tbody = static_cast<html::element*>(static_cast<html::element*>(p.doc->children[0].ptr())->children[0].ptr());
  auto cell = [&](int r, int c) {
    auto* row = static_cast<html::element*>(tbody->children[r].ptr());
    return tool::handle<html::element>(static_cast<html::element*>(row->children[c].ptr()));
  };
  tool::array<tool::handle<html::element>> same_row;
  // Neighbouring cells of one row share a single TR in the output.
  same_row.push(cell(0, 0));
  same_row.push(cell(0, 1));
  html::ostream_8 out;
  html::write_cells_fragment(same_row.as_slice(), out);
  EXPECT_EQ(std::string(out.text().c_str()),
            "<table><!--StartFragment--><tr><td>a</td><td>b</td></tr><!--EndFragment--></table>");

  tool::array<tool::handle<html::element>> two_rows;
  // Cells from rows 0 and 2 each get a TR of their own. The skipped row 1 and the unselected cell
  // b leave no trace.
  two_rows.push(cell(0, 0));
  two_rows.push(cell(2, 0));
  html::ostream_8 out2;
  html::write_cells_fragment(two_rows.as_slice(), out2);
  EXPECT_EQ(std::string(out2.text().c_str()),
            "<table><!--StartFragment--><tr><td>a</td></tr><tr><td>d\ne</td></tr><!--EndFragment--></table>");

  html::ostream_8 text;
  // Nothing is put between the cells here: a is followed directly by d, even though they come from
  // different rows.
  html::write_cells_text(two_rows.as_slice(), nullptr, text);
  // A collapsed run is written as its first white-space character.
  EXPECT_EQ(std::string(text.text().c_str()), "ad\ne");
}

TEST(html_emit, range_text_breaks_blocks_and_keeps_pre) {
  test::parsed p = test::parse("<div><p>a  b<br>c</p><pre>x\ny</pre></div>");
  auto* div = static_cast<html::element*>(p.doc->children[0].ptr());
  html::ostream_8 out;
  // Positions 0 to 2 in the DIV cover both of its children. The double space in the paragraph
  // shrinks to one, while BR, the line feed inside PRE and the end of each block are written as CR
  // LF.
  html::write_range_text(nullptr, out, html::bookmark(div, 0, false), html::bookmark(div, 2, false));
  EXPECT_EQ(std::string(out.text().c_str()), "a b\r\nc\r\nx\r\ny\r\n");
}

TEST(html_emit, range_text_reads_display_from_the_style) {
  // The used style decides, not the tag: a SPAN shown as a block breaks,
  // a P shown inline does not.
  test::parsed p = test::parse("<div><span>a</span><span>b</span><p>c</p><p>d</p></div>");
  auto* div = static_cast<html::element*>(p.doc->children[0].ptr());
  // Gives child i a style record of its own, so changing the display of one child cannot affect
  // its siblings.
  auto styled = [&](int i, int32_t display) {
    auto* el = static_cast<html::element*>(div->children[i].ptr());
    tool::handle<html::style> s(new html::style());
    s->box.display = display;
    el->set_used_style(s.ptr());
  };
  // The usual roles are swapped: the two spans become blocks and the two paragraphs inline. The
  // breaks therefore follow a and b, and c and d run together.
  styled(0, 3);
  styled(1, 3);
  styled(2, html::display_inline);
  styled(3, html::display_inline);
  html::ostream_8 out;
  html::write_range_text(nullptr, out, html::bookmark(div, 0, false), html::bookmark(div, 4, false));
  EXPECT_EQ(std::string(out.text().c_str()), "a\r\nb\r\ncd");
}

TEST(html_emit, range_fragment_keeps_atomic_elements_whole) {
  test::parsed p = test::parse("<div><p>x<button>ok</button></p></div>");
  auto* div = static_cast<html::element*>(p.doc->children[0].ptr());
  auto* para = static_cast<html::element*>(div->children[0].ptr());
  auto* button = static_cast<html::element*>(para->children[1].ptr());
  // Ending at the end of an atomic element puts the marker before the
  // closing tags, as for a position inside.
  html::ostream_8 out;
  html::write_range_fragment(out, html::bookmark(para->children[0].ptr(), 0, false), html::bookmark(button, 0, true),
                             p.doc.ptr());
  std::string text(out.text().c_str());
  // Only the order of the two is checked. If the end marker is missing, find returns npos, the
  // largest size_t, and the comparison fails as it should.
  EXPECT_LT(text.find("<!--EndFragment-->"), text.find("</p>")) << text;
  // Starting at an atomic element opens none of its ancestors.
  html::ostream_8 from_button;
  html::write_range_fragment(from_button, html::bookmark(button, 0, false), html::bookmark(button, 0, true),
                             p.doc.ptr());
  std::string t2(from_button.text().c_str());
  EXPECT_EQ(t2.find("<p>"), std::string::npos) << t2;
}

TEST(html_emit, deep_tree_uses_no_recursion) {
  // A tree built directly, deeper than the parser ever nests.
  auto root = html::element::create(html::TAG_DIV);
  html::element* e = root.ptr();
  std::vector<tool::handle<html::element>> keep;
  for (int i = 0; i < 20000; ++i) {
    auto child = html::element::create(html::TAG_DIV);
    // The parent's list takes a reference, so the raw pointer e stays valid after the local handle
    // goes out of scope.
    e->children.push(tool::handle<html::node>(child.ptr()));
    child->set_parent(e, 0);
    e = child.ptr();
  }
  html::ostream_8 out;
  html::emit_html(out, root.ptr());
  // An empty DIV pair takes 5 + 6 = 11 characters, and there are 20000 children plus the root.
  EXPECT_EQ(out.size(), 20001 * 11);
  // Take the chain apart from the bottom so that releasing it recurses
  // nowhere either.
  std::vector<html::element*> chain;
  for (html::element* x = root.ptr(); x; x = x->children.is_empty() ? nullptr : static_cast<html::element*>(x->children[0].ptr()))
    chain.push_back(x);
  // Working from the deepest element up, each list that is cleared releases one child whose own
  // list is already empty. Clearing from the root instead would release the chain in 20000 nested
  // steps.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->children.size(0);
}

}  // namespace
