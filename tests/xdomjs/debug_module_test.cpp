// The "@debug" module: handlers, breakpoints and stepping through the
// interpreter's line hook, frames and the call stack; element UIDs,
// sublimation with its reference table, and printing.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/module_page.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::module_page;

// A page with "@debug" as `dbg`, line markers kept, and `run(source, file)`
// compiling named code after that.
struct debug_page : module_page {
  // Installs record as the breakpoint handler. It notes "file:line" in stops and answers with the
  // next number queued in answers, or 0 once the queue is empty, so a test scripts its debugger
  // session by filling that array beforehand.
  debug_page() {
    EXPECT_TRUE(import("@debug", "dbg"));
    // Set before run() compiles anything, because the line hook depends on markers that are put
    // into the code when it is compiled.
    ctx()->keep_line_markers = true;
    (void)eval("globalThis.stops = []; globalThis.answers = [];"
               "globalThis.record = (file, line, stack) => { stops.push(file + ':' + line);"
               "  return answers.length ? answers.shift() : 0; };"
               "dbg.setBreakpointHandler(record);");
  }
  // The file name passed here is the one that breakpoints name and that stops show. The result is
  // eval_source's own, and the tests assert it to be sure that the script ran to its end.
  bool run(const std::string& source, const char* file) {
    return context->eval_source(tool::chars(source.c_str(), int32_t(source.size())), tool::chars::from_cstr(file),
                                false, 1);
  }
};

// Line numbers matter below.
constexpr const char* program =
    "function inner(x) {\n"       // 1
    "  let y = x * 2;\n"          // 2
    "  return y;\n"               // 3
    "}\n"                         // 4
    "function outer(n) {\n"       // 5
    "  let total = 0;\n"          // 6
    "  for (let i = 0; i < n; i++) total += inner(i);\n"  // 7
    "  return total;\n"           // 8
    "}\n"                         // 9
    "globalThis.result = outer(2);\n";  // 10

// Runs the same program once per case and compares the places where it stopped. The handler's
// answer picks what happens next: 0 goes on, 1 steps in, 2 steps out and 3 steps over.
TEST(debug_module, breakpoints_and_stepping) {
  // The stepping cases clear the breakpoints at the first stop (the loop's
  // breakpoint would stop again), keeping the stepping.
  const struct {
    const char* name;
    // Script source that is pasted into the setBreakpoints call, so it has to be a valid array
    // literal.
    const char* breakpoints;
    // The numbers the handler hands out, one per stop. An empty string also keeps the plain record
    // handler, which leaves the breakpoints in place.
    const char* answers;
    const char* stops;
  } cases[] = {
      {"a breakpoint", "[{filename: 'prog.js', lineno: 8}]", "", "prog.js:8"},
      {"two breakpoints", "[{filename: 'prog.js', lineno: 3}, {filename: 'prog.js', lineno: 8}]", "",
       "prog.js:3,prog.js:3,prog.js:8"},
      {"another file's line", "[{filename: 'other.js', lineno: 8}]", "", ""},
      // Stepping in from line 6: each new line stops once.
      {"step in", "[{filename: 'prog.js', lineno: 6}]", "1, 1, 1, 0", "prog.js:6,prog.js:7,prog.js:2,prog.js:3"},
      // Over from line 7 at outer's depth: inner's lines are deeper.
      {"step over", "[{filename: 'prog.js', lineno: 7}]", "3, 0", "prog.js:7,prog.js:8"},
      // Out of inner: the next stop is back in outer.
      {"step out", "[{filename: 'prog.js', lineno: 2}]", "2, 0", "prog.js:2,prog.js:8"},
      {"continue", "[{filename: 'prog.js', lineno: 6}]", "0", "prog.js:6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page per case, so that breakpoints, stops and stepping left from one case cannot reach
    // the next.
    debug_page page;
    (void)page.eval(std::string("dbg.setBreakpoints(") + c.breakpoints + "); answers = [" + c.answers + "];");
    // With breakpoints kept, one inside inner stops twice, since outer(2) calls inner twice. Where
    // answers are given, the first stop clears them, so what follows comes from stepping alone.
    if (*c.answers)
      (void)page.eval("dbg.setBreakpointHandler((f, l) => { stops.push(f + ':' + l); dbg.setBreakpoints([]);"
                      "  return answers.length ? answers.shift() : 0; })");
    ASSERT_TRUE(page.run(program, "prog.js"));
    // In the step out case, outer is still in the middle of its loop line when inner returns, and
    // the second call of inner is deeper. The next stop is therefore outer's return, not the loop.
    EXPECT_EQ(page.eval("stops.join()"), c.stops);
    // inner(0) + inner(1) is 0 + 2, so the pauses have not changed what the program computes.
    EXPECT_EQ(page.eval("result"), "2");
  }
}

// Each line of a function stops, also one the compiler could have folded
// into the line before (a store and a load of the same variable).
TEST(debug_module, a_breakpoint_on_every_line) {
  debug_page page;
  (void)page.eval("dbg.setBreakpoints([{filename: 'lines.js', lineno: 3}, {filename: 'lines.js', lineno: 4}])");
  ASSERT_TRUE(page.run("var result = 0;\n"
                       "function work() {\n"
                       "  var local = 41;\n"
                       "  result = local + 1;\n"
                       "}\n"
                       "work();\n",
                       "lines.js"));
  // record answers 0 at both stops, so the second one comes from its own breakpoint and not from
  // stepping on.
  EXPECT_EQ(page.eval("stops.join()"), "lines.js:3,lines.js:4");
  EXPECT_EQ(page.eval("result"), "42");
}

TEST(debug_module, debugger_statements_the_peer_and_no_handler) {
  debug_page page;
  // Two empty lines put the statement on the third line, which shows that a debugger statement
  // stops without a breakpoint and reports its real line.
  ASSERT_TRUE(page.run("\n\ndebugger;\n", "stmt.js"));
  // Code under this file name is exempt: neither the breakpoint it sets on itself nor its debugger
  // statement adds a stop, so the list below holds just the one from stmt.js.
  ASSERT_TRUE(page.run("dbg.setBreakpoints([{filename: 'vorlix:debug-peer.js', lineno: 1}]);\ndebugger;\n",
                       "vorlix:debug-peer.js"));
  EXPECT_EQ(page.eval("stops.join()"), "stmt.js:3");
  // A handler that is no function stops everything and forgets breakpoints.
  (void)page.eval("dbg.setBreakpoints([{filename: 'prog.js', lineno: 8}]); dbg.setBreakpointHandler(null);"
                  "dbg.setBreakpointHandler(record)");
  // record is installed again, but the breakpoint set before the null handler is gone, so the
  // program runs through. The debugger statement after it needs no breakpoint and stops.
  ASSERT_TRUE(page.run(program, "prog.js"));
  ASSERT_TRUE(page.run("debugger;", "stmt.js"));
  EXPECT_EQ(page.eval("stops.join()"), "stmt.js:3,stmt.js:1");
  // A handler that throws is reported; the script goes on.
  (void)page.eval("dbg.setBreakpointHandler(() => { throw new Error('boom') })");
  // The assignment comes after the debugger statement, so finding after set shows that the
  // handler's exception did not end the paused script.
  ASSERT_TRUE(page.run("debugger; globalThis.after = 1;", "stmt.js"));
  EXPECT_EQ(page.eval("after"), "1");
  // Checked with ASSERT because the next line reads the last entry, which an empty list does not
  // have.
  ASSERT_FALSE(page.sink->lines.empty());
  EXPECT_NE(page.sink->lines.back().find("boom"), std::string::npos);
}

TEST(debug_module, frames_and_call_stack) {
  debug_page page;
  (void)page.eval("record = (file, line, stack) => { globalThis.seen = {"
                  "  vars: dbg.frameVariables(2), top: stack[0], where: dbg.callStackAt(1) }; return 0; };"
                  "dbg.setBreakpointHandler(record);"
                  "dbg.setBreakpoints([{filename: 'prog.js', lineno: 3}])");
  // The handler has to read the frames while inner is paused, so it saves them in seen for later.
  // inner stops twice and the second stop overwrites the first, so the values are those of
  // inner(1).
  ASSERT_TRUE(page.run(program, "prog.js"));
  // x is 1 and y is 2 from that last call. The global scope comes without properties, unlike the
  // locals. callStackAt(0) is the function that asks, so the handler used 1 for the paused one.
  // Setting an exception handler returns the one before it: first undefined, then f.
  const eval_case cases[] = {
      {"locals", "var l = seen.vars.local.properties; [l.x, l.y].join()", "1,2"},
      {"closure and global", "[seen.vars.closure.type, seen.vars.global.type, 'properties' in seen.vars.global].join()",
       "Object,Object,false"},
      {"stack trace", "[seen.top.name, seen.top.filename, seen.top.lineno].join()", "inner,prog.js,3"},
      {"call stack of the paused function", "[seen.where.functionName, seen.where.fileName, seen.where.lineNo,"
                                            " seen.where.isNative].join()",
       "inner,prog.js,3,false"},
      {"beyond the stack", "String(dbg.callStackAt(1000))", "undefined"},
      {"own frame", "(function named() { return dbg.callStackAt(0).functionName; })()", "named"},
      {"handlers swap", "var f = () => true; [String(dbg.setUnhandledExceptionHandler(f)),"
                        " dbg.setUnhandledExceptionHandler(undefined) === f,"
                        " dbg.setUnhandledExeceptionHandler === dbg.setUnhandledExceptionHandler].join()",
       "undefined,true,true"},
  };
  xdomjs_test::expect_evals(page, cases);
}

TEST(debug_module, sublimation_and_references) {
  debug_page page;
  // The cases share one page and run in order: o and s are made by one case and read by later
  // ones. Primitives come back as they are; objects become a record with a reference, and contents
  // are included when the second argument is true. Nested objects, such as s, stay unexpanded
  // until their reference is asked for.
  const eval_case cases[] = {
      {"primitives stand for themselves",
       "[dbg.sublimatedValue(1), dbg.sublimatedValue('s'), dbg.sublimatedValue(null), dbg.sublimatedValue(2n)].join()",
       "1,s,,2"},
      {"array expanded", "var a = dbg.sublimatedValue([1, 2, 3], true);"
                         "[a.type, a.length, typeof a.reference, a.elements.join()].join()",
       "Array,3,bigint,1,2,3"},
      {"array not expanded", "'elements' in dbg.sublimatedValue([1], false)", "false"},
      {"same object, same reference", "var o = {a: {b: 1}}; dbg.sublimatedValue(o).reference === "
                                      "dbg.sublimatedValue(o, true).reference",
       "true"},
      {"object expanded", "var s = dbg.sublimatedValue(o, true).properties.a;"
                          "[s.type, s.caption, s.length, 'properties' in s].join()",
       "Object,Object,1,false"},
      {"elements by reference", "JSON.stringify(dbg.sublimatedValueElements(s.reference))", "{\"b\":1}"},
      {"unknown reference", "String(dbg.sublimatedValueElements(123456n))", "undefined"},
      {"tagged caption", "var t = dbg.sublimatedValue({[Symbol.toStringTag]: 'Bar'}); t.caption", "Bar"},
      {"class caption", "class Foo {}; var f = dbg.sublimatedValue(new Foo()); [f.type, f.caption].join()",
       "Foo,Object"},
      {"the oldest of 201 goes", "var first = dbg.sublimatedValue({}).reference;"
                                 "for (let i = 0; i < 200; i++) dbg.sublimatedValue({i});"
                                 "String(dbg.sublimatedValueElements(first))",
       "undefined"},
      {"kinds", "[dbg.objectKind({}), dbg.objectKind([]), dbg.objectKind(() => 1), dbg.objectKind(1),"
                " dbg.objectKind('x'), dbg.objectKind(Symbol()), dbg.objectKind(document.body)].join()",
       "Object,Array,Function,number,string,Symbol,Element"},
  };
  // References do not last. After 200 newer objects the first one is dropped, and looking it up
  // gives undefined, the same as a number that was not handed out.
  xdomjs_test::expect_evals(page, cases);
}

TEST(debug_module, printing) {
  debug_page page;
  // Text and formatted values are gathered into one string until an object needs a part of its
  // own. '%d and %s' uses up 3 and 'box', so {z: 1} is left as the second part. A leading %O
  // leaves no empty string before the object, which is why that case has two parts.
  const eval_case cases[] = {
      {"format and object", "var p = dbg.sublimatedPrint(['%d and %s', 3, 'box', {z: 1}]);"
                            "[p.length, p[0], p[1].type].join()",
       "2,3 and box,Object"},
      {"two strings", "dbg.sublimatedPrint(['a', 'b']).join('|')", "a|b"},
      {"unknown conversion copied", "dbg.sublimatedPrint(['%5q', 1]).join('|')", "%5q|1"},
      {"%O first", "var q = dbg.sublimatedPrint(['%O!', {}]); [q.length, q[0].type, q[1]].join()", "2,Object,!"},
      {"widths and percent", "dbg.sublimatedPrint(['[%*d|%5.1f|%%|%x|%b]', 4, 7, 2.25, 255, 5])[0]",
       "[   7|  2.2|%|ff|101]"},
      {"markup escaping", "dbg.sublimatedPrint(['%S', '<a href=\"x\">'])[0]", "&lt;a href=&quot;x&quot;&gt;"},
      {"json", "dbg.sublimatedPrint(['%v;%V', {a: 1}, [1]])[0]", "{\"a\":1};[\n  1\n]"},
      {"a percent at the end", "dbg.sublimatedPrint(['x%', 1]).join('|')", "x|1"},
      {"no format", "var r = dbg.sublimatedPrint([{}, 2]); [r[0].type, r[1]].join()", "Object,2"},
      {"wrong argument", "dbg.sublimatedPrint(['%d', Symbol()])", "throws: TypeError: int expected"},
      {"not an array", "dbg.sublimatedPrint(1)", "throws: TypeError: Array expected"},
  };
  // 2.25 is exact in binary and halfway between 2.2 and 2.3, so one decimal gives the even 2.2.
  // Unknown conversions are copied and their argument left over, while a lone percent at the end
  // is dropped.
  xdomjs_test::expect_evals(page, cases);
}

TEST(debug_module, element_uids_and_tree) {
  debug_page page;
  (void)page.eval("document.body.innerHTML = '<ul id=m><li>a</li><li>b</li><li key=x>c</li></ul>';"
                  "globalThis.ul = document.body.firstElementChild; globalThis.second = ul.childElement(1);");
  // A UID is a path from html down, with the id where there is one and a position counted from 1,
  // so childElement(1) is nth-child(2). A key attribute takes the place of the position. The order
  // of the cases matters: kids is made in one and read again after the append, growing from 3 to
  // 4.
  const eval_case cases[] = {
      {"uid", "dbg.getUIDofElement(second)", "html>body:nth-child(1)>ul#m:nth-child(1)>li:nth-child(2)"},
      {"key", "dbg.getUIDofElement(ul.lastElementChild)", "html>body:nth-child(1)>ul#m:nth-child(1)>li[key='x']"},
      {"round trip", "dbg.getElementByUID(dbg.getUIDofElement(second)) === second", "true"},
      {"no such uid", "[dbg.getElementByUID('html>nav'), dbg.getElementByUID('')].map(String).join()", "null,null"},
      {"children", "var kids = dbg.elementNodes(ul); [kids instanceof ElementList, kids.length,"
                   " [...kids].map(e => e.innerText).join(''), String(dbg.elementNodes(null))].join()",
       "true,3,abc,null"},
      {"children live", "ul.append(document.createElement('li')); kids.length", "4"},
      {"parents", "[dbg.nodeParent(second) === ul, dbg.nodeParent(null), dbg.nodeParent()].map(String).join()",
       "true,null,null"},
      {"highlight", "[dbg.highlightElement(second), dbg.highlightedElement() === second,"
                    " dbg.highlightElement(null), dbg.highlightedElement()].map(String).join()",
       "true,true,false,null"},
      {"container", "typeof dbg.containerId() + ' ' + (dbg.containerId() === dbg.containerId())", "bigint true"},
      {"style report", "Object.keys(dbg.getStyleRulesOfElement(second)).join()",
       "appliedStyleRules,usedStyleProperties"},
      {"matching rules and used values as text",
       "var m = document.createElement('meter'); document.body.append(m); var rep = dbg.getStyleRulesOfElement(m);"
       " var used = dbg.getStyleRulesOfElement(second).usedStyleProperties;"
       " [rep.appliedStyleRules.some(r => r.type == 'style-rule' && r.selector == 'meter'),"
       " typeof used.color, /^(#|rgb)/.test(used.color)].join()",
       "true,string,true"},
      {"wrong element", "dbg.getUIDofElement({})", "throws: TypeError: Element expected"},
  };
  // Null and missing elements are answered with null or false, but a plain object throws a
  // TypeError, so the two kinds of bad input are told apart.
  xdomjs_test::expect_evals(page, cases);
}

}  // namespace
