/*
 * Exercises the methods with which an element walks its children: registration, restyling,
 * prototype binding, layout set-up, and language and theme notices. The view and the layout engine
 * are fakes that log the elements they are handed, and the widget counts its notices. A test
 * builds a tree, runs a walk and compares the log with the elements it expects. The engine is
 * installed through engine_scope, which has to outlive the layout calls of its test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_view.h"
#include "geometry_fixture.h"
#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/layout_engine.h"

namespace {

using test::block;
using test::make_document;
using test::restyle;

// A view that records style refreshes too.
class walk_view : public test::recording_view {
 public:
  // Hides the base class's create, which would return a plain recording_view without the two lists
  // below.
  static tool::handle<walk_view> create() { return tool::handle<walk_view>(new walk_view()); }
  void refresh_style(html::element* el) override { refreshed.push_back(test::narrow(el->short_debug_name())); }
  void on_style_applied(html::element* el, html::style*) override {
    bound.push_back(test::narrow(el->short_debug_name()));
  }
  std::vector<std::string> refreshed;
  std::vector<std::string> bound;
};

// A layout engine that counts the records it sets up.
class counting_engine : public html::layout_engine {
 public:
  std::vector<html::element*> set_up;
  void update_layout(html::view*, html::element& el) override {
    set_up.push_back(&el);
    // The mark goes only on a record other than the one empty_instance() returns, so that instance
    // is never altered here.
    if (el.layout_record() != html::layout_data::empty_instance()) el.layout_record()->measured = 1;
  }
  // Forwards to update_layout, so set_up counts an element whichever of the two entry points the
  // code under test uses.
  void ensure_layout(html::view* v, html::element& el) override { update_layout(v, el); }
  int32_t set_width(html::view*, html::element&, int32_t) override { return 0; }
  int32_t set_height(html::view*, html::element&, int32_t) override { return 0; }
  void layout_to_size(html::view*, html::document&, int32_t, int32_t) override {}
};

// Installs the counting engine for one test.
struct engine_scope {
  counting_engine engine;
  // Member initializers run before the constructor body, so this captures the old engine before it
  // is replaced.
  html::layout_engine* previous = html::installed_layout_engine();
  engine_scope() { html::set_layout_engine(&engine); }
  // The engine is a member and dies right after this body. Without the restore, the installed
  // pointer would dangle into the next test.
  ~engine_scope() { html::set_layout_engine(previous); }
};

TEST(element_walks, register_and_restyle_children) {
  tool::handle<html::document> doc = make_document();
  html::element* parent = block(doc.ptr(), html::TAG_DIV, 0, 0, 10, 10);
  html::element* shown = block(parent, html::TAG_P, 0, 0, 10, 10);
  html::element* hidden = block(parent, html::TAG_UL, 0, 0, 10, 10);
  restyle(hidden, html::display_none);
  tool::handle<html::element> unstyled = html::element::create(html::TAG_OL);
  parent->append_child(unstyled.ptr(), nullptr);
  tool::handle<walk_view> v = walk_view::create();
  parent->register_children(v.ptr());
  // Only the P is both styled and displayed: the UL has display none and the OL has no style yet.
  EXPECT_EQ(v->refreshed, std::vector<std::string>{"p"});
  EXPECT_EQ(v->only("queue_restyle"), std::vector<std::string>{"queue_restyle(p,0)"});
  // Without this the "p" of the first walk would still be in the list compared below.
  v->refreshed.clear();
  parent->restyle_unstyled_children(v.ptr());
  EXPECT_EQ(v->refreshed, std::vector<std::string>{"ol"});
  (void)shown;
}

TEST(element_walks, children_attach_their_style_prototypes) {
  tool::handle<html::document> doc = make_document();
  html::element* parent = block(doc.ptr(), html::TAG_DIV, 0, 0, 10, 10);
  html::element* with_prototype = block(parent, html::TAG_P, 0, 0, 10, 10);
  with_prototype->used_style->box.prototype = tool::string("Widget");
  // Styled already: its own children are not visited again.
  html::element* styled_below = block(with_prototype, html::TAG_OL, 0, 0, 10, 10);
  styled_below->used_style->box.prototype = tool::string("Inner");
  block(parent, html::TAG_UL, 0, 0, 10, 10);  // no prototype: nothing bound
  tool::handle<html::document> inner = html::document::create(test::wide(u"file:///inner.htm"));
  parent->append_child(inner.ptr(), nullptr);
  restyle(inner.ptr()).box.prototype = tool::string("Frame");  // documents are passed over
  tool::handle<walk_view> v = walk_view::create();
  EXPECT_FALSE(parent->attach_children_prototypes(v.ptr()));
  // "Inner" is missing because the walk does not go below the styled P, and "Frame" because it
  // belongs to a document.
  EXPECT_EQ(v->bound, std::vector<std::string>{"p"});
}

TEST(element_walks, ensure_layout_sets_up_stale_records_only) {
  engine_scope scope;
  tool::handle<html::document> doc = make_document();
  html::element* el = block(doc.ptr(), html::TAG_DIV, 0, 0, 10, 10);
  // A null view will do, since the counting engine never uses its view argument.
  EXPECT_EQ(el->ensure_layout(nullptr), el->layout_kind());
  EXPECT_EQ(scope.engine.set_up.size(), 1u);
  EXPECT_TRUE(el->flags & html::EF_LAYOUT_VALID);
  el->ensure_layout(nullptr);  // current: nothing to do
  EXPECT_EQ(scope.engine.set_up.size(), 1u);
  el->flags &= ~html::EF_LAYOUT_VALID;
  el->ensure_layout(nullptr);
  EXPECT_EQ(scope.engine.set_up.size(), 2u);
  // An element in layout set-up is left alone.
  el->flags |= html::EF_IN_LAYOUT_SETUP;
  // The element is now both stale and in set-up. The set-up flag wins: the call returns 0 and the
  // count stays at 2.
  el->flags &= ~html::EF_LAYOUT_VALID;
  EXPECT_EQ(el->ensure_layout(nullptr), 0);
  EXPECT_EQ(scope.engine.set_up.size(), 2u);
}

TEST(element_walks, subtree_layout_of_a_deep_tree_without_recursion) {
  engine_scope scope;
  // Deep enough that a walk using one stack frame per level would be likely to exhaust the stack.
  constexpr int depth = 100000;
  tool::handle<html::element> root = html::element::create(html::TAG_DIV);
  html::element* e = root.ptr();
  std::vector<html::element*> chain;
  // Styled already: the walk itself is measured, not style resolution.
  tool::handle<html::style> shared = test::style_of();
  for (int i = 0; i < depth; ++i) {
    tool::handle<html::element> child = html::element::create(html::TAG_DIV);
    // The parent's handle keeps the child alive once the local handle goes out of scope, which is
    // what makes the raw pointers in e and chain usable.
    e->children.push(tool::handle<html::node>(child.ptr()));
    child->set_parent(e, 0);
    child->set_used_style(shared.ptr());  // after entering: that drops styles
    e = child.ptr();
    chain.push_back(e);
  }
  root->ensure_subtree_layout(nullptr);
  // The count is depth, not depth + 1, so root itself is not set up. The deepest element comes
  // last in the log.
  EXPECT_EQ(scope.engine.set_up.size(), size_t(depth));
  EXPECT_EQ(scope.engine.set_up.back(), chain.back());
  // Taken apart from the bottom, so releasing it recurses nowhere either.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->children.size(0);
  root->children.size(0);
}

// A widget that counts language and theme changes.
struct listening_ctl : html::ctl {
  int lang = 0, theme = 0;
  void on_lang_change(html::view*, html::element*) override { ++lang; }
  void on_theme_change(html::view*, html::element*) override { ++theme; }
};

TEST(element_walks, children_hear_language_and_theme_changes) {
  tool::handle<html::document> doc = make_document();
  html::element* parent = block(doc.ptr(), html::TAG_DIV, 0, 0, 10, 10);
  html::element* child = block(parent, html::TAG_P, 0, 0, 10, 10);
  html::element* grandchild = block(child, html::TAG_P, 0, 0, 10, 10);
  tool::handle<listening_ctl> on_parent(new listening_ctl()), on_grandchild(new listening_ctl());
  parent->behaviors = on_parent.ptr();
  // The child between the two has no behavior, so a count of 1 here shows that the walk passes
  // through it to deeper levels.
  grandchild->behaviors = on_grandchild.ptr();
  tool::handle<walk_view> v = walk_view::create();
  parent->notify_children_lang(v.ptr());
  parent->notify_children_theme(v.ptr());
  EXPECT_EQ(on_parent->lang + on_parent->theme, 0);  // the children only
  EXPECT_EQ(on_grandchild->lang, 1);
  EXPECT_EQ(on_grandchild->theme, 1);
}

}  // namespace
