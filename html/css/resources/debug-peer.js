// The debug peer: runs in every document shown in debug mode, connects it
// to an outside inspector over the local pipe "inspector-js" and serves it:
// console output, errors and arrived resources go out, questions about the
// element tree come in, and breakpoints pause the document while the
// inspector decides how to go on. It exports nothing.
//
// Messages are [name, needsResponse, data]; a message that needs a response
// gets exactly one ["resp", false, answer]. Each message travels as a BJSON
// frame: four bytes of big-endian length, then the packed value.
//
// It runs as a module whose imports are native, so its handlers are in place
// when its evaluation returns: the page's own load reaches them.
import * as debug from "@debug";
import * as system from "@vorlix";

(function () {
  const doc = document;
  if (doc.getAttribute && doc.getAttribute("disable-debug") != null) return;

  const DEBUGGER_CONTINUE = 0;
  const LOG_LIMIT = 500, FILE_LIMIT = 100, CONTENT_LIMIT = 100;
  const NO_PIPE_RETRY_MS = 2000;
  const UNLOAD_IO_PASSES = 100;

  const logs = [], files = [];
  const timers = {};
  let pipe = null, connected = false, gone = false;
  let writing = 0;  // writes not yet done
  // The inspector's answers to a paused breakpoint, oldest first: one read
  // may bring several ("variables", then "step").
  const answers = [];

  function schedule(name, ms, fn) {
    if (timers[name]) clearTimeout(timers[name]);
    timers[name] = setTimeout(() => { timers[name] = 0; fn(); }, ms);
  }

  // ---- frames ----

  const packer = new BJSON(), reader = new BJSON();

  // Every whole message in the bytes read so far, in order; a frame split
  // across reads waits in the reader for its rest.
  function unpack(chunk) {
    const messages = [];
    reader.unpack(chunk, (message) => { messages.push(message); });
    return messages;
  }

  function communicationError(e) {
    const text = "Inspector communication error: " + (e && e.message) + "\r\n" + ((e && e.stack) || "");
    if (globalThis.Window && Window.this && Window.this.modal) Window.this.modal({ type: "alert", content: text });
    else console.out(3, 2, [text]);
  }

  function write(message) {
    ++writing;
    pipe.write(packer.pack(message)).catch((e) => {
      if (!/broken pipe|EPIPE/i.test(String(e && e.message))) communicationError(e);
    }).finally(() => --writing);
  }

  function send(name, data) {
    if (connected) write([name, false, data]);
  }

  // ---- logs and files ----

  function sendLogs() {
    send("logs", logs.splice(0, logs.length));
  }

  function log(subsystem, severity, items) {
    logs.push([subsystem, severity, items]);
    if (logs.length > LOG_LIMIT) logs.shift();
    if (connected) schedule("logs", 32, sendLogs);
    else console.out(subsystem, severity, items.map((x) => typeof x == "object" && x ? x.caption || x.type : x));
    return true;
  }

  function sendFiles() {
    send("files", files.splice(0, files.length));
  }

  debug.setResourceArrivalHandler((response) => {
    const rq = response.request;
    const type = String(response.mimeType || "");
    let data = null;
    if (type.startsWith("text/") || type.endsWith("/json") || type.endsWith("javascript")) data = response.text();
    else if (!String(rq.url).startsWith("file:")) data = response.arrayBuffer();
    files.push({ rqType: rq.context, rqMethod: rq.method, rqUrl: rq.url, rsUrl: response.url, rqHeaders: rq.headers,
                 rsStatus: response.status, rsHeaders: response.headers, rsMimeType: type, rsData: data });
    if (files.length > FILE_LIMIT) files.shift();
    if (connected) schedule("files", 1000, sendFiles);
  });

  debug.setUnhandledExceptionHandler((error, isRejection) => {
    if (!error) return true;
    const text = String(error) + "\r\n" + (error.stack || "");
    if (isRejection) log(3, 1, ["Potentially unhandled promise rejection:" + text]);
    else log(3, 2, [text]);
    return true;
  });

  debug.setConsoleOutputHandler((subsystem, severity, text) => log(subsystem, severity, [text]));

  for (const [name, severity] of [["log", 0], ["warn", 1], ["error", 2]])
    console[name] = (...args) => log(3, severity, debug.sublimatedPrint(args));

  doc.on("keyup.debug-peer", (evt) => {
    if (evt.code != "F5") return;
    doc.dispatchEvent(new Event("reloaddocument", { bubbles: true }), true);
    return false;
  });

  // ---- snapshots ----

  // A thumbnail of the document: its shorter side 64 pixels, the other in
  // the document's proportion; sent as PNG bytes.
  function sendSnapshot() {
    if (!connected || !globalThis.Graphics) return;
    const w = doc.state.box("width", "border"), h = doc.state.box("height", "border");
    if (!(w > 0 && h > 0)) return;
    const tw = w > h ? Math.round(64 * w / h) : 64, th = w > h ? 64 : Math.round(64 * h / w);
    const page = new Graphics.Image(doc);
    const thumb = new Graphics.Image(tw, th, (g) => g.drawImage(page, 0, 0, tw, th));
    send("snapshot", thumb.toBytes("png"));
  }

  function scheduleSnapshot() {
    if (connected) schedule("snapshot", 1000, () => { try { sendSnapshot(); } catch (e) { log(3, 1, [String(e)]); } });
  }

  // ---- the element tree ----

  function serialize(el) {
    const atts = {};
    for (const name of el.getAttributeNames()) atts[name] = el.getAttribute(name);
    const length = el.childElementCount;
    return { uid: debug.getUIDofElement(el), tag: el.tag, atts, length, text: length ? null : el.innerText };
  }

  function elementOf(uid) {
    return uid ? debug.getElementByUID(uid) : doc;
  }

  // ElementState members that are not UI states.
  const NOT_STATES = new Set(["contenteditable", "synthetic", "reconciliation", "reactive", "flow", "value",
                              "occluded", "visible", "hidden"]);

  // The names of the states that hold for the element.
  function statesOf(state) {
    const names = [];
    const proto = Object.getPrototypeOf(state);
    for (const name of Object.getOwnPropertyNames(proto)) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (d.get && !NOT_STATES.has(name) && state[name] === true) names.push(name);
    }
    return names;
  }

  function stackOf(el) {
    const stack = [];
    for (let e = el; e; e = debug.nodeParent(e)) stack.unshift(serialize(e));
    return stack;
  }

  const commands = {
    breakpoints: (list) => debug.setBreakpoints(list),
    atBreakpointResponse: (answer) => { answers.push(answer); },
    contentOf: (uid) => {
      const el = elementOf(uid);
      if (!el) return [];
      if (!el.childElementCount) return el.innerText;
      const list = [];
      for (const child of debug.elementNodes(el)) {
        if (list.length == CONTENT_LIMIT) {
          list.push((el.childElementCount - CONTENT_LIMIT) + " elements more ...");
          break;
        }
        list.push(serialize(child));
      }
      if (el.childElementCount == CONTENT_LIMIT) list.push("0 elements more ...");
      return list;
    },
    highlightElement: (uid) => debug.highlightElement(uid ? elementOf(uid) : null),
    stackOf: (uid) => { const el = elementOf(uid); return el ? stackOf(el) : []; },
    detailsOf: (uid) => {
      const el = uid ? debug.getElementByUID(uid) : null;
      if (!el) return null;
      const details = debug.getStyleRulesOfElement(el) || {};
      const state = el.state;
      details.states = statesOf(state);
      details.metrics = {
        inner: state.box("xywh", "inner", "window"),
        padding: state.box("ltrb", "padding", "inner"),
        border: state.box("ltrb", "border", "padding"),
        margin: state.box("ltrb", "margin", "border"),
        content: state.box("intrinsics"),
        dppx: system.devicePixels(1),
      };
      return details;
    },
    toeval: (text) => {
      try {
        const self = debug.highlightedElement() || doc;
        log(3, 0, debug.sublimatedPrint([new Function(text).call(self)]));
      } catch (e) {
        log(3, 1, [String(e)]);
      }
    },
    objectElements: (reference) => debug.sublimatedValueElements(BigInt(reference)),
  };

  function dispatch([name, needsResponse, data]) {
    if (name == "resp") throw new Error("unexpected response from the inspector");
    const command = commands[name];
    let answer;
    if (command) answer = command(data);
    else console.out(3, 1, ["unknown rq from inspector", name]);
    if (needsResponse) write(["resp", false, answer === undefined ? null : answer]);
  }

  // ---- breakpoints ----

  function runIO() {
    return globalThis.Window && Window.this && Window.this.doEvent ? Window.this.doEvent("I/O") : false;
  }

  function onBreakpoint(fileName, lineNo, stackTrace) {
    if (!connected) return DEBUGGER_CONTINUE;
    send("atBreakpoint", [fileName, lineNo, stackTrace]);
    doc.state && (doc.state.disabled = true);
    answers.length = 0;
    try {
      // Only I/O runs while paused; without a way to run it the page goes on.
      while (connected && runIO() !== false) {
        if (!answers.length) continue;
        const [op, data] = answers.shift();
        if (op == "step") return data | 0;
        if (op == "variables") send("frameVariables", debug.frameVariables((data | 0) + 2));
      }
      return DEBUGGER_CONTINUE;
    } finally {
      doc.state && (doc.state.disabled = false);
    }
  }

  // ---- the connection ----

  async function readLoop() {
    try {
      for (;;) {
        const chunk = await pipe.read();
        if (chunk === undefined || gone) break;
        for (const message of unpack(chunk)) dispatch(message);
      }
    } catch (e) {
      communicationError(e);
    }
    connected = false;
    pipe.close();
    debug.highlightElement(null);
  }

  async function connect() {
    let sys;
    try {
      sys = await import("@sys");
      pipe = new sys.Pipe();
    } catch (e) {
      Promise.reject(e);  // reported through the handler above
      return;
    }
    while (!gone) {
      try {
        await pipe.connect("inspector-js");
        break;
      } catch (e) {
        // No inspector yet (no socket, or a stale one refusing): ask again
        // later rather than spinning.
        pipe.close();
        pipe = new sys.Pipe();
        await new Promise((resolve) => setTimeout(resolve, NO_PIPE_RETRY_MS));
      }
    }
    if (gone) return;
    connected = true;
    debug.setBreakpointHandler(onBreakpoint);
    doc.on("unload.debug-peer", () => {
      if (connected) sendLogs();
      debug.setBreakpointHandler(null);
      gone = true;
      // The last messages go out before the pipe closes.
      for (let i = 0; i < UNLOAD_IO_PASSES && writing > 0 && runIO() !== false; i++);
      pipe.close();
    });
    doc.on("^mousedown.debug-peer", (evt) => {
      if (!(evt.ctrlKey && evt.shiftKey && evt.target)) return;
      send("highlighted", stackOf(evt.target));
      debug.highlightElement(evt.target);
      return true;
    });
    doc.on("^mouseup.debug-peer", (evt) => evt.ctrlKey && evt.shiftKey);
    doc.on("^contentchange.debug-peer", scheduleSnapshot);
    doc.on("^input.debug-peer", scheduleSnapshot);
    send("hello", String(debug.containerId()));
    schedule("logs", 32, sendLogs);
    scheduleSnapshot();
    schedule("files", 1000, sendFiles);
    readLoop();
  }

  connect();
})();
