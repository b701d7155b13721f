/*
 * Checks what setting and clearing state bits on an element does beyond the bits themselves:
 * paired bits, siblings, focus, the subtree and the return value. A recording view logs update
 * requests and status-change events as short strings, and the fixture gives each test a small tree
 * with an empty log. Some effects happen inside the call while others wait in the view until it is
 * pumped, so several tests depend on looking before or after the pump.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/view/posted_event.h"
#include "tests/html/view/view_helpers.h"

using namespace test_support;
using tool::handle;

namespace {

// Records update requests and the default behavior events elements get.
class state_view : public html::test_view {
 public:
  static handle<state_view> create() { return handle<state_view>(new state_view()); }
  std::vector<std::string> seen;
  // Records the request as "update:id:kind" and does not pass it to the base class.
  bool add_to_update(html::element* el, int32_t kind) override {
    seen.push_back("update:" + id_of(el) + ":" + std::to_string(kind));
    return true;
  }
  bool on_behavior_event_default(html::element* el, html::event_behavior& evt) override {
    // Entries read command:id:reason, so "18:a:1" means a became disabled and "18:a:0" that it was
    // enabled again. Other commands are not logged.
    if (evt.cmd() == html::BEHAVIOR_DISABLED_STATUS_CHANGED || evt.cmd() == html::BEHAVIOR_READONLY_STATUS_CHANGED)
      seen.push_back(std::to_string(evt.cmd()) + ":" + id_of(el) + ":" + std::to_string(evt.reason()));
    return false;
  }
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    // Matches at position 0 only, and keeps the order of arrival, which the parent-before-child
    // expectations rely on.
    for (const auto& s : seen)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }
};

// doc > list > (a, b, c), a > a1
struct state_tree : ::testing::Test {
  handle<state_view> v = state_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  handle<html::element> list, a, b, c, a1;
  state_tree() {
    v->set_document(doc.ptr());
    list = make_element(u"list", doc.ptr(), v.ptr());
    a = make_element(u"a", list.ptr(), v.ptr());
    b = make_element(u"b", list.ptr(), v.ptr());
    c = make_element(u"c", list.ptr(), v.ptr());
    a1 = make_element(u"a1", a.ptr(), v.ptr());
    // Flushes what building the tree queued, then drops its log entries, so a test sees only its
    // own effects.
    v->pump();
    v->seen.clear();
  }
  // The body runs before the member handles are released, so the view lets go of the document
  // while both still exist.
  ~state_tree() override { v->set_document(nullptr); }
};

TEST_F(state_tree, a_requested_bit_already_set_changes_nothing) {
  a->state.add(html::STATE_HOVER, 0);
  // HOVER is already set, and one such bit is enough: the call answers true and ACTIVE is not
  // added.
  EXPECT_TRUE(a->set_state(v.ptr(), html::STATE_HOVER | html::STATE_ACTIVE));
  EXPECT_FALSE(a->state.has_low(html::STATE_ACTIVE));
  // High bits outside the compared mask do not count as set.
  a->state.add(0, html::STATE2_HAS_CHILD);
  EXPECT_TRUE(a->set_state(v.ptr(), 0, html::STATE2_HAS_CHILD | html::STATE2_SELECTED));
  EXPECT_TRUE(a->state.has_high(html::STATE2_SELECTED));
}

TEST_F(state_tree, expanded_and_collapsed_are_a_pair) {
  a->state.add(html::STATE_COLLAPSED, 0);
  EXPECT_TRUE(a->set_state(v.ptr(), html::STATE_EXPANDED));
  EXPECT_TRUE(a->state.has_low(html::STATE_EXPANDED));
  EXPECT_FALSE(a->state.has_low(html::STATE_COLLAPSED));
  EXPECT_EQ(v->only("update:a:5").size(), 1u);
  // Clearing one of the pair sets the other, so the element goes back to collapsed.
  EXPECT_TRUE(a->clear_state(v.ptr(), html::STATE_EXPANDED));
  EXPECT_TRUE(a->state.has_low(html::STATE_COLLAPSED));
}

TEST_F(state_tree, siblings_hold_the_current_bit_one_at_a_time) {
  // Both siblings get the bit directly, without set_state, to show that each of them is cleared
  // and not just the first one found.
  b->state.add(html::STATE_CURRENT, 0);
  c->state.add(html::STATE_CURRENT, 0);
  EXPECT_TRUE(a->set_state(v.ptr(), html::STATE_CURRENT));
  EXPECT_TRUE(a->state.has_low(html::STATE_CURRENT));
  EXPECT_FALSE(b->state.has_low(html::STATE_CURRENT));
  EXPECT_FALSE(c->state.has_low(html::STATE_CURRENT));
  // The event is still queued because nothing has pumped the view; the queue is read under the
  // view's lock.
  tool::cs_guard g(v->lock);
  ASSERT_EQ(v->posted_events.length(), 1);
  EXPECT_EQ(v->posted_events[0]->cmd(), uint32_t(html::BEHAVIOR_CHECKED_SIBLING));
  EXPECT_EQ(v->posted_events[0]->get_target(), a.ptr());
}

TEST_F(state_tree, disabling_moves_the_focus_and_tells_the_subtree_later) {
  (void)a1->attributes.set(html::ATTR_TABINDEX, tool::wchars(u"0"));  // focusable
  // The focus sits on the child while the parent is disabled, so the test shows that disabling
  // reaches down the subtree.
  v->set_focus(a1.ptr(), 0, false);
  ASSERT_EQ(v->get_focus(), a1.ptr());
  EXPECT_TRUE(a->set_state(v.ptr(), html::STATE_DISABLED));
  EXPECT_TRUE(v->only("18:").empty());  // after the current call returns
  EXPECT_EQ(v->get_focus(), a1.ptr());
  v->pump();
  EXPECT_EQ(v->get_focus(), nullptr);
  EXPECT_FALSE(a1->state.has_low(html::STATE_FOCUS));
  EXPECT_EQ(v->only("18:"), (std::vector<std::string>{"18:a:1", "18:a1:1"}));

  v->seen.clear();
  EXPECT_TRUE(a->clear_state(v.ptr(), html::STATE_DISABLED));
  v->pump();
  EXPECT_EQ(v->only("18:"), (std::vector<std::string>{"18:a:0", "18:a1:0"}));
}

TEST_F(state_tree, read_only_propagates_at_once) {
  // There is no pump here: unlike the disabled change, both events have arrived by the time
  // set_state returns.
  EXPECT_TRUE(a->set_state(v.ptr(), html::STATE_READONLY));
  EXPECT_EQ(v->only("27:"), (std::vector<std::string>{"27:a:1", "27:a1:1"}));
}

TEST(element_state, outside_a_document_the_bits_change_and_the_answer_is_false) {
  handle<state_view> v = state_view::create();
  handle<html::element> lone = html::element::create(html::TAG_DIV);
  // The false answer does not mean that nothing happened, since the bit is set all the same.
  EXPECT_FALSE(lone->set_state(v.ptr(), html::STATE_CHECKED));
  EXPECT_TRUE(lone->state.has_low(html::STATE_CHECKED));
  EXPECT_FALSE(lone->clear_state(v.ptr(), html::STATE_CHECKED));
  EXPECT_FALSE(lone->state.has_low(html::STATE_CHECKED));
  EXPECT_FALSE(lone->set_state_via_behaviors(v.ptr(), 0, 0));
}

TEST_F(state_tree, focus_through_behaviors_is_a_focus_move) {
  (void)b->attributes.set(html::ATTR_TABINDEX, tool::wchars(u"0"));  // focusable
  // Checking the bit alone would not be enough; the view must also name b as its focus.
  EXPECT_TRUE(b->set_state_via_behaviors(v.ptr(), html::STATE_FOCUS));
  EXPECT_EQ(v->get_focus(), b.ptr());
  EXPECT_TRUE(b->state.has_low(html::STATE_FOCUS));
}

}  // namespace
