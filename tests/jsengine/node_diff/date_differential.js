// Date under TZ=UTC in vjs-run and in node; the outputs must agree line by
// line. Left out as deliberate differences: toString (its zone name), the
// locale forms, fractions of more than three digits (rounded here) and
// out-of-range ISO fields (rolled over here).
var emit = typeof print === "undefined" ? console.log : print;
function say() { emit(Array.prototype.map.call(arguments, String).join(" ")); }

var seed = 0x2545f491;
function next32() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed;
}
function pick(n) { return next32() % n; }
function pad(n, width) { var s = String(n); while (s.length < width) s = "0" + s; return s; }
function fields(d) {
  return [d.getTime(), d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(),
          d.getMilliseconds(), d.getDay(), d.getUTCFullYear(), d.getUTCDay(), d.getTimezoneOffset()].join(",");
}

say("-- Date.UTC and fields");
for (var i = 0; i < 300; i++) {
  var year = pick(2) ? 1900 + pick(250) : pick(600000) - 300000;
  var t = Date.UTC(year, pick(30) - 8, pick(70) - 20, pick(50) - 10, pick(130) - 30, pick(130) - 30, pick(3000) - 1000);
  var d = new Date(t);
  say(t, fields(d), year >= 1000 && year <= 9999 ? d.toUTCString() : "", isNaN(t) ? "" : d.toISOString(),
      JSON.stringify({ d: d }));
}
say(Date.UTC(99), Date.UTC(100), Date.UTC(-1), Date.UTC(275760, 8, 13), Date.UTC(275760, 8, 13, 0, 0, 0, 1));
say(new Date(8.64e15).getTime(), new Date(8.64e15 + 1).getTime(), new Date(-8.64e15).getUTCFullYear());

say("-- setters");
for (var i = 0; i < 200; i++) {
  var d = new Date(Date.UTC(1970 + pick(100), pick(12), 1 + pick(28), pick(24), pick(60), pick(60), pick(1000)));
  var r = [];
  r.push(d.setMilliseconds(pick(3000) - 1000), d.setUTCSeconds(pick(200) - 50, pick(2000)));
  r.push(d.setMinutes(pick(200) - 50), d.setUTCHours(pick(60) - 10, pick(100)));
  r.push(d.setDate(pick(80) - 20), d.setUTCMonth(pick(40) - 10, pick(40)));
  r.push(d.setFullYear(1800 + pick(400), pick(12)), d.setUTCFullYear(1900 + pick(200), pick(12), pick(31)));
  r.push(d.setYear(pick(120)), d.setTime(d.getTime() + pick(100000000)));
  say(r.join(","), fields(d));
}
var bad = new Date(NaN);
say(bad.setHours(1), bad.getTime(), bad.setFullYear(2001), bad.getTime(), new Date(0).setHours(), new Date(0).setMinutes(NaN));

say("-- ISO parsing");
for (var i = 0; i < 300; i++) {
  var y = pick(10) ? 1000 + pick(9000) : pick(200000) - 100000;
  var text = y >= 0 && y <= 9999 ? pad(y, 4) : (y < 0 ? "-" : "+") + pad(Math.abs(y), 6);
  var form = pick(6);
  if (form >= 1) text += "-" + pad(1 + pick(12), 2);
  if (form >= 2) text += "-" + pad(1 + pick(28), 2);
  if (form >= 3) text += "T" + pad(pick(24), 2) + ":" + pad(pick(60), 2);
  if (form >= 4) text += ":" + pad(pick(60), 2);
  if (form >= 5) text += "." + pad(pick(1000), 3);
  if (form >= 3 && pick(2)) text += pick(2) ? "Z" : (pick(2) ? "+" : "-") + pad(pick(15), 2) + ":" + pad(pick(60), 2);
  say(text, Date.parse(text));
}
// A space for "T" is refused here (node reads it).
say(Date.parse(""), Date.parse("2020-05-17T10:00:00+0100"));

say("-- text parsing");
for (var i = 0; i < 100; i++) {
  var d = new Date(Date.UTC(1900 + pick(200), pick(12), 1 + pick(28), pick(24), pick(60), pick(60)));
  say(Date.parse(d.toUTCString()) === d.getTime(), Date.parse(d.toUTCString().replace("GMT", "+0130")));
}
