// Lays every page of a corpus out in vorlix-dev and in headless chromium at
// a few view widths and lists the boxes that are more than 1 px apart; with
// --pixels, renders every page of the pixel corpus in both and measures the
// share of pixels that differ (pixels.mjs).
//
//   node compare.mjs VORLIX_DEV [CORPUS_DIR] [--widths 800,480] [--height 600]
//                    [--only NAME] [--chromium PATH] [--verbose]
//   node compare.mjs VORLIX_DEV --pixels [PIXEL_DIR] [--size 480x360] [--out DIR]
//                    [--only NAME] [--chromium PATH] [--record]
//
// Boxes are border boxes in document coordinates, matched by element id.
// Both sides use a font whose glyphs are all 1 em wide, 0.8 em above and
// 0.2 em below the baseline (vorlix-dev's fixed text metrics), so simple
// inline text lines up too. Exit code: 0 all agree, 1 some differ, 2 error
// (a missing npm package or chromium included: setup.sh installs them).
// While chromium works, a line on standard error every few seconds says how
// many pages are done.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium_browser } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// The npm packages (opentype.js here, pngjs in pixels.mjs) come from
// setup.sh; without them the tool says what to run instead of failing on
// its imports.
async function import_packages() {
  try {
    const opentype = (await import('opentype.js')).default;
    const { compare_pixels } = await import('./pixels.mjs');
    return { opentype, compare_pixels };
  } catch (e) {
    if (e.code !== 'ERR_MODULE_NOT_FOUND') throw e;
    const missing = /Cannot find (?:package|module) '([^']+)'/.exec(e.message)?.[1] ?? 'an npm package';
    console.error(`compare.mjs: ${missing} is not installed. Run tools/layout-compare/setup.sh once (as root: ` +
                  'it installs chromium and the pinned npm packages into tools/layout-compare/node_modules).');
    process.exit(2);
  }
}
const { opentype, compare_pixels } = await import_packages();

// A line on standard error every few seconds while pages are compared.
function start_progress(total, what) {
  const state = { done: 0 };
  const started = Date.now();
  const timer = setInterval(() => {
    const seconds = Math.round((Date.now() - started) / 1000);
    console.error(`${state.done} of ${total} ${what} done (${seconds} s)`);
  }, 3000);
  state.stop = () => clearInterval(timer);
  return state;
}
const tolerance = 1;

function usage(message) {
  if (message) console.error(message);
  console.error('usage: node compare.mjs VORLIX_DEV [CORPUS_DIR] [--widths 800,480] [--height 600] ' +
                '[--only NAME] [--chromium PATH] [--verbose]\n' +
                '       node compare.mjs VORLIX_DEV --pixels [PIXEL_DIR] [--size 480x360] [--out DIR] ' +
                '[--only NAME] [--chromium PATH] [--record]');
  process.exit(2);
}

function parse_args(argv) {
  const options = {
    widths: [800, 480], height: 600, only: null, chromium: '/usr/bin/chromium', verbose: false,
    pixels: false, size: { width: 480, height: 360 }, out: null, record: false,
  };
  const positional = [];
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const value = () => (i + 1 < argv.length ? argv[++i] : usage(`${a} needs a value`));
    if (a === '--widths') {
      options.widths = value().split(',').map(Number);
      if (options.widths.some((w) => !Number.isInteger(w) || w < 1 || w > 10000)) usage('bad --widths');
    } else if (a === '--height') {
      options.height = Number(value());
      if (!Number.isInteger(options.height) || options.height < 1 || options.height > 10000) usage('bad --height');
    } else if (a === '--size') {
      const m = /^(\d+)x(\d+)$/.exec(value());
      if (!m) usage('bad --size');
      options.size = { width: Number(m[1]), height: Number(m[2]) };
      if (Object.values(options.size).some((n) => n < 1 || n > 4000)) usage('bad --size');
    } else if (a === '--pixels') options.pixels = true;
    else if (a === '--out') options.out = path.resolve(value());
    else if (a === '--record') options.record = true;
    else if (a === '--only') options.only = value();
    else if (a === '--chromium') options.chromium = value();
    else if (a === '--verbose') options.verbose = true;
    else if (a.startsWith('--')) usage(`unknown option ${a}`);
    else positional.push(a);
  }
  if (positional.length < 1 || positional.length > 2) usage();
  options.vorlix_dev = path.resolve(positional[0]);
  options.corpus = path.resolve(positional[1] ?? path.join(here, options.pixels ? 'pixels' : 'corpus'));
  if (!existsSync(options.vorlix_dev)) usage(`no vorlix-dev at ${options.vorlix_dev}`);
  if (!existsSync(options.chromium)) usage(`no chromium at ${options.chromium} (run setup.sh)`);
  return options;
}

// A font of full-em squares: every printable ASCII character advances 1 em,
// the space included, with ascent 0.8 em and descent 0.2 em.
function fixed_metric_font() {
  const em = 1000, ascent = 800, descent = 200;
  const square = () => {
    const p = new opentype.Path();
    p.moveTo(0, -descent);
    p.lineTo(em, -descent);
    p.lineTo(em, ascent);
    p.lineTo(0, ascent);
    p.close();
    return p;
  };
  const glyphs = [new opentype.Glyph({ name: '.notdef', unicode: 0, advanceWidth: em, path: square() })];
  for (let c = 32; c < 127; ++c)
    glyphs.push(new opentype.Glyph({
      name: `c${c}`, unicode: c, advanceWidth: em, path: c === 32 ? new opentype.Path() : square(),
    }));
  glyphs.push(new opentype.Glyph({ name: 'nbsp', unicode: 0xa0, advanceWidth: em, path: new opentype.Path() }));
  const font = new opentype.Font({
    familyName: 'vx-fixed', styleName: 'Regular', unitsPerEm: em, ascender: ascent, descender: -descent, glyphs,
  });
  return Buffer.from(font.toArrayBuffer()).toString('base64');
}

// One line of `vorlix-dev layout`'s box tree: tag[#id] class (x,y wxh) m l t r b b l t r b p l t r b,
// the position and size being the layout box's.
const dump_line = new RegExp(
  '^( *)([^ #]+)(?:#(\\S+))? (\\S+) \\((-?\\d+),(-?\\d+) (-?\\d+)x(-?\\d+)\\)' +
  ' m (-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+) b (-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+) p (-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)$');
// One line of its border-box list: #id (x,y wxh).
const border_line = /^#(\S+) \((-?\d+),(-?\d+) (-?\d+)x(-?\d+)\)$/;

// Returns a map id -> { path, border } of the boxes vorlix-dev lays out:
// the paths from the box tree, the border boxes as vorlix-dev prints them
// (a layout box may already hold its paddings and borders, so they cannot
// be rebuilt from the printed sides).
function vorlix_boxes(options, page, width) {
  const out = execFileSync(options.vorlix_dev, ['layout', page, String(width), String(options.height)],
                           { encoding: 'utf8', maxBuffer: 64 << 20, timeout: 120000 });
  const paths = new Map();
  const boxes = new Map();
  const trail = [];
  let section = 'tree';
  for (const text of out.split('\n')) {
    if (text === 'border boxes:') {
      section = 'borders';
      continue;
    }
    if (section === 'borders') {
      const b = border_line.exec(text);
      if (!b) continue;
      const [x, y, w, h] = b.slice(2).map(Number);
      boxes.set(b[1], { path: paths.get(b[1]) ?? `#${b[1]}`, border: { x, y, w, h } });
      continue;
    }
    const m = dump_line.exec(text);
    if (!m) continue;
    const depth = m[1].length / 2;
    trail.length = depth;
    trail.push(m[3] ? `${m[2]}#${m[3]}` : m[2]);
    if (m[3] && !paths.has(m[3])) paths.set(m[3], trail.join('>'));
  }
  return boxes;
}

// Returns a map id -> { path, box, display } of the elements with an id.
async function chromium_boxes(tab, page, width, options, font_css) {
  await tab.set_view_size(width, options.height);
  await tab.open_file(page);
  await tab.add_style(font_css);
  const list = await tab.evaluate(`(() => {
    const path_of = (el) => {
      const parts = [];
      for (let e = el; e; e = e.parentElement)
        parts.unshift(e.id ? e.localName + '#' + e.id : e.localName);
      return parts.join('>');
    };
    return [...document.querySelectorAll('[id]')].map((el) => {
      const r = el.getBoundingClientRect();
      return {
        id: el.id, path: path_of(el), display: getComputedStyle(el).display,
        box: { x: r.left + scrollX, y: r.top + scrollY, w: r.width, h: r.height },
      };
    });
  })()`);
  return new Map(list.map((e) => [e.id, e]));
}

const show = (b) => `${+b.x.toFixed(2)},${+b.y.toFixed(2)} ${+b.w.toFixed(2)}x${+b.h.toFixed(2)}`;
const apart = (a, b) => ['x', 'y', 'w', 'h'].some((k) => Math.abs(a[k] - b[k]) > tolerance);

// Pages of a corpus folder, sorted, those starting with --only's name.
function corpus_pages(options) {
  return readdirSync(options.corpus)
    .filter((f) => /\.html?$/.test(f) && (!options.only || f.startsWith(options.only)))
    .sort()
    .map((f) => path.join(options.corpus, f))
    .filter((f) => statSync(f).isFile());
}

async function main() {
  const options = parse_args(process.argv.slice(2));
  if (options.pixels) process.exit(await compare_pixels(options, corpus_pages(options)));
  const pages = corpus_pages(options);
  if (!pages.length) usage(`no pages in ${options.corpus}`);

  const font_css = `@font-face { font-family: vx-fixed; src: url(data:font/ttf;base64,${fixed_metric_font()}) }
*, *::before, *::after { font-family: vx-fixed !important }
html { scrollbar-width: none }`;
  const browser = await chromium_browser.launch(options.chromium);
  let compared = 0, differ = 0, missing = 0, failed = 0;
  const progress = start_progress(pages.length * options.widths.length, 'page layouts');
  try {
    const tab = await browser.new_tab();
    for (const page of pages) {
      const name = path.basename(page);
      for (const width of options.widths) {
        let ours, theirs;
        try {
          ours = vorlix_boxes(options, page, width);
          theirs = await chromium_boxes(tab, page, width, options, font_css);
        } catch (e) {
          // A page one side cannot lay out counts against the run; the others go on.
          ++failed;
          ++progress.done;
          console.log(`${name} @${width}: failed: ${String(e.message || e).split('\n')[0]}`);
          continue;
        }
        ++progress.done;
        for (const [id, t] of theirs) {
          // Inline and hidden elements have no box of their own in vorlix.
          if (t.display === 'none' || t.display === 'inline' || t.display === 'contents') continue;
          const o = ours.get(id);
          if (!o) {
            ++missing;
            console.log(`${name} @${width}: ${t.path}: no vorlix box; chromium ${show(t.box)}`);
            continue;
          }
          ++compared;
          const box = o.border;
          if (apart(box, t.box)) {
            ++differ;
            console.log(`${name} @${width}: ${o.path}: vorlix ${show(box)}  chromium ${show(t.box)}`);
          } else if (options.verbose) {
            console.log(`${name} @${width}: ${o.path}: ${show(box)} agree`);
          }
        }
      }
    }
  } finally {
    progress.stop();
    await browser.close();
  }
  const bad = differ + missing + failed;
  console.log(`${pages.length} pages at widths ${options.widths.join(', ')}: ${compared} boxes compared, ` +
              `${differ} differ by more than ${tolerance} px, ${missing} missing in vorlix` +
              (failed ? `, ${failed} page layouts failed` : ''));
  process.exit(bad ? 1 : 0);
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(2);
});
