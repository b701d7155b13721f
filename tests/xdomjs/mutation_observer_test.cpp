// What the page tests cannot show: the cost when nothing observes is the
// DOM's one check (no sink), and observers keep neither nodes nor
// documents alive.
#include <gtest/gtest.h>

#include "html/dom/element.h"
#include "html/dom/mutation_hooks.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "tests/xdomjs/script_view.h"

namespace {

using xdomjs_test::script_view;

void collect(script_view& page) { vjs::run_gc(page.context()->ctx->rt); }

TEST(mutation_observer, the_sink_is_set_only_while_something_is_observed) {
  script_view page("<html><body><p id=p>x</p></body></html>");
  EXPECT_EQ(html::mutation_sink_if_observed(), nullptr);
  page.eval("var o = new MutationObserver(() => {}); o.observe(document.body, {childList: true});"
            "o.observe(document.getElementById('p'), {attributes: true}); 0");
  EXPECT_NE(html::mutation_sink_if_observed(), nullptr);
  page.eval("o.disconnect(); 0");
  EXPECT_EQ(html::mutation_sink_if_observed(), nullptr);
}

TEST(mutation_observer, observed_nodes_and_pending_records_do_not_outlive_their_use) {
  tool::weak_handle<html::element> watched;
  {
    script_view page("<html><body><div id=d><p id=p>x</p></div></body></html>");
    watched = page.view->root->get_element_by_id(tool::wchars::from_cstr(u"p"));
    ASSERT_TRUE(watched.ptr());
    // The observer stays reachable; the node it watches is removed and
    // forgotten by the page.
    EXPECT_EQ(page.eval("var seen = 0; var o = new MutationObserver((r) => { seen += r.length; });"
                        "var p = document.getElementById('p'); o.observe(p, {attributes: true});"
                        "p.setAttribute('a', '1'); p.remove(); p = null; 0"),
              "0");
    (void)page.view->pump();
    EXPECT_EQ(page.eval("seen"), "1");
    collect(page);
    (void)page.view->pump();
    EXPECT_EQ(watched.ptr(), nullptr) << "the observer kept a removed node alive";
    // A record not yet delivered when the page goes holds its nodes only
    // until the realm ends.
    page.eval("document.body.setAttribute('x', '1'); o.observe(document.body, {attributes: true});"
              "document.body.setAttribute('x', '2'); 0");
    watched = page.view->root->get_element_by_id(tool::wchars::from_cstr(u"d"));
  }
  EXPECT_EQ(watched.ptr(), nullptr) << "a closed page's observer kept its document alive";
  EXPECT_EQ(html::mutation_sink_if_observed(), nullptr);
}

}  // namespace
