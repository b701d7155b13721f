// The Document class: parts, queries, URL, factories and the unwrapping of
// `this`.
#include <gtest/gtest.h>

#include "tests/xdomjs/script_page.h"
#include "xdomjs/host/value_conversion.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

TEST(document_class, parts_queries_and_factories) {
  script_page page;
  // The paragraphs go in before the cases run, as the query cases count two of them and the range
  // case uses the text inside the first.
  EXPECT_TRUE(page.view->insert_html_text(page.body.ptr(), 2,
                                          tool::wchars::from_cstr(u"<p id=one>a</p><p class=x>b</p>")));
  // Null joins as nothing, so a trailing comma in an expected text stands for a null or empty last
  // item, such as the parentNode of a new element. A range made from a node covers it, here 0 to 1
  // for the text "a". With an offset it is collapsed there, and 2 is kept although the text is
  // shorter.
  const eval_case cases[] = {
      {"tag", "Object.prototype.toString.call(document)", "[object Document]"},
      {"parts", "[document.body === document.body, document.head.tag, document.documentElement === document,"
                " document.implementation === document].join()",
       "true,head,true,true"},
      {"globals", "[document.globalThis === globalThis, document.defaultView === globalThis].join()", "true,true"},
      {"queries", "[document.querySelector('.x').textContent, document.querySelectorAll('p').length,"
                  " document.getElementById('one').textContent, document.getElementById('no')].join()",
       "b,2,a,"},
      {"ready", "document.readyState", "complete"},
      {"url", "[document.url(), document.url('img/a.png'), document.url('')].join()",
       "file:///app/page.htm,file:///app/img/a.png,file:///app/page.htm"},
      {"createElement with attributes", "var e = document.createElement('my-tag', {title: 't', 'data-n': 2});"
                                        " [e.tag, e.getAttribute('title'), e.getAttribute('data-n'), e.parentNode]"
                                        ".join()",
       "my-tag,t,2,"},
      {"createElementNS ignores the namespace", "document.createElementNS('x', 'span').tag", "span"},
      {"text and comment", "[document.createTextNode('t').nodeType, document.createComment('c').nodeType,"
                           " document.createTextNode('t').textContent].join()",
       "3,8,t"},
      {"fragment", "document.createDocumentFragment() instanceof Element", "true"},
      {"createDocument", "document.createDocument()", "null"},
      {"an HTML document", "var d = document.createHTMLDocument('ignored'); [d instanceof Document,"
                           " d.children.length, d.body.tag, d.head.tag, d.url()].join()",
       "true,2,body,head,"},
      {"ranges", "var t = document.getElementById('one').firstChild; var r = document.createRange(t);"
                 " var r2 = document.createRange(t, 2); [r.startOffset, r.endOffset, r2.collapsed, r2.startOffset,"
                 " document.createRange().startContainer].join()",
       "0,1,true,2,"},
      {"bindImage without an image", "document.bindImage('a.png')", "null"},
      {"an element is no document", "Object.getOwnPropertyDescriptor(Document.prototype, 'body').get"
                                    ".call(document.body)",
       "throws: TypeError: Document was deleted"},
      {"new Document", "new Document().readyState", "throws: TypeError: Document was deleted"},
      {"the prototype reads", "Document.prototype.url()", "about:blank"},
      {"the prototype does not change", "Document.prototype.body", "throws: TypeError: Document was deleted"},
      {"node iterator over nothing", "document.createNodeIterator(null)", "throws: TypeError: Node expected"},
  };
  // The last cases call the getters on the wrong object. An element, a fresh Document and the
  // prototype have no document behind them, so they throw, except that url() on the prototype
  // answers "about:blank".
  expect_evals(page, cases);
}

TEST(document_class, body_made_when_missing) {
  script_page page;
  tool::handle<html::document> bare = html::document::create(tool::wchars::from_cstr(u"file:///b.htm"));
  // bare was created apart from the page's view, so it is tied to the page's context before it is
  // turned into a script value.
  page.context->adopt_detached_node(bare.ptr());
  const vjs::script_value d = vjs::document_to_js(page.ctx(), bare.ptr());
  // 1 means that the property was stored. Anything else ends the test, since the script below
  // needs the global.
  ASSERT_EQ(vjs::set_property_named(page.ctx(), page.ctx()->global_object, "bare", d), 1);
  // The items are evaluated from left to right: no children at first, then reading body makes one,
  // the second read finds the same element, and the count is 1 and not 2.
  EXPECT_EQ(page.eval("[bare.children.length, bare.body === bare.body, bare.children.length].join()"), "0,true,1");
}

}  // namespace
