// 1M promise reactions in one chain; the ceiling for the engine's figure:
//   time node bench/scripts/promise_reactions.js
var n = 0;
var p = Promise.resolve(0);
for (var i = 0; i < 1000000; i++) p = p.then(function (x) { n++; return x + 1; });
p.then(function (x) { if (typeof print === "function") print(x); else console.log(x); });
