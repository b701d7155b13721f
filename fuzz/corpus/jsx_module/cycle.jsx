import * as self from './main.jsx';
export let v = <a>{typeof self}</a>;
export { v as w };
export * from './lib.jsx';
async function* g() { yield <s/>; }
(async () => { for await (const x of g()) v = x; })().finally(() => v);
