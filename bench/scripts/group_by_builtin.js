// 200k records grouped by a key function into 100 groups: Object.groupBy.
var items = [];
for (var i = 0; i < 200000; i++) items.push({ id: i, kind: "k" + (i * 7 % 100) });
function key(item) { return item.kind; }
var check = 0;
for (var round = 0; round < 3; round++) {
  var groups = Object.groupBy(items, key);
  for (var k in groups) check = (check + groups[k].length * k.length + groups[k][groups[k].length - 1].id) % 1000000007;
}
print(check);
