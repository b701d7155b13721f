/*
 * Checks how a behavior name leads to a behavior object. A name with a colon asks a plug-in
 * library for the behavior before the colon, while a plain name is offered to the host through its
 * callback. The remaining tests cover which library names are accepted and that a library is
 * loaded once only, even if loading fails.
 */
#include "html/view/behavior_plugins.h"

#include <gtest/gtest.h>

#include <string>

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/view/test_view.h"

namespace {

tool::chars c(const char* s) { return tool::chars::from_cstr(s); }

TEST(behavior_plugins, names_from_the_program_folder) {
  auto v = html::test_view::create();
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  // The part before the colon is the behavior and the part after it the library file. The test
  // needs a widgets library that can make gauge but not dial.
  tool::handle<html::ctl> gauge = v->create_behavior(el.ptr(), c("gauge:widgets"));
  ASSERT_TRUE(gauge);
  EXPECT_EQ(std::string(gauge->name().c_str()), "gauge");
  // The same file with its extension written out, for another element.
  tool::handle<html::element> other = html::element::create(html::TAG_DIV);
  EXPECT_TRUE(v->create_behavior(other.ptr(), c("gauge:widgets.dll")));
  // The factory refuses names it does not make.
  EXPECT_FALSE(v->create_behavior(el.ptr(), c("dial:widgets")));
  // Without a library part nothing is loaded.
  EXPECT_FALSE(v->create_behavior(el.ptr(), c("widgets")));
  // A missing library gives no behavior.
  EXPECT_FALSE(v->create_behavior(el.ptr(), c("gauge:no-such-library")));
}

TEST(behavior_plugins, plain_names_go_to_the_host) {
  struct host : html::view_callback {
    std::string asked;
    html::element* element = nullptr;
    bool load_data(html::request*) override { return false; }
    // The host accepts by filling in proc; leaving it empty refuses the name. The tag is the
    // host's own pointer, and here the address of asked lets the test recognise it later.
    void attach_behavior(html::element* el, const char* name, void*& proc, void*& tag) override {
      asked += std::string(name) + ";";
      element = el;
      if (std::string(name) == "meter") {
        proc = this;
        tag = &asked;
      }
    }
  };
  auto v = html::test_view::create();
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  // Without a host a plain name makes nothing.
  EXPECT_FALSE(v->create_behavior(el.ptr(), c("meter")));
  tool::handle<host> h(new host());
  // The view is given a plain pointer, and h keeps the host alive for the rest of the test.
  v->callback = h.ptr();
  tool::handle<html::ctl> made = v->behavior_for(el.ptr(), c("meter"));
  ASSERT_TRUE(made);
  // The cast holds because a behavior supplied by the host is wrapped in an ext_ctl, which carries
  // the host's procedure and tag.
  auto* ext = static_cast<html::ext_ctl*>(made.ptr());
  EXPECT_EQ(std::string(ext->name().c_str()), "meter");
  EXPECT_EQ(ext->event_proc(), h.ptr());
  EXPECT_EQ(ext->tag(), &h->asked);
  EXPECT_EQ(ext->subscription, 0xFFFFu);
  EXPECT_EQ(h->element, el.ptr());
  // The host leaves the procedure empty: no behavior. Plug-in names never
  // reach the host.
  EXPECT_FALSE(v->behavior_for(el.ptr(), c("dial")));
  EXPECT_FALSE(v->create_behavior(el.ptr(), c("gauge:no-such-library")));
  // Both plain names were asked once, in order, and the refused one is recorded too. The gauge
  // name is absent even though its library failed to load.
  EXPECT_EQ(h->asked, "meter;dial;");
}

TEST(behavior_plugins, documents_name_only_bare_files) {
  struct name_case {
    const char* library;
    bool bare;
  };
  // Refused are an empty name, either kind of slash, a drive prefix, a leading dot and two dots in
  // a row anywhere, as in w..dll. A single dot before the extension is fine.
  const name_case cases[] = {
      {"widgets", true},        {"widgets.dll", true},     {"../widgets", false}, {"/tmp/widgets", false},
      {"sub/widgets", false},   {"sub\\widgets", false},   {"C:widgets", false},  {"..", false},
      {"", false},              {"w..dll", false},         {".hidden", false},
  };
  for (const auto& n : cases) {
    SCOPED_TRACE(n.library);
    EXPECT_EQ(html::behavior_plugins::is_bare_file_name(c(n.library)), n.bare);
  }
  auto v = html::test_view::create();
  tool::handle<html::element> el = html::element::create(html::TAG_DIV);
  // The same rule seen through create_behavior: gauge works with the bare file name but not with a
  // path.
  EXPECT_FALSE(v->create_behavior(el.ptr(), c("gauge:../tests/html/view/widgets")));
}

TEST(behavior_plugins, a_library_is_tried_once) {
  int loads = 0;
  // Counts the call and leaves the factory slot untouched, which is what a failed load looks like
  // to the table.
  auto count = [&loads](tool::chars, html::behavior_factory*) { ++loads; };
  html::behavior_factory* first = html::behavior_plugins::plugin_entry(c("once-only"), count);
  html::behavior_factory* again = html::behavior_plugins::plugin_entry(c("once-only"), count);
  // Both calls must return the same slot. The table outlives a single call, so this library name
  // has to be used nowhere else in the test program, or loads would stay 0.
  EXPECT_EQ(first, again);
  EXPECT_EQ(*first, nullptr);  // the failed load keeps its empty entry
  EXPECT_EQ(loads, 1);
}

}  // namespace
