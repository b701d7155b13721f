// Module evaluation order, cycles, live bindings and namespaces, printed the
// same way by vjs-run --module and by node.
import "./print.mjs";
import { count, bump, default as label } from "./counter.mjs";
import * as counter from "./counter.mjs";
import { fromA, callB } from "./cycle_a.mjs";
import * as both from "./star_both.mjs";
import sum, { twice } from "./reexport.mjs";

print("main starts");
print("live:", count, counter.count);
bump();
bump();
print("after bumps:", count, counter.count, label);
print("namespace keys:", Object.keys(counter).join(","));
print("namespace tag:", counter[Symbol.toStringTag], Object.isExtensible(counter), "toString" in counter);
try {
  counter.count = 10;
} catch (e) {
  print("write to namespace:", e.constructor.name);
}
print("cycle:", fromA, callB());
print("star keys (ambiguous left out, default skipped):", Object.keys(both).join(","));
print("re-exports:", sum(1, 2), twice(4));
// Chained: a host may finish loads in any order.
import("./late.mjs")
  .then((ns) => {
    print("dynamic:", ns.value, Object.keys(ns).join(","));
    return import("./counter.mjs");
  })
  .then((ns) => {
    print("dynamic again is the same namespace:", ns === counter);
    return import("./missing-module.mjs");
  })
  .catch(() => print("missing module rejects"));
print("main ends");
