// The widgets' methods and properties as a page script reaches them: the
// members of each widget's script class on its element, and the calls by
// name through `xcall`.
#include <gtest/gtest.h>

#include "tests/html/behavior/script_widget_page.h"

namespace {

using widget_test::script_widget_page;

// Runs script expressions against widget pages and compares the text of their results with what is
// expected. A test builds one page from markup whose inline script names the widgets, then passes
// a table of cases to the runner. The cases of a table share that page and run from top to bottom,
// so a value written by one is what the next one reads. Reordering, adding or dropping a case can
// therefore change the results expected further down.
struct member_case {
  const char* name;
  const char* expression;
  // Compared as text, so a script's `true` is written "true" here, and an array is usually joined
  // inside the expression first.
  const char* result;
};

// Runs the table in order on one page. The check is an EXPECT, so a mismatch is reported and the
// remaining cases still run; a failure early in a table may drag later ones with it, and the first
// one reported is the one to look at.
void expect_cases(script_widget_page& page, std::initializer_list<member_case> cases) {
  for (const member_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.eval(c.expression), c.result) << c.expression;
  }
}

// The page's `day` helper folds a date into one number through the UTC getters, so the local time
// zone can't shift it: 5 March 2024 gives 2024 * 10000 + 3 * 100 + 5 = 20240305. A widget with no
// value gives 'none'.
TEST(widget_script_members, dates_and_times) {
  script_widget_page page(
      "<html><body><widget id=c type=calendar value=2024-03-05></widget>"
      "<input id=d type=date value=2024-03-05><input id=t type=time value=10:20>"
      "<script>const c = document.$('#c'), d = document.$('#d'), t = document.$('#t');"
      "function day(x) { const v = x.value; return v ? v.getUTCFullYear() * 10000 + (v.getUTCMonth() + 1) * 100 + "
      "v.getUTCDate() : 'none'; }</script></body></html>");
  // The steps add up: from 5 March one step up gives the 6th, then three down give the 3rd. The
  // mode stays 'years' until the call sets 'days' again. The date that 'today' sets depends on the
  // clock, so that case only asks for some date other than the one in the markup. `stepUp` works
  // on the calendar but is an unknown name on the date input, where `xcall` throws a TypeError.
  expect_cases(page, {
                         {"calendar step up by call", "[c.xcall('stepUp'), day(c)].join()", "true,20240306"},
                         {"calendar step down, member", "[c.stepDown(3), day(c)].join()", "true,20240303"},
                         {"calendar mode, member", "c.mode", "days"},
                         {"calendar mode set", "c.mode = 'years'; [c.mode, c.xcall('mode')].join()", "years,years"},
                         {"calendar mode by call", "[c.xcall('mode', 'days'), c.mode].join()", "true,days"},
                         {"date today", "d.xcall('today')", "true"},
                         {"date today is shown", "day(d) !== 20240305 && day(d) !== 'none'", "true"},
                         {"date now", "d.xcall('now')", "true"},
                         {"time now", "t.xcall('now')", "true"},
                         {"an unknown name", "try { d.xcall('stepUp') } catch (e) { e instanceof TypeError }", "true"},
                     });
  EXPECT_EQ(page.eval("d.xcall('showPopup')"), "true");
  // Relies on the call above having opened the popup: it is looked up inside the date input and
  // must carry the :popup state. The `!!` makes a missing popup read "false" rather than null.
  EXPECT_EQ(page.eval("!!d.$('popup') && d.$('popup').matches(':popup')"), "true");
}

// The element is given no source, so most cases check the type of an answer and not its value.
TEST(widget_script_members, video) {
  script_widget_page page(
      "<html><body><video id=v></video><script>const v = document.$('#v');</script></body></html>");
  // `isPlaying` is read after two play requests and must still be false, as must the older call of
  // the same meaning.
  expect_cases(page, {
                         {"play by call", "typeof v.xcall('play')", "boolean"},
                         {"play, member", "typeof v.play()", "boolean"},
                         {"read-only members", "[v.isPlaying, typeof v.isEnded, typeof v.duration].join()", "false,boolean,number"},
                         {"older call", "v.xcall('videoIsPlaying')", "false"},
                         {"volume", "v.audioVolume = 0.5; typeof v.audioVolume", "number"},
                     });
}

// The `\n` in the markup is a real line break by the time it is parsed, so the plaintext starts
// with three lines. Its text comes back joined with `\r\n`, whichever break the markup used.
TEST(widget_script_members, rich_and_plain_text) {
  script_widget_page page(
      "<html><body><htmlarea id=r></htmlarea><plaintext id=p>one\ntwo\nthree</plaintext>"
      "<script>const r = document.$('#r'), p = document.$('#p');</script></body></html>");
  expect_cases(page, {
                         {"richtext source", "const s = r.contentToSource(); Array.isArray(s) && s.length", "4"},
                         {"richtext by call", "r.xcall('contentToSource').length", "4"},
                         {"richtext properties", "[r.isModified, r.body !== null].join()", "false,true"},
                         {"richtext empty", "[r.loadEmpty(), r.contentToSource()[0].includes('<p>')].join()", "true,true"},
                         {"plaintext lines", "[p.lines, p[1], p.xcall('content')].join('|')", "3|two|one\r\ntwo\r\nthree"},
                         {"plaintext remove", "[p.removeLine(0, 1), p.lines, p[0]].join()", "true,2,two"},
                         {"plaintext append", "[p.appendLine('four'), p.lines, p[2]].join()", "true,3,four"},
                         {"plaintext item set", "p[0] = 'TWO'; p[0]", "TWO"},
                         {"plaintext content set", "[p.xcall('content', ['a', 'b']), p.lines, p[1]].join()", "true,2,b"},
                         {"plaintext select all", "[p.selectAll(), p.selectionText].join('|')", "true|a\r\nb"},
                         {"plaintext selection ends", "[p.selectionStart.join(), p.selectionEnd.join()].join('|')", "1,1|0,0"},
                         {"plaintext older call", "p.xcall('getContent')[0]", "a\r\nb"},
                     });
}

// The behavior's own object, named by its class, holds every member,
// those the Element class hides under the same names too.
TEST(widget_script_members, class_objects_and_hidden_names) {
  // The page's `error` helper turns a throw into the name of the exception's class, or 'no error',
  // so that a refused write can be compared as text like any other result.
  script_widget_page page(
      "<html><body><plaintext id=p>one\ntwo\nthree</plaintext><input id=m type=masked mask='###-@@'>"
      "<frameset id=s cols='100px,*' style='flow:horizontal; width:400px; height:100px'><frame></frame><frame></frame>"
      "</frameset>"
      "<script>const p = document.$('#p'), m = document.$('#m'), s = document.$('#s');"
      "function error(f) { try { f(); return 'no error'; } catch (e) { return e.constructor.name; } }</script>"
      "</body></html>");
  // On the element `p.content` is a function, while `p.plaintext.content` is the text, so the
  // hidden members are reached through the class object. The loop left early checks that a fresh
  // iteration starts at the first line again. A frameset state needs one entry per frame, here
  // two: the property throws on another count, the call answers false. Clearing the masked value
  // keeps both groups but empties them, which joins to a lone comma.
  expect_cases(page, {
                         {"class names", "[String(p.plaintext), String(m.masked), String(s.frameset)].join()",
                          "[asset plaintext],[asset masked],[asset frameset]"},
                         {"no class on a plain element", "typeof document.body.plaintext", "undefined"},
                         {"the element's own content", "typeof p.content", "function"},
                         {"plaintext content", "p.plaintext.content", "one\r\ntwo\r\nthree"},
                         {"plaintext content written", "p.plaintext.content = ['x', 'y']; [p.lines, p[1]].join()", "2,y"},
                         {"plaintext iterated", "[...p.plaintext].join('|')", "x|y"},
                         {"iterated again", "let n = 0; for (const line of p.plaintext) ++n; n", "2"},
                         {"after a loop left early", "for (const line of p.plaintext) break; [...p.plaintext].join('|')",
                          "x|y"},
                         {"plaintext item", "p.plaintext[1]", "y"},
                         {"the element's own state", "typeof s.state", "object"},
                         {"frameset state", "s.frameset.state.length", "2"},
                         {"frameset state read", "String(s.frameset.state[0])", "100px"},
                         {"frameset state written", "s.frameset.state = [Length.px(150), '*']; String(s.frameset.state[0])",
                          "150px"},
                         {"frameset state as texts", "s.frameset.state = ['160px', '1*']; String(s.frameset.state[0])", "160px"},
                         {"frameset state by call", "[s.xcall('framesetState', ['120px', '*']), String(s.frameset.state[0])].join()",
                          "true,120px"},
                         {"frameset state of another count", "error(() => s.frameset.state = ['1px'])", "TypeError"},
                         {"frameset count by call", "s.xcall('framesetState', ['1px', '2px', '3px'])", "false"},
                         {"masked groups", "m.masked.value = [12, 'ab']; m.masked.value.join()", "12,ab"},
                         {"masked value cleared", "m.masked.value = undefined; m.masked.value.join()", ","},
                         {"masked value of another count", "error(() => m.masked.value = [1])", "TypeError"},
                         {"masked value not a list", "error(() => m.masked.value = 5)", "TypeError"},
                     });
}

// A mask written as a script's array: literals, a record per group and a
// list of choices.
TEST(widget_script_members, masked_mask_from_a_script_array) {
  script_widget_page page(
      "<html><body><input id=m type=masked mask='##'><script>const m = document.$('#m');"
      "function error(f) { try { f(); return 'no error'; } catch (e) { return e.constructor.name; } }</script>"
      "</body></html>");
  // The array has four entries, but only the record and the list of choices are groups, so the
  // count is 2 while the mask read back has length 4. With width 3 the value 42 is padded to '
  // 42', and the text becomes '+', ' 42', ' ', 'PM'. The later call replaces the whole mask,
  // leaving one group.
  expect_cases(page, {
                         {"mask written", "m.mask = ['+', {type: 'integer', width: 3}, ' ', ['AM', 'PM']]; m.groupsCount", "2"},
                         {"group types", "[m.groupType(0), m.groupType(1)].join()", "#,|"},
                         {"mask read back", "m.mask.length", "4"},
                         {"groups set", "[m.setGroupValue(0, 42), m.setGroupValue(1, 'PM'), m.masked.value.join()].join()",
                          "true,true,42,PM"},
                         {"shown right aligned in its width", "m.textContent", "+ 42 PM"},
                         {"by call", "m.xcall('mask', [{type: 'text', width: 2}]); m.groupsCount", "1"},
                         {"not a mask", "error(() => m.mask = 5)", "TypeError"},
                     });
}

// The mask '###-@@' has two groups, split by the literal dash: group 0 of type '#' and group 1 of
// type '@'.
TEST(widget_script_members, masked_edit_and_terminal) {
  script_widget_page page(
      "<html><body><input id=m type=masked mask='###-@@'><terminal id=t rows=5 columns=20></terminal>"
      "<script>const m = document.$('#m'), t = document.$('#t');</script></body></html>");
  // The array elements are evaluated from left to right, so one case can read a property, change
  // it and read it again: the current group goes from 1 to 0 around `selectGroup(0)`. Selecting
  // all leaves no single current group, shown as -1. The older mask call returns nothing, which
  // joins as empty text before the new count, giving ",1". `resize` takes the rows first, as the 4
  // read back shows.
  expect_cases(page, {
                         {"groups", "[m.groupsCount, m.groupType(0), m.groupType(1)].join()", "2,#,@"},
                         {"set and get a group", "[m.setGroupValue(0, 123), m.getGroupValue(0)].join()", "true,123"},
                         {"current group", "m.currentGroup = 1; [m.currentGroup, m.selectGroup(0), m.currentGroup].join()",
                          "1,true,0"},
                         {"select all", "[m.selectAll(), m.currentGroup].join()", "true,-1"},
                         {"older call", "[m.xcall('mask', '##'), m.groupsCount].join()", ",1"},
                         {"terminal", "[t.rows, t.columns, t.write('hi'), t.clear(), t.resize(4, 10), t.rows].join()",
                          "5,20,true,true,true,4"},
                     });
}

// The frame with the `history` attribute stands outside the frameset, so the loads in `f` don't
// touch it.
TEST(widget_script_members, frames_forms_and_pager) {
  script_widget_page page(
      "<html><body><frameset id=s cols='100px,*'><frame id=f1></frame><frame id=f2></frame></frameset>"
      "<frame id=h history></frame><form id=g><input name=a value=1></form>"
      "<script>const s = document.$('#s'), f = document.$('#f1'), h = document.$('#h'), g = document.$('#g');</script></body></html>");
  // `framesetState` called without an argument reads the state, one entry for each of the two
  // columns; with a list it writes. `submit` is only checked to exist, while `reset` is really
  // called.
  expect_cases(page, {
                         {"frame loads markup", "[f.loadHtml('<p>x</p>', 'about:x'), typeof f.url].join()", "true,string"},
                         {"frame saves", "f.saveBytes() instanceof ArrayBuffer", "true"},
                         {"frame debug mode", "f.debugMode = true; f.debugMode", "true"},
                         {"frame by call", "typeof f.xcall('saveDocument')", "object"},
                         {"frameset by call", "s.xcall('framesetState').length", "2"},
                         {"form members", "[typeof g.submit, typeof g.reset, g.reset()].join()", "function,function,true"},
                     });
  // Nothing has been loaded into the history frame, so both lengths are 0 and going back reports
  // false.
  EXPECT_EQ(page.eval("[typeof h.back, h.length, h.forwardLength, h.back()].join()"), "function,0,0,false");
}

}  // namespace
