// Native calls into a document's scripts, the view's global variables and
// the realm's global functions.
#include "xdomjs/host/host_calls.h"

#include <gtest/gtest.h>

#include "html/dom/element.h"
#include "tests/xdomjs/script_view.h"
#include "xdomjs/host/thread_runtime.h"

namespace {

using xdomjs_test::page;
using xdomjs_test::script_view;

// A true return means that the dotted path led to a function and the call was made, even if that
// function then threw. On false the result slot is left as it was, which the 7 placed in it
// beforehand shows.
TEST(host_calls, global_functions_by_dotted_path) {
  script_view v(page("var app = { sum: (a, b) => a + b, fail() { throw new Error('no sum'); } }; var num = 5;"));
  tool::value args[] = {tool::value::from_int(2), tool::value::from_int(3)};
  tool::value out;
  ASSERT_TRUE(vjs::call_global_function(v.view.ptr(), 2, args, &out, tool::chars("app.sum")));
  EXPECT_EQ(out.get_int(), 5);
  tool::value untouched = tool::value::from_int(7);
  // The path resolves here, but to the number 5, which cannot be called. The path in the next call
  // is not well formed, and both give the same plain false.
  EXPECT_FALSE(vjs::call_global_function(v.view.ptr(), 0, nullptr, &untouched, tool::chars("num")));
  EXPECT_FALSE(vjs::call_global_function(v.view.ptr(), 0, nullptr, &untouched, tool::chars("app.(")));
  EXPECT_EQ(untouched.get_int(), 7);
  // A throwing function: its error text comes back, the error is reported.
  ASSERT_TRUE(vjs::call_global_function(v.view.ptr(), 0, nullptr, &out, tool::chars("app.fail")));
  // The thrown error is handed back as the result value, so printing it must show the message
  // passed to Error.
  EXPECT_NE(std::string(tool::to_utf8(out.print().chars()).c_str()).find("no sum"), std::string::npos);
  EXPECT_FALSE(v.sink->lines.empty());
  EXPECT_EQ(v.eval("1 + 1"), "2") << "no exception is left pending";
}

// Covers the refusals as well as the working call: a method the element does not have, a null
// first argument and a null view each answer false instead of failing harder. The result pointer
// of eval_in_view may be null when the caller does not need the value.
TEST(host_calls, eval_and_element_methods) {
  script_view v(page("var ran = 0;"));
  EXPECT_TRUE(vjs::eval_in_view(v.view.ptr(), nullptr, tool::chars("ran = 1")));
  EXPECT_EQ(v.eval("ran"), "1");
  html::element* p = v.view->root->get_element_by_id(u"a");
  ASSERT_TRUE(p);
  v.eval("document.body.firstChild; var el = null;");
  tool::value out;
  EXPECT_FALSE(vjs::call_element_method(tool::chars("missing"), nullptr, &out, p, 0));
  EXPECT_FALSE(vjs::host_call_function(nullptr, tool::chars("x"), nullptr, 0, &out));
  EXPECT_FALSE(vjs::eval_in_view(nullptr, &out, tool::chars("1")));
}

TEST(host_calls, global_variables_wait_for_the_next_realm) {
  auto idle = vjs::headless_view::create();
  // No document has been loaded in this view, so there is no page to receive the variable yet. The
  // value has to be kept outside the view, because the view is shut down before another one picks
  // it up.
  EXPECT_TRUE(vjs::set_global_variable(idle.ptr(), tool::chars("hostValue"), tool::value::from_int(42)));
  idle->shutdown();
  // The page's own script reads hostValue while it loads. Getting 42 and not the fallback -1
  // proves that waiting variables are in place before the document's scripts run.
  script_view v(page("var seen = typeof hostValue == 'number' ? hostValue : -1;"));
  EXPECT_EQ(v.eval("seen"), "42");
  // With a document already loaded, the variable can be read back at once and no new page is
  // needed.
  EXPECT_TRUE(vjs::set_global_variable(v.view.ptr(), tool::chars("later"), tool::value::from_int(7)));
  tool::value out;
  ASSERT_TRUE(vjs::get_global_variable(v.view.ptr(), tool::chars("later"), out));
  EXPECT_EQ(out.get_int(), 7);
}

// Each row holds a label, an expression and the text it must evaluate to. In the listener row,
// removing h from 'pong' must leave its 'ping' registration alone, so the first dispatch counts 1.
// After the removal from 'ping' the second dispatch adds nothing, and heard stays at 1. The row on
// the fixed order filters the global object's property names, so it checks the order in which they
// were defined and ignores other globals.
const xdomjs_test::expression_case global_cases[] = {
    {"window and self are the global object", "window === self && self === globalThis", "true"},
    {"device pixel ratio", "devicePixelRatio + ' ' + physicalDevicePixelRatio", "1 96"},
    {"scrollTo answers true", "scrollTo(10, 20)", "true"},
    {"scrollTo past the integer range", "scrollTo(1e300, -Infinity) && scrollTo(NaN, -1e30)", "true"},
    {"test answers false", "test(true)", "false"},
    {"evalModule with a syntax error", "evalModule('export let = ;')", "undefined"},
    {"the document's list in its fixed order",
     "Object.getOwnPropertyNames(globalThis).filter(n => ['setTimeout', 'post', 'fetch', 'window', 'self', "
     "'printf', 'addEventListener', 'dispatchEvent', 'test'].includes(n)).join()",
     "setTimeout,post,fetch,window,self,printf,addEventListener,dispatchEvent,test"},
    {"location gives the document's address with the URL members",
     "[location.href, location.filename, location.protocol].join()",
     "file:///app/page.htm,page.htm,file:"},
    {"addEventListener chains on the document", "addEventListener('ping', () => 0) === document", "true"},
    {"document listeners hear events dispatched below, until removed",
     "var heard = 0; const h = () => { heard++; };"
     "addEventListener('ping', h).removeEventListener('pong', h);"
     "const el = document.body.firstChild;"
     "dispatchEvent(el, new Event('ping', {bubbles: true}));"
     "removeEventListener('ping', h);"
     "dispatchEvent(el, new Event('ping', {bubbles: true})); heard",
     "1"},
    {"dispatchEvent needs an element", "try { dispatchEvent(null, new Event('ping')); 'no' } catch (e) { e.name }",
     "TypeError"},
};

TEST(global_functions, cases) {
  script_view v(page(""));
  xdomjs_test::expect_expressions(v, global_cases);
}

TEST(global_functions, eval_module_runs_a_module) {
  script_view v(page(""));
  // Outside a module import.meta is a syntax error, so the result "object" shows that the text was
  // compiled as a module. It goes through globalThis because a module's own declarations are not
  // visible to later evaluations.
  v.eval("evalModule('globalThis.fromModule = typeof import.meta')");
  (void)v.view->pump();
  EXPECT_EQ(v.eval("fromModule"), "object");
}

}  // namespace
