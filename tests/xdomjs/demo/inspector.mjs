// A small inspector for debug-mode pages, run by hand in two terminals:
//   vorlix-dev script --features 3 tests/xdomjs/demo/inspector.mjs
//   vorlix-dev script --debug --features 3 tests/xdomjs/demo/debuggee.htm
// (inspector_golden.sh runs the same session as a test). It waits on the
// pipe "inspector-js", asks for the page's elements and its URL, sets a
// breakpoint in the page, has the page compute total(3) and steps through
// it, reading the
// frame's variables at each stop. Once the page's console line, its files
// and its thumbnail have come, it hangs up, which lets the page end too.
// What comes in order is printed as it comes; logs, files and the thumbnail,
// which come on the page's timers, are printed at the end.
// Messages are BJSON frames.
import { Pipe } from "@sys";

const packer = new BJSON(), reader = new BJSON();
const unpack = (chunk) => {
  const out = [];
  reader.unpack(chunk, (message) => { out.push(message); });
  return out;
};

// File URLs without their folder, so the lines do not depend on where the page is.
const fileName = (url) => String(url).replace(/^.*\//, "");
const show = (value) => JSON.stringify(value, (k, v) =>
  typeof v == "bigint" ? v + "n" : typeof v == "string" && v.startsWith("file:") ? fileName(v) : v);

async function main() {
  const server = new Pipe();
  server.bind("inspector-js");
  server.listen();
  console.log("inspector: waiting for a page on inspector-js");
  const page = await server.accept();
  const send = (name, needsResponse, data) => page.write(packer.pack([name, needsResponse, data]));

  await send("contentOf", true, false);
  await send("contentOf", true, "html>body:nth-child(2)>ul#list:nth-child(1)");
  // Breakpoints name files by their URL: the page tells its own.
  await send("toeval", false, "return document.url()");
  const logs = [], files = [];
  let snapshot = "", filesCame = false, breakpointSet = false;
  let steps = 0;
  const complete = () => snapshot && filesCame && logs.some((line) => line.startsWith("total:"));
  while (!complete()) {
    const chunk = await page.read();
    if (chunk === undefined) break;
    for (const [name, , data] of unpack(chunk)) {
      if (name == "logs") {
        for (const [, , items] of data) {
          const line = items.join(" ");
          const url = /file:\S*\/debuggee\.htm/.exec(line);
          if (url && !breakpointSet) {
            breakpointSet = true;
            await send("breakpoints", false, [{ filename: url[0], lineno: 9 }]);
            // The page's own timer runs total(3): the breakpoint stops an ordinary turn of the page.
            await send("toeval", false, "setTimeout(() => console.log('total:', total(3))); return 'asked for total(3)'");
          }
          logs.push(url ? line.replace(url[0], fileName(url[0])) : line);
        }
      } else if (name == "files") {
        filesCame = true;
        for (const file of data) files.push(fileName(file.rqUrl) + " " + file.rsStatus + " " + file.rsMimeType);
      } else if (name == "snapshot") {
        const bytes = new Uint8Array(data);
        snapshot = bytes.length > 8 ? String.fromCharCode(...bytes.slice(1, 4)) + " bytes" : "empty";
      } else if (name == "hello") {
        console.log("inspector: got hello");
      } else if (name == "atBreakpoint") {
        const [file, line] = data;
        console.log("inspector: paused at", fileName(file), "line", line);
        await send("atBreakpointResponse", false, ["variables", 0]);
        await send("atBreakpointResponse", false, ["step", steps++ < 2 ? 1 : 0]);  // two steps in, then on
      } else {
        console.log("inspector: got", name, show(data));
      }
    }
  }
  for (const line of logs) console.log("inspector: page logged", line);
  for (const line of files) console.log("inspector: page loaded", line);
  console.log("inspector: thumbnail", snapshot || "missing");
  page.close();
  server.close();
}

main().catch((e) => console.log("inspector:", String(e)));
