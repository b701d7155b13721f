// Sort of 100k records with a comparator on two keys.
var seed = 54321;
function next() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; }
var records = [];
for (var i = 0; i < 100000; i++) records.push({ group: next() % 100, name: "n" + (next() % 10000), id: i });
records.sort(function (a, b) {
  if (a.group !== b.group) return a.group - b.group;
  return a.name < b.name ? -1 : a.name > b.name ? 1 : a.id - b.id;
});
var check = 0;
for (var i = 0; i < records.length; i += 101) check = (check * 31 + records[i].id) % 1000000007;
print(check);
