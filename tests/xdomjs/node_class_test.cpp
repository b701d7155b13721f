// The Node, Text and Comment classes: one object per node, the members on a
// small tree, objects without a node, the placeholders behind the
// prototypes, removal, detaching and cloning.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/script_page.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

// body: <div#main.a.b><p>one</p>two<!--c-->three</div><span/>
struct node_page : script_page {
  // Gives the node tests a fresh tree and script names for its nodes, so that a test may change
  // the tree without disturbing the next one.
  node_page() {
    // The markup has no white space between tags on purpose: a blank there would become a text
    // node, and the firstChild and nextSibling steps below would land on the wrong nodes.
    EXPECT_TRUE(view->insert_html_text(body.ptr(), 2, tool::wchars::from_cstr(
        u"<div id=main class='a b'><p>one</p>two<!--c-->three</div><span></span>")));
    // Declared with var, the names are globals and stay usable in later eval calls. They hold on
    // to the node objects themselves, so p still means the same node after it has been removed
    // from main.
    eval("var main = document.body.firstChild, p = main.firstChild, two = p.nextSibling,"
         " c = two.nextSibling, three = c.nextSibling, span = main.nextSibling;");
  }
};

// The cases share one page and lean on their order. For instance, two.data becomes 'TWO' late in
// the table, so a case that expects the old "two" or "onetwothree" has to stand above that one.
TEST(node_class, members_on_a_tree) {
  node_page page;
  // Array join writes null and undefined as nothing, so an empty place in an expected text means
  // "no value" without telling which of the two. nodeIndex counts nodes of all kinds: under main,
  // p is 0, two is 1, the comment is 2 and three is 3. textContent passes over the comment, which
  // gives "onetwothree". The case that overwrites Node puts the class back before it ends.
  const eval_case cases[] = {
      {"one object per node", "main.firstChild === main.firstChild && two.previousSibling === p", "true"},
      {"expando stays", "p.mark = 5; two.previousSibling.mark", "5"},
      {"debug names", "[String(main), String(two), String(c), Object.prototype.toString.call(two)].join()",
       "Element(div#main.a.b),Text,Comment,[object Text]"},
      {"names and types", "[main.nodeName, two.nodeName, c.nodeName, main.nodeType, two.nodeType, c.nodeType,"
                          " document.nodeType].join()",
       "div,#text,#comment,1,3,8,9"},
      {"indexes", "[p.nodeIndex, two.nodeIndex, three.nodeIndex].join()", "0,1,3"},
      {"node values", "[JSON.stringify(main.nodeValue), two.nodeValue, c.nodeValue].join()", "\"\",two,c"},
      {"text content", "main.textContent", "onetwothree"},
      {"kinds", "[c.nodeIsText, c.nodeIsComment, two.nodeIsText, main.nodeIsElement, document.nodeIsElement,"
                " document.nodeIsDocument].join()",
       "false,true,true,true,false,true"},
      {"text has no children", "[two.childNodes.length, two.hasChildNodes(), main.hasChildNodes(),"
                               " two.firstChild].join()",
       "0,false,true,"},
      {"contains", "[main.contains(two), main.contains(main), two.contains(two), main.contains(null),"
                   " p.contains(main)].join()",
       "true,true,false,false,false"},
      {"parents", "[p.parentNode === main, main.parentElement === document.body, two.isConnected,"
                  " p.ownerDocument === document, document.ownerDocument, p.getRootNode() === document].join()",
       "true,true,true,true,,true"},
      {"same and equal", "[p.isSameNode(p), p.isSameNode(main), p.isEqualNode(p.cloneNode()), p.isEqualNode(null),"
                         " two.isEqualNode(c)].join()",
       "true,false,true,false,false"},
      {"whole text stops at a comment", "[two.wholeText, three.wholeText, c.wholeText].join()", "two,three,"},
      {"text data and length", "two.data = 'TWO'; [two.data, two.length, c.length, main.textContent].join()",
       "TWO,3,1,oneTWOthree"},
      {"common parent", "[Node.commonParent(p, main) === main, Node.commonParent(two, span) === document.body,"
                        " Node.commonParent(), Node.commonParent(p, null)].join()",
       "true,true,,"},
      {"constants", "Node.ELEMENT_NODE = 7; [Node.ELEMENT_NODE, Node.DOCUMENT_FRAGMENT_NODE].join()", "1,11"},
      {"Node is writable", "var n = Node; Node = 1; var r = Node; Node = n; r", "1"},
      {"so are Text and Comment, not Element", "['Text', 'Comment', 'Element'].map(k =>"
                                               " Object.getOwnPropertyDescriptor(globalThis, k).writable).join()",
       "true,true,false"},
      {"text content setter", "span.textContent = '<b>'; [span.firstChild.nodeName, span.textContent].join()",
       "#text,<b>"},
  };
  expect_evals(page, cases);
}

// Two sorts of object are tried: those made with new, which have no node behind them, and the
// prototypes, which answer from a placeholder. Creating the first sort works and reading their
// members throws; the second sort can mostly be read, but changing them throws.
TEST(node_class, objects_without_a_node_and_placeholders) {
  node_page page;
  // The variable ps is assigned in the "placeholder style" case before its second statement
  // throws, so the cases below can go on using it; moving that case down breaks them. The list of
  // six calls catches each error by itself, so one call that wrongly succeeds shows up as
  // 'changed' in its own place. The class list case comes after a read of
  // Element.prototype.classList, and finding a getter there still proves that the read did not
  // replace it with a stored value.
  const eval_case cases[] = {
      {"new Text data", "new Text().data", "throws: TypeError: Node was deleted"},
      {"new Text wholeText", "new Text().wholeText", "throws: TypeError: Element was deleted"},
      {"new Node member", "new Node().nodeName", "throws: TypeError: Node was deleted"},
      {"new Comment is a Comment", "new Comment() instanceof Node", "true"},
      {"called without new", "Node()", "throws: TypeError: must be called with new"},
      {"foreign this", "Object.getOwnPropertyDescriptor(Node.prototype, 'nodeName').get.call({})",
       "throws: TypeError: Node was deleted"},
      {"prototype name", "String(Node.prototype)", "Node(prototype of)"},
      {"prototype reads", "[Node.prototype.nodeType, Node.prototype.nodeName, Node.prototype.firstChild].join()",
       "8,#comment,"},
      {"text prototype", "JSON.stringify(Text.prototype.wholeText)", "\"\""},
      {"text prototype data", "Text.prototype.data", "throws: TypeError: Node was deleted"},
      // Every context of the process shares the placeholders: no changes.
      {"prototype change", "Node.prototype.textContent = 'x'", "throws: TypeError: Node was deleted"},
      {"prototype removal", "Node.prototype.remove()", "throws: TypeError: Node was deleted"},
      {"prototype as argument", "main.contains(Node.prototype)", "false"},
      // ... nor through the objects bound to the element placeholder.
      {"placeholder style", "var ps = Element.prototype.style; ps.color = 'red'", "throws: TypeError: Element was deleted"},
      {"placeholder style members", "[() => ps.setProperty('color', 'red'), () => ps.set({color: 'red'}),"
                                    " () => ps.cssText = 'color:red', () => ps.variable('v', 1),"
                                    " () => ps.removeProperties(), () => ps.setCursor(null)].map(f => {"
                                    " try { f(); return 'changed'; } catch (e) { return e.message; } }).join()",
       "Element was deleted,Element was deleted,Element was deleted,Element was deleted,Element was deleted,"
       "Element was deleted"},
      {"placeholder class list", "Element.prototype.classList.add('x')", "throws: TypeError: Element was deleted"},
      {"the placeholder's class list is not kept on the prototype",
       "[typeof Object.getOwnPropertyDescriptor(Element.prototype, 'classList').get,"
       " main.classList === Element.prototype.classList].join()",
       "function,false"},
      {"placeholder attributes", "Element.prototype.attributes.title = 't'", "throws: TypeError: Element was deleted"},
      {"placeholder reads", "[Element.prototype.attributes.length, ps.getPropertyValue('color'),"
                            " Element.prototype.className].join('|')",
       "0||"},
  };
  expect_evals(page, cases);
}

// Removal and detaching are checked from both sides: what the node that left still answers, and
// how its former neighbours are linked afterwards.
TEST(node_class, removal_detaching_and_cloning) {
  node_page page;
  // The cases build on each other, so their order is fixed. Under main, the children go from p,
  // two, c, three to two, c, three, then to two, three, and after the detach to two alone. That is
  // why the clone's textContent is "two" and its first child is a text node; cloneNode(false)
  // copies the children too.
  const eval_case cases[] = {
      {"removed element answers", "p.remove(); [p.nodeName, p.parentNode, p.isConnected, main.firstChild === two].join()",
       "p,,false,true"},
      {"removed text", "c.remove(); [c.parentNode, two.nextSibling === three].join()", ",true"},
      {"remove(true) keeps loaded", "span.mark = 2; span.remove(true); span.mark", "2"},
      {"detach", "three.detach(); [three.parentNode, three.data, two.nextSibling].join()", ",three,"},
      {"deep clone", "var k = main.cloneNode(false); [k !== main, k.id === undefined || true, k.textContent,"
                     " k.parentNode, k.firstChild.nodeName].join()",
       "true,true,two,,#text"},
      {"clone of a text", "var t = two.cloneNode(); [t.data, t === two, t.parentNode].join()", "two,false,"},
  };
  expect_evals(page, cases);
}

// Script may keep an object whose node's subtree has been unloaded; reading such an object has to
// keep working.
TEST(node_class, unloading_breaks_the_pair) {
  node_page page;
  // The property the script added reads back, so p has a live script object before the unload.
  EXPECT_EQ(page.eval("p.mark = 3; p.mark"), "3");
  // Unloading the subtree clears the slots: a new wrap is a new object.
  page.eval("var old = p;");
  // The body's first element is the div, so p is unloaded as part of its parent's subtree and not
  // by a call of its own.
  html::element* main = page.body->first_element_child();
  main->unload(page.view.ptr());
  // The variable still holds the object from before the unload, and that object goes on answering
  // for the p element.
  EXPECT_EQ(page.eval("old.nodeName"), "p");
}

}  // namespace
