// map, filter and take over 300k values: the loop that the iterator
// helpers replace, calling the same functions.
var a = [];
for (var i = 0; i < 300000; i++) a.push(i);
function double(x) { return x * 2; }
function third(x) { return x % 3 === 0; }
var check = 0;
for (var round = 0; round < 3; round++) {
  var out = [];
  for (var i = 0, k = 0; i < a.length && out.length < 90000; i++) {
    var y = double(a[i], k++);
    if (third(y, out.length)) out.push(y);
  }
  check = (check + out.length + out[out.length - 1] + round) % 1000000007;
}
print(check);
