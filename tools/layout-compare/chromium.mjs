// Drives a headless chromium over its DevTools protocol on a pipe
// (--remote-debugging-pipe: requests go out on fd 3, answers and events
// come back on fd 4, each message JSON ended by a NUL byte). Only node's own
// modules are used, so any node from 18 on runs it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// A request without an answer after this long fails its page.
const answer_timeout_ms = 60000;

class pipe_connection {
  constructor(to_browser, from_browser) {
    this.to_browser = to_browser;
    this.next_id = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.closed_error = null;
    let buffered = Buffer.alloc(0);
    from_browser.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      for (let end; (end = buffered.indexOf(0)) >= 0;) {
        const text = buffered.subarray(0, end).toString('utf8');
        buffered = buffered.subarray(end + 1);
        this.dispatch(JSON.parse(text));
      }
    });
    from_browser.on('close', () => this.fail_all(new Error('chromium closed its pipe')));
    // A write after chromium is gone fails its request, not the process.
    to_browser.on('error', (e) => this.fail_all(e));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      clearTimeout(waiter.timer);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result ?? {});
      return;
    }
    for (const listener of [...this.listeners]) listener(message);
  }

  fail_all(error) {
    this.closed_error = error;
    for (const waiter of this.pending.values()) {
      clearTimeout(waiter.timer);
      waiter.reject(error);
    }
    this.pending.clear();
  }

  send(method, params = {}, session_id = undefined) {
    if (this.closed_error) return Promise.reject(this.closed_error);
    const id = this.next_id++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer from chromium`));
      }, answer_timeout_ms);
      this.pending.set(id, { resolve, reject, timer, method });
      const message = { id, method, params };
      if (session_id) message.sessionId = session_id;
      this.to_browser.write(JSON.stringify(message) + '\0');
    });
  }

  // Resolves with the first event of `method` for the session that `test`
  // accepts.
  wait_for(method, session_id, test = () => true) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`no ${method} from chromium`));
      }, answer_timeout_ms);
      const listener = (m) => {
        if (m.method !== method || m.sessionId !== session_id || !test(m.params)) return;
        clearTimeout(timer);
        this.listeners.delete(listener);
        resolve(m.params);
      };
      this.listeners.add(listener);
    });
  }
}

// One page of the browser at a fixed view size.
export class chromium_tab {
  constructor(connection, session_id) {
    this.connection = connection;
    this.session_id = session_id;
  }

  send(method, params = {}) {
    return this.connection.send(method, params, this.session_id);
  }

  async set_view_size(width, height) {
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
  }

  // Loads a file and waits for its load event.
  async open_file(file) {
    const loaded = this.connection.wait_for('Page.loadEventFired', this.session_id);
    const answer = await this.send('Page.navigate', { url: pathToFileURL(file).href });
    if (answer.errorText) throw new Error(`cannot open ${file}: ${answer.errorText}`);
    await loaded;
  }

  // Evaluates an expression in the page (a promise is awaited) and answers
  // its value.
  async evaluate(expression) {
    const answer = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (answer.exceptionDetails) {
      const d = answer.exceptionDetails;
      throw new Error(`in the page: ${d.exception?.description ?? d.text}`);
    }
    return answer.result?.value;
  }

  // Adds a style sheet after the page's own and waits for its fonts.
  async add_style(css) {
    await this.evaluate(`(async () => {
      const sheet = document.createElement('style');
      sheet.textContent = ${JSON.stringify(css)};
      (document.head || document.documentElement).appendChild(sheet);
      await document.fonts.ready;
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    })()`);
  }

  // The view as a PNG (a Buffer).
  async screenshot() {
    const answer = await this.send('Page.captureScreenshot', { format: 'png', fromSurface: true });
    return Buffer.from(answer.data, 'base64');
  }
}

// A headless chromium of its own profile. `env` is the browser's
// environment (fontconfig settings, for one).
export class chromium_browser {
  static async launch(executable, env = process.env) {
    const profile = mkdtempSync(path.join(os.tmpdir(), 'layout-compare-profile-'));
    // No --hide-scrollbars: scroll containers keep their scrollbars, as in
    // the engine; the pages hide the root's own with scrollbar-width.
    const args = [
      '--headless', '--remote-debugging-pipe', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--no-default-browser-check', '--disable-extensions', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--force-color-profile=srgb', '--font-render-hinting=none',
      '--disable-lcd-text', `--user-data-dir=${profile}`, 'about:blank',
    ];
    const child = spawn(executable, args, { env, stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let log = '';
    child.stderr.on('data', (d) => { log = (log + d.toString()).slice(-4000); });
    const browser = new chromium_browser(child, new pipe_connection(child.stdio[3], child.stdio[4]), profile);
    const exited = new Promise((resolve) => child.once('exit', resolve));
    try {
      // The first answer proves the pipe works.
      await Promise.race([
        browser.connection.send('Browser.getVersion'),
        exited.then((code) => { throw new Error(`chromium exited (${code}): ${log.trim().split('\n').pop()}`); }),
      ]);
    } catch (e) {
      await browser.close();
      throw e;
    }
    return browser;
  }

  constructor(child, connection, profile) {
    this.child = child;
    this.connection = connection;
    this.profile = profile;
  }

  async new_tab() {
    const { targetId } = await this.connection.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.connection.send('Target.attachToTarget', { targetId, flatten: true });
    const tab = new chromium_tab(this.connection, sessionId);
    await tab.send('Page.enable');
    return tab;
  }

  async close() {
    if (this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      await this.connection.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}
