// A 1 MB JSON round trip: stringify, parse, stringify again.
var items = [];
for (var i = 0; i < 10000; i++) {
  items.push({ id: i, name: "item " + i, price: i * 1.25, tags: ["a", "b" + (i % 7)], active: i % 3 === 0,
               note: "line\n\"quoted\"" });
}
var text = JSON.stringify({ items: items, count: items.length });
var back = JSON.parse(text);
var again = JSON.stringify(back);
var sum = 0;
for (var i = 0; i < back.items.length; i++) sum += back.items[i].price;
print(text.length, again === text, back.count, sum);
