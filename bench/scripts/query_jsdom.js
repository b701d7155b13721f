// The peer of bench_script_queries: jsdom under node, the same tree and
// selectors (run: node bench/scripts/query_jsdom.js). Prints the
// milliseconds of one round of the queries, measured inside node.
// Debian installs the packages under /usr/share/nodejs; jsdom's own
// requires must find them too.
process.env.NODE_PATH = "/usr/share/nodejs" + (process.env.NODE_PATH ? ":" + process.env.NODE_PATH : "");
require("module").Module._initPaths();
var path = require("path");
var tree = require(path.join(__dirname, "query_tree.js"));
var JSDOM = require("jsdom").JSDOM;
var dom = new JSDOM("<html><body>" + tree.query_tree_markup() + "</body></html>");
var document = dom.window.document;

function round() {
  var found = 0;
  for (var i = 0; i < tree.query_selectors.length; ++i) found += document.querySelectorAll(tree.query_selectors[i]).length;
  return found;
}

var rounds = 20;
if (round() != 11330) throw new Error("unexpected matches " + round());
var start = process.hrtime.bigint();
for (var r = 0; r < rounds; ++r) round();
console.log((Number(process.hrtime.bigint() - start) / 1e6 / rounds).toFixed(3));
