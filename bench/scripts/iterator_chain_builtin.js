// map, filter and take over 300k values: the iterator helpers.
var a = [];
for (var i = 0; i < 300000; i++) a.push(i);
function double(x) { return x * 2; }
function third(x) { return x % 3 === 0; }
var check = 0;
for (var round = 0; round < 3; round++) {
  var out = a.values().map(double).filter(third).take(90000).toArray();
  check = (check + out.length + out[out.length - 1] + round) % 1000000007;
}
print(check);
