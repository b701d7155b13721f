// Plays a `vorlix-dev window --steps` file in headless chromium, so the same
// input can be compared picture by picture with the engine's window.
//
//   node play_chromium.mjs PAGE STEPS OUT_DIR [--size 560x600] [--then STEPS2]
//                          [--compare ENGINE_DIR]
//
// Understood lines: click, dblclick and move with a selector, type "text"
// (\n is Enter), key NAME with ctrl+/shift+ prefixes, wait MS and
// screenshot FILE (written into OUT_DIR). --then plays a second file after
// reloading the page in the same profile (what a restart keeps, such as
// localStorage). --compare prints, per screenshot, the share of pixels whose
// largest channel differs by more than 40 from the PNG of that name in
// ENGINE_DIR. Both browsers should get the same fonts: run it under the
// FONTCONFIG_FILE the engine's run used.
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const compare_dir = path.join(here, '..', 'layout-compare');
const { chromium_browser } = await import(path.join(compare_dir, 'chromium.mjs'));
const { difference } = await import(path.join(compare_dir, 'pixels.mjs'));
const { PNG } = createRequire(path.join(compare_dir, 'package.json'))('pngjs');

function usage() {
  console.error('usage: node play_chromium.mjs PAGE STEPS OUT_DIR [--size WxH] [--then STEPS2] [--compare DIR]');
  process.exit(2);
}

const args = process.argv.slice(2);
const positional = [];
const options = { width: 560, height: 600, then: null, compare: null, chromium: '/usr/bin/chromium' };
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--size') {
    const m = /^(\d+)x(\d+)$/.exec(args[++i] ?? '');
    if (!m) usage();
    options.width = Number(m[1]);
    options.height = Number(m[2]);
  } else if (args[i] === '--then') options.then = args[++i];
  else if (args[i] === '--compare') options.compare = args[++i];
  else if (args[i] === '--chromium') options.chromium = args[++i];
  else positional.push(args[i]);
}
if (positional.length !== 3) usage();
const [page, steps_file, out_dir] = positional.map((p) => path.resolve(p));
mkdirSync(out_dir, { recursive: true });

// The step line's words: a double-quoted word keeps its spaces and C escapes.
function words(line) {
  const out = [];
  for (let i = 0; i < line.length;) {
    if (line[i] === ' ') { ++i; continue; }
    if (line[i] === '"') {
      let text = '';
      for (++i; i < line.length && line[i] !== '"'; ++i) {
        if (line[i] !== '\\') { text += line[i]; continue; }
        const c = line[++i];
        text += c === 'n' ? '\n' : c === 't' ? '\t' : c;
      }
      out.push(text);
      ++i;
    } else {
      const end = line.indexOf(' ', i);
      out.push(line.slice(i, end < 0 ? line.length : end));
      i = end < 0 ? line.length : end;
    }
  }
  return out;
}

const named_keys = {
  Enter: { key: 'Enter', code: 'Enter', keyCode: 13, text: '\r' },
  Escape: { key: 'Escape', code: 'Escape', keyCode: 27 },
  Tab: { key: 'Tab', code: 'Tab', keyCode: 9 },
  Backspace: { key: 'Backspace', code: 'Backspace', keyCode: 8 },
  Delete: { key: 'Delete', code: 'Delete', keyCode: 46 },
};

function key_of(name) {
  if (named_keys[name]) return named_keys[name];
  if (/^[a-zA-Z]$/.test(name)) {
    const upper = name.toUpperCase();
    return { key: name.toLowerCase(), code: `Key${upper}`, keyCode: upper.charCodeAt(0), text: name.toLowerCase() };
  }
  throw new Error(`unknown key ${name}`);
}

async function press(tab, key, modifiers = 0, commands = []) {
  const text = modifiers & 2 ? undefined : key.text;
  await tab.send('Input.dispatchKeyEvent', {
    type: text ? 'keyDown' : 'rawKeyDown', key: key.key, code: key.code, windowsVirtualKeyCode: key.keyCode,
    modifiers, text, unmodifiedText: text, commands,
  });
  await tab.send('Input.dispatchKeyEvent', {
    type: 'keyUp', key: key.key, code: key.code, windowsVirtualKeyCode: key.keyCode, modifiers,
  });
}

async function type_text(tab, text) {
  for (const ch of text) {
    if (ch === '\n') { await press(tab, named_keys.Enter); continue; }
    if (ch === '\t') { await press(tab, named_keys.Tab); continue; }
    const letter = /^[a-zA-Z]$/.test(ch);
    const shift = letter && ch !== ch.toLowerCase() ? 8 : 0;
    const code = letter ? `Key${ch.toUpperCase()}` : ch === ' ' ? 'Space' : '';
    const keyCode = letter ? ch.toUpperCase().charCodeAt(0) : ch === ' ' ? 32 : 0;
    await tab.send('Input.dispatchKeyEvent', { type: 'keyDown', key: ch, code, windowsVirtualKeyCode: keyCode,
                                               modifiers: shift, text: ch, unmodifiedText: ch });
    await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch, code, windowsVirtualKeyCode: keyCode,
                                               modifiers: shift });
  }
}

async function centre_of(tab, selector) {
  const at = await tab.evaluate(`(() => {
    const e = document.querySelector(${JSON.stringify(selector)});
    if (!e) return null;
    const r = e.getBoundingClientRect();
    if (!r.width || !r.height) return null;
    return [r.left + r.width / 2, r.top + r.height / 2];
  })()`);
  if (!at) throw new Error(`no box for ${selector}`);
  return { x: Math.floor(at[0]), y: Math.floor(at[1]) };
}

async function mouse(tab, type, at, clickCount = 1) {
  await tab.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button: type === 'mouseMoved' ? 'none' : 'left',
                                               buttons: type === 'mousePressed' ? 1 : 0, clickCount });
}

const settle = (tab) => tab.evaluate(
  'new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 30))))');

const shots = [];

async function play(tab, file) {
  for (const raw of readFileSync(file, 'utf8').split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const [verb, ...rest] = words(line);
    if (verb === 'click' || verb === 'dblclick' || verb === 'move') {
      const at = await centre_of(tab, rest.join(' '));
      await mouse(tab, 'mouseMoved', at);
      if (verb !== 'move') {
        await mouse(tab, 'mousePressed', at, 1);
        await mouse(tab, 'mouseReleased', at, 1);
      }
      if (verb === 'dblclick') {
        await mouse(tab, 'mousePressed', at, 2);
        await mouse(tab, 'mouseReleased', at, 2);
      }
    } else if (verb === 'type') {
      await type_text(tab, rest[0] ?? '');
    } else if (verb === 'key') {
      const parts = rest[0].split('+');
      const name = parts.pop();
      let modifiers = 0;
      for (const m of parts) modifiers |= { alt: 1, ctrl: 2, meta: 4, shift: 8 }[m] ?? 0;
      const commands = modifiers === 2 && name.toLowerCase() === 'a' ? ['selectAll'] : [];
      await press(tab, key_of(name), modifiers, commands);
    } else if (verb === 'wait') {
      await new Promise((done) => setTimeout(done, Number(rest[0])));
    } else if (verb === 'screenshot') {
      await settle(tab);
      writeFileSync(path.join(out_dir, rest[0]), await tab.screenshot());
      shots.push(rest[0]);
    } else {
      throw new Error(`step not understood: ${line}`);
    }
    await settle(tab);
  }
}

const browser = await chromium_browser.launch(options.chromium);
try {
  const tab = await browser.new_tab();
  await tab.set_view_size(options.width, options.height);
  await tab.open_file(page);
  await settle(tab);
  await play(tab, steps_file);
  if (options.then) {
    await tab.open_file(page);
    await settle(tab);
    await play(tab, path.resolve(options.then));
  }
} finally {
  await browser.close();
}

if (options.compare) {
  const read = (file) => {
    const png = PNG.sync.read(readFileSync(file));
    const data = Buffer.alloc(png.width * png.height * 4);
    for (let i = 0; i < data.length; i += 4) {
      const a = png.data[i + 3] / 255;
      for (let c = 0; c < 3; ++c) data[i + c] = Math.round(png.data[i + c] * a + 255 * (1 - a));
      data[i + 3] = 255;
    }
    return { width: png.width, height: png.height, data };
  };
  for (const shot of shots) {
    const ours = path.join(path.resolve(options.compare), shot);
    if (!existsSync(ours)) {
      console.log(`${shot.padEnd(32)} no engine picture`);
      continue;
    }
    const { share } = difference(read(ours), read(path.join(out_dir, shot)));
    console.log(`${shot.padEnd(32)} ${share.toFixed(2).padStart(6)} %`);
  }
} else {
  for (const shot of shots) console.log(`screenshot ${shot}`);
}
