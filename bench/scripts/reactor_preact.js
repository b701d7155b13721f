// The peer of bench_reactor: preact rendering into domino's DOM under node,
// the same steps (run: node bench/scripts/reactor_preact.js).
// Debian installs the packages under /usr/share/nodejs.
module.paths.push("/usr/share/nodejs");
var fs = require("fs");
var path = require("path");
var domino = require("domino");
var window = domino.createWindow("<html><body></body></html>");
global.document = window.document;
var preact = require("preact");
eval(fs.readFileSync(path.join(__dirname, "reactor_steps.js"), "utf8"));

function time(name, rounds, body) {
  body();  // warm up
  var start = process.hrtime.bigint();
  for (var r = 0; r < rounds; ++r) body();
  var ms = Number(process.hrtime.bigint() - start) / 1e6 / rounds;
  console.log(name + ": " + ms.toFixed(2) + " ms");
}

function patch_run(keyed) {
  return function () {
    var body = document.body;
    while (body.firstChild) body.removeChild(body.firstChild);
    var root;
    reactor_steps(preact.h, function (v) { root = preact.render(v, body, root); }, keyed, 1000);
  };
}

time("keyed_patch_1k", 20, patch_run(true));
time("unkeyed_patch_1k", 20, patch_run(false));
time("build_10k", 10, function () {
  var body = document.body;
  while (body.firstChild) body.removeChild(body.firstChild);
  var kids = [];
  for (var i = 0; i < 10000; ++i) kids.push(preact.h("li", {title: "t" + i}, "item " + i));
  preact.render(preact.h("ul", null, kids), body);
});
