// Range (positions, marks, nodes) and Selection over a small editing
// behavior of the test's own.
#include <gtest/gtest.h>

#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/test_editor.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;
using xdomjs_test::test_editor;

// body: <div id=main><p>hello world</p><p>two <b>bold</b></p></div>
struct range_page : script_page {
  range_page() {
    EXPECT_TRUE(view->insert_html_text(body.ptr(), 2, tool::wchars::from_cstr(
        u"<div id=main><p>hello world</p><p>two <b>bold</b></p></div>")));
    doc->layout_to_size(view.ptr(), 400, 300);
    // The cases count in these two nodes: t is "hello world" with offsets 0 to 11, and b is child
    // 1 of the second paragraph, after the text "two ".
    eval("var main = document.body.firstElementChild, t = main.firstElementChild.firstChild,"
         " b = main.$('b');");
  }
};

TEST(range_class, positions) {
  range_page page;
  // One range r runs through the cases. b has index 1, so the position after it is 1 + 1 = 2 and
  // the one before it is 1; the start may thus lie past the end and the ends are not swapped. A
  // null node answers false and leaves r at 0 and 11, which the collapse cases rely on.
  // collapse(true) moves the start to the end, the reverse of the DOM standard. The prototype has
  // no range behind it, so even reading a property there throws.
  const eval_case cases[] = {
      {"new Range spans the document", "var r = new Range(); [r.startContainer === document, r.startOffset,"
                                       " r.endContainer === document, r.endOffset].join()",
       "true,0,true,1"},
      {"start given", "r = new Range([t, 2]); [r.startOffset, r.endContainer === document].join()", "2,true"},
      {"unset", "var u = document.createRange(); [u.startContainer, u.startOffset, u.collapsed,"
                " u.commonAncestorContainer].join()",
       ",0,true,"},
      {"setStart and setEnd", "r.setStart(t, 1); r.setEnd(t, 4); [r.start[1], r.end[1], r.collapsed,"
                              " r.commonAncestorContainer === t.parentNode].join()",
       "1,4,false,true"},
      {"after-positions read index + 1", "r.setStartAfter(b); r.setEndBefore(b);"
                                         " [r.startOffset, r.endOffset, r.startContainer === b.parentNode].join()",
       "2,1,true"},
      {"select node", "r.selectNode(b); [r.startOffset, r.endOffset].join()", "1,2"},
      {"select contents", "r.selectNodeContents(t); [r.startOffset, r.endOffset].join()", "0,11"},
      {"null node", "[r.selectNode(null), r.setStartBefore(null)].join()", "false,false"},
      {"collapse(true) moves the start", "var c = r.cloneRange(); c.collapse(true); [c.startOffset, c.endOffset,"
                                         " r.startOffset].join()",
       "11,11,0"},
      {"collapse() moves the end", "c = r.cloneRange(); c.collapse(); [c.startOffset, c.endOffset].join()", "0,0"},
      {"nodes", "r = new Range([t, 3], [b.firstChild, 2]); r.nodes().map(n => n.nodeName).join()",
       "p,#text,p,#text,b,#text"},
      {"int expected", "r.setStart(t, {valueOf() { throw 1; }})", "throws: TypeError: int expected"},
      {"no range behind this", "Range.prototype.collapse.call({})", "throws: TypeError: Range was deleted"},
      {"prototype", "Range.prototype.startOffset", "throws: TypeError: Range was deleted"},
  };
  expect_evals(page, cases);
}

TEST(range_class, marks) {
  // The page is new for this test, so the text starts without marks.
  range_page page;
  // Range r keeps covering "hello", offsets 0 to 5, for the clearing cases. setToMark grows a
  // range from offset 2 to the whole marked run 0 to 5; at 7, where the mark is missing, it
  // returns "" and does not move. A character holds at most eight marks and later ones are
  // dropped: a, b and m0 to m5 make eight, so m6, m7 and m8 are refused and the newest is m5.
  // highlight and applyMark share one set of marks, since marks() shows both and clearHighlight
  // removes what applyMark set.
  const eval_case cases[] = {
      {"apply", "var r = new Range([t, 0], [t, 5]); [r.applyMark('a'), r.applyMark(['a', 'b'])].join()",
       "true,true"},
      {"each character has a and b, newest first", "var at = new Range([t, 2], [t, 2]); at.marks().join()", "b,a"},
      {"union over the range", "new Range([t, 3], [t, 8]).marks().sort().join()", "a,b"},
      {"unmarked", "new Range([t, 7], [t, 7]).marks().length", "0"},
      {"setToMark gives the word", "var w = new Range([t, 2], [t, 2]); [w.setToMark('a'), w.startOffset,"
                                   " w.endOffset].join()",
       "hello,0,5"},
      {"setToMark on an unmarked start", "w = new Range([t, 7], [t, 7]); [JSON.stringify(w.setToMark('a')),"
                                         " w.startOffset].join()",
       "\"\",7"},
      {"at most eight", "var m = new Range([t, 0], [t, 1]); for (var i = 0; i < 9; i++) m.highlight('m' + i);"
                        " var got = new Range([t, 0], [t, 0]).marks(); [got.length, got[0], got.includes('m8')]"
                        ".join()",
       "8,m5,false"},
      {"clear", "r.clearMark('b'); new Range([t, 2], [t, 2]).marks().join()", "a"},
      {"clearHighlight with an array", "r.clearHighlight(['a']); new Range([t, 3], [t, 3]).marks().length", "0"},
      {"Array expected", "r.applyMark(5)", "throws: TypeError: Array expected"},
      {"invalid ends", "document.createRange().applyMark('a')", "false"},
  };
  expect_evals(page, cases);
}

TEST(range_class, selection) {
  range_page page;
  html::element* main = page.body->first_element_child();
  // The selection comes from this behavior: body has none attached and its selection reads null.
  tool::handle<test_editor> editor(new test_editor(main));
  main->behaviors = editor.ptr();
  // Reading main.selection makes a new object, yet s stays usable because it shows the current
  // state after each call. Selecting from 6 back to 2 keeps anchor 6 and focus 2, while the text
  // is "llo " in both directions and getRangeAt gives 2,6. An index past the count gives an unset
  // range and no exception. With the focus inside b, containsNode(b, false) is false because b is
  // only partly covered. selectElement(b) reports 0,1 where selectNode on a Range gives 1,2 for
  // the same element.
  const eval_case cases[] = {
      {"none without an editor", "document.body.selection", "null"},
      {"a new object each read", "var s = main.selection; [s !== main.selection, Object.prototype.toString.call(s)].join()",
       "true,[object Selection]"},
      {"empty", "[s.type, s.rangeCount, s.anchorNode, s.toString()].join('|')", "|0||"},
      {"collapse", "s.collapse(t, 3); [s.type, s.anchorOffset, s.focusOffset, s.isCollapsed].join()",
       "Caret,3,3,true"},
      {"collapse clamps", "s.collapse(t, 1000); s.focusOffset", "11"},
      {"extend", "s.collapse(t, 2); s.extend(t, 6); var forward = s.toString(); s.collapse(t, 6); s.extend(t, 2);"
                 " [s.type, s.anchorOffset, s.focusOffset, s.toString(), forward].join()",
       "Range,6,2,llo ,llo "},
      {"ranges come ordered", "var r0 = s.getRangeAt(0); [r0.startOffset, r0.endOffset].join()", "2,6"},
      {"past the count", "var r1 = s.getRangeAt(1); [r1.startContainer, r1.startOffset, r1.endOffset].join()",
       ",0,0"},
      {"collapse to start", "s.collapseToStart(); [s.anchorOffset, s.focusOffset].join()", "2,2"},
      {"base and extent", "s.setBaseAndExtent(t, 1, b.firstChild, 2); [s.anchorNode === t,"
                          " s.focusNode === b.firstChild, s.commonAncestorContainer === main].join()",
       "true,true,true"},
      {"contains the b element", "[s.containsNode(b, false), s.containsNode(t, false), s.containsNode(t, true),"
                                 " s.containsNode(null)].join()",
       "false,false,true,false"},
      {"queries inside", "[s.$('b'), s.$$('p').length].join()", "Element(b),1"},
      {"collapse to end", "s.collapseToEnd(); [s.anchorNode === b.firstChild, s.focusOffset].join()", "true,2"},
      {"select an element", "s.selectElement(b); [s.anchorOffset, s.focusOffset, s.toString()].join()",
       "0,1,bold"},
      {"select contents of a text", "s.selectNodeContent(t); s.toString()", "hello world"},
      {"empty()", "s.empty(); [s.type, s.collapseToEnd()].join()", ",false"},
      {"table cell", "[s.isInTableCell, s.isTableCellRange].join()", ","},
      {"Selection makes none", "new Selection()", "throws: TypeError: not a constructor"},
      {"Element.Selection", "Element.Selection === Selection", "true"},
      {"no selection behind this", "Selection.prototype.empty.call({})", "throws: TypeError: Selection was deleted"},
  };
  expect_evals(page, cases);
  // Cleared by hand because the editor's handle is destroyed before the page, and the element must
  // not refer to it after that.
  main->behaviors = nullptr;
}

}  // namespace
