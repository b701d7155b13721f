// A small shop order: JSX components build the receipt tree, promise chains
// price the lines, an async generator streams the stock checks, and the result
// travels through the binary image before it is printed.
const catalogue = {
  pen: { price: 150, stock: 12 },
  book: { price: 1290, stock: 2 },
  lamp: { price: 3400, stock: 0 },
};

function Line({ item, count, cents }) {
  return <li class="line" data-item={item}>{count} x {item}: {cents}</li>;
}

function Receipt({ lines, total }) {
  return <ul id="receipt">
    {lines.map(Line)}
    <li class="total">{total}</li>
  </ul>;
}

const delay = (value) => new Promise(resolve => resolve(value));

async function* stockChecks(order) {
  for (const [item, count] of order) {
    const entry = await delay(catalogue[item]);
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
  const lines = await Promise.all(accepted.map(({ item, count }) =>
    delay(catalogue[item].price * count).then(cents => ({ item, count, cents }))));
  const total = await delay(lines.reduce((sum, l) => sum + l.cents, 0))
    .finally(() => print("priced " + lines.length + " lines"));
  const receipt = Receipt({ lines, total });
  const copy = imageCopy({ receipt, when: new Date(Date.UTC(2026, 11, 13)), lines, first: lines[0] });
  print("copy keeps sharing:", copy.first === copy.lines[0], copy.when.toISOString());
  show(copy.receipt);
  const settled = await Promise.allSettled([delay(1), Promise.reject(new Error("declined"))]);
  print(settled.map(s => s.status + ":" + (s.value ?? s.reason.message)).join(" "));
}

main().catch(e => print("failed:", e.message));
