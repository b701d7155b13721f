#include "html/dom/media.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/view/test_view.h"

namespace {

using tool::handle;

tool::value str(const char16_t* s) { return tool::value::from_string(tool::ustring(s)); }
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
    EXPECT_EQ(var(v.ptr(), u"screen").is_undefined(), !c.has_screen);
    EXPECT_EQ(var(v.ptr(), u"print").is_undefined(), c.has_screen);
    EXPECT_EQ(var(v.ptr(), u"blur-behind"), c.blur);
    EXPECT_EQ(var(v.ptr(), u"on-glass").is_undefined(), c.window_type == 7 || c.window_type == 4);
  }
}

TEST(media_vars, sizes_follow_the_client_area_when_positive) {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  v->set_document(doc.ptr());
  v->on_size(0, 300);
  EXPECT_TRUE(var(v.ptr(), u"width").is_undefined());
  EXPECT_TRUE(var(v.ptr(), u"height").is_undefined());
  const uint32_t before = v->media_generation;
  v->on_size(800, 600);
  EXPECT_EQ(var(v.ptr(), u"width"), tool::value::from_length(800, tool::value::unit_px));
  EXPECT_GT(v->media_generation, before);
  v->set_document(nullptr);
}

// An expression that reads one variable, or fails.
class var_expression : public html::media_expression {
 public:
  explicit var_expression(const char16_t* name, bool fail = false) : name_(name), fail_(fail) {}
  int runs = 0;
  bool evaluate(html::media_eval_env& env, tool::value& result, tool::ustring& error) override {
    ++runs;
    if (fail_) {
      error = u"unknown token";
      return false;
    }
    result = env.get_prop(name_);
    return true;
  }

 private:
  tool::ustring name_;
  bool fail_;
};

struct media_fixture : ::testing::Test {
  handle<html::test_view> v = html::test_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  media_fixture() { v->set_document(doc.ptr()); }
  ~media_fixture() override { v->set_document(nullptr); }
  handle<html::media_rule> rule(html::media_expression* e, html::media_rule* parent = nullptr) {
    struct made : html::media_rule {};
    handle<html::media_rule> r(new made);
    r->expression = e;
    r->parent = parent;
    r->source_url = "test.css";
    r->line = 4;
    return r;
  }
};

TEST_F(media_fixture, a_rule_runs_once_per_generation) {
  handle<var_expression> e(new var_expression(u"all"));
  handle<html::media_rule> r = rule(e.ptr());
  EXPECT_TRUE(html::media_eval_env::evaluate_rule(v.ptr(), doc.ptr(), r.ptr()));
  EXPECT_TRUE(r->result);
  EXPECT_FALSE(html::media_eval_env::evaluate_rule(v.ptr(), doc.ptr(), r.ptr()));
  EXPECT_EQ(e->runs, 1);
  v->set_media_var(tool::wchars(u"x"), tool::value::from_bool(true));
  EXPECT_TRUE(html::media_eval_env::evaluate_rule(v.ptr(), doc.ptr(), r.ptr()));
  EXPECT_EQ(e->runs, 2);
}

TEST_F(media_fixture, a_nested_rule_is_false_under_a_false_enclosing_rule) {
  handle<html::media_rule> outer = rule(new var_expression(u"unknown-name"));
  handle<html::media_rule> inner = rule(new var_expression(u"all"), outer.ptr());
  EXPECT_TRUE(html::media_eval_env::evaluate_rule(v.ptr(), doc.ptr(), inner.ptr()));
  EXPECT_FALSE(inner->result);
  EXPECT_FALSE(outer->result);
}

// Collects the debug output.
class keeping_sink : public html::view_debug_output {
 public:
  std::vector<std::string> got;
  void output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override {
    std::string s = std::to_string(subsystem) + "/" + std::to_string(severity) + " ";
    for (int32_t i = 0; i < length; ++i) s += char(text[i]);
    got.push_back(s);
  }
};

TEST_F(media_fixture, a_failing_expression_keeps_the_old_result_and_reports) {
  handle<keeping_sink> sink(new keeping_sink);
  v->set_debug_sink(sink.ptr());
  handle<html::media_rule> r = rule(new var_expression(u"all", true));
  r->result = true;
  html::current_view_scope scope(v.ptr());
  EXPECT_FALSE(html::media_eval_env::evaluate_rule(v.ptr(), doc.ptr(), r.ptr()));
  EXPECT_TRUE(r->result);
  EXPECT_EQ(sink->got, (std::vector<std::string>{"2/2 unknown token while media expression evaluation at (test.css(4))\n"}));
}

// Answers the media function "ratio" with 2.
class ratio_ctl : public html::ctl {
 public:
  ratio_ctl() : html::ctl(HANDLE_METHOD_CALL) {}
  bool on_script_call(html::view*, html::element*, html::method_params& p) override {
    if (p.name != tool::string("ratio")) return false;
    p.result = tool::value::from_int(2);
    return true;
  }
};

TEST_F(media_fixture, functions_are_answered_by_view_behaviors) {
  html::media_eval_env env(v.ptr(), doc.ptr());
  EXPECT_EQ(env.call_method(tool::wchars(u"ratio"), 0, nullptr), tool::value::from_bool(false));
  handle<ratio_ctl> b(new ratio_ctl);
  v->attach_behavior(b.ptr());
  EXPECT_EQ(env.call_method(tool::wchars(u"ratio"), 0, nullptr), tool::value::from_int(2));
  EXPECT_EQ(env.get_prop(tool::wchars(u"all")), tool::value::from_bool(true));
  EXPECT_EQ(env.get_prop(tool::wchars(u"nothing")), tool::value::from_bool(false));
  v->detach_behavior(b.ptr());
}

}  // namespace
