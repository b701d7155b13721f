// The peer of bench_forms: jsdom under node, a form of 1,000 named text
// inputs; one round collects it with new FormData(form) (every entry
// read) and writes a new value into every input. Prints the milliseconds
// of one round, measured inside node.
process.env.NODE_PATH = "/usr/share/nodejs" + (process.env.NODE_PATH ? ":" + process.env.NODE_PATH : "");
require("module").Module._initPaths();
var JSDOM = require("jsdom").JSDOM;
var markup = "<form id=f>";
for (var i = 0; i < 1000; ++i) markup += "<input name=f" + i + " value=v" + i + ">";
var dom = new JSDOM("<html><body>" + markup + "</form></body></html>");
var window = dom.window;
var form = window.document.getElementById("f");
var inputs = form.querySelectorAll("input");

var generation = 0;
function round() {
  var count = 0;
  var data = new window.FormData(form);
  for (var entry of data) count += entry[1].length > 0 ? 1 : 0;
  ++generation;
  for (var i = 0; i < inputs.length; ++i) inputs[i].value = "w" + generation + "-" + i;
  return count;
}

if (round() != 1000) throw new Error("unexpected entries");
var rounds = 50;
var start = process.hrtime.bigint();
for (var r = 0; r < rounds; ++r) round();
console.log((Number(process.hrtime.bigint() - start) / 1e6 / rounds).toFixed(3));
