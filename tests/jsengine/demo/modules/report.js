// Loaded on demand by main.js: counts the nodes of a tree.
export function summary(node) {
  if (!Array.isArray(node)) return { nodes: 0, texts: 1 };
  if (typeof node[0] !== "string") {
    return node.map(summary).reduce((a, b) => ({ nodes: a.nodes + b.nodes, texts: a.texts + b.texts }),
                                    { nodes: 0, texts: 0 });
  }
  const inner = summary(node[2] || []);
  return { nodes: inner.nodes + 1, texts: inner.texts };
}
