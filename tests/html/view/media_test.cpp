/*
 * Tests how a view's media variables are filled and how media conditions are evaluated against
 * them. Defaults, window type, client size and frame changes write the variables; conditions
 * compiled from text then read them through html::media_eval. A condition stores its result with
 * the document and generation it was computed for, so a change of a variable has to raise the
 * document's generation before the condition runs again. Most tests therefore alternate between
 * changing a variable and asking whether the condition was stale. The last one checks the same
 * variables through real style sheets.
 */
#include "html/dom/media.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/media_condition.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/values/eval_compiler.h"
#include "html/view/test_view.h"

namespace {

using tool::handle;

// Keeps the low byte of each unit, which is enough for the ASCII texts used here.
std::string narrow(tool::wchars s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

tool::value str(const char16_t* s) { return tool::value::from_string(tool::ustring(s)); }
// Gives an undefined value for a variable that isn't set, so tests can check absence with
// is_undefined.
tool::value var(html::view* v, const char16_t* name) {
  tool::value out;
  if (!v->media_vars.get(tool::ustring(name), out)) return tool::value();
  return out;
}

TEST(media_vars, defaults_are_copied_into_every_view) {
  handle<html::test_view> v = html::test_view::create();
  EXPECT_EQ(var(v.ptr(), u"os-vendor"), str(u"Microsoft"));
  EXPECT_EQ(var(v.ptr(), u"Windows"), tool::value::from_bool(true));
  EXPECT_EQ(var(v.ptr(), u"os"), str(u"Windows-11"));
  EXPECT_EQ(var(v.ptr(), u"engine"), str(u"vorlix"));
  EXPECT_EQ(var(v.ptr(), u"new-themes"), tool::value::from_bool(true));
}

TEST(media_vars, print_views_and_backdrops) {
  struct backdrop_case {
    const char* name;
    int32_t window_type;
    int32_t backdrop;
    bool has_screen;
    tool::value blur;  // undefined: not set
  };
  // The first row expects false and the fourth undefined: backdrop 0 writes blur-behind, while
  // kind 5 leaves it unwritten. The last two rows have a backdrop of 2, yet their window types
  // keep it from being written.
  const backdrop_case cases[] = {
      {"plain window", 0, 0, true, tool::value::from_bool(false)},
      {"dark", 0, 2, true, str(u"dark")},
      {"ultra light", 0, 17, true, str(u"ultra-light")},
      {"kind 5 keeps what was there", 0, 5, true, tool::value()},
      {"print view", 7, 2, false, tool::value()},
      {"child window", 4, 2, true, tool::value()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::test_view> v = html::test_view::create();
    v->window_type = c.window_type;
    v->backdrop = c.backdrop;
    v->update_media_vars();
    // Exactly one of screen and print is set in each row.
    EXPECT_EQ(var(v.ptr(), u"screen").is_undefined(), !c.has_screen);
    EXPECT_EQ(var(v.ptr(), u"print").is_undefined(), c.has_screen);
    EXPECT_EQ(var(v.ptr(), u"blur-behind"), c.blur);
    // Missing for window types 7 and 4 even though both rows ask for a backdrop.
    EXPECT_EQ(var(v.ptr(), u"on-glass").is_undefined(), c.window_type == 7 || c.window_type == 4);
  }
}

TEST(media_vars, sizes_follow_the_client_area_when_positive) {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  v->set_document(doc.ptr());
  // A zero width holds back both variables, even though the height of 300 is positive.
  v->on_size(0, 300);
  EXPECT_TRUE(var(v.ptr(), u"width").is_undefined());
  EXPECT_TRUE(var(v.ptr(), u"height").is_undefined());
  // Taken before the resize, which must raise it so that conditions evaluated for the old size
  // become stale.
  const int32_t before = doc->media_generation();
  v->on_size(800, 600);
  EXPECT_EQ(var(v.ptr(), u"width"), tool::value::from_length(800, tool::value::unit_px));
  EXPECT_GT(doc->media_generation(), before);
  v->set_document(nullptr);
}

// Joins a view and an empty document. The view is neither sized nor given update_media_vars, so
// conditions see just the defaults and what a test sets itself. The destructor unlinks the
// document while both handles are still alive.
struct media_fixture : ::testing::Test {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  media_fixture() { v->set_document(doc.ptr()); }
  ~media_fixture() override { v->set_document(nullptr); }
  // A media condition of "test.css" starting on its fourth line.
  static handle<tool::eval::conduit> condition(const char16_t* text, tool::eval::conduit* enclosing = nullptr) {
    handle<tool::eval::conduit> c(new tool::eval::conduit());
    // The line number is counted from zero: the 3 given here comes back as "test.css(4)" in an
    // error report.
    tool::eval::compiler comp(c.ptr(), tool::string("test.css"), 3, nullptr);
    std::u16string t(text);
    (void)comp.compile_condition_list(t.data(), int32_t(t.size()));
    // Links the condition to the one around it; evaluating the inner condition takes the outer one
    // into account.
    c->next = enclosing;
    return c;
  }
  // Evaluates as @media rules are (the style library's evaluator) for `d`
  // (the fixture's document by default); answers whether the condition
  // ran now, its stored result being stale for the document's generation.
  bool evaluate(tool::eval::conduit* c, html::document* d = nullptr) {
    if (!d) d = doc.ptr();
    // Must be read before the evaluation, which stores the current generation and document in the
    // condition. Afterwards it would look fresh. Either a new generation or a different document
    // makes it stale.
    const bool stale = c->media_generation != d->media_generation() || c->media_document != d->uid();
    (void)html::media_eval(d, d, v.ptr(), c);
    return stale;
  }
};

TEST_F(media_fixture, conditions_read_variables_and_all) {
  // Set by hand because the fixture never sizes the view.
  v->set_media_var(tool::wchars(u"width"), tool::value::from_length(800, tool::value::unit_px));
  struct condition_case {
    const char16_t* text;
    bool result;
  };
  // A comma means "or": with a width of 800px, "width > 900px" fails but "all" still makes the
  // list true. An unknown name reads as false and isn't an error.
  const condition_case cases[] = {
      {u"all", true},
      {u"screen", false},  // update_media_vars has not run
      {u"vorlix and os-vendor == \"Microsoft\"", true},
      {u"width > 700px", true},
      {u"width > 900px, all", true},
      {u"no-such-variable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(tool::wchars(c.text)));
    handle<tool::eval::conduit> cond = condition(c.text);
    // A newly compiled condition has not run for this document yet, so it counts as stale.
    EXPECT_TRUE(evaluate(cond.ptr()));
    EXPECT_EQ(cond->media_result != 0, c.result);
  }
}

TEST_F(media_fixture, a_condition_runs_once_per_document_generation) {
  handle<tool::eval::conduit> c = condition(u"dark");
  EXPECT_TRUE(evaluate(c.ptr()));
  EXPECT_EQ(c->media_result, 0);
  // Nothing changed since the last run, so the stored result stands.
  EXPECT_FALSE(evaluate(c.ptr()));
  // Going from unset to true is a real change and raises the generation.
  v->set_media_var(tool::wchars(u"dark"), tool::value::from_bool(true));
  EXPECT_TRUE(evaluate(c.ptr()));
  EXPECT_EQ(c->media_result, 1);
  // Setting the same value again changes nothing.
  v->set_media_var(tool::wchars(u"dark"), tool::value::from_bool(true));
  EXPECT_FALSE(evaluate(c.ptr()));
}

TEST_F(media_fixture, document_variables_come_first_and_nested_documents_follow_their_outer_one) {
  struct own_vars : html::media_vars_source {
    html::media_variables vars;
    const html::media_variables& media_vars() const override { return vars; }
  } source;
  // The view's own "os" is "Windows-11", so the condition below can hold only if the document's
  // variables are looked up first.
  source.vars.set(tool::ustring(u"os"), tool::value::from_string(tool::ustring(u"mine")));
  doc->media_source = &source;
  handle<tool::eval::conduit> c = condition(u"os == \"mine\"");
  EXPECT_TRUE(evaluate(c.ptr()));
  EXPECT_EQ(c->media_result, 1);

  // A frame's document: a change of its outer document's generation
  // re-evaluates its conditions too.
  handle<html::element> frame = html::element::create(html::TAG_DIV);
  doc->append_child(frame.ptr(), v.ptr());
  handle<html::document> inner = html::document::create(tool::wchars(u"test:inner"));
  // Places the second document under an element of the first, which makes the fixture's document
  // its outer one.
  frame->append_child(inner.ptr(), v.ptr());
  handle<tool::eval::conduit> ic = condition(u"all");
  EXPECT_TRUE(evaluate(ic.ptr(), inner.ptr()));
  EXPECT_FALSE(evaluate(ic.ptr(), inner.ptr()));
  // The condition "all" doesn't read x. Staleness goes by generation, not by which variables a
  // condition uses.
  v->set_media_var(tool::wchars(u"x"), tool::value::from_int(1));
  EXPECT_TRUE(evaluate(ic.ptr(), inner.ptr()));
  // The source lives on this test's stack while the document belongs to the fixture, so the
  // pointer has to be cleared before the scope ends.
  doc->media_source = nullptr;
}

TEST_F(media_fixture, a_nested_condition_is_false_under_a_false_enclosing_one) {
  // Evaluated through the inner condition only, and with the enclosing one
  // evaluated first in the same generation.
  for (bool outer_first : {false, true}) {
    SCOPED_TRACE(outer_first ? "outer first" : "inner only");
    handle<tool::eval::conduit> outer = condition(u"unknown-name");
    handle<tool::eval::conduit> inner = condition(u"all", outer.ptr());
    // In this pass the outer result is already stored when the inner condition runs; in the other
    // pass the inner evaluation has to bring it up to date itself.
    if (outer_first) {
      EXPECT_TRUE(evaluate(outer.ptr()));
    }
    EXPECT_TRUE(evaluate(inner.ptr()));
    EXPECT_EQ(inner->media_result, 0);
    EXPECT_EQ(outer->media_result, 0);
  }
  // The counter-case: under a true outer condition the inner one decides.
  handle<tool::eval::conduit> outer = condition(u"all");
  handle<tool::eval::conduit> inner = condition(u"vorlix", outer.ptr());
  EXPECT_TRUE(evaluate(inner.ptr()));
  EXPECT_EQ(inner->media_result, 1);
}

TEST_F(media_fixture, frame_changes_refresh_media_variables_once_after_the_call) {
  // Two changes before the pump queue a single refresh. It reads the backdrop when it runs, so the
  // result is "ultra-light" for 17 and not "dark" for 2.
  v->backdrop = 2;
  v->on_frame_params_changed();
  v->backdrop = 17;
  v->on_frame_params_changed();
  EXPECT_TRUE(var(v.ptr(), u"blur-behind").is_undefined());  // not yet
  {
    // The queue is read under the view's lock, and the braces release it before the pump.
    tool::cs_guard g(v->lock);
    EXPECT_EQ(v->queued_functors.length(), 1);
  }
  const int32_t before = doc->media_generation();
  v->pump();
  EXPECT_EQ(var(v.ptr(), u"blur-behind"), str(u"ultra-light"));
  EXPECT_GT(doc->media_generation(), before);
}

// Collects the debug output.
class keeping_sink : public html::view_debug_output {
 public:
  std::vector<std::string> got;
  // Formats a message as "subsystem/severity text", so 2 and 2 give the prefix "2/2 ". The text is
  // taken by its length and not up to a terminator.
  void output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override {
    std::string s = std::to_string(subsystem) + "/" + std::to_string(severity) + " ";
    for (int32_t i = 0; i < length; ++i) s += char(text[i]);
    got.push_back(s);
  }
};

TEST_F(media_fixture, a_failing_condition_keeps_the_old_result_and_reports) {
  handle<keeping_sink> sink(new keeping_sink);
  v->set_debug_sink(sink.ptr());
  handle<tool::eval::conduit> c = condition(u"\"a\" * \"b\"");
  // Preset to 1 so that a kept result can be told from one overwritten with 0.
  c->media_result = 1;
  html::current_view_scope scope(v.ptr());
  EXPECT_TRUE(evaluate(c.ptr()));
  EXPECT_EQ(c->media_result, 1);
  EXPECT_FALSE(evaluate(c.ptr()));  // the generation was taken
  // A single message for two evaluate calls: the failed run was stored for this generation and is
  // not repeated. The check is fatal because the entry is indexed next.
  ASSERT_EQ(sink->got.size(), 1u);
  EXPECT_EQ(sink->got[0].substr(0, 4), "2/2 ");
  EXPECT_NE(sink->got[0].find("while media expression evaluation at (test.css(4))\n"), std::string::npos);
}

// Answers the media function "ratio" with 2.
class ratio_ctl : public html::ctl {
 public:
  ratio_ctl() : html::ctl(HANDLE_METHOD_CALL) {}
  bool on_script_call(html::view*, html::element*, html::method_params& p) override {
    // Returning false leaves calls of other names unanswered.
    if (p.name != tool::string("ratio")) return false;
    p.result = tool::value::from_int(2);
    return true;
  }
};

TEST_F(media_fixture, functions_are_answered_by_view_behaviors) {
  handle<tool::eval::conduit> c = condition(u"ratio() == 2");
  EXPECT_TRUE(evaluate(c.ptr()));
  // With no behavior to answer the call, the comparison comes out false.
  EXPECT_EQ(c->media_result, 0);
  handle<ratio_ctl> b(new ratio_ctl);
  v->attach_behavior(b.ptr());
  // The stored 0 holds until the generation changes, so an unrelated variable is set to make the
  // condition run again with the behavior attached.
  v->set_media_var(tool::wchars(u"x"), tool::value::from_int(1));
  EXPECT_TRUE(evaluate(c.ptr()));
  EXPECT_EQ(c->media_result, 1);
  v->detach_behavior(b.ptr());
}


// The page's own sheets see what the view's tests see: a length variable
// compares, a variable of text holds, and a markup media attribute reads
// the same variables.
TEST(media_conditions, sheets_and_media_attributes_read_the_view_variables) {
  handle<html::test_view> v = html::test_view::create();
  // Set before the load, so that the sheets find the width when they are applied.
  v->set_media_var(tool::wchars(u"width"), tool::value::from_length(800, tool::value::unit_px));
  // With a width of 800px the rules for a and c apply and the one for d doesn't. The rule for b
  // needs only a text variable that is set. The rule for e hangs on an unknown name.
  const char markup[] =
      "<style>@media width > 700px { #a { width: 50px } } @media os { #b { width: 60px } }"
      "@media width < 700px { #d { width: 90px } }</style>"
      "<style media='width > 700px'>#c { width: 70px }</style>"
      "<style media='not-a-variable'>#e { width: 80px }</style>"
      "<div id=a>a</div><div id=b>b</div><div id=c>c</div><div id=d>d</div><div id=e>e</div>";
  // One is taken off sizeof to leave out the literal's terminating zero.
  ASSERT_TRUE(v->load_pushed(tool::wchars(u"file:///m.htm"),
                             tool::bytes(reinterpret_cast<const uint8_t*>(markup), int32_t(sizeof(markup) - 1))));
  ASSERT_TRUE(v->root->layout_to_size(v.ptr(), 800, 600));
  auto width_of = [&](const char16_t* id) {
    html::element* el = v->root->get_element_by_id(tool::wchars(id));
    // Returns -1 for a missing element, which none of the expected widths can match.
    return el ? el->layout_record()->content_width : -1;
  };
  EXPECT_EQ(width_of(u"a"), 50);
  EXPECT_EQ(width_of(u"b"), 60);
  EXPECT_EQ(width_of(u"c"), 70);
  // Only the absence of the rule's width is checked, since the width without it depends on layout.
  EXPECT_NE(width_of(u"d"), 90);
  EXPECT_NE(width_of(u"e"), 80);
  v->shutdown();
}

}  // namespace
