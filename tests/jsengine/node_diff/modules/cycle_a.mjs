import "./print.mjs";
import { fromB, hoisted } from "./cycle_b.mjs";
print("cycle_a evaluates, sees", fromB, hoisted());
export const fromA = "A";
export function callB() {
  return fromB;
}
export function hoistedA() {
  return "hoisted A";
}
