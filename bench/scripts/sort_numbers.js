// Sort of 100k numbers with a comparator.
var seed = 12345;
function next() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; }
var a = [];
for (var i = 0; i < 100000; i++) a.push(next() / 1024);
a.sort(function (x, y) { return x - y; });
var check = 0;
for (var i = 1; i < a.length; i++) { if (a[i - 1] > a[i]) check = -1; }
for (var i = 0; i < a.length; i += 997) check = (check + Math.floor(a[i])) % 1000000007;
print(check);
