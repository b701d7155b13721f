// A log report: lines parsed with a named-group regexp, user names cleaned
// with a replace function, messages split on a regexp, events counted per day
// with Date, the day counters packed into a Uint32Array and read back through
// a DataView, and non-ASCII names upper-cased and normalized.
var log = [
  "2021-03-01T08:15:30Z INFO  user=Zoe\u0308 action=login   msg=ok; session opened",
  "2021-03-01T09:02:11Z WARN  user=stra\u00dfe action=upload msg=slow;retry ; done",
  "2021-03-01T23:59:59Z INFO  user=\u039f\u0394\u039f\u03a3 action=logout msg=bye",
  "2021-03-02T00:00:00Z ERROR user=Ame\u0301lie action=upload msg=quota exceeded;aborted",
  "2021-03-02T12:30:00+02:00 INFO user=zoe\u0308 action=login msg=ok",
  "garbage line that matches nothing",
  "2021-03-04T07:45:00.250Z INFO  user=\u00c5sa action=login msg=ok;; welcome back",
];

var line_pattern = /^(?<when>\S+)\s+(?<level>[A-Z]+)\s+user=(?<user>\S+)\s+action=(?<action>\w+)\s+msg=(?<msg>.*)$/u;
var days = {}, levels = {}, users = {}, skipped = 0;
var weekday = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

log.forEach(function (line) {
  var m = line_pattern.exec(line);
  if (!m) { skipped++; return; }
  var g = m.groups;
  var t = Date.parse(g.when);
  var d = new Date(t);
  var day = d.getUTCFullYear() + "-" + String(d.getUTCMonth() + 1).padStart(2, "0") + "-" +
            String(d.getUTCDate()).padStart(2, "0") + " " + weekday[d.getUTCDay()];
  days[day] = (days[day] || 0) + 1;
  levels[g.level] = (levels[g.level] || 0) + 1;
  // Names compare in their composed, upper-case form.
  var name = g.user.normalize("NFC").toUpperCase();
  users[name] = (users[name] || 0) + 1;
  var parts = g.msg.split(/\s*;\s*/).filter(function (p) { return p.length; });
  var shown = g.msg.replace(/\b(ok|bye)\b/g, function (word) { return "<" + word.toUpperCase() + ">"; });
  print(d.toUTCString() + " | " + g.level.padEnd(5) + " | " + name + " | " + g.action + " | " +
        parts.length + " part(s): " + shown);
});

print("-- per day");
// The counters go into a Uint32Array (native byte order: little-endian here)
// and come back out through a DataView over the same buffer.
var day_keys = Object.keys(days).sort();
var packed = new Uint32Array(day_keys.length);
day_keys.forEach(function (k, i) { packed[i] = days[k]; });
var view = new DataView(packed.buffer);
day_keys.forEach(function (k, i) { print(k + ": " + view.getUint32(i * Uint32Array.BYTES_PER_ELEMENT, true)); });
print("packed: " + packed.byteLength + " bytes, first word big-endian " + view.getUint32(0, false));
print("-- per level");
Object.keys(levels).sort().forEach(function (k) { print(k + ": " + levels[k]); });
print("-- users (composed: " + Object.keys(users).map(function (k) { return k.length; }).join(",") + ")");
Object.keys(users).sort().forEach(function (k) { print(escape(k) + " " + k.toLowerCase() + ": " + users[k]); });
print("skipped: " + skipped);
var first = Date.parse(log[0].split(" ")[0]), last = Date.parse(log[log.length - 1].split(" ")[0]);
print("span: " + (last - first) / 3600000 + " hours, " + new Date(Date.UTC(2021, 2, 1 + 28)).toUTCString());
