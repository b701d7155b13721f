// Word count: the built-in library at work.
var text = "the quick brown fox jumps over the lazy dog. The dog sleeps; the fox runs! " +
           "A quick fox, a lazy dog, and the brown fox again: the end.";

// Split the text into lower-case words and count them in a Map.
var words = text.toLowerCase().split(" ")
  .map(function (w) { return w.replace(".", "").replace(",", "").replace(";", "").replace("!", "").replace(":", ""); })
  .filter(function (w) { return w.length > 0; });
var counts = new Map();
words.forEach(function (w) { counts.set(w, (counts.get(w) || 0) + 1); });
print("words:", words.length, "distinct:", counts.size);

// Sort by count, then alphabetically, with a comparator.
var ranked = Array.from(counts.entries()).sort(function (a, b) {
  return b[1] - a[1] || a[0].localeCompare(b[0]);
});
var top = ranked.slice(0, 10).map(function (e) { return { word: e[0], count: e[1] }; });

// The top ten as indented JSON, parsed back.
var json = JSON.stringify(top, null, 2);
print(json);
var back = JSON.parse(json);
print("parsed back:", back.length, "entries, first", back[0].word, "x" + back[0].count,
      "same:", JSON.stringify(back) === JSON.stringify(top));

// A URL component.
var query = "q=" + encodeURIComponent(top[0].word + " & " + top[1].word + " = é");
print("url:", "https://example.invalid/search?" + query);
print("decoded:", decodeURIComponent(query.slice(2)));

// Reads through a Proxy are logged.
var log = [];
var watched = new Proxy({ fox: counts.get("fox"), dog: counts.get("dog") }, {
  get: function (target, key, receiver) {
    log.push(String(key));
    return Reflect.get(target, key, receiver);
  }
});
print("fox + dog =", watched.fox + watched.dog, "reads:", log.join(","));

// A tuple, first and last, and Number.morph.
var pair = [result: top[0].word, top[0].count];
print("tuple:", Array.isTuple(pair), pair.tag, pair.length, JSON.stringify(pair));
print("first:", ranked.first[0], "last:", ranked.last[0]);
print("morph:", Number.morph(0, 100, 0.25), Number.morph(10, 20, 2), Number.morph(1, 2, 0.5));
