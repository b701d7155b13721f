// Element queries, attributes, hit tests and boxes from scripts.
#include <gtest/gtest.h>

#include "html/dom/layout_data.h"
#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/test_editor.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

// The page the tests share: three paragraphs under main, the third inside a section, and an empty
// list after it. The third name is a trap. Pasted between quotes into [name='...'] it would read
// as [name='x'],div,[name='y'], three selectors that match the wrong elements, while compared as
// text it equals one name.
struct query_page : script_page {
  query_page() {
    // An ASSERT returns from its function, which a constructor does not allow, so a failed insert
    // is recorded here and the test goes on.
    EXPECT_TRUE(view->insert_html_text(body.ptr(), 2, tool::wchars::from_cstr(
        u"<div id=main class='a b'><p class=a name=x>one</p><p class='b a' name=y>two</p>"
        u"<section><p class=a name=\"x'],div,[name='y\">three</p></section></div><ul></ul>")));
    // Declared at the top level so that later evals on the same page can use it.
    eval("var main = document.body.firstElementChild;");
  }
};

TEST(query_members, selector_queries) {
  query_page page;
  // The order matters: t is set in the closest case and used by the two after it. join() writes
  // null as nothing, so ",0" reads as null then 0, and ",0,false," as null, 0, false, null.
  // $p('ul') answers null although the page has a ul, because that list is beside main and not
  // above t.
  const eval_case cases[] = {
      {"first", "main.querySelector('p').textContent", "one"},
      {"short forms", "[main.$('section > p').textContent, main.$$('p').length].join()", "three,3"},
      {"none", "[main.$('table'), main.$$('table').length].join()", ",0"},
      {"bad selectors find nothing", "[main.$('p[[['), main.$$(':::').length, main.matches('[['),"
                                     " main.closest('((')].join()",
       ",0,false,"},
      {"missing selector", "[main.querySelector(), main.querySelectorAll().length].join()", ",0"},
      {"tag name takes a selector", "main.getElementsByTagName('section > p').length", "1"},
      {"document queries", "document.querySelectorAll('p').length", "3"},
      {"closest is inclusive", "var t = main.$('section p'); [t.closest('p') === t, t.closest('div') === main,"
                               " t.$p('ul')].join()",
       "true,true,"},
      {"matches", "[t.matches('section > p'), t.$is('div p'), t.matches('li')].join()", "true,true,false"},
      {"$o walks up", "t.$o('div#main') === main", "true"},
  };
  expect_evals(page, cases);
}

// Names are compared as text: quotes and brackets inject no selectors.
TEST(query_members, names_compared_literally) {
  query_page page;
  // Asking for 'a b' finds the second paragraph, whose class is written 'b a', so the order of the
  // words does not count; main has both classes too but is not among its own results. Class text
  // is split at spaces, and ' a ' is the single class a. A name is not split, so 'x y' matches
  // neither x nor y.
  const eval_case cases[] = {
      {"both classes", "main.getElementsByClassName('a b').map(e => e.textContent).join()", "two"},
      {"one class", "main.getElementsByClassName(' a ').length", "3"},
      {"class case matters", "main.getElementsByClassName('A').length", "0"},
      {"name", "main.getElementsByName('x')[0].textContent", "one"},
      {"two names match none", "main.getElementsByName('x y').length", "0"},
      {"quoted name is a name", "main.getElementsByName(\"x'],div,[name='y\").map(e => e.textContent).join()",
       "three"},
      {"class text with brackets", "main.getElementsByClassName('a],div').length", "0"},
      {"empty", "[main.getElementsByName('').length, main.getElementsByClassName('  ').length].join()", "0,0"},
  };
  expect_evals(page, cases);
}

TEST(query_members, attributes) {
  query_page page;
  // Each case builds on the attributes the earlier ones left. Values are compared as text: 1 is
  // stored as "1", so setting '1' afterwards answers false and 2 answers true. The names case
  // needs data-x and data-y to be present already. The last case searches from the parent because
  // a query on main would not return main itself.
  const eval_case cases[] = {
      {"missing is null", "main.getAttribute('nope')", "null"},
      {"set answers whether it changed", "[main.setAttribute('data-x', 1), main.setAttribute('data-x', '1'),"
                                         " main.setAttribute('data-x', 2), main.getAttribute('data-x')].join()",
       "true,false,true,2"},
      {"missing value is empty", "main.setAttribute('data-y'); JSON.stringify(main.getAttribute('data-y'))", "\"\""},
      {"names in order", "main.getAttributeNames().join()", "id,class,data-x,data-y"},
      {"has and remove", "[main.hasAttribute('data-x'), main.removeAttribute('data-x'), main.hasAttribute('data-x'),"
                         " main.removeAttribute('data-x')].join()",
       "true,true,false,false"},
      {"has attributes", "[main.hasAttributes(), document.body.lastElementChild.hasAttributes()].join()",
       "true,false"},
      {"the class attribute restyles selectors", "main.setAttribute('class', 'z'); main.parentNode.$$('.z').length",
       "1"},
  };
  expect_evals(page, cases);
}

TEST(query_members, hit_tests_and_boxes) {
  query_page page;
  // The boxes and hit points below are read from the layout, so it is done before the first case.
  // The point -50, -50 lies outside it.
  page.doc->layout_to_size(page.view.ptr(), 400, 300);
  // Passing no argument differs from passing undefined: the first gives an empty rect, the second
  // the content box. A value whose conversion throws ends in a TypeError in place of the thrown 1.
  // The inside hit accepts main or a descendant, so it does not depend on where the text falls. A
  // nodeType of 3 is a text node.
  const eval_case cases[] = {
      {"no arguments give the empty rect", "var r = main.box(); [r.left, r.top, r.right, r.bottom].join()",
       "0,0,0,0"},
      {"undefined part is the content box", "r = main.box(undefined); [r.left, r.top, r.right > 0].join()",
       "0,0,true"},
      {"unknown part", "r = main.box('nothing', 'window'); [r.left, r.top, r.right, r.bottom].join()", "0,0,0,0"},
      {"border in the window", "r = main.box('border', 'window'); r.right - r.left === main.offsetWidth", "true"},
      {"a null this", "Element.prototype.elementFromPoint.call(null, 1, 1)",
       "throws: TypeError: disconnected element"},
      {"number expected", "main.elementFromPoint({valueOf() { throw 1; }})", "throws: TypeError: number expected"},
      {"hit inside", "var hit = main.elementFromPoint(2, 2); hit === main || main.contains(hit)", "true"},
      {"hit outside", "main.elementFromPoint(-50, -50)", "null"},
      {"range outside any text", "main.rangeFromPoint(-50, -50)", "null"},
      {"range in text", "var r0 = main.firstElementChild.rangeFromPoint(3, 3);"
                        " [r0.collapsed, r0.startContainer.nodeType].join()",
       "true,3"},
  };
  expect_evals(page, cases);
}

// At 192 dots per inch device pixels are twice the units scripts give.
TEST(query_members, device_pixels_at_double_resolution) {
  query_page page;
  // Set before the layout, so that the layout already works with the doubled resolution.
  page.view->set_resolution(192, 192);
  page.doc->layout_to_size(page.view.ptr(), 800, 600);
  // Widths are compared and not positions, since the window and the screen may have different
  // origins. Without the third argument a window box is in script units and a screen box in device
  // pixels; the argument overrides both. The last case halves a pixel edge and adds 1 to land
  // inside the paragraph: an edge at pixel 16 is tested at 8 + 1 = 9. It needs no d or p, but the
  // second case does.
  const eval_case cases[] = {
      {"dips by default", "var d = main.box('border', 'window'), p = main.box('border', 'window', true);"
                          " [p.right - p.left === 2 * (d.right - d.left), p.right > 0].join()",
       "true,true"},
      {"screen is in pixels", "var s = main.box('border', 'screen'), sd = main.box('border', 'screen', false);"
                              " [s.right - s.left === p.right - p.left, sd.right - sd.left === d.right - d.left]"
                              ".join()",
       "true,true"},
      {"points scale", "var first = main.firstElementChild, r = first.box('inner', main, true);"
                       " main.elementFromPoint(r.left / 2 + 1, r.top / 2 + 1) === first",
       "true"},
  };
  expect_evals(page, cases);
}

// The boxes widgets and painting give: the selection of the first behavior
// keeping one, and where the foreground image (the icon) was painted.
TEST(query_members, selection_and_icon_boxes) {
  query_page page;
  page.doc->layout_to_size(page.view.ptr(), 400, 300);
  html::element* main = page.body->first_element_child();
  // These run before a behavior is attached and before an icon area is set, so they must stay
  // ahead of the lines below. The created i is never inserted and so was not part of the layout;
  // it gives an empty rect and no error.
  const eval_case no_editor[] = {
      {"no behavior keeps a selection", "var r = main.box('selection'); [r.left, r.top, r.right, r.bottom].join()",
       "0,0,0,0"},
      {"no icon painted", "r = main.box('icon'); [r.left, r.top, r.right, r.bottom].join()", "0,0,0,0"},
      {"no layout record", "r = document.createElement('i').box('icon'); [r.left, r.right].join()", "0,0"},
  };
  expect_evals(page, no_editor);
  // Declared after the page, so it is destroyed before the page is.
  tool::handle<xdomjs_test::test_editor> editor(new xdomjs_test::test_editor(main));
  main->behaviors = editor.ptr();
  // Nothing is painted in this test, so the area is written straight into the record that the
  // layout above created.
  main->layout_record()->marker_area = gool::rect(3, 4, 19, 20);
  // The cases share t, c and s: the caret goes to offset 1 of "one", then the focus moves to 2,
  // which keeps the left edge and makes the box wider. By default the box is relative to the inner
  // box of main, so its window position differs by that box's left edge. The icon reads back as
  // edges 3,4,19,20, or as xywh with 19 - 3 = 16 and 20 - 4 = 16.
  const eval_case cases[] = {
      {"nothing selected yet", "r = main.box('selection'); r.bottom - r.top", "0"},
      {"a caret", "var t = main.firstElementChild.firstChild; main.selection.collapse(t, 1);"
                  " var c = main.box('selection'); [c.bottom > c.top, c.left >= 0, c.top >= 0].join()",
       "true,true,true"},
      {"a text range spans both ends", "main.selection.extend(t, 2); var s = main.box('selection');"
                                       " [s.left === c.left, s.right - s.left > c.right - c.left, s.top === c.top].join()",
       "true,true,true"},
      {"in the window", "var w = main.box('selection', 'window');"
                        " w.left - s.left === main.box('inner', 'window').left",
       "true"},
      {"the icon", "r = main.box('icon'); [r.left, r.top, r.right, r.bottom].join()", "3,4,19,20"},
      {"the icon through the state", "main.state.box('xywh', 'icon').join()", "3,4,16,16"},
  };
  expect_evals(page, cases);
  // Detaches the editor while its handle still holds it, so that the element is not left pointing
  // at it when the page is torn down.
  main->behaviors = nullptr;
}

}  // namespace
