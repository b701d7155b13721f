const r = await fetch("data:text/plain;base64,aGVsbG8=");
await r.text();
const j = new Response('{"a":[1,2,{"b":null}]}', { status: 201, headers: { "X-A": "1" } });
await j.json();
await (new Response(new Uint8Array([1,2,3]))).arrayBuffer();
try { await fetch("file:///fuzz/missing.txt"); } catch (e) {}
setTimeout(() => document.body.append(<p>late</p>), 20);
requestAnimationFrame(() => { document.body.style.background = "red"; });
