// Live element lists, node lists, attribute lists, their iterators, node
// iterators and NodeFilter.
#include <gtest/gtest.h>

#include "html/behavior/behavior.h"
#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/script_view.h"
#include "tests/html/behavior/installed_behaviors.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

// Under main there are five nodes, three of them elements: p with name x, a text, a comment, p
// with id x, and p with key k. The value x is used twice on purpose. namedItem('x') gives "a", the
// first p, which shows that an earlier child matching by name wins over a later one matching by
// id.
struct list_page : script_page {
  list_page() {
    EXPECT_TRUE(view->insert_html_text(body.ptr(), 2, tool::wchars::from_cstr(
        u"<div id=main><p name=x>a</p>text<!--c--><p id=x>b</p><p key=k>c</p></div>")));
    eval("var main = document.body.firstElementChild;");
  }
};

TEST(node_lists, element_and_node_lists) {
  list_page page;
  // The list in kids is fetched once and then watched while the tree changes, so the cases depend
  // on their order. Its length goes from 3 to 4 with the appended i, to 5 with b put in at index
  // 0, and back to 4 when remove() without an argument takes out item 0. The last case can expect
  // "a" at index 0 because b is gone again by then.
  const eval_case cases[] = {
      {"new objects, same lengths", "var kids = main.children; [kids !== main.children, kids.length,"
                                    " main.childNodes.length, String(kids)].join()",
       "true,3,5,[object ElementList]"},
      {"items", "[kids.item().textContent, kids.item(2).textContent, kids.item(-1), kids.item(7),"
                " main.childNodes.item(1).nodeType, main.childNodes.item(-1)].join()",
       "a,c,,,3,"},
      {"index access", "[kids[1].textContent, kids[3], main.childNodes[2].nodeType, 1 in kids, 3 in kids].join()",
       "b,,8,true,false"},
      {"namedItem tries id, name and key per child", "[kids.namedItem('x').textContent, kids.namedItem('k').textContent,"
                                                     " kids.namedItem('zz')].join()",
       "a,c,"},
      {"spread", "[...kids].map(e => e.textContent).join('')", "abc"},
      {"node iteration", "[...main.childNodes].map(n => n.nodeType).join()", "1,3,8,1,1"},
      {"lists are live", "main.appendChild(Element.create('i')); [kids.length, kids[3].tag].join()", "4,i"},
      {"add with an index", "[kids.add(Element.create('b'), 0), kids[0].tag, kids.length].join()", "true,b,5"},
      {"remove", "[kids.remove(), kids[0].tag, kids.remove(99), kids.length].join()", "true,p,false,4"},
      {"iterator has no iterator", "typeof kids[Symbol.iterator]()[Symbol.iterator]", "undefined"},
      {"this checks", "Object.getOwnPropertyDescriptor(ElementList.prototype, 'length').get.call({})",
       "throws: TypeError: ElementList was deleted"},
      {"node list this", "NodeList.prototype.item.call(1)", "throws: TypeError: NodeList was deleted"},
      {"elements count as lists", "ElementList.prototype.item.call(main, 0).textContent", "a"},
  };
  expect_evals(page, cases);
}

TEST(node_lists, attribute_lists) {
  list_page page;
  // All cases work on the second p, through the list kept in at. It starts with id and title,
  // gains an attribute named length that hides the list's own count, then loses title by an
  // assignment of undefined and length by delete. So the iteration near the end finds id=x and
  // nothing else. An index is taken as an attribute name here; positions go through item().
  const eval_case cases[] = {
      {"length and items", "var p = main.children[1]; p.setAttribute('title', 't'); var at = p.attributes;"
                           " [at.length, at.item(0).name, at.item(1).value, at.item(5), at.item(-1)].join()",
       "2,id,t,,"},
      {"named reads", "[at.title, at.getNamedItem('TITLE').name, at.getNamedItem('nope'), 'title' in at,"
                      " 'item' in at].join()",
       "t,TITLE,,true,false"},
      {"length attribute wins", "p.setAttribute('length', 'long'); [at.length, 'length' in main.attributes].join()",
       "long,false"},
      {"assignment and removal", "at.title = 5; var v = p.getAttribute('title'); at.title = undefined;"
                                 " [v, p.hasAttribute('title')].join()",
       "5,false"},
      {"delete", "delete at.length; p.hasAttribute('length')", "false"},
      {"numbers are names", "at[0]", "undefined"},
      {"iteration", "[...at].map(a => a.name + '=' + a.value).join()", "id=x"},
      {"toStringTag", "Object.prototype.toString.call(at)", "[object Element.AttributeList]"},
  };
  expect_evals(page, cases);
}

TEST(node_lists, class_list_item_out_of_range_is_empty) {
  list_page page;
  // JSON is used because it tells an empty string from null, which join would not. Without an
  // argument, item() reads index 0.
  EXPECT_EQ(page.eval("main.className = 'q'; JSON.stringify([main.classList.item(-1), main.classList.item()])"),
            "[\"\",\"q\"]");
}

TEST(node_lists, constructors_make_no_object) {
  list_page page;
  // The constructors exist as names for instanceof and prototype access, but lists come from the
  // DOM members, not from new.
  for (const char* source : {"new ElementList()", "new NodeList()", "new Element.AttributeList()"})
    EXPECT_EQ(page.eval(source), "throws: TypeError: not a constructor") << source;
  // SHOW_ALL is -1, which has all bits set and so lets any node type through; SHOW_TEXT is the
  // single bit 4.
  EXPECT_EQ(page.eval("[NodeFilter.SHOW_ALL, NodeFilter.SHOW_TEXT, NodeFilter.FILTER_SKIP].join()"), "-1,4,3");
}

TEST(node_lists, node_iterators) {
  list_page page;
  // The first p gets a nested b so that the tree is deep enough to tell skipping a node from
  // dropping its subtree. walk() drains an iterator until nextNode() gives a false value, and
  // writes elements as their tag, texts as their value and other nodes as '#'.
  page.eval("main.firstElementChild.innerHTML = '<b>in</b>a';"
            "function walk(it) { var out = []; for (var n; (n = it.nextNode());)"
            " out.push(n.nodeType == 1 ? n.tag : n.nodeType == 3 ? n.nodeValue : '#'); return out.join(); }");
  // The root itself is not part of the walk. The mask decides what is returned, not where the walk
  // goes: mask 1 leaves out texts yet still finds b inside p. An acceptNode answer of 3 for p
  // loses all that is under it, leaving "text,#", while 2 with mask 1 still reaches b. Mask 5 is
  // elements (1) plus texts (4), so two steps lead to p and then b, and previousNode() returns to
  // p. JSON drops undefined, so the finished result shows just done.
  const eval_case cases[] = {
      {"everything below the root", "walk(document.createNodeIterator(main))", "p,b,in,a,text,#,p,b,p,c"},
      {"elements only still descend", "walk(document.createNodeIterator(main, 1))", "p,b,p,p"},
      {"texts only", "walk(document.createNodeIterator(main, NodeFilter.SHOW_TEXT))", "in,a,text,b,c"},
      {"3 rejects the subtree", "walk(document.createNodeIterator(main, -1,"
                                " {acceptNode: n => n.tag == 'p' ? 3 : 1}))",
       "text,#"},
      {"2 skips the node only", "walk(document.createNodeIterator(main, 1, {acceptNode: n => n.tag == 'p' ? 2 : 1}))",
       "b"},
      {"a bare function filters nothing", "walk(document.createNodeIterator(main, 1, () => 3))", "p,b,p,p"},
      {"acceptNode is read once", "var f = {acceptNode: () => 1}; var it = document.createNodeIterator(main, 1, f);"
                                  " f.acceptNode = () => 3; walk(it)",
       "p,b,p,p"},
      {"int expected", "document.createNodeIterator(main, 1, {acceptNode: () => ({valueOf() { throw 0; }})})"
                       ".nextNode()",
       "throws: TypeError: int expected"},
      {"members", "f = {acceptNode: () => 1}; it = document.createNodeIterator(main, 5, f); it.nextNode(); it.nextNode();"
                  " [it.mask, it.root === main, it.referenceNode.tag, it.filter === f, it.previousNode().tag].join()",
       "5,true,b,true,p"},
      {"next gives results", "it = document.createNodeIterator(main.children[1]); JSON.stringify([it.next().value"
                             ".nodeValue, it.next()])",
       "[\"b\",{\"done\":true}]"},
      {"iterable", "[...document.createNodeIterator(main, 1)].length", "4"},
  };
  expect_evals(page, cases);
}

// options: the items of the element's popup, as its first behavior names
// it; null for an element without one.
TEST(node_lists, options_list_the_popup_items) {
  // Declared before the page, so it is in place when the markup is loaded and is destroyed after
  // the page.
  widget_test::installed_behaviors behaviors;
  xdomjs_test::script_view page("<html><body><select size=3><option>a</option><option>b</option></select>"
                                "<div>x</div><select id=dd><option>c</option><option>d</option></select></body></html>");
  page.view->update(false);
  (void)page.view->pump();
  // The selector finds the first select, the one with size=3, so the two items are its own options
  // a and b.
  EXPECT_EQ(page.eval("var o = document.$('select').options; [String(o), o.length, o[1].textContent].join()"),
            "[object ElementList],2,b");
  // String() makes null visible as "null", which sets it apart from undefined.
  EXPECT_EQ(page.eval("String(document.$('div').options)"), "null");
  // A drop-down keeps its items in its popup: children and content go there.
  EXPECT_EQ(page.eval("var dd = document.$('#dd'); [dd.children.length, dd.children[0].textContent,"
                      " dd.firstElementChild.textContent].join()"),
            "2,c,c");
}

}  // namespace
