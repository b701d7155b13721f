// The Element class: identity, markup and text round trips, values and
// states, navigation, Element.create, the placeholder, and the members
// that change the subtree.
#include <gtest/gtest.h>

#include <string>

#include "html/dom/element_script_hooks.h"
#include "html/dom/subscription.h"
#include "tests/xdomjs/script_page.h"
#include "xdomjs/element_state_class.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

// body: <div#main.a.b lang=en-US><p>one</p> <p>two</p></div><ul></ul>
struct element_page : script_page {
  // Both globals are bound to the element objects, not looked up again by id, so a row may rename,
  // move or empty an element and later rows still reach it through the same name. The page lives
  // as long as its test, and so do the two names.
  element_page() {
    // EXPECT_TRUE is used because a constructor cannot hold the ASSERT forms, which return from
    // the function. A failed insert therefore goes on to the next statement, where main would not
    // be the expected element.
    EXPECT_TRUE(view->insert_html_text(body.ptr(), 2, tool::wchars::from_cstr(
        u"<div id=main class='a b' lang=en-US><p>one</p> <p>two</p></div><ul></ul>")));
    // Declared with var so that the names outlast this eval and every later one can use them.
    // html() without an argument falls back to the body's markup, which is how a whole-page
    // snapshot is taken.
    eval("var main = document.body.firstElementChild, ul = main.nextElementSibling;"
         "function html(e) { return (e || document.body).innerHTML; }");
  }
};

// The rows share one page and build on each other. Setting className to 'z' in one row is what
// lets the later classList row read a length of 1, and the variable l made there serves the two
// rows after it. Moving or dropping a row can break those below it.
TEST(element_class, identity_content_and_states) {
  element_page page;
  // Array join turns null and undefined into empty text, so an empty field stands for a missing
  // value: "2,two,,1,two" has a gap where childElement(5) finds nothing. The classList edits start
  // from "z": add gives "z c a", removing the absent x answers false, toggle takes a out again,
  // item(1) is c, item(9) is empty, and "z c" remains.
  const eval_case cases[] = {
      {"names", "[main.tag, main.tagName, main.id, main.className, String(main)].join()",
       "div,DIV,main,a b,Element(div#main.a.b)"},
      {"lang cut at the dash", "main.firstElementChild.lang", "en"},
      {"navigation", "[main.childElementCount, main.childElement(1).textContent, main.childElement(5),"
                     " main.lastElementChild.elementIndex, main.firstElementChild.nextElementSibling.innerText]"
                     ".join()",
       "2,two,,1,two"},
      {"inner html", "html(main)", "<p>one</p> <p>two</p>"},
      {"outer html", "main.firstElementChild.outerHTML", "<p>one</p>"},
      {"inner html round trip", "ul.innerHTML = '<li>a</li><li>b &amp; c</li>'; [ul.childElementCount, html(ul)].join()",
       "2,<li>a</li><li>b &amp; c</li>"},
      {"garbage markup", "ul.innerHTML = '<li><b>x</i></p></li><<>>&&'; typeof html(ul)", "string"},
      {"inner text of one text", "ul.innerText = ' a<b> '; [ul.childElementCount, JSON.stringify(ul.innerText),"
                                 " html(ul)].join()",
       "0,\" a<b> \", a&lt;b&gt; "},
      {"inner text of mixed children", "main.innerText", "one two"},
      {"outer html setter", "ul.outerHTML = '<ol><li>x</li></ol>'; document.body.lastElementChild.tag", "ol"},
      {"id and class setters", "main.id = 'm2'; main.className = 'z'; [main.getAttribute('id'), String(main)].join()",
       "m2,Element(div#m2.z)"},
      {"states", "var p = main.firstElementChild; main.disabled = true;"
                 " [p.disabled, p.checked, (p.checked = true, p.checked), main.readonly].join()",
       "true,false,true,false"},
      {"state cleared", "main.disabled = false; main.disabled", "false"},
      {"state objects only in a document", "var made = Element.create('p'); [String(made.state),"
                                           " String(main.state), (document.body.append(made), String(made.state))]"
                                           ".join()",
       "null,[object ElementState],[object ElementState]"},
      {"value of an input", "ul = document.body.appendChild(Element.create('input')); ul.value = 'hi'; ul.value",
       "hi"},
      {"paint hooks", "var f = function() {}; var before = main.paintBackground; main.paintBackground = f;"
                      " [before, main.paintBackground === f].join()",
       ",true"},
      {"event names are in", "['onclick' in main, 'onClick' in main, 'onfoo' in main, 'on' in main].join()",
       "true,true,false,true"},  // "on" is the subscribing method
      {"size listener", "main.onsizechange = function() {}; typeof main.onsizechange", "function"},
      {"classList is kept", "var l = main.classList; [l === main.classList, l.length, l.entries().join('+')].join()",
       "true,1,z"},
      {"classList edits", "[l.add('c', 'a'), l.remove('x'), l.toggle('a'), l.contains('a'), l.item(1), l.item(9),"
                          " main.className].join()",
       "true,false,false,false,c,,z c"},
      {"classList value", "l.value = ''; [main.getAttribute('class'), l.toggle('z'), main.className].join()", ",true,z"},
      {"a ClassList without element", "new Element.ClassList().length", "throws: TypeError: Element was deleted"},
      {"style objects are new", "[main.style !== main.style, main.style instanceof Element.Style].join()",
       "true,true"},
      {"create unknown tag", "var x = Element.create('my-widget'); [x.tag, x.parentNode].join()", "my-widget,"},
      {"create a number", "Element.create(42)", "null"},
      {"new Element", "new Element().tag", "throws: TypeError: Element was deleted"},
      {"prototype reads", "String(Element.prototype)", "Element(prototype of)"},
      {"prototype refuses changes", "Element.prototype.innerHTML = 'x'", "throws: TypeError: Element was deleted"},
      {"foreign this", "Object.getOwnPropertyDescriptor(Element.prototype, 'tag').get.call({})",
       "throws: TypeError: Element expected"},
      {"geometry answers numbers", "[typeof main.offsetWidth, main.getBoundingClientRect() instanceof Graphics.Rect,"
                                   " typeof main.scrollPosition.x].join()",
       "number,true,number"},
  };
  expect_evals(page, cases);
}

// Again one page for the whole table, with ul as the workbench. Several rows start by setting
// ul.innerHTML to get a known state; the rows without that line continue from the markup the row
// above expects.
TEST(element_class, tree_mutation) {
  element_page page;
  // The insertBefore row shows why the index must be read late. With children 0, 1, 2, moving 0
  // before 2 first removes 0, which shifts 2 from index 1 + 1 to index 1, and inserting there
  // gives 1, 0, 2. The index read before the removal would give 1, 2, 0. In the replaceChildren
  // row the old last child is itself an argument and survives the clearing.
  const eval_case cases[] = {
      {"appendChild moves", "var p1 = main.firstElementChild, p2 = main.lastElementChild; ul.appendChild(p1) === p1"
                            " && html(ul)",
       "<p>one</p>"},
      {"appendChild of nothing", "ul.innerHTML = ''; ul.appendChild(null)", "null"},
      {"appendChild of a fragment moves its children", "var f = document.createDocumentFragment();"
                                                       " f.append(Element.create('b')); f.append(Element.create('q'));"
                                                       " [ul.appendChild(f), f.childNodes.length, html(ul)].join()",
       ",0,<b></b><q></q>"},
      {"insertBefore reads the index after removal", "ul.innerHTML = '<i>0</i><i>1</i><i>2</i>';"
                                                     " var i0 = ul.firstElementChild, i2 = ul.lastElementChild;"
                                                     " ul.insertBefore(i0, i2); html(ul)",
       "<i>1</i><i>0</i><i>2</i>"},
      {"insertAfter", "ul.insertAfter(ul.lastElementChild, ul.firstElementChild); html(ul)",
       "<i>1</i><i>2</i><i>0</i>"},
      {"insertBefore a foreign reference appends", "ul.insertBefore(Element.create('b'), main); html(ul)",
       "<i>1</i><i>2</i><i>0</i><b></b>"},
      {"removeChild", "ul.removeChild(ul.lastElementChild); html(ul)", "<i>1</i><i>2</i><i>0</i>"},
      {"removeChild of a stranger", "ul.removeChild(main)", "throws: TypeError: node is not a child of the element"},
      {"replaceChild", "var a = ul.childElement(0), b = ul.childElement(2); [ul.replaceChild(b, a) === a, html(ul)]"
                       ".join()",
       "true,<i>0</i><i>2</i>"},
      {"replaceChild with a stranger", "ul.replaceChild(Element.create('q'), ul.firstChild)", "null"},
      {"replaceChildren", "[ul.replaceChildren(Element.create('u'), ul.lastElementChild), html(ul)].join()",
       "false,<u></u><i>2</i>"},
      {"replaceWith", "ul.firstElementChild.replaceWith(Element.create('s')); html(ul)", "<s></s><i>2</i>"},
      {"swapWith", "ul.firstElementChild.swapWith(ul.lastElementChild); html(ul)", "<i>2</i><s></s>"},
      {"unwrapElement", "ul.innerHTML = '<b><i>1</i>x</b>'; ul.firstElementChild.unwrapElement(); html(ul)",
       "<i>1</i>x"},
      {"wrapNodes in reverse order", "ul.innerHTML = 'a<i>b</i>c<u>d</u>';"
                                     " ul.wrapNodes(ul.lastChild, ul.firstChild.nextSibling, Element.create('em'));"
                                     " html(ul)",
       "a<em><i>b</i>c<u>d</u></em>"},
      {"wrapNodes needs children", "ul.wrapNodes(main, main, Element.create('em'))",
       "throws: TypeError: nodes shall belong to the element"},
      {"wrapNodes needs a wrapper", "ul.wrapNodes(ul.firstChild, ul.firstChild, null)",
       "throws: TypeError: wrong parameters"},
      {"replaceWith needs a parent", "var gone = ul.firstElementChild; gone.remove(); gone.replaceWith(Element.create('b'))",
       "throws: TypeError: operation disabled"},
      {"insertAdjacentHTML", "ul.innerHTML = '<i>m</i>'; ul.insertAdjacentHTML('AfterBegin', '<b>s</b>');"
                             " ul.insertAdjacentHTML('nowhere', '<u>e</u>'); [ul.insertAdjacentHTML('x', ''), html(ul)]"
                             ".join()",
       "false,<b>s</b><i>m</i><u>e</u>"},
      {"append at an element index", "ul.innerHTML = '<i>0</i>t<i>1</i>t<i>2</i>'; ul.append(Element.create('b'), 2);"
                                     " ul.append(Element.create('u'), 99); html(ul)",
       "<i>0</i>t<i>1</i>t<b></b><i>2</i><u></u>"},
      {"append markup ignores the index", "ul.innerHTML = '<i>0</i>'; ul.append('<b>x</b>', 0); html(ul)",
       "<i>0</i><b>x</b>"},
      {"prepend", "ul.prepend(7); html(ul)", "7<i>0</i><b>x</b>"},
      {"content of a number", "ul.content(42); [ul.childNodes === undefined, html(ul)].join()", "false,42"},
      {"content of markup", "ul.content('<b>1</b>'); html(ul)", "<b>1</b>"},
      {"content of an array", "ul.content([<i>v</i>, Element.create('u'), 'skip', 3]); html(ul)", "<i>v</i><u></u>"},
      {"clear", "[ul.clear(), html(ul)].join()", "true,"},
  };
  // A reference that belongs to another parent is treated in two ways in these rows: insertBefore
  // falls back to appending, while removeChild and wrapNodes throw. Keep both when changing how a
  // child is looked up.
  expect_evals(page, cases);
}

// Inserting an element or one of its ancestors into it fails before
// anything moves.
TEST(element_class, cycles_are_refused) {
  // A fresh page is needed here because the tree tables leave their markup changed, and this test
  // compares the whole body with its first state.
  element_page page;
  // The moved node is the target's parent, a further ancestor such as the body, or the target
  // itself. The array given to append shows that nodes inside a list are checked too, and the
  // wrapNodes row uses the parent as the wrapper of its own child.
  const char* const moves[] = {
      "main.firstElementChild.appendChild(main)",
      "main.firstElementChild.insertBefore(document.body, null)",
      "main.firstElementChild.insertAfter(main, null)",
      "main.firstElementChild.replaceChildren(main)",
      "main.firstElementChild.content(main)",
      "main.firstElementChild.append([main])",
      "main.firstElementChild.prepend(main)",
      "main.firstElementChild.appendChild(main.firstElementChild)",
      "main.wrapNodes(main.firstChild, main.firstChild, main)",
  };
  // The snapshot covers the whole body, so a node that was detached before the refusal shows up as
  // a difference, wherever it ended.
  const std::string before = page.eval("html()");
  // Unlike the tables above, these rows do not depend on each other: each refused call has to
  // leave the tree as it was, which the second check confirms before the next row runs.
  for (const char* move : moves) {
    SCOPED_TRACE(move);
    EXPECT_EQ(page.eval(move), "throws: TypeError: node is an ancestor of the element");
    EXPECT_EQ(page.eval("html()"), before);
  }
  // swapWith stands apart from the loop because it refuses with its own message. Swapping an
  // element with its parent has no meaningful result, as one of the two places lies inside the
  // other.
  EXPECT_EQ(page.eval("main.firstElementChild.swapWith(main)"), "throws: TypeError: swapWith: incompatible locations");
  EXPECT_EQ(page.eval("html()"), before);
}

}  // namespace

namespace {

// Handlers defined on an element object ask the view for size and
// visibility notices.
TEST(element_class, listener_properties_set_the_element_flags) {
  element_page page;
  html::element* main = page.body->first_element_child();
  // Checked before the script runs, so that the flag seen afterwards is known to come from the
  // assignment and not from the markup or from making the page.
  EXPECT_FALSE(main->flags & html::EF_SIZE_LISTENER);
  // Two ways of defining a property are covered, plain assignment and Object.defineProperty. The
  // second gives the number 1, not a function, and the flag is still expected: defining a property
  // of that name is enough.
  page.eval("main.onsizechange = () => 0; Object.defineProperty(main, 'onvisibilitychange', {value: 1});"
            "main.oncontentchange = () => 0;");
  EXPECT_TRUE(main->flags & html::EF_SIZE_LISTENER);
  EXPECT_TRUE(main->flags & html::EF_VISUAL_STATE_LISTENER);
  // The content listener's bit lives in flags2, a different word from the other two, so testing it
  // against flags would look at an unrelated bit.
  EXPECT_TRUE(main->flags2 & html::EF2_CONTENT_CHANGE_LISTENER);
}

// The engine sets a property of an element's script object; an element
// without one is left alone.
TEST(element_class, engine_set_properties) {
  element_page page;
  html::element* main = page.body->first_element_child();
  // Builds the engine value {kind: "text"}. It is a map, so the script side can later read it as a
  // property of main.data.
  tool::value data = tool::value::from_map();
  data.set_item_by_name(tool::chars::from_cstr("kind"), tool::value::from_string(tool::ustring(u"text")));
  // Made by the engine and not handed to any script, so this element has no script object yet.
  tool::handle<html::element> loose = html::element::create(html::tag_id("p", 1));
  // With no object to set the property on, the call still answers true: having nothing to do
  // counts as success, and callers cannot take true as proof that a property exists.
  EXPECT_TRUE(vjs::set_element_property("data", page.ctx(), loose.ptr(), data));
  // The call must not create a script object just to store the property on it.
  EXPECT_TRUE(loose->script_object.is_empty());
  page.eval("main.tag");  // main has its object now
  EXPECT_TRUE(vjs::set_element_property("data", page.ctx(), main, data));
  EXPECT_EQ(page.eval("main.data.kind"), "text");
  // A setter that throws makes the engine's own assignment fail. No script is there to catch the
  // error, so it has to surface in two ways: the false result and a line in the sink.
  page.eval("Object.defineProperty(main, 'fixed', {set() { throw new Error('refused'); }})");
  EXPECT_FALSE(vjs::set_element_property("fixed", page.ctx(), main, data));
  // An ASSERT, since back() on an empty list of lines would be undefined behavior.
  ASSERT_FALSE(page.sink->lines.empty());
  EXPECT_NE(page.sink->lines.back().find("refused"), std::string::npos);
}

}  // namespace
