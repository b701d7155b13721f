// The union of two sets of 100,000 items, half shared: a copy and a loop of
// add, what Set.prototype.union replaces.
var a = new Set(), b = new Set();
for (var i = 0; i < 100000; i++) {
  a.add(i * 2);
  b.add(i * 2 + (i % 2 ? 1 : 100000));
}
var check = 0;
for (var round = 0; round < 5; round++) {
  var u = new Set(a);
  for (var x of b) u.add(x);
  check = (check + u.size + round) % 1000000007;
}
print(check);
