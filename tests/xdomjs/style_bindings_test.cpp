// The capability flags the engine reads to learn which optional script
// hooks an element object offers: set and cleared, all nine, every time.
#include <gtest/gtest.h>

#include "html/dom/event.h"
#include "html/dom/subscription.h"
#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/script_view.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/reactor.h"

namespace {

using xdomjs_test::script_page;

struct hook_bit {
  const char* name;
  bool in_flags2;  // else the first flag word; foreground and outline live in the rare record
  uint32_t bit;
};
const hook_bit hook_bits[] = {
    {"paintBackground", false, html::EF_DRAW_BACKGROUND_HOOK},
    {"paintContent", false, html::EF_DRAW_CONTENT_HOOK},
    {"onsizechange", false, html::EF_SIZE_LISTENER},
    {"onvisibilitychange", false, html::EF_VISUAL_STATE_LISTENER},
    {"onsizechanging", true, vjs::EF2_SIZE_CHANGING_LISTENER},
    {"oncontentchange", true, vjs::EF2_CONTENT_CHANGE_LISTENER},
    {"isPointInside", true, vjs::EF2_POINT_TEST},
};

TEST(style_bindings, capability_flags_follow_the_object) {
  script_page page;
  page.eval(
      "class Hooks extends Element {"
      "  paintBackground() {} paintContent() {} paintForeground() {} paintOutline() {}"
      "  get onsizechange() { return 1; } onvisibilitychange() {} get onsizechanging() { return 'yes'; }"
      "  oncontentchange() {} isPointInside() { return true; }"
      "}"
      "Object.setPrototypeOf(document.body, Hooks.prototype);");
  html::element* body = page.body.ptr();
  vjs::update_capability_flags(page.ctx(), body);
  for (const hook_bit& h : hook_bits) {
    SCOPED_TRACE(h.name);
    EXPECT_TRUE(((h.in_flags2 ? body->flags2 : body->flags) & h.bit) != 0);
  }
  EXPECT_EQ(body->rare().draw_hooks, uint32_t(html::DRAW_FOREGROUND_HOOK | html::DRAW_OUTLINE_HOOK));

  // Back to a plain element: every flag goes, a throwing getter counts as false.
  page.eval(
      "class Plain extends Element { get isPointInside() { throw new Error('getter'); } }"
      "Object.setPrototypeOf(document.body, Plain.prototype);");
  vjs::update_capability_flags(page.ctx(), body);
  for (const hook_bit& h : hook_bits) {
    SCOPED_TRACE(h.name);
    EXPECT_FALSE(((h.in_flags2 ? body->flags2 : body->flags) & h.bit) != 0);
  }
  EXPECT_EQ(body->rare().draw_hooks, 0u);
  ASSERT_FALSE(page.sink->lines.empty());
  EXPECT_NE(page.sink->lines.back().find("getter"), std::string::npos);
}

// A class change of a list binds its items once the view updates, and
// unbinds them at the next change.
TEST(style_bindings, a_parent_restyle_binds_the_children) {
  xdomjs_test::script_view v(R"(<html><head><style>ul.on > li { prototype: Item; }</style></head>
    <body><ul><li>a</li><li>b</li><li>c</li></ul><script>
      var mounted = 0, unmounted = 0;
      globalThis.Item = class Item extends Element {
        componentDidMount() { ++mounted; } componentWillUnmount() { ++unmounted; }
      };
    </script></body></html>)");
  EXPECT_EQ(v.eval("document.$('ul').className = 'on'; mounted"), "0");
  v.view->update(false);
  (void)v.view->pump();
  EXPECT_EQ(v.eval("[mounted, document.$$('li').filter(li => li instanceof Item).length].join()"), "3,3");
  EXPECT_EQ(v.eval("document.$('ul').className = ''; 0"), "0");
  v.view->update(false);
  (void)v.view->pump();
  EXPECT_EQ(v.eval("[unmounted, document.$$('li').filter(li => li instanceof Item).length].join()"), "3,0");
}

// The element a global variable of the page names.
html::element* element_named(xdomjs_test::script_view& v, const char* name) {
  vjs::context* c = v.context();
  vjs::hvalue e = c->eval(vjs::value_undefined, tool::chars::from_cstr(name), "<test>");
  return vjs::js_to_element(c->ctx, e.get());
}

// Gives the element named `name` the class `cls` (defined by the page) and
// lets the engine learn its hooks.
void bind(xdomjs_test::script_view& v, const char* name, const char* cls) {
  EXPECT_EQ(v.eval(std::string("Object.setPrototypeOf(") + name + ", " + cls + ".prototype); 'ok'"), "ok");
  vjs::update_capability_flags(v.context()->ctx, element_named(v, name));
}

// Window-level subscriptions made through an element leave with it: when it
// leaves the document, and when its style-bound class is unbound.
TEST(style_bindings, window_subscriptions_leave_with_their_element) {
  xdomjs_test::script_view v(R"(<html><head><style>.bound { prototype: Item; }</style></head>
    <body><p id=a></p><p id=b class=bound></p><p id=c></p><script>
      var unmounted = 0;
      globalThis.Item = class Item extends Element { componentWillUnmount() { ++unmounted; } };
      var a = document.$('#a'), b = document.$('#b'), c = document.$('#c');
      a.onGlobalEvent('statechange activate', () => 0);
      b.onGlobalEvent('statechange', () => 0);
      Window.this.on('statechange', () => 0);
    </script></body></html>)");
  html::element* a = element_named(v, "a");
  html::element* b = element_named(v, "b");
  html::element* c = element_named(v, "c");
  ASSERT_EQ(v.view->subscriptions.length(), 4);
  EXPECT_TRUE(a->flags2 & vjs::EF2_WINDOW_SUBSCRIPTIONS);
  EXPECT_FALSE(c->flags2 & vjs::EF2_WINDOW_SUBSCRIPTIONS);
  EXPECT_EQ(v.eval("c.remove(); a.remove(); 0"), "0");
  EXPECT_EQ(v.view->subscriptions.length(), 2);
  EXPECT_FALSE(a->flags2 & vjs::EF2_WINDOW_SUBSCRIPTIONS);
  // `b` was taken before the class bound: the element's object is new.
  EXPECT_EQ(v.eval("document.$('#b') instanceof Item"), "true");
  EXPECT_EQ(v.eval("b.className = ''; 0"), "0");
  v.view->update(false);
  (void)v.view->pump();
  EXPECT_EQ(v.eval("[unmounted, document.$('#b') instanceof Item].join()"), "1,false");
  ASSERT_EQ(v.view->subscriptions.length(), 1);
  EXPECT_EQ(v.view->subscriptions[0]->receiver.ptr(), nullptr);
  EXPECT_FALSE(b->flags2 & vjs::EF2_WINDOW_SUBSCRIPTIONS);
}

// onsizechanging hears a new width or height before layout gives it, in
// dips; a size its function sets waits for the next layout, and a throwing
// one is reported and stays off.
TEST(style_bindings, onsizechanging_hears_new_sizes) {
  xdomjs_test::script_view v(R"(<html><body style="margin:0"><div id=d style="width:100px;height:10px"></div>
    <div id=e style="width:100px;height:10px"></div><script>
      var d = document.$('#d'), e = document.$('#e'), log = [], inside = false, nested = false;
      class Sized extends Element {
        onsizechanging(isWidth, size) {
          if (inside) nested = true;
          inside = true;
          log.push(isWidth + ':' + size);
          if (isWidth && size == 75) this.setAttribute('style', 'width:120px;height:10px');
          inside = false;
        }
      }
      class Throws extends Element { onsizechanging() { throw new Error('sizing failed'); } }
    </script></body></html>)");
  bind(v, "d", "Sized");
  bind(v, "e", "Throws");
  html::element* d = element_named(v, "d");
  html::element* e = element_named(v, "e");
  ASSERT_TRUE(d->flags2 & vjs::EF2_SIZE_CHANGING_LISTENER);
  v.view->set_resolution(192, 192);
  // Lengths in px are device pixels here; the hook hears dips.
  EXPECT_EQ(v.eval("d.setAttribute('style', 'width:150px;height:10px'); e.setAttribute('style', 'width:50px'); 0"),
            "0");
  v.view->update(false);
  (void)v.view->pump();
  // The width the hook set comes with the next layout, which the same turn's
  // update queue runs, and which calls the hook again.
  EXPECT_EQ(v.eval("log.join()"), "true:75,true:60");
  v.view->update(false);
  (void)v.view->pump();
  EXPECT_EQ(v.eval("[log.join(), nested].join()"), "true:75,true:60,false");
  EXPECT_TRUE(d->flags2 & vjs::EF2_SIZE_CHANGING_LISTENER);
  EXPECT_FALSE(e->flags2 & vjs::EF2_SIZE_CHANGING_LISTENER);
  bool reported = false;
  for (const std::string& line : v.sink->lines) reported = reported || line.find("sizing failed") != std::string::npos;
  EXPECT_TRUE(reported);
}

// isPointInside narrows where an element takes hits: points in dips of its
// own space; a throwing test leaves the answer to the box.
TEST(style_bindings, is_point_inside_decides_hits_inside_the_box) {
  xdomjs_test::script_view v(R"(<html><body style="margin:0"><div id=d style="width:100px;height:20px"></div>
    <script>
      var d = document.$('#d'), asked = [];
      class Left extends Element { isPointInside(x, y) { asked.push(x + ',' + y); return x < 50; } }
      class Throws extends Element { isPointInside() { throw new Error('no test'); } }
    </script></body></html>)");
  bind(v, "d", "Left");
  html::element* d = element_named(v, "d");
  ASSERT_TRUE(d->flags2 & vjs::EF2_POINT_TEST);
  v.view->update(false);
  EXPECT_EQ(v.view->element_at(gool::point(10, 5)), d);
  EXPECT_NE(v.view->element_at(gool::point(80, 5)), d);
  EXPECT_EQ(v.eval("asked.includes('10,5')"), "true");
  bind(v, "d", "Throws");
  EXPECT_EQ(v.view->element_at(gool::point(80, 5)), d);
}

// A point test that empties its parent while the hit test walks the
// children (they overlap; the topmost is tried first, the outlined ones
// after it have no script objects to keep them): a parent of a few
// children scans them, one of many answers from its index.
TEST(style_bindings, a_point_test_may_change_the_tree) {
  for (const int children : {3, 40}) {
    SCOPED_TRACE(children);
    xdomjs_test::script_view v(R"(<html><body style="margin:0"><div id=list></div><script>
        var list = document.$('#list');
        class Remover extends Element { isPointInside() { list.innerHTML = ''; return false; } }
      </script></body></html>)");
    v.eval("list.innerHTML = '<p style=\"outline:1px solid red;margin:0 0 -4px 0;height:4px\">x</p>'.repeat(" +
           std::to_string(children - 1) + ") + '<p style=\"margin:0 0 -4px 0;height:4px\">top</p>';"
           "var topmost = list.lastElementChild; 0");
    bind(v, "topmost", "Remover");
    v.view->update(false);
    EXPECT_EQ(v.view->element_at(gool::point(5, 1)), element_named(v, "list"));
    EXPECT_EQ(v.eval("list.children.length"), "0");
  }
}

// onsizechanging that empties its parent during layout: the layout goes on
// over what is left.
TEST(style_bindings, a_size_hook_may_change_the_tree) {
  xdomjs_test::script_view v(R"(<html><body style="margin:0"><div id=list></div><script>
      var list = document.$('#list');
      class Remover extends Element { onsizechanging() { list.innerHTML = ''; document.body.append(<p>new</p>); } }
    </script></body></html>)");
  v.eval("list.innerHTML = '<p>a</p><p>b</p><p id=sized>c</p><p>d</p><p>e</p>'; var sized = list.$('#sized'); 0");
  bind(v, "sized", "Remover");
  v.eval("sized.setAttribute('style', 'width:50px'); 0");
  v.view->update(false);
  (void)v.view->pump();
  v.view->update(false);
  EXPECT_EQ(v.eval("[list.children.length, document.body.lastElementChild.textContent].join()"), "0,new");
}

// A component the Reactor made mounts once it has its style, through the
// event posted to it.
TEST(style_bindings, a_component_mounts_through_its_posted_event) {
  xdomjs_test::script_view v(R"(<html><body><div id=host></div><script>
      var mounts = 0;
      class Comp extends Element { componentDidMount() { ++mounts; } render() { return <b>x</b>; } }
      document.$('#host').content(<Comp />);
    </script></body></html>)");
  v.view->update(false);
  (void)v.view->pump();
  EXPECT_EQ(v.eval("mounts"), "1");
  // Sent once more to the element itself, the event runs componentDidMount
  // again.
  html::element* comp = element_named(v, "document.$('#host').firstElementChild");
  html::event_behavior again(comp, comp, vjs::BEHAVIOR_DID_MOUNT, 0);
  (void)v.view->send_event(again);
  EXPECT_EQ(v.eval("mounts"), "2");
}

}  // namespace
