// A small shop order as a module program: the receipt component and the
// catalogue are imported, stock checks stream from an async generator,
// prices come from promise chains, the finished tree travels through the
// binary image, and the report module is imported only when needed.
import Receipt from "./receipt.jsx";
import { find, lookups, currency } from "./catalogue.js";

const later = (value) => new Promise(resolve => resolve(value));

async function* stockChecks(order) {
  for (const [item, count] of order) {
    const entry = await later(find(item));
    yield { item, count, ok: entry.stock >= count };
  }
}

// A node is [tag, attributes, children]; a child may also be a list of nodes.
function show(node, depth = 0) {
  if (!Array.isArray(node)) return print("  ".repeat(depth) + JSON.stringify(node));
  if (typeof node[0] !== "string") return node.forEach(child => show(child, depth));
  const [tag, attributes, children] = node;
  print("  ".repeat(depth) + "<" + tag + (attributes ? " " + JSON.stringify(attributes) : "") + ">");
  for (const child of children || []) show(child, depth + 1);
}

async function main() {
  const order = [["pen", 3], ["book", 1], ["lamp", 1]];
  const log = [];
  const accepted = [];
  for await (const check of stockChecks(order)) {
    log.push(check.item + (check.ok ? " ok" : " out of stock"));
    if (check.ok) accepted.push(check);
  }
  print(log.join(", "));
  print("lookups so far:", lookups);
  const lines = await Promise.all(accepted.map(({ item, count }) =>
    later(find(item).price * count).then(cents => ({ item, count, cents }))));
  const total = await later(lines.reduce((sum, line) => sum + line.cents, 0))
    .finally(() => print("priced " + lines.length + " lines, lookups now " + lookups));
  const tree = Receipt({ lines, total });
  show(tree);
  const copy = imageCopy({ tree, lines, first: lines[0] });
  const same = JSON.stringify(copy.tree) === JSON.stringify(tree);
  print("through the image: same tree " + same + ", shared line kept " + (copy.first === copy.lines[0]));
  const { summary } = await import("./report.js");
  const counts = summary(copy.tree);
  print("report:", counts.nodes, "elements,", counts.texts, "texts, in", currency);
}

main().catch(e => print("failed:", e.message));
