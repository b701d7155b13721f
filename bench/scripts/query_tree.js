// The tree of the query benchmark, the same for every engine: 100 sections
// of 100 elements (10k), classes and attributes that the selectors pick.
function query_tree_markup() {
  var parts = [];
  for (var s = 0; s < 100; ++s) {
    parts.push('<section class="group g' + (s % 10) + '">');
    for (var i = 0; i < 99; ++i) {
      var cls = i % 3 == 0 ? "item hit" : "item";
      parts.push('<p class="' + cls + '" data-k="' + (i % 10) + '">' + i + "</p>");
    }
    parts.push("</section>");
  }
  return parts.join("");
}

// The selectors each round runs, with the number of matches in total.
var query_selectors = ["section.g3 > p.hit", "p[data-k='7']", ".item", "section p:first-child"];

if (typeof module !== "undefined") module.exports = {query_tree_markup: query_tree_markup, query_selectors: query_selectors};
