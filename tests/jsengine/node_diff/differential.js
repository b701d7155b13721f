// Runs the same in vjs-run and in node; the outputs must agree line by line.
// Only behaviour both engines share is printed: deliberate differences
// (code-unit localeCompare, one time-zone offset, unread Error options) are
// left out.
var emit = typeof print === "undefined" ? console.log : print;
function say() { emit(Array.prototype.map.call(arguments, String).join(" ")); }

// A fixed pseudo-random sequence (xorshift on 32-bit halves).
var seed = 0x9e3779b9;
function next32() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed;
}
function randomDouble() {
  var kind = next32() % 4;
  var mantissa = next32() / 4294967296 + next32() / 18446744073709551616;
  var exponent = (next32() % 80) - 40;
  var x = mantissa * parseFloat("1e" + exponent);
  if (kind === 0) x = Math.round(x * 1000) / 1000;
  if (next32() & 1) x = -x;
  return x;
}

say("-- number text");
for (var i = 0; i < 400; i++) {
  var x = randomDouble();
  var digits = next32() % 21;
  var line = [String(x), x.toPrecision(1 + digits), x.toExponential(digits)];
  // Other radixes are compared where both engines give exact digits.
  var n = Math.round(x * 1000);
  if (Math.abs(n) <= 9007199254740991) line.push(n.toString(2 + next32() % 35), (n / 1024).toString(2));
  if (Math.abs(x) < 1e21) line.push(x.toFixed(digits));
  say(line.join(" "));
}
say([0, -0, 1e21, 1e-7, 123e-20, 2 ** 53, -1.5e300, 5e-324, 0.1 + 0.2].map(String).join(" "));

say("-- parseInt and parseFloat");
var numberTexts = ["  42", "-0x1A", "0x", "08", "1e3", "  +.5e-2x", "Infinityx", "-Infinity", "12abc", "", "0b11",
                   "\t\n 7", "1_000", "0.0000001", "9007199254740993", "123456789012345678901234567890"];
numberTexts.forEach(function (t) {
  // Long texts in radix 36 round differently: that radix is approximated.
  say(JSON.stringify(t), parseInt(t), parseInt(t, 16), t.length < 10 ? parseInt(t, 36) : "", parseFloat(t), Number(t));
});

say("-- URI functions");
var uriTexts = ["a b&c=d/é", "\u20ac\ud83d\ude00", ";/?:@&=+$,#", "-_.!~*'()", "%", "100%"];
uriTexts.forEach(function (t) {
  var r = [encodeURI(t), encodeURIComponent(t), escape(t)];
  try { r.push(decodeURI(t)); } catch (e) { r.push(e.name); }
  try { r.push(decodeURIComponent(encodeURIComponent(t))); } catch (e) { r.push(e.name); }
  r.push(unescape(escape(t)));
  say(r.join(" | "));
});
["%2F%41", "%C0%80", "%E9", "%F0%9F%98%80", "%ED%A0%80", "%4"].forEach(function (t) {
  try { say(t, decodeURI(t), decodeURIComponent(t)); } catch (e) { say(t, e.name); }
});

say("-- JSON round trips");
var values = [
  { a: [1, 2.5, -0, null, true], b: { c: "x\ny\u2028\u0007\ud800" }, d: undefined, e: function () {} },
  [undefined, NaN, Infinity, new Number(3), new String("s"), new Boolean(true)],
  "\"quoted\" \\ back",
  { "1": 1, b: 2, a: 3, "0": 0 },
  []
];
values.forEach(function (v) {
  var plain = JSON.stringify(v);
  say(plain);
  say(JSON.stringify(v, null, 3));
  say(JSON.stringify(v, null, "--"));
  say(JSON.stringify(JSON.parse(plain)) === plain);
});
say(JSON.stringify({ a: 1, b: [1, { c: 2 }] }, ["b", "c"]));
say(JSON.stringify(JSON.parse('{"x":[1,{"y":2}]}', function (k, v) { return typeof v === "number" ? v + 1 : v; })));
["[1,]", "{a:1}", "nul", "1 2", "", "[", '{"a" 1}'].forEach(function (t) {
  try { JSON.parse(t); say("parsed", t); } catch (e) { say(e.name); }
});

say("-- String methods");
var s = "The quick brown Fox, the lazy dog";
say(s.indexOf("the"), s.lastIndexOf("the"), s.indexOf("o", 15), s.lastIndexOf("o", 10), s.includes("Fox"),
      s.startsWith("quick", 4), s.endsWith("Fox", 19), s.search === undefined);
say(s.slice(-8, -4), s.substring(20, 4), s.substr(-8, 3), s.charAt(4), s.charCodeAt(4), s.codePointAt(99));
say(JSON.stringify(s.split(" ")), JSON.stringify(s.split("o", 3)), JSON.stringify("a,,b,".split(",")),
      JSON.stringify("abc".split("")));
say(s.replace("the", "[$&]"), s.replaceAll("o", "0"), "x".padStart(5, "ab"), "x".padEnd(4), "ab".repeat(3));
say(JSON.stringify(["  a  ".trim(), "  a  ".trimStart(), "  a  ".trimEnd(), "\u00a0\ufeffa\u2029".trim()]));
say(s.toUpperCase(), s.toLowerCase(), s.concat(1, 2), "abc".at === undefined ? "" : "");
say("x".anchor("a\"b"), "x".link("u"), "x".fontcolor("red"), "x".big());
say(String.fromCharCode(72, 105, 0x10041), String.fromCodePoint(0x1F600).length, String.raw({ raw: ["a", "b"] }, 1));
say(["b", "a", "c", "B"].sort().join(), "ab" < "b", [..."a\ud83d\ude00b"].length);

say("-- sort with a comparator");
var records = [];
for (var i = 0; i < 200; i++) records.push({ key: next32() % 10, id: i });
records.sort(function (a, b) { return a.key - b.key; });
say(records.map(function (r) { return r.key + ":" + r.id; }).join(" "));
var numbers = [];
for (var i = 0; i < 200; i++) numbers.push(randomDouble());
numbers.sort(function (a, b) { return a < b ? -1 : a > b ? 1 : 0; });
say(numbers.slice(0, 5).join(" "), numbers.slice(-5).join(" "));
say([10, 9, 1, 100, undefined, , 5].sort().join(), [3, 1, 2].sort(function () { return 0; }).join(),
      [5, 1, 4].sort(function (a, b) { return b - a; }).join());
var mixed = ["10", 9, "9", 1, "a", true, null];
say(mixed.sort().join());

// Split and global match, straight from the matcher or through exec.
[
  function () { return "a, b ;c,,d".split(/\s*[,;]\s*/); },
  function () { return "abc".split(/(?:)/); },
  function () { return "a1b22c333".split(/(\d)(\d)?/); },
  function () { return "a,b,c,d".split(/(,)/, 3); },
  function () { return ["".split(/x/), "".split(/(?:)/)]; },
  function () { return ["\ud83d\ude00x".split(/(?:)/u).length, "\ud83d\ude00x".split(/(?:)/).length]; },
  function () { return ["a1b22c333".match(/\d+/g), "abc".match(/x/g), "abc".match(/(?:)/g)]; },
  function () { var r = /a/g; r.lastIndex = 5; var m = "aaa".match(r); return [m, r.lastIndex]; },
  function () { var r = /a/gy; return ["aab a".match(r), r.lastIndex]; },
  function () { return "abcb".split(/b/y); },
  function () { var r = /\d/g; r.exec = function () { return null; }; return "a1".match(r); },
  function () { function R(p) { var r = new RegExp(p); r.exec = function (s) { return RegExp.prototype.exec.call(this, s); }; return r; }
                return "a1b2".split(R("\\d")); },
].forEach(function (f) { say(JSON.stringify(f())); });
