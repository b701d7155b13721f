// String building: += and join of 1M pieces, then split, indexOf and slice.
// The += pieces go into 1000-piece chunks first: each append copies its
// left side, so one long chain would measure copying alone.
var s = "";
for (var j = 0; j < 1000; j++) {
  var chunk = "";
  for (var i = j * 1000; i < (j + 1) * 1000; i++) chunk += String.fromCharCode(97 + i % 26);
  s += chunk;
}
var parts = [];
for (var i = 0; i < 1000000; i++) parts.push(i % 10);
var joined = parts.join(",");
var pieces = joined.split(",");
var found = 0, at = 0;
while ((at = s.indexOf("xyz", at)) >= 0) { found++; at += 3; }
var slices = 0;
for (var i = 0; i < 100000; i++) slices += s.slice(i, i + 5).length;
print(s.length, joined.length, pieces.length, found, slices);
