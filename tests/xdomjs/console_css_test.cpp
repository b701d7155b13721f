// The Console class's print, out and assert, its constructor, the routes of
// its lines, and the CSS object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xdomjs/script_page.h"
#include "xdomjs/asset_class.h"
#include "xdomjs/host/context.h"

namespace {

using xdomjs_test::line_sink;
using xdomjs_test::script_page;

// A script call and the line it should produce: a number, a space, then the text. For out, that
// number is its second argument, so console.out(3, 2, [1, 2]) gives "2 1 2".
struct line_case {
  const char* call;
  const char* line;  // null: no line
};

TEST(console, print_out_and_log) {
  script_page page;
  // log joins its arguments with spaces, print with commas. print adds a comma only once there is
  // text before it: for '', 'a', '', 'b' the first empty string leaves nothing, and the rest build
  // "a", "a," and "a,,b". A percent sign that starts no format stays as it is.
  const line_case cases[] = {
      {"console.log('%d items', 3)", "0 3 items"},
      {"console.log(1, 'a', true)", "0 1 a true"},
      {"console.log('100%')", "0 100%"},
      {"console.info('i')", "0 i"},
      {"console.print('', 'a', '', 'b')", "0 a,,b"},
      {"console.print(1, {toString() { return 'x'; }})", "0 1,x"},
      {"console.out(3, 1, ['%s-%s', 'a', 'b'])", "1 a-b"},
      {"console.out(3, 2, [1, 2])", "2 1 2"},
      {"console.out(3, 0, ['100%'])", "0 100%"},
      {"console.out(3, 0, [])", "0 "},
      {"const log = console.log; log('detached %d', 1)", "0 detached 1"},
      {"console.assert(false)", nullptr},
      {"console.assert(true, 'x')", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The sink gathers lines across calls, so it is cleared to make the size check below count
    // this call alone.
    page.sink->lines.clear();
    (void)page.eval(c.call);
    if (!c.line) {
      EXPECT_TRUE(page.sink->lines.empty());
      continue;
    }
    // Fatal on purpose: indexing the first line below would be invalid if nothing had been
    // written.
    ASSERT_EQ(page.sink->lines.size(), 1u);
    EXPECT_EQ(page.sink->lines[0], c.line);
  }
}

TEST(console, results_and_errors) {
  script_page page;
  // A failed assert formats its message as log does when it starts with a format string, so 'x=%d'
  // with 5 gives "x=5", but joins plain values with a comma and a space. The sparse array claims
  // 2e9 items without holding them and must be refused by its length, not walked.
  const std::pair<const char*, const char*> cases[] = {
      {"console.print('a')", "true"},
      {"console.out(0, 0, ['a'])", "true"},
      {"String(console.log('a'))", "undefined"},
      {"console.out(3, 0, 'a b')", "throws: TypeError: Array expected"},
      {"console.out(3, Symbol(), [])", "throws: TypeError: int expected"},
      {"const sparse = []; sparse.length = 2e9; console.out(3, 0, sparse)", "throws: RangeError: array too long"},
      {"console.assert(false, 'x=%d', 5)", "throws: Assertion failed: x=5"},
      {"console.assert(0, {a: 1, b: 'x'})", "throws: Assertion failed: {a: 1, b: x }"},
      {"console.assert(0, 1, 2)", "throws: Assertion failed: 1, 2"},
      {"console.assert(0, {})", "throws: Assertion failed: { }"},
      {"try { console.assert(0, 'm') } catch (e) { e.name + '|' + e.message }", "Assertion failed|m"},
      {"typeof Console", "undefined"},
      {"console.constructor.name + console.constructor.length", "Console2"},
      {"console.constructor()", "throws: TypeError: must be called with new"},
      {"const k = new console.constructor(); k.print('made')", "true"},
      {"Object.getOwnPropertyNames(console.constructor.prototype).join()",
       "log,warn,info,error,print,out,assert,constructor"},
      {"console.info === console.log", "false"},
  };
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(call);
    EXPECT_EQ(page.eval(call), expected);
  }
}

// A sink attached to the view (the inspector's or a script handler's):
// log goes to it, print and out go past it.
class attached_sink : public html::view_debug_output {
 public:
  // Counts calls and drops the text, as the test only needs to know how many lines came this way.
  void output(int32_t, int32_t, const char16_t*, int32_t) override { ++count; }
  int count = 0;
};

TEST(console, print_and_out_bypass_the_attached_sink) {
  script_page page;
  tool::handle<attached_sink> attached(new attached_sink());
  page.view->set_debug_sink(attached.ptr());
  (void)page.eval("console.log('a'); console.print('b'); console.out(3, 0, ['c'])");
  EXPECT_EQ(attached->count, 1);
  // The page's own sink receives the two lines that went past the attached one, and the logged 'a'
  // is not among them.
  EXPECT_EQ(page.sink->lines, (std::vector<std::string>{"0 b", "0 c"}));
  // The attached handle is declared after the page and so is destroyed first; detaching here
  // leaves the view no pointer to it.
  page.view->set_debug_sink(nullptr);
}

TEST(css_object, supports_and_set) {
  script_page page;
  // With two arguments supports checks a property and its value; with one it reads a whole
  // condition, so a bare 'display' is false. The unknown name colour makes its test false and the
  // negation true. The 10000 open brackets must come back as false without exhausting the stack.
  const std::pair<const char*, const char*> cases[] = {
      {"CSS.supports('display', 'block')", "true"},
      {"CSS.supports('width', '1px')", "true"},
      {"CSS.supports('display', 'nonsense')", "false"},
      {"CSS.supports('display')", "false"},
      {"CSS.supports('(display:block) and (color:red)')", "true"},
      {"CSS.supports('(display:block) or (color:zz)')", "true"},
      {"CSS.supports('not (colour:red)')", "true"},
      {"CSS.supports('(display:block) junk')", "false"},
      {"CSS.supports('((((')", "false"},
      {"CSS.supports('('.repeat(10000))", "false"},
      {"CSS.supports()", "false"},
      {"CSS.supports(null, undefined)", "false"},
      {"CSS.set`}`", "null"},
      {"CSS.set('x')", "throws: TypeError: Array expected"},
      {"Object.getOwnPropertyDescriptor(globalThis, 'CSS').writable", "false"},
  };
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(call);
    EXPECT_EQ(page.eval(call), expected);
  }
}

TEST(css_object, set_makes_an_asset) {
  script_page page;
  // As a tagged template, set receives the literal pieces as an array and the values 'red' and 1
  // as further arguments. This is why the plain call CSS.set('x') above fails with "Array
  // expected".
  vjs::hvalue set = page.value("CSS.set`div { color: ${'red'}; } p { margin: ${1}px }`");
  EXPECT_NE(vjs::asset_of(set.get()), nullptr);
  // The counter-check: a plain object has no asset, so the result above tells the two apart.
  EXPECT_EQ(vjs::asset_of(page.value("({})").get()), nullptr);
}

// A start-up context has the console with its print method but no CSS object.
TEST(css_object, absent_from_start_up_contexts) {
  tool::handle<vjs::bootstrap_context> c = vjs::bootstrap_context::create();
  vjs::xcontext x(c->ctx);
  vjs::hvalue r = x.eval(vjs::value_undefined, "typeof CSS + ' ' + typeof console.print", "<test>");
  EXPECT_STREQ(vjs::js_to_string(c->ctx, r.get()).c_str(), "undefined function");
  // The handle holds a value of this context, so it is released before the context shuts down
  // rather than at the end of the scope.
  r.clear();
  c->shut_down();
}

}  // namespace
