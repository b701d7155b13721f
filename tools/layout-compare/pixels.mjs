// The pixel mode of the comparison: each page rendered by `vorlix-dev
// render` and by chromium at one size, both with every font forced to
// DejaVu Sans, and the share of pixels whose largest channel differs by
// more than `channel_tolerance`. One PNG per page shows three panels: the
// engine's picture, chromium's and the map of differing pixels.
//
// The corpus folder holds figures.txt: per page its recorded share (in
// percent) and the reason for what differs. A page whose share grows by
// more than `allowed_growth` points over its figure, or that has no figure,
// fails the run; --record writes the figures measured, keeping the reasons.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import pngjs from 'pngjs';

import { chromium_browser } from './chromium.mjs';

const { PNG } = pngjs;

export const channel_tolerance = 40;
export const allowed_growth = 1.0;
const panel_gap = 8;

// A fontconfig set-up that answers DejaVu Sans for every family (bold and
// oblique faces still chosen by weight and slant), glyphs unhinted and
// greyscale: given to both renderers.
function forced_font_config(folder) {
  const file = path.join(folder, 'fonts.conf');
  writeFileSync(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${path.join(folder, 'cache')}</cachedir>
  <match target="pattern">
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit>
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
`);
  return file;
}

// What chromium adds to every page: the forced font and no scrollbar on the
// root (the engine's root view shows none either).
const chromium_css = `*, *::before, *::after { font-family: "DejaVu Sans" !important }
html { scrollbar-width: none }`;

// figures.txt: "PAGE SHARE REASON..." per line; # starts a comment line.
export function read_figures(file) {
  const figures = new Map();
  if (!existsSync(file)) return figures;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const m = /^(\S+)\s+(\d+(?:\.\d+)?)\s*(.*)$/.exec(line);
    if (m && !line.startsWith('#')) figures.set(m[1], { share: Number(m[2]), reason: m[3].trim() });
  }
  return figures;
}

function write_figures(file, figures) {
  const header = [
    '# The pixel corpus: per page the share of pixels (percent) whose largest',
    '# channel differs from chromium\'s by more than 40, and why they differ.',
    '# Written by `node compare.mjs VORLIX_DEV --pixels --record`; reasons by hand.',
  ];
  const names = [...figures.keys()].sort();
  const width = Math.max(...names.map((n) => n.length));
  const lines = names.map((n) => {
    const f = figures.get(n);
    return `${n.padEnd(width)}  ${f.share.toFixed(2).padStart(6)}  ${f.reason}`.trimEnd();
  });
  writeFileSync(file, [...header, ...lines].join('\n') + '\n');
}

// A picture as straight RGBA composed over white, so both sides compare as
// opaque pixels.
function on_white(png) {
  const out = Buffer.alloc(png.width * png.height * 4);
  for (let i = 0; i < out.length; i += 4) {
    const a = png.data[i + 3] / 255;
    for (let c = 0; c < 3; ++c) out[i + c] = Math.round(png.data[i + c] * a + 255 * (1 - a));
    out[i + 3] = 255;
  }
  return { width: png.width, height: png.height, data: out };
}

// The share of differing pixels and the map of them: differing pixels red,
// the others a pale copy of chromium's picture for orientation.
export function difference(ours, theirs) {
  const { width, height } = theirs;
  const map = Buffer.alloc(width * height * 4);
  let differing = 0;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = (y * width + x) * 4;
      const inside = x < ours.width && y < ours.height;
      const j = (y * ours.width + x) * 4;
      let most = 255;
      if (inside) {
        most = 0;
        for (let c = 0; c < 3; ++c) most = Math.max(most, Math.abs(ours.data[j + c] - theirs.data[i + c]));
      }
      if (most > channel_tolerance) {
        ++differing;
        map.set([220, 0, 0, 255], i);
      } else {
        const grey = (theirs.data[i] + theirs.data[i + 1] + theirs.data[i + 2]) / 3;
        const pale = Math.round(255 - (255 - grey) * 0.2);
        map.set([pale, pale, pale, 255], i);
      }
    }
  }
  return { share: (100 * differing) / (width * height), map: { width, height, data: map } };
}

function three_panels(pictures) {
  const height = Math.max(...pictures.map((p) => p.height));
  const width = pictures.reduce((sum, p) => sum + p.width, 0) + panel_gap * (pictures.length - 1);
  const out = new PNG({ width, height });
  out.data.fill(0x80);
  let left = 0;
  for (const p of pictures) {
    for (let y = 0; y < p.height; ++y)
      p.data.copy(out.data, (y * width + left) * 4, y * p.width * 4, (y + 1) * p.width * 4);
    left += p.width + panel_gap;
  }
  return PNG.sync.write(out);
}

function render_ours(options, page, file, env) {
  execFileSync(options.vorlix_dev,
               ['render', page, String(options.size.width), String(options.size.height), file],
               { env, stdio: ['ignore', 'ignore', 'pipe'], timeout: 120000, maxBuffer: 16 << 20 });
  return PNG.sync.read(readFileSync(file));
}

// Runs the pixel mode over `pages`; answers the exit code.
export async function compare_pixels(options, pages) {
  if (!pages.length) {
    console.error(`no pages in ${options.corpus}`);
    return 2;
  }
  const out = options.out ?? path.join(os.tmpdir(), 'layout-compare-pixels');
  mkdirSync(out, { recursive: true });
  const work = mkdtempSync(path.join(os.tmpdir(), 'layout-compare-fonts-'));
  const env = { ...process.env, FONTCONFIG_FILE: forced_font_config(work) };
  const figures_file = path.join(options.corpus, 'figures.txt');
  const figures = read_figures(figures_file);
  const measured = new Map();
  let grown = 0, failed = 0;
  const browser = await chromium_browser.launch(options.chromium, env);
  try {
    const tab = await browser.new_tab();
    await tab.set_view_size(options.size.width, options.size.height);
    for (const page of pages) {
      const name = path.basename(page);
      let ours, theirs;
      try {
        ours = on_white(render_ours(options, page, path.join(work, 'ours.png'), env));
        await tab.open_file(page);
        await tab.add_style(chromium_css);
        theirs = on_white(PNG.sync.read(await tab.screenshot()));
      } catch (e) {
        ++failed;
        console.log(`${name}: failed: ${String(e.message || e).split('\n')[0]}`);
        continue;
      }
      const { share, map } = difference(ours, theirs);
      measured.set(name, share);
      const panels = path.join(out, name.replace(/\.html?$/, '.png'));
      writeFileSync(panels, three_panels([ours, theirs, map]));
      const recorded = figures.get(name);
      let verdict = '';
      if (!recorded) {
        verdict = 'no recorded figure';
        if (!options.record) ++grown;
      } else if (share > recorded.share + allowed_growth) {
        verdict = `grew from ${recorded.share.toFixed(2)}`;
        if (!options.record) ++grown;
      } else if (share < recorded.share - allowed_growth) {
        verdict = `fell from ${recorded.share.toFixed(2)}`;
      }
      console.log(`${name.padEnd(28)} ${share.toFixed(2).padStart(6)} %` +
                  `${recorded ? `  (recorded ${recorded.share.toFixed(2)})` : ''}${verdict ? `  ${verdict}` : ''}`);
    }
  } finally {
    await browser.close();
    rmSync(work, { recursive: true, force: true });
  }
  if (options.record) {
    for (const [name, share] of measured)
      figures.set(name, { share: Math.round(share * 100) / 100, reason: figures.get(name)?.reason ?? '' });
    write_figures(figures_file, figures);
    console.log(`figures written to ${figures_file}`);
  }
  console.log(`${pages.length} pages at ${options.size.width}x${options.size.height}: panels in ${out}; ` +
              `${grown} grown by more than ${allowed_growth} point or unrecorded` +
              (failed ? `, ${failed} failed` : ''));
  return failed ? 2 : grown ? 1 : 0;
}
