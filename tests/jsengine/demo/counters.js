// Binary counters: a log's per-level counts packed into a Uint32Array and read
// back through a DataView, byte order and all.
var log = [
  "2026-12-01 INFO start", "2026-12-01 WARN disk 91%", "2026-12-01 INFO tick",
  "2026-12-02 ERROR lost link", "2026-12-02 INFO tick", "2026-12-02 INFO tick",
  "2026-12-03 WARN disk 95%", "2026-12-03 ERROR lost link", "2026-12-03 ERROR lost link"
];
var levels = ["INFO", "WARN", "ERROR"];
var days = ["2026-12-01", "2026-12-02", "2026-12-03"];

// One row of counters per day, one column per level.
var counters = new Uint32Array(days.length * levels.length);
log.forEach(function (line) {
  var parts = line.split(" ");
  counters[days.indexOf(parts[0]) * levels.length + levels.indexOf(parts[1])]++;
});
// A huge counter shows that Uint32 values past 2^31 stay unsigned.
counters[counters.length - 1] += 4294967290;

// Read the same bytes back through a DataView (elements are little-endian).
var view = new DataView(counters.buffer);
days.forEach(function (day, d) {
  var row = levels.map(function (level, l) {
    return level + "=" + view.getUint32((d * levels.length + l) * 4, true);
  });
  print(day, row.join(" "));
});

// Totals per level with reduce over subarrays that share the buffer.
levels.forEach(function (level, l) {
  var total = 0;
  for (var d = 0; d < days.length; d++) total += counters.subarray(d * levels.length)[l];
  print("total", level, total);
});

// Big-endian export: the first row's bytes as a network would carry them.
var wire = new DataView(new ArrayBuffer(levels.length * 4));
for (var l = 0; l < levels.length; l++) wire.setUint32(l * 4, counters[l]);
print("wire", Array.from(new Uint8Array(wire.buffer)).join(" "));
print("sorted", Array.from(counters.slice().sort()).join(" "));
print("checks", view.byteLength, counters.BYTES_PER_ELEMENT, ArrayBuffer.isView(view),
      Object.prototype.toString.call(counters));
try {
  view.getUint32(view.byteLength - 2);
} catch (e) {
  print("past the end:", e.name, e.message);
}
