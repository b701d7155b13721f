import { n } from "./lib.js";
import * as self from "./self.js";
for await (const v of [n, Promise.resolve(2)]) globalThis.total = (globalThis.total ?? 0) + v;
await import("./star.js").then((ns) => ns.m);
if (await Promise.reject(new Error("x")).catch(() => true)) throw new Error("after await");
