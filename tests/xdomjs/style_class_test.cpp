// Element.Style: CSS names and camel-case names, runtime declarations, the
// inline style text and variables.
#include <gtest/gtest.h>

#include "gool/cursor.h"
#include "html/css/element_style.h"
#include "html/css/style_prop_list.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/script_view.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

TEST(style_class, names_declarations_and_text) {
  script_page page;
  ASSERT_TRUE(page.view->insert_html_text(page.body.ptr(), 2,
                                          tool::wchars::from_cstr(u"<div style='color:red; width : 10px;color:blue'>x</div>")));
  page.eval("var d = document.body.firstElementChild, s = d.style;");
  const eval_case cases[] = {
      {"tag", "Object.prototype.toString.call(s)", "[object Element.Style]"},
      {"css text normalised", "s.cssText", "width:10px;color:blue"},
      {"css and camel-case names", "[String(s.width), String(s['width']), 'fontSize' in s, 'FontSize' in s].join()",
       "10px,10px,true,false"},
      {"getPropertyValue takes CSS names", "[s.getPropertyValue('width'), s.getPropertyValue('nope'),"
                                           " s.getPropertyValue('fontSize')].join('|')",
       "10px||"},
      {"setProperty of an unknown or camel name", "[s.setProperty('backgroundColor', 'red'), s.setProperty('x', '1')]"
                                                  ".join()",
       "false,false"},
      {"setProperty of bad text", "s.setProperty('width', '%%%')", "true"},
      // Resolving the style moved the attribute into the runtime map.
      {"removeProperty answers the computed text", "[s.removeProperty('color'), s.getPropertyValue('width')].join('|')",
       "rgb(0,0,255)|10px"},
      {"set skips unknown names", "s.set({fontSize: '20px', bogus: 1})", "true"},
      {"removeProperties", "s.removeProperties()", "true"},
      {"cssText setter", "s.cssText = 'height:5px'; d.getAttribute('style')", "height:5px"},
      {"colorOf and pixelsOf of other kinds", "[s.colorOf('display'), s.pixelsOf('display'), s.imageOf('width'),"
                                              " s.colorOf('nope')].join('|')",
       "|||"},
      {"variables", "s.variable('gap', '4px'); s.variable('n', 3); s.variables({k: 'x'});"
                    " [typeof s.variables(), s.variable('missing')].join()",
       "object,"},
      {"without an element", "new Element.Style().cssText", "throws: TypeError: Element was deleted"},
      {"names never grow the registry", "s.thisIsNoProperty = 1; s.thisIsNoProperty", "1"},
  };
  expect_evals(page, cases);
}

// Writes go to the runtime style; the next style computation shows them.
TEST(style_class, writes_reach_the_next_computation) {
  script_page page;
  ASSERT_TRUE(page.view->insert_html_text(page.body.ptr(), 2, tool::wchars::from_cstr(u"<div>x</div>")));
  page.eval("var d = document.body.firstElementChild;"
            "d.style.fontSize = '30px'; d.style['margin-left'] = '3px'; d.style.set({paddingTop: '4px'});"
            "d.style.setProperty('width', '7px');");
  html::element* d = page.body->first_element_child();
  html::restyle(*d, page.view.ptr());
  EXPECT_EQ(page.eval("var s = d.style; ['font-size', 'margin-left', 'padding-top', 'width']"
                      ".map(n => s.getPropertyValue(n)).join()"),
            "22.5pt,3px,4px,7px");
  EXPECT_EQ(page.eval("s.setProperty('width', ''); s.cssText = 'height:5px'; d.getAttribute('style')"), "height:5px");
}

// A width written by script wins over the sheet's and the attribute's: the
// element reads it back at once and is laid out at it at the next update;
// removing it brings the earlier width back.
TEST(style_class, a_written_width_is_laid_out) {
  struct source_case {
    const char* name;
    const char* head;
    const char* attribute;
  };
  const source_case sources[] = {
      {"style sheet", "<style>#d { width: 100px }</style>", ""},
      {"style attribute", "", " style='width:100px'"},
  };
  for (const source_case& c : sources) {
    SCOPED_TRACE(c.name);
    xdomjs_test::script_view v(std::string("<html><head>") + c.head + "</head><body><div id=d" + c.attribute +
                               ">x</div></body></html>");
    auto settle = [&v] {
      v.view->update(false);
      (void)v.view->pump();
    };
    settle();
    // A property read answers the element's own declaration; getPropertyValue the computed value.
    EXPECT_EQ(v.eval("var d = document.$('#d'); [d.style.getPropertyValue('width'), d.offsetWidth].join()"),
              "100px,100");
    EXPECT_EQ(v.eval("d.style.width = '75px'; String(d.style.width)"), "75px");
    settle();
    EXPECT_EQ(v.eval("[String(d.style.width), d.offsetWidth].join()"), "75px,75");
    if (*c.attribute) continue;  // the attribute's declarations live in the runtime style
    EXPECT_EQ(v.eval("d.style.removeProperty('width'); [d.style.width, d.style.getPropertyValue('width')].join()"),
              ",100px");
    settle();
    EXPECT_EQ(v.eval("d.offsetWidth"), "100");
  }
}

// Typed reads: colours resolved for the element as Color objects, lengths of any unit as dips for the element.
TEST(style_class, typed_values_resolve_for_the_element) {
  xdomjs_test::script_view page(
      "<html><body><div style='width:200px; height:100px'><p style='font-size:10px; color:#102030;"
      " margin-left:2em; margin-top:3px; width:40%; outline-color:rgb(1,2,3)'>x</p>"
      "</div></body></html>");
  page.view->update(false);
  (void)page.view->pump();
  page.eval("var s = document.body.firstElementChild.firstElementChild.style;");
  const eval_case cases[] = {
      {"a colour", "var k = s.colorOf('color'); [Object.prototype.toString.call(k), k.R, k.G, k.B].join()",
       "[object Graphics.Color],16,32,48"},
      {"a colour function", "var k = s.colorOf('outline-color'); [k.R, k.G, k.B].join()", "1,2,3"},
      {"pixels", "[s.pixelsOf('margin-top'), s.pixelsOf('margin-left'), s.pixelsOf('width')].join()", "3,20,80"},
      {"camel-case names are unknown here", "String(s.pixelsOf('marginLeft'))", "undefined"},
  };
  expect_evals(page, cases);
}

// getComputedStyle: used sizes, margins, paddings and offsets from the
// layout in px, other properties as computed; pseudo-elements by name.
TEST(style_class, computed_styles_read_the_layout) {
  xdomjs_test::script_view page(
      "<html><head><style>#in::before { content: 'b'; color: blue }</style></head><body>"
      "<div style='position:relative; width:200px; height:100px; padding:1px'>"
      "<div id=in style='position:absolute; left:10px; top:5px; width:50%; height:30px; margin:2px;"
      " padding:3px; color:red'></div></div><p>free</p></body></html>");
  page.view->update(false);
  (void)page.view->pump();
  page.eval("var inner = document.$('#in'), c = getComputedStyle(inner);");
  const eval_case cases[] = {
      {"content box, not the declared width", "[String(c.width), String(c.height), inner.style.getPropertyValue('width')].join()",
       "100px,30px,50%"},
      {"margins and paddings", "[c.marginTop, c.marginLeft, c.paddingRight, c['padding-bottom']].map(String).join()",
       "2px,2px,3px,3px"},
      // Absolute boxes are placed from the padding box (1px inside the content box's edge).
      {"offsets from the positioned ancestor's content box",
       "[c.top, c.left, c.right, c.bottom].map(String).join()", "6px,11px,83px,58px"},
      {"the root has no positioned ancestor", "String(getComputedStyle(document).top)", "undefined"},
      {"other properties as computed", "[c.getPropertyValue('color'), c.getPropertyValue('nope'),"
                                       " c.getPropertyValue('marginTop')].join('|')",
       "rgb(255, 0, 0)||2px"},
      {"unknown names are ordinary properties", "[c.nope, 'width' in c, 'nope' in c].join()", ",true,false"},
      {"a pseudo-element", "getComputedStyle(inner, 'before').getPropertyValue('color')", "rgb(0, 0, 255)"},
      {"no such pseudo-element", "String(getComputedStyle(document.$('p'), 'after'))", "undefined"},
      {"other pseudo texts describe the element", "String(getComputedStyle(inner, 'hover').width)", "100px"},
      {"no element", "String(getComputedStyle(null))", "undefined"},
  };
  expect_evals(page, cases);
}

// setProperty with important true keeps the declaration among the runtime
// style's important ones; a later plain write or a removal replaces it.
TEST(style_class, important_declarations) {
  script_page page;
  ASSERT_TRUE(page.view->insert_html_text(page.body.ptr(), 2, tool::wchars::from_cstr(u"<div>x</div>")));
  html::element* d = page.body->first_element_child();
  auto declarations = [d] {
    std::string out;
    const auto* map = static_cast<const html::style_prop_map*>(d->rare().runtime_style.ptr());
    for (const auto& p : map->normal) out += "n:" + std::string(html::css_property_name(p.id).c_str()) + " ";
    for (const auto& p : map->important) out += "i:" + std::string(html::css_property_name(p.id).c_str()) + " ";
    return out;
  };
  page.eval("var s = document.body.firstElementChild.style; s.setProperty('width', '7px', true);"
            " s.setProperty('height', '2px');");
  EXPECT_EQ(declarations(), "n:height i:width ");
  html::restyle(*d, page.view.ptr());
  EXPECT_EQ(page.eval("s.getPropertyValue('width')"), "7px");
  page.eval("s.setProperty('width', '8px')");
  EXPECT_EQ(declarations(), "n:height n:width ");
  page.eval("s.setProperty('width', '9px', 1); s.removeProperty('width')");
  EXPECT_EQ(declarations(), "n:height ");
}

// setCursor puts a cursor made from the image's pixels, with its hot spot,
// in the runtime style; without an image it takes it out again.
TEST(style_class, cursors_from_images) {
  xdomjs_test::script_view page("<html><body><div>x</div></body></html>");
  html::element* d = page.view->root->first_element_child();
  while (d && d->tag_id() != html::tag_id("div", 3)) d = d->next_element_sibling() ? d->next_element_sibling()
                                                                                  : d->first_element_child();
  ASSERT_TRUE(d);
  page.eval("var s = document.$('div').style;");
  EXPECT_EQ(page.eval("s.setCursor(new Graphics.Image(8, 8, 'red', g => 0), 3, 4)"), "true");
  html::restyle(*d, page.view.ptr());
  gool::cursor* made = html::current_style(*d)->character.cursor.ptr();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->number, -1);
  EXPECT_EQ(made->hot_x, 3);
  EXPECT_EQ(made->hot_y, 4);
  EXPECT_EQ(page.eval("s.setCursor(null)"), "true");
  html::restyle(*d, page.view.ptr());
  EXPECT_NE(html::current_style(*d)->character.cursor.ptr(), made);
  EXPECT_EQ(page.eval("s.setCursor(null, Symbol())"), "throws: TypeError: int expected");
}

// variables() lists the style's variables, then the element's own, which
// win over a style variable of the same name.
TEST(style_class, variables_of_the_style_and_the_element) {
  xdomjs_test::script_view page("<html><head><style>div { --sheet: 3px; --both: red; }</style></head>"
                                "<body><div>x</div></body></html>");
  EXPECT_EQ(page.eval("var s = document.$('div').style; s.variable('both', 'blue'); s.variable('own', 5);"
                      " var all = s.variables(); [Object.keys(all), String(all.sheet), String(all.both), all.own].join()"),
            "sheet,both,own,3px,#0000ff,5");
  // One CSS value is stored parsed; longer texts as they are.
  EXPECT_EQ(page.eval("s.variable('len', '2em'); s.variable('list', '1px solid red');"
                      " [typeof s.variable('len'), String(s.variable('len')), s.variable('list')].join()"),
            "object,2em,1px solid red");
}

}  // namespace
