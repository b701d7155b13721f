/*
 * Checks where a view's debug messages end up: with an attached sink, with a separate handler, or
 * in a ring that holds them until a sink arrives. The tests attach recording sinks, write messages
 * directly or through the printf-style functions, and compare what each receiver got. The last two
 * cover when debug mode counts as on, from the view's own setting or from an option shared by the
 * whole process, which is why that option is switched back off.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/view/test_view.h"
#include "tool/engine_options.h"
#include "tool/format.h"

namespace {

using tool::handle;

// Keeps the low byte of each UTF-16 unit, so only ASCII text compares faithfully.
std::string narrow(const char16_t* text, int32_t length) {
  std::string out;
  for (int32_t i = 0; i < length; ++i) out += char(text[i]);
  return out;
}

// Keeps what it receives; optionally writes a message of its own meanwhile.
class keeping_sink : public html::view_debug_output {
 public:
  std::vector<std::string> got;
  html::view* echo_into = nullptr;
  void output(int32_t, int32_t, const char16_t* text, int32_t length) override {
    got.push_back(narrow(text, length));
    // Calls back into the view while it is still delivering the first message.
    if (echo_into) echo_into->output_debug_text(0, 1, tool::chars("echo"));
  }
};

TEST(debug_output, a_late_sink_gets_the_last_200_messages_oldest_first) {
  handle<html::test_view> v = html::test_view::create();
  v->debug_handler = new keeping_sink;  // keeps the test's output quiet
  v->debug_mode = 1;
  // One message more than the ring holds: "1" falls out, leaving "2" to "201".
  for (int i = 1; i <= 201; ++i) v->output_debug_text(0, 1, tool::chars(std::to_string(i).c_str()));
  handle<keeping_sink> sink(new keeping_sink);
  v->set_debug_sink(sink.ptr());
  ASSERT_EQ(sink->got.size(), 200u);
  EXPECT_EQ(sink->got.front(), "2");
  EXPECT_EQ(sink->got.back(), "201");
  // Handing the messages to the sink also empties the ring.
  EXPECT_EQ(v->debug_ring.count(), 0);
}

TEST(debug_output, the_sink_never_receives_its_own_messages) {
  handle<html::test_view> v = html::test_view::create();
  handle<keeping_sink> handler(new keeping_sink);
  v->debug_handler = handler;
  handle<keeping_sink> sink(new keeping_sink);
  sink->echo_into = v.ptr();
  v->set_debug_sink(sink.ptr());
  // The sink gets "first" and writes "echo" from inside its own output call. That nested message
  // goes to the handler instead, so the sink is not called again recursively.
  v->output_debug_text(0, 2, tool::chars("first"));
  EXPECT_EQ(sink->got, (std::vector<std::string>{"first"}));
  EXPECT_EQ(handler->got, (std::vector<std::string>{"echo"}));
  EXPECT_EQ(v->debug_sink.ptr(), sink.ptr());
}

TEST(debug_output, a_view_out_of_debug_mode_keeps_nothing) {
  handle<html::test_view> v = html::test_view::create();
  v->debug_handler = new keeping_sink;
  v->output_debug_text(0, 1, tool::chars("lost"));
  EXPECT_EQ(v->debug_ring.count(), 0);
}

TEST(debug_output, diagnostics_of_lower_layers_reach_the_current_view) {
  handle<html::test_view> v = html::test_view::create();
  handle<keeping_sink> sink(new keeping_sink);
  v->set_debug_sink(sink.ptr());
  {
    html::current_view_scope scope(v.ptr());
    tool::debug_printf(2, 2, "bad %s at (%s(%d))\n", "rule", "a.css", 3);
    html::debug_printf(0, 1, "markup %d\n", 7);
  }
  // The scope has closed, so the sink's list must still hold just the two earlier messages.
  html::debug_printf(0, 1, "no view\n");  // goes to the process handler
  EXPECT_EQ(sink->got, (std::vector<std::string>{"bad rule at (a.css(3))\n", "markup 7\n"}));
}

TEST(debug_output, a_top_document_asks_its_view_for_debug_mode) {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  v->set_document(doc.ptr());
  EXPECT_FALSE(doc->is_debug_mode());
  v->debug_mode = 1;
  EXPECT_TRUE(doc->is_debug_mode());
  v->set_document(nullptr);
}

// A new view has no setting of its own and follows the process default;
// its own setting wins either way.
TEST(debug_output, the_process_default_applies_to_views_without_their_own) {
  handle<html::test_view> v = html::test_view::create();
  EXPECT_FALSE(v->is_debug_mode());
  ASSERT_TRUE(vorlix::set_engine_option_value(vorlix::OPTION_DEBUG_MODE, 1));
  handle<html::test_view> made_after = html::test_view::create();
  EXPECT_TRUE(v->is_debug_mode());
  EXPECT_TRUE(made_after->is_debug_mode());
  // An explicit 0 differs from no setting: this view answers false while the process option is
  // still 1.
  made_after->set_debug_mode(0);
  EXPECT_FALSE(made_after->is_debug_mode());
  ASSERT_TRUE(vorlix::set_engine_option_value(vorlix::OPTION_DEBUG_MODE, 0));
  EXPECT_FALSE(v->is_debug_mode());
  v->set_debug_mode(1);
  EXPECT_TRUE(v->is_debug_mode());
}

}  // namespace
