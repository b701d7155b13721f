// A sorted copy of 100k numbers with a comparator: slice then sort, what
// toSorted replaces.
var seed = 12345;
function next() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; }
var a = [];
for (var i = 0; i < 100000; i++) a.push(next() / 1024);
var check = 0;
for (var round = 0; round < 3; round++) {
  var b = a.slice().sort(function (x, y) { return x - y; });
  for (var i = 0; i < b.length; i += 997) check = (check + Math.floor(b[i]) + round) % 1000000007;
}
print(check);
