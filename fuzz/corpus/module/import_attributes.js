import data from "./self.json" with { type: "json" };
import again from "./self.json" with { "type": "json", };
export * from "./lib.js" with {};
const ns = await import("./self.json", { with: { type: "json" } }).catch((e) => e);
await import("./lib.js", { with: { kind: "x" } }).catch((e) => e);
await import("./lib.js", { with: { type: "css" } }).catch((e) => e);
export { data, again, ns };
