// The capability flags the engine reads to learn which optional script
// hooks an element object offers: set and cleared, all nine, every time.
#include <gtest/gtest.h>

#include "html/dom/subscription.h"
#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/script_view.h"
#include "xdomjs/host/style_bindings.h"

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

}  // namespace
