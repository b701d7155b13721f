// node has no `print`: the console stands in.
if (typeof globalThis.print !== "function") globalThis.print = (...args) => console.log(...args);
