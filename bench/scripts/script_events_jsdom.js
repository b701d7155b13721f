// The peer of bench_script_events: jsdom under node (NODE_PATH must name
// /usr/share/nodejs, where Debian installs it). The same 20-level chain
// with 10 click listeners per level; prints the milliseconds of one click
// dispatched at the deepest element, averaged inside node.
const { JSDOM } = require("jsdom");
const dom = new JSDOM("<html><body></body></html>");
const document = dom.window.document;
let at = document.body;
let calls = 0;
for (let level = 0; level < 20; ++level) {
  const div = document.createElement("div");
  at.appendChild(div);
  for (let k = 0; k < 10; ++k) div.addEventListener("click", () => { ++calls; });
  at = div;
}
const click = () => at.dispatchEvent(new dom.window.MouseEvent("click", { bubbles: true, button: 0 }));
for (let i = 0; i < 1000; ++i) click();  // warm up
const rounds = 20000;
const start = process.hrtime.bigint();
for (let i = 0; i < rounds; ++i) click();
const ms = Number(process.hrtime.bigint() - start) / 1e6 / rounds;
if (calls !== 200 * (rounds + 1000)) throw new Error("listener calls: " + calls);
console.log(ms.toFixed(6));
