/*
 * Runs short scripts with JSX literals through the compiler, with the default JSX driver
 * installed, and compares the outcome as text. One table holds accepted syntax and error messages;
 * separate tests look at the mark on driver-made nodes and at the translation hooks. The hooks are
 * plain globals of the test's context, so the script that defines them has to run before the
 * sources that use them.
 */
#include "jsengine/compiler/jsx_driver.h"

#include <string>

#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

class jsx_test : public engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    // Comes after the base SetUp because the driver is installed on the context created there.
    ASSERT_EQ(install_default_jsx_driver(ctx), 0);
  }
};

struct jsx_case {
  const char* name;
  // Null asks the loop to generate a deeply nested source instead.
  const char* source;
  const char* result;  // JSON of the value, or "!" and the error message
};

// A node prints as [tag, attributes, children]. In the first row the class list is written last,
// so "a b" replaces 'x' while the key keeps the place class='x' gave it. In the fragment row
// 1114112 is 0x110000, one past the last code point, so that reference stays as text, like the
// unknown name.
const jsx_case jsx_cases[] = {
    {"lower-case tag, shorthands, class list defined last",
     "JSON.stringify(<div #main .a .b class='x' |text (nm) flag n={1 + 2} {...{s: 1}}/>)",
     R"(["div",{"id":"main","class":"a b","type":"text","name":"nm","flag":"","n":3,"s":1},[]])"},
    {"capitalised tag reads the variable", "var Comp = 'C'; JSON.stringify(<Comp/>)", R"(["C",{},[]])"},
    {"capitalised tag with '-' is evaluated dotted",
     "var Forms = {Input: 'FI'}; JSON.stringify(<Forms-Input/>)", R"(["FI",{},[]])"},
    {"white space only text is dropped, other text kept whole",
     "JSON.stringify(<p>\n  <b> x </b>\n  {'y'}{}</p>)", R"(["p",{},[["b",{},[" x "]],"y"]])"},
    {"fragment and character references",
     "JSON.stringify(<>&#65;&#66; &unknown; &#1114112; &x</>)", R"(["",{},["AB &unknown; &#1114112; &x"]])"},
    {"attribute values", "JSON.stringify(<a x=5 y=true z=null w=false t=`t${1}` s=\"q\"/>)",
     R"(["a",{"x":5,"y":true,"z":null,"w":false,"t":"t1","s":"q"},[]])"},
    {"a function value is named after the attribute", "<a onClick={function () {}}/>[1].onClick.name",
     "onClick"},
    {"the result is a virtual node", "Array.isArray(<a/>) && <a/>.length", "3"},
    {"JSX after an operator", "1 < 2 && JSON.stringify([<i/>])", R"([["i",{},[]]])"},
    {"mismatched tags", "<a></b>", "!head <a> and tail </b> tags do not match"},
    {"unterminated element", "<a>text", "!unexpected end of string"},
    {"'</' with neither name nor '>'", "<a></", "!invalid JSX expression"},
    {"missing tag name", "< +", "!Expecting tag name"},
    {"bad attribute value", "<a x=+1/>", "!bad attribute value"},
    {"unexpected token", "<a ;/>", "!unexpected token in JSX expression"},
    {"'/' without '>'", "<a / b>", "!expecting '>'"},
    {"missing ')'", "<a (x/>", "!expecting identifier"},
    {"missing '}'", "<a x={1 2}/>", "!expecting '}'"},
    {"missing '>' in tail tag", "<a></a x>", "!expecting '>' in tail tag"},
    {"deep nesting is refused", nullptr, "!JSX elements nested too deeply"},
};

TEST_F(jsx_test, elements) {
  for (const jsx_case& c : jsx_cases) {
    SCOPED_TRACE(c.name);
    std::string source = c.source ? c.source : "";
    if (!c.source) {
      // None of the 5000 tags is closed, so the depth limit has to trip before the end of input;
      // otherwise the unexpected end would be reported.
      for (int i = 0; i < 5000; i++) source += "<a>";
    }
    EXPECT_EQ(run_script(source, "jsx.js"), c.result);
  }
}

TEST_F(jsx_test, driver_marks_its_nodes) {
  const script_value node = eval_code(ctx, "<a/>", 4, "jsx.js", 0, 1);
  ASSERT_FALSE(value_is_exception(node));
  EXPECT_TRUE(is_virtual_node(node));
  release_value(ctx, node);
  // Has the same three-part layout as the node above, so the mark is what tells them apart.
  const script_value array = eval_code(ctx, "['a', {}, []]", 13, "jsx.js", 0, 1);
  EXPECT_FALSE(is_virtual_node(array));
  release_value(ctx, array);
}

// The text translator runs at compile time for marked strings (kind 2),
// marked attribute values (kind 0) and the single text of a translatable
// element (kind 1); the node translator wraps translatable elements with at
// least two children at run time.
TEST_F(jsx_test, translation_hooks) {
  ASSERT_EQ(run_script("var calls = [];"
                       "JSX_translateText = function (t, s, k) { calls.push(k + ':' + t + ':' + s); return t.toUpperCase(); };"
                       "JSX_translateNode = function (n, t, f, l) { return ['T', t, l, n[2].length]; };"
                       "JSX_translateTags = {h1: true}; 0",
                       "hooks.js"),
            "0");
  const struct {
    const char* name;
    const char* source;
    const char* result;
  } cases[] = {
      {"marked string", "@'hello'", "HELLO"},
      {"marked attribute", "JSON.stringify(<a @title='tip' other='x'/>)", R"(["a",{"title":"TIP","other":"x"},[]])"},
      {"element with a key and one child", "JSON.stringify(<p @k>text</p>)", R"(["p",{},["TEXT"]])"},
      {"tag table", "JSON.stringify(<h1>head</h1>)", R"(["h1",{},["HEAD"]])"},
      {"node translator with the collected text",
       "JSON.stringify(<@p>one {1} <b/>\n</p>)", R"(["T","one {}<>",2,3])"},
      {"node translator with the key", "JSON.stringify(<p @greet>a{1}</p>)", R"(["T","greet",1,2])"},
      {"unmarked elements are untouched", "JSON.stringify(<p>a{1}</p>)", R"(["p",{},["a",1]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_script(c.source, "tr.js"), c.result);
  }
  // The cases share one context, so calls fills in table order. The last field is null for a
  // string, else the attribute or tag name. An exact match also proves that the unmarked attribute
  // and the texts of multi-child elements never reached the text translator.
  EXPECT_EQ(run_script("calls.join('|')", "calls.js"),
            "2:hello:null|0:tip:title|1:text:p|1:head:h1");
}

TEST_F(jsx_test, translator_exception_fails_compilation) {
  ASSERT_EQ(run_script("JSX_translateText = function () { throw new Error('no'); }; 0", "hooks.js"), "0");
  // The hook throws while the script is being compiled, so not even the first statement runs. Were
  // it called at run time, the check below would give "number".
  EXPECT_EQ(run_script("var reached = 1; @'x'", "tr.js"), "!no");
  EXPECT_EQ(run_script("typeof reached", "check.js"), "undefined");
}

}  // namespace
