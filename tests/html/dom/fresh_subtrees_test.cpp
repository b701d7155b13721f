#include "html/dom/fresh_subtrees.h"

#include <gtest/gtest.h>

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"

namespace {

// A P holding an A; the A carries a cached inherited answer, which moving
// the usual way drops and a fresh move leaves alone.
struct subtree {
  tool::handle<html::element> top = html::element::create(html::TAG_P);
  tool::handle<html::element> inner = html::element::create(html::TAG_A);
  subtree() {
    top->append_child(inner.ptr(), nullptr);
    inner->flags |= html::EF_INHERITED_CACHED;
  }
  bool walked() const { return !(inner->flags & html::EF_INHERITED_CACHED); }
};

TEST(fresh_subtrees_scope, only_the_listed_elements_in_their_order_skip_the_walk) {
  struct move_case {
    const char* name;
    bool listed_in_order;  // the list holds a text, then x, then y
    bool x_walked, y_walked;
  };
  const move_case cases[] = {
      {"listed, in order", true, false, false},
      {"listed, out of order", false, false, true},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.name);
    subtree x, y;
    tool::handle<html::node> t = html::text::create(tool::wchars(u"t", 1));
    tool::array<tool::handle<html::node>> list;
    list.push(t);
    list.push(tool::handle<html::node>(x.top.ptr()));
    list.push(tool::handle<html::node>(y.top.ptr()));
    tool::handle<html::element> parent = html::element::create(html::TAG_DIV);
    {
      html::fresh_subtrees_scope scope(list.begin(), list.length());
      if (c.listed_in_order) {
        parent->append_child(t.ptr(), nullptr);
        parent->append_child(x.top.ptr(), nullptr);
        parent->append_child(y.top.ptr(), nullptr);
      } else {
        // y comes first: it is not the next listed element and moves the
        // usual way; x still is the next one.
        parent->append_child(y.top.ptr(), nullptr);
        parent->append_child(t.ptr(), nullptr);
        parent->append_child(x.top.ptr(), nullptr);
      }
    }
    EXPECT_EQ(x.walked(), c.x_walked);
    EXPECT_EQ(y.walked(), c.y_walked);
    EXPECT_EQ(x.inner->parent_element(), x.top.ptr());
    EXPECT_EQ(x.top->parent_element(), parent.ptr());
  }
  // Outside a scope, and in a scope that ended, every move walks.
  subtree z;
  tool::handle<html::element> parent = html::element::create(html::TAG_DIV);
  {
    tool::array<tool::handle<html::node>> list;
    list.push(tool::handle<html::node>(z.top.ptr()));
    html::fresh_subtrees_scope scope(list.begin(), list.length());
  }
  parent->append_child(z.top.ptr(), nullptr);
  EXPECT_TRUE(z.walked());
}

}  // namespace
