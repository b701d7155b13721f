/*
 * Checks the starting state of a request and the window logic that needs no real window. The
 * window tests subclass iwindow with overrides that record what the base class asks for, then call
 * its public methods and read the records.
 */
#include <gtest/gtest.h>

#include "html/dom/iwindow.h"
#include "html/dom/request.h"

namespace {

TEST(request, defaults) {
  tool::handle<html::request> r = html::request::create(tool::wchars(u"this://app/x.png", 16), 5);
  // A fresh request holds the lowest int32 value, distinct from the 0 that abort leaves and from
  // real HTTP statuses.
  EXPECT_EQ(r->status, int32_t(0x80000000));
  EXPECT_EQ(r->method, tool::string("GET"));
  EXPECT_EQ(r->magic, 0xAFEDAFEDu);
  EXPECT_EQ(r->type, 5);
  EXPECT_TRUE(r->data.is_empty());
  EXPECT_EQ(r->get_request(), r.ptr());
  EXPECT_EQ(r->effective_url(), r->url);
  r->loaded_url = tool::string("this://app/y.png");
  EXPECT_EQ(r->effective_url(), tool::ustring(u"this://app/y.png"));
}

struct test_window : html::iwindow {
  rect last_invalid;
  int applied = 0;
  bool layered_paint = false;
  void do_invalidate(rect r) override { last_invalid = r; }
  void apply_backdrop() override { ++applied; }
  void paint_layered(rect) override { layered_paint = true; }
};

TEST(iwindow, backdrop_by_window_type) {
  struct backdrop_case {
    int32_t type;
    uint32_t word;
    uint32_t stored;
  };
  // The word 1 gains a part that depends on the window type: 0x100 for types 6 and 2, 0x200 for 5,
  // nothing for 4. A word that already carries such a part, 0x301, is stored unchanged, while 0x10
  // is stored as 0.
  const backdrop_case cases[] = {{6, 1, 0x101}, {5, 1, 0x201}, {4, 1, 1}, {2, 1, 0x101}, {6, 0x10, 0}, {6, 0x301, 0x301}};
  for (const auto& c : cases) {
    tool::handle<test_window> w(new test_window());
    w->set_window_type(c.type);
    EXPECT_TRUE(w->set_backdrop(c.word));
    EXPECT_EQ(w->get_backdrop(), c.stored) << c.type << " " << c.word;
    EXPECT_EQ(w->applied, 1);
  }
  tool::handle<test_window> w(new test_window());
  w->set_backdrop(1);
  EXPECT_TRUE(w->set_backdrop(2));
  // The result reports a change, so setting the same word again gives false.
  EXPECT_FALSE(w->set_backdrop(2));
}

TEST(iwindow, invalidate_size_and_flags) {
  tool::handle<test_window> w(new test_window());
  w->on_size(html::iwindow::size(30, 20));
  EXPECT_EQ(w->last_invalid.right, 30);
  EXPECT_EQ(w->last_invalid.bottom, 20);
  w->invalidate(html::iwindow::rect(1, 1, 5, 5));
  EXPECT_EQ(w->last_invalid.left, 1);
  EXPECT_FALSE(w->is_layered());
  w->set_layered(1);
  EXPECT_TRUE(w->is_layered());
  w->paint(html::iwindow::rect(1, 1, 2, 2));
  EXPECT_TRUE(w->layered_paint);
  EXPECT_FALSE(w->is_resizable());
  // Returns the previous value, not the new one.
  EXPECT_EQ(w->set_resizable(0x101), 0);
  EXPECT_TRUE(w->is_resizable());
  w->set_window_type(html::iwindow::TOOL);
  EXPECT_TRUE(w->is_secondary_window());
  w->set_window_type(html::iwindow::CHILD);
  EXPECT_FALSE(w->is_secondary_window());
  EXPECT_EQ(w->get_system_metric(0), 10);
}

}  // namespace
