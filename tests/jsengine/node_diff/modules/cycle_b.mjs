import "./print.mjs";
import { fromA, hoistedA } from "./cycle_a.mjs";
print("cycle_b evaluates, calls", hoistedA());
try {
  fromA;
} catch (e) {
  print("cycle_b: fromA not yet initialised:", e.constructor.name);
}
export const fromB = "B";
export function hoisted() {
  return "hoisted B";
}
