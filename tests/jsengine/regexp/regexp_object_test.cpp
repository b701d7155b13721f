/*
 * Runs small scripts against RegExp objects and compares the text of each result with an expected
 * string. A script that throws yields the error's name and message in place of a value, so
 * failures and results share the same tables. The runs of one test share a context: a helper
 * function has to be defined by an earlier run, and variables or patched built-ins stay visible to
 * the cases after it. Where a test needs a symbol-keyed method under a plain name, it first copies
 * the method from the prototype to a global through the engine's own interface. The last test
 * works through the runtime's interrupt handler, which it installs and removes itself.
 */
#include "jsengine/regexp/regexp_object.h"

#include <gtest/gtest.h>

#include <string>

#include "jsengine/compiler/compiler_services.h"
#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

using regexp_object_test = engine_test;

// A small helper for the scripts: the enumerable keys of an object.
constexpr const char* keys = "function keys(o) { var s = ''; for (var k in o) s += k + ' '; return s; }";

// Covers exec and test: the shape of the result, named groups, and how lastIndex is read and
// written. With g, successive matches in 'banana' end at 2, 4 and 6, hence "246". A sticky regexp
// tries only the position in lastIndex, and a miss there sets it back to 0.
TEST_F(regexp_object_test, exec_results) {
  struct script_case { const char* name; const char* source; const char* expected; };
  const script_case cases[] = {
      {"captures and index", "var m = /(\\d+)-(\\d+)?/.exec('ab 12-'); m[0] + '|' + m[1] + '|' + m[2] + '|' + m.index",
       "12-|12|undefined|3"},
      {"result keys in order", "keys(/(?<x>a)|(?<y>b)/.exec('b'))", "0 1 2 index input groups "},
      {"named groups", "var g = /(?<x>a)|(?<y>b)/.exec('b').groups; g.x + ',' + g.y", "undefined,b"},
      {"groups without names", "/(a)/.exec('a').groups", "undefined"},
      // A name's braced escapes and surrogate pairs are read in unicode mode only.
      {"escaped astral group names with u",
       "[/(?<\\u{1d4d1}>b)/u, /(?<\\ud835\\udcd1>b)/u]"
       ".map(r => Object.keys(r.exec('b').groups)[0]).join() === '\\ud835\\udcd1,\\ud835\\udcd1'",
       "true"},
      {"braced group-name escape without u", "try { new RegExp('(?<\\\\u{1d4d1}>b)'); } catch (e) { e.message }",
       "invalid group name"},
      {"sticky miss resets lastIndex", "var r = /a/y; r.lastIndex = 1; r.exec('ab') + ',' + r.lastIndex", "null,0"},
      {"sticky hit", "var r = /a/y; r.lastIndex = 1; r.exec('ba')[0] + r.lastIndex", "a2"},
      {"global past the end", "var r = /a/g; r.lastIndex = 5; r.exec('abc') + ',' + r.lastIndex", "null,0"},
      {"lastIndex ignored without g or y", "var r = /a/; r.lastIndex = 5; r.exec('abc').index + ',' + r.lastIndex",
       "0,5"},
      {"lastIndex read and converted", "var r = /b/g; r.lastIndex = {valueOf: function () { return 2; }}; r.exec('abab').index",
       "3"},
      {"global advances", "var r = /a/g, s = ''; while (r.exec('banana')) s += r.lastIndex; s", "246"},
      {"16-bit subject", "/\u00e9+/.exec('x\u00e9\u00e9\u4e00')[0].length", "2"},
      {"unicode subject", "/^.$/u.exec('\\ud83d\\ude00')[0].length", "2"},
      {"each literal a new object", "function f() { return /a/; } f() !== f()", "true"},
      {"test", "/b/.test('abc') + ',' + /z/.test('abc')", "true,false"},
      {"global test advances and resets lastIndex",
       "var r = /a(b)/g, s = ''; for (var i = 0; i < 3; i++) s += r.test('xab ab') + ':' + r.lastIndex + ' '; s",
       "true:3 true:6 false:0 "},
      {"test reads lastIndex once", "var n = 0, r = /x/y; r.lastIndex = {valueOf() { n++; return 1; }}; "
       "[r.test('ax'), r.lastIndex, n]", "true,2,1"},
      {"user exec", "var r = /a/; r.exec = function (s) { return {index: s.length}; }; r.test('xyz')", "true"},
      {"user exec must return an object", "var r = /a/; r.exec = function () { return 1; }; r.test('a')",
       "TypeError: RegExp exec method must return an object or null"},
      {"exec on another object", "var o = {exec: RegExp.prototype.exec}; o.exec('a')",
       "TypeError: RegExp object expected"},
      {"test on another object", "var o = {test: RegExp.prototype.test}; o.test('a')",
       "TypeError: RegExp object expected"},
      {"test needs an object", "var t = RegExp.prototype.test; t('a')", "TypeError: not an object"},
  };
  // Declares the helper that the key-listing case calls. A function declaration has no completion
  // value, so the run gives "undefined".
  ASSERT_EQ(run(keys), "undefined");
  for (const auto& c : cases) {
    // Puts the case name into the failure message. The check below does not stop the loop, so one
    // run reports all the cases that fail.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// Covers the constructor, the accessors and compile. The source accessor must give text that can
// stand between slashes: an empty pattern reads "(?:)", a bare slash becomes "\/", and a line feed
// becomes "\n", while a slash inside a class stays as it is. Flags come out in one fixed order
// whatever the input, so "yusmig" reads "gimsuy".
TEST_F(regexp_object_test, construction_and_accessors) {
  struct script_case { const char* name; const char* source; const char* expected; };
  // Copying with new takes over pattern and flags unless new flags are given, while a plain call
  // hands back the very same object. compile changes the object in place and resets lastIndex,
  // which is why 'b', 'i' and 0 read "bi0".
  const script_case cases[] = {
      {"duplicate flag", "new RegExp('a', 'gg')", "SyntaxError: invalid regular expression flags"},
      {"unknown flag", "new RegExp('a', 'x')", "SyntaxError: invalid regular expression flags"},
      {"compiler message", "new RegExp('a{2,1}')", "SyntaxError: invalid repetition count"},
      {"prototype source", "RegExp.prototype.source", "(?:)"},
      {"prototype flag", "RegExp.prototype.global", "undefined"},
      {"prototype flags", "RegExp.prototype.flags", ""},
      {"empty source", "new RegExp('').source", "(?:)"},
      {"slash escaped", "new RegExp('/').source", "\\/"},
      {"slash in class", "new RegExp('[/]').source", "[/]"},
      {"bracket first in class", "new RegExp('[]/]').source", "[]/]"},
      {"line feed", "new RegExp('\\n').source", "\\n"},
      {"flags order", "/a/yusmig.flags", "gimsuy"},
      {"flag getters", "var r = /a/gi; '' + r.global + r.ignoreCase + r.multiline + r.dotAll + r.unicode + r.sticky",
       "truetruefalsefalsefalsefalse"},
      {"toString", "new RegExp('a/b', 'mg').toString()", "/a\\/b/gm"},
      {"call returns the same object", "var re = /x/; RegExp(re) === re", "true"},
      {"new copies", "var re = /x/g; var c = new RegExp(re); (c !== re) + c.flags + c.source", "truegx"},
      {"new flags recompile", "new RegExp(/x/g, 'i').flags", "i"},
      {"undefined pattern", "new RegExp().source", "(?:)"},
      {"pattern converted", "new RegExp(12, void 0).test('x12')", "true"},
      {"lastIndex not enumerable", "keys(/a/)", ""},
      {"lastIndex not configurable", "delete /a/.lastIndex", "false"},
      {"compile", "var c = /a/g; c.lastIndex = 3; c.compile('b', 'i'); c.source + c.flags + c.lastIndex", "bi0"},
      {"compile from a RegExp", "var c = /a/; c.compile(/b/m); c.source + c.flags", "bm"},
      {"compile flags with a RegExp", "/a/.compile(/b/, 'g')", "TypeError: flags must be undefined"},
  };
  // Needed by the case that expects keys(/a/) to be empty, which shows that lastIndex is not
  // enumerable.
  ASSERT_EQ(run(keys), "undefined");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// Calls the match and search methods directly, without String.prototype.match or search in
// between, so a failure lies in the RegExp methods themselves.
TEST_F(regexp_object_test, symbol_match_and_search) {
  const script_value re = get_global_var(ctx, atom_RegExp, false);
  const script_value proto = get_property(ctx, re, atom_prototype);
  // Publishes the symbol-keyed method as a writable global, which the script helpers below can
  // name. A return of 1 is required, since the later runs depend on the definition.
  ASSERT_EQ(define_property_value_named(ctx, ctx->global_object, "match_method",
                                        get_property(ctx, proto, atom_symbol_match), property_writable),
            1);
  ASSERT_EQ(define_property_value_named(ctx, ctx->global_object, "search_method",
                                        get_property(ctx, proto, atom_symbol_search), property_writable),
            1);
  // Both references are given back only after the last property has been read through them.
  release_value(ctx, proto);
  release_value(ctx, re);
  // Each helper stores the method on the regexp and calls it from there, so that the regexp
  // becomes the receiver. The closing 0 gives the run a definite result to check.
  EXPECT_EQ(run("function m(r, s) { r.m = match_method; return r.m(s); }"
                "function f(r, s) { r.f = search_method; return r.f(s); } 0"),
            "0");
  // With g the result lists the matched texts alone: three of them, then the first one, give "3a".
  EXPECT_EQ(run("var a = m(/a/g, 'banana'); a.length + a[0]"), "3a");
  // With no match a global regexp gives null and not an empty array.
  EXPECT_EQ(run("m(/x/g, 'banana')"), "null");
  // Without g the result is that of exec, so the captures can be read.
  EXPECT_EQ(run("m(/(n)a/, 'banana')[1]"), "n");
  EXPECT_EQ(run("m(/(?:)/gu, '\\ud83d\\ude00').length"), "2");  // one empty match per code point, and the end
  // Without u the two surrogates count separately, which gives empty matches at 0, 1 and 2.
  EXPECT_EQ(run("m(/(?:)/g, '\\ud83d\\ude00').length"), "3");
  // Search starts from the beginning whatever lastIndex says and puts the old value back
  // afterwards: the first n is at 2 and lastIndex is still 4.
  EXPECT_EQ(run("var r = /n/g; r.lastIndex = 4; f(r, 'banana') + ',' + r.lastIndex"), "2,4");
  EXPECT_EQ(run("f(/z/, 'banana')"), "-1");
}

// Checks how split cuts a text and how matchAll walks through one, using the same route of global
// names as the match and search test.
TEST_F(regexp_object_test, symbol_split_and_match_all) {
  const script_value re = get_global_var(ctx, atom_RegExp, false);
  const script_value proto = get_property(ctx, re, atom_prototype);
  ASSERT_EQ(define_property_value_named(ctx, ctx->global_object, "split_method",
                                        get_property(ctx, proto, atom_symbol_split), property_writable),
            1);
  ASSERT_EQ(define_property_value_named(ctx, ctx->global_object, "match_all_method",
                                        get_property(ctx, proto, atom_symbol_match_all), property_writable),
            1);
  release_value(ctx, proto);
  release_value(ctx, re);
  // split wraps each part in brackets so that empty and undefined parts can be seen. all drains
  // the iterator and writes each match as text@index.
  ASSERT_EQ(run("function split(r, s, l) { r.f = split_method; var a = r.f(s, l), t = ''; "
                "for (var i = 0; i < a.length; i++) t += '[' + a[i] + ']'; return t; }"
                "function all(r, s) { r.f = match_all_method; var it = r.f(s), t = '', x; "
                "while (!(x = it.next()).done) t += '[' + x.value[0] + '@' + x.value.index + ']'; return t; } 0"),
            "0");
  struct script_case { const char* source; const char* expected; };
  // Captures are spliced in between the parts, and one that took no part shows as undefined. An
  // empty subject gives one empty part if the separator fails on it and no parts if it matches.
  // matchAll begins at lastIndex but works on a copy, so the original still holds 2 at the end of
  // the last case.
  const script_case cases[] = {
      {"split(/,\\s*/, 'a, b,c')", "[a][b][c]"},
      {"split(/(-)/, 'a-b')", "[a][-][b]"},
      {"split(/(x)?-/, 'a-b')", "[a][undefined][b]"},
      {"split(/,/, 'a,b,c', 2)", "[a][b]"},
      {"split(/,/, 'a,b', 0)", ""},
      {"split(/(?:)/, 'abc')", "[a][b][c]"},
      {"split(/(?:)/u, '\\ud83d\\ude00x')", "[\xf0\x9f\x98\x80][x]"},
      {"split(/x/, '')", "[]"},
      {"split(/(?:)/, '')", ""},
      {"split(/b/y, 'abc')", "[a][c]"},
      {"all(/a(n)?/g, 'banana')", "[an@1][an@3][a@5]"},
      {"all(/a/, 'banana')", "[a@1]"},
      {"all(/(?:)/g, 'ab')", "[@0][@1][@2]"},
      {"var r = /a/g; r.lastIndex = 2; all(r, 'aaa') + r.lastIndex", "[a@2]2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// Covers replacement through the String methods, with templates, with functions and with the empty
// string. Between them the cases fix what happens to lastIndex: a sticky hit leaves it after the
// match, while a global run ends with 0.
TEST_F(regexp_object_test, symbol_replace) {
  struct script_case { const char* source; const char* expected; };
  // With a single group, $01 is group 1, $10 is group 1 followed by a literal 0, and $<x> stays
  // literal as there are no named groups, so 'abc' becomes "abb0$<x>c". A function also receives
  // the groups object when names exist, which makes five arguments for one capture. The last case
  // patches the prototype's exec: even with an empty replacement it has to be called, twice for
  // the matches and once for the final null, and the script then puts the built-in back.
  const script_case cases[] = {
      {"'banana'.replace(/a/, 'o')", "bonana"},
      {"'banana'.replace(/a/g, 'o')", "bonono"},
      {"'abc'.replace(/z/g, 'y')", "abc"},
      {"var r = /a/y; r.lastIndex = 1; 'banana'.replace(r, 'o') + r.lastIndex", "bonana2"},
      {"var r = /a/y; 'banana'.replace(r, 'o') + r.lastIndex", "banana0"},
      {"'aaba'.replace(/a/gy, 'o')", "ooba"},
      {"var r = /a/g; r.lastIndex = 3; 'banana'.replace(r, 'o') + r.lastIndex", "bonono0"},
      {"'john smith'.replace(/(\\w+)\\s(\\w+)/, '$2, $1')", "smith, john"},
      {"'2020-01'.replace(/(?<y>\\d+)-(?<m>\\d+)/, '$<m>/$<y>')", "01/2020"},
      {"'abc'.replace(/b/, '[$&|$`|$\\'|$$|$0|$2]')", "a[b|a|c|$|$0|$2]c"},
      {"'abc'.replace(/(b)/, '$01$10$<x>')", "abb0$<x>c"},
      {"'abc'.replace(/b/, {toString: function () { return '$&$&'; }})", "abbc"},
      // A replacer gets the match, every capture, the position and the text.
      {"'a1b22'.replace(/(\\d)(x)?/g, function (m, c, x, off, s) { return '(' + m + c + x + off + s.length + ')'; })",
       "a(11undefined15)b(22undefined35)(22undefined45)"},
      {"'ab'.replace(/(?<k>b)/, function () {"
       "  var g = arguments[arguments.length - 1]; return g.k + arguments.length; })",
       "ab5"},
      {"'abcdefghij'.replace(/[a-j]/g, '$&.')", "a.b.c.d.e.f.g.h.i.j."},
      {"'aa'.replace(/a/g, function () { throw new RangeError('x'); })", "RangeError: x"},
      {"'\\ud83d\\ude00'.replace(/(?:)/gu, '-').length", "4"},
      {"'\\ud83d\\ude00'.replace(/(?:)/g, '-').length", "5"},
      // A match reported behind the text already copied is skipped.
      {"var r = /./g; r.n = 0; r.exec = function () { return this.n++ ? null : {0: 'bc', length: 1, index: 1}; };"
       "'abcd'.replace(r, 'X')",
       "aXd"},
      {"'aaa'.replaceAll(/a/g, 'b')", "bbb"},
      {"'aaa'.replaceAll(/a/, 'b')", "TypeError: regexp must have the 'g' flag"},
      {"RegExp.prototype[Symbol.replace].call(1, 'a', 'b')", "TypeError: not an object"},
      {"RegExp.prototype[Symbol.replace].length", "2"},
      // Removal by the empty string runs the matcher directly.
      {"var r = /X/g; r.lastIndex = 2; 'aXbX'.replace(r, '') + r.lastIndex", "ab0"},
      {"'aaba'.replace(/a/gy, '')", "ba"},
      {"'\\ud83d\\ude00'.replace(/(?:)/gu, '').length + ',' + 'a\\ud83d\\ude00b'.replace(/(?:)|b/gu, '').length",
       "2,4"},
      {"'\\u00e9\\u4e00a\\u00e9'.replace(/\\u00e9/g, '').length", "2"},
      {"var n = 0, e = RegExp.prototype.exec; RegExp.prototype.exec = function (s) { n++; return e.call(this, s); };"
       "var t = 'aXbX'.replace(/X/g, ''); RegExp.prototype.exec = e; t + n",
       "ab3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// Covers match indices, inline modifiers, shared group names, set notation in classes and
// RegExp.escape. Several cases pair a subject that must match with one that must not, so a mode
// that leaks out of its group shows up at once.
TEST_F(regexp_object_test, newer_syntax_and_flags) {
  struct script_case { const char* name; const char* source; const char* expected; };
  // For 'zac' the indices are [1,3] for the match and [2,3] for the second group; the group that
  // took no part is undefined, which JSON writes as null. In 'AaxAB' only the last letter's case
  // prevents a match, so ignore-case left on after backtracking would turn false into true. In
  // 'aabb' the second pass has to refer to the group that matched b, not to the a of the first
  // pass. RegExp.escape writes a leading digit as \x31, because it could otherwise merge with an
  // escape placed before it.
  const script_case cases[] = {
      // d: the start and end of each text.
      {"indices", "var m = /a(?<x>b)?(c)/d.exec('zac'); JSON.stringify(m.indices) + ',' + ('x' in m.indices.groups)",
       "[[1,3],null,[2,3]],true"},
      {"no indices without d", "/a/.exec('a').indices", "undefined"},
      {"flags text", "/x/dgimsvy.flags + ',' + /x/v.unicode + ',' + /x/v.unicodeSets + ',' + /x/d.hasIndices",
       "dgimsvy,false,true,true"},
      {"u and v together", "new RegExp('a', 'uv')", "SyntaxError: invalid regular expression flags"},
      // Modifier groups.
      {"ignore case inside", "[/a(?i:b)c/.test('aBc'), /a(?i:b)c/.test('aBC')].join()", "true,false"},
      {"ignore case removed inside", "[/(?i:a(?-i:b))/.test('Ab'), /(?i:a(?-i:b))/.test('AB')].join()", "true,false"},
      {"multiline inside", "[/(?m:^b)/.test('a\\nb'), /^b/.test('a\\nb')].join()", "true,false"},
      {"dot-all inside", "[/(?s:.)/.test('\\n'), /(?-s:.)/s.test('\\n')].join()", "true,false"},
      {"modes come back after a group", "/(?i:a)b/.test('AB')", "false"},
      {"modes in a look-behind", "/(?<=(?i:a))b/.test('Ab')", "true"},
      {"modes restored on backtracking", "/(?:(?i:a)|x)+b/.test('AaxAB')", "false"},
      {"no modifiers", "new RegExp('(?-:a)')", "SyntaxError: invalid group"},
      {"repeated modifier", "new RegExp('(?ii:a)')", "SyntaxError: repeated flag in modifiers"},
      {"added and removed", "new RegExp('(?i-i:a)')", "SyntaxError: repeated flag in modifiers"},
      // A name shared by groups in different alternatives.
      {"duplicate names", "var m = /(?<y>\\d{4})-\\d\\d|\\d\\d-(?<y>\\d{4})/.exec('12-1999'); m.groups.y",
       "1999"},
      {"reference to the group that took part", "/(?:(?<x>a)|(?<x>b))\\k<x>/.test('bb')", "true"},
      {"reference across passes", "/(?:(?:(?<x>a)|(?<x>b))\\k<x>){2}/.test('aabb')", "true"},
      {"duplicate names in one alternative", "new RegExp('(?<x>a)(?<x>b)')", "SyntaxError: duplicate group name"},
      {"duplicate names in a nested alternative", "new RegExp('(?<x>a)(?:(?<x>b)|c)')",
       "SyntaxError: duplicate group name"},
      // The v flag.
      {"difference", "[/[\\w--\\d]/v.test('1'), /[\\w--\\d]/v.test('a')].join()", "false,true"},
      {"intersection", "[/[[a-z]&&[aeiou]]/v.test('e'), /[[a-z]&&[aeiou]]/v.test('b')].join()", "true,false"},
      {"strings, longest first", "/[\\q{a|abc|ab}]/v.exec('abcd')[0]", "abc"},
      {"property of strings", "/^\\p{RGI_Emoji_Flag_Sequence}+$/v.test('\\ud83c\\uddeb\\ud83c\\uddf7')", "true"},
      {"strings in a look-behind", "/(?<=[\\q{ab}])c/v.test('abc')", "true"},
      {"folded strings", "/[\\q{KK}]/vi.test('kk')", "true"},
      {"folded complement", "[/[^a]/vi.test('A'), /[^[^a]]/vi.test('b')].join()", "false,false"},
      {"negated strings", "new RegExp('[^\\\\q{ab}]', 'v')",
       "SyntaxError: negated character class may contain strings"},
      {"negated property of strings", "new RegExp('\\\\P{RGI_Emoji}', 'v')",
       "SyntaxError: negated property of strings"},
      {"string property without v", "new RegExp('\\\\p{RGI_Emoji}', 'u')",
       "SyntaxError: unknown unicode property name"},
      {"mixed operators", "new RegExp('[a&&b--c]', 'v')", "SyntaxError: invalid set operation in class"},
      {"doubled punctuator", "new RegExp('[a!!b]', 'v')", "SyntaxError: invalid set operation in class"},
      {"unescaped syntax character", "new RegExp('[(]', 'v')", "SyntaxError: invalid character in class"},
      // RegExp.escape.
      {"escape", "RegExp.escape('1+a.b c,d\\n\\ud800')", "\\x31\\+a\\.b\\x20c\\x2cd\\n\\ud800"},
      {"escaped text matches itself", "new RegExp(RegExp.escape('(a|b)*[c]')).test('x(a|b)*[c]')", "true"},
      {"escape needs a string", "RegExp.escape(1)", "TypeError: not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// Nested repeats over a run of a's can be divided in a number of ways that doubles with each
// letter, and the final b makes all of them fail. The match would go on practically for ever, so
// it has to poll the interrupt handler while it backtracks.
TEST_F(regexp_object_test, catastrophic_pattern_is_interrupted) {
  // The handler is a lambda without captures, so the counter needs static storage to be reachable
  // from it.
  static int polls;
  // A static keeps its value if the test is repeated in the same process, so it is set again here.
  polls = 0;
  // The first 19 polls return 0 and let the match go on; from the 20th on a nonzero result asks
  // for a stop.
  rt->interrupt_handler = [](JSRuntime*, void*) { return ++polls >= 20 ? 1 : 0; };
  // The script's own catch must not see the interruption: the run ends with the error and not with
  // 'caught'.
  EXPECT_EQ(run("try { /(a+)+$/.exec('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab'); } catch (e) { 'caught'; }"),
            "InternalError: interrupted");
  // The counter stays at its limit, so a handler left in place would stop whatever runs next on
  // this runtime.
  rt->interrupt_handler = nullptr;
}

}  // namespace
