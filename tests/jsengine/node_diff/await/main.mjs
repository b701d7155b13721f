// Top-level await over two imported modules, printed the same way by
// vjs-run --module and by node: each import runs up to its first await in
// import order, each finishes in turn, then this module runs; a module that
// fails after an await rejects every import of it with the one error.
import "./print.mjs";
import { first } from "./first.mjs";
import { second } from "./second.mjs";

print("main starts:", first, second);
Promise.resolve().then(() => print("a job queued by main"));
const late = await import("./late.mjs");
print("dynamic import of an awaiting module:", late.value);
let error;
try {
  await import("./fails.mjs");
} catch (e) {
  error = e;
  print("rejected:", e.message);
}
const again = await import("./fails.mjs").catch((e) => e);
print("the same error again:", again === error);
print("main ends");
