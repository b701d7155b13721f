// Runs the same in vjs-run and in node: the order in which promise reactions,
// awaits and async iteration steps run must agree. Messages of engine errors
// differ (deliberately) and are not printed.
var emit = typeof print === "undefined" ? console.log : print;
var log = [];
function step(name) { return function (v) { log.push(name + ":" + v); return v; }; }

// then chains interleave one link per turn.
Promise.resolve(1).then(step("a1")).then(step("a2")).then(step("a3"));
Promise.resolve(2).then(step("b1")).then(step("b2"));

// A thenable costs a turn of its own.
Promise.resolve({ then: function (f) { log.push("thenable"); f("t"); } }).then(step("thenable-done"));
new Promise(function (r) { r(Promise.resolve("p")); }).then(step("adopted"));

// await on values, promises and thenables.
(async function () {
  log.push("async-start");
  var x = await 1; log.push("await-value:" + x);
  x = await Promise.resolve(2); log.push("await-promise:" + x);
  x = await { then: function (f) { f(3); } }; log.push("await-thenable:" + x);
  try { await Promise.reject(4); } catch (e) { log.push("await-reject:" + e); }
})();

// finally passes values and reasons through.
Promise.resolve(5).finally(function () { log.push("finally-1"); }).then(step("after-finally"));
Promise.reject(6).finally(function () { log.push("finally-2"); }).catch(step("finally-caught"));

// The combinators.
Promise.all([1, Promise.resolve(2), { then: function (f) { f(3); } }]).then(function (v) { log.push("all:" + v); });
Promise.allSettled([Promise.reject(1), 2]).then(function (v) {
  log.push("allSettled:" + v.map(function (e) { return e.status + "=" + (e.value || e.reason); }).join());
});
Promise.any([Promise.reject(1), Promise.resolve(2)]).then(step("any"));
Promise.any([Promise.reject(1)]).catch(function (e) { log.push("any-rejected:" + e.constructor.name + ":" + e.errors); });
Promise.race([new Promise(function () {}), Promise.resolve("r")]).then(step("race"));

// Async generators and for await.
async function* numbers() { yield 1; yield await Promise.resolve(2); yield* [3, Promise.resolve(4)]; }
(async function () {
  for await (var n of numbers()) log.push("gen:" + n);
  for await (var m of [Promise.resolve("s1"), "s2"]) log.push("sync:" + m);
  log.push("for-await-done");
})();

// Print once every queued job has run.
function settle(n) { return n ? Promise.resolve().then(function () { return settle(n - 1); }) : null; }
settle(40).then(function () { log.forEach(function (line) { emit(line); }); });
