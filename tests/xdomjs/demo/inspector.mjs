// A small inspector for debug-mode pages, run by hand in two terminals:
//   vorlix-dev script --features 3 tests/xdomjs/demo/inspector.mjs
//   vorlix-dev script --debug --features 3 tests/xdomjs/demo/debuggee.htm
// It waits on the pipe "inspector-js", sets a breakpoint in the page, asks
// for the page's elements, evaluates an expression, prints what the page
// sends (hello, logs, files, atBreakpoint, frameVariables) and ends when the
// page goes away. Frames: 4 bytes of big-endian length, then UTF-8 JSON.
import { Pipe } from "@sys";

const pack = (message) => {
  const text = unescape(encodeURIComponent(JSON.stringify(message)));
  const bytes = new Uint8Array(4 + text.length);
  new DataView(bytes.buffer).setUint32(0, text.length);
  for (let i = 0; i < text.length; i++) bytes[4 + i] = text.charCodeAt(i);
  return bytes.buffer;
};
let pending = new Uint8Array(0);
const unpack = (chunk) => {
  const joined = new Uint8Array(pending.length + chunk.byteLength);
  joined.set(pending);
  joined.set(new Uint8Array(chunk), pending.length);
  const out = [];
  let at = 0;
  while (joined.length - at >= 4) {
    const length = new DataView(joined.buffer, at).getUint32(0);
    if (joined.length - at - 4 < length) break;
    let text = "";
    for (let i = 0; i < length; i++) text += String.fromCharCode(joined[at + 4 + i]);
    out.push(JSON.parse(decodeURIComponent(escape(text))));
    at += 4 + length;
  }
  pending = joined.slice(at);
  return out;
};

async function main() {
  const server = new Pipe();
  server.bind("inspector-js");
  server.listen();
  console.log("inspector: waiting for a page on inspector-js");
  const page = await server.accept();
  const send = (name, needsResponse, data) => page.write(pack([name, needsResponse, data]));
  const short = (v) => { const t = JSON.stringify(v); return t.length > 160 ? t.slice(0, 157) + "..." : t; };

  await send("breakpoints", false, [{ filename: "debuggee.htm", lineno: 9 }]);
  await send("contentOf", true, false);
  await send("toeval", false, "return 6 * 7");
  let steps = 0;
  for (;;) {
    const chunk = await page.read();
    if (chunk === undefined) break;
    for (const [name, , data] of unpack(chunk)) {
      console.log("inspector: got", name, short(data));
      if (name == "atBreakpoint") {
        await send("atBreakpointResponse", false, ["variables", 0]);
        await send("atBreakpointResponse", false, ["step", steps++ < 2 ? 1 : 0]);  // two steps in, then on
      }
    }
}
console.log("inspector: the page went away");
page.close();
server.close();
}

main().catch((e) => console.log("inspector:", String(e)));
