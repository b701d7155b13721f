// The node side of bench_modules: `node modules_node.mjs join|url COUNT`
// runs the loop and prints its time in nanoseconds.
import path from "node:path";

const [kind, countText] = process.argv.slice(2);
const count = Number(countText);
let sink = 0;
const start = process.hrtime.bigint();
if (kind === "join") {
  for (let i = 0; i < count; i++) sink += path.join("a/b", "../c", "d" + (i & 7)).length;
} else {
  for (let i = 0; i < count; i++) sink += new URL("https://example.com:8080/a/b.txt?x=" + (i & 7) + "#top").port.length;
}
const elapsed = process.hrtime.bigint() - start;
console.log(String(elapsed), sink > 0 ? "" : "!");
