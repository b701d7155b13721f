/*
 * Checks how an event finds the element a subscription speaks of: the search starts at the event's
 * target and climbs the ancestors until the selector matches or the given root ends it. One small
 * tree, inner within outer, serves a table of cases, and a fresh subscription is parsed for each.
 */
#include <gtest/gtest.h>

#include "html/dom/subscription.h"
#include "view_helpers.h"

namespace {

using test_support::id_of;
using test_support::make_element;
using tool::handle;

TEST(subscription_target, selector_finds_the_nearest_match_from_the_target_up) {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  v->set_document(doc.ptr());
  handle<html::element> outer = make_element(u"outer", doc.ptr(), v.ptr());
  handle<html::element> inner = make_element(u"inner", outer.ptr(), v.ptr());
  html::event_behavior click(inner.ptr(), inner.ptr(), html::BEHAVIOR_BUTTON_CLICK, 0);
  struct target_case {
    const char* name;
    const char16_t* event_name;
    const char16_t* selector;
    html::element* root;
    bool found;
    const char* id;
  };
  const target_case cases[] = {
      {"no selector: the target", u"click", u"", nullptr, true, "inner"},
      {"the target itself matches", u"click", u"#inner", nullptr, true, "inner"},
      {"an ancestor matches", u"click", u"#outer", nullptr, true, "outer"},
      {"nothing matches", u"click", u"#none", nullptr, false, ""},
      {"never above the root", u"click", u"#outer", inner.ptr(), false, ""},
      {"the event does not match", u"keydown", u"#outer", nullptr, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::subscription s;
    s.parse(tool::wchars(c.event_name));
    s.selector = c.selector;
    handle<html::element> out;
    // With inner as the root, #outer would match one step above the limit, so the answer is false;
    // with a null root the same selector finds outer.
    ASSERT_EQ(click.find_subscription_target(s, out, c.root), c.found);
    if (c.found) {
      EXPECT_EQ(id_of(out.ptr()), c.id);
    }
  }
  v->set_document(nullptr);
}

}  // namespace
