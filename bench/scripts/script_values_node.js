// The node peers of bench_script_values: v8.serialize and deserialize of
// the same 1 MB value, and util.format over the same formats as printf.
// Prints the milliseconds of one round (run: node script_values_node.js bjson|printf).
var fs = require("fs");
var path = require("path");
var v8 = require("v8");
var util = require("util");
eval(fs.readFileSync(path.join(__dirname, "script_values_data.js"), "utf8"));

function time(rounds, body) {
  body();  // warm up
  var start = process.hrtime.bigint();
  for (var r = 0; r < rounds; ++r) body();
  return Number(process.hrtime.bigint() - start) / 1e6 / rounds;
}

var which = process.argv[2];
if (which === "bjson") {
  var big = script_values_data();
  console.log(time(10, function () { v8.deserialize(v8.serialize(big)); }));
} else if (which === "printf") {
  console.log(time(3, function () {
    for (var i = 0; i < 1000000; ++i) util.format("%d items at %f: %s", i, i * 0.5, "ok");
  }));
}
