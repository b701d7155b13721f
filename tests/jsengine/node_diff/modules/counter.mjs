import "./print.mjs";
print("counter evaluates");
export let count = 0;
export function bump() {
  count++;
}
export default "counter";
